/*
 * Edits a list of SQL access entries in place: a list on the left picks one, and the form on the
 * right shows and changes its fields. Selecting an entry makes _cur a handle on its record and
 * fills the widgets with _loading set, so that filling them is not taken for an edit. Later widget
 * signals go through _set, or through the mapping table's handler, into that record and raise
 * changed. Queries for tables, columns and test reads go out through the probe function and come
 * back through _watcher to callbacks that refill combos and status labels. List rows and mapping
 * rows are tied to their data by position alone, so view and data must change in step.
 */
#include "features/sql/ui/sql_cell_access_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "project/sql_cell_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace hmi::sql_ui {

namespace sca = sql_cell_access;
using logic::stdlib::SqlResult;
using logic::stdlib::SqlValue;

namespace {

constexpr char16_t kPickConnection[] = u"Pick a connection first (Project \u2192 SQL Connections\u2026).";
constexpr char16_t kNoConnections[] = u"No SQL connections yet -- add one in Project \u2192 SQL Connections\u2026";

// Knows hints for optional tags alone. Any other key falls through to a null string, which leaves
// the field made by _tag_row without placeholder text.
QString placeholder_of(const QString& key)
{
    if (key == u"column_tag")
        return QStringLiteral("Optional: STRING tag with the column name (overrides Column)");
    if (key == u"read_ack_tag")
        return QStringLiteral("Optional: TRUE after a successful read");
    if (key == u"write_ack_tag")
        return QStringLiteral("Optional: TRUE after a successful write");
    if (key == u"error_tag")
        return QStringLiteral("Optional BOOL: TRUE when the last read/write failed");
    return {};
}

// A listed object name: bracket-quoted when it holds a character that would
// otherwise split it into parts, so that picking it names this object.
QString listed_part(const QString& name)
{
    if (!name.contains(u'.') && !name.contains(u'[') && !name.contains(u']'))
        return name;
    QString q = name;
    // A closing bracket inside the name is doubled before the outer pair goes on, while an opening
    // one needs no escape: a]b becomes [a]]b], and a.b becomes [a.b].
    q.replace(QStringLiteral("]"), QStringLiteral("]]"));
    return u'[' + q + u']';
}

}  // namespace

QSize SqlCellAccessDialog::initial_size(QSize available)
{
    // Takes 92 percent of the available area, cut to whole pixels and capped at 1040 by 900. A
    // 1280 by 720 area gives 1177 and 662, so the result is 1040 by 662.
    return {std::min(1040, int(available.width() * 0.92)), std::min(900, int(available.height() * 0.92))};
}

