/*
 * Provides the tables, fields and popups that edit a step's actions, times, transitions and the
 * sequence's override rules. Dict and List act as shared handles here, so the editors write each
 * edit straight into the record they were given, and there is no apply step; the Close button only
 * ends the dialog. The editors that own a list in the record pass it to a TermRowTable, which
 * changes it in place. Edits travel outwards through `changed` signals to whoever opened the
 * editor. Values are loaded with signals blocked or before the connections are made, so that
 * showing a record is not reported as editing it.
 */
#include "features/sequence/ui/step_editors.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/sequence/sequence_record.h"
#include "widgets/st/raw_st_editor.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/tag_completion.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace hmi {

namespace seq = logic::sequence;

namespace {

// The list under `key`, created empty in the record when missing or not a
// list, so an editor always edits the list the record stores.
List ensure_list(Dict& rec, const QString& key)
{
    const Value* v = rec.find(key);
    if (v != nullptr && v->is_list())
        return v->as_list();
    List fresh;
    // The record and the returned handle refer to the same list, so what a caller appends later is
    // in the record without another `set`.
    rec.set(key, Value(fresh));
    return fresh;
}

QPushButton* accent_button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setStyleSheet(widgets::st::accent_button_style());
    return b;
}

// Close is the only button and it accepts: by then the edits are already in the record, so there
// is nothing to confirm or roll back.
QHBoxLayout* close_footer(QDialog* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* close = accent_button(QStringLiteral("Close"), dialog);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    return row;
}

// The spin boxes use -1 for "(none)", while the record stores null for it. Step 0 is a real number
// and is stored as 0.
Value target_value(int spin)
{
    return spin < 0 ? Value() : Value(spin);
}

}  // namespace

// In a QDialog push buttons are auto-default, so Return in a line edit would also click one of
// them. Only the buttons that exist at the time of the call are reached, so it is called last in a
// constructor and again for rows added later.
void no_auto_default(QWidget* root)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

// Resolves the source at each call, so tags added meanwhile are included. Nameless entries are
// left out.
QSet<QString> StepEditorContext::tag_names() const
{
    QSet<QString> names;
    for (const Value& t : widgets::resolve_tags(tag_source))
        if (const QString n = str(t, u"name"); !n.isEmpty())
            names.insert(n);
    return names;
}

// Cancelling and choosing an empty name both come back as nullopt, so callers need a single test.
// `prompter` must be set, as it is dereferenced without a check.
std::optional<QString> StepEditorContext::pick_tag(QWidget* parent, const QString& current) const
{
    std::optional<QString> chosen =
        widgets::pick_tag(*prompter, parent, widgets::resolve_tags(tag_source), add_tags, current, name_prefix());
    if (chosen && chosen->isEmpty())
        return std::nullopt;
    return chosen;
}

// ---------------------------------------------------------------------------

void PasteableTableWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        const QModelIndex index = currentIndex();
        // Paste is taken over only for an existing, editable item; on read-only or empty positions
        // the key goes to the base class like any other.
        QTableWidgetItem* current = index.isValid() ? item(index.row(), index.column()) : nullptr;
        if (current != nullptr && (current->flags() & Qt::ItemIsEditable)) {
            // Only the first clipboard line is used: "A", CR LF, "B" pastes "A". CR LF comes first
            // in the pattern so that it counts as one break. An empty clipboard text clears the
            // cell.
            const QString line = QApplication::clipboard()->text().split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))).value(0);
            // Setting a new item emits `itemChanged`, so the owner of the table stores a pasted
            // text the same way as a typed one.
            setItem(index.row(), index.column(), new QTableWidgetItem(line));
            event->accept();
            return;
        }
    }
    QTableWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

TermRowTable::TermRowTable(List rows_, const QString& mode_, StepEditorContext context, QWidget* parent)
    : QWidget(parent), rows(std::move(rows_)), mode(mode_), _ctx(std::move(context))
{
    QStringList headers;
    // Conditions have a JOIN column in front, which moves the others one to the right. Code
    // elsewhere must go through the `_col_` members and test `_col_join >= 0` before using the
    // join column.
    if (condition_mode()) {
        headers = {QStringLiteral("JOIN"), QStringLiteral("TAG_1"), QStringLiteral("OPR"), QStringLiteral("TAG_2"),
                   QStringLiteral("RAW_ST")};
        _col_join = 0;
        _col_tag1 = 1;
        _col_opr = 2;
        _col_tag2 = 3;
        _col_raw = 4;
    } else {
        headers = {QStringLiteral("TAG_1"), QStringLiteral("OPR"), QStringLiteral("TAG_2"), QStringLiteral("RAW_ST")};
    }
    _table = new PasteableTableWidget(0, int(headers.size()), this);
    _table->setHorizontalHeaderLabels(headers);
    _table->horizontalHeader()->setStretchLastSection(true);
    if (_col_join >= 0)
        _table->setColumnWidth(_col_join, 55);
    _table->setColumnWidth(_col_tag1, 150);
    _table->setColumnWidth(_col_opr, 55);
    _table->setColumnWidth(_col_tag2, 150);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // Double click is left out of the triggers on purpose, as it opens the tag browser or the raw
    // ST editor; an in-place editor would open on the same click.
    _table->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    connect(_table, &QTableWidget::itemChanged, this, &TermRowTable::_on_item_changed);
    connect(_table, &QTableWidget::cellDoubleClicked, this, &TermRowTable::_on_cell_double_clicked);
    // Uses the cache from the context when there is one, so that tables built with the same
    // context share it. Otherwise this table's two delegates share a new one.
    const std::shared_ptr<widgets::TagCompletionCache> cache =
        _ctx.completion_cache ? _ctx.completion_cache : std::make_shared<widgets::TagCompletionCache>();
    auto* whole = new widgets::TagCompleterDelegate(_ctx.tag_source, true, this, cache);
    _table->setItemDelegateForColumn(_col_tag1, whole);
    _table->setItemDelegateForColumn(_col_tag2, whole);
    _table->setItemDelegateForColumn(_col_raw, new widgets::TagCompleterDelegate(_ctx.tag_source, false, this, cache));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_table);
    auto* buttons = new QHBoxLayout;
    _btn_add = new QPushButton(QStringLiteral("+ Row"), this);
    _btn_delete = new QPushButton(QStringLiteral("- Row"), this);
    buttons->addWidget(_btn_add);
    buttons->addWidget(_btn_delete);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(_btn_add, &QPushButton::clicked, this, &TermRowTable::_add_row);
    connect(_btn_delete, &QPushButton::clicked, this, &TermRowTable::_delete_row);
    refresh();
}

