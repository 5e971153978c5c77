/*
 * Builds a non-modal window that edits its own deep copy of the device records and runs one
 * connect at a time on a worker thread. One set of editor widgets serves all devices: selecting a
 * device first writes the widgets back into the previous record, then loads the new one. Connect,
 * Copy, Save and the tag commands flush the editor the same way before they use the record. The
 * whole list goes to the device manager on Connect and out by signal on Save. ConnectWorker queues
 * its result to the GUI thread, where _shut cuts short the handling of a late one.
 */
#include "features/data_exchange/ui/device_io_dialog.h"
#include "features/data_exchange/ui/address_utility_dialog.h"
#include "features/data_exchange/ui/auto_assign_tags_dialog.h"
#include "features/data_exchange/ui/serial_port_finder_dialog.h"

#include "comms/enip/eds_reader.h"
#include "comms/kit/device_tags.h"
#include "comms/logix/l5x_reader.h"
#include "comms/melsec/melsec_labels.h"
#include "comms/melsec/melsec_series.h"
#include "comms/s7/s7_tag_parser.h"
#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_import_page.h"
#include "features/data_exchange/core/connection_pages.h"
#include "features/data_exchange/core/device_records.h"
#include "features/data_exchange/core/device_status.h"
#include "features/data_exchange/ui/byte_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace hmi::data_exchange {

// Offered on whatever machine this runs, so a device for a panel can be set up on a PC that has no
// such ports. _fill_serial_port_combo leaves out the ones the machine has already listed.
const QStringList LINUX_PANEL_SERIAL_PORTS{QStringLiteral("/dev/com1"), QStringLiteral("/dev/com2"),
                                           QStringLiteral("/dev/com3"), QStringLiteral("/dev/com4")};

const char* const BTN_PRIMARY =
    "background:#2563ab; color:#ffffff; padding:6px 18px; border-radius:4px; font-weight:bold;";
const char* const BTN_NEUTRAL = "background:#e2e8f4; color:#1e2d4a; padding:6px 18px; border-radius:4px;";
const char* const BTN_ACTION = "background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; "
                               "padding:4px 8px; font-size:9pt;";
const char* const BTN_DELETE = "background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; border-radius:3px; "
                               "padding:4px 8px; font-size:9pt;";
// Set on the dialog and inherited by its child widgets. A widget's own style sheet wins over it,
// which is how buttons from styled_button and the small notes keep their own colours.
const char* const SS_BASE =
    "QDialog { background:#f5f6fa; color:#1e2d4a; }\n"
    "QTabWidget::pane { border:1px solid #c8d0e0; background:#f5f6fa; }\n"
    "QTabBar::tab { background:#e2e8f4; color:#1e2d4a; padding:6px 18px; "
    "border:1px solid #c8d0e0; border-bottom:none; margin-right:2px; }\n"
    "QTabBar::tab:selected { background:#ffffff; color:#2563ab; font-weight:bold; }\n"
    "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; "
    "padding:3px 6px; border-radius:3px; }\n"
    "QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus { border:1px solid #2563ab; }\n"
    "QLabel { color:#1e2d4a; }\n"
    "QListWidget { background:#ffffff; border:1px solid #c8d0e0; color:#1e2d4a; }\n"
    "QListWidget::item:selected { background:#2563ab; color:#ffffff; }\n"
    "QTableWidget { background:#ffffff; border:1px solid #c8d0e0; color:#1e2d4a; }\n";

namespace {

const char* const NOTE_STYLE = "color:#6680aa; font-size:9pt;";
const char* const INSTALL_NOTE_STYLE = "color:#b06020; font-size:9pt;";
const char* const IMPORT_HINT_STYLE = "color:#5577aa; font-size:9pt;";

const QString COPY_TOOLTIP = QStringLiteral(
    "Adds a new device configured exactly like the selected one (protocol, connection, byte map), named with the "
    "next number (e.g. SRX_01 -> SRX_02). The copy starts disabled -- change its IP/address, tick Enabled, then "
    "Generate Tags.");
const QString RENAME_TOOLTIP = QStringLiteral(
    "Renames this device AND every tag that belongs to it (matched by device_id, not by guessing from the name), "
    "plus every place in the project that references one of those tags by name -- screens, Sequence Designer, "
    "logic/ladder routines, recipes, Data Logging, Data Transfers, reports, and a few project settings. Shows "
    "exactly what will change before doing anything. Unlike typing directly into the Name field above (a "
    "cosmetic-only label edit), this is immediate and not tied to this dialog's own Save/Cancel.");
const QString POLL_INTERVAL_TOOLTIP = QStringLiteral(
    "How often this device's own poll loop reads its tags. Independent of every other device and of the main PLC "
    "connection -- a slow or input-debounced device can be backed off here without slowing down anything else.");
const QString POLL_ENABLE_TOOLTIP = QStringLiteral(
    "Optional live BOOL tag that gates this device's polling. While the tag reads False, this device's poll loop "
    "pauses (no reads go out, values freeze at their last known state) but the connection itself stays open -- "
    "polling resumes the instant the tag goes back True. Leave as \"(always enabled)\" to poll continuously, same "
    "as before this field existed. Only tags NOT owned by this device are offered here -- gating a device on one of "
    "its own tags would pause the very read that could ever turn it back on.");
const QString AUTO_ASSIGN_TOOLTIP = QStringLiteral(
    "Maps each Process/Configuration Byte field to a plain project tag and generates an IO_Mapping routine that "
    "copies values between them every scan -- lets Screens/Sequences/other routines work with a meaningful tag name "
    "instead of this device's own raw field.");
const QString NO_FIELDS = QStringLiteral("Add at least one Process or Configuration Byte row first.");

// A string passes through unchanged and any other value becomes text through py_str, so a stored
// number 9600 can be looked up among combo items as "9600".
QString text_of(const Value& v)
{
    return v.is_string() ? v.as_string() : py_str(v);
}

// The button has no parent yet. Adding it to a layout of the window gives it one, and from then on
// it is deleted with the window.
QPushButton* styled_button(const QString& text, const char* style)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QString::fromLatin1(style));
    return b;
}

// For example, row 7 of a CSV file gives "Row 7: " followed by the reader's reason.
QString skipped_line(const QString& where, const QString& reason)
{
    return where + QStringLiteral(": ") + reason;
}

}  // namespace

// Puts the machine's own ports first and the fixed panel names after them. Without `machine_ports`
// the ports are read from the system; a list that is given but empty means the machine has none,
// and the combo then holds just the four panel names.
void _fill_serial_port_combo(QComboBox* combo, const std::optional<QStringList>& machine_ports)
{
    QStringList ports;
    if (machine_ports) {
        ports = *machine_ports;
    } else {
        // The name a driver opens the port by: "COM3" on Windows,
        // "/dev/ttyUSB0" elsewhere.
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
            ports << info.portName();
#else
            ports << info.systemLocation();
#endif
        }
    }
    for (const QString& p : ports)
        combo->addItem(p);
    for (const QString& p : LINUX_PANEL_SERIAL_PORTS) {
        // Port paths differ by case on Linux, so the duplicate check is exact. If the machine
        // already listed "/dev/com1", that name is skipped here and the other three are added.
        if (combo->findText(p, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            combo->addItem(p);
    }
    // The tip comes from the first field of the modbus_rtu page, whichever page the combo is built
    // for, so that page must exist and keep its port field first. _make_field_widget replaces the
    // tip when the field has one of its own.
    const ConnField& port = page_for(QStringLiteral("modbus_rtu"))->fields.front();
    combo->setToolTip(port.tooltip);
}

// Runs a slot's body and turns an exception into a log entry and a warning box, because an
// exception must not travel out of a slot into Qt's event loop. Nothing is rolled back: what `fn`
// changed before it threw stays changed. As a template defined here, it can be instantiated from
// this source file alone. `where` is the handler's name for the log.
template <class Fn>
void DeviceIODialog::guarded(const char* where, Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        const QString reason = describe_current_exception();
        get_logger(u"features.data_exchange").error("%s failed:\n%s", where, reason);
        _prompter.warning(this, QStringLiteral("Data Exchange"), reason);
    }
}