// Builds the widgets and their connections once and leaves filling them to the closing
// _refresh_list. Until that call _cur has no value, so a signal sent during the building finds
// _set returning at once and writes nothing.
SqlCellAccessDialog::SqlCellAccessDialog(List entries, Dict connections, ProbeFn probe,
                                         widgets::Prompter& prompter, TagSource tag_source, QWidget* parent)
    : QDialog(parent),
      _entries(std::move(entries)),
      _conns(std::move(connections)),
      _tag_source(std::move(tag_source)),
      _watcher(this),
      probe_(std::move(probe)),
      prompter_(prompter)
{
    setWindowTitle(QStringLiteral("SQL Cell / Row Access"));
    setMinimumSize(900, 560);
    // The minimum size still wins over a smaller computed one.
    resize(screen() ? initial_size(screen()->availableGeometry().size()) : QSize(1040, 900));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setStyleSheet(panel_style());
    // Entries that are not records are left as they stand. They still get a row in the list, which
    // keeps list row and entry index equal, but _on_select disables the form for them.
    for (Value& v : _entries) {
        if (v.is_dict())
            sca::normalize(v.as_dict());
    }

    auto* root = new QVBoxLayout(this);
    root->addWidget(hint(QStringLiteral(
        "Read or write a SQL Server table from the PLC. The row is the one whose Key Column equals the Row ID "
        "Tag's value. Single cell: one column <-> the Value Tag. Whole row: every mapped column <-> its own tag, "
        "in one query. A rising edge on Read Trigger reads; on Write Trigger it writes. The ACK tag goes TRUE when "
        "it worked and back to FALSE when the trigger drops; the Error tag goes TRUE when it didn't.")));
    auto* splitter = new QSplitter(Qt::Horizontal);
    auto [pane, list, buttons] =
        side_list({QStringLiteral("Add"), QStringLiteral("Duplicate"), QStringLiteral("Delete")});
    _list = list;
    splitter->addWidget(pane);
    // The buttons are wired by the position of their labels in the side_list call, so a change to
    // the order there has to be repeated in these three connects.
    connect(buttons[0], &QPushButton::clicked, this, [this] { _add(); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { _duplicate(); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { _delete(); });
    connect(_list, &QListWidget::currentItemChanged, this, [this] { _on_select(); });
    connect(_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { _on_item_checked(item); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _right = new QWidget;
    scroll->setWidget(_right);
    splitter->addWidget(scroll);
    splitter->setSizes({230, 790});
    root->addWidget(splitter, 1);
    _rl = new QVBoxLayout(_right);
    _rl->setContentsMargins(0, 0, 0, 0);

    const QString edit_ss = QString::fromLatin1(EDIT_SS);
    auto* box_db = new QGroupBox(QStringLiteral("1. Database"));
    _f_db = new QFormLayout(box_db);
    _name = new QLineEdit;
    _name->setStyleSheet(edit_ss);
    connect(_name, &QLineEdit::textChanged, this, [this](const QString& t) { _on_name_changed(t); });
    _f_db->addRow(QStringLiteral("Name:"), _name);
    _enabled = new QCheckBox(QStringLiteral("Enabled"));
    connect(_enabled, &QCheckBox::toggled, this, [this](bool on) { _set(QStringLiteral("enabled"), Value(on)); });
    _f_db->addRow(QString(), _enabled);
    _conn = new QComboBox;
    connect(_conn, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { _set(QStringLiteral("connection"), Value(t)); });
    _f_db->addRow(QStringLiteral("Connection:"), _conn);
    _table = _editable_combo(QStringLiteral("e.g. dbo.Orders"));
    _btn_tables = new QPushButton(QStringLiteral("Load Tables"));
    connect(_btn_tables, &QPushButton::clicked, this, [this] { _load_tables(); });
    _f_db->addRow(QStringLiteral("Table:"), _with_button(_table, _btn_tables));
    _key = _editable_combo(QStringLiteral("column that identifies the row, e.g. OrderID"));
    _btn_cols = new QPushButton(QStringLiteral("Load Columns"));
    connect(_btn_cols, &QPushButton::clicked, this, [this] { _load_columns(); });
    _f_db->addRow(QStringLiteral("Key Column:"), _with_button(_key, _btn_cols));
    _mode = new QComboBox;
    // The stored mode is the item's data, not its visible text, so the wording can change without
    // touching saved entries. The order counts, though: _on_select picks index 1 for row mode and
    // 0 for cell mode.
    _mode->addItem(QStringLiteral("Single cell (one column <-> Value Tag)"), QString::fromLatin1(sca::MODE_CELL));
    _mode->addItem(QStringLiteral("Whole row (map columns to tags)"), QString::fromLatin1(sca::MODE_ROW));
    // Connected after the items are in. Adding the first item moves the index from -1 to 0, and
    // the handler would then run while _column and _box_map, which it uses, are not built yet.
    connect(_mode, &QComboBox::currentIndexChanged, this, [this](int i) { _on_mode_changed(i); });
    _f_db->addRow(QStringLiteral("Access:"), _mode);
    _column = _editable_combo(QStringLiteral("column to read/write, e.g. Qty"));
    _f_db->addRow(QStringLiteral("Column:"), _column);
    // An editable combo reports typed text and picked items through the same signal, so one
    // handler serves both. The record gets the text without outer spaces while the field keeps
    // what was typed. Each lambda holds its own copy of the key, since it runs long after the loop
    // has ended.
    for (auto [combo, key] : {std::pair{_table, "table"}, std::pair{_key, "key_column"}, std::pair{_column, "column"}}) {
        const QString k = QString::fromLatin1(key);
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, k](const QString& t) { _set(k, Value(py_strip(t))); });
    }
    _tag_row(_f_db, QStringLiteral("Column Tag:"), QStringLiteral("column_tag"),
             QStringLiteral("Optional. A STRING tag holding the column name -- overrides Column, so the PLC can "
                            "choose the column at run time."));
    _insert = new QCheckBox(QStringLiteral("Write adds a new row when the Row ID isn't found"));
    connect(_insert, &QCheckBox::toggled, this,
            [this](bool on) { _set(QStringLiteral("insert_if_missing"), Value(on)); });
    _f_db->addRow(QString(), _insert);
    _db_status = new QLabel;
    _db_status->setWordWrap(true);
    _f_db->addRow(_db_status);
    _rl->addWidget(box_db);

    _box_map = new QGroupBox(QStringLiteral("Column Mapping (whole row)"));
    auto* map_layout = new QVBoxLayout(_box_map);
    _map_table = new QTableWidget(0, 4);
    _map_table->setHorizontalHeaderLabels(
        {QStringLiteral("SQL Column"), QStringLiteral("Tag"), QStringLiteral("Read"), QStringLiteral("Write")});
    _map_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _map_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _map_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    _map_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    _map_table->verticalHeader()->setVisible(false);
    _map_table->verticalHeader()->setDefaultSectionSize(24);
    _map_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _map_table->setMinimumHeight(200);
    _map_table->setStyleSheet(QStringLiteral("background:#ffffff;"));
    _map_table->setToolTip(QStringLiteral(
        "Double-click a Tag cell to browse tags. Read = the column's value goes into the tag; Write = the tag's "
        "value goes into the column (never for the Key Column)."));
    // This signal also fires when code fills the cells, not just on user edits, which is why the
    // filling methods run with _loading set.
    connect(_map_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) { _on_map_item_changed(i); });
    connect(_map_table, &QTableWidget::cellDoubleClicked, this,
            [this](int r, int c) { _on_map_double_clicked(r, c); });
    map_layout->addWidget(_map_table, 1);
    auto* map_buttons = new QHBoxLayout;
    const std::vector<std::tuple<QString, QString, void (SqlCellAccessDialog::*)()>> map_actions{
        {QStringLiteral("Map All Columns"),
         QStringLiteral("Add a row for every column of the table not mapped yet (loads the columns if needed)."),
         &SqlCellAccessDialog::_map_all_columns},
        {QStringLiteral("Match Tags\u2026"),
         QStringLiteral("Fill empty Tag cells with existing tags named <prefix><column>, e.g. prefix Recipe1. + "
                        "column Qty = Recipe1.Qty."),
         &SqlCellAccessDialog::_match_tags},
        {QStringLiteral("Add"), QStringLiteral("Add an empty mapping row."), &SqlCellAccessDialog::_map_add},
        {QStringLiteral("Remove"), QStringLiteral("Remove the selected mapping rows."),
         &SqlCellAccessDialog::_map_remove},
    };
    for (const auto& a : map_actions) {
        auto* b = new QPushButton(std::get<0>(a));
        b->setToolTip(std::get<1>(a));
        // Copied out of the tuple because the lambda is called after the constructor has returned,
        // when map_actions and its elements are gone.
        auto fn = std::get<2>(a);
        connect(b, &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
        map_buttons->addWidget(b);
    }
    map_buttons->addStretch();
    map_layout->addLayout(map_buttons);
    _rl->addWidget(_box_map, 1);

    auto* box_tags = new QGroupBox(QStringLiteral("2. PLC Tags"));
    _f_tags = new QFormLayout(box_tags);
    _tag_row(_f_tags, QStringLiteral("Row ID Tag:"), QStringLiteral("row_id_tag"),
             QStringLiteral("Its value selects the row (Key Column = value)."));
    _tag_row(_f_tags, QStringLiteral("Value Tag:"), QStringLiteral("value_tag"),
             QStringLiteral("Read puts the cell here; Write stores this tag's value."));
    _tag_row(_f_tags, QStringLiteral("Read Trigger Tag:"), QStringLiteral("read_trigger_tag"),
             QStringLiteral("Rising edge (FALSE -> TRUE) = read the cell."));
    _tag_row(_f_tags, QStringLiteral("Write Trigger Tag:"), QStringLiteral("write_trigger_tag"),
             QStringLiteral("Rising edge (FALSE -> TRUE) = write the cell."));
    _tag_row(_f_tags, QStringLiteral("Read ACK Tag:"), QStringLiteral("read_ack_tag"),
             QStringLiteral("Optional. TRUE after a successful read."));
    _tag_row(_f_tags, QStringLiteral("Write ACK Tag:"), QStringLiteral("write_ack_tag"),
             QStringLiteral("Optional. TRUE after a successful write."));
    _tag_row(_f_tags, QStringLiteral("Error Tag:"), QStringLiteral("error_tag"),
             QStringLiteral("Optional BOOL. TRUE when the last read/write failed."));
    _rl->addWidget(box_tags);

    auto* box_test = new QGroupBox(QStringLiteral("3. Test (no PLC needed)"));
    auto* test_row = new QHBoxLayout(box_test);
    test_row->addWidget(new QLabel(QStringLiteral("Row ID:")));
    _test_id = new QLineEdit;
    _test_id->setStyleSheet(edit_ss);
    _test_id->setPlaceholderText(QStringLiteral("a Key Column value"));
    test_row->addWidget(_test_id, 1);
    _btn_test = new QPushButton(QStringLiteral("Test Read"));
    connect(_btn_test, &QPushButton::clicked, this, [this] { _test_read(); });
    test_row->addWidget(_btn_test);
    _test_status = new QLabel;
    _test_status->setWordWrap(true);
    test_row->addWidget(_test_status, 2);
    _rl->addWidget(box_test);
    _rl->addStretch(1);
    // Remembers where the trailing stretch sits. _apply_mode_visibility switches it off in row
    // mode, so that the mapping box takes the spare height, and on in cell mode, so that the
    // fields stay packed at the top. An item inserted into _rl ahead of it after this point would
    // make the index wrong.
    _stretch_index = _rl->count() - 1;

    root->addLayout(close_row(this));

    _refresh_list();
}

SqlCellAccessDialog::~SqlCellAccessDialog() = default;

QComboBox* SqlCellAccessDialog::_editable_combo(const QString& placeholder)
{
    auto* c = new QComboBox;
    c->setEditable(true);
    // Pressing Enter must not add the typed text to the drop-down, which holds the names loaded
    // from the server.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->lineEdit()->setPlaceholderText(placeholder);
    c->setStyleSheet(QStringLiteral("QComboBox { background:#ffffff; }"));
    return c;
}

QWidget* SqlCellAccessDialog::_with_button(QWidget* widget, QPushButton* button)
{
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    // The layout makes both widgets children of the returned container, so hiding or deleting the
    // container takes the field and its button along.
    h->addWidget(widget, 1);
    h->addWidget(button);
    return w;
}

// Builds one tag field with its browse button and registers it under its record key. _on_select
// fills the fields by walking _tag_edits, so a field made here is loaded and stored with no
// further code, provided the key is the one used in the record.
void SqlCellAccessDialog::_tag_row(QFormLayout* form, const QString& label, const QString& key,
                                   const QString& tooltip)
{
    auto* edit = new QLineEdit;
    edit->setStyleSheet(QString::fromLatin1(EDIT_SS));
    edit->setToolTip(tooltip);
    edit->setPlaceholderText(placeholder_of(key));
    connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& t) { _set(key, Value(py_strip(t))); });
    auto* browse = new QPushButton(QStringLiteral("\u2026"));
    browse->setFixedWidth(28);
    connect(browse, &QPushButton::clicked, this, [this, edit] { _browse_tag(edit); });
    _tag_edits[key] = edit;
    QWidget* row = _with_button(edit, browse);
    // The container is registered rather than the edit, because QFormLayout::setRowVisible finds a
    // row by the widget that was added to the form.
    _tag_row_widgets[key] = row;
    form->addRow(label, row);
}