// Gives -1 for a header this mode does not have. "TAG_2" is 3 in a condition table and 2 in an
// action table, and "JOIN" exists only in the former.
int TermRowTable::column_of(const QString& header) const
{
    for (int c = 0; c < _table->columnCount(); ++c)
        if (_table->horizontalHeaderItem(c)->text() == header)
            return c;
    return -1;
}

// Rebuilds each row from `rows`. The combo handlers capture their row index, so after a row is
// added or removed, or `rows` is replaced, this must run; otherwise a combo could write into the
// wrong record.
void TermRowTable::refresh()
{
    // Silences the table's items only. The combos are covered by the order below: each gets its
    // initial text before its handler is connected.
    const QSignalBlocker block(_table);
    _table->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const Value& rec = rows[i];
        const QString raw = str(rec, u"raw_st");
        if (_col_join >= 0) {
            auto* join = new QComboBox;
            // The first term has nothing before it to join to, so its combo is blank and disabled.
            // A `join` stored in that record is left as it is.
            if (i == 0) {
                join->addItem(QString());
                join->setEnabled(false);
            } else {
                for (const char* j : JOINER_OPRS)
                    join->addItem(QString::fromLatin1(j));
                const QString stored = str(rec, u"join").toUpper();
                // Case is ignored, so "or" shows as OR, and anything else, including a missing
                // value, shows as AND. Only the display is decided here; the record is not
                // rewritten.
                join->setCurrentText(stored == QStringLiteral("OR") ? stored : QStringLiteral("AND"));
                connect(join, &QComboBox::currentTextChanged, this,
                        [this, i](const QString& t) { _on_join_changed(i, t); });
            }
            _table->setCellWidget(i, _col_join, join);
        }
        _table->setItem(i, _col_tag1, new QTableWidgetItem(str(rec, u"tag1")));
        auto* opr = new QComboBox;
        if (condition_mode()) {
            for (const char* o : COMPARISON_OPRS)
                opr->addItem(QString::fromLatin1(o));
            const Value stored = rec.is_dict() ? rec.as_dict().get(u"opr", Value(QStringLiteral("="))) : Value();
            const QString text = stored.is_string() ? stored.as_string() : QString();
            // A missing operator is read as "=". For an unknown one `findText` gives -1, which
            // `max` turns into 0, the first entry of the list.
            opr->setCurrentIndex(std::max(0, opr->findText(text)));
        } else {
            opr->addItem(QStringLiteral("="));
        }
        opr->setEnabled(raw.isEmpty());
        connect(opr, &QComboBox::currentTextChanged, this, [this, i](const QString& t) { _on_opr_changed(i, t); });
        _table->setCellWidget(i, _col_opr, opr);
        _table->setItem(i, _col_tag2, new QTableWidgetItem(str(rec, u"tag2")));
        _table->setItem(i, _col_raw, new QTableWidgetItem(raw));
    }
}

void TermRowTable::enable_opr(int row, const QString& raw_st)
{
    if (QWidget* opr = _table->cellWidget(row, _col_opr))
        opr->setEnabled(raw_st.trimmed().isEmpty());
}

// Takes typed, pasted and browsed cell texts alike. For a row that holds a record, `rec` is a
// handle on it, so the text is in the sequence before `changed` is emitted. Columns are told apart
// by index because they differ between the two modes.
void TermRowTable::_on_item_changed(QTableWidgetItem* item)
{
    const int r = item->row();
    const int c = item->column();
    if (r < 0 || r >= rows.size())
        return;
    Dict rec = rows[r].is_dict() ? rows[r].as_dict() : Dict();
    const QString text = item->text();
    if (c == _col_tag1) {
        rec.set(QStringLiteral("tag1"), Value(text));
    } else if (c == _col_tag2) {
        rec.set(QStringLiteral("tag2"), Value(text));
    } else if (c == _col_raw) {
        rec.set(QStringLiteral("raw_st"), Value(text));
        // Raw ST text switches the row's operator combo off, and this keeps the combo in step
        // without rebuilding the table.
        enable_opr(r, text);
    }
    emit changed();
}

// The row is the index captured when the combo was built, so it is checked against the current
// size. Row 0 never gets a joiner from here.
void TermRowTable::_on_join_changed(int row, const QString& text)
{
    if (row >= rows.size() || row == 0 || text.isEmpty() || !rows[row].is_dict())
        return;
    rows[row].as_dict().set(QStringLiteral("join"), Value(text));
    emit changed();
}