// Works on a deep copy of `modules`, so nothing typed here reaches the caller's list and Cancel
// has no edits to undo in it. Without `udt_defs` the known types are an empty list, without
// `spreadsheets` the Excel button is marked as not available, and if either rename call is absent
// Rename Device just reports that it can't be used.
DeviceIODialog::DeviceIODialog(const List& modules, comms::DeviceIOManager& device_io_manager,
                               widgets::Prompter& prompter, QWidget* parent, const QString& project_dir,
                               TagSource tag_source, RenameCall rename_device_preview, RenameCall rename_device,
                               std::optional<List> udt_defs, SpreadsheetImport* spreadsheets)
    : QDialog(parent),
      _modules(modules.deep_copy()),
      _device_io(device_io_manager),
      _project_dir(project_dir),
      _tag_source(std::move(tag_source)),
      _rename_device_preview(std::move(rename_device_preview)),
      _rename_device(std::move(rename_device)),
      _udt_defs(udt_defs ? *udt_defs : List()),
      _spreadsheets(spreadsheets),
      _prompter(prompter)
{
    // The names as they stood at opening, by device id. _refuse_device_name lets a device keep
    // such a name even if it would be refused as a new one.
    for (const Value& m : _modules)
        _opened_names.insert(str(m, u"device_id"), str(m, u"name"));
    setWindowTitle(QStringLiteral("Data Exchange"));
    setModal(false);
    setMinimumSize(900, 600);
    resize(1150, 760);
    setStyleSheet(QString::fromLatin1(SS_BASE));

    auto* root = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal);
    root->addWidget(splitter, 1);

    // Left: the device list and its buttons.
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    _list = new QListWidget;
    left_layout->addWidget(_list);
    auto* list_buttons = new QHBoxLayout;
    QPushButton* btn_add = styled_button(QStringLiteral("+ Add Device"), BTN_ACTION);
    QPushButton* btn_copy = styled_button(QStringLiteral("Copy"), BTN_ACTION);
    btn_copy->setToolTip(COPY_TOOLTIP);
    QPushButton* btn_remove = styled_button(QStringLiteral("Remove"), BTN_DELETE);
    btn_add->setObjectName(QStringLiteral("btn_add_device"));
    btn_copy->setObjectName(QStringLiteral("btn_copy_device"));
    btn_remove->setObjectName(QStringLiteral("btn_remove_device"));
    list_buttons->addWidget(btn_add);
    list_buttons->addWidget(btn_copy);
    list_buttons->addWidget(btn_remove);
    left_layout->addLayout(list_buttons);
    splitter->addWidget(left);

    // Right: the editor.
    _right = new QWidget;
    auto* right_layout = new QVBoxLayout(_right);
    right_layout->setContentsMargins(4, 0, 0, 0);
    auto* form = new QFormLayout;
    auto* name_row = new QHBoxLayout;
    _e_name = new QLineEdit;
    name_row->addWidget(_e_name, 1);
    _btn_rename = new QPushButton(QStringLiteral("Rename Device\u2026"));
    _btn_rename->setToolTip(RENAME_TOOLTIP);
    name_row->addWidget(_btn_rename);
    form->addRow(QStringLiteral("Name:"), name_row);
    _cb_enabled = new QCheckBox(QStringLiteral("Enabled"));
    _cb_enabled->setChecked(true);
    form->addRow(QString(), _cb_enabled);
    _cb_interface = new QComboBox;
    for (const QLatin1StringView i : INTERFACES)
        _cb_interface->addItem(QString(i));
    form->addRow(QStringLiteral("Interface:"), _cb_interface);
    _cb_protocol = new QComboBox;
    auto* model = new QStandardItemModel(_cb_protocol);
    // Rows that are not enabled are greyed out but stay in the list, because protocol_key and
    // protocol_row convert between a protocol and its row number. Leaving a row out would shift
    // the ones below it to the wrong protocol.
    for (const ProtocolRow& row : PROTOCOLS) {
        auto* item = new QStandardItem(QString(row.label));
        if (!row.enabled)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        model->appendRow(item);
    }
    _cb_protocol->setModel(model);
    form->addRow(QStringLiteral("Protocol:"), _cb_protocol);
    _sb_poll_interval = new QSpinBox;
    // The same limits as the clamp in _load_module_into_editor; change both together.
    _sb_poll_interval->setRange(50, 60000);
    _sb_poll_interval->setSingleStep(50);
    _sb_poll_interval->setSuffix(QStringLiteral(" ms"));
    _sb_poll_interval->setValue(500);
    _sb_poll_interval->setToolTip(POLL_INTERVAL_TOOLTIP);
    form->addRow(QStringLiteral("Poll Interval:"), _sb_poll_interval);
    _cb_poll_enable_tag = new QComboBox;
    _cb_poll_enable_tag->setToolTip(POLL_ENABLE_TOOLTIP);
    form->addRow(QStringLiteral("Polling Enable Tag:"), _cb_poll_enable_tag);
    right_layout->addLayout(form);

    _conn_stack = new QStackedWidget;
    // The pages are stacked in connection_pages() order, and _on_protocol_changed picks one by the
    // number page_index returns. _build_conn_page also fills _field_widgets, so the loop must be
    // done before a device is loaded.
    for (const ConnPage& page : connection_pages()) {
        _conn_stack->addWidget(_build_conn_page(page.protocol));
        _conn_pages.insert(page.protocol, _conn_stack->widget(_conn_stack->count() - 1));
    }
    // A blank page after those of the protocols.
    _conn_stack->addWidget(new QWidget);
    right_layout->addWidget(_conn_stack);

    _tags_stack = new QStackedWidget;
    _bytemap_page = _build_bytemap_page();
    _tags_stack->addWidget(_bytemap_page);
    _ab_import_page = _build_ab_import_page();
    _tags_stack->addWidget(_ab_import_page);
    _s7_import_page = _build_s7_import_page();
    _tags_stack->addWidget(_s7_import_page);
    _mits_import_page = _build_mits_import_page();
    _tags_stack->addWidget(_mits_import_page);
    right_layout->addWidget(_tags_stack, 1);

    auto* action_row = new QHBoxLayout;
    _btn_connect = styled_button(QStringLiteral("Connect"), BTN_ACTION);
    _lbl_status = new QLabel(QStringLiteral("Not connected"));
    _lbl_status->setStyleSheet(QStringLiteral("color:#5577aa; font-size:9pt;"));
    _btn_auto_assign = styled_button(QStringLiteral("Auto Assign Tags\u2026"), BTN_ACTION);
    _btn_auto_assign->setToolTip(AUTO_ASSIGN_TOOLTIP);
    _btn_action = styled_button(QStringLiteral("Generate Tags\u2026"), BTN_PRIMARY);
    action_row->addWidget(_btn_connect);
    action_row->addWidget(_lbl_status);
    action_row->addStretch();
    action_row->addWidget(_btn_auto_assign);
    action_row->addWidget(_btn_action);
    right_layout->addLayout(action_row);

    splitter->addWidget(_right);
    splitter->setSizes({240, 900});
    // The editor stays disabled until a device is selected, as its widgets then have no record to
    // be written to.
    _right->setEnabled(false);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton* btn_cancel = styled_button(QStringLiteral("Cancel"), BTN_NEUTRAL);
    QPushButton* btn_save = styled_button(QStringLiteral("Save"), BTN_PRIMARY);
    btn_save->setDefault(true);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_save->setObjectName(QStringLiteral("btn_save"));
    bottom->addWidget(btn_cancel);
    bottom->addWidget(btn_save);
    root->addLayout(bottom);

    connect(_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* c, QListWidgetItem* p) {
        guarded("_on_selection_changed", [&] { _on_selection_changed(c, p); });
    });
    connect(btn_add, &QPushButton::clicked, this, [this] { guarded("_on_add_device", [&] { _on_add_device(); }); });
    connect(btn_copy, &QPushButton::clicked, this, [this] { guarded("_on_copy_device", [&] { _on_copy_device(); }); });
    connect(btn_remove, &QPushButton::clicked, this,
            [this] { guarded("_on_remove_device", [&] { _on_remove_device(); }); });
    connect(_e_name, &QLineEdit::editingFinished, this, [this] { guarded("_on_name_edited", [&] { _on_name_edited(); }); });
    connect(_btn_rename, &QPushButton::clicked, this,
            [this] { guarded("_on_rename_device", [&] { _on_rename_device(); }); });
    connect(_cb_protocol, &QComboBox::currentIndexChanged, this,
            [this](int i) { guarded("_on_protocol_changed", [&] { _on_protocol_changed(i); }); });
    connect(_btn_connect, &QPushButton::clicked, this,
            [this] { guarded("_on_connect_clicked", [&] { _on_connect_clicked(); }); });
    connect(_btn_auto_assign, &QPushButton::clicked, this,
            [this] { guarded("_on_auto_assign_tags", [&] { _on_auto_assign_tags(); }); });
    connect(_btn_action, &QPushButton::clicked, this,
            [this] { guarded("_on_action_button_clicked", [&] { _on_action_button_clicked(); }); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_save, &QPushButton::clicked, this, [this] { guarded("_on_save", [&] { _on_save(); }); });

    // This must follow the connections above: setCurrentRow(0) emits currentItemChanged, and that
    // signal is what loads the first device into the editor. _refresh_list by itself selects
    // nothing here, since _current_id is still empty. With no devices the editor stays disabled.
    _refresh_list();
    if (!_modules.empty())
        _list->setCurrentRow(0);

    // Link states are polled: each tick asks the manager again and redraws the marks in the list
    // and the status line of the selected device.
    _refresh_timer = new QTimer(this);
    _refresh_timer->setInterval(REFRESH_INTERVAL_MS);
    connect(_refresh_timer, &QTimer::timeout, this, [this] { guarded("_on_refresh_tick", [&] { _on_refresh_tick(); }); });
    _refresh_timer->start();
    // A finished window has nothing left to show.
    connect(this, &QDialog::finished, _refresh_timer, &QTimer::stop);
}

