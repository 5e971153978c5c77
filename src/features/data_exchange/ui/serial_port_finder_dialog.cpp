/*
 * Lets the user scan for USB serial adapters and emits the path of the chosen one. A scan runs on
 * a PortScanThread whose signals come back queued, so the list, status text and buttons change
 * only on the GUI thread. _thread is the shared state: _on_scan sets it, _on_thread_finished
 * clears it, and while it is set closeEvent and reject turn the user away. Results land in _ports
 * and the table together, row for row, and from there _selected_port feeds both the button states
 * and _use_path. The host key path runs beside this: a changed key reveals the forget button, and
 * the user then scans again.
 */
#include "features/data_exchange/ui/serial_port_finder_dialog.h"

#include "comms/ssh/ssh_session.h"
#include "core/record.h"
#include "features/data_exchange/ui/serial_port_listing.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi::data_exchange {

namespace {

// Index of "Path To Use" in columns(); it has to move if that column does.
constexpr int kColPath = 0;
const QStringList& columns()
{
    // The order is shared with the cells list in _show_ports, which fills the columns by position.
    static const QStringList c{QStringLiteral("Path To Use"), QStringLiteral("Device"),  QStringLiteral("Serial No."),
                               QStringLiteral("USB Port"),    QStringLiteral("Now At"), QStringLiteral("Socket Path")};
    return c;
}

// Joins the names that are present and puts the ID in brackets after them. Manufacturer "A",
// product "B" and vid_pid "1a2b:3c4d" give "A B (1a2b:3c4d)"; without either name the ID stands
// alone, and with none of the three the text is empty.
QString device_text(const Value& p)
{
    QStringList parts;
    for (QStringView key : {u"manufacturer", u"product"})
        if (!str(p, key).isEmpty())
            parts << str(p, key);
    QString text = parts.join(u' ');
    const QString vid_pid = str(p, u"vid_pid");
    if (!vid_pid.isEmpty())
        text = text.isEmpty() ? vid_pid : text + QStringLiteral(" (") + vid_pid + u')';
    return text;
}

}  // namespace

PortFinderServices PortFinderServices::system()
{
    // The values are matched to the struct's members by position: local, remote, forget.
    return {scan_this_pc,
            [](const QString& h, int p, const QString& u, const QString& pw) { return scan_remote(h, p, u, pw); },
            [](const QString& h, int p) { return comms::ssh::forget_device_host_key(h, p); }};
}