void TermRowTable::_on_opr_changed(int row, const QString& text)
{
    if (row >= rows.size() || !rows[row].is_dict())
        return;
    rows[row].as_dict().set(QStringLiteral("opr"), Value(text));
    emit changed();
}

// Raw ST opens its own dialog, the two tag columns open the tag browser, and with no tags to offer
// nothing opens. A chosen tag is only set as the cell's text; `_on_item_changed` then stores it
// and emits `changed`.
void TermRowTable::_on_cell_double_clicked(int row, int column)
{
    if (column == _col_raw) {
        _edit_raw_st(row);
        return;
    }
    if (column != _col_tag1 && column != _col_tag2)
        return;
    if (widgets::resolve_tags(_ctx.tag_source).empty())
        return;
    QTableWidgetItem* item = _table->item(row, column);
    const std::optional<QString> chosen = _ctx.pick_tag(this, item != nullptr ? item->text() : QString());
    if (chosen && item != nullptr)
        item->setText(*chosen);
}

void TermRowTable::_edit_raw_st(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    // The dialog is a child of this table and `exec` runs a nested event loop. If the table is
    // destroyed meanwhile, the dialog goes with it and the QPointer becomes null, so the null test
    // must come before any member is touched.
    QPointer<widgets::RawStEditDialog> dialog = new widgets::RawStEditDialog(
        str(rows[row], u"raw_st"), _ctx.tag_source, *_ctx.prompter, _ctx.add_tags, mode, this);
    const int result = _ctx.prompter->exec(dialog);
    if (!dialog)
        return;
    // The text is copied out before the dialog is deleted, and the row is checked again afterwards
    // because `rows` may have changed while the dialog was open.
    const QString text = dialog->text();
    delete dialog.data();
    if (result != QDialog::Accepted || row >= rows.size() || !rows[row].is_dict())
        return;
    rows[row].as_dict().set(QStringLiteral("raw_st"), Value(text));
    {
        // The record already has the text. Without the blocker the item handler would store it
        // again and `changed` would be emitted twice.
        const QSignalBlocker block(_table);
        _table->setItem(row, _col_raw, new QTableWidgetItem(text));
    }
    enable_opr(row, text);
    emit changed();
}

// Appends to the list the record stores, then rebuilds so that the new row gets its combos and
// handlers.
void TermRowTable::_add_row()
{
    Dict rec{{QStringLiteral("tag1"), Value(QString())},
             {QStringLiteral("opr"), Value(QStringLiteral("="))},
             {QStringLiteral("tag2"), Value(QString())},
             {QStringLiteral("raw_st"), Value(QString())}};
    // Only conditions after the first carry a joiner: the first one added to an empty list has no
    // `join` key, the next starts with AND, and action rows never get one.
    if (condition_mode() && !rows.empty())
        rec.set(QStringLiteral("join"), Value(QStringLiteral("AND")));
    rows.append(Value(rec));
    refresh();
    emit changed();
}

void TermRowTable::_delete_row()
{
    // The current row is -1 when no cell is current, in which case the button does nothing.
    const int r = _table->currentRow();
    if (r < 0 || r >= rows.size())
        return;
    rows.remove_at(r);
    refresh();
    emit changed();
}

// ---------------------------------------------------------------------------

StepTargetSpinBox::StepTargetSpinBox(QWidget* parent) : QSpinBox(parent)
{
    // Qt shows the special text at the minimum, so -1 reads "(none)" and 0 stays available as a
    // step number.
    setRange(-1, 9999);
    setSpecialValueText(QStringLiteral("(none)"));
}

void StepTargetSpinBox::focusInEvent(QFocusEvent* event)
{
    QSpinBox::focusInEvent(event);
    // Qt places the caret after this handler: select on the next turn.
    QTimer::singleShot(0, this, &QSpinBox::selectAll);
}

// Created hidden and without a parent; the caller's layout takes it in, and
// `update_step_target_hint` decides when it shows.
QLabel* make_step_target_hint()
{
    auto* lbl = new QLabel;
    lbl->setStyleSheet(QStringLiteral("color:#c53030; font-size:8pt;"));
    lbl->setWordWrap(true);
    lbl->hide();
    return lbl;
}

QString missing_step_hint_text(std::int64_t value)
{
    return QStringLiteral("\u26a0 No step #") + QString::number(value) +
           QStringLiteral(" yet \u2014 the arrow will appear once one is added.");
}

// Warns about a target that no step has, without blocking it, so a transition can be drawn up
// before its step exists. With steps 0, 10 and 20, a value of 30 shows the hint, and 20 or -1
// hides it. Without a source the set is empty and any target from 0 up shows it.
void update_step_target_hint(QLabel* lbl, std::int64_t value,
                             const std::function<QSet<std::int64_t>()>& valid_steps_source)
{
    const QSet<std::int64_t> valid = valid_steps_source ? valid_steps_source() : QSet<std::int64_t>();
    if (value >= 0 && !valid.contains(value)) {
        lbl->setText(missing_step_hint_text(value));
        lbl->show();
    } else {
        lbl->hide();
    }
}

// Missing and negative targets become -1, the "(none)" position. Larger ones are limited in 64
// bits before the cast to int: a stored 12000 shows as 9999, while the hint built from
// `hint_value` still names 12000.
int target_spin_value(const Value& rec, QStringView key)
{
    const std::optional<std::int64_t> t = seq::target_of(rec, key);
    if (!t || *t < 0)
        return -1;
    return int(std::min<std::int64_t>(*t, 9999));
}

