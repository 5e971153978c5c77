// DeviceIODialog: the "Data Exchange" window. Lists the project's Data
// Exchange devices and edits one at a time, on a working copy (a deep copy
// of the list it is given) that reaches the project only through Save
// (modules_saved). The connection pages are built once from the core's page
// table and shared by every device: a selection fills every page from the
// device's connection record, a flush writes back only the selected
// protocol's page.
//
// What acts at once, whatever the later Save or Cancel: Connect and
// Disconnect (the manager is first given the working copy), the disconnect
// of a removed device, and the tag requests, after which the caller puts
// the record it acted on back into _modules and calls _refresh_list.
//
// Connect runs the manager's connect on a worker thread with the button
// disabled, then reads the device's mapped fields once, so that a device
// that answers shows as connected; the result comes back queued. A window
// that closes while its connect runs hands the worker on (release_connect)
// and closes at once; shut_down() (the project closes) waits for it and
// leaves the window inert.
//
// Everything else runs on the GUI thread; no handler throws.
#pragma once

#include "comms/device_io_manager.h"
#include "core/value.h"
#include "kit/tag_services.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace hmi {
struct ImportBrowseButton;
}
namespace hmi::widgets {
class Prompter;
}

namespace hmi::data_exchange {

// What a Connect's worker came to.
struct ConnectOutcome {
    comms::ConnectResult result;
    // The driver that answered the read of the mapped fields; empty when
    // nothing was read or nothing came back.
    std::weak_ptr<comms::BaseDriver> answered_by;
};

// One Connect of the window on a thread of its own: the manager's connect,
// then, when it connected, a read of `read_addresses` in order until one
// answers. on_done runs on the GUI thread once both ended, unless the worker
// is gone by then; whoever holds it may replace on_done until then. wait()
// waits for the thread; the destructor stops the read after the address
// being read and waits.
class ConnectWorker {
public:
    using Done = std::function<void(const QString& device_id, const ConnectOutcome& outcome)>;
    ConnectWorker(comms::DeviceIOManager& manager, const QString& device_id, const QStringList& read_addresses,
                  Done on_done);
    ~ConnectWorker();
    ConnectWorker(const ConnectWorker&) = delete;
    ConnectWorker& operator=(const ConnectWorker&) = delete;

    bool running() const noexcept { return !done_.load(); }
    void wait();
    Done on_done;

private:
    QObject receiver_;  // of the GUI thread: where the end is delivered
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ByteTable;
struct PortFinderServices;
struct ConnField;
struct ShownValue;

// The window's module constants.
inline constexpr std::array<QLatin1StringView, 3> INTERFACES{QLatin1StringView("USB"), QLatin1StringView("Ethernet"),
                                                             QLatin1StringView("RS-485")};
extern const QStringList LINUX_PANEL_SERIAL_PORTS;
extern const char* const SS_BASE;
extern const char* const BTN_PRIMARY;
extern const char* const BTN_NEUTRAL;
extern const char* const BTN_ACTION;
extern const char* const BTN_DELETE;
inline constexpr int REFRESH_INTERVAL_MS = 2000;

// Appends this machine's serial ports, then the Linux panel ports it does
// not list yet, and sets the port tooltip. `machine_ports` (a test's) stands
// for the machine's ports.
void _fill_serial_port_combo(QComboBox* combo, const std::optional<QStringList>& machine_ports = std::nullopt);

class DeviceIODialog : public QDialog {
    Q_OBJECT

public:
    using TagSource = std::function<List()>;
    using RenameCall = std::function<Dict(const QString& device_id, const QString& old_name, const QString& new_name)>;

    DeviceIODialog(const List& modules, comms::DeviceIOManager& device_io_manager, widgets::Prompter& prompter,
                   QWidget* parent = nullptr, const QString& project_dir = QString(), TagSource tag_source = {},
                   RenameCall rename_device_preview = {}, RenameCall rename_device = {},
                   std::optional<List> udt_defs = std::nullopt, SpreadsheetImport* spreadsheets = nullptr);
    ~DeviceIODialog() override;

    // The project closes: the connect worker is waited for, the timer stops,
    // and from now on nothing touches the manager.
    void shut_down();
    // The window has finished while its connect still runs: the worker,
    // for the caller to finish with, and from now on nothing of the window
    // touches the manager. Null when no connect runs (nothing changes then).
    std::shared_ptr<ConnectWorker> release_connect();
    // A Connect handed the working copy to the manager.
    bool manager_reconfigured() const { return _manager_reconfigured; }
    // A connect is running on the worker.
    bool connect_running() const { return _connect_worker && _connect_worker->running(); }

    // ----- state (documented names; tests read them) -----
    List _modules;
    std::optional<QString> _current_id;
    comms::DeviceIOManager& _device_io;
    QString _project_dir;
    TagSource _tag_source;
    RenameCall _rename_device_preview;
    RenameCall _rename_device;
    List _udt_defs;
    // The tag workbook reader; none: "Browse Excel…" is not available.
    SpreadsheetImport* _spreadsheets = nullptr;
    List _ab_new_udt_defs;
    List _ab_imported_tags;
    List _s7_imported_tags;
    List _mits_imported_tags;
    QHash<QString, QWidget*> _conn_pages;