// Starts the thread at once, so the connect is under way when the constructor returns. The thread
// uses `manager` by reference, so the manager must outlive the worker. The id and the addresses
// are copied, which leaves the window free to go on editing its records. `done` runs in the thread
// that receiver_ belongs to, not in the one started here.
ConnectWorker::ConnectWorker(comms::DeviceIOManager& manager, const QString& device_id,
                             const QStringList& read_addresses, Done done)
    : on_done(std::move(done))
{
    thread_ = std::thread([this, &manager, device_id, read_addresses] {
        ConnectOutcome outcome;
        try {
            outcome.result = manager.connect_one(device_id);
        } catch (...) {
            // Becomes an ordinary failed result that the window can show. An exception that left
            // the thread's function would end the whole program.
            outcome.result.ok = false;
            outcome.result.error = describe_current_exception();
        }
        // A link that opened proves nothing by itself: reading what the
        // device maps, one address at a time until one answers, shows
        // whether it answers. What it fails to read is in the driver's last
        // error, which the status tooltip shows. A device that never replies
        // costs one read budget in all, not one time-out per address.
        if (outcome.result.ok && !read_addresses.isEmpty()) {
            try {
                // Without a driver for this id nothing is read: the result stays ok and
                // answered_by stays empty.
                if (const std::shared_ptr<comms::BaseDriver> driver = manager.driver(device_id)) {
                    const auto deadline = std::chrono::steady_clock::now()
                                          + std::chrono::duration<double>(comms::BaseDriver::INITIAL_READ_BUDGET_S);
                    for (const QString& address : read_addresses) {
                        // Both limits are checked before a read starts, so a read already begun
                        // runs to its end and can pass the deadline by its own length. With three
                        // mapped addresses of which the second answers, two reads go out and the
                        // third is never tried.
                        if (stop_.load() || std::chrono::steady_clock::now() > deadline)
                            break;
                        if (!driver->read_tags(QStringList{address}).empty()) {
                            outcome.answered_by = driver;
                            break;
                        }
                    }
                }
            } catch (...) {
                // A failed read does not turn the connect into a failure: result.ok stays true,
                // and all that is lost is the proof that the device answered.
                get_logger(u"features.data_exchange").warning("Reading the connected device failed: %s",
                                                              describe_current_exception());
            }
        }
        // Set before the result is posted, so by the time on_done runs the flag is already true.
        done_ = true;
        // The receiver is alive here: the destructor waits for this thread
        // before it goes, and its pending call goes with it.
        QMetaObject::invokeMethod(
            &receiver_,
            [this, device_id, outcome] {
                // Calling a copy keeps the function and its captures alive until it returns, even
                // if the call clears on_done or drops this worker. on_done is read here, inside
                // the queued call, and not in the worker thread, so release_connect can clear it
                // from the receiver's thread without a lock.
                const Done done = on_done;
                if (done)
                    done(device_id, outcome);
            },
            Qt::QueuedConnection);
    });
}

// stop_ is looked at between reads, so this still blocks until a running connect_one or read_tags
// call returns. The join has to come before the members are destroyed, because the thread uses
// stop_, done_ and receiver_.
ConnectWorker::~ConnectWorker()
{
    // Nobody waits for the rest of the read any more.
    stop_ = true;
    wait();
}

// Blocks the caller until the thread has ended. After the first join the thread is no longer
// joinable, so further calls return at once.
void ConnectWorker::wait()
{
    if (thread_.joinable())
        thread_.join();
}

DeviceIODialog::~DeviceIODialog()
{
    _join_connect_worker();
}

// Does nothing before the first connect and after release_connect has moved the worker out. The
// worker object is kept after the join, until the next connect replaces it.
void DeviceIODialog::_join_connect_worker()
{
    if (_connect_worker)
        _connect_worker->wait();
}

// Ends the window's work but waits for a running connect first, so the calling thread can block
// for as long as that takes. The result is queued rather than handled inside the wait. If it is
// still delivered, _on_connect_finished finds _shut set and shows nothing.
void DeviceIODialog::shut_down()
{
    _join_connect_worker();
    _shut = true;
    _refresh_timer->stop();
}

// The way to close without waiting: a running worker is handed to the caller, who then owns it.
// Returns null when no connect runs, and in that case the window is not shut.
std::shared_ptr<ConnectWorker> DeviceIODialog::release_connect()
{
    if (!connect_running())
        return nullptr;
    _shut = true;
    _refresh_timer->stop();
    std::shared_ptr<ConnectWorker> worker = std::move(_connect_worker);
    // The callback captures this window, which may be gone when the result arrives. With it
    // cleared, the queued call finds nothing to run.
    worker->on_done = nullptr;
    return worker;
}

// True if the driver that answered the read after Connect is still the one the manager uses for
// this device. The reply is held by a weak pointer, so a driver that was destroyed or replaced no
// longer counts: if driver A answered and a reconnect put driver B in its place, this returns
// false until B has answered a read too.
bool DeviceIODialog::_replied_to_read(const QString& device_id) const
{
    const auto it = _read_replies.constFind(device_id);
    if (it == _read_replies.constEnd())
        return false;
    const std::shared_ptr<comms::BaseDriver> answered = it->lock();
    return answered && answered == _device_io.driver(device_id);
}

// ---------------------------------------------------------------- pages

QWidget* DeviceIODialog::_make_field_widget(const ConnField& f)
{
    QWidget* w = nullptr;
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Url: {
        auto* edit = new QLineEdit;
        edit->setText(text_of(f.initial));
        w = edit;
        break;
    }
    case FieldKind::PortCombo: {
        auto* combo = new QComboBox;
        // Editable, so that a port this machine doesn't have can still be typed in or shown from a
        // saved device.
        combo->setEditable(true);
        _fill_serial_port_combo(combo);
        w = combo;
        break;
    }
    case FieldKind::IntCombo:
    case FieldKind::TextCombo:
    case FieldKind::ModeCombo: {
        auto* combo = new QComboBox;
        for (const ComboItem& item : f.items)
            combo->addItem(item.text, item.data);
        // A ModeCombo is identified by the data behind each item, the other two by the visible
        // text. A value that is not found gives -1, which becomes 0, the first item.
        if (f.kind == FieldKind::ModeCombo)
            combo->setCurrentIndex(std::max(0, combo->findData(text_of(f.initial))));
        else
            combo->setCurrentIndex(std::max(0, combo->findText(text_of(f.initial))));
        w = combo;
        break;
    }
    case FieldKind::IntSpin: {
        auto* spin = new QSpinBox;
        // The range has to be set before the value, because a spin box clamps to the range it has
        // at that moment. With Qt's default of 0 to 99, a value of 502 set first would become 99.
        spin->setRange(int(f.min), int(f.max));
        spin->setValue(int(f.initial.to_int_exact().value_or(0)));
        // Qt shows this text in place of the number while the box stands at its minimum.
        if (!f.special_text.isEmpty())
            spin->setSpecialValueText(f.special_text);
        if (!f.suffix.isEmpty())
            spin->setSuffix(f.suffix);
        w = spin;
        break;
    }
    case FieldKind::DoubleSpin: {
        auto* spin = new QDoubleSpinBox;
        spin->setRange(f.min, f.max);
        spin->setValue(f.initial.to_double().value_or(f.min));
        w = spin;
        break;
    }
    }
    w->setObjectName(f.attr);
    if (!f.tooltip.isEmpty())
        w->setToolTip(f.tooltip);
    // One map holds the fields of all pages, so an attr must be unique across them: a second field
    // with the same attr would replace the first, and loading and saving would then reach just one
    // of the two widgets.
    _field_widgets.insert(f.attr, w);
    return w;
}

// Lays out one protocol's page from its description, row by row. `protocol` must have a page, as
// the result of page_for is used without a check; the constructor passes names taken from
// connection_pages().
QWidget* DeviceIODialog::_build_conn_page(const QString& protocol)
{
    const ConnPage& page = *page_for(protocol);
    auto* w = new QWidget;
    auto* form = new QFormLayout(w);
    for (const PageRow& row : page.rows) {
        switch (row.kind) {
        case RowKind::Field: {
            const ConnField& f = page.fields[std::size_t(row.field)];
            form->addRow(f.label, _make_field_widget(f));
            break;
        }
        case RowKind::AddressUtilityButton: {
            auto* b = new QPushButton(row.text);
            b->setObjectName(QStringLiteral("btn_address_utility"));
            if (!row.tooltip.isEmpty())
                b->setToolTip(row.tooltip);
            connect(b, &QPushButton::clicked, this, [this] {
                guarded("_open_modbus_address_utility", [&] { _open_modbus_address_utility(); });
            });
            form->addRow(QString(), b);
            break;
        }
        case RowKind::UsbFinderButton: {
            // Beside the page's serial port combo, the row above it.
            auto* combo = page.fields.empty() ? nullptr
                                              : qobject_cast<QComboBox*>(_field_widgets.value(page.fields[0].attr));
            form->addRow(QString(), _usb_port_finder_button(combo));
            break;
        }
        case RowKind::ImportEdsButton: {
            QPushButton* b = styled_button(row.text, BTN_ACTION);
            b->setToolTip(row.tooltip);
            QObject::connect(b, &QPushButton::clicked, this,
                             [this] { guarded("_browse_eds", [&] { _browse_eds(); }); });
            form->addRow(QString(), b);
            break;
        }
        case RowKind::EdsInfoLabel:
            _eds_info_label = new QLabel;
            _eds_info_label->setWordWrap(true);
            _eds_info_label->setStyleSheet(QStringLiteral("color:#0a8a3a; font-size:9pt;"));
            form->addRow(QString(), _eds_info_label);
            break;
        case RowKind::Note: {
            auto* note = new QLabel(row.text);
            note->setWordWrap(true);
            // Install notes are rendered as rich text. Other notes are plain, so a "<" in them is
            // shown as typed.
            if (page.install_note) {
                note->setTextFormat(Qt::RichText);
                note->setStyleSheet(QString::fromLatin1(INSTALL_NOTE_STYLE));
            } else {
                note->setTextFormat(Qt::PlainText);
                note->setStyleSheet(QString::fromLatin1(NOTE_STYLE));
            }
            form->addRow(note);
            break;
        }
        }
    }
    return w;
}