namespace {

// The stored target for the hint: the number itself, unclamped.
std::int64_t hint_value(const Value& rec, QStringView key)
{
    const std::optional<std::int64_t> t = seq::target_of(rec, key);
    return t && *t >= 0 ? *t : -1;
}

}  // namespace

// ---------------------------------------------------------------------------

TransitionGroup::TransitionGroup(const QString& title, StepEditorContext context, QWidget* parent)
    : QGroupBox(title, parent), _ctx(std::move(context))
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Target Step:"), this));
    _spin_target = new StepTargetSpinBox(this);
    row->addWidget(_spin_target);
    row->addStretch();
    layout->addLayout(row);
    _lbl_target_hint = make_step_target_hint();
    layout->addWidget(_lbl_target_hint);
    // The first list is a placeholder that belongs to no record; `set_transition` replaces it with
    // the transition's own.
    _table = new TermRowTable(List(), QStringLiteral("condition"), _ctx, this);
    layout->addWidget(_table);
    // A new spin box stands at 0, which would read as step 0. It is set before the connection, so
    // no handler runs.
    _spin_target->setValue(-1);
    connect(_spin_target, &QSpinBox::valueChanged, this, &TransitionGroup::_on_target_changed);
    connect(_table, &TermRowTable::changed, this, &TransitionGroup::changed);
}

// Binds the group to another transition. From here on the spin box and the table write into that
// record, and edits no longer reach the one shown before.
void TransitionGroup::set_transition(const Dict& transition)
{
    // A stored {} is a transition too: the user's edits go into it.
    _transition = transition;
    _bound = true;
    {
        // Both are needed to load silently: one holds back the group's own `changed`, the other
        // keeps the spin box from writing the displayed number back into the record.
        const QSignalBlocker b1(this);
        const QSignalBlocker b2(_spin_target);
        _spin_target->setValue(_bound ? target_spin_value(Value(transition), u"target_step") : -1);
    }
    update_step_target_hint(_lbl_target_hint, _bound ? hint_value(Value(transition), u"target_step") : -1,
                            _ctx.valid_steps_source);
    // A bound record without `terms` gets its empty list, as the popup does.
    _table->rows = _bound ? ensure_list(_transition, QStringLiteral("terms")) : List();
    // The table now has another list, so its cells and the row numbers held by its combos have to
    // be built anew.
    _table->refresh();
}

void TransitionGroup::_on_target_changed(int value)
{
    update_step_target_hint(_lbl_target_hint, value, _ctx.valid_steps_source);
    // The hint follows the spin box even before a transition is set, but until then there is no
    // record to write to.
    if (!_bound)
        return;
    _transition.set(QStringLiteral("target_step"), target_value(value));
    emit changed();
}

TransitionSettingsDialog::TransitionSettingsDialog(Dict transition, const QString& title, StepEditorContext context,
                                                   QWidget* parent)
    : QDialog(parent), _ctx(std::move(context)), _transition(std::move(transition))
{
    setWindowTitle(title + QStringLiteral(" \u2014 Transition Settings"));
    resize(520, 420);
    setStyleSheet(widgets::st::panel_style());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Target Step:"), this));
    _spin_target = new StepTargetSpinBox(this);
    // Set before the handler is connected, so opening the dialog leaves the stored target alone,
    // even one above 9999 that the box cannot show. It is replaced only when the user changes the
    // value.
    _spin_target->setValue(target_spin_value(Value(_transition), u"target_step"));
    row->addWidget(_spin_target);
    row->addStretch();
    layout->addLayout(row);
    _lbl_target_hint = make_step_target_hint();
    update_step_target_hint(_lbl_target_hint, hint_value(Value(_transition), u"target_step"),
                            _ctx.valid_steps_source);
    layout->addWidget(_lbl_target_hint);
    layout->addWidget(new QLabel(QStringLiteral("Conditions:"), this));
    // The table gets the transition's own `terms` list, created if missing, so its edits need no
    // copying back.
    _table = new TermRowTable(ensure_list(_transition, QStringLiteral("terms")), QStringLiteral("condition"), _ctx,
                              this);
    layout->addWidget(_table, 1);
    layout->addLayout(close_footer(this));
    connect(_spin_target, &QSpinBox::valueChanged, this, &TransitionSettingsDialog::_on_target_changed);
    connect(_table, &TermRowTable::changed, this, &TransitionSettingsDialog::changed);
    no_auto_default(this);
}

void TransitionSettingsDialog::_on_target_changed(int value)
{
    update_step_target_hint(_lbl_target_hint, value, _ctx.valid_steps_source);
    _transition.set(QStringLiteral("target_step"), target_value(value));
    emit changed();
}

// ---------------------------------------------------------------------------