void SqlCellAccessDialog::_browse_tag(QLineEdit* edit)
{
    // The source is asked again at each click instead of once when the dialog opens. Without a
    // source the picker gets an empty list.
    const List tags = _tag_source ? _tag_source() : List();
    const std::optional<QString> chosen = widgets::pick_tag(prompter_, this, tags, {}, edit->text());
    // No choice or an empty one keeps the present text. Otherwise setText fires textChanged, and
    // the handler from _tag_row stores the tag.
    if (chosen && !chosen->isEmpty())
        edit->setText(*chosen);
}

int SqlCellAccessDialog::current_row() const
{
    return _list->currentRow();
}

// Rebuilds the list from _entries and selects the wanted row, or the first when none is given.
// List signals are blocked throughout and _on_select is called once by hand, so the form loads
// once per refresh and is also blanked when no entry is left, a case in which no row could be
// selected.
void SqlCellAccessDialog::_refresh_list(std::optional<int> select_index)
{
    _list->blockSignals(true);
    _list->clear();
    for (const Value& v : _entries) {
        auto* item = new QListWidgetItem(str(v, u"name"));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(v.is_dict() && v.as_dict().get(u"enabled").truthy() ? Qt::Checked : Qt::Unchecked);
        _list->addItem(item);
    }
    _list->blockSignals(false);
    if (!_entries.empty()) {
        const int n = int(_entries.size());
        // Clamps the request into the list. After the last of four entries is deleted, _delete
        // asks for row 3 while n is 3, so min(3, 2) selects row 2.
        const int row = std::max(0, std::min(select_index.value_or(0), n - 1));
        _list->blockSignals(true);
        _list->setCurrentRow(row);
        _list->blockSignals(false);
    }
    _on_select();
}

