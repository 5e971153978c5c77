/*
 * Builds the connection settings dialog, with one tab per PLC family, and turns the chosen tab
 * into a connection request. Each tab owns its fields, its imported tag list and a preview of it;
 * a file import replaces the list and then redraws the preview and status line. A saved connection
 * is filled in after the tabs exist and before the other tabs may be locked. Confirming reads only
 * the current tab, emits the request and closes; the dialog itself opens no connection.
 */
#include "features/main_connection/ui/comms_dialog.h"

#include "comms/logix/l5x_reader.h"
#include "comms/melsec/melsec_labels.h"
#include "comms/melsec/melsec_series.h"
#include "comms/s7/s7_tag_parser.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_import_page.h"
#include "features/main_connection/core/connection_request.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <limits>

namespace hmi {

using main_connection::ConnectionTab;

namespace {

const char* const SS_BASE =
    "QDialog { background:#f5f6fa; color:#1e2d4a; }"
    "QTabWidget::pane { border:1px solid #c8d0e0; background:#f5f6fa; }"
    "QTabBar::tab { background:#e2e8f4; color:#1e2d4a; padding:6px 18px; border:1px solid #c8d0e0;"
    " border-bottom:none; margin-right:2px; }"
    "QTabBar::tab:selected { background:#ffffff; color:#2563ab; font-weight:bold; }"
    "QGroupBox { color:#2563ab; border:1px solid #c8d0e0; margin-top:8px; border-radius:4px; }"
    "QGroupBox::title { subcontrol-origin:margin; left:8px; padding:0 4px; }"
    "QLineEdit, QSpinBox, QComboBox { background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"
    " padding:3px 6px; border-radius:3px; }"
    "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border:1px solid #2563ab; }"
    "QLabel { color:#1e2d4a; }"
    "QListWidget { background:#ffffff; border:1px solid #c8d0e0; color:#1e2d4a; }"
    "QListWidget::item:selected { background:#2563ab; color:#ffffff; }";
// This and the next styles are bare declarations without a selector, so each is set directly on
// one widget, while SS_BASE covers the whole dialog.
const char* const BTN_PRIMARY =
    "background:#2563ab; color:#ffffff; padding:6px 18px; border-radius:4px; font-weight:bold;";
const char* const BTN_NEUTRAL = "background:#e2e8f4; color:#1e2d4a; padding:6px 18px; border-radius:4px;";
const char* const BTN_ACTION =
    "background:#eef4ff; color:#2563ab; padding:5px 12px; border:1px solid #c8d0e0; border-radius:4px;";
const char* const HINT_STYLE = "color:#5577aa; font-size:9pt;";
const char* const ADDRESS_HINT_STYLE = "color:#6080a8; font-size:9pt; margin-top:4px;";
const char* const INSTALL_NOTE_STYLE = "color:#b06020; font-size:9pt;";

// Shared by the AB and Soft-PLC tabs. It has no closing full stop because each tab adds its own
// ending.
const QString kExcelHintTail = QStringLiteral(
    "Required: <b>Element</b>, <b>Data Type</b>. Optional: <b>UDT_Name</b>, <b>DIM</b>, <b>ADDRESS</b>, "
    "<b>UDT_Type</b>, <b>Description</b>, <b>Initial Value</b>. Rows sharing a UDT_Name become one UDT instance");
// Starts in lower case because the AB tab puts words before it, and ends with a blank because
// kExcelHintTail follows directly.
const QString kSheetSource = QStringLiteral(
    "same TAGS_List sheet as Project \u2192 Import Tags from Excel (blank template: Tags (Excel) \u2192 Download "
    "Blank Tags Excel Template). ");

// Creating the layout with the page as its parent installs it there, so the page owns it and
// callers just add to it.
QVBoxLayout* page_layout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    return layout;
}

// The format is fixed to rich text, so callers must write a literal angle bracket as an entity.
// The label has no parent until the caller adds it to a layout.
QLabel* hint_label(const QString& html, const char* style)
{
    auto* label = new QLabel(html);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

QLabel* install_note(const QString& how)
{
    return hint_label(QStringLiteral("Requires: <code>") + how + QStringLiteral("</code>"), INSTALL_NOTE_STYLE);
}

// Hands back two things: the group to place on the page, and through inner the layout that takes
// the import rows. Both are new, and the layout belongs to the group.
QGroupBox* import_group(const QString& title, QVBoxLayout*& inner)
{
    auto* group = new QGroupBox(title);
    inner = new QVBoxLayout(group);
    return group;
}

// A plain cast would wrap: 4294967298 would turn into 2, which looks like a real slot. Clamped, it
// becomes 2147483647, and a spin box with a maximum of 17 then shows 17.
int clamp_to_int(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A saved integer setting into its spin box; any other value leaves the field.
void set_saved_integer(QSpinBox* spin, const Dict& kwargs, QStringView key)
{
    if (const Value* v = kwargs.find(key))
        if (const std::optional<qint64> n = main_connection::saved_integer(*v))
            spin->setValue(clamp_to_int(*n));
}

// A missing key leaves the initial text, while a key holding null clears the field. Other values
// are shown in their text form, so a number is not lost.
void set_saved_text(QLineEdit* edit, const Dict& kwargs, QStringView key)
{
    if (const Value* v = kwargs.find(key))
        edit->setText(v->is_null() ? QString() : v->to_text());
}

// Unlike set_saved_text, a value that is not text gives an empty string and is not converted.
QString text_or_empty(const Value& v)
{
    return v.is_string() ? v.as_string() : QString();
}

// Without the TAGS_List workbook reader its buttons say so.
void spreadsheet_import_not_available(QPushButton* button)
{
    button->setEnabled(false);
    button->setToolTip(QStringLiteral("The spreadsheet import is not available yet."));
}

const QString kExcelTitle = QStringLiteral("Open Tag Excel File");
const QString kExcelFilter = QStringLiteral("Excel Files (*.xlsx);;All Files (*)");

// Reads what() as UTF-8, so messages with characters beyond ASCII show correctly.
QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

QLineEdit* _le(const QString& val, const QString& placeholder)
{
    auto* edit = new QLineEdit(val);
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(placeholder);
    return edit;
}

QLineEdit* _le(qint64 val, const QString& placeholder)
{
    return _le(QString::number(val), placeholder);
}

QSpinBox* _spin(int val, int mn, int mx)
{
    auto* spin = new QSpinBox;
    spin->setRange(mn, mx);  // before the value, so 5007 is not clamped to 99
    spin->setValue(val);
    return spin;
}

QString CommsDialog::plc_name_tooltip()
{
    return QStringLiteral(
        "Prefixes every tag imported below as \"PLCName:TagName\" -- lets tags from multiple PLC connections "
        "coexist in the same project without name collisions. Leave blank to import tag names as-is (matches old "
        "projects/single-PLC setups).");
}

// The steps depend on each other: the tabs create the fields, the prefill writes into them and
// selects a tab, and the lock then disables the rest. The prefill must not move above the tabs,
// since it uses their widgets straight away.
CommsDialog::CommsDialog(widgets::Prompter& prompter, Options options, QWidget* parent)
    : QDialog(parent), _prompter(prompter), _spreadsheets(options.spreadsheets)
{
    const List& udt_defs = options.udt_defs;
    // A list of the dialog's own, so adding or replacing entries in it does not alter the list in
    // the options.
    _udt_defs = List(std::vector<Value>(udt_defs.begin(), udt_defs.end()));
    setWindowTitle(QStringLiteral("Connection Settings"));
    setMinimumSize(500, 460);
    setStyleSheet(QString::fromLatin1(SS_BASE));

    auto* root = new QVBoxLayout(this);
    root->setSpacing(8);
    if (!options.runtime_mode) {
        _note = new QLabel(QStringLiteral("This only configures and saves the connection to the project \u2014 the "
                                          "actual PLC connection is made by the Runtime, not here."));
        _note->setWordWrap(true);
        _note->setStyleSheet(QStringLiteral("color:#5577aa; font-size:9pt;"));
        root->addWidget(_note);
    }

    _tabs = new QTabWidget;
    root->addWidget(_tabs);
    // The order of these four calls is the order of ConnectionTab, since tab indexes and enum
    // values are cast into each other below. The AB tab must also be built before the Mitsubishi
    // tab, which copies a tooltip from it.
    _tabs->addTab(_build_ab_tab(), QStringLiteral("AB PLC"));
    _tabs->addTab(_build_siemens_tab(), QStringLiteral("Siemens"));
    _tabs->addTab(_build_mitsubishi_tab(), QStringLiteral("Mitsubishi"));
    _tabs->addTab(_build_soft_plc_tab(), QStringLiteral("Soft-PLC"));

    const Dict& existing = options.existing_connection;
    // Without a saved connection the initial values of the tabs stand.
    if (!existing.empty())
        _prefill_from(existing, options.known_tags);

    // Locks only for a live connection whose driver has a tab here. For any other driver type
    // tab_of gives none and all the tabs stay usable.
    if (options.is_connected && !existing.empty()) {
        if (const std::optional<ConnectionTab> tab = main_connection::tab_of(str(Value(existing), u"driver_type"))) {
            // With Siemens connected, index 1 is skipped and tabs 0, 2 and 3 are disabled with the
            // reason as tooltip.
            for (int i = 0; i < _tabs->count(); ++i) {
                if (i == int(*tab))
                    continue;
                _tabs->setTabEnabled(i, false);
                _tabs->setTabToolTip(i, QStringLiteral("Disconnect first to switch PLC type."));
            }
        }
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setStyleSheet(QString::fromLatin1(BTN_NEUTRAL));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _connect_btn = new QPushButton(options.runtime_mode ? QStringLiteral("Connect") : QStringLiteral("Save Connection"));
    _connect_btn->setStyleSheet(QString::fromLatin1(BTN_PRIMARY));
    // Makes Enter confirm the dialog.
    _connect_btn->setDefault(true);
    connect(_connect_btn, &QPushButton::clicked, this, &CommsDialog::_on_connect);
    buttons->addWidget(_connect_btn);
    root->addLayout(buttons);
}

// ---------------------------------------------------------------------------
// The tabs

QWidget* CommsDialog::_build_ab_tab()
{
    // The member pointers set here are the tab's only link to the rest of the class: prefill,
    // import and request all work through them.
    auto* page = new QWidget;
    QVBoxLayout* layout = page_layout(page);

    auto* group = new QGroupBox(QStringLiteral("EtherNet/IP Connection"));
    auto* form = new QFormLayout(group);
    _ab_plc_name = _le(QString(), QStringLiteral("e.g. PLC1"));
    _ab_plc_name->setToolTip(plc_name_tooltip());
    _ab_host = _le(QStringLiteral("192.168.1.1"));
    // Starts at 0. A saved slot outside 0 to 17 is pulled to the nearer end by the spin box.
    _ab_slot = _spin(0, 0, 17);
    form->addRow(QStringLiteral("PLC Name:"), _ab_plc_name);
    form->addRow(QStringLiteral("PLC IP Address:"), _ab_host);
    form->addRow(QStringLiteral("Processor Slot:"), _ab_slot);
    layout->addWidget(group);

    QVBoxLayout* inner = nullptr;
    layout->addWidget(import_group(QStringLiteral("Import Tags from .L5X File or Excel (.xlsx)"), inner));
    // The shared helper lays out the path field, buttons, status line and preview, and returns
    // them in rows. The button functions capture this, so they need the dialog alive; the buttons
    // are its children, which ensures it.
    const TagImportPage rows = add_tag_import_rows(
        inner, {QStringLiteral("Excel alternative -- ") + kSheetSource + kExcelHintTail +
                    QStringLiteral("; a blank ADDRESS matches the PLC tag of the same dotted name."),
                QString::fromLatin1(HINT_STYLE),
                {{QStringLiteral("Browse L5X\u2026"), 100, [this] { _browse_l5x(); }},
                 {QStringLiteral("Browse Excel\u2026"), 100, [this] { _browse_ab_excel(); }}},
                QString::fromLatin1(BTN_ACTION),
                140});
    _ab_import_path = rows.path;
    // The index follows the button list above, where Browse Excel is second. Putting a button
    // before it means changing this number.
    _ab_excel_btn = rows.buttons[1];
    _ab_tag_count = rows.status;
    _ab_tag_list = rows.preview;
    // Only the Excel button depends on the workbook reader; the L5X import works without it.
    if (!_spreadsheets)
        spreadsheet_import_not_available(_ab_excel_btn);

    // Takes up the spare height, which keeps the note below at the bottom of the page.
    layout->addStretch();
    layout->addWidget(install_note(QStringLiteral("nothing to install -- the EtherNet/IP client is built in")));
    return page;
}

// Follows the AB tab's pattern, with a rack field added and a CSV file as the single import
// source.
QWidget* CommsDialog::_build_siemens_tab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = page_layout(page);

    auto* group = new QGroupBox(QStringLiteral("S7 Connection (snap7)"));
    auto* form = new QFormLayout(group);
    _s7_plc_name = _le(QString(), QStringLiteral("e.g. PLC2"));
    _s7_plc_name->setToolTip(plc_name_tooltip());
    _s7_host = _le(QStringLiteral("192.168.1.1"));
    _s7_rack = _spin(0, 0, 7);
    // The slot starts at 1 here, not at 0 as on the AB tab; a prefill overwrites it only when the
    // saved value is an integer.
    _s7_slot = _spin(1, 0, 31);
    form->addRow(QStringLiteral("PLC Name:"), _s7_plc_name);
    form->addRow(QStringLiteral("PLC IP Address:"), _s7_host);
    form->addRow(QStringLiteral("Rack:"), _s7_rack);
    form->addRow(QStringLiteral("Slot:"), _s7_slot);
    layout->addWidget(group);
    // The placeholders are written with entities because the label reads HTML: a raw <n> would be
    // taken for a tag and disappear from the text.
    layout->addWidget(hint_label(
        QStringLiteral("Tag format for Data Blocks:<br>&nbsp;&nbsp;<code>DB&lt;n&gt;.&lt;byte_offset&gt;.TYPE</code>"
                       "<br>Types:&nbsp;<code>REAL&nbsp;INT&nbsp;DINT&nbsp;BOOL.&lt;bit&gt;</code><br>Examples:&nbsp;"
                       "<code>DB1.0.REAL</code>&nbsp;&nbsp;<code>DB2.4.BOOL.3</code>"),
        ADDRESS_HINT_STYLE));

    QVBoxLayout* inner = nullptr;
    layout->addWidget(import_group(QStringLiteral("Bulk Import Tags from CSV"), inner));
    const TagImportPage rows = add_tag_import_rows(
        inner,
        {QStringLiteral("Columns (header row required): <b>Name</b>, <b>Data Type</b>, <b>Address</b>, Description, "
                        "Array Dim.<br>Address must be <code>DB&lt;n&gt;.&lt;byte_offset&gt;.TYPE</code> \u2014 e.g. "
                        "<code>DB1.0.REAL</code>, <code>DB2.4.BOOL.3</code>.<br>Array Dim &gt; 1 auto-generates "
                        "<code>Name[0]..Name[N-1]</code> at auto-incremented offsets."),
         QString::fromLatin1(HINT_STYLE),
         {{QStringLiteral("Browse\u2026"), 80, [this] { _browse_s7_csv(); }}},
         QString::fromLatin1(BTN_ACTION),
         120});
    // The button pointer is not kept, because nothing disables or reads it later.
    _s7_csv_path = rows.path;
    _s7_tag_count = rows.status;
    _s7_tag_list = rows.preview;

    layout->addStretch();
    layout->addWidget(install_note(QStringLiteral("nothing to install -- the S7 (ISO-on-TCP) client is built in")));
    return page;
}

// Besides the address fields this tab has a series choice, which matters twice: it is sent with
// the request, and it decides how a CSV import numbers X and Y devices.
QWidget* CommsDialog::_build_mitsubishi_tab()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = page_layout(page);

    auto* group = new QGroupBox(QStringLiteral("MC Protocol (SLMP) Connection"));
    auto* form = new QFormLayout(group);
    _mits_plc_name = _le(QString(), QStringLiteral("e.g. PLC3"));
    // Reads the AB tab's field, which must therefore exist already.
    _mits_plc_name->setToolTip(_ab_plc_name->toolTip());
    _mits_host = _le(QStringLiteral("192.168.1.1"));
    _mits_port = _spin(5007, 1, 65535);
    _mits_series = new QComboBox;
    // With typing ruled out, the current text is one of the listed series names, and both the CSV
    // import and the request rely on that text.
    _mits_series->setEditable(false);
    _mits_series->addItems(comms::melsec::mitsubishi_series_names());
    _mits_series->setCurrentIndex(0);
    _mits_series->setToolTip(QStringLiteral("iQ-F / FX5 numbers X/Y inputs and outputs in octal (X0-X7, X10\u2026); "
                                            "Q/L/iQ-R use hex (X0-XF, X10\u2026)."));
    form->addRow(QStringLiteral("PLC Name:"), _mits_plc_name);
    form->addRow(QStringLiteral("PLC IP Address:"), _mits_host);
    form->addRow(QStringLiteral("Port:"), _mits_port);
    form->addRow(QStringLiteral("PLC Series:"), _mits_series);
    layout->addWidget(group);
    layout->addWidget(hint_label(
        QStringLiteral("Address examples: <code>D100</code>&nbsp; <code>D100:DINT</code>&nbsp; <code>D200:REAL</code>"
                       "&nbsp; <code>D100.3</code>&nbsp; <code>M0</code>&nbsp; <code>X17</code>&nbsp; "
                       "<code>W1A0</code>"),
        ADDRESS_HINT_STYLE));

    QVBoxLayout* inner = nullptr;
    layout->addWidget(import_group(QStringLiteral("Import Tags from GX Works3 Global Labels"), inner));
    const TagImportPage rows = add_tag_import_rows(
        inner,
        {QStringLiteral("GX Works3: Global Label \u2192 right-click \u2192 export to <b>XML</b>. Only labels with a "
                        "device in the <b>Assign (Device/Label)</b> column (e.g. D100, M0) can be read by the HMI "
                        "\u2014 unassigned labels are skipped. CSV alternative: <b>Name</b>, <b>Data Type</b>, "
                        "<b>Address</b>, Description, Array Dim."),
         QString::fromLatin1(HINT_STYLE),
         {{QStringLiteral("Browse XML\u2026"), 100, [this] { _browse_mits_xml(); }},
          {QStringLiteral("Browse CSV\u2026"), 100, [this] { _browse_mits_csv(); }}},
         QString::fromLatin1(BTN_ACTION),
         140});
    _mits_import_path = rows.path;
    _mits_tag_count = rows.status;
    _mits_tag_list = rows.preview;

    layout->addStretch();
    layout->addWidget(
        install_note(QStringLiteral("nothing to install -- the MC protocol (SLMP) client is built in")));
    return page;
}

QWidget* CommsDialog::_build_soft_plc_tab()
{
    // Has no address fields, so the request from this tab carries only tags, path, name and types.
    auto* page = new QWidget;
    QVBoxLayout* layout = page_layout(page);

    auto* note = new QLabel(QStringLiteral(
        "Soft-PLC is an in-memory \"PLC\" running inside this same device -- there is nothing to dial into, so no "
        "network settings are needed. Its tags are driven by the Logic Editor, a Recipe load, or a widget's own "
        "Run-mode write, exactly like any other tag."));
    // Plain text, so the label shows the quotes and dashes of the note as written and looks for no
    // markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QString::fromLatin1(HINT_STYLE));
    layout->addWidget(note);

    auto* group = new QGroupBox(QStringLiteral("Name"));
    auto* form = new QFormLayout(group);
    _soft_plc_name = _le(QString(), QStringLiteral("optional, e.g. Soft_PLC"));
    _soft_plc_name->setToolTip(QStringLiteral(
        "Optional -- if set, prefixes every tag imported below as \"Name:TagName\", same role as the PLC Name field "
        "on the AB PLC/Siemens tabs. Left blank (the default), imported Soft-PLC tags keep their plain names with "
        "no prefix."));
    form->addRow(QStringLiteral("PLC Name:"), _soft_plc_name);
    layout->addWidget(group);

    QVBoxLayout* inner = nullptr;
    // The stretch of 1 gives the import group the spare height, so this page needs no stretch at
    // its end.
    layout->addWidget(import_group(QStringLiteral("Import Tags from Excel (.xlsx)"), inner), 1);
    // Works on a copy because the shared constant must keep its lower-case start for the AB tab.
    // Here the sentence opens the hint, so "same" becomes "Same".
    QString sheet = kSheetSource;
    sheet[0] = sheet[0].toUpper();
    const TagImportPage rows = add_tag_import_rows(
        inner, {sheet + kExcelHintTail + QStringLiteral(" (type created if new); DIM &gt; 1 makes an array."),
                QString::fromLatin1(HINT_STYLE),
                {{QStringLiteral("Browse Excel\u2026"), 100, [this] { _browse_soft_plc_excel(); }}},
                QString::fromLatin1(BTN_ACTION),
                0});
    _soft_plc_xlsx_path = rows.path;
    _soft_plc_tag_count = rows.status;
    _soft_plc_tag_list = rows.preview;
    // This tab has a single import button, so it sits at index 0.
    _soft_plc_excel_btn = rows.buttons[0];
    if (!_spreadsheets)
        spreadsheet_import_not_available(_soft_plc_excel_btn);
    return page;
}

// ---------------------------------------------------------------------------
// Prefill

void CommsDialog::_prefill_from(const Dict& connection, const List& known_tags)
{
    // Wrapped in a Value because str and dict_of read from one.
    const Value record(connection);
    const std::optional<ConnectionTab> tab = main_connection::tab_of(str(record, u"driver_type"));
    if (!tab)
        return;  // another driver type ("simulator", "modbus_tcp" ...): the initial values stay
    // Driver arguments such as host and slot sit under kwargs, while the file path and PLC name
    // sit beside it in the connection record.
    const Dict kwargs = dict_of(record, u"kwargs");
    const QString path = text_or_empty(connection.get(u"imported_file_path"));
    const QString plc_name = text_or_empty(connection.get(u"plc_name"));
    // The saved tab is brought to the front. This is also the tab left enabled when the
    // constructor locks the others.
    _tabs->setCurrentIndex(int(*tab));
    // These names may already carry the saved PLC name. They are listed as stored, and
    // build_request does not add the same prefix a second time.
    const List tags = main_connection::prefill_tags(known_tags);

    switch (*tab) {
    case ConnectionTab::AbPlc:
        _ab_plc_name->setText(plc_name);
        set_saved_text(_ab_host, kwargs, u"host");
        set_saved_integer(_ab_slot, kwargs, u"slot");
        _ab_import_path->setText(path);
        // Only the tags are restored; the list of new types is filled by a workbook import alone.
        _imported_tags = List(std::vector<Value>(tags.begin(), tags.end()));
        _fill_ab_preview_from_records();
        break;
    case ConnectionTab::Siemens:
        _s7_plc_name->setText(plc_name);
        set_saved_text(_s7_host, kwargs, u"host");
        set_saved_integer(_s7_rack, kwargs, u"rack");
        set_saved_integer(_s7_slot, kwargs, u"slot");
        _s7_csv_path->setText(path);
        _s7_imported_tags = List(std::vector<Value>(tags.begin(), tags.end()));
        _fill_s7_preview();
        set_import_status(_s7_tag_count,
                          _s7_imported_tags.empty() ? QStringLiteral("No valid tags found in file.")
                                                    : imported_count_text(_s7_imported_tags.size()),
                          _s7_imported_tags.empty() ? kImportStatusNothingUsable : kImportStatusSuccess);
        break;
    case ConnectionTab::Mitsubishi: {
        _mits_plc_name->setText(plc_name);
        set_saved_text(_mits_host, kwargs, u"host");
        set_saved_integer(_mits_port, kwargs, u"port");
        const QString series = text_or_empty(kwargs.get(u"series"));
        if (!series.isEmpty()) {
            // The saved name passes through current_series_name before the search. If it still
            // matches no entry, findText gives -1 and the box keeps its first series.
            const int i = _mits_series->findText(comms::melsec::current_series_name(series));
            if (i >= 0)
                _mits_series->setCurrentIndex(i);
        }
        _mits_import_path->setText(path);
        _mits_imported_tags = List(std::vector<Value>(tags.begin(), tags.end()));
        // Called without a skip count, as the tags come from the project and no file was read.
        _refresh_mits_tag_preview();
        break;
    }
    case ConnectionTab::SoftPlc:
        _soft_plc_name->setText(plc_name);
        _soft_plc_xlsx_path->setText(path);
        _soft_plc_imported_tags = List(std::vector<Value>(tags.begin(), tags.end()));
        _refresh_soft_plc_tag_preview();
        break;
    }
}

// Used for saved records only. The L5X and workbook imports draw their own previews, with other
// line and tooltip contents.
void CommsDialog::_fill_ab_preview_from_records()
{
    fill_tag_preview(_ab_tag_list, _imported_tags, PreviewLine::NameTypeDim, PreviewTip::Description);
    set_import_status(_ab_tag_count,
                      _imported_tags.empty() ? QStringLiteral("No tags found in file.")
                                             : imported_count_text(_imported_tags.size()),
                      _imported_tags.empty() ? kImportStatusNothingUsable : kImportStatusSuccess);
}

// Leaves the status line to its callers, because the CSV import adds a count of skipped rows that
// a prefill does not have.
void CommsDialog::_fill_s7_preview()
{
    fill_tag_preview(_s7_tag_list, _s7_imported_tags, PreviewLine::NameTypeAddress, PreviewTip::Description);
}

// ---------------------------------------------------------------------------
// Imports

QString CommsDialog::_open_file(const QString& title, const QString& filter)
{
    // A cancelled file dialog shows up as an empty path, and each browse handler then returns
    // without touching its fields or tags.
    return _prompter.get_open_file_name(this, title, QString(), filter);
}

void CommsDialog::_show_skipped(const QString& title, const QStringList& lines)
{
    // The lines can quote contents of the imported file, so they go through shown_as_plain, as the
    // parse errors do.
    _prompter.warning(this, title, shown_as_plain(skip_detail_text(lines)));
}

void CommsDialog::_browse_l5x()
{
    const QString path = _open_file(QStringLiteral("Open L5X Project File"),
                                    QStringLiteral("Studio 5000 Export (*.L5X *.l5x);;All Files (*)"));
    if (path.isEmpty())
        return;
    _ab_import_path->setText(path);
    _parse_l5x(path);
}

void CommsDialog::_browse_ab_excel()
{
    const QString path = _open_file(kExcelTitle, kExcelFilter);
    if (path.isEmpty())
        return;
    _ab_import_path->setText(path);
    _parse_ab_excel(path);
}

// Same steps as the AB workbook import, but with the Soft-PLC tab's own path field and lists, so
// neither tab overwrites the other's import.
void CommsDialog::_browse_soft_plc_excel()
{
    const QString path = _open_file(kExcelTitle, kExcelFilter);
    if (path.isEmpty())
        return;
    _soft_plc_xlsx_path->setText(path);
    _parse_soft_plc_excel(path);
}

std::optional<TagWorkbook> CommsDialog::_read_workbook(const QString& path)
{
    // The result is empty in two cases, no reader and a failed read. Callers need not tell them
    // apart: they just stop, and a failed read has already shown its message.
    if (!_spreadsheets)
        return std::nullopt;
    try {
        // The reader also gets the known types, so it can tell the ones that are new in the
        // workbook.
        return _spreadsheets->import_tags_and_udts(path, _udt_defs);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Excel Parse Error"), shown_as_plain(error_text(e)));
        return std::nullopt;
    }
}

void CommsDialog::_parse_ab_excel(const QString& path)
{
    const std::optional<TagWorkbook> read = _read_workbook(path);
    if (!read)
        return;
    const TagWorkbook& book = *read;
    // Tags and new types are replaced together, so a second import leaves no types of the first
    // one behind.
    _imported_tags = book.entries;
    _ab_new_udt_defs = book.new_udt_defs;
    fill_tag_preview(_ab_tag_list, _imported_tags, PreviewLine::NameType, PreviewTip::Name);
    set_import_status(_ab_tag_count,
                      _imported_tags.empty() ? QStringLiteral("No tags found in file.")
                                             : imported_count_text(_imported_tags.size()),
                      _imported_tags.empty() ? kImportStatusNothingUsable : kImportStatusSuccess);
    // Comes last, so the list and status are up to date behind the message.
    _report_excel_import(book);
}

void CommsDialog::_parse_soft_plc_excel(const QString& path)
{
    const std::optional<TagWorkbook> read = _read_workbook(path);
    if (!read)
        return;
    const TagWorkbook& book = *read;
    // Both lists change only after a successful read; a failure keeps the earlier import.
    _soft_plc_imported_tags = book.entries;
    _soft_plc_new_udt_defs = book.new_udt_defs;
    _refresh_soft_plc_tag_preview();
    _report_excel_import(book);
}

void CommsDialog::_report_excel_import(const TagWorkbook& book)
{
    // Skipped rows and notes share one list of lines. When both are empty no box appears.
    const QStringList lines = workbook_detail_lines(book.skipped, book.notes);
    if (!lines.isEmpty())
        _show_skipped(workbook_detail_title(book), lines);
}

void CommsDialog::_browse_s7_csv()
{
    const QString path =
        _open_file(QStringLiteral("Open Tag CSV File"), QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return;
    // The path field is what _on_connect later sends as the file path; the parse itself uses the
    // argument.
    _s7_csv_path->setText(path);
    _parse_s7_csv(path);
}

void CommsDialog::_browse_mits_xml()
{
    const QString path = _open_file(QStringLiteral("Open GX Works3 Global Label Export"),
                                    QStringLiteral("GX Works3 Label XML (*.xml);;All Files (*)"));
    // XML and CSV share one import function; the flag selects the parser.
    if (!path.isEmpty())
        _import_mits(path, true);
}

void CommsDialog::_browse_mits_csv()
{
    const QString path =
        _open_file(QStringLiteral("Open Tag CSV File"), QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (!path.isEmpty())
        _import_mits(path, false);
}

void CommsDialog::_parse_l5x(const QString& path)
{
    // Parsed into a local first: if the parser throws, the tags and preview of the last import
    // stay as they were.
    std::vector<comms::logix::L5XTag> parsed;
    try {
        parsed = comms::logix::parse_l5x(path);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("L5X Parse Error"), shown_as_plain(error_text(e)));
        return;
    }
    List tags;
    std::vector<PreviewItem> items;
    for (const comms::logix::L5XTag& t : parsed) {
        const QString& name = t.name;
        const QString& type = t.data_type;
        const QString& description = t.description;
        const QString& dims = t.dimensions;
        // The address is the plain tag name. The PLC Name prefix is later added to "name" only, so
        // "PLC1:Motor" still points to "Motor" in the controller.
        tags.append(Dict{{QStringLiteral("name"), name},
                         {QStringLiteral("data_type"), type},
                         {QStringLiteral("description"), description},
                         {QStringLiteral("plc_address"), name}});
        // A tag "Speeds" of type REAL with dimensions 10 reads "Speeds  (REAL[10])"; without
        // dimensions it reads "Speeds  (REAL)". The tooltip falls back to the name when there is
        // no description.
        items.push_back({name + QStringLiteral("  (") + type +
                             (dims.isEmpty() ? QString() : QLatin1Char('[') + dims + QLatin1Char(']')) +
                             QLatin1Char(')'),
                         description.isEmpty() ? name : description});
    }
    _imported_tags = tags;
    // An L5X list brings no UDT types: those of an earlier workbook import
    // would travel with tags they do not belong to.
    _ab_new_udt_defs = List();
    fill_tag_preview(_ab_tag_list, items);
    set_import_status(_ab_tag_count,
                      tags.empty() ? QStringLiteral("No tags found in file.") : imported_count_text(tags.size()),
                      tags.empty() ? kImportStatusNothingUsable : kImportStatusSuccess);
}

void CommsDialog::_parse_s7_csv(const QString& path)
{
    comms::S7CsvReport report;
    try {
        report = comms::parse_s7_csv_report(path);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("CSV Parse Error"), shown_as_plain(error_text(e)));
        return;
    }
    // One row can become several tags: by the tab's own hint, Array Dim 3 gives Name[0] to
    // Name[2]. The count shown is therefore tags, while the skipped count is rows.
    _s7_imported_tags = comms::expand_s7_tags(report.tags);
    _fill_s7_preview();
    const qsizetype k = qsizetype(report.skipped.size());
    if (_s7_imported_tags.empty()) {
        set_import_status(_s7_tag_count, QStringLiteral("No valid tags found in file."), kImportStatusNothingUsable);
    } else {
        QString text = imported_count_text(_s7_imported_tags.size());
        if (k > 0)
            text += QStringLiteral("  (") + counted(k, QStringLiteral("row")) + QStringLiteral(" skipped)");
        set_import_status(_s7_tag_count, text, kImportStatusSuccess);
    }
    // Outside the branches above, so the reasons also appear when no row was usable, where the
    // status line does not give the number.
    if (k > 0) {
        QStringList lines;
        // The reason is appended after arg has run, so a percent sign in it is not taken for a
        // placeholder.
        for (const auto& [line, reason] : report.skipped)
            lines << QStringLiteral("Line %1: ").arg(line) + reason;
        _show_skipped(QStringLiteral("Some Rows Skipped"), lines);
    }
}

void CommsDialog::_import_mits(const QString& path, bool xml)
{
    // Nothing in the dialog changes until a parser has returned, so a failed import keeps the
    // earlier path, series and tags.
    comms::melsec::MelsecLabelImport result;
    try {
        if (xml) {
            result = comms::melsec::parse_gxworks3_xml(path);
        } else {
            // The CSV parser is told by the selected series how to read X and Y numbers, so the
            // series must be chosen before the import: X10 is input 8 in octal and 16 in hex. An
            // unknown series counts as not octal.
            const comms::melsec::MelsecSeries* series =
                comms::melsec::find_mitsubishi_series(_mits_series->currentText());
            result = comms::melsec::parse_melsec_csv(path, series && series->xy_octal);
        }
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Import Error"), shown_as_plain(error_text(e)));
        return;
    }
    // The XML result names its PLC type, so an FX5 export selects the series by itself; other
    // types leave the choice alone. The box is not editable, so this text must match a listed name
    // exactly or nothing is selected.
    if (xml && comms::melsec::is_fx5(result.plc_type))
        _mits_series->setCurrentText(QStringLiteral("iQ-F / FX5 (3E)"));
    _mits_import_path->setText(path);
    _mits_imported_tags = result.tags;
    const qsizetype k = qsizetype(result.skipped.size());
    // The count is passed on because the tag list holds only the labels that were accepted.
    _refresh_mits_tag_preview(k);
    if (k > 0) {
        QStringList lines;
        for (const auto& [where, reason] : result.skipped)
            lines << where + QStringLiteral(": ") + reason;
        _show_skipped(QStringLiteral("Some Labels Skipped"), lines);
    }
}

// Serves both prefill and import. The status has three outcomes: some tags, with any skipped
// labels in brackets; no tags but skipped labels, which is a failed import; and neither, which
// reads as nothing loaded.
void CommsDialog::_refresh_mits_tag_preview(qsizetype n_skipped)
{
    fill_tag_preview(_mits_tag_list, _mits_imported_tags, PreviewLine::NameTypeAddress, PreviewTip::Description);
    const qsizetype n = _mits_imported_tags.size();
    if (n > 0) {
        QString text = imported_count_text(n);
        if (n_skipped > 0)
            text += QStringLiteral("  (") + counted(n_skipped, QStringLiteral("label")) + QStringLiteral(" skipped)");
        set_import_status(_mits_tag_count, text, kImportStatusSuccess);
    } else if (n_skipped > 0) {
        set_import_status(_mits_tag_count,
                          QStringLiteral("No usable tags \u2014 ") + counted(n_skipped, QStringLiteral("label")) +
                              QStringLiteral(" skipped."),
                          kImportStatusNothingUsable);
    } else {
        set_import_status(_mits_tag_count, QStringLiteral("No tags loaded."), kImportStatusNothingLoaded);
    }
}

// Also shared by prefill and import, so an empty workbook and a connection without tags give the
// same "No tags loaded." status.
void CommsDialog::_refresh_soft_plc_tag_preview()
{
    fill_tag_preview(_soft_plc_tag_list, _soft_plc_imported_tags, PreviewLine::NameType, PreviewTip::Name);
    const qsizetype n = _soft_plc_imported_tags.size();
    set_import_status(_soft_plc_tag_count, n > 0 ? imported_count_text(n) : QStringLiteral("No tags loaded."),
                      n > 0 ? kImportStatusSuccess : kImportStatusNothingLoaded);
}

// ---------------------------------------------------------------------------
// The request

void CommsDialog::_on_connect()
{
    // The cast holds because the tabs were added in enum order. Imports made on the other tabs are
    // not sent.
    const auto tab = ConnectionTab(_tabs->currentIndex());
    main_connection::TabValues v;
    switch (tab) {
    case ConnectionTab::AbPlc:
        // The values are matched by position: host, slot, rack, port, series, tags, path, PLC
        // name, types. A field inserted into TabValues must be added to all four lists, and
        // numbers a tab lacks are given as 0.
        v = {_ab_host->text(), _ab_slot->value(), 0, 0, QString(), _imported_tags, _ab_import_path->text(),
             _ab_plc_name->text(), _ab_new_udt_defs};
        break;
    case ConnectionTab::Siemens:
        // The slot comes before the rack here, the reverse of their order on the tab. Swapped, the
        // two would still compile.
        v = {_s7_host->text(), _s7_slot->value(), _s7_rack->value(), 0, QString(), _s7_imported_tags,
             _s7_csv_path->text(), _s7_plc_name->text(), List()};
        break;
    case ConnectionTab::Mitsubishi:
        v = {_mits_host->text(), 0, 0, _mits_port->value(), _mits_series->currentText(), _mits_imported_tags,
             _mits_import_path->text(), _mits_plc_name->text(), List()};
        break;
    case ConnectionTab::SoftPlc:
        // The empty host and zero numbers are fillers; build_request does not put them in this
        // tab's request.
        v = {QString(), 0, 0, 0, QString(), _soft_plc_imported_tags, _soft_plc_xlsx_path->text(),
             _soft_plc_name->text(), _soft_plc_new_udt_defs};
        break;
    }
    // Emitted before accept, so directly connected slots run while the dialog is still open. The
    // texts go in as typed, since build_request does the trimming.
    emit connect_requested(main_connection::driver_type_of(tab), main_connection::build_request(tab, v));
    accept();
}

}  // namespace hmi