    QListWidget* _list = nullptr;
    QLineEdit* _e_name = nullptr;
    QCheckBox* _cb_enabled = nullptr;
    QComboBox* _cb_interface = nullptr;
    QComboBox* _cb_protocol = nullptr;
    QSpinBox* _sb_poll_interval = nullptr;
    QComboBox* _cb_poll_enable_tag = nullptr;
    QStackedWidget* _conn_stack = nullptr;
    QStackedWidget* _tags_stack = nullptr;
    QWidget* _bytemap_page = nullptr;
    QWidget* _ab_import_page = nullptr;
    QWidget* _s7_import_page = nullptr;
    QWidget* _mits_import_page = nullptr;
    QPushButton* _btn_connect = nullptr;
    QLabel* _lbl_status = nullptr;
    QPushButton* _btn_auto_assign = nullptr;
    QPushButton* _btn_action = nullptr;
    QPushButton* _btn_rename = nullptr;
    QWidget* _right = nullptr;
    QTimer* _refresh_timer = nullptr;
    ByteTable* _tbl_process = nullptr;
    ByteTable* _tbl_config = nullptr;
    QLabel* _eds_info_label = nullptr;
    QLineEdit* _ab_import_path = nullptr;
    QLabel* _ab_tag_count = nullptr;
    QListWidget* _ab_tag_list = nullptr;
    QLineEdit* _s7_csv_path = nullptr;
    QLabel* _s7_tag_count = nullptr;
    QListWidget* _s7_tag_list = nullptr;
    QLineEdit* _mits_import_path = nullptr;
    QLabel* _mits_tag_count = nullptr;
    QListWidget* _mits_tag_list = nullptr;

    // A connection page's field widget by its attribute ("_tcp_host").
    QWidget* field_widget(const QString& attr) const { return _field_widgets.value(attr); }

    // ----- handlers -----
    std::optional<Dict> _module_by_id(const QString& device_id) const;
    void _refresh_list();
    void _on_refresh_tick();
    void _update_status_label(const QString& device_id);
    void _on_selection_changed(QListWidgetItem* current, QListWidgetItem* previous);
    void _load_module_into_editor(const Dict& module);
    void _flush_editor_to(Dict& module);
    void _refresh_poll_enable_tag_options(const QString& device_id, const QString& current);
    void _on_protocol_changed(int index);
    void _on_add_device();
    void _on_copy_device();
    void _on_remove_device();
    void _on_name_edited();
    void _on_rename_device();
    void _on_connect_clicked();
    void _on_action_button_clicked();
    void _on_generate_tags();
    void _on_import_tags();
    void _on_auto_assign_tags();
    void _open_modbus_address_utility();
    QPushButton* _usb_port_finder_button(QComboBox* port_combo);
    void _open_usb_port_finder(QComboBox* port_combo);
    // Tests: what the port finder scans with (the system's by default).
    std::shared_ptr<PortFinderServices> _port_finder_services;
    void _on_save();
    // Whether the device `id` may not be named `name`: a name it did not
    // have when the window opened that would give its tags a group no tag
    // may have (comms::device_name_problem). Says why when it may not.
    bool _refuse_device_name(const QString& id, const QString& name);
    void _browse_eds();
    void _apply_eds(const QString& path);
    void _browse_ab_l5x();
    void _parse_ab_l5x(const QString& path);
    void _browse_ab_excel();
    void _parse_ab_excel(const QString& path);
    void _browse_s7_csv();
    void _browse_mits_xml();
    void _browse_mits_csv();
    void _parse_s7_csv(const QString& path);
    void _import_mits(const QString& path, bool xml);
    void _refresh_import_previews();

signals:
    void modules_saved(const hmi::List& modules);
    void generate_tags_requested(const hmi::Dict& module);
    void import_tags_requested(const hmi::Dict& module);
    void auto_assign_tags_requested(const hmi::Dict& module, const hmi::List& mappings);

private:
    QWidget* _build_conn_page(const QString& protocol);
    QWidget* _build_bytemap_page();
    QWidget* _build_import_page(const QString& hint, std::vector<ImportBrowseButton> buttons, QLineEdit*& path,
                                QLabel*& count, QListWidget*& list);
    QWidget* _build_ab_import_page();
    QWidget* _build_s7_import_page();
    QWidget* _build_mits_import_page();
    QWidget* _make_field_widget(const ConnField& field);
    void _show_field(const ConnField& field, const ShownValue& shown);
    ShownValue _read_field(const ConnField& field) const;
    QString _current_protocol() const;
    void _select_device(const QString& device_id);
    void _on_connect_finished(const QString& device_id, const ConnectOutcome& outcome);
    void _join_connect_worker();
    // The device's present driver answered the read after this window's Connect.
    bool _replied_to_read(const QString& device_id) const;
    // A slot's body: an exception is logged and shown, never let through.
    template <class Fn>
    void guarded(const char* where, Fn&& fn);

    widgets::Prompter& _prompter;
    // Device id -> its name when the window opened: a stored name stays
    // as it is, whatever it holds.
    QHash<QString, QString> _opened_names;
    QHash<QString, QWidget*> _field_widgets;
    QHash<QString, Value> _combo_extras;  // attr -> stored value shown as the combo's last item
    std::shared_ptr<ConnectWorker> _connect_worker;
    QHash<QString, std::weak_ptr<comms::BaseDriver>> _read_replies;  // device id -> driver that answered
    bool _manager_reconfigured = false;
    bool _shut = false;
};

}  // namespace hmi::data_exchange