void SqlCellAccessDialog::_on_item_checked(QListWidgetItem* item)
{
    const int row = _list->row(item);
    if (row < 0 || row >= int(_entries.size()) || !_entries[row].is_dict())
        return;
    const bool on = item->checkState() == Qt::Checked;
    // This is a handle on the record kept in _entries, not a separate copy, so the set below needs
    // no storing back.
    Dict entry = _entries[row].as_dict();
    // The itemChanged signal covers any change to an item, its text included. Comparing with the
    // stored value keeps those from raising changed.
    if (entry.get(u"enabled") == Value(on))
        return;
    entry.set(QStringLiteral("enabled"), Value(on));
    changed = true;
    // The ticked row need not be the selected one, and the form's check box follows only when it
    // is. _loading keeps the box's toggled signal from coming back through _set, and its earlier
    // value is restored rather than false, so that an outer load in progress stays marked as one.
    if (_cur && _cur->same_object(entry)) {
        const bool was = _loading;
        _loading = true;
        _enabled->setChecked(on);
        _loading = was;
    }
}

// Replaces the drop-down's items and keeps the edit text. clear() empties the text too, and adding
// items to an empty combo selects the first one, so the text is saved before and put back after.
// These steps emit currentTextChanged, so callers set _loading first; otherwise the passing values
// would land in the record.
void SqlCellAccessDialog::refill_combo(QComboBox* combo, const QStringList& items)
{
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(items);
    combo->setEditText(text);
}

void SqlCellAccessDialog::_on_select()
{
    const int row = current_row();
    // _cur stays empty when no row is selected or the entry is not a record. The form is then
    // disabled and shows the defaults of a fresh entry that is not stored anywhere. An empty
    // record shows the same defaults but stays editable.
    _cur = (row >= 0 && row < int(_entries.size()) && _entries[row].is_dict())
               ? std::optional<Dict>(_entries[row].as_dict())
               : std::nullopt;
    _right->setEnabled(_cur.has_value());
    const Dict e = (_cur && !_cur->empty()) ? *_cur : sca::new_entry(Value(0), QString());
    const Value ev(e);
    // _cur already points to the newly selected record, so without this flag the clearing and
    // filling below would write passing values, such as an empty connection, into it.
    _loading = true;
    _name->setText(_cur ? str(ev, u"name") : QString());
    _enabled->setChecked(e.get(u"enabled").truthy());
    _conn->clear();
    QStringList names = _conns.keys();
    const QString conn = str(ev, u"connection");
    // A connection name that _conns lacks is still offered, so that looking at an entry does not
    // switch it to another connection. _conn_cfg refuses to query with such a name.
    if (!conn.isEmpty() && !names.contains(conn))
        names << conn;
    _conn->addItems(names);
    _conn->setCurrentIndex(conn.isEmpty() ? (names.isEmpty() ? -1 : 0) : int(names.indexOf(conn)));
    for (auto [combo, key] : {std::pair{_table, u"table"}, std::pair{_key, u"key_column"}, std::pair{_column, u"column"}}) {
        combo->clear();
        combo->setEditText(str(ev, key));
    }
    _insert->setChecked(e.get(u"insert_if_missing").truthy());
    for (const auto& [key, edit] : _tag_edits)
        edit->setText(str(ev, key));
    _mode->setCurrentIndex(sca::is_row_mode(e) ? 1 : 0);
    _fill_map_table();
    set_status(_db_status, ERR_SS, _conns.empty() ? QString::fromUtf16(kNoConnections) : QString());
    _test_status->clear();
    _loading = false;
    // Called by hand because setCurrentIndex emits nothing when the index stays the same. The
    // combo starts at index 0, so a first entry in cell mode would otherwise leave the mapping box
    // showing.
    _apply_mode_visibility();
    // For an entry without a connection the combo already shows the first one available. Storing
    // it makes record and form agree, and counts as a change. It has to follow the reset of
    // _loading, or _set would ignore it.
    if (_cur && str(Value(*_cur), u"connection").isEmpty() && !_conns.empty())
        _set(QStringLiteral("connection"), Value(_conn->currentText()));
}