SecondsTagField::SecondsTagField(QStringView secs_key, QStringView tag_key, StepEditorContext context,
                                 QWidget* parent, bool with_clear)
    : QObject(parent), _secs_key(secs_key), _tag_key(tag_key), _ctx(std::move(context)), _parent(parent)
{
    // The widgets belong to `parent`, and the owner places them in its layouts; this object only
    // connects them. Without `with_clear` there is no clear button, which is why its uses are
    // guarded.
    spin = new QDoubleSpinBox(parent);
    spin->setDecimals(2);
    spin->setRange(0, 100000);
    edit = new QLineEdit(parent);
    browse_button = new QPushButton(QStringLiteral("\u2026"), parent);
    browse_button->setMaximumWidth(28);
    if (with_clear) {
        clear = new QPushButton(QStringLiteral("\u2715"), parent);
        clear->setMaximumWidth(24);
        clear->setEnabled(false);
        // Clearing the text goes through `on_tag_changed`, which stores an empty tag name in the
        // step, so the button needs no code of its own.
        connect(clear, &QPushButton::clicked, edit, &QLineEdit::clear);
    }
    connect(spin, &QDoubleSpinBox::valueChanged, this, &SecondsTagField::on_secs_changed);
    connect(edit, &QLineEdit::textChanged, this, &SecondsTagField::on_tag_changed);
    connect(edit, &QLineEdit::editingFinished, this, &SecondsTagField::finish_edit);
    connect(browse_button, &QPushButton::clicked, this, &SecondsTagField::browse);
}

std::optional<double> SecondsTagField::read_back(const QString& tag) const
{
    // Only a callable source is searched: a plain list is a snapshot that
    // would bring back a value the user has since changed.
    const auto* fn = std::get_if<std::function<List()>>(&_ctx.tag_source);
    if (tag.isEmpty() || fn == nullptr || !*fn)
        return std::nullopt;
    // The first tag with the name decides, and the live list is fetched at each call.
    for (const Value& t : (*fn)())
        if (t.is_dict() && str(t, u"name") == tag)
            return seq::initial_value_seconds(t.as_dict().get(u"initial_value"));
    return std::nullopt;
}

// Shows a step in the two widgets and makes it the one later edits go to. `rec` is another handle
// on the same record, so seconds read from the tag replace the stored ones at once, without a
// `changed` signal.
void SecondsTagField::bind(const Dict& step, bool with_read_back)
{
    _step = step;
    Dict rec = step;
    double secs = num(Value(rec), _secs_key);
    const QString tag = str(Value(rec), _tag_key);
    if (const std::optional<double> read = with_read_back ? read_back(tag) : std::nullopt) {
        secs = *read;
        rec.set(_secs_key.toString(), Value(secs));
    }
    {
        // Without the blockers `setValue` would run the edit handler and store what the box shows.
        // A stored 1.234 is displayed as 1.23, and it stays 1.234 in the record until the user
        // changes the number.
        const QSignalBlocker b1(spin);
        const QSignalBlocker b2(edit);
        spin->setValue(secs);
        edit->setText(tag);
    }
    // `on_tag_changed` normally does this, but its signal was blocked just above.
    if (clear)
        clear->setEnabled(!tag.trimmed().isEmpty());
}

// Gives the tag the seconds now in the spin box as its initial value. Without a tag name or a
// callback nothing happens.
void SecondsTagField::write_through(const QString& tag)
{
    if (!tag.isEmpty() && _ctx.set_tag_initial_value)
        _ctx.set_tag_initial_value(tag, Value(spin->value()));
}

// Updates the step and its tag together. If only the step were written, the next `bind` with
// read-back would bring the tag's old value back.
void SecondsTagField::on_secs_changed(double value)
{
    if (!_step)
        return;
    _step->set(_secs_key.toString(), Value(value));
    write_through(str(Value(*_step), _tag_key));
    emit changed();
}

void SecondsTagField::on_tag_changed(const QString& text)
{
    if (clear)
        clear->setEnabled(!text.trimmed().isEmpty());
    if (!_step)
        return;
    _step->set(_tag_key.toString(), Value(text.trimmed()));
    // A name picked in the browser is complete, so the seconds go to that tag immediately. During
    // typing this must not happen: on the way to "Timer1", a tag named "Ti" would receive the
    // value.
    if (_picking)
        write_through(text.trimmed());
    emit changed();
}

void SecondsTagField::finish_edit()
{
    // A typed name counts as entered when its editing finishes (Return or
    // focus leaving the field); never while it is being typed.
    if (!_step || !edit->isModified())
        return;
    // Return and the later loss of focus both end an edit; clearing the flag keeps the second from
    // writing again. `setText` resets the flag too, so names placed by `bind` or `browse` are not
    // handled here.
    edit->setModified(false);
    write_through(str(Value(*_step), _tag_key));
}

void SecondsTagField::browse()
{
    const std::optional<QString> chosen = _ctx.pick_tag(_parent, edit->text());
    if (!chosen)
        return;
    // `setText` calls `on_tag_changed` before it returns, so the flag covers just this one change.
    // It is needed because a name set by code is not marked modified and `finish_edit` would pass
    // over it. Picking the name already shown changes nothing.
    _picking = true;
    edit->setText(*chosen);
    _picking = false;
}