QWidget* DeviceIODialog::_build_bytemap_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget;
    _tbl_process = new ByteTable;
    _tbl_config = new ByteTable;
    _tbl_process->setObjectName(QStringLiteral("_tbl_process"));
    _tbl_config->setObjectName(QStringLiteral("_tbl_config"));
    tabs->addTab(_tbl_process, QStringLiteral("Process Bytes"));
    tabs->addTab(_tbl_config, QStringLiteral("Configuration Bytes"));
    layout->addWidget(tabs, 1);
    auto* row = new QHBoxLayout;
    QPushButton* add = styled_button(QStringLiteral("+ Add Row"), BTN_ACTION);
    QPushButton* remove = styled_button(QStringLiteral("Remove Row"), BTN_DELETE);
    add->setObjectName(QStringLiteral("btn_add_row"));
    remove->setObjectName(QStringLiteral("btn_remove_row"));
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    layout->addLayout(row);
    // Looked up at each click, so the two row buttons act on whichever tab is in front. The cast
    // holds because the tabs contain nothing but ByteTable widgets.
    const auto shown_table = [tabs] { return static_cast<ByteTable*>(tabs->currentWidget()); };
    connect(add, &QPushButton::clicked, this, [shown_table] { shown_table()->add_row(); });
    connect(remove, &QPushButton::clicked, this, [shown_table] { shown_table()->remove_selected(); });
    return page;
}

// Shared by the three import pages. The path field, the count label and the preview list come back
// through the reference parameters, so each page fills its own set of members, which
// _refresh_import_previews and _flush_editor_to use later.
QWidget* DeviceIODialog::_build_import_page(const QString& hint, std::vector<ImportBrowseButton> buttons,
                                            QLineEdit*& path, QLabel*& count, QListWidget*& list)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    TagImportPageSpec rows;
    rows.hint_html = hint;
    rows.hint_style = QString::fromLatin1(IMPORT_HINT_STYLE);
    rows.button_style = QString::fromLatin1(BTN_ACTION);
    rows.buttons = std::move(buttons);
    const TagImportPage widgets = add_tag_import_rows(layout, rows);
    // The buttons come back in the order they were described, so index i means the same one in
    // both lists. `buttons` itself was moved from above, which is why rows.buttons is read here.
    for (std::size_t i = 0; i < widgets.buttons.size(); ++i) {
        // A Browse button without a reader behind it is not available yet.
        if (!rows.buttons[i].clicked)
            mark_not_available(widgets.buttons[i]);
    }
    path = widgets.path;
    count = widgets.status;
    list = widgets.preview;
    return page;
}

QWidget* DeviceIODialog::_build_ab_import_page()
{
    // Stays empty without a spreadsheet reader, and _build_import_page marks a button with an
    // empty handler as not available.
    std::function<void()> browse_excel;
    if (_spreadsheets)
        browse_excel = [this] { guarded("_browse_ab_excel", [&] { _browse_ab_excel(); }); };
    return _build_import_page(
        QStringLiteral("Load the controller's tags from a Logix <b>L5X</b> export or a <b>TAGS_List</b> workbook. "
                       "Each tag is named <i>device name</i>:<i>tag</i> in the project; Import Tags adds them."),
        {{QStringLiteral("Browse L5X\u2026"), 100, [this] { guarded("_browse_ab_l5x", [&] { _browse_ab_l5x(); }); }},
         {QStringLiteral("Browse Excel\u2026"), 100, browse_excel}},
        _ab_import_path, _ab_tag_count, _ab_tag_list);
}

QWidget* DeviceIODialog::_build_s7_import_page()
{
    return _build_import_page(
        QStringLiteral("Load the PLC's tags from an S7 <b>CSV</b> tag table (Name, Data Type, Address, Description; "
                       "arrays with an Array Dim column). Each tag is named <i>device name</i>:<i>tag</i> in the "
                       "project; Import Tags adds them."),
        {{QStringLiteral("Browse\u2026"), 80, [this] { guarded("_browse_s7_csv", [&] { _browse_s7_csv(); }); }}},
        _s7_csv_path, _s7_tag_count, _s7_tag_list);
}

QWidget* DeviceIODialog::_build_mits_import_page()
{
    return _build_import_page(
        QStringLiteral("Load the PLC's labels from a GX Works3 Global Label <b>XML</b> export or a MELSEC <b>CSV</b> "
                       "tag table. Each tag is named <i>device name</i>:<i>label</i> in the project; Import Tags "
                       "adds them."),
        {{QStringLiteral("Browse XML\u2026"), 100, [this] { guarded("_browse_mits_xml", [&] { _browse_mits_xml(); }); }},
         {QStringLiteral("Browse CSV\u2026"), 100, [this] { guarded("_browse_mits_csv", [&] { _browse_mits_csv(); }); }}},
        _mits_import_path, _mits_tag_count, _mits_tag_list);
}

// ---------------------------------------------------------------- fields

void DeviceIODialog::_show_field(const ConnField& f, const ShownValue& shown)
{
    QWidget* w = _field_widgets.value(f.attr);
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Url:
        static_cast<QLineEdit*>(w)->setText(shown.value.to_text());
        break;
    case FieldKind::PortCombo:
        static_cast<QComboBox*>(w)->setCurrentText(shown.value.to_text());
        break;
    case FieldKind::IntCombo:
    case FieldKind::TextCombo: {
        auto* combo = static_cast<QComboBox*>(w);
        // The previous device's extra item goes; this device's value is shown.
        if (_combo_extras.remove(f.attr))
            combo->removeItem(combo->count() - 1);
        if (shown.extra) {
            combo->addItem(shown.value.to_text());
            combo->setCurrentIndex(combo->count() - 1);
            _combo_extras.insert(f.attr, *shown.extra);
        } else {
            // A text that matches no item selects the first one.
            combo->setCurrentIndex(std::max(0, combo->findText(shown.value.to_text())));
        }
        break;
    }
    case FieldKind::ModeCombo: {
        auto* combo = static_cast<QComboBox*>(w);
        combo->setCurrentIndex(std::max(0, combo->findData(shown.value.to_text())));
        break;
    }
    case FieldKind::IntSpin:
        static_cast<QSpinBox*>(w)->setValue(int(shown.value.to_int_exact().value_or(0)));
        break;
    case FieldKind::DoubleSpin:
        static_cast<QDoubleSpinBox*>(w)->setValue(shown.value.to_double().value_or(f.min));
        break;
    }
}

ShownValue DeviceIODialog::_read_field(const ConnField& f) const
{
    QWidget* w = _field_widgets.value(f.attr);
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Url:
        return {static_cast<QLineEdit*>(w)->text(), std::nullopt};
    case FieldKind::PortCombo:
        return {static_cast<QComboBox*>(w)->currentText(), std::nullopt};
    case FieldKind::IntCombo:
    case FieldKind::TextCombo: {
        auto* combo = static_cast<QComboBox*>(w);
        const auto extra = _combo_extras.constFind(f.attr);
        // The extra is always the last item. While it is selected, the remembered value is
        // returned along with its text; once the user picks a fixed item, the text alone counts.
        if (extra != _combo_extras.constEnd() && combo->currentIndex() == combo->count() - 1)
            return {combo->currentText(), *extra};
        return {combo->currentText(), std::nullopt};
    }
    case FieldKind::ModeCombo:
        return {static_cast<QComboBox*>(w)->currentData().toString(), std::nullopt};
    case FieldKind::IntSpin:
        return {std::int64_t(static_cast<QSpinBox*>(w)->value()), std::nullopt};
    case FieldKind::DoubleSpin:
        return {static_cast<QDoubleSpinBox*>(w)->value(), std::nullopt};
    }
    return {};
}

QString DeviceIODialog::_current_protocol() const
{
    return protocol_key(_cb_protocol->currentIndex());
}

// ---------------------------------------------------------------- list

std::optional<Dict> DeviceIODialog::_module_by_id(const QString& device_id) const
{
    for (const Value& m : _modules) {
        if (m.is_dict() && str(m, u"device_id") == device_id)
            return m.as_dict();
    }
    return std::nullopt;
}