// Takes a form field's new value into the selected record. It does nothing while the form is being
// filled or when no entry is selected, and an equal value returns before changed is raised.
void SqlCellAccessDialog::_set(const QString& key, const Value& value)
{
    if (_loading || !_cur)
        return;
    if (_cur->get(key) == value)
        return;
    _cur->set(key, value);
    changed = true;
    if (key == u"enabled") {
        if (QListWidgetItem* item = _list->currentItem()) {
            // Blocked so that ticking the list item does not call _on_item_checked for a value
            // that is already stored.
            _list->blockSignals(true);
            item->setCheckState(value.truthy() ? Qt::Checked : Qt::Unchecked);
            _list->blockSignals(false);
        }
    }
}

// Stores the name as typed, unlike the table, column and tag fields, whose text is stripped, and
// mirrors it in the list. The list part checks _loading itself, because _set returns early without
// telling its caller.
void SqlCellAccessDialog::_on_name_changed(const QString& text)
{
    _set(QStringLiteral("name"), Value(text));
    const int row = current_row();
    if (!_loading && row >= 0 && row < _list->count()) {
        _list->blockSignals(true);
        _list->item(row)->setText(text);
        _list->blockSignals(false);
    }
}

// Gives one more than the highest id in use, and at least 1: ids 1, 4 and 2 give 5, and an empty
// list gives 1. Gaps are not filled, but when the entry with the highest id is deleted its number
// is handed out again.
std::int64_t SqlCellAccessDialog::_next_id() const
{
    std::int64_t top = 0;
    for (const Value& v : _entries) {
        const Value id = v.is_dict() ? v.as_dict().get(u"cell_id") : Value();
        // A stored id that is not a whole number counts as 0.
        top = std::max(top, id.to_int_exact().value_or(0));
    }
    return top + 1;
}

void SqlCellAccessDialog::_add()
{
    Dict entry = sca::new_entry(Value(_next_id()));
    if (!_conns.empty())
        entry.set(QStringLiteral("connection"), Value(_conns.keys().front()));
    _entries.append(Value(entry));
    changed = true;
    _refresh_list(int(_entries.size()) - 1);
    // Focus comes after _refresh_list has loaded the new entry into the form, so the selected text
    // is the new entry's name and typing replaces it whole.
    _name->setFocus();
    _name->selectAll();
}

void SqlCellAccessDialog::_duplicate()
{
    if (!_cur)
        return;
    // A plain copy would share the record and its mappings list with the original, and an edit to
    // either entry would show in both.
    Dict copy = _cur->deep_copy();
    copy.set(QStringLiteral("cell_id"), Value(_next_id()));
    copy.set(QStringLiteral("name"), Value(str(Value(*_cur), u"name") + QStringLiteral(" (copy)")));
    // Trigger and ACK tags are emptied so that one rising edge does not start both entries and
    // both do not report on the same ACK tag. The other tags carry over.
    for (const char* k : {"read_trigger_tag", "write_trigger_tag", "read_ack_tag", "write_ack_tag"})
        copy.set(QString::fromLatin1(k), Value(QString()));
    _entries.append(Value(copy));
    changed = true;
    _refresh_list(int(_entries.size()) - 1);
}

void SqlCellAccessDialog::_delete()
{
    const int row = current_row();
    if (row < 0 || row >= int(_entries.size()))
        return;
    const QString text = QStringLiteral("Delete \"%1\"?").arg(str(_entries[row], u"name"));
    if (prompter_.question(this, QStringLiteral("Delete SQL Cell Access"), text) != QMessageBox::Yes)
        return;
    _entries.remove_at(row);
    changed = true;
    _refresh_list(row);
}

// Guards the queries: returns the settings of the connection shown in the combo, or writes a hint
// to the caller's own status label and returns nothing, upon which the callers send no query.
std::optional<Dict> SqlCellAccessDialog::_conn_cfg(QLabel* status_label)
{
    const Value cfg = _conns.get(_conn->currentText());
    if (_conn->currentText().isEmpty() || !_conns.contains(_conn->currentText()) || !cfg.is_dict()) {
        set_status(status_label, ERR_SS, QString::fromUtf16(kPickConnection));
        return std::nullopt;
    }
    return cfg.as_dict();
}

void SqlCellAccessDialog::_busy(QLabel* label, const QString& text)
{
    set_status(label, INFO_SS, text);
}

void SqlCellAccessDialog::_load_tables()
{
    const std::optional<Dict> cfg = _conn_cfg(_db_status);
    if (!cfg)
        return;
    _busy(_db_status, QStringLiteral("Loading tables\u2026"));
    // Stays disabled until the answer is in, so a second click cannot start another load.
    // _on_tables enables it before it looks at the error, otherwise a failed load would leave the
    // button dead.
    _btn_tables->setEnabled(false);
    _watcher.watch(probe_(*cfg,
                          QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY "
                                         "TABLE_SCHEMA, TABLE_NAME"),
                          {}),
                   [this](const SqlResult& r, const QString& e) { _on_tables(r, e); }, _db_status);
}

