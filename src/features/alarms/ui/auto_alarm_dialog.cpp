/*
 * Edits a set of Auto Alarm routines, one at a time, in a single form. `_routines` holds the
 * records, while the widgets hold the live state of the routine at `_cur_routine`;
 * `_alarm_conditions` runs parallel to the alarm table, and the condition table shows the entry at
 * `_current_alarm_row`. Data moves outwards in steps: condition cells into `_alarm_conditions`,
 * then the whole form into the routine's record. Each step must happen before the matching index
 * moves, or the edits land in another alarm or routine. Generate && Save stores the form,
 * validates the set, runs the caller's check and only then accepts.
 */
#include "features/alarms/ui/auto_alarm_dialog.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "features/alarms/core/auto_alarm_config.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace hmi {

namespace {

constexpr const char* C_PANEL_BG = "#f0f2f7";
// The labels in these lists are also the values stored in the condition records, so rewording one
// changes how saved configurations load: a stored type that no longer matches reads as the first
// entry. The first entry of each list is therefore its default.
const QStringList JOIN_LABELS{QStringLiteral("AND"), QStringLiteral("OR")};
const QStringList CONDITION_TYPES{QStringLiteral("BOOL Tag"), QStringLiteral("Raw ST")};
const QStringList ONOFF_LABELS{QStringLiteral("ON"), QStringLiteral("OFF")};
const QString BOOL_TAG = QStringLiteral("BOOL Tag");
const QString RAW_ST = QStringLiteral("Raw ST");
const QString SELECT_PROMPT = QStringLiteral("Select an Alarm row below to edit its conditions.");
const QString UNNAMED = QStringLiteral("(unnamed)");

// Columns of the condition table, in the order of its header labels.
enum CondColumn { COL_JOIN = 0, COL_TYPE = 1, COL_VALUE = 2, COL_ONOFF = 3 };

// A new record with the same keys and values: nested lists stay shared, and
// nothing here writes into them.
Dict top_level_copy(const Dict& d)
{
    Dict c;
    c.update(d);
    return c;
}

// A missing or null key reads as empty text; a value of another type is converted, so the integer
// id 100 shows as "100".
QString text_key(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    if (v == nullptr || v->is_null())
        return QString();
    return v->is_string() ? v->as_string() : py_str(*v);
}

QString cell_text(const QTableWidget* table, int row, int col)
{
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text() : QString();
}

// Falls back to the first item, which needs a list that is not empty: an absent "onoff" gives
// "ON", an unknown type "BOOL Tag".
QString one_of(const QString& text, const QStringList& items)
{
    return items.contains(text) ? text : items.front();
}

// The fallback serves cells without a combo box, such as the ON/OFF cell of a Raw ST row.
QString combo_text(const QTableWidget* table, int row, int col, const QString& fallback)
{
    const auto* combo = qobject_cast<QComboBox*>(table->cellWidget(row, col));
    return combo ? combo->currentText() : fallback;
}

}  // namespace

