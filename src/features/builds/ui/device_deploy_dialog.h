// Tools > Deploy to Device…: the panel's address and login, the project, the
// options and optional packages, the devices found on the local networks,
// and a log of the deployment, which runs on a worker thread. The dialog
// cannot be closed (nor dismissed with Escape) while a scan or a deployment
// runs: a worker must not outlive it.
#pragma once

#include "features/builds/core/device_deploy.h"

#include <QDialog>
#include <QThread>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace hmi::widgets {
class Prompter;
}

namespace hmi {

using DeviceScanner = std::function<std::vector<device_deploy::DiscoveredDevice>(
    const std::function<void(const device_deploy::DiscoveredDevice&)>& on_found)>;
using DeviceDeployer = std::function<void(const device_deploy::DeployRequest&, const device_deploy::DeployLog&)>;

// What the dialog reaches the network and the pinned keys through; tests
// give a loopback scan and a store of their own.
struct DeviceDeployHooks {
    DeviceScanner scan = [](const auto& on_found) { return device_deploy::discover_devices(on_found); };
    DeviceDeployer deploy = [](const device_deploy::DeployRequest& r, const device_deploy::DeployLog& log) {
        device_deploy::deploy_to_device(r, log);
    };
    QString known_hosts_path;  // empty: the per-machine store
};

// One scan; reports each device as it answers, then the count. Any failure
// of the scan ends it with its text instead.
class DeviceScanThread : public QThread {
    Q_OBJECT

public:
    explicit DeviceScanThread(DeviceScanner scan) : scan_(std::move(scan)) {}

signals:
    void found(const QString& ip, const QString& hostname);
    void finished_scan(int count, const QString& error);

protected:
    void run() override;

private:
    DeviceScanner scan_;
};

// One deployment; each progress line through log, then exactly one of
// finished_ok or finished_err as its last act, whatever went wrong.
class DeviceDeployThread : public QThread {
    Q_OBJECT

public:
    DeviceDeployThread(device_deploy::DeployRequest request, DeviceDeployer deploy)
        : _kwargs(std::move(request)), deploy_(std::move(deploy))
    {
    }

signals:
    void log(const QString& line);
    void finished_ok();
    void finished_err(const QString& message);

protected:
    void run() override;

private:
    device_deploy::DeployRequest _kwargs;
    DeviceDeployer deploy_;
};

// (label, package name) of the optional package boxes.
extern const std::vector<std::pair<QString, QString>> OPTIONAL_DRIVER_PACKAGES;
extern const std::vector<std::pair<QString, QString>> OPTIONAL_EXTRA_PACKAGES;

class DeviceDeployDialog : public QDialog {
    Q_OBJECT

public:
    DeviceDeployDialog(QString local_dist_dir, const std::optional<QString>& default_project_file,
                       widgets::Prompter& prompter, DeviceDeployHooks hooks = {}, QWidget* parent = nullptr);
    ~DeviceDeployDialog() override;

    void _on_browse_project();
    void _on_project_only_toggled(bool checked);
    void _append_log(const QString& line);
    void _start_scan();
    void _on_device_found(const QString& ip, const QString& hostname);
    void _on_scan_finished(int count, const QString& error);
    void _on_device_selected(QListWidgetItem* item);
    void _on_forget_host_key();
    // True when the deployment may go on.
    bool _confirm_serial_ports(const QString& project_file);
    void _on_deploy();
    void _on_finished_ok();
    void _on_finished_err(const QString& message);
    bool _threads_running() const;
    void _update_closable();
    // The request the form gives now.
    device_deploy::DeployRequest _request(bool project_only) const;

    void reject() override;

    QString _local_dist_dir;
    DeviceDeployThread* _thread = nullptr;
    QPushButton* _btn_rescan = nullptr;
    QListWidget* _device_list = nullptr;
    QLabel* _scan_status = nullptr;
    DeviceScanThread* _scan_thread = nullptr;
    QLineEdit* _host = nullptr;
    QSpinBox* _port = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _project_file = nullptr;
    QLineEdit* _remote_dir = nullptr;
    QLineEdit* _tailscale_key = nullptr;
    QLineEdit* _tailscale_hostname = nullptr;
    QCheckBox* _project_only = nullptr;
    QCheckBox* _install_deps = nullptr;
    QCheckBox* _enable_autostart = nullptr;
    // Package name to box, driver rows first, then the extras.
    std::vector<std::pair<QString, QCheckBox*>> _driver_checkboxes;
    QPlainTextEdit* _log = nullptr;
    QPushButton* _btn_deploy = nullptr;
    QPushButton* _btn_close = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Refuses to go while work runs; true when it refused.
    bool refuse_while_running();
    // Deploy enabled again, the finished worker waited for and released.
    void release_deploy_worker();

    widgets::Prompter& prompter_;
    DeviceDeployHooks hooks_;
};

}  // namespace hmi