// Rebuilds the list from _modules and selects the device of _current_id again. The signals are
// blocked because clearing and reselecting would otherwise run _on_selection_changed, which would
// flush and reload the editor on each timer tick and overwrite what is being typed.
void DeviceIODialog::_refresh_list()
{
    const QSignalBlocker block(_list);
    _list->clear();
    for (const Value& m : _modules) {
        const QString id = str(m, u"device_id");
        const QString mark = status_mark(_device_io.is_actually_connected(id),
                                         _device_io.has_answered(id) || _replied_to_read(id));
        auto* item = new QListWidgetItem(mark + u' ' + str(m, u"name"));
        // The row is tied to its device by id. Its text can't serve for that: it begins with a
        // status mark, and two devices may have the same name.
        item->setData(Qt::UserRole, id);
        _list->addItem(item);
        if (_current_id && *_current_id == id)
            _list->setCurrentItem(item);
    }
}

void DeviceIODialog::_on_refresh_tick()
{
    if (_shut)
        return;
    _refresh_list();
    if (_current_id)
        _update_status_label(*_current_id);
}

void DeviceIODialog::_update_status_label(const QString& device_id)
{
    // The last argument is true for a known device that maps no fields, which means there is
    // nothing whose reading could show that it answers.
    const std::optional<Dict> rec = _module_by_id(device_id);
    const StatusLabel s =
        status_label(_device_io, device_id, _replied_to_read(device_id), rec && !maps_fields(*rec));
    _lbl_status->setText(s.text);
    _lbl_status->setStyleSheet(status_style(s.colour));
    _lbl_status->setToolTip(s.tooltip);
    _btn_connect->setText(s.button);
}

// Outside a signal block this emits currentItemChanged, which flushes the old device and loads the
// new one. An id that is not in the list leaves the selection as it is.
void DeviceIODialog::_select_device(const QString& device_id)
{
    for (int row = 0; row < _list->count(); ++row) {
        if (_list->item(row)->data(Qt::UserRole).toString() == device_id) {
            _list->setCurrentRow(row);
            return;
        }
    }
}

// ---------------------------------------------------------------- editor

void DeviceIODialog::_on_selection_changed(QListWidgetItem* current, QListWidgetItem* previous)
{
    if (previous) {
        if (std::optional<Dict> rec = _module_by_id(previous->data(Qt::UserRole).toString()))
            _flush_editor_to(*rec);
    }
    if (!current) {
        _current_id.reset();
        _right->setEnabled(false);
        return;
    }
    _current_id = current->data(Qt::UserRole).toString();
    const std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    _right->setEnabled(true);
    _load_module_into_editor(*rec);
}

// Fills every editor widget from one record. The name goes in first, since
// _refresh_import_previews near the end reads it back from the field to build the tag names.
void DeviceIODialog::_load_module_into_editor(const Dict& module)
{
    const QString id = str(module, u"device_id");
    _e_name->setText(str(module, u"name"));
    _cb_enabled->setChecked(flag(module, u"enabled", true));
    // An interface that is none of the items is shown as it stands, never as
    // the previous device's.
    select_or_add(_cb_interface, text_of(module.get(u"interface", Value(QStringLiteral("Ethernet")))));
    // Clamped as a 64-bit number before it is narrowed to int, so an oversized stored value can't
    // wrap around. A stored 10 is shown as 50, and 90000 as 60000.
    _sb_poll_interval->setValue(int(std::clamp<std::int64_t>(integer(module, u"poll_interval_ms", 500), 50, 60000)));
    _refresh_poll_enable_tag_options(id, str(module, u"poll_enable_tag"));
    {
        // currentIndexChanged is not emitted when the new device has the same protocol as the last
        // one. Blocking the signal and calling the handler directly makes it run exactly once in
        // both cases.
        const QSignalBlocker block(_cb_protocol);
        _cb_protocol->setCurrentIndex(protocol_row(str(module, u"protocol")));
    }
    _on_protocol_changed(_cb_protocol->currentIndex());

    const Dict conn = dict_of(module, u"connection");
    // The fields of all pages are loaded, not just those of the current protocol. Otherwise a page
    // the user switches to later would still hold the previous device's values.
    for (const ConnPage& page : connection_pages()) {
        for (const ConnField& f : page.fields)
            _show_field(f, shown_value(f, conn));
    }
    _eds_info_label->clear();
    _tbl_process->load_fields(list_of(module, u"process_bytes"));
    _tbl_config->load_fields(list_of(module, u"config_bytes"));

    const ImportPage own = import_page_of(str(module, u"protocol"));
    // The stored list goes to the page of the record's own protocol and the other two start empty.
    // An S7 device, for instance, clears the Logix and MELSEC lists. The deep copy keeps the
    // page's list apart from the record until the next flush.
    const auto start_list = [&](ImportPage page) { return own == page ? list_of(module, u"imported_tags_raw").deep_copy() : List(); };
    _ab_imported_tags = start_list(ImportPage::Logix);
    _s7_imported_tags = start_list(ImportPage::S7);
    _mits_imported_tags = start_list(ImportPage::Melsec);
    _ab_new_udt_defs = own == ImportPage::Logix ? list_of(module, u"imported_udt_defs").deep_copy() : List();
    const QString path = str(module, u"imported_file_path");
    _ab_import_path->setText(own == ImportPage::Logix ? path : QString());
    _s7_csv_path->setText(own == ImportPage::S7 ? path : QString());
    _mits_import_path->setText(own == ImportPage::Melsec ? path : QString());
    _refresh_import_previews();
    _update_status_label(id);
}

// Writes the widgets into the record and replaces its connection and byte lists as a whole. It
// reads the widgets, so they must still show this very device. The name is taken from the field as
// it stands, even if editing has not finished.
void DeviceIODialog::_flush_editor_to(Dict& module)
{
    QString name = py_strip(_e_name->text());
    if (name.isEmpty())
        name = QStringLiteral("Device");
    module.set(QStringLiteral("name"), name);
    module.set(QStringLiteral("enabled"), _cb_enabled->isChecked());
    module.set(QStringLiteral("interface"), _cb_interface->currentText());
    module.set(QStringLiteral("poll_interval_ms"), _sb_poll_interval->value());
    module.set(QStringLiteral("poll_enable_tag"), _cb_poll_enable_tag->currentData().toString());
    const QString protocol = _current_protocol();
    module.set(QStringLiteral("protocol"), protocol);
    // Only the fields of the chosen protocol's page are collected. A protocol without a page
    // passes an empty set to flush_connection.
    EditorValues shown;
    if (const ConnPage* page = page_for(protocol)) {
        for (const ConnField& f : page->fields)
            shown.insert(f.attr, _read_field(f));
    }
    module.set(QStringLiteral("connection"), flush_connection(protocol, shown));
    module.set(QStringLiteral("process_bytes"), _tbl_process->to_fields());
    module.set(QStringLiteral("config_bytes"), _tbl_config->to_fields());
    const ImportPage page = import_page_of(protocol);
    // The imported_ keys of the record are left untouched for a protocol without an import page.
    if (page == ImportPage::None)
        return;
    const List& tags = page == ImportPage::Logix ? _ab_imported_tags
                       : page == ImportPage::S7  ? _s7_imported_tags
                                                 : _mits_imported_tags;
    const QLineEdit* path = page == ImportPage::Logix ? _ab_import_path
                            : page == ImportPage::S7  ? _s7_csv_path
                                                      : _mits_import_path;
    // Both forms are kept: the raw names as read from the file, and the names with the device name
    // in front. For device SRX_01 a raw tag Speed becomes SRX_01:Speed. After a change of name the
    // second list is built again from the first, so prefixes never pile up.
    module.set(QStringLiteral("imported_tags_raw"), tags.deep_copy());
    module.set(QStringLiteral("imported_tags"), _prefixed_tags(tags, name));
    module.set(QStringLiteral("imported_file_path"), py_strip(path->text()));
    if (page == ImportPage::Logix)
        module.set(QStringLiteral("imported_udt_defs"), _ab_new_udt_defs.deep_copy());
}

// Offers the BOOL tags of other devices and of the project, read afresh from _tag_source on each
// call. Each item carries the tag name as its data, and the first carries an empty string, which
// _flush_editor_to stores for "always enabled".
void DeviceIODialog::_refresh_poll_enable_tag_options(const QString& device_id, const QString& current)
{
    const QSignalBlocker block(_cb_poll_enable_tag);
    _cb_poll_enable_tag->clear();
    _cb_poll_enable_tag->addItem(QStringLiteral("(always enabled)"), QString());
    const List tags = _tag_source ? _tag_source() : List();
    for (const Value& t : tags) {
        if (str(t, u"data_type") == u"BOOL" && str(t, u"device_id") != device_id) {
            const QString name = str(t, u"name");
            _cb_poll_enable_tag->addItem(name, name);
        }
    }
    int index = _cb_poll_enable_tag->findData(current);
    // A saved tag that is not among the offered ones is added and selected. Without this the combo
    // would fall back to the first item, and the next flush would silently erase the setting.
    if (index < 0 && !current.isEmpty()) {
        _cb_poll_enable_tag->addItem(current, current);
        index = _cb_poll_enable_tag->count() - 1;
    }
    _cb_poll_enable_tag->setCurrentIndex(std::max(0, index));
}