void SqlCellAccessDialog::_on_tables(const SqlResult& result, const QString& err)
{
    _btn_tables->setEnabled(true);
    if (!err.isEmpty()) {
        set_status(_db_status, ERR_SS, QStringLiteral("Load Tables failed: ") + err);
        return;
    }
    QStringList names;
    for (const auto& row : result.rows) {
        // A row with fewer columns than asked for yields empty text instead of a read past its
        // end.
        const QString schema = row.size() > 0 ? value_text(row[0]) : QString();
        const QString table = row.size() > 1 ? value_text(row[1]) : QString();
        // Each part is quoted by itself before the dot joins them: schema dbo and table
        // Order.Items give dbo.[Order.Items], which still reads as two parts.
        names << listed_part(schema) + u'.' + listed_part(table);
    }
    const QString kept = _table->currentText();
    const bool was = _loading;
    _loading = true;
    refill_combo(_table, names);
    _loading = was;
    set_status(_db_status, OK_SS,
               QString::number(names.size()) + QStringLiteral(" tables -- pick one from the Table list."));
    // Opens the list by itself when no table had been named yet. A name already in the field
    // stays, and the user is not interrupted.
    if (kept.isEmpty())
        _table->showPopup();
}

void SqlCellAccessDialog::_load_columns()
{
    const std::optional<Dict> cfg = _conn_cfg(_db_status);
    if (!cfg)
        return;
    std::pair<QString, QString> parts;
    // Table text that cannot be split into schema and name is reported by an exception. It is
    // turned into a hint here, before the button is disabled and before a query is sent.
    try {
        parts = sca::split_table(Value(_table->currentText()));
    } catch (const std::invalid_argument&) {
        set_status(_db_status, ERR_SS, QStringLiteral("Enter or pick a Table first."));
        return;
    }
    const auto& [schema, table] = parts;
    _busy(_db_status, QStringLiteral("Loading columns\u2026"));
    _btn_cols->setEnabled(false);
    QString q = QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = ?");
    std::vector<SqlValue> params{SqlValue::from_text(table)};
    // Parameters fill the question marks in order, so the schema has to be pushed after the table.
    // For a table given without a schema the filter is left out, and same-named tables in all
    // schemas answer together.
    if (!schema.isEmpty()) {
        q += QStringLiteral(" AND TABLE_SCHEMA = ?");
        params.push_back(SqlValue::from_text(schema));
    }
    q += QStringLiteral(" ORDER BY ORDINAL_POSITION");
    _watcher.watch(probe_(*cfg, q, std::move(params)),
                   [this](const SqlResult& r, const QString& e) { _on_columns(r, e); }, _db_status);
}

void SqlCellAccessDialog::_on_columns(const SqlResult& result, const QString& err)
{
    _btn_cols->setEnabled(true);
    if (!err.isEmpty()) {
        // Dropped on failure and on an empty answer as well. Left set, it would make a later plain
        // Load Columns add mapping rows that were not asked for.
        _map_after_load = false;
        set_status(_db_status, ERR_SS, QStringLiteral("Load Columns failed: ") + err);
        return;
    }
    QStringList names;
    // A name found in several schemas is listed each time, with the type
    // its last occurrence has.
    QHash<QString, QString> types;
    for (const auto& row : result.rows) {
        const QString name = row.empty() ? QString() : value_text(row[0]);
        names << name;
        types[name] = row.size() > 1 ? value_text(row[1]) : QString();
    }
    QStringList described;
    for (const QString& name : names)
        described << name + QStringLiteral(" (") + types.value(name) + u')';
    // A table that does not exist is no error for this query, which just finds no rows, so an
    // empty answer is how a wrong name shows up.
    if (names.isEmpty()) {
        set_status(_db_status, ERR_SS, QStringLiteral("No columns found -- check the Table name."));
        _map_after_load = false;
        return;
    }
    const bool was = _loading;
    _loading = true;
    refill_combo(_key, names);
    refill_combo(_column, names);
    _loading = was;
    _loaded_columns = names;
    set_status(_db_status, OK_SS, QStringLiteral("Columns: ") + described.join(QStringLiteral(", ")));
    // Second half of a Map All Columns click that had to load first. _loaded_columns is filled and
    // the flag cleared by now, so the call adds the rows instead of starting another load.
    if (_map_after_load) {
        _map_after_load = false;
        _map_all_columns();
    }
}