SerialPortFinderDialog::SerialPortFinderDialog(QWidget* parent, PortFinderServices services)
    : QDialog(parent), _services(std::move(services))
{
    setWindowTitle(QStringLiteral("Find USB Port Path"));
    setMinimumWidth(1120);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral(
        "Lists USB serial adapters and the path to enter for each one. No port is opened, so a running Runtime is "
        "not disturbed. To tell two adapters apart, unplug one and scan again. Built-in ports such as /dev/com1 are "
        "not USB and are not listed."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#5a6b8c; font-size:8pt;"));
    layout->addWidget(note);

    auto* targets = new QHBoxLayout;
    _target_panel = new QRadioButton(QStringLiteral("Panel over SSH"));
    _target_local = new QRadioButton(QStringLiteral("This PC"));
    auto* group = new QButtonGroup(this);
    group->addButton(_target_panel);
    group->addButton(_target_local);
    targets->addWidget(_target_panel);
    targets->addWidget(_target_local);
    targets->addStretch();
    layout->addLayout(targets);

    const QSettings settings;
    _ssh_form = new QFormLayout;
    _host = new QLineEdit(settings.value(QString(SETTINGS_HOST), QString()).toString());
    _host->setPlaceholderText(QStringLiteral("e.g. 192.168.1.50"));
    _port = new QSpinBox;
    _port->setRange(1, 65535);
    _port->setValue(22);
    // The default applies only while the key is missing from the settings; a user name stored
    // earlier replaces it.
    _username = new QLineEdit(settings.value(QString(SETTINGS_USER), QStringLiteral("pi")).toString());
    _password = new QLineEdit;
    _password->setEchoMode(QLineEdit::Password);
    _password->setPlaceholderText(QStringLiteral("not saved -- leave blank if this PC has an SSH key on the panel"));
    _ssh_form->addRow(QStringLiteral("Device IP/host:"), _host);
    _ssh_form->addRow(QStringLiteral("SSH port:"), _port);
    _ssh_form->addRow(QStringLiteral("Username:"), _username);
    _ssh_form->addRow(QStringLiteral("Password:"), _password);
    layout->addLayout(_ssh_form);

    _btn_scan = new QPushButton(QStringLiteral("Scan"));
    layout->addWidget(_btn_scan);

    _table = new QTableWidget(0, int(columns().size()));
    _table->setHorizontalHeaderLabels(columns());
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeaderItem(kColPath)->setToolTip(
        QStringLiteral("Follows the adapter to any USB socket when it has its own ID. Otherwise this is the socket "
                       "path, so keep it in the same socket."));
    layout->addWidget(_table);

    _status = new QLabel;
    _status->setWordWrap(true);
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Scan output and SSH errors come from another machine: never rich text.
    _status->setTextFormat(Qt::PlainText);
    layout->addWidget(_status);

    _btn_forget = new QPushButton(QStringLiteral("Forget saved host key"));
    _btn_forget->setToolTip(QStringLiteral("Clears this panel's saved SSH host key so the next scan trusts the key it "
                                           "presents now. Use it only if the panel was re-imaged or replaced on "
                                           "purpose."));
    _btn_forget->hide();
    layout->addWidget(_btn_forget, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    _btn_use = new QPushButton(QStringLiteral("Use Path"));
    _btn_use->setToolTip(QStringLiteral("Fills the \"Path To Use\" value into Serial Port."));
    _btn_use_socket = new QPushButton(QStringLiteral("Use Socket Path"));
    _btn_use_socket->setToolTip(QStringLiteral("Ties the device to this USB socket instead of this adapter, so a "
                                               "replacement adapter in the same socket works without changing the "
                                               "configuration."));
    _btn_close = new QPushButton(QStringLiteral("Close"));
    // Push buttons in a QDialog are autoDefault unless told otherwise; turning it off here keeps
    // Enter in a text field from landing on Close.
    _btn_close->setAutoDefault(false);
    buttons->addWidget(_btn_use);
    buttons->addWidget(_btn_use_socket);
    buttons->addStretch();
    buttons->addWidget(_btn_close);
    layout->addLayout(buttons);

    connect(_btn_scan, &QPushButton::clicked, this, [this] { _on_scan(); });
    // The selection model reports changes made by mouse, keyboard and code alike, so selectRow in
    // _show_ports also comes through here.
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { _update_buttons(); });
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this] { _use_path(QStringLiteral("recommended")); });
    connect(_btn_forget, &QPushButton::clicked, this, [this] { _on_forget_host_key(); });
    connect(_btn_use, &QPushButton::clicked, this, [this] { _use_path(QStringLiteral("recommended")); });
    connect(_btn_use_socket, &QPushButton::clicked, this, [this] { _use_path(QStringLiteral("by_path")); });
    connect(_btn_close, &QPushButton::clicked, this, &QWidget::close);
    // One connection covers both radio buttons: the group is exclusive, so choosing "This PC"
    // toggles this one off.
    connect(_target_panel, &QRadioButton::toggled, this, [this](bool on) { _on_target_changed(on); });
    // Checked only after the connection above, so that the handler runs once and the form matches
    // the starting target.
    _target_panel->setChecked(true);
    _update_buttons();
}

