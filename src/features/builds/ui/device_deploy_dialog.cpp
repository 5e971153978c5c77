/*
 * Lets the user pick a device and deploys the Linux/Pi runtime folder, a project file or both to
 * it over SSH. Scan and deploy run in two worker threads that call the hook functions; their
 * signals come back queued to the GUI thread, where handlers update the widgets, then wait for and
 * delete the worker. A worker that is still running keeps the dialog from closing, unless the
 * program has been told to stop. The form is read into one request before a deploy starts, so the
 * worker never touches widgets. Each start must record its worker before _update_closable is
 * called.
 */
#include "features/builds/ui/device_deploy_dialog.h"

#include "comms/ssh/ssh_session.h"
#include "core/stop_request.h"
#include "dialogs/prompter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace hmi {

using device_deploy::DeployRequest;

// Each pair is the label and the key kept with its check box. These boxes are created disabled and
// unticked, so their keys do not reach the request.
const std::vector<std::pair<QString, QString>> OPTIONAL_DRIVER_PACKAGES{
    {QStringLiteral("Allen-Bradley (built in)"), QStringLiteral("allen-bradley")},
    {QStringLiteral("Siemens S7 (built in)"), QStringLiteral("siemens-s7")},
    {QStringLiteral("Mitsubishi MELSEC (built in)"), QStringLiteral("melsec")},
    {QStringLiteral("EtherNet/IP (built in)"), QStringLiteral("ethernet-ip")},
};
const std::vector<std::pair<QString, QString>> OPTIONAL_EXTRA_PACKAGES{
    {QStringLiteral("Camera / Video (libopencv-videoio406)"), QStringLiteral("libopencv-videoio406")},
    {QStringLiteral("Camera OCR (tesseract-ocr)"), QStringLiteral("tesseract-ocr")},
    {QStringLiteral("Camera Barcode/QR (libzbar0)"), QStringLiteral("libzbar0")},
};