// Runs the current entry's read statement with the Row ID typed in the form and shows the result
// as text. No tag is read or written on the way: the id comes from the edit, and the values go to
// the status label.
void SqlCellAccessDialog::_test_read()
{
    const std::optional<Dict> cfg = _conn_cfg(_test_status);
    if (!cfg || !_cur)
        return;
    const QString row_id = py_strip(_test_id->text());
    if (row_id.isEmpty()) {
        set_status(_test_status, ERR_SS, QStringLiteral("Enter a Row ID value."));
        return;
    }
    const Dict entry = *_cur;
    sca::Statement st;
    const bool row_mode = sca::is_row_mode(entry);
    if (row_mode) {
        try {
            st = sca::build_row_read(entry, Value(row_id));
        } catch (const std::invalid_argument& e) {
            set_status(_test_status, ERR_SS,
                       QStringLiteral("Table and Key Column must be set (") + QString::fromUtf8(e.what()) +
                           QStringLiteral(")."));
            return;
        }
    } else {
        try {
            // The column comes from the Column field even when a Column Tag is set, since the test
            // does not look at tag values.
            st = sca::build_read(entry, Value(row_id), entry.get(u"column"));
        } catch (const std::invalid_argument&) {
            set_status(_test_status, ERR_SS, QStringLiteral("Table, Key Column and Column must all be set."));
            return;
        }
    }
    _busy(_test_status, QStringLiteral("Reading\u2026"));
    _btn_test->setEnabled(false);
    // Column name and mappings are captured by value when the query is sent, so the values that
    // come back are labelled with the columns the statement asked for, even if the entry has been
    // edited in the meantime.
    const QString column = str(Value(entry), u"column");
    const std::vector<sca::ColumnTag> mappings = st.columns;
    _watcher.watch(
        probe_(*cfg, st.text, sca::sql_params(st.params)),
        [this, row_mode, column, mappings, row_id](const SqlResult& result, const QString& err) {
            _btn_test->setEnabled(true);
            // An answer that arrives after the selection went away (the entry
            // was deleted meanwhile) has no entry to speak of.
            if (!_cur)
                return;
            if (!err.isEmpty()) {
                set_status(_test_status, ERR_SS, QStringLiteral("Failed: ") + err);
                return;
            }
            const QString not_found = QStringLiteral("No row with %1 = \"%2\"")
                                          .arg(str(Value(*_cur), u"key_column"), row_id);
            if (!row_mode) {
                const auto [found, value] = sca::read_value(result);
                if (!found)
                    set_status(_test_status, ERR_SS, not_found);
                else
                    set_status(_test_status, OK_SS, column + QStringLiteral(" = ") + value_literal(value));
                return;
            }
            const auto [found, values] = sca::read_row(result);
            if (!found) {
                set_status(_test_status, ERR_SS, not_found);
                return;
            }
            QStringList pieces;
            // Values belong to the statement's columns by position. When the answer holds fewer
            // values than there are columns, the rest are shown as a null Value instead of being
            // read past the end.
            for (std::size_t i = 0; i < mappings.size(); ++i)
                pieces << mappings[i].first + QStringLiteral(" = ") +
                              value_literal(i < values.size() ? values[i] : Value());
            set_status(_test_status, OK_SS, pieces.join(QStringLiteral("  \u00b7  ")));
        },
        _test_status);
}

// The visibility is updated even while an entry is being loaded, when _set stores nothing, so the
// form fits the entry's mode in both cases.
void SqlCellAccessDialog::_on_mode_changed(int)
{
    _set(QStringLiteral("mode"), Value(_mode->currentData().toString()));
    _apply_mode_visibility();
}

void SqlCellAccessDialog::_apply_mode_visibility()
{
    // Read from the combo and not from the record, so it also works when no entry is selected.
    const bool row = _mode->currentData().toString() == QLatin1String(sca::MODE_ROW);
    // Hiding a field leaves its text and its stored value alone, so switching to whole row and
    // back brings the single-cell settings up again.
    _f_db->setRowVisible(_column, !row);
    _f_db->setRowVisible(_tag_row_widgets[QStringLiteral("column_tag")], !row);
    _f_tags->setRowVisible(_tag_row_widgets[QStringLiteral("value_tag")], !row);
    _box_map->setVisible(row);
    _rl->setStretch(_stretch_index, row ? 0 : 1);
    _btn_test->setText(row ? QStringLiteral("Test Read Row") : QStringLiteral("Test Read"));
}

// Redraws the mapping table from the selected record. A mapping that is not a record still gets a
// blank row, so that table row and list index stay equal, which editing and removing depend on.
// Without an entry or a mappings list the table ends up empty.
void SqlCellAccessDialog::_fill_map_table()
{
    const bool was = _loading;
    _loading = true;
    _map_table->setRowCount(0);
    if (_cur) {
        const Value maps = _cur->get(u"mappings");
        if (maps.is_list()) {
            for (const Value& m : maps.as_list())
                _append_map_row(m.is_dict() ? m.as_dict() : Dict());
        }
    }
    _loading = was;
}

// Only draws a row at the end of the table. The caller keeps the mapping in the record at the same
// position and sets _loading, so that the cells placed here are not taken for edits.
void SqlCellAccessDialog::_append_map_row(const Dict& mapping)
{
    const int row = _map_table->rowCount();
    _map_table->insertRow(row);
    const Value m(mapping);
    _map_table->setItem(row, 0, new QTableWidgetItem(str(m, u"column")));
    _map_table->setItem(row, 1, new QTableWidgetItem(str(m, u"tag")));
    for (int c = 2; c < 4; ++c) {
        auto* item = new QTableWidgetItem;
        // The flags leave out ItemIsEditable, so the Read and Write cells can be ticked but no
        // text editor opens in them.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(mapping.get(c == 2 ? u"read" : u"write").truthy() ? Qt::Checked : Qt::Unchecked);
        _map_table->setItem(row, c, item);
    }
}

void SqlCellAccessDialog::_on_map_item_changed(QTableWidgetItem* item)
{
    if (_loading || !_cur)
        return;
    Value maps = _cur->get(u"mappings");
    if (!maps.is_list()) {
        maps = List();
        _cur->set(QStringLiteral("mappings"), maps);
    }
    const int row = item->row();
    const int col = item->column();
    // Also rejects rows whose mapping is not a record: they are shown blank, and edits to them are
    // not stored.
    if (row < 0 || row >= int(maps.as_list().size()) || !maps.as_list()[row].is_dict())
        return;
    // Indexed by table column, so the order has to match the header labels and _append_map_row:
    // columns 0 and 1 hold text, 2 and 3 a check state.
    static const char* const keys[] = {"column", "tag", "read", "write"};
    if (col < 0 || col > 3)
        return;
    const Value now = col >= 2 ? Value(item->checkState() == Qt::Checked) : Value(py_strip(item->text()));
    Dict m = maps.as_list()[row].as_dict();
    const QString key = QString::fromLatin1(keys[col]);
    if (m.get(key) != now) {
        m.set(key, now);
        changed = true;
    }
}