SerialPortFinderDialog::~SerialPortFinderDialog()
{
    // The dialog cannot close during a scan, but its owner may still destroy
    // it: the scan is waited for, its queued results are dropped with it.
    if (_thread) {
        _thread->disconnect(this);
        // Deleting a QThread that still runs aborts the program, so the wait must come before the
        // delete. It blocks the GUI thread until the scan ends.
        _thread->wait();
        delete _thread;
    }
}

void SerialPortFinderDialog::_on_target_changed(bool panel_selected)
{
    // Hides label and field of each row together; what was typed stays in the fields and is back
    // when the panel is chosen again.
    for (int row = 0; row < _ssh_form->rowCount(); ++row)
        _ssh_form->setRowVisible(row, panel_selected);
}

void SerialPortFinderDialog::_on_scan()
{
    // Stays empty for a scan of this PC; only the panel target fills it.
    std::optional<Dict> remote_args;
    if (_target_panel->isChecked()) {
        const QString host = _host->text().trimmed();
        // Checked before anything is stored or cleared, so a missing host leaves the previous
        // results on screen.
        if (host.isEmpty()) {
            _status->setText(QStringLiteral("Enter the panel's IP address first."));
            return;
        }
        const QString user = _username->text().trimmed();
        // Host and user name are remembered for the next window; the password goes only into the
        // scan's arguments, and the port starts at 22 each time.
        QSettings settings;
        settings.setValue(QString(SETTINGS_HOST), host);
        settings.setValue(QString(SETTINGS_USER), user);
        remote_args = Dict{{QStringLiteral("host"), Value(host)},
                           {QStringLiteral("port"), Value(_port->value())},
                           {QStringLiteral("username"), Value(user)},
                           {QStringLiteral("password"), Value(_password->text())}};
    }
    // Emptying the list also disables both path buttons, so no row of an earlier scan can be used
    // while the new one runs.
    _show_ports(List());
    _btn_forget->hide();
    _status->setText(QStringLiteral("Scanning\u2026"));
    // With the button off, a second scan cannot start and overwrite _thread while it still points
    // to a running one.
    _btn_scan->setEnabled(false);
    _btn_close->setEnabled(false);
    _thread = new PortScanThread(remote_args, _services.local, _services.remote);
    // Queued, so that the slots run on the GUI thread though the scan does not. Events queued to
    // one receiver arrive in the order they were posted, so a result emitted before the thread
    // ends is shown before _on_thread_finished runs.
    connect(_thread, &PortScanThread::finished_ok, this, &SerialPortFinderDialog::_on_scan_ok, Qt::QueuedConnection);
    connect(_thread, &PortScanThread::finished_err, this, &SerialPortFinderDialog::_on_scan_err, Qt::QueuedConnection);
    connect(_thread, &PortScanThread::host_key_changed, this, &SerialPortFinderDialog::_on_host_key_changed,
            Qt::QueuedConnection);
    connect(_thread, &QThread::finished, this, &SerialPortFinderDialog::_on_thread_finished, Qt::QueuedConnection);
    _thread->start();
}

void SerialPortFinderDialog::_on_scan_ok(const List& ports)
{
    _show_ports(ports);
    if (ports.empty()) {
        _status->setText(
            QStringLiteral("No USB serial adapters found. Check that the adapter is plugged in, then scan again."));
        return;
    }
    // One summary line, then one line for each port that has a note. Two ports, one with a note,
    // give "2 adapters found." and below it "node: note"; a single port gives "1 adapter found."
    QStringList lines{QString::number(ports.size()) + QStringLiteral(" adapter") +
                      (ports.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" found.")};
    for (const Value& p : ports)
        if (!str(p, u"note").isEmpty())
            lines << str(p, u"node") + QStringLiteral(": ") + str(p, u"note");
    _status->setText(lines.join(u'\n'));
}

void SerialPortFinderDialog::_on_scan_err(const QString& message)
{
    _status->setText(message);
}

void SerialPortFinderDialog::_on_host_key_changed(const QString& message)
{
    _status->setText(message);
    _btn_forget->show();
}