// Builds every widget first and loads the routines last, because loading writes to the form, both
// tables and the Delete button. `check` gets the validated result before the dialog closes and
// returns an error text, or an empty one to let it close; it may be left unset.
AutoAlarmDialog::AutoAlarmDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags,
                                 const List& existing_sources, widgets::Prompter& prompter, QWidget* parent,
                                 ResultCheck check)
    : QDialog(parent)
    , _tag_source(std::move(tag_source))
    , _add_tags(std::move(add_tags))
    , prompter_(prompter)
    , check_(std::move(check))
{
    setWindowTitle(QStringLiteral("Auto Alarms"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(760, 640);
    resize(860, 760);
    setStyleSheet(QStringLiteral("background:") + QLatin1StringView(C_PANEL_BG) + QStringLiteral("; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);

    auto* routines_box = new QGroupBox(QStringLiteral("Routines"), this);
    auto* routines_row = new QHBoxLayout(routines_box);
    routines_row->addWidget(new QLabel(QStringLiteral("Routine:"), routines_box));
    _routine_combo = new QComboBox(routines_box);
    _routine_combo->setMinimumWidth(220);
    _routine_combo->setToolTip(QStringLiteral(
        "Each Auto Alarm routine has its own Target Tag and alarm list -- the Target Tag takes the ID of "
        "whichever of THAT routine's alarms is active."));
    routines_row->addWidget(_routine_combo, 1);
    btn_rt_add_ = new QPushButton(QStringLiteral("+ Add Routine"), routines_box);
    routines_row->addWidget(btn_rt_add_);
    _btn_rt_del = new QPushButton(QStringLiteral("Delete Routine"), routines_box);
    routines_row->addWidget(_btn_rt_del);
    layout->addWidget(routines_box);
    connect(_routine_combo, &QComboBox::currentIndexChanged, this, &AutoAlarmDialog::_on_routine_combo_changed);
    connect(btn_rt_add_, &QPushButton::clicked, this, &AutoAlarmDialog::_add_routine);
    connect(_btn_rt_del, &QPushButton::clicked, this, &AutoAlarmDialog::_delete_routine);

    auto* settings_box = new QGroupBox(QStringLiteral("Routine Settings"), this);
    auto* form = new QFormLayout(settings_box);
    _name_edit = new QLineEdit(QString::fromLatin1(AUTO_ALARM_DEFAULT_NAME), settings_box);
    // textEdited fires for typing only, not for setText(), so loading a routine does not run the
    // rename handler.
    connect(_name_edit, &QLineEdit::textEdited, this, &AutoAlarmDialog::_on_name_edited);
    form->addRow(QStringLiteral("Routine Name:"), _name_edit);
    _target_field = new widgets::TagField(_tag_source, _add_tags, prompter_,
                                          QString::fromLatin1(AUTO_ALARM_DEFAULT_TARGET), settings_box);
    form->addRow(QStringLiteral("Target Tag:"), _target_field);
    _start_id_spin = new QSpinBox(settings_box);
    _start_id_spin->setRange(1, 999999);
    _start_id_spin->setValue(int(AUTO_ALARM_DEFAULT_START_ID));
    _start_id_spin->setToolTip(QString::fromUtf16(
        u"Proposed ID for the next \"+ Add Alarm\" row -- each alarm's ID is editable in the table below "
        u"afterward, so this is only a starting suggestion, not a fixed base."));
    form->addRow(QStringLiteral("Start ID:"), _start_id_spin);
    layout->addWidget(settings_box);

    auto* help = new QLabel(QString::fromUtf16(
        u"One Alarm per row below \u2014 double-click (or select + F2) to edit its ID or Message directly; ID must "
        u"be a unique whole number, Message is required. That ID is written to the Target Tag above whenever the "
        u"row's own Conditions (edited below) combine to TRUE; the Target Tag resets to 0 once none of them are."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);

    auto* cond_box = new QGroupBox(QStringLiteral("Conditions"), this);
    auto* cond_layout = new QVBoxLayout(cond_box);
    auto* cond_help = new QLabel(QString::fromUtf16(
        u"Conditions for whichever Alarm row is selected below, combined top-to-bottom by each row's own Join "
        u"(the first row's Join is ignored). Type picks the input: \"BOOL Tag\" checks one tag's ON/OFF state "
        u"(double-click the Tag cell to browse); \"Raw ST\" is a free-form ST boolean expression for anything a "
        u"plain tag check can't express (e.g. \"Tank_Level > Tank_Setpoint\") \u2014 double-click a Raw ST cell "
        u"for a bigger editor with tag-name autocomplete."),
                                 cond_box);
    cond_help->setWordWrap(true);
    cond_layout->addWidget(cond_help);
    _cond_target_lbl = new QLabel(SELECT_PROMPT, cond_box);
    _cond_target_lbl->setStyleSheet(QStringLiteral("color:#2563ab; font-weight:bold;"));
    cond_layout->addWidget(_cond_target_lbl);
    _cond_table = new QTableWidget(0, 4, cond_box);
    _cond_table->setHorizontalHeaderLabels(
        {QStringLiteral("Join"), QStringLiteral("Type"), QStringLiteral("Tag / Raw ST"), QStringLiteral("ON/OFF")});
    QHeaderView* ch = _cond_table->horizontalHeader();
    ch->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ch->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ch->setSectionResizeMode(2, QHeaderView::Stretch);
    ch->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    _cond_table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    _cond_table->setMaximumHeight(160);
    // Double-click is left out of the triggers because _on_cond_cell_double_clicked() opens a
    // picker or editor for it; F2 or typing still edits the cell in place.
    _cond_table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(_cond_table, &QTableWidget::itemChanged, this, [this] { _on_cond_table_changed(); });
    connect(_cond_table, &QTableWidget::cellDoubleClicked, this, &AutoAlarmDialog::_on_cond_cell_double_clicked);
    // Stays disabled until an alarm is selected, since conditions typed without one would have
    // nowhere to be stored.
    _cond_table->setEnabled(false);
    cond_layout->addWidget(_cond_table);
    auto* cond_buttons = new QHBoxLayout;
    _btn_cond_add = new QPushButton(QStringLiteral("+ Row"), cond_box);
    _btn_cond_del = new QPushButton(QStringLiteral("- Row"), cond_box);
    connect(_btn_cond_add, &QPushButton::clicked, this, &AutoAlarmDialog::_add_cond_row);
    connect(_btn_cond_del, &QPushButton::clicked, this, &AutoAlarmDialog::_delete_cond_rows);
    _btn_cond_add->setEnabled(false);
    _btn_cond_del->setEnabled(false);
    cond_buttons->addWidget(_btn_cond_add);
    cond_buttons->addWidget(_btn_cond_del);
    cond_buttons->addStretch();
    cond_layout->addLayout(cond_buttons);
    layout->addWidget(cond_box);

    _table = new QTableWidget(0, 2, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Message")});
    _table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    _table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Only the selection is watched here. IDs and messages stay in their cells until
    // _store_current_routine() reads them, unlike conditions, which are stored at each change.
    connect(_table, &QTableWidget::itemSelectionChanged, this, &AutoAlarmDialog::_on_alarm_selection_changed);
    layout->addWidget(_table, 1);

    auto* bottom = new QHBoxLayout;
    btn_add_ = new QPushButton(QStringLiteral("+ Add Alarm"), this);
    btn_del_ = new QPushButton(QStringLiteral("Delete Alarm"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_generate_ = new QPushButton(QStringLiteral("Generate && Save"), this);
    btn_generate_->setStyleSheet(
        QStringLiteral("background:#2563ab; color:white; font-weight:bold; padding:5px 14px;"));
    connect(btn_add_, &QPushButton::clicked, this, &AutoAlarmDialog::_add_row);
    connect(btn_del_, &QPushButton::clicked, this, &AutoAlarmDialog::_delete_rows);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_generate_, &QPushButton::clicked, this, &AutoAlarmDialog::_generate);
    bottom->addWidget(btn_add_);
    bottom->addWidget(btn_del_);
    bottom->addStretch();
    bottom->addWidget(cancel);
    bottom->addWidget(btn_generate_);
    layout->addLayout(bottom);

    // Top-level copies are enough to keep the caller's records unchanged on Cancel: storing a
    // routine replaces whole keys, and its "alarms" key gets a newly built list instead of edits
    // to the shared one.
    for (const Value& source : existing_sources)
        if (source.is_dict())
            _routines.append(Value(top_level_copy(source.as_dict())));
    // The form needs a routine to show, so the set is never left empty; _delete_routine() keeps
    // the same rule.
    if (_routines.empty())
        _routines.append(Value(Dict{{QStringLiteral("name"), Value(QString::fromLatin1(AUTO_ALARM_DEFAULT_NAME))},
                                    {QStringLiteral("target_tag"), Value(QString::fromLatin1(AUTO_ALARM_DEFAULT_TARGET))},
                                    {QStringLiteral("start_id"), Value(AUTO_ALARM_DEFAULT_START_ID)},
                                    {QStringLiteral("alarms"), Value(List())}}));
    _rebuild_routine_combo(0);
}

// ---- the routine set

void AutoAlarmDialog::_rebuild_routine_combo(int select)
{
    {
        // Clearing and refilling the combo box moves its current index. Unblocked, each move would
        // store the form into whatever routine `_cur_routine` names, which after a deletion is a
        // different one. _show_routine() is called by hand below instead.
        const QSignalBlocker block(_routine_combo);
        _routine_combo->clear();
        for (const Value& rt : _routines) {
            const QString name = rt.is_dict() ? text_key(rt.as_dict(), u"name") : QString();
            _routine_combo->addItem(name.isEmpty() ? UNNAMED : name);
        }
        _routine_combo->setCurrentIndex(select);
    }
    _show_routine(select);
}

void AutoAlarmDialog::_show_routine(int idx)
{
    _cur_routine = idx;
    _load_existing_source(_routines[idx].is_dict() ? _routines[idx].as_dict() : Dict());
    _btn_rt_del->setEnabled(_routines.size() > 1);
}

// Writes the form into the record at `_cur_routine`. It has to run before that index changes and
// before anything reads `_routines` as a whole, since the record is out of date while its routine
// is on screen.
void AutoAlarmDialog::_store_current_routine()
{
    if (_cur_routine < 0 || _cur_routine >= _routines.size())
        return;
    _sync_current_alarm_conditions();
    List alarms;
    for (int r = 0; r < _table->rowCount(); ++r) {
        const QString id_text = cell_text(_table, r, 0).trimmed();
        // An ID that does not parse is kept as the typed text, so it is still there to correct
        // after switching routines, and validation sees what was entered. " 12 " is trimmed and
        // stored as the integer 12.
        const std::optional<std::int64_t> id = parse_alarm_id(Value(id_text));
        const Value conditions = r < _alarm_conditions.size() ? _alarm_conditions[r] : Value(List());
        alarms.append(Value(Dict{{QStringLiteral("id"), id ? Value(*id) : Value(id_text)},
                                 {QStringLiteral("message"), Value(cell_text(_table, r, 1).trimmed())},
                                 {QStringLiteral("conditions"), conditions}}));
    }
    // `rt` is a handle to the record inside `_routines`, so these calls change the record itself.
    // Keys the form does not show, such as routine_id, stay in place.
    Dict rt = _routines[_cur_routine].as_dict();
    rt.set(QStringLiteral("name"), Value(_name_edit->text().trimmed()));
    rt.set(QStringLiteral("target_tag"), Value(_target_field->value()));
    rt.set(QStringLiteral("start_id"), Value(_start_id_spin->value()));
    rt.set(QStringLiteral("alarms"), Value(alarms));
}

void AutoAlarmDialog::_on_routine_combo_changed(int idx)
{
    // The combo box already shows the new routine here, but `_cur_routine` still names the old
    // one, whose edits are in the widgets. Storing first and showing second puts them in the right
    // record. An index of -1 means no selection and is ignored.
    if (idx < 0 || idx == _cur_routine)
        return;
    _store_current_routine();
    _show_routine(idx);
}

void AutoAlarmDialog::_on_name_edited(const QString& text)
{
    if (_cur_routine < 0 || _cur_routine >= _routine_combo->count())
        return;
    const QString name = text.trimmed();
    _routine_combo->setItemText(_cur_routine, name.isEmpty() ? UNNAMED : name);
}

void AutoAlarmDialog::_add_routine()
{
    // The name and start ID proposed below are worked out from `_routines`, so the edits on screen
    // must be in there first.
    _store_current_routine();
    _routines.append(Value(Dict{{QStringLiteral("name"), Value(next_routine_name(_routines))},
                                {QStringLiteral("target_tag"), Value(QString())},
                                {QStringLiteral("start_id"), Value(next_start_id(_routines))},
                                {QStringLiteral("alarms"), Value(List())}}));
    _rebuild_routine_combo(int(_routines.size()) - 1);
    _name_edit->setFocus();
    _name_edit->selectAll();
}

void AutoAlarmDialog::_delete_routine()
{
    if (_routines.size() <= 1)
        return;
    const Dict rt = _routines[_cur_routine].as_dict();
    QString name = _name_edit->text().trimmed();
    if (name.isEmpty())
        name = UNNAMED;
    QString text = QStringLiteral("Delete Auto Alarm routine \"") + name + QStringLiteral("\"?");
    // Only a routine that came from the project carries a routine_id; one added in this session
    // has no generated code to remove, and the question says nothing about it.
    if (const Value* rid = rt.find(u"routine_id"); rid != nullptr && !rid->is_null())
        text += QStringLiteral("\n\nIts generated ST routine will be removed from the project when you click "
                               "Generate & Save.");
    if (prompter_.question(this, QStringLiteral("Delete Routine"), text, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    // The form is not stored first, as it shows the routine being dropped; the others were stored
    // when they left the screen. The previous routine is shown next: deleting index 2 shows 1,
    // deleting index 0 shows the new 0.
    _routines.remove_at(_cur_routine);
    _rebuild_routine_combo(std::max(0, _cur_routine - 1));
}

// ---- loading one configuration

void AutoAlarmDialog::_load_existing_source(const Dict& source)
{
    if (const QString name = text_key(source, u"name"); !name.isEmpty())
        _name_edit->setText(name);
    // A target that is present but empty stays empty, as in a routine just added; the default
    // fills in only when the key is absent.
    _target_field->edit()->setText(source.contains(u"target_tag") ? text_key(source, u"target_tag")
                                                                   : QString::fromLatin1(AUTO_ALARM_DEFAULT_TARGET));
    // A start_id that is no whole number (no writer makes one) reads as the default.
    std::int64_t start = AUTO_ALARM_DEFAULT_START_ID;
    if (const Value* s = source.find(u"start_id"); s != nullptr && !s->is_null())
        start = py_int(*s).value_or(AUTO_ALARM_DEFAULT_START_ID);
    // The spin box holds 1 to 999999, so a stored 0 shows as 1. Clamping in 64 bits comes before
    // the cast to int, which could otherwise wrap a large value.
    _start_id_spin->setValue(int(std::clamp<std::int64_t>(start, _start_id_spin->minimum(), _start_id_spin->maximum())));

    const Value* a = source.find(u"alarms");
    const List alarms = a != nullptr && a->is_list() ? a->as_list() : List();
    {
        const QSignalBlocker block(_table);
        _table->setRowCount(0);
        for (qsizetype i = 0; i < alarms.size(); ++i) {
            const Dict alarm = alarms[i].is_dict() ? alarms[i].as_dict() : Dict();
            const int row = _table->rowCount();
            _table->insertRow(row);
            // An alarm without an id is numbered by its position from the start ID: with start 100
            // the third alarm gets 102. An id that is present but null shows as an empty cell.
            const QString id = alarm.contains(u"id") ? text_key(alarm, u"id") : QString::number(start + i);
            _table->setItem(row, 0, new QTableWidgetItem(id));
            _table->setItem(row, 1, new QTableWidgetItem(text_key(alarm, u"message")));
        }
    }
    // Each condition record is copied too, so `_alarm_conditions` is independent of the source's
    // lists. It gets one entry per alarm, even for a malformed one, to stay in step with the table
    // rows.
    _alarm_conditions = List();
    for (const Value& alarm : alarms) {
        List copies;
        const Value* c = alarm.is_dict() ? alarm.as_dict().find(u"conditions") : nullptr;
        if (c != nullptr && c->is_list())
            for (const Value& cond : c->as_list())
                copies.append(cond.is_dict() ? Value(top_level_copy(cond.as_dict())) : cond);
        _alarm_conditions.append(Value(copies));
    }
    // The condition table may still show an alarm of the previous routine. With the index at -1,
    // the selection change caused below stores nothing, so those rows cannot overwrite the new
    // routine's first alarm.
    _current_alarm_row = -1;
    _load_conditions_for_row(-1);
    if (!alarms.empty())
        _table->selectRow(0);
    else
        _add_row();
}

// ---- the alarm table

int AutoAlarmDialog::_next_default_id() const
{
    // Proposes one more than the highest ID in the table, but never less than the start ID. With
    // start 100, an empty table gives 100, rows 100 and 105 give 106, and a lone row 7 gives 100.
    // Cells that do not parse are passed over.
    std::int64_t best = std::int64_t(_start_id_spin->value()) - 1;
    for (int r = 0; r < _table->rowCount(); ++r)
        if (const QTableWidgetItem* item = _table->item(r, 0))
            if (auto id = parse_alarm_id(Value(item->text())))
                best = std::max(best, *id);
    return int(best + 1);
}

void AutoAlarmDialog::_add_row()
{
    const int proposal = _next_default_id();
    const int row = _table->rowCount();
    {
        const QSignalBlocker block(_table);
        _table->insertRow(row);
        _table->setItem(row, 0, new QTableWidgetItem(QString::number(proposal)));
        _table->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    // The entry must exist before the row is selected: the selection handler treats a row beyond
    // the end of `_alarm_conditions` as no selection.
    _alarm_conditions.insert(row, Value(List()));
    _table->selectRow(row);
    // Selecting a row that was already current emits no change.
    if (_current_alarm_row != row)
        _on_alarm_selection_changed();
}

void AutoAlarmDialog::_delete_rows()
{
    _sync_current_alarm_conditions();
    // A row appears once per selected cell, and the set reduces that to one. Rows are then removed
    // from the highest down, so the remaining numbers stay valid: for 1 and 3, removing 3 first
    // leaves 1 where it was. Table row and conditions entry go together.
    std::set<int> rows;
    for (const QTableWidgetItem* item : _table->selectedItems())
        rows.insert(item->row());
    // No alarm is edited while rows go, so no selection change stores the
    // shown conditions into another alarm's list.
    _current_alarm_row = -1;
    {
        const QSignalBlocker block(_table);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            _table->removeRow(*it);
            if (*it < _alarm_conditions.size())
                _alarm_conditions.remove_at(*it);
        }
    }
    _load_conditions_for_row(-1);
}

void AutoAlarmDialog::_on_alarm_selection_changed()
{
    // `_current_alarm_row` and the condition table still belong to the alarm being left, so its
    // conditions are stored before either changes. With several rows selected, the table's current
    // row is the one edited.
    _sync_current_alarm_conditions();
    const int row = _table->currentRow();
    _current_alarm_row = row >= 0 && row < _alarm_conditions.size() ? row : -1;
    _load_conditions_for_row(_current_alarm_row);
}

// ---- the condition table

void AutoAlarmDialog::_load_conditions_for_row(int row)
{
    const bool valid = row >= 0 && row < _alarm_conditions.size();
    {
        // Filling cells emits itemChanged, and its handler would store the half-filled table over
        // the alarm's conditions. Callers must have stored the previous alarm already, because its
        // rows are thrown away here.
        const QSignalBlocker block(_cond_table);
        _cond_table->setRowCount(0);
        if (valid) {
            const List conds = _alarm_conditions[row].is_list() ? _alarm_conditions[row].as_list() : List();
            for (qsizetype i = 0; i < conds.size(); ++i) {
                const Dict c = conds[i].is_dict() ? conds[i].as_dict() : Dict();
                const int r = _cond_table->rowCount();
                _cond_table->insertRow(r);
                QComboBox* join = make_combo(JOIN_LABELS, text_key(c, u"join"), true);
                // The first row has nothing before it to join to, so its combo box is disabled. A
                // missing join shows as AND.
                join->setEnabled(r != 0);
                _cond_table->setCellWidget(r, COL_JOIN, join);
                const QString type = one_of(text_key(c, u"type"), CONDITION_TYPES);
                _cond_table->setCellWidget(r, COL_TYPE, make_combo(CONDITION_TYPES, type, false));
                _set_cond_row_fields(r, type, text_key(c, u"value"), one_of(text_key(c, u"onoff"), ONOFF_LABELS));
            }
        }
    }
    _cond_table->setEnabled(valid);
    _btn_cond_add->setEnabled(valid);
    _btn_cond_del->setEnabled(valid);
    if (valid) {
        const QString message = cell_text(_table, row, 1).trimmed();
        _cond_target_lbl->setText(QStringLiteral("Editing conditions for: ") +
                                  (message.isEmpty() ? QStringLiteral("(unnamed alarm)") : message));
    } else {
        _cond_target_lbl->setText(SELECT_PROMPT);
    }
}

// Makes a cell combo box for the condition table, which takes ownership of it through
// setCellWidget(). With `wire` true a change just stores the conditions; with false, used for the
// Type column, it also rebuilds the rest of the row.
QComboBox* AutoAlarmDialog::make_combo(const QStringList& items, const QString& initial, bool wire)
{
    auto* combo = new QComboBox;
    combo->addItems(items);
    if (items.contains(initial))
        combo->setCurrentText(initial);
    // Connected only after the initial text is set. The combo box is not covered by the table's
    // signal blocker, so an earlier connection would store conditions while the row is still being
    // built.
    if (wire)
        connect(combo, &QComboBox::currentTextChanged, this, [this] { _on_cond_table_changed(); });
    else
        connect(combo, &QComboBox::currentTextChanged, this, [this, combo] { _on_cond_type_changed(combo); });
    return combo;
}

// Gives a row the cells its type needs: a BOOL Tag has an ON/OFF combo box, a Raw ST row a blank
// cell that cannot be edited. Callers block the table's signals, since setItem() would report each
// cell as an edit.
void AutoAlarmDialog::_set_cond_row_fields(int r, const QString& itype, const QString& value, const QString& onoff)
{
    _cond_table->setItem(r, COL_VALUE, new QTableWidgetItem(value));
    if (itype == BOOL_TAG) {
        _cond_table->setCellWidget(r, COL_ONOFF, make_combo(ONOFF_LABELS, onoff, true));
    } else {
        _cond_table->removeCellWidget(r, COL_ONOFF);
        auto* blank = new QTableWidgetItem(QString());
        blank->setFlags(blank->flags() & ~Qt::ItemIsEditable);
        _cond_table->setItem(r, COL_ONOFF, blank);
    }
}

// Rows shift when others are deleted, so a combo box is looked up at the time of the change
// instead of remembering a row number.
int AutoAlarmDialog::row_of_combo(QComboBox* combo) const
{
    for (int r = 0; r < _cond_table->rowCount(); ++r)
        if (_cond_table->cellWidget(r, COL_TYPE) == combo)
            return r;
    return -1;
}

void AutoAlarmDialog::_on_cond_type_changed(QComboBox* combo)
{
    const int row = row_of_combo(combo);
    if (row < 0)
        return;
    {
        const QSignalBlocker block(_cond_table);
        // The value is cleared because a tag name and an ST expression are not interchangeable.
        // Until a new one is entered, the row is missing from the stored conditions, as empty
        // values are skipped.
        _set_cond_row_fields(row, combo->currentText(), QString(), QStringLiteral("ON"));
    }
    _sync_current_alarm_conditions();
}

void AutoAlarmDialog::_on_cond_table_changed()
{
    _sync_current_alarm_conditions();
}

void AutoAlarmDialog::_add_cond_row()
{
    if (_current_alarm_row < 0)
        return;
    {
        const QSignalBlocker block(_cond_table);
        const int r = _cond_table->rowCount();
        _cond_table->insertRow(r);
        QComboBox* join = make_combo(JOIN_LABELS, QStringLiteral("AND"), true);
        join->setEnabled(r != 0);
        _cond_table->setCellWidget(r, COL_JOIN, join);
        _cond_table->setCellWidget(r, COL_TYPE, make_combo(CONDITION_TYPES, BOOL_TAG, false));
        _set_cond_row_fields(r, BOOL_TAG, QString(), QStringLiteral("ON"));
    }
    // A new row has no value yet, so nothing is stored for it. It exists only in the table and
    // disappears if another alarm is selected before it is filled in.
    _sync_current_alarm_conditions();
}

void AutoAlarmDialog::_delete_cond_rows()
{
    std::set<int> rows;
    for (const QTableWidgetItem* item : _cond_table->selectedItems())
        rows.insert(item->row());
    // Join and Type cells hold combo boxes without table items, so a selection made only there is
    // missing from selectedItems(). The model indexes cover it.
    for (const QModelIndex& index : _cond_table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    {
        const QSignalBlocker block(_cond_table);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            _cond_table->removeRow(*it);
        // Whatever row is now first must not offer a join. Its former choice is dropped too,
        // because _current_cond_rows() writes no join for row 0.
        if (_cond_table->rowCount() > 0)
            if (QWidget* join = _cond_table->cellWidget(0, COL_JOIN))
                join->setEnabled(false);
    }
    _sync_current_alarm_conditions();
}

// Reads the condition table into new records. Rows with an empty value are left out: Pump_Run ON,
// a blank row and an OR row of Raw ST "Level > 5" give two records, the first with "onoff" and no
// "join", the second with "join" OR and no "onoff".
List AutoAlarmDialog::_current_cond_rows() const
{
    List out;
    for (int r = 0; r < _cond_table->rowCount(); ++r) {
        const QString type = combo_text(_cond_table, r, COL_TYPE, BOOL_TAG);
        const QString value = cell_text(_cond_table, r, COL_VALUE).trimmed();
        if (value.isEmpty())
            continue;
        Dict rec{{QStringLiteral("type"), Value(type)}, {QStringLiteral("value"), Value(value)}};
        if (r > 0)
            rec.set(QStringLiteral("join"), Value(combo_text(_cond_table, r, COL_JOIN, QStringLiteral("AND"))));
        if (type == BOOL_TAG)
            rec.set(QStringLiteral("onoff"), Value(combo_text(_cond_table, r, COL_ONOFF, QStringLiteral("ON"))));
        out.append(Value(rec));
    }
    return out;
}

// Replaces the alarm's entry with a new list instead of editing the old one, so a list already
// handed to a routine record does not change with it. A row of -1 means no alarm is being edited,
// and the call does nothing.
void AutoAlarmDialog::_sync_current_alarm_conditions()
{
    if (_current_alarm_row < 0 || _current_alarm_row >= _alarm_conditions.size())
        return;
    _alarm_conditions[_current_alarm_row] = Value(_current_cond_rows());
}

void AutoAlarmDialog::_on_cond_cell_double_clicked(int row, int col)
{
    if (col != COL_VALUE)
        return;
    const QString type = combo_text(_cond_table, row, COL_TYPE, BOOL_TAG);
    const QString current = cell_text(_cond_table, row, COL_VALUE);
    if (type == RAW_ST) {
        // The editor writes its text into `node`, which both sides share, so the text can still be
        // read after the editor is deleted. Cancelling leaves the cell as it was.
        Dict node{{QStringLiteral("text"), Value(current)}};
        auto* editor = new widgets::RawConditionEditDialog(node, _tag_source, _add_tags, prompter_, this);
        const int code = prompter_.exec(editor);
        delete editor;
        if (code != QDialog::Accepted)
            return;
        _cond_table->setItem(row, COL_VALUE, new QTableWidgetItem(text_key(node, u"text")));
        _sync_current_alarm_conditions();
        return;
    }
    const std::optional<QString> chosen =
        widgets::pick_tag(prompter_, this, widgets::resolve_tags(_tag_source), _add_tags, current);
    // Closing the picker and choosing an empty name both keep the current tag.
    if (!chosen || chosen->isEmpty())
        return;
    _cond_table->setItem(row, COL_VALUE, new QTableWidgetItem(*chosen));
    _sync_current_alarm_conditions();
}

// ---- Generate && Save

void AutoAlarmDialog::_generate()
{
    // Validation reads `_routines`, not the widgets, so the routine on screen has to be stored
    // first.
    _store_current_routine();
    const AutoAlarmOutcome outcome = generate_auto_alarms(_routines);
    if (!outcome.result) {
        // Brings the routine with the problem on screen before the message appears. Changing the
        // combo box index stores the current routine and loads the other, so nothing typed is
        // lost.
        if (outcome.failing_index != _cur_routine)
            _routine_combo->setCurrentIndex(outcome.failing_index);
        prompter_.warning(this, QStringLiteral("Auto Alarms"), outcome.message);
        return;
    }
    // The routines are generated before the window goes, so a generation
    // error leaves every edit here to be mended.
    if (check_) {
        if (const QString message = check_(*outcome.result); !message.isEmpty()) {
            prompter_.warning(this, QStringLiteral("Auto Alarms"), message);
            return;
        }
    }
    // Set before accept(), because the accepted handler runs inside that call and reads result().
    // On the ways out above, and on Cancel, it is not set.
    result_ = outcome.result;
    accept();
}

}  // namespace hmi
