// SerialPortFinderDialog: the "Find USB Port Path" window. Scans this PC or a
// Linux panel over SSH on a worker thread, lists the USB serial adapters with
// the path to configure for each, and hands the chosen path back through
// path_selected. Refuses to close while a scan runs.
#pragma once

#include "core/value.h"
#include "features/data_exchange/core/serial_port_scan.h"

#include <QDialog>
#include <QLatin1StringView>

#include <functional>
#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace hmi::data_exchange {

inline constexpr QLatin1StringView SETTINGS_HOST{"serial_port_finder/host"};
inline constexpr QLatin1StringView SETTINGS_USER{"serial_port_finder/username"};

// What the finder calls to scan and to forget a key; tests replace them.
struct PortFinderServices {
    PortScanThread::LocalScan local;
    PortScanThread::RemoteScan remote;
    std::function<bool(const QString& host, int port)> forget;
    static PortFinderServices system();
};

class SerialPortFinderDialog : public QDialog {
    Q_OBJECT
public:
    explicit SerialPortFinderDialog(QWidget* parent = nullptr,
                                    PortFinderServices services = PortFinderServices::system());
    ~SerialPortFinderDialog() override;

    void reject() override;

    void _on_target_changed(bool panel_selected);
    void _on_scan();
    void _on_scan_ok(const List& ports);
    void _on_scan_err(const QString& message);
    void _on_host_key_changed(const QString& message);
    void _on_thread_finished();
    void _on_forget_host_key();
    void _show_ports(const List& ports);
    std::optional<Dict> _selected_port() const;
    void _update_buttons();
    void _use_path(const QString& key);
    bool scanning() const { return _thread != nullptr; }

    List _ports;
    QRadioButton* _target_panel = nullptr;
    QRadioButton* _target_local = nullptr;
    QFormLayout* _ssh_form = nullptr;
    QLineEdit* _host = nullptr;
    QSpinBox* _port = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _password = nullptr;
    QPushButton* _btn_scan = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _status = nullptr;
    QPushButton* _btn_forget = nullptr;
    QPushButton* _btn_use = nullptr;
    QPushButton* _btn_use_socket = nullptr;
    QPushButton* _btn_close = nullptr;

signals:
    void path_selected(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PortFinderServices _services;
    PortScanThread* _thread = nullptr;
};

}  // namespace hmi::data_exchange