// Ends the scan whatever its outcome, since QThread::finished follows success and failure alike.
// Clearing _thread is what lets the window close again.
void SerialPortFinderDialog::_on_thread_finished()
{
    _btn_scan->setEnabled(true);
    _btn_close->setEnabled(true);
    if (_thread) {
        // finished is emitted from the thread shortly before it has really ended; the wait covers
        // that remainder before the object is deleted.
        _thread->wait();
        _thread->deleteLater();
        _thread = nullptr;
    }
}

void SerialPortFinderDialog::_on_forget_host_key()
{
    // Host and port are read from the fields at the moment of the click.
    const QString host = _host->text().trimmed();
    const int port = _port->value();
    const QString where = host + u':' + QString::number(port);
    bool removed = false;
    try {
        removed = _services.forget(host, port);
    } catch (const std::exception& e) {
        // The store could not be read or written: said so; the button stays.
        _status->setText(QStringLiteral("Couldn't forget the saved host key: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Both answers hide the button, as no saved key is left to forget; host "panel" and port 22
    // are reported as "panel:22".
    _status->setText(removed ? QStringLiteral("Forgot saved host key for ") + where + QStringLiteral(". Click Scan again.")
                             : QStringLiteral("No saved host key for ") + where + u'.');
    _btn_forget->hide();
}

void SerialPortFinderDialog::_show_ports(const List& ports)
{
    // Set before the table changes: selecting a row calls _update_buttons, which looks the row up
    // in _ports.
    _ports = ports;
    _table->setRowCount(int(ports.size()));
    for (int r = 0; r < int(ports.size()); ++r) {
        const Value& p = ports[r];
        const QStringList cells{str(p, u"recommended"), device_text(p), str(p, u"serial"),
                                str(p, u"usb_port"),    str(p, u"node"), str(p, u"by_path")};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Repeats the cell's text, so a long path can be read even when its column is cut off.
            item->setToolTip(cells[c]);
            _table->setItem(r, c, item);
        }
    }
    if (!ports.empty())
        _table->selectRow(0);
    // Needed for an empty list too, where no row is selected and the selection signal may not
    // fire.
    _update_buttons();
}

std::optional<Dict> SerialPortFinderDialog::_selected_port() const
{
    // The current row can outlive the selection, so both are checked. The row is also held against
    // _ports, which may differ in length from the table while _show_ports is replacing them.
    const int row = _table->currentRow();
    if (_table->selectedItems().isEmpty() || row < 0 || row >= int(_ports.size()) || !_ports[row].is_dict())
        return std::nullopt;
    return _ports[row].as_dict();
}

void SerialPortFinderDialog::_update_buttons()
{
    const std::optional<Dict> p = _selected_port();
    _btn_use->setEnabled(p.has_value());
    // The socket path needs its own test, as a port can be listed without one.
    _btn_use_socket->setEnabled(p && !str(Value(*p), u"by_path").isEmpty());
}

// key names the field of the port to hand out: "recommended" or "by_path". A double click gets
// here without passing a button's enabled state, so selection and path are tested again; when
// either is missing the window stays open.
void SerialPortFinderDialog::_use_path(const QString& key)
{
    const std::optional<Dict> p = _selected_port();
    if (!p)
        return;
    const QString path = str(Value(*p), key);
    if (path.isEmpty())
        return;
    // Emitted before accept(), so directly connected receivers have the path before the dialog
    // reports that it is finished.
    emit path_selected(path);
    accept();
}

// Takes the window's close button and the Close button, which calls QWidget::close.
void SerialPortFinderDialog::closeEvent(QCloseEvent* event)
{
    if (_thread) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a QDialog through reject() without a close event, so the running scan has to be
// tested here as well.
void SerialPortFinderDialog::reject()
{
    if (_thread)
        return;
    QDialog::reject();
}

}  // namespace hmi::data_exchange