TimeTimeoutRow::TimeTimeoutRow(StepEditorContext context, QWidget* parent) : QWidget(parent)
{
    // Both fields edit the same step under different keys, and each deals with its own tag.
    _time = new SecondsTagField(u"time_secs", u"time_tag", context, this, true);
    _timeout = new SecondsTagField(u"timeout_secs", u"timeout_tag", context, this, true);
    _time->edit->setPlaceholderText(QStringLiteral("(use fixed Time)"));
    _time->edit->setToolTip(
        QStringLiteral("Optional -- when set, Time is read from this tag's live value each scan instead."));
    _time->clear->setToolTip(QStringLiteral("Remove the Time Tag -- reverts to the fixed Time (s) value above."));
    _timeout->edit->setPlaceholderText(QStringLiteral("(use fixed TimeOut)"));
    _timeout->edit->setToolTip(
        QStringLiteral("Optional -- when set, TimeOut is read from this tag's live value each scan instead."));
    _timeout->clear->setToolTip(
        QStringLiteral("Remove the TimeOut Tag -- reverts to the fixed TimeOut (s) value above."));
    connect(_time, &SecondsTagField::changed, this, &TimeTimeoutRow::changed);
    connect(_timeout, &SecondsTagField::changed, this, &TimeTimeoutRow::changed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* line1 = new QHBoxLayout;
    line1->addWidget(new QLabel(QStringLiteral("Time (s):"), this));
    line1->addWidget(_time->spin);
    line1->addWidget(new QLabel(QStringLiteral("TimeOut (s):"), this));
    line1->addWidget(_timeout->spin);
    auto* line2 = new QHBoxLayout;
    line2->addWidget(new QLabel(QStringLiteral("Time Tag:"), this));
    line2->addWidget(_time->edit, 1);
    line2->addWidget(_time->browse_button);
    line2->addWidget(_time->clear);
    line2->addWidget(new QLabel(QStringLiteral("TimeOut Tag:"), this));
    line2->addWidget(_timeout->edit, 1);
    line2->addWidget(_timeout->browse_button);
    line2->addWidget(_timeout->clear);
    layout->addLayout(line1);
    layout->addLayout(line2);
}

// Both fields must move to the new step together, or one would go on writing into the previous
// one.
void TimeTimeoutRow::set_step(const Dict& step, bool read_back)
{
    _time->bind(step, read_back);
    _timeout->bind(step, read_back);
}

// Completes a tag name that was typed while the focus is still in its field, for an owner that
// cannot wait for the focus to leave. A field without a typed change does nothing.
void TimeTimeoutRow::finish_edits()
{
    _time->finish_edit();
    _timeout->finish_edit();
}

// ---------------------------------------------------------------------------

bool finish_step_name_edit(Dict step, QString& tag_step_name, const StepEditorContext& context)
{
    // `tag_step_name` is the step name the automatic tags were made with, which can lag behind the
    // step's current name. The caller keeps it between edits, and it is the starting point of the
    // rename.
    const QString now = seq::step_tag_step_name(Value(step));
    const bool changed = seq::rename_step_auto_tags(step, tag_step_name, now, context.rename_tags,
                                                    [&context] { return context.tag_names(); });
    const QString time_tag = str(Value(step), u"time_tag");
    // The remembered name moves on only when the time tag no longer ends in it. With "Fill"
    // remembered and the step now "Drain", a time tag still ending in ".Fill" after the suffix
    // keeps "Fill", so a later edit can still rename from it. A renamed, custom or empty time tag
    // moves the memory to "Drain".
    if (!time_tag.endsWith(logic::codegen::TIME_SUFFIX + u'.' + tag_step_name))
        tag_step_name = now;
    return changed;
}

StepActionsDialog::StepActionsDialog(Dict step, StepEditorContext context, QWidget* parent)
    : QDialog(parent), _step(std::move(step)), _ctx(std::move(context))
{
    setWindowTitle(QStringLiteral("Step #") + py_str(_step.get(u"step_number")) +
                   QStringLiteral(" \u2014 Action Settings"));
    resize(560, 640);
    setStyleSheet(widgets::st::panel_style());
    // Taken before any edit can change the step's name, because the first rename needs the name
    // the tags have now.
    _tag_step_name = seq::step_tag_step_name(Value(_step));

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* box = new QGroupBox(QStringLiteral("Step"), body);
    auto* box_layout = new QVBoxLayout(box);
    box_layout->addWidget(new QLabel(QStringLiteral("Name:"), box));
    _e_name = new QLineEdit(str(Value(_step), u"name"), box);
    box_layout->addWidget(_e_name);
    box_layout->addWidget(new QLabel(QStringLiteral("Description:"), box));
    _e_desc = new QLineEdit(str(Value(_step), u"description"), box);
    box_layout->addWidget(_e_desc);
    _time_row = new TimeTimeoutRow(_ctx, box);
    _time_row->set_step(_step);
    box_layout->addWidget(_time_row);
    layout->addWidget(box);

    const std::pair<const char*, const char*> lists[] = {
        {"ON ACTIVATE", "on_activate"}, {"WHILE ON", "while_active"}, {"ON DEACTIVATE", "on_deactivate"}};
    for (int i = 0; i < 3; ++i) {
        auto* group = new QGroupBox(QString::fromLatin1(lists[i].first), body);
        auto* gl = new QVBoxLayout(group);
        // Each table works on the step's own list for that phase; one that is missing is created
        // in the record here.
        _tables[i] = new TermRowTable(ensure_list(_step, QString::fromLatin1(lists[i].second)),
                                      QStringLiteral("action"), _ctx, group);
        gl->addWidget(_tables[i]);
        layout->addWidget(group);
        connect(_tables[i], &TermRowTable::changed, this, &StepActionsDialog::changed);
    }
    // Handed over once the body has its layout and contents, as QScrollArea expects the layout to
    // be in place by then.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    outer->addLayout(close_footer(this));

    // Connected after the fields got their texts, so building the dialog does not report a change.
    connect(_e_name, &QLineEdit::textChanged, this, &StepActionsDialog::_on_name_changed);
    connect(_e_name, &QLineEdit::editingFinished, this, &StepActionsDialog::_on_name_finished);
    connect(_e_desc, &QLineEdit::textChanged, this, [this](const QString& t) {
        _step.set(QStringLiteral("description"), Value(t));
        emit changed();
    });
    connect(_time_row, &TimeTimeoutRow::changed, this, &StepActionsDialog::changed);
    no_auto_default(this);
}

// Stores the name at each keystroke but leaves the tags alone. They are renamed when the edit
// finishes; otherwise typing "Fill" would rename them for F, Fi and Fil on the way.
void StepActionsDialog::_on_name_changed(const QString& text)
{
    _step.set(QStringLiteral("name"), Value(text));
    emit changed();
}

void StepActionsDialog::_on_name_finished()
{
    if (!finish_step_name_edit(_step, _tag_step_name, _ctx))
        return;
    // The rename changed tag names in the step, while the time fields still show the old ones.
    // They are loaded again, so that a later edit does not write an old name back.
    _time_row->set_step(_step);
    emit changed();
}

// ---------------------------------------------------------------------------

TimeoutSettingsDialog::TimeoutSettingsDialog(Dict step, StepEditorContext context, QWidget* parent)
    : QDialog(parent), _step(std::move(step)), _ctx(std::move(context))
{
    setWindowTitle(QStringLiteral("Step #") + py_str(_step.get(u"step_number")) +
                   QStringLiteral(" \u2014 Timeout (\"A\") Settings"));
    resize(400, 190);
    setStyleSheet(widgets::st::panel_style());
    auto* layout = new QVBoxLayout(this);

    // The popup shows the step as it is: the panel behind it has done any
    // read-back already.
    _timeout = new SecondsTagField(u"timeout_secs", u"timeout_tag", _ctx, this, false);
    _timeout->bind(_step, false);
    _timeout->edit->setPlaceholderText(QStringLiteral("(use fixed TimeOut above)"));
    _timeout->edit->setToolTip(
        QStringLiteral("Optional -- when set, TimeOut is read from this tag's live value each scan instead."));
    connect(_timeout, &SecondsTagField::changed, this, &TimeoutSettingsDialog::changed);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("TimeOut (s):"), this));
    row1->addWidget(_timeout->spin);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("TimeOut Tag:"), this));
    row2->addWidget(_timeout->edit);
    row2->addWidget(_timeout->browse_button);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    row3->addWidget(new QLabel(QStringLiteral("TimeOut -> Step:"), this));
    _spin_target = new StepTargetSpinBox(this);
    // As in the transition popup, the value is set before the handler below is connected, so
    // showing the step does not write to it.
    _spin_target->setValue(target_spin_value(Value(_step), u"timeout_next_step"));
    row3->addWidget(_spin_target);
    row3->addStretch();
    layout->addLayout(row3);
    _lbl_target_hint = make_step_target_hint();
    update_step_target_hint(_lbl_target_hint, hint_value(Value(_step), u"timeout_next_step"),
                            _ctx.valid_steps_source);
    layout->addWidget(_lbl_target_hint);
    layout->addLayout(close_footer(this));

    connect(_spin_target, &QSpinBox::valueChanged, this, [this](int v) {
        update_step_target_hint(_lbl_target_hint, v, _ctx.valid_steps_source);
        _step.set(QStringLiteral("timeout_next_step"), target_value(v));
        emit changed();
    });
    no_auto_default(this);
}