// Adapts the page, the tag area and the action buttons to the protocol in the combo. The index
// parameter is ignored and the combo read instead, so the handler can be called directly, as
// _load_module_into_editor does.
void DeviceIODialog::_on_protocol_changed(int)
{
    const QString key = _current_protocol();
    _conn_stack->setCurrentIndex(page_index(key));
    const ImportPage page = import_page_of(key);
    if (page != ImportPage::None) {
        _tags_stack->setCurrentWidget(page == ImportPage::Logix ? _ab_import_page
                                      : page == ImportPage::S7  ? _s7_import_page
                                                                : _mits_import_page);
        _btn_action->setText(QStringLiteral("Import Tags"));
        _btn_auto_assign->hide();
    } else {
        _tags_stack->setCurrentWidget(_bytemap_page);
        _btn_action->setText(QStringLiteral("Generate Tags\u2026"));
        _btn_auto_assign->show();
    }
    const bool kinds = !register_kind_ignored(key);
    _tbl_process->set_register_kind_enabled(kinds);
    _tbl_config->set_register_kind_enabled(kinds);
}

// ---------------------------------------------------------------- device list commands

void DeviceIODialog::_on_add_device()
{
    const Dict m = _new_module(device_ids(_modules));
    _modules.append(m);
    _refresh_list();
    _select_device(str(m, u"device_id"));
}

void DeviceIODialog::_on_copy_device()
{
    if (!_current_id)
        return;
    std::optional<Dict> source = _module_by_id(*_current_id);
    if (!source)
        return;
    // Edits still sitting in the widgets belong in the copy too.
    _flush_editor_to(*source);
    const Dict copy = copy_module(*source, device_names(_modules), device_ids(_modules));
    for (qsizetype i = 0; i < _modules.size(); ++i) {
        // Finds the source by identity rather than by equal contents, and puts the copy directly
        // below it.
        if (_modules[i].same_object(Value(*source))) {
            _modules.insert(i + 1, copy);
            break;
        }
    }
    _refresh_list();
    _select_device(str(copy, u"device_id"));
}

void DeviceIODialog::_on_remove_device()
{
    if (!_current_id)
        return;
    const auto answer = _prompter.question(
        this, QStringLiteral("Remove Device"),
        QStringLiteral("Remove this device, along with all its byte-map fields and every tag it owns? Any widget, log, "
                       "or recipe still referencing one of those tags will show blank/0.\n\n(Tags are only actually "
                       "removed once you Save -- Cancel here still discards everything back to how it was.)"));
    if (answer != QMessageBox::Yes)
        return;
    const QString id = *_current_id;
    // The link is closed at once, while the removal from the project waits for Save. Cancel brings
    // the device back but does not reconnect it.
    _device_io.disconnect_one(id);
    List kept;
    for (const Value& m : _modules) {
        if (str(m, u"device_id") != id)
            kept.append(m);
    }
    _modules = kept;
    // With the id cleared, _refresh_list leaves no row selected. setCurrentRow(0) then reports no
    // previous item, so the removed device's values, which are still in the widgets, are not
    // written into another record.
    _current_id.reset();
    _refresh_list();
    if (!_modules.empty())
        _list->setCurrentRow(0);
    else
        _right->setEnabled(false);
}

// Changes the label of the device and the prefix of its imported tags in this window, not the
// project's existing tags; _on_rename_device is there for those. An empty field counts as
// "Device", as it does in _flush_editor_to.
void DeviceIODialog::_on_name_edited()
{
    if (!_current_id)
        return;
    std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    QString name = py_strip(_e_name->text());
    if (name.isEmpty())
        name = QStringLiteral("Device");
    rec->set(QStringLiteral("name"), name);
    _refresh_list();
    _refresh_import_previews();
}

// Asks for a name, shows what would change, and after a Yes has the project renamed at once,
// whether or not this window is saved later. The window's own copy is then brought into line. An
// empty or unchanged name ends it without a message.
void DeviceIODialog::_on_rename_device()
{
    if (!_current_id)
        return;
    std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    if (!_rename_device_preview || !_rename_device) {
        _prompter.information(this, QStringLiteral("Rename Device"), QStringLiteral("Renaming isn't available from here."));
        return;
    }
    const QString old_name = str(*rec, u"name");
    const std::optional<QString> typed = _prompter.get_text(
        this, QStringLiteral("Rename Device"), QStringLiteral("Rename \"") + old_name + QStringLiteral("\" to:"), old_name);
    if (!typed)
        return;
    const QString new_name = py_strip(*typed);
    if (new_name.isEmpty() || new_name == old_name)
        return;
    if (_refuse_device_name(*_current_id, new_name))
        return;
    const Dict preview = _rename_device_preview(*_current_id, old_name, new_name);
    const Dict mapping = dict_of(preview, u"mapping");
    const List review = list_of(preview, u"needs_review");
    QStringList lines;
    lines << QString::number(mapping.size()) + QStringLiteral(" tag(s) will be renamed.");
    const Dict impact = dict_of(preview, u"impact");
    if (!impact.empty()) {
        lines << QStringLiteral("Updates references in:");
        for (const auto& [category, count] : impact)
            lines << QStringLiteral("  ") + category + QStringLiteral(": ") + py_str(count);
    }
    if (!review.empty()) {
        lines << QString::number(review.size()) + QStringLiteral(" tag(s) need manual review:");
        // At most ten names are listed. With 13 to check, the text shows the first ten and then "…
        // and 3 more".
        for (qsizetype i = 0; i < std::min<qsizetype>(10, review.size()); ++i)
            lines << QStringLiteral("  ") + text_of(review[i]);
        if (review.size() > 10)
            lines << QStringLiteral("  \u2026 and ") + QString::number(review.size() - 10) + QStringLiteral(" more");
    }
    lines << QString() << QStringLiteral("Proceed?");
    if (_prompter.question(this, QStringLiteral("Rename Device"), lines.join(u'\n')) != QMessageBox::Yes)
        return;
    // The result's own mapping is used from here on, not the preview's, since it tells what was
    // really renamed.
    const Dict result = _rename_device(*_current_id, old_name, new_name);
    // This window's copy of the devices names the renamed tags as the
    // project's did: Save would write the old names back.
    const Dict renamed = dict_of(result, u"mapping");
    const auto follow = [&](const QString& tag) {
        const Value* to = renamed.find(tag);
        return to && to->is_string() ? to->as_string() : tag;
    };
    // Other devices may be gated by one of the renamed tags, so the whole list is walked. The
    // temporary Dict shares the entry's contents, so set() on it changes the record in _modules.
    for (const Value& m : _modules)
        if (const QString tag = str(m, u"poll_enable_tag"), to = follow(tag); m.is_dict() && to != tag)
            Dict(m.as_dict()).set(QStringLiteral("poll_enable_tag"), to);
    // The combo's items still carry the old tag names, and a flush would write the old one back.
    // The choice is taken from the combo rather than from the record, so that one not yet flushed
    // survives.
    _refresh_poll_enable_tag_options(*_current_id, follow(_cb_poll_enable_tag->currentData().toString()));
    rec->set(QStringLiteral("name"), new_name);
    // setText does not emit editingFinished, so _on_name_edited doesn't run and the two refreshes
    // are made here.
    _e_name->setText(new_name);
    _refresh_list();
    _refresh_import_previews();
    QString report = QStringLiteral("Renamed ") + QString::number(dict_of(result, u"mapping").size()) +
                     QStringLiteral(" tag(s).");
    if (const qsizetype left = list_of(result, u"needs_review").size())
        report += u'\n' + QString::number(left) + QStringLiteral(" tag(s) still need manual review.");
    _prompter.information(this, QStringLiteral("Rename Device"), report);
}

// One button for both directions: it disconnects a connected device and connects any other. A
// click while a connect runs is ignored. The editor is flushed first, so the connect uses what is
// on screen, saved or not.
void DeviceIODialog::_on_connect_clicked()
{
    if (!_current_id || connect_running())
        return;
    const QString id = *_current_id;
    if (std::optional<Dict> rec = _module_by_id(id))
        _flush_editor_to(*rec);
    if (_device_io.is_connected(id)) {
        _device_io.disconnect_one(id);
        _update_status_label(id);
        _refresh_list();
        return;
    }
    // The manager gets the window's whole list, including unsaved edits to other devices, and the
    // flag records that this has happened.
    _device_io.configure(_modules);
    _manager_reconfigured = true;
    // A connect and its read take seconds: the worker waits for the
    // device, the window stays live and hears the result queued.
    _join_connect_worker();
    _btn_connect->setEnabled(false);
    // An answer from an earlier connect must not count for the new one.
    _read_replies.remove(id);
    const std::optional<Dict> rec = _module_by_id(id);
    // The worker is the window's own until it is released, so `this`
    // outlives every call of its on_done.
    _connect_worker = std::make_shared<ConnectWorker>(
        _device_io, id, rec ? mapped_addresses(*rec) : QStringList(),
        [this](const QString& device_id, const ConnectOutcome& outcome) {
            guarded("_on_connect_finished", [&] { _on_connect_finished(device_id, outcome); });
        });
}