namespace {

const std::map<QString, QString>& extra_tooltips()
{
    static const std::map<QString, QString> tips{
        {QStringLiteral("tesseract-ocr"),
         QStringLiteral("Installs the Tesseract OCR engine with its English data on the device; the runtime's camera "
                        "OCR calls it.")},
        {QStringLiteral("libzbar0"),
         QStringLiteral("Installs the ZBar barcode library on the device; the runtime's camera barcode/QR reading "
                        "calls it.")},
    };
    return tips;
}

QCheckBox* check_box(const QString& text, const QString& tooltip, bool checked)
{
    auto* box = new QCheckBox(text);
    box->setToolTip(tooltip);
    box->setChecked(checked);
    return box;
}

// A worker is released only once its thread has ended.
template <class Worker>
void wait_and_release(Worker*& worker)
{
    // Taking the pointer by reference lets it be nulled, which marks the worker as gone for
    // _threads_running and makes a second call harmless. The wait blocks the GUI thread, but the
    // finish handlers call this when run is about to return, so it is short there.
    if (worker) {
        worker->wait();
        delete worker;
        worker = nullptr;
    }
}

std::optional<QString> trimmed_or_none(const QLineEdit* edit)
{
    const QString t = edit->text().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

void DeviceScanThread::run()
{
    // Runs in the worker thread, so each emit is queued to the dialog. An exception that left run
    // would end the program, hence the catch-all; every way out emits finished_scan once, and an
    // empty error text means success even with 0 devices.
    try {
        const auto found_devices = scan_([this](const device_deploy::DiscoveredDevice& d) { emit found(d.ip, d.hostname); });
        emit finished_scan(int(found_devices.size()), QString());
    } catch (const std::exception& e) {
        emit finished_scan(0, QString::fromUtf8(e.what()));
    } catch (...) {
        emit finished_scan(0, QStringLiteral("unknown error"));
    }
}

void DeviceDeployThread::run()
{
    // Each path ends in exactly one of finished_ok or finished_err, which the dialog needs to
    // release the worker and enable Deploy again.
    try {
        deploy_(_kwargs, [this](const QString& line) { emit log(line); });
        emit finished_ok();
    } catch (const device_deploy::DeviceDeployError& e) {
        // An expected failure is shown with its own message alone; this handler stands before the
        // general one so that no "Unexpected error" prefix is added.
        emit finished_err(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        emit finished_err(QStringLiteral("Unexpected error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        emit finished_err(QStringLiteral("Unexpected error: unknown error"));
    }
}

// The prompter is kept by reference and must outlive the dialog; the hooks are moved in. The scan
// starts before the constructor returns, so the dialog is busy from the outset.
DeviceDeployDialog::DeviceDeployDialog(QString local_dist_dir, const std::optional<QString>& default_project_file,
                                       widgets::Prompter& prompter, DeviceDeployHooks hooks, QWidget* parent)
    : QDialog(parent), _local_dist_dir(std::move(local_dist_dir)), prompter_(prompter), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Deploy to Device"));
    setMinimumWidth(500);
    resize(540, 720);

    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget;
    auto* form_layout = new QVBoxLayout(content);
    form_layout->setContentsMargins(0, 0, 0, 0);

    auto* scan_row = new QHBoxLayout;
    scan_row->addWidget(new QLabel(QStringLiteral("Discovered devices (click to select):")));
    scan_row->addStretch();
    _btn_rescan = new QPushButton(QStringLiteral("Rescan"));
    scan_row->addWidget(_btn_rescan);
    form_layout->addLayout(scan_row);
    _device_list = new QListWidget;
    _device_list->setMaximumHeight(90);
    form_layout->addWidget(_device_list);
    _scan_status = new QLabel;
    _scan_status->setStyleSheet(QStringLiteral("color:#5a6b8c; font-size:8pt;"));
    form_layout->addWidget(_scan_status);

    auto* form = new QFormLayout;
    _host = new QLineEdit;
    _host->setPlaceholderText(QStringLiteral("e.g. 192.168.1.50"));
    form->addRow(QStringLiteral("Device IP/host:"), _host);
    _port = new QSpinBox;
    _port->setRange(1, 65535);
    _port->setValue(22);
    form->addRow(QStringLiteral("SSH port:"), _port);
    _username = new QLineEdit(QStringLiteral("pi"));
    form->addRow(QStringLiteral("Username:"), _username);
    _password = new QLineEdit;
    _password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), _password);
    auto* project_row = new QHBoxLayout;
    _project_file = new QLineEdit(default_project_file.value_or(QString()));
    project_row->addWidget(_project_file, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"));
    project_row->addWidget(browse);
    form->addRow(QStringLiteral("Project file (.hmi):"), project_row);
    _remote_dir = new QLineEdit(device_deploy::DEFAULT_REMOTE_DIR);
    form->addRow(QStringLiteral("Remote folder name:"), _remote_dir);
    _tailscale_key = new QLineEdit;
    _tailscale_key->setEchoMode(QLineEdit::Password);
    _tailscale_key->setPlaceholderText(QStringLiteral("optional \u2014 leave blank to skip"));
    _tailscale_key->setToolTip(
        QStringLiteral("Joins the device to your Tailscale tailnet so it stays reachable over SSH/Web Viewer from "
                       "anywhere, even behind a customer site's NAT/firewall \u2014 no port forwarding needed.\n\n"
                       "Generate a key at https://login.tailscale.com/admin/settings/keys -- use a *reusable* key if "
                       "you're deploying more than one device, since a one-off key only authenticates a single "
                       "machine."));
    form->addRow(QStringLiteral("Tailscale auth key:"), _tailscale_key);
    _tailscale_hostname = new QLineEdit;
    _tailscale_hostname->setPlaceholderText(QStringLiteral("optional \u2014 defaults to device hostname"));
    form->addRow(QStringLiteral("Tailscale device name:"), _tailscale_hostname);
    form_layout->addLayout(form);

    auto* forget = new QPushButton(QStringLiteral("Forget saved host key"));
    forget->setToolTip(
        QStringLiteral("Deploys pin each device's SSH host key so a key that changes later (re-imaged/replaced device, "
                       "or a MITM) is flagged instead of silently trusted. If you legitimately re-imaged or replaced "
                       "the device above, click this once to clear its saved key, then deploy again."));
    form_layout->addWidget(forget);

    // The toggle handler couples this box to the dependency box only; the autostart box and the
    // extras stay as they are, and _request still passes them on.
    _project_only = check_box(
        QStringLiteral("Project file only (Runtime already installed on this device)"),
        QStringLiteral("Skips copying the Runtime folder and installing dependencies \u2014 just pushes the project file "
                       "above into the existing install and restarts it. Use this for quick redeploys after changing "
                       "the design, once a device already has the Runtime on it."),
        false);
    _install_deps = check_box(QStringLiteral("Install/update dependencies on the device (apt-get)"),
                              QStringLiteral("Uncheck for a faster redeploy to a device whose system and runtime "
                                             "library packages were installed by an earlier deploy."),
                              true);
    _enable_autostart = check_box(
        QStringLiteral("Enable auto-launch on boot"),
        QStringLiteral("Sets up the autostart entry (install_autostart.sh) and enables Desktop Autologin via "
                       "raspi-config, so the device boots straight into the Runtime with no manual login.\n\n"
                       "This removes the device's login prompt \u2014 a real security-relevant change, not just an app "
                       "setting. Leave unchecked unless you want that."),
        false);
    for (QCheckBox* box : {_project_only, _install_deps, _enable_autostart})
        form_layout->addWidget(box);

    form_layout->addWidget(new QLabel(QStringLiteral("Optional PLC driver libraries (only if this project uses them):")));
    for (const auto& [label, package] : OPTIONAL_DRIVER_PACKAGES) {
        // The drivers are compiled into the runtime: there is nothing to add.
        QCheckBox* box = check_box(label, QStringLiteral("Built into the runtime: nothing to install."), false);
        box->setEnabled(false);
        _driver_checkboxes.emplace_back(package, box);
        form_layout->addWidget(box);
    }
    form_layout->addWidget(new QLabel(QStringLiteral("Optional extras (only if this project uses them):")));
    for (const auto& [label, package] : OPTIONAL_EXTRA_PACKAGES) {
        const auto tip = extra_tooltips().find(package);
        QCheckBox* box = check_box(label, tip == extra_tooltips().end() ? QString() : tip->second, false);
        _driver_checkboxes.emplace_back(package, box);
        form_layout->addWidget(box);
    }
    form_layout->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    _log = new QPlainTextEdit;
    _log->setReadOnly(true);
    _log->setMinimumHeight(180);
    outer->addWidget(_log);
    auto* buttons = new QHBoxLayout;
    _btn_deploy = new QPushButton(QStringLiteral("Deploy"));
    _btn_close = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(_btn_deploy);
    buttons->addStretch();
    buttons->addWidget(_btn_close);
    outer->addLayout(buttons);

    connect(_btn_rescan, &QPushButton::clicked, this, [this] { _start_scan(); });
    connect(_device_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { _on_device_selected(item); });
    connect(browse, &QPushButton::clicked, this, [this] { _on_browse_project(); });
    connect(forget, &QPushButton::clicked, this, [this] { _on_forget_host_key(); });
    connect(_project_only, &QCheckBox::toggled, this, [this](bool on) { _on_project_only_toggled(on); });
    connect(_btn_deploy, &QPushButton::clicked, this, [this] { _on_deploy(); });
    connect(_btn_close, &QPushButton::clicked, this, &QWidget::close);

    // Stays last: the scan writes to the list, the status label and the Rescan button, and
    // _update_closable to the Close button, so all of them must exist first.
    _start_scan();
}

DeviceDeployDialog::~DeviceDeployDialog()
{
    // Only reached with a worker still running when the owner destroys the
    // dialog itself; a worker must end before it is released.
    wait_and_release(_thread);
    wait_and_release(_scan_thread);
}

void DeviceDeployDialog::_on_browse_project()
{
    const QString chosen = prompter_.get_open_file_name(this, QStringLiteral("Select Project File"), _project_file->text(),
                                                        QStringLiteral("Tornelo Projects (*.hmi)"));
    if (!chosen.isEmpty())
        _project_file->setText(chosen);
}

void DeviceDeployDialog::_on_project_only_toggled(bool checked)
{
    // Turning the mode on clears the dependency tick and locks the box. Turning it off evaluates
    // true && false, so the box is enabled but stays unticked until the user ticks it.
    _install_deps->setChecked(!checked && _install_deps->isChecked());
    _install_deps->setEnabled(!checked);
}

void DeviceDeployDialog::_append_log(const QString& line) { _log->appendPlainText(line); }

// Needs _scan_thread to be null: the pointer is overwritten, and a worker still behind it would be
// lost. Disabling Rescan until _on_scan_finished keeps the user from starting a second one.
void DeviceDeployDialog::_start_scan()
{
    _device_list->clear();
    _btn_rescan->setEnabled(false);
    _scan_status->setText(QStringLiteral("Scanning local network for devices with SSH open\u2026"));
    _scan_thread = new DeviceScanThread(hooks_.scan);
    connect(_scan_thread, &DeviceScanThread::found, this, &DeviceDeployDialog::_on_device_found);
    connect(_scan_thread, &DeviceScanThread::finished_scan, this, &DeviceDeployDialog::_on_scan_finished);
    _scan_thread->start();
    // start marks the thread as running before it returns, so this call has to follow it to
    // disable Close.
    _update_closable();
}

void DeviceDeployDialog::_on_device_found(const QString& ip, const QString& hostname)
{
    // The bare IP is stored under UserRole, since the visible text may carry the hostname in
    // brackets; _on_device_selected reads the stored value.
    auto* item = new QListWidgetItem(hostname.isEmpty() ? ip : ip + QStringLiteral("  (") + hostname + u')');
    item->setData(Qt::UserRole, ip);
    _device_list->addItem(item);
}

void DeviceDeployDialog::_on_scan_finished(int count, const QString& error)
{
    // The error is tested before the count, as a failed scan reports 0 too, though devices found
    // before the failure stay listed and selectable.
    if (!error.isEmpty())
        _scan_status->setText(QStringLiteral("The scan failed: ") + error +
                              QStringLiteral(". Enter the IP manually, or click Rescan to try again."));
    else if (count != 0)
        _scan_status->setText(QStringLiteral("Found %1 device(s) with SSH open on this network.").arg(count));
    else
        _scan_status->setText(QStringLiteral("No devices found. Enter the IP manually if the device is on a different "
                                             "network, or click Rescan to try again."));
    _btn_rescan->setEnabled(true);
    // Works because this slot runs in the GUI thread, queued from the worker: a thread cannot wait
    // for itself. The pointer must be null before _update_closable looks; a deploy still running
    // keeps Close disabled.
    wait_and_release(_scan_thread);
    _update_closable();
}

void DeviceDeployDialog::_on_device_selected(QListWidgetItem* item)
{
    _host->setText(item->data(Qt::UserRole).toString());
}

// Passes the host and port as they now stand in the form. A missing key and a failure each become
// a log line, since an exception must not escape into Qt's event loop.
void DeviceDeployDialog::_on_forget_host_key()
{
    const QString host = _host->text().trimmed();
    if (host.isEmpty()) {
        _append_log(QStringLiteral("Enter the device's IP/host first."));
        return;
    }
    const QString where = host + u':' + QString::number(_port->value());
    try {
        const bool removed = comms::ssh::forget_device_host_key(host, _port->value(), hooks_.known_hosts_path);
        _append_log((removed ? QStringLiteral("Forgot saved host key for ") : QStringLiteral("No saved host key for ")) +
                    where + u'.');
    } catch (const std::exception& e) {
        _append_log(QStringLiteral("Could not forget the host key for ") + where + QStringLiteral(": ") +
                    QString::fromUtf8(e.what()));
    }
}

// Returns true when the deploy may go on: no project file, no Windows port name found, or the user
// chose to deploy anyway. An unreadable project also gives no warnings and so passes.
bool DeviceDeployDialog::_confirm_serial_ports(const QString& project_file)
{
    if (project_file.isEmpty())
        return true;
    const auto warnings = device_deploy::find_windows_serial_ports(project_file);
    if (warnings.empty())
        return true;
    // A main connection on COM3 becomes the line "Main PLC connection (modbus_rtu): COM3 → try
    // /dev/com3" after a bullet.
    QStringList lines;
    for (const auto& w : warnings)
        lines << QStringLiteral("  \u2022 ") + w.name + QStringLiteral(" (") + w.protocol + QStringLiteral("): ") + w.port +
                     QStringLiteral("  \u2192  try ") + w.suggested;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Windows serial port in a Linux deploy"));
    box->setText(QStringLiteral("These serial devices use a Windows port name, which does not exist on the Linux "
                                "panels, so they will never connect:\n\n") +
                 lines.join(u'\n') +
                 QStringLiteral("\n\nThe Linux panels use /dev/com1../dev/com4. Change the Serial Port in Device I/O, "
                                "save the project, and deploy again."));
    box->setStandardButtons(QMessageBox::Cancel | QMessageBox::Ignore);
    box->button(QMessageBox::Ignore)->setText(QStringLiteral("Deploy Anyway"));
    box->setDefaultButton(QMessageBox::Cancel);
    // The box has a parent that would keep it until the dialog ends; the unique_ptr frees it on
    // return, after clickedButton has been read.
    const std::unique_ptr<QMessageBox> owned(box);
    prompter_.exec(box);
    // Compares the clicked button rather than the exec result, so Escape, Cancel or no click at
    // all gives false.
    return box->clickedButton() == box->button(QMessageBox::Ignore);
}

// Copies the form in the GUI thread, so edits made during a deploy do not reach it. project_only
// is a parameter, so the request carries the same value that _on_deploy checked.
DeployRequest DeviceDeployDialog::_request(bool project_only) const
{
    DeployRequest r;
    r.host = _host->text().trimmed();
    r.port = _port->value();
    r.username = _username->text().trimmed();
    // Not trimmed, unlike the other text fields: spaces at either end may be part of the password.
    r.password = _password->text();
    r.local_dist_dir = _local_dist_dir;
    r.project_file = trimmed_or_none(_project_file);
    // Blank text here means the default folder name, while a blank project, key or device name
    // stays absent in the request.
    r.remote_dir_name = trimmed_or_none(_remote_dir).value_or(device_deploy::DEFAULT_REMOTE_DIR);
    r.install_deps = _install_deps->isChecked();
    r.project_only = project_only;
    r.enable_autostart = _enable_autostart->isChecked();
    for (const auto& [package, box] : _driver_checkboxes) {
        if (box->isChecked())
            r.extra_packages << package;
    }
    r.tailscale_authkey = trimmed_or_none(_tailscale_key);
    r.tailscale_hostname = trimmed_or_none(_tailscale_hostname);
    return r;
}

void DeviceDeployDialog::_on_deploy()
{
    const bool project_only = _project_only->isChecked();
    // The checks go from the local folder to the host, the project and the serial ports; each
    // failure logs and returns before the old log is cleared or a worker made. Project-only mode
    // copies no runtime, so it needs no local folder but does need a project, which is optional
    // otherwise.
    if (!project_only && !QFileInfo(_local_dist_dir).isDir()) {
        _append_log(QStringLiteral("No Linux/Pi build found at ") + _local_dist_dir +
                    QStringLiteral(" \u2014 run Tools -> Build Runtime\u2026 first."));
        return;
    }
    if (_host->text().trimmed().isEmpty()) {
        _append_log(QStringLiteral("Enter the device's IP/host first."));
        return;
    }
    const QString project = _project_file->text().trimmed();
    if (project_only && project.isEmpty()) {
        _append_log(QStringLiteral("Project-only mode needs a project file selected."));
        return;
    }
    if (!_confirm_serial_ports(project)) {
        _append_log(QStringLiteral("Deploy cancelled -- fix the serial port(s) first."));
        return;
    }
    // Disabled until release_deploy_worker, as a second start would overwrite _thread while its
    // worker runs.
    _btn_deploy->setEnabled(false);
    _log->clear();
    _thread = new DeviceDeployThread(_request(project_only), hooks_.deploy);
    connect(_thread, &DeviceDeployThread::log, this, &DeviceDeployDialog::_append_log);
    connect(_thread, &DeviceDeployThread::finished_ok, this, &DeviceDeployDialog::_on_finished_ok);
    connect(_thread, &DeviceDeployThread::finished_err, this, &DeviceDeployDialog::_on_finished_err);
    _thread->start();
    _update_closable();
}

void DeviceDeployDialog::_on_finished_ok()
{
    _append_log(QStringLiteral("Done \u2014 Tornelo Runtime should now be running on the device's screen."));
    release_deploy_worker();
}

void DeviceDeployDialog::_on_finished_err(const QString& message)
{
    _append_log(QStringLiteral("FAILED: ") + message);
    release_deploy_worker();
}

// Shared end of both outcomes. The worker has sent its last signal but may still be leaving run,
// so it is waited for; once _thread is null, Close is enabled unless a scan still runs.
void DeviceDeployDialog::release_deploy_worker()
{
    _btn_deploy->setEnabled(true);
    wait_and_release(_thread);
    _update_closable();
}

bool DeviceDeployDialog::_threads_running() const
{
    return (_thread && _thread->isRunning()) || (_scan_thread && _scan_thread->isRunning());
}

void DeviceDeployDialog::_update_closable() { _btn_close->setEnabled(!_threads_running()); }

// Returns true when the dialog must stay open, after telling the user. The disabled Close button
// does not cover the window's own close button or Escape, so closeEvent and reject both ask here.
bool DeviceDeployDialog::refuse_while_running()
{
    // A stop signal closes the program without a question: the workers
    // see it too and end their SSH clients at once, and the dialog's end
    // waits for them.
    if (!_threads_running() || stop_requested())
        return false;
    prompter_.information(this, QStringLiteral("Deploy in progress"),
                          QStringLiteral("A device scan or deploy is still running \u2014 please wait for it to "
                                         "finish before closing this dialog."));
    return true;
}

void DeviceDeployDialog::closeEvent(QCloseEvent* event)
{
    if (refuse_while_running()) {
        event->ignore();
        return;
    }
    // QDialog's handler calls the virtual reject, so the test runs a second time on this path;
    // with no worker it passes without a message.
    QDialog::closeEvent(event);
}

void DeviceDeployDialog::reject()
{
    // Escape reaches here without a close event.
    if (!refuse_while_running())
        QDialog::reject();
}

}  // namespace hmi