// ---------------------------------------------------------------------------

namespace {

// Index of the rule's mode in OVERRIDE_MODES. A missing mode counts as "one_time"; an unknown or
// non-text one gives 0. The result is 0 or 1 in every case, so callers index the table with it
// directly.
int mode_index(const Value& rule)
{
    const Value stored = rule.is_dict() ? rule.as_dict().get(u"mode", Value(QStringLiteral("one_time"))) : Value();
    for (int i = 0; i < 2; ++i)
        if (stored.is_string() && stored.as_string() == QLatin1StringView(OVERRIDE_MODES[i].key))
            return i;
    return 0;
}

}  // namespace

// Title of a rule's box, built from the record alone: with destination 20 it contains "Step 20",
// without one "(no destination set)", followed by the mode's label in brackets.
QString override_title(const Value& rule)
{
    const std::optional<std::int64_t> dest = seq::target_of(rule, u"destination_step");
    const QString where = dest ? QStringLiteral("Step ") + QString::number(*dest)
                               : QStringLiteral("(no destination set)");
    return QStringLiteral("Override \u2192 ") + where + QStringLiteral("  [") +
           QString::fromLatin1(OVERRIDE_MODES[mode_index(rule)].label) + QStringLiteral("]");
}

StepOverrideRow::StepOverrideRow(Dict override_rule, StepEditorContext context, QWidget* parent)
    : QGroupBox(parent), _override(std::move(override_rule))
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Destination Step:"), this));
    _spin_dest = new QSpinBox(this);
    _spin_dest->setRange(-1, 9999);
    _spin_dest->setSpecialValueText(QStringLiteral("(none)"));
    _spin_dest->setValue(target_spin_value(Value(_override), u"destination_step"));
    row->addWidget(_spin_dest);
    row->addWidget(new QLabel(QStringLiteral("Action Mode:"), this));
    _combo_mode = new QComboBox(this);
    for (const OverrideMode& m : OVERRIDE_MODES)
        _combo_mode->addItem(QString::fromLatin1(m.label));
    _combo_mode->setCurrentIndex(mode_index(Value(_override)));
    row->addWidget(_combo_mode);
    row->addStretch();
    _btn_delete = new QPushButton(QStringLiteral("\u2715 Delete"), this);
    _btn_delete->setToolTip(QStringLiteral("Remove this override rule."));
    row->addWidget(_btn_delete);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("Trigger:"), this));
    // The trigger is a list of condition terms like a transition's, so the same table edits it,
    // directly in the rule.
    _table = new TermRowTable(ensure_list(_override, QStringLiteral("trigger")), QStringLiteral("condition"),
                              std::move(context), this);
    layout->addWidget(_table);
    _update_title();
    connect(_spin_dest, &QSpinBox::valueChanged, this, &StepOverrideRow::_on_dest_changed);
    connect(_combo_mode, &QComboBox::currentIndexChanged, this, &StepOverrideRow::_on_mode_changed);
    connect(_table, &TermRowTable::changed, this, &StepOverrideRow::changed);
    // Sends the box itself, as the row does not know the rule list; the dialog finds the rule and
    // removes both.
    connect(_btn_delete, &QPushButton::clicked, this, [this] { emit delete_requested(this); });
}