// Runs on the GUI thread once the worker has posted its result. The join returns almost at once,
// as posting is the last thing the thread does.
void DeviceIODialog::_on_connect_finished(const QString& device_id, const ConnectOutcome& outcome)
{
    _join_connect_worker();
    _btn_connect->setEnabled(true);
    if (_shut)
        return;
    if (!outcome.answered_by.expired())
        _read_replies.insert(device_id, outcome.answered_by);
    const comms::ConnectResult& result = outcome.result;
    if (!result.ok)
        _prompter.warning(this, QStringLiteral("Connection Failed"), result.error);
    // The connect may have taken seconds, and the user may have selected another device meanwhile.
    // The status line belongs to the selected one; the list refresh below covers the rest.
    if (_current_id && *_current_id == device_id)
        _update_status_label(device_id);
    _refresh_list();
}

void DeviceIODialog::_on_action_button_clicked()
{
    if (!_current_id)
        return;
    // Decided by the protocol now in the combo, the same value from which _on_protocol_changed
    // took the button's text.
    if (is_import_protocol(_current_protocol()))
        _on_import_tags();
    else
        _on_generate_tags();
}

// The order matters: the flush brings the typed name and rows into the record, and the checks then
// judge that record.
void DeviceIODialog::_on_generate_tags()
{
    if (!_current_id)
        return;
    std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    _flush_editor_to(*rec);
    if (_refuse_device_name(*_current_id, str(*rec, u"name")))
        return;
    if (list_of(*rec, u"process_bytes").empty() && list_of(*rec, u"config_bytes").empty()) {
        _prompter.information(this, QStringLiteral("No Fields"), NO_FIELDS);
        return;
    }
    // A deep copy, so the receiver can't change this window's record and later edits here don't
    // reach the receiver.
    emit generate_tags_requested(rec->deep_copy());
}

void DeviceIODialog::_on_import_tags()
{
    if (!_current_id)
        return;
    std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    _flush_editor_to(*rec);
    if (_refuse_device_name(*_current_id, str(*rec, u"name")))
        return;
    // The flush above has just rebuilt this list from the page's raw tags and the current name, so
    // it is empty exactly when nothing has been loaded.
    if (list_of(*rec, u"imported_tags").empty()) {
        _prompter.information(this, QStringLiteral("No Tags"),
                              QStringLiteral("Browse\u2026 an L5X/CSV/XML file with at least one tag first."));
        return;
    }
    emit import_tags_requested(rec->deep_copy());
}

void DeviceIODialog::_on_auto_assign_tags()
{
    if (!_current_id)
        return;
    std::optional<Dict> rec = _module_by_id(*_current_id);
    if (!rec)
        return;
    _flush_editor_to(*rec);
    if (_refuse_device_name(*_current_id, str(*rec, u"name")))
        return;
    if (list_of(*rec, u"process_bytes").empty() && list_of(*rec, u"config_bytes").empty()) {
        _prompter.information(this, QStringLiteral("No Fields"), NO_FIELDS);
        return;
    }
    const List tags = _tag_source ? _tag_source() : List();
    QSet<QString> names;
    for (const Value& t : tags)
        names.insert(str(t, u"name"));
    // Gets the record itself and not a copy, as its choices are written into the byte fields.
    // `names` holds the names of all existing tags, this device's included.
    AutoAssignTagsDialog dialog(*rec, names, _prompter, this, tags);
    if (_prompter.exec(&dialog) != QDialog::Accepted)
        return;
    // The dialog wrote into the record's own fields; the byte tables are
    // separate widgets and take the values row by row.
    const auto copy_back = [](ByteTable* table, const List& fields) {
        for (int n = 0; n < int(fields.size()); ++n) {
            const Value& f = fields[n];
            const int row = table->row_of_record(n);
            table->set_mapped_tag(row, str(f, u"mapped_tag"));
            table->set_bit_mapped_tags(row, dict_of(f, u"bit_mapped_tags"));
            table->set_array_mapped_tags(row, dict_of(f, u"array_mapped_tags"));
            table->set_assign_direction(row, str(f, u"assign_direction"));
            table->set_bit_assign_direction(row, dict_of(f, u"bit_assign_direction"));
            table->set_array_assign_direction(row, dict_of(f, u"array_assign_direction"));
        }
    };
    copy_back(_tbl_process, list_of(*rec, u"process_bytes"));
    copy_back(_tbl_config, list_of(*rec, u"config_bytes"));
    emit auto_assign_tags_requested(rec->deep_copy(), dialog.mappings);
}

QPushButton* DeviceIODialog::_usb_port_finder_button(QComboBox* port_combo)
{
    auto* b = new QPushButton(QStringLiteral("Find USB Port Path\u2026"));
    b->setObjectName(QStringLiteral("btn_usb_port_finder"));
    b->setToolTip(QStringLiteral(
        "Lists the USB serial adapters on a panel or this PC and fills in the stable path for the one you pick."));
    // The click comes long after this call, so the combo is held by a QPointer, which turns null
    // if the combo is deleted. A null combo makes the click do nothing.
    QPointer<QComboBox> combo(port_combo);
    connect(b, &QPushButton::clicked, this, [this, combo] {
        if (combo)
            guarded("_open_usb_port_finder", [&] { _open_usb_port_finder(combo); });
    });
    return b;
}

void DeviceIODialog::_open_usb_port_finder(QComboBox* port_combo)
{
    SerialPortFinderDialog finder(this, _port_finder_services ? *_port_finder_services : PortFinderServices::system());
    // A picked path goes straight into the combo when the finder emits it, and into the record at
    // the next flush.
    connect(&finder, &SerialPortFinderDialog::path_selected, port_combo, &QComboBox::setCurrentText);
    _prompter.exec(&finder);
}

// Starts the utility with the serial settings as they stand in the editor, flushed or not. The
// names passed to `text` and `number` are the attrs under which _make_field_widget registered the
// inputs.
void DeviceIODialog::_open_modbus_address_utility()
{
    const auto text = [this](const char* attr) {
        QWidget* w = field_widget(QString::fromLatin1(attr));
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentText();
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        return QString();
    };
    // Text that is not a whole number gives the fallback: " 19200 " is read as 19200, while an
    // empty baud field gives 9600.
    const auto number = [&](const char* attr, int fallback) {
        bool ok = false;
        const int v = text(attr).trimmed().toInt(&ok);
        return ok ? v : fallback;
    };
    auto* unit = qobject_cast<QSpinBox*>(field_widget(QStringLiteral("_rtu_unit")));
    ModbusAddressUtilityDialog dialog(text("_rtu_port").trimmed(), number("_rtu_baud", 9600), text("_rtu_parity"),
                                      number("_rtu_stopbits", 1), number("_rtu_bytesize", 8),
                                      unit ? unit->value() : 1, _prompter, this);
    if (unit)
        connect(&dialog, &ModbusAddressUtilityDialog::address_changed, unit, &QSpinBox::setValue);
    _prompter.exec(&dialog);
}

// Returns true, after a warning, if the name can't be used; the caller must then stop. A device
// that still has the name it had when the window opened passes unchecked, so an existing project
// can be saved without renaming it. Devices added since have no such entry and are checked.
bool DeviceIODialog::_refuse_device_name(const QString& id, const QString& name)
{
    if (const auto it = _opened_names.constFind(id); it != _opened_names.cend() && *it == name)
        return false;
    const std::optional<QString> problem = comms::device_name_problem(name);
    if (!problem)
        return false;
    _prompter.warning(this, QStringLiteral("Invalid Device Name"),
                      QStringLiteral("Device \"") + name + QStringLiteral("\" ") + *problem
                          + QStringLiteral(" -- give it another name."));
    return true;
}

void DeviceIODialog::_on_save()
{
    if (_current_id) {
        if (std::optional<Dict> rec = _module_by_id(*_current_id))
            _flush_editor_to(*rec);
    }
    // A device's tags, and the status tags Run mode gives it, are named
    // after it.
    for (const Value& m : _modules)
        if (_refuse_device_name(str(m, u"device_id"), str(m, u"name")))
            return;
    // Emitted before accept(), so directly connected receivers have taken the list by the time the
    // window reports that it has finished.
    emit modules_saved(_modules);
    accept();
}

// ---------------------------------------------------------------- imports

void DeviceIODialog::_refresh_import_previews()
{
    const QString name = py_strip(_e_name->text()).isEmpty() ? QStringLiteral("Device") : py_strip(_e_name->text());
    const auto show = [&](const List& tags, QLabel* count, QListWidget* preview) {
        fill_tag_preview(preview, _prefixed_tags(tags, name), PreviewLine::NameTypeAddress, PreviewTip::Description);
        if (tags.empty())
            set_import_status(count, QStringLiteral("No tags loaded."), kImportStatusNothingLoaded);
        else
            set_import_status(count, imported_count_text(tags.size()), kImportStatusSuccess);
    };
    show(_ab_imported_tags, _ab_tag_count, _ab_tag_list);
    show(_s7_imported_tags, _s7_tag_count, _s7_tag_list);
    show(_mits_imported_tags, _mits_tag_count, _mits_tag_list);
}