void SqlCellAccessDialog::_on_map_double_clicked(int row, int column)
{
    if (column != 1 || !_cur)
        return;
    QTableWidgetItem* item = _map_table->item(row, 1);
    const List tags = _tag_source ? _tag_source() : List();
    const std::optional<QString> chosen =
        widgets::pick_tag(prompter_, this, tags, {}, item ? item->text() : QString());
    if (chosen && !chosen->isEmpty()) {
        if (!item) {
            item = new QTableWidgetItem;
            _map_table->setItem(row, 1, item);
        }
        // Fires itemChanged, so the chosen tag is stored by _on_map_item_changed just as if it had
        // been typed.
        item->setText(*chosen);
    }
}

void SqlCellAccessDialog::_map_add()
{
    if (!_cur)
        return;
    Value maps = _cur->get(u"mappings");
    // An entry without a mappings list gets one, put into the record before the append, so that
    // the new mapping lands in the list the record holds.
    if (!maps.is_list()) {
        maps = List();
        _cur->set(QStringLiteral("mappings"), maps);
    }
    const Dict m = sca::new_mapping();
    // The mapping joins the list before its row is drawn. When the editor opened below commits a
    // column name, the row index then already finds its record.
    maps.as_list().append(Value(m));
    changed = true;
    const bool was = _loading;
    _loading = true;
    _append_map_row(m);
    _loading = was;
    const int last = _map_table->rowCount() - 1;
    _map_table->setCurrentCell(last, 0);
    _map_table->editItem(_map_table->item(last, 0));
}

void SqlCellAccessDialog::_map_remove()
{
    if (!_cur)
        return;
    // Reduces the selected cells to distinct rows, highest first, so that a removal does not shift
    // the rows still to go. Rows 1 and 3 are removed as 3, then 1; the other way round, removing
    // row 1 would turn old row 3 into row 2.
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& i : _map_table->selectionModel()->selectedIndexes())
        rows.insert(i.row());
    if (rows.empty())
        return;
    const Value maps = _cur->get(u"mappings");
    if (maps.is_list()) {
        List list = maps.as_list();
        for (int r : rows) {
            if (r < list.size())
                list.remove_at(r);
        }
    }
    changed = true;
    _fill_map_table();
}

void SqlCellAccessDialog::_map_all_columns()
{
    if (!_cur)
        return;
    // With no columns loaded yet, this call just starts the load and returns. _on_columns calls
    // the method again once the names are in.
    if (_loaded_columns.isEmpty()) {
        _map_after_load = true;
        _load_columns();
        return;
    }
    Value maps = _cur->get(u"mappings");
    if (!maps.is_list()) {
        maps = List();
        _cur->set(QStringLiteral("mappings"), maps);
    }
    List list = maps.as_list();
    // Column names are compared without regard to case. Each added name joins the set at once, so
    // a name that was loaded twice, from tables in two schemas, is mapped once.
    QSet<QString> mapped;
    for (const Value& m : list)
        mapped.insert(str(m, u"column").toLower());
    const QString key = str(Value(*_cur), u"key_column").toLower();
    int added = 0;
    for (const QString& c : _loaded_columns) {
        if (mapped.contains(c.toLower()))
            continue;
        mapped.insert(c.toLower());
        // New rows read their column, and write it too unless it is the key. With key column
        // OrderID, Qty gets both ticks and orderid gets Read alone.
        list.append(Value(sca::new_mapping(c, QString(), true, c.toLower() != key)));
        ++added;
    }
    if (added > 0) {
        changed = true;
        _fill_map_table();
    }
    set_status(_db_status, OK_SS,
               QStringLiteral("Added %1 column(s) to the mapping. Now fill in the tags (Match Tags\u2026 does it by "
                              "name).")
                   .arg(added));
}

void SqlCellAccessDialog::_match_tags()
{
    if (!_cur)
        return;
    const Value maps = _cur->get(u"mappings");
    if (!maps.is_list() || maps.as_list().empty())
        return;
    const List list = maps.as_list();
    QStringList names;
    if (_tag_source) {
        for (const Value& t : _tag_source())
            names << str(t, u"name");
    }
    const QString proposal = proposed_prefix(list);
    const std::optional<QString> prefix = prompter_.get_text(
        this, QStringLiteral("Match Tags"),
        QStringLiteral("Tag name = prefix + column name (case-insensitive).\nE.g. prefix  Recipe1.  matches column "
                       "Qty to tag Recipe1.Qty.\nLeave empty to match tags named exactly like the columns.\n\n"
                       "Prefix:"),
        proposal);
    // No value ends the action. An empty prefix is a valid answer and goes on, matching tags named
    // exactly like the columns.
    if (!prefix)
        return;
    // The matches are written into the mapping records themselves, so the table is redrawn from
    // them and the count below, which runs over the same list, takes in the tags just filled.
    const int n = sca::match_tags(list, names, *prefix);
    if (n > 0) {
        changed = true;
        _fill_map_table();
    }
    int missing = 0;
    for (const Value& m : list) {
        if (str(m, u"tag").isEmpty())
            ++missing;
    }
    QString text = QStringLiteral("Matched %1 tag(s).").arg(n);
    if (missing > 0)
        text += QStringLiteral(" %1 column(s) still have no tag.").arg(missing);
    set_status(_db_status, n > 0 ? OK_SS : ERR_SS, text);
}

}  // namespace hmi::sql_ui