void StepOverrideRow::_update_title()
{
    setTitle(override_title(Value(_override)));
}

// The record is written before the title is made, because the title is read back from the record.
void StepOverrideRow::_on_dest_changed(int value)
{
    _override.set(QStringLiteral("destination_step"), target_value(value));
    _update_title();
    emit changed();
}

void StepOverrideRow::_on_mode_changed(int index)
{
    // Qt reports -1 when a combo has no current item, which must not be used as an index into the
    // mode table.
    if (index < 0 || index > 1)
        return;
    _override.set(QStringLiteral("mode"), Value(QString::fromLatin1(OVERRIDE_MODES[index].key)));
    _update_title();
    emit changed();
}

StepOverrideDialog::StepOverrideDialog(Dict sequence, StepEditorContext context, QWidget* parent)
    : QDialog(parent), _sequence(std::move(sequence)), _ctx(std::move(context))
{
    setWindowTitle(QStringLiteral("Step Override \u2014 ") + str(Value(_sequence), u"name"));
    resize(760, 560);
    setStyleSheet(widgets::st::panel_style());
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("Global jump rules, checked every scan regardless of the current step. When a rule's "
                       "Trigger becomes true, the sequence immediately jumps to its Destination Step. "
                       "\u201cOne Time\u201d fires once per rising edge of the trigger; \u201cContinuous\u201d "
                       "re-forces the jump every scan the trigger stays true, holding the sequence there (e.g. a "
                       "safety interlock) until it goes false."),
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(hint);
    auto* tools = new QHBoxLayout;
    _btn_add = new QPushButton(QStringLiteral("+ Add Override"), this);
    tools->addWidget(_btn_add);
    tools->addStretch();
    layout->addLayout(tools);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    _rows_layout = new QVBoxLayout(body);
    // This stretch stays the last layout item and keeps the boxes at the top; `_add_row_widget`
    // relies on it being there.
    _rows_layout->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    layout->addLayout(close_footer(this));

    // Entries that are not records get no box but remain in the list, so the boxes and the list
    // can differ in number. Do not use a box's position as an index into the rules.
    for (const Value& rule : ensure_list(_sequence, QStringLiteral("step_overrides")))
        if (rule.is_dict())
            _add_row_widget(rule.as_dict());
    connect(_btn_add, &QPushButton::clicked, this, &StepOverrideDialog::_add_override);
    no_auto_default(this);
}

// Collects the boxes from the layout, top to bottom. The closing stretch has no widget, so the
// cast gives null and it is skipped.
QList<StepOverrideRow*> StepOverrideDialog::rows() const
{
    QList<StepOverrideRow*> out;
    for (int i = 0; i < _rows_layout->count(); ++i)
        if (auto* row = qobject_cast<StepOverrideRow*>(_rows_layout->itemAt(i)->widget()))
            out.append(row);
    return out;
}

void StepOverrideDialog::_add_row_widget(const Dict& rule)
{
    auto* row = new StepOverrideRow(rule, _ctx);
    connect(row, &StepOverrideRow::changed, this, &StepOverrideDialog::changed);
    connect(row, &StepOverrideRow::delete_requested, this, &StepOverrideDialog::_delete_row);
    // Inserts in front of the closing stretch: with two boxes the layout has three items, and the
    // new box goes to index 2.
    _rows_layout->insertWidget(_rows_layout->count() - 1, row);
    // A box added after the dialog was built brings buttons that the constructor's own call never
    // saw.
    no_auto_default(row);
}

void StepOverrideDialog::_add_override()
{
    const Dict rule = seq::new_override();
    // The list and the new box share the same rule record, so what is typed into the box is in the
    // sequence straight away.
    ensure_list(_sequence, QStringLiteral("step_overrides")).append(Value(rule));
    _add_row_widget(rule);
    emit changed();
}

void StepOverrideDialog::_delete_row(StepOverrideRow* row)
{
    // By identity: two new rules are equal records, and the box's own one
    // is the one to go.
    List rules = ensure_list(_sequence, QStringLiteral("step_overrides"));
    // If the rule is no longer in the list the index is -1; nothing is removed from the list then,
    // but the box still goes.
    if (const qsizetype at = rules.index_of_object(Value(row->rule())); at >= 0)
        rules.remove_at(at);
    _rows_layout->removeWidget(row);
    row->setParent(nullptr);
    // Deletion has to wait for the event loop, because this runs inside a signal sent from the
    // box's own button. Taking it out of the layout and clearing its parent first makes it leave
    // the dialog and `rows()` at once.
    row->deleteLater();
    emit changed();
}

}  // namespace hmi