void DeviceIODialog::_browse_eds()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open EDS File"), _project_dir,
                                                      QStringLiteral("EDS Files (*.eds *.EDS);;All Files (*)"));
    if (!path.isEmpty())
        _apply_eds(path);
}

// Reads the file, shows what was found and, after a Yes, fills in the connection fields. The
// record follows at the next flush. A parse error or a No leaves the fields unchanged.
void DeviceIODialog::_apply_eds(const QString& path)
{
    comms::enip::EDSDevice dev;
    try {
        dev = comms::enip::parse_eds(path);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("EDS Parse Error"), shown_as_plain(QString::fromUtf8(e.what())));
        return;
    }
    // Ties each assembly to the two fields it fills. A null assembly means the file has none for
    // that role: the text says so, and its fields keep their values.
    struct Role {
        const char* label;
        const comms::enip::EDSAssembly* assembly;
        const char* instance_attr;
        const char* size_attr;
    };
    const Role roles[] = {{"Input", dev.input_assembly(), "_ei_in_instance", "_ei_in_size"},
                          {"Output", dev.output_assembly(), "_ei_out_instance", "_ei_out_size"},
                          {"Configuration", dev.config_assembly(), "_ei_cfg_instance", "_ei_cfg_size"}};
    QStringList lines;
    // Both names go in with a single arg() call, so a "%2" inside the vendor name is not replaced
    // in turn. If both are empty, trimming leaves "Device:".
    lines << QStringLiteral("Device: %1 %2").arg(dev.vendor_name, dev.product_name).trimmed();
    if (!dev.catalog.isEmpty())
        lines << QStringLiteral("Catalog: %1").arg(dev.catalog);
    lines << QStringLiteral("Revision: %1.%2").arg(dev.major_rev).arg(dev.minor_rev);
    lines << QStringLiteral("Connection: %1")
                 .arg(dev.connection_name.isEmpty() ? QStringLiteral("(none found)") : dev.connection_name);
    lines << QString();
    for (const Role& r : roles) {
        if (r.assembly)
            lines << QStringLiteral("%1 assembly: instance %2, %3 bytes%4")
                         .arg(QLatin1StringView(r.label))
                         .arg(r.assembly->instance)
                         .arg(r.assembly->size)
                         .arg(r.assembly->name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.assembly->name));
        else
            lines << QStringLiteral("%1 assembly: not found in the file -- left as it is").arg(QLatin1StringView(r.label));
    }
    lines << QString() << QStringLiteral("Fill in the Assembly Instance and Size fields with these values?");
    if (_prompter.question(this, QStringLiteral("Import EDS"), lines.join(u'\n')) != QMessageBox::Yes)
        return;
    const ConnPage& page = *page_for(QStringLiteral("ethernet_ip"));
    // An attr that matches no field of the page is passed over without a message, so the names in
    // `roles` must agree with those on the ethernet_ip page.
    auto show = [&](const char* attr, std::int64_t v) {
        for (const ConnField& f : page.fields)
            if (f.attr == QLatin1StringView(attr))
                _show_field(f, {v, std::nullopt});
    };
    for (const Role& r : roles) {
        if (!r.assembly)
            continue;
        show(r.instance_attr, r.assembly->instance);
        show(r.size_attr, r.assembly->size);
    }
    if (_eds_info_label)
        _eds_info_label->setText(QStringLiteral("Imported from %1: %2 %3").arg(QFileInfo(path).fileName(),
                                                                              dev.vendor_name, dev.product_name));
}

void DeviceIODialog::_browse_ab_l5x()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open L5X Project File"), _project_dir,
                                                      QStringLiteral("Studio 5000 Export (*.L5X *.l5x);;All Files (*)"));
    if (!path.isEmpty())
        _parse_ab_l5x(path);
}

// The file is parsed into a local list first, so a file that can't be read leaves the earlier
// import in place. Name and plc_address are the same here, as Logix tags are addressed by name.
// The device prefix goes onto the name alone when the list is shown or flushed.
void DeviceIODialog::_parse_ab_l5x(const QString& path)
{
    std::vector<comms::logix::L5XTag> parsed;
    try {
        parsed = comms::logix::parse_l5x(path);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("L5X Parse Error"), shown_as_plain(QString::fromUtf8(e.what())));
        return;
    }
    List tags;
    for (const comms::logix::L5XTag& t : parsed)
        tags.append(Dict{{QStringLiteral("name"), t.name},
                         {QStringLiteral("data_type"), t.data_type},
                         {QStringLiteral("description"), t.description},
                         {QStringLiteral("plc_address"), t.name}});
    _ab_import_path->setText(path);
    _ab_imported_tags = tags;
    // The UDT types of an earlier workbook import do not belong to this list.
    _ab_new_udt_defs = List();
    _refresh_import_previews();
}

void DeviceIODialog::_browse_ab_excel()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open Tag Excel File"), _project_dir,
                                                      QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (!path.isEmpty())
        _parse_ab_excel(path);
}

// Replaces both the tag list and the new UDT types, which belong together and are flushed
// together. Skipped rows and notes are reported after the import has been taken over, so they do
// not undo it.
void DeviceIODialog::_parse_ab_excel(const QString& path)
{
    if (!_spreadsheets)
        return;
    TagWorkbook book;
    try {
        book = _spreadsheets->import_tags_and_udts(path, _udt_defs);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Excel Parse Error"), shown_as_plain(QString::fromUtf8(e.what())));
        return;
    }
    _ab_import_path->setText(path);
    _ab_imported_tags = book.entries;
    _ab_new_udt_defs = book.new_udt_defs;
    _refresh_import_previews();
    const QStringList lines = workbook_detail_lines(book.skipped, book.notes);
    if (!lines.isEmpty())
        _prompter.warning(this, workbook_detail_title(book), shown_as_plain(skip_detail_text(lines)));
}

void DeviceIODialog::_browse_s7_csv()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open S7 Tag List"), _project_dir,
                                                      QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (!path.isEmpty())
        _parse_s7_csv(path);
}

void DeviceIODialog::_browse_mits_xml()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open GX Works3 Label File"), _project_dir,
                                                      QStringLiteral("XML Files (*.xml);;All Files (*)"));
    if (!path.isEmpty())
        _import_mits(path, true);
}

void DeviceIODialog::_browse_mits_csv()
{
    const QString path = _prompter.get_open_file_name(this, QStringLiteral("Open MELSEC Tag List"), _project_dir,
                                                      QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (!path.isEmpty())
        _import_mits(path, false);
}

void DeviceIODialog::_parse_s7_csv(const QString& path)
{
    comms::S7CsvReport report;
    try {
        report = comms::parse_s7_csv_report(path);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("CSV Parse Error"), shown_as_plain(QString::fromUtf8(e.what())));
        return;
    }
    _s7_csv_path->setText(path);
    // The count on the page is that of the expanded list, which need not equal the number of rows
    // in the file.
    _s7_imported_tags = comms::expand_s7_tags(report.tags);
    _refresh_import_previews();
    if (!report.skipped.empty()) {
        QStringList lines;
        for (const auto& [line, reason] : report.skipped)
            lines << skipped_line(QStringLiteral("Row ") + QString::number(line), reason);
        _prompter.warning(this, QStringLiteral("Some Rows Skipped"), shown_as_plain(skip_detail_text(lines)));
    }
}

// Handles both label formats. Each list replaces the one before it, whichever format that came
// from, and a failed parse leaves the old list in place.
void DeviceIODialog::_import_mits(const QString& path, bool xml)
{
    comms::melsec::MelsecLabelImport result;
    try {
        if (xml) {
            result = comms::melsec::parse_gxworks3_xml(path);
        } else {
            // The CSV reader needs to know how the chosen series numbers its X and Y points: read
            // as octal, X10 is point 8. A series that isn't found counts as not octal.
            const QString series = comms::melsec::current_series_name(field_widget(QStringLiteral("_mits_series"))
                                                                          ->property("currentText")
                                                                          .toString());
            const comms::melsec::MelsecSeries* s = comms::melsec::find_mitsubishi_series(series);
            result = comms::melsec::parse_melsec_csv(path, s && s->xy_octal);
        }
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Import Error"), shown_as_plain(QString::fromUtf8(e.what())));
        return;
    }
    // An FX5 project sets the series field to match. This relies on the series being the last
    // field of the mitsubishi page and on the FX5 entry being first in melsec_series(), so a
    // change of either order has to be followed here.
    if (xml && comms::melsec::is_fx5(result.plc_type)) {
        const ConnField& series = page_for(QStringLiteral("mitsubishi"))->fields.back();
        _show_field(series, {melsec_series().first(), std::nullopt});
    }
    _mits_import_path->setText(path);
    _mits_imported_tags = result.tags;
    _refresh_import_previews();
    if (!result.skipped.empty()) {
        QStringList lines;
        for (const auto& [where, reason] : result.skipped)
            lines << skipped_line(where, reason);
        _prompter.warning(this, QStringLiteral("Some Labels Skipped"), shown_as_plain(skip_detail_text(lines)));
    }
}

}  // namespace hmi::data_exchange
