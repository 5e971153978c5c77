/*
 * Builds the form in which output rows, their manual-command tags and their extra interlocks are
 * edited, then hands the lot to generate_output_program. An output row is a line of `_table` plus
 * the entry of the same index in `_row_extras`, so code that adds or removes one must do the same
 * to the other. The interlock table is an editor over one such entry, the one at
 * `_current_output_row`; _sync_current_row_extras writes it back, which has to happen before that
 * index moves or the lists are read. Rows come from a stored program, the project's OUTPUTS tags
 * or type, the clipboard, or by hand. Signals are blocked while a table is refilled, since the
 * handlers would otherwise act on a half-built one.
 */
#include "features/ladder/ui/auto_output_ladder_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/ladder/ui/ladder_style.h"
#include "kit/logic_windows.h"
#include "widgets/ladder/condition_fields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QColor>

#include <algorithm>
#include <memory>
#include <tuple>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;
using logic::ladder::ExtraInterlock;

// Entry 0 of the program combo. Stored programs follow from entry 1, which is why index tests in
// this class compare against 0 or 1.
const QString NEW_PROGRAM = u"-- New Output Program --"_s;
const QString DEFAULT_NAME = logic::ladder::AUTO_OUTPUT_DEFAULT_NAME.toString();
// These four texts are both what the combos show and what the code compares when it reads them
// back, so a display text cannot be changed apart from its meaning.
const QString BOOL_TAG = u"BOOL Tag"_s;
const QString RAW_ST = u"Raw ST"_s;
const QString ON_NO = u"ON (NO)"_s;
const QString OFF_NC = u"OFF (NC)"_s;
const QString NO_TARGET = u"Select an output row below to edit its additional interlocks."_s;
const QString TARGET_PREFIX = u"Editing interlocks for: "_s;
const QString UNNAMED_ROW = u"(unnamed output row)"_s;
const QString MAN_CMD_ON_COLOUR = u"#1e2d4a"_s;
const QString MAN_CMD_OFF_COLOUR = u"#9aa7ba"_s;
const QString TABLE_STYLE = u"background:#ffffff; color:#1e2d4a;"_s;

// The labels of the common input tags, by the keys of `system_tags`.
const std::array<QString, 5> SYSTEM_LABELS{u"TAG_Comm_Interlock_1"_s, u"TAG_Comm_Interlock_2"_s,
                                           u"TAG_Comm_Interlock_3"_s, u"TAG_Auto_Mode"_s, u"TAG_Man_Mode"_s};
// Parallel to POSITION_KEYS: the label at index i is shown for the key at index i. position_key
// and position_label rely on the two having the same order and length.
const QStringList POSITION_LABELS{u"Common Interlock"_s, u"Auto"_s, u"MAN"_s};
const QStringList POSITION_KEYS{u"common"_s, u"auto"_s, u"man"_s};
// Built from the constants above, so it must stay below them: within a source file such objects
// are initialised in the order they are written.
const QStringList INTERLOCK_TYPES{BOOL_TAG, RAW_ST};
const QStringList ONOFF_LABELS{ON_NO, OFF_NC};
const QStringList JOINS{u"AND"_s, u"OR"_s};

// Turns a combo label into the key kept in an interlock, "MAN" (index 2) into "man". An unknown
// label counts as the first one, "common", so the result is a usable key whatever comes in.
QString position_key(const QString& label)
{
    const qsizetype at = POSITION_LABELS.indexOf(label);
    return at < 0 ? POSITION_KEYS.front() : POSITION_KEYS.at(at);
}

// The reverse of position_key, used when interlocks are shown. An unknown key shows as "Common
// Interlock", and the next write-back then stores it as "common".
QString position_label(const QString& key)
{
    const qsizetype at = POSITION_KEYS.indexOf(key);
    return at < 0 ? POSITION_LABELS.front() : POSITION_LABELS.at(at);
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

// Makes the "Use MAN_CMD" cell. setFlags replaces the default flags and leaves out ItemIsEditable,
// so the cell can be ticked but no text can be typed into it.
QTableWidgetItem* man_cmd_check_item(bool enabled)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(u"Uncheck to drop this row's MAN_CMD contact from the generated rung without losing the tag "
                     "name typed into the cell to its left."_s);
    return item;
}

// A new list of new triples; the condition nodes are shared (nothing here
// edits a node in place).
Value clipboard_extras(const logic::ladder::ExtraInterlocks& extras)
{
    // Each triple is position, join, node, in that order. _paste_rows gives the triples one by one
    // to migrate_extra_entry, so the order here has to remain one which that function reads.
    List out;
    for (const ExtraInterlock& e : extras)
        out.append(Value(List{Value(e.position), Value(e.join), e.node}));
    return Value(out);
}

void add_help(QVBoxLayout* layout, const QString& text)
{
    auto* help = new QLabel(text);
    // The help texts are whole paragraphs; without wrapping, the label would ask for the width of
    // the text on a single line.
    help->setWordWrap(true);
    layout->addWidget(help);
}

void set_up_table(QTableWidget* table, const QStringList& headers)
{
    table->setHorizontalHeaderLabels(headers);
    table->setStyleSheet(TABLE_STYLE);
    // Double-clicks open the pickers; typing edits in place.
    table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

}  // namespace

// Builds the widgets from top to bottom, connects them, and loads the data last. That order
// matters: the load selects row 0 and counts on the selection handler being connected to open that
// row's interlocks in the editor.
AutoOutputLadderDialog::AutoOutputLadderDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags,
                                               List logic_udt_defs, List sequences, List logic_routines,
                                               List ladder_routines, std::optional<Dict> existing_source,
                                               widgets::Prompter& prompter, List row_clipboard, QWidget* parent)
    : QDialog(parent),
      _tag_source(std::move(tag_source)),
      _add_tags(std::move(add_tags)),
      _logic_udt_defs(std::move(logic_udt_defs)),
      _ladder_routines(std::move(ladder_routines)),
      _existing_source(std::move(existing_source)),
      prompter_(prompter),
      clipboard_(std::move(row_clipboard))
{
    // The form edits neither; they are taken for the callers' symmetry.
    (void)sequences;
    (void)logic_routines;
    setWindowTitle(u"Auto-Generate Output Program"_s);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(780, 680);
    resize(920, 860);
    setStyleSheet(ladder_ui::panel_style());
    auto* root = new QVBoxLayout(this);

    // Program row.
    auto* program_row = new QHBoxLayout;
    program_row->addWidget(new QLabel(u"Output Program:"_s));
    _existing_combo = new QComboBox;
    _existing_combo->addItem(NEW_PROGRAM);
    for (const Value& r : _ladder_routines) {
        // Ladders without a stored form record are left out of the combo. `program_routines_` gets
        // an entry exactly when the combo does, so combo index i belongs to `program_routines_[i -
        // 1]`; with ladders A (no record), B and C, entry 2 is C.
        if (dict_of(r, u"auto_output_source").empty())
            continue;
        _existing_combo->addItem(str(r, u"name"));
        program_routines_.push_back(r.as_dict());
    }
    program_row->addWidget(_existing_combo, 1);
    auto* new_program = new QPushButton(u"+ New Output Program"_s);
    new_program->setToolTip(u"Clears the form to build another Output Program routine from scratch, leaving "
                            "whichever one is currently loaded untouched (Generate must be clicked to save it "
                            "first if you want to keep it)."_s);
    connect(new_program, &QPushButton::clicked, this, [this] { _start_new_output_program(); });
    program_row->addWidget(new_program);
    _btn_duplicate = new QPushButton(u"Duplicate\u2026"_s);
    _btn_duplicate->setToolTip(u"Load a copy of the selected Output Program under a new name, ready to tweak -- "
                               "click Generate && Open Routine afterward to save it as a separate routine, leaving "
                               "the original exactly as it was."_s);
    connect(_btn_duplicate, &QPushButton::clicked, this, &AutoOutputLadderDialog::_duplicate_output_program);
    program_row->addWidget(_btn_duplicate);
    // Connected after the combo is filled. Adding the first item already changes the current
    // index, and the handler would then reach for the name field and tables, which do not exist
    // yet.
    connect(_existing_combo, &QComboBox::currentIndexChanged, this,
            &AutoOutputLadderDialog::_on_existing_combo_changed);
    root->addLayout(program_row);

    // Name row.
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(u"Routine Name:"_s));
    _name_edit = new QLineEdit(DEFAULT_NAME);
    name_row->addWidget(_name_edit);
    root->addLayout(name_row);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);

    // Common input tags.
    auto* sys_box = new QGroupBox(u"Common Input Tags (used in every rung -- leave blank to omit)"_s);
    auto* sys_form = new QFormLayout(sys_box);
    for (std::size_t i = 0; i < SYSTEM_LABELS.size(); ++i) {
        auto* field = new widgets::TagField(_tag_source, _add_tags, prompter_);
        sys_form->addRow(SYSTEM_LABELS[i] + u':', field);
        // Label and key are paired by index, so SYSTEM_LABELS must keep the order of
        // AUTO_OUTPUT_SYSTEM_KEYS. _generate and _load_existing_source find the field again by the
        // same key.
        _sys_fields[logic::ladder::AUTO_OUTPUT_SYSTEM_KEYS[i].toString()] = field;
    }
    splitter->addWidget(_scrollable(sys_box));

    // Additional interlocks.
    auto* extra_box = new QGroupBox(u"Additional Interlocks"_s);
    auto* extra_layout = new QVBoxLayout(extra_box);
    add_help(extra_layout, QString::fromUtf16(
        u"Extra interlock conditions for whichever Output row is selected below -- each output row has its own "
        u"list. Position picks where each is ANDed in for that row's rung: Common Interlock (alongside Comm1/2/3 -- "
        u"applies in both AUTO and MAN), Auto (only in the Auto_Mode branch), or MAN (only in the Man_Mode · "
        u"MAN_CMD branch). Type picks the input: \"BOOL Tag\" checks one tag's ON/OFF state (becomes a Normally "
        u"Open or Normally Closed contact in the ladder, per the ON/OFF column -- double-click the Tag cell to "
        u"browse); \"Raw ST\" is a free-form ST boolean expression for anything a plain tag check can't express "
        u"(e.g. \"Tank_Level > 50\") -- double-click a Raw ST cell for a bigger editor with tag-name autocomplete. "
        u"AND/OR (BOOL Tag rows only) says how a row combines with the row above it that shares the SAME Position "
        u"-- AND binds tighter than OR (e.g. rows A AND B OR C, all same Position, become (A AND B) OR C). Ignored "
        u"on a row that's first/alone in its Position group. Raw ST rows are always ANDed in -- write \"OR\" "
        u"directly into the expression if a Raw ST row needs one."));
    _extra_target_lbl = new QLabel(NO_TARGET);
    _extra_target_lbl->setStyleSheet(u"color:#2563ab; font-weight:bold;"_s);
    extra_layout->addWidget(_extra_target_lbl);
    _extra_table = new QTableWidget(0, 5);
    set_up_table(_extra_table, {u"Position"_s, u"Type"_s, u"AND/OR"_s, u"Tag / Raw ST"_s, u"ON/OFF"_s});
    // The tag or expression column takes the spare width; the others hold combos or blanks and
    // shrink to fit.
    for (int c = 0; c < 5; ++c)
        _extra_table->horizontalHeader()->setSectionResizeMode(
            c, c == 3 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    _extra_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Disabled until an output row is current, as an interlock typed now would belong to no row.
    // _load_extras_for_row switches the table and its two buttons together from here on.
    _extra_table->setEnabled(false);
    // Covers text typed into a cell. Combos sit in the table as cell widgets and do not raise
    // itemChanged, so they get their own connections where they are made.
    connect(_extra_table, &QTableWidget::itemChanged, this, [this] { _sync_current_row_extras(); });
    connect(_extra_table, &QTableWidget::cellDoubleClicked, this,
            &AutoOutputLadderDialog::_on_extra_cell_double_clicked);
    extra_layout->addWidget(_extra_table, 1);
    auto* extra_buttons = new QHBoxLayout;
    _btn_extra_add = new QPushButton(u"+ Row"_s);
    _btn_extra_del = new QPushButton(u"- Row"_s);
    _btn_extra_add->setEnabled(false);
    _btn_extra_del->setEnabled(false);
    connect(_btn_extra_add, &QPushButton::clicked, this, &AutoOutputLadderDialog::_add_extra_row);
    connect(_btn_extra_del, &QPushButton::clicked, this, &AutoOutputLadderDialog::_delete_extra_rows);
    extra_buttons->addWidget(_btn_extra_add);
    extra_buttons->addWidget(_btn_extra_del);
    extra_buttons->addStretch();
    extra_layout->addLayout(extra_buttons);
    splitter->addWidget(_scrollable(extra_box));

    // Output tags.
    auto* out_box = new QGroupBox(u"Output Tags / MAN_CMD Tags"_s);
    auto* out_layout = new QVBoxLayout(out_box);
    add_help(out_layout, QString::fromUtf16(
        u"One rung per output row below: Comm1 · Comm2 · Comm3 · (Auto_Mode OR (Man_Mode · MAN_CMD)) → Output -- "
        u"any blank Common Input Tag above is simply left out of every rung. Uncheck \"Use MAN_CMD\" on a row to "
        u"drop that row's MAN_CMD contact entirely (its MAN branch becomes just Man_Mode, or gets dropped too if "
        u"Man_Mode is also blank) -- the cell's own text is kept, greyed out, so re-checking it restores the same "
        u"tag. Double-click a cell to browse tags."));
    _outputs_status = new QLabel;
    _outputs_status->setStyleSheet(u"color:#6080a8; font-size:9pt;"_s);
    out_layout->addWidget(_outputs_status);
    _table = new QTableWidget(0, 3);
    set_up_table(_table, {u"Output Tag"_s, u"MAN_CMD Tag"_s, u"Use MAN_CMD"_s});
    _table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(_table, &QTableWidget::itemChanged, this, &AutoOutputLadderDialog::_on_item_changed);
    connect(_table, &QTableWidget::cellDoubleClicked, this, &AutoOutputLadderDialog::_on_cell_double_clicked);
    connect(_table, &QTableWidget::itemSelectionChanged, this,
            &AutoOutputLadderDialog::_on_output_selection_changed);
    out_layout->addWidget(_table, 1);
    splitter->addWidget(out_box);
    splitter->setSizes({100, 220, 360});
    root->addWidget(splitter, 1);

    // Bottom row.
    auto* bottom = new QHBoxLayout;
    // Takes a plain member pointer, so slots of the base class fit as well: &QDialog::reject
    // converts to this type. The button is returned for the two callers that go on to change or
    // keep it.
    const auto add_button = [this, bottom](const QString& text, const QString& tip, void (AutoOutputLadderDialog::*slot)()) {
        auto* b = new QPushButton(text);
        if (!tip.isEmpty())
            b->setToolTip(tip);
        connect(b, &QPushButton::clicked, this, slot);
        bottom->addWidget(b);
        return b;
    };
    add_button(u"+ Add Output Row"_s, QString(), &AutoOutputLadderDialog::_add_row);
    add_button(u"\u21bb Reload from OUTPUTS UDT"_s,
               u"Repopulate the table from the project's OUTPUTS tags/UDT, discarding any rows added/edited by hand."_s,
               &AutoOutputLadderDialog::_autofill_from_outputs_udt);
    add_button(u"Delete Row"_s, QString(), &AutoOutputLadderDialog::_delete_rows);
    add_button(u"Copy Row(s)"_s,
               u"Copy the selected Output row(s) -- tag, MAN_CMD tag and its \"Use MAN_CMD\" state, and Additional "
               "Interlocks -- for Paste Row(s) (Ctrl+C). A quick way to build several similar outputs without "
               "rebuilding each one's interlocks by hand."_s,
               &AutoOutputLadderDialog::_copy_rows);
    // Kept as a member because its enabled state follows the clipboard; see
    // _update_paste_rows_enabled.
    _btn_paste_rows = add_button(
        u"Paste Row(s)"_s,
        u"Append whatever Copy Row(s) last captured as new Output row(s) at the end of the table (Ctrl+V)."_s,
        &AutoOutputLadderDialog::_paste_rows);
    bottom->addStretch();
    add_button(u"Cancel"_s, QString(), &QDialog::reject);
    QPushButton* generate =
        add_button(u"Generate && Open Routine"_s, QString(), &AutoOutputLadderDialog::_generate);
    generate->setStyleSheet(u"background:#2563ab; color:white; font-weight:bold; padding:5px 14px;"_s);
    root->addLayout(bottom);

    // Window-wide shortcuts. A line edit that has the focus claims the copy and paste keys for its
    // own text first, so they act on rows when no text is being edited.
    connect(new QShortcut(QKeySequence(QKeySequence::Copy), this), &QShortcut::activated, this,
            &AutoOutputLadderDialog::_copy_rows);
    connect(new QShortcut(QKeySequence(QKeySequence::Paste), this), &QShortcut::activated, this,
            &AutoOutputLadderDialog::_paste_rows);

    // No button answers Enter: the form has only its two shortcuts.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    // Initial load.
    if (_existing_source && !_existing_source->empty()) {
        // `entry` counts just the ladders that have a form record, the same filter that filled the
        // combo, and starts at 1 to step over the "new program" entry. If no ladder holds this
        // very record, `index` stays 0 and the combo shows that entry.
        int index = 0;
        int entry = 1;
        for (const Value& r : _ladder_routines) {
            const Dict source = dict_of(r, u"auto_output_source");
            if (source.empty())
                continue;
            if (source.same_object(*_existing_source)) {
                index = entry;
                break;
            }
            ++entry;
        }
        {
            // The record is loaded right below. Unblocked, the index change would run
            // _on_existing_combo_changed and load the form a second time.
            const QSignalBlocker block(_existing_combo);
            _existing_combo->setCurrentIndex(index);
        }
        _load_existing_source(Value(*_existing_source));
        // The routine's name as it is now, not as it was at generation: a
        // rename since then must not send the next Generate elsewhere.
        if (const std::optional<Dict> routine = program_at(index))
            _name_edit->setText(str(Value(*routine), u"name"));
        // Read once: a Generate replaces the record, and the form must not
        // keep the old one alive past that (it is dropped in the background
        // then, not wherever the form happens to close).
        _existing_source.reset();
    } else {
        // With no stored program the form starts as a new one: a name no ladder bears yet, and
        // rows from the project's OUTPUTS tags or type where there are any.
        _name_edit->setText(_unused_default_name());
        _autofill_from_outputs_udt();
    }
    _update_paste_rows_enabled();
    _update_duplicate_enabled();
}

// Wraps a group box so that it scrolls vertically when the splitter gives it too little height.
// The area takes ownership of the widget and fits it to its own width, which is why no horizontal
// bar is offered. The caller has to place the returned area in a layout or splitter.
QScrollArea* AutoOutputLadderDialog::_scrollable(QWidget* widget)
{
    auto* area = new QScrollArea;
    area->setWidget(widget);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return area;
}

// Finds a button by its exact text as set, ampersands included: the last one answers to "Generate
// && Open Routine", not to the single "&" seen on screen. Null when none matches; with equal texts
// the first one found wins.
QPushButton* AutoOutputLadderDialog::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Null for a key that is not one of the system tag keys, where `_sys_fields.at` as used elsewhere
// would throw.
widgets::TagField* AutoOutputLadderDialog::system_field(QStringView key) const
{
    const auto it = _sys_fields.find(key.toString());
    return it == _sys_fields.end() ? nullptr : it->second;
}

// Asks the tag source at each call and keeps no list in the dialog, so a caller works with what
// the source gives at that moment.
List AutoOutputLadderDialog::tags() const { return widgets::resolve_tags(_tag_source); }

// Takes the names of plain ladders too, not just those of output programs, because a new program
// must not share a name with either.
QSet<QString> AutoOutputLadderDialog::used_names() const
{
    QSet<QString> names;
    for (const Value& r : _ladder_routines)
        names.insert(str(r, u"name"));
    return names;
}

// Maps a combo index to its routine. None for entry 0, for an index out of range, and for a
// routine that has left the ladder list since the combo was filled, so callers have to handle an
// entry that shows a name but has no routine.
std::optional<Dict> AutoOutputLadderDialog::program_at(int index) const
{
    if (index < 1 || index > int(program_routines_.size()))
        return std::nullopt;
    // Matched by identity: ladder ids are reused, so a routine added after
    // this one was deleted may carry its id and must not answer for it.
    const Dict& routine = program_routines_[std::size_t(index - 1)];
    for (const Value& r : _ladder_routines) {
        if (r.is_dict() && r.as_dict().same_object(routine))
            return routine;
    }
    return std::nullopt;
}

// Describes each broken rule in a text, and returns an empty list when all hold. Three lists
// against four table rows, for instance, gives "3 interlock lists for 4 output rows". A current
// row of -1 is valid and means that no row is open in the interlock editor.
QStringList AutoOutputLadderDialog::check_invariants() const
{
    QStringList breaches;
    if (int(_row_extras.size()) != _table->rowCount())
        breaches << u"%1 interlock lists for %2 output rows"_s.arg(_row_extras.size()).arg(_table->rowCount());
    if (_current_output_row < -1 || _current_output_row >= int(_row_extras.size()))
        breaches << u"current output row %1 out of range"_s.arg(_current_output_row);
    for (const ExtraInterlocks& list : _row_extras) {
        for (const ExtraInterlock& e : list) {
            if (e.join != u"AND" && e.join != u"OR")
                breaches << u"join "_s + e.join;
        }
    }
    return breaches;
}

// ------------------------------------------------------------ program selection

QString AutoOutputLadderDialog::_unused_default_name() const
{
    const QSet<QString> used = used_names();
    QString candidate = DEFAULT_NAME;
    // Counts from 2, so the first clash gives the default name with "_2" and the next "_3". The
    // loop ends because the set of used names is finite.
    for (int counter = 2; used.contains(candidate); ++counter)
        candidate = DEFAULT_NAME + u'_' + QString::number(counter);
    return candidate;
}

// Runs when the user picks an entry; code that moves the combo itself blocks the signal. Entry 0
// starts a blank program, any other loads the stored form of its routine.
void AutoOutputLadderDialog::_on_existing_combo_changed(int index)
{
    if (index <= 0) {
        _start_new_output_program(true);
        return;
    }
    const std::optional<Dict> routine = program_at(index);
    _load_existing_source(routine ? Value(dict_of(Value(*routine), u"auto_output_source")) : Value(Dict()));
    // After the load, because that sets the name stored in the record. The routine may have been
    // renamed since, and its present name has to win.
    if (routine)
        _name_edit->setText(str(Value(*routine), u"name"));
    _update_duplicate_enabled();
}

// `from_combo` says that the combo already stands at entry 0. Otherwise it is moved there with its
// signal blocked, as the handler would call this method again. Nothing is saved here: edits to the
// program shown before are gone unless Generate was used.
void AutoOutputLadderDialog::_start_new_output_program(bool from_combo)
{
    if (!from_combo) {
        const QSignalBlocker block(_existing_combo);
        _existing_combo->setCurrentIndex(0);
    }
    for (const auto& [key, field] : _sys_fields)
        field->edit()->setText(QString());
    _name_edit->setText(_unused_default_name());
    _autofill_from_outputs_udt();
    _update_duplicate_enabled();
}

void AutoOutputLadderDialog::_update_duplicate_enabled()
{
    // Entry 0 stands for a program not yet stored, so there is nothing to copy from it.
    _btn_duplicate->setEnabled(_existing_combo->currentIndex() >= 1);
}

// Fills the form with the chosen program under a new name and stops there; no routine is created
// until Generate. The name is settled first, so cancelling, an empty name or one already taken
// leaves the form as it was.
void AutoOutputLadderDialog::_duplicate_output_program()
{
    const std::optional<Dict> routine = program_at(_existing_combo->currentIndex());
    if (!routine)
        return;
    const QString title = u"Duplicate Output Program"_s;
    const QString current = str(Value(*routine), u"name");
    const QString base = current.isEmpty() ? DEFAULT_NAME : current;
    const QSet<QString> used = used_names();
    QString suggestion = base + u"_Copy"_s;
    // Tries base_Copy, then base_Copy2, base_Copy3 and so on. For a routine "Pump" whose
    // "Pump_Copy" exists, "Pump_Copy2" is offered.
    for (int counter = 2; used.contains(suggestion); ++counter)
        suggestion = base + u"_Copy"_s + QString::number(counter);
    const std::optional<QString> typed =
        prompter_.get_text(this, title, u"New name for a copy of "_s + quoted(current) + u':', suggestion);
    if (!typed)
        return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) {
        prompter_.critical(this, title, u"Enter a name for the copy."_s);
        return;
    }
    // The suggestion was free, but the user may have typed another name. The test is exact, so
    // names that differ in letter case count as different.
    if (used.contains(name)) {
        prompter_.critical(this, title,
                           u"A routine named "_s + quoted(name) + u" already exists -- pick a different name."_s);
        return;
    }
    _load_existing_source(Value(dict_of(Value(*routine), u"auto_output_source")));
    _name_edit->setText(name);
    {
        // Back to the "new program" entry, since the copy is no stored routine yet. Blocked,
        // because the handler for entry 0 would start a blank program and wipe out the copy just
        // loaded.
        const QSignalBlocker block(_existing_combo);
        _existing_combo->setCurrentIndex(0);
    }
    _update_duplicate_enabled();
    // Set last: _load_existing_source writes a status of its own, which speaks of updating the
    // loaded program.
    _outputs_status->setText(u"\u2714  Duplicated "_s + quoted(current) + u" as "_s + quoted(name) +
                             u" -- edit whatever's needed, then Generate to save it as a new routine."_s);
}

// ------------------------------------------------------------ record and generation

void AutoOutputLadderDialog::_generate()
{
    // The array is filled in the order of AUTO_OUTPUT_SYSTEM_KEYS, so the position alone tells the
    // generator which system tag a value is.
    std::array<QString, 5> sys;
    for (std::size_t i = 0; i < sys.size(); ++i)
        sys[i] = _sys_fields.at(logic::ladder::AUTO_OUTPUT_SYSTEM_KEYS[i].toString())->value();
    // Brings the list of the current row level with the editor before the loop below copies the
    // lists.
    _sync_current_row_extras();
    std::vector<logic::ladder::AutoOutputFormRow> rows;
    for (int r = 0; r < _table->rowCount(); ++r) {
        rows.push_back({cell_text(r, 0), cell_text(r, 1), man_cmd_checked(r),
                        r < int(_row_extras.size()) ? _row_extras[std::size_t(r)] : ExtraInterlocks()});
    }
    const std::optional<logic::ladder::GeneratedOutputProgram> generated =
        logic::ladder::generate_output_program(_name_edit->text(), sys, rows);
    // No program means no usable output row. The dialog stays open with its contents, so the user
    // can add one and try again.
    if (!generated) {
        prompter_.warning(this, u"No Outputs"_s, u"Add at least one output row first."_s);
        return;
    }
    // Stored before accept(), which ends the dialog; whoever waits for it can then read the result
    // at once.
    result_ = generated->to_result();
    accept();
}

void AutoOutputLadderDialog::_load_existing_source(const Value& source)
{
    const logic::ladder::AutoOutputSource s = logic::ladder::AutoOutputSource::read(source);
    for (std::size_t i = 0; i < s.system_tags.size(); ++i) {
        if (s.system_tags[i])
            _sys_fields.at(logic::ladder::AUTO_OUTPUT_SYSTEM_KEYS[i].toString())->edit()->setText(*s.system_tags[i]);
    }
    // Three parallel vectors, as _fill_output_rows wants them: index i is the same output row in
    // each.
    std::vector<std::pair<QString, QString>> pairs;
    std::vector<ExtraInterlocks> extras;
    std::vector<bool> enabled;
    for (const logic::ladder::AutoOutputRow& r : s.rows) {
        pairs.emplace_back(r.output, r.man_cmd);
        extras.push_back(r.extras);
        enabled.push_back(r.man_cmd_enabled);
    }
    _fill_output_rows(pairs, extras, enabled);
    // A record without a name leaves the name field alone. Callers that know a better name, the
    // routine's present one or the one typed for a copy, set it after this method returns.
    if (!s.name.isEmpty())
        _name_edit->setText(s.name);
    _outputs_status->setText(u"\u2714  Loaded the previously generated program \u2014 "_s +
                             QString::number(s.rows.size()) +
                             u" output(s). Edit whatever's needed, then Generate to update it."_s);
}

// ------------------------------------------------------------ output rows

QString AutoOutputLadderDialog::cell_text(int row, int col) const
{
    const QTableWidgetItem* item = _table->item(row, col);
    return item ? item->text() : QString();
}

// A row whose check cell is missing counts as checked, the same default that new rows and pasted
// entries without the flag get.
bool AutoOutputLadderDialog::man_cmd_checked(int row) const
{
    const QTableWidgetItem* item = _table->item(row, 2);
    return !item || item->checkState() == Qt::Checked;
}

// Makes the MAN_CMD cell match the row's check box: unchecked, it is grey and cannot be typed
// into, but keeps its text for a later re-check. Changing flags and colour raises itemChanged for
// column 1, which _on_item_changed ignores, so this can be called from that handler without
// looping.
void AutoOutputLadderDialog::_apply_man_cmd_row_style(int row, bool enabled)
{
    QTableWidgetItem* item = _table->item(row, 1);
    if (!item)
        return;
    item->setFlags(enabled ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
    item->setForeground(QColor(enabled ? MAN_CMD_ON_COLOUR : MAN_CMD_OFF_COLOUR));
}

// Replaces the whole output table and its interlock lists. Leaving out `extras` gives each row an
// empty list; leaving out `man_cmd_enabled` checks each box. Shorter vectors are allowed: with
// three pairs and two flags, the third row is checked. Afterwards row 0 is selected, if there is
// one.
void AutoOutputLadderDialog::_fill_output_rows(const std::vector<std::pair<QString, QString>>& pairs,
                                               const std::optional<std::vector<ExtraInterlocks>>& extras,
                                               const std::optional<std::vector<bool>>& man_cmd_enabled)
{
    {
        const QSignalBlocker block(_table);
        // Emptied first, so no item of the former table survives in a row that both sizes share.
        _table->setRowCount(0);
        _table->setRowCount(int(pairs.size()));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const int r = int(i);
            _table->setItem(r, 0, new QTableWidgetItem(pairs[i].first));
            _table->setItem(r, 1, new QTableWidgetItem(pairs[i].second));
            const bool enabled =
                man_cmd_enabled && i < man_cmd_enabled->size() ? (*man_cmd_enabled)[i] : true;
            _table->setItem(r, 2, man_cmd_check_item(enabled));
            _apply_man_cmd_row_style(r, enabled);
        }
        // Still blocked: the list matches the table before any handler runs.
        _row_extras.assign(pairs.size(), ExtraInterlocks());
        if (extras) {
            for (std::size_t i = 0; i < pairs.size() && i < extras->size(); ++i)
                _row_extras[i] = (*extras)[i];
        }
        // The interlock editor still shows a row of the old table here. Were the index left at 0,
        // the selectRow(0) below would first write those old interlocks into the new row 0.
        _current_output_row = -1;
    }
    _load_extras_for_row(-1);
    // Raises the selection change that makes row 0 current and loads its interlocks; with no rows
    // the editor stays empty and disabled.
    if (!pairs.empty())
        _table->selectRow(0);
}

// Tries two sources in turn: OUTPUTS tags in the project, then the OUTPUTS data type. The first
// with a result fills the table, replacing the rows in it; if neither has one, just the status
// text changes and asks for rows by hand.
void AutoOutputLadderDialog::_autofill_from_outputs_udt()
{
    if (const auto found = logic::ladder::find_outputs_tag_members(tags())) {
        const auto& [base, members] = *found;
        const QString man_base = logic::ladder::default_man_cmd_base(base);
        std::vector<std::pair<QString, QString>> pairs;
        // Output and manual tag share the member name: for base "OUTPUTS" and member "Pump1" the
        // output is "OUTPUTS.Pump1", and the manual tag is the base from default_man_cmd_base
        // followed by ".Pump1".
        for (const QString& m : members)
            pairs.emplace_back(base + u'.' + m, man_base + u'.' + m);
        _outputs_status->setText(u"\u2714  "_s + QString::number(members.size()) +
                                 u" member(s) auto-filled from existing "_s + quoted(base + u".*"_s) +
                                 u" project tags."_s);
        _fill_output_rows(pairs);
        return;
    }
    const std::optional<QStringList> members = logic::ladder::find_outputs_udt_members(_logic_udt_defs);
    // A type that exists but has no members counts as not found, so it cannot empty the table.
    if (members && !members->isEmpty()) {
        std::vector<std::pair<QString, QString>> pairs;
        for (const QString& m : *members)
            pairs.emplace_back(u"OUTPUTS."_s + m, u"MAN_CMD."_s + m);
        _outputs_status->setText(u"\u2714  "_s + QString::number(members->size()) +
                                 u" member(s) auto-filled from the OUTPUTS UDT (Logic Editor Data Types)."_s);
        _fill_output_rows(pairs);
        return;
    }
    _outputs_status->setText(u"No \"OUTPUTS\" tags or UDT found in this project \u2014 add rows manually with + Add "
                             "Output Row, or double-click a cell to browse tags."_s);
}

void AutoOutputLadderDialog::_add_row()
{
    // The new row's index is the old row count, so both the table row and its list go in at the
    // end.
    const int r = _table->rowCount();
    // The list entry first: the item-changed handler may look at it.
    _row_extras.insert(_row_extras.begin() + r, ExtraInterlocks());
    _table->insertRow(r);
    // Signals are live here. Setting the blank output cell reaches on_output_text_changed, which
    // does nothing for an empty output, so no manual tag is made up for the new row.
    _table->setItem(r, 0, new QTableWidgetItem(QString()));
    _table->setItem(r, 1, new QTableWidgetItem(QString()));
    _table->setItem(r, 2, man_cmd_check_item(true));
    // Makes the new row current, so the interlock editor opens on its empty list at once.
    _table->selectRow(r);
}

void AutoOutputLadderDialog::_delete_rows()
{
    // The current row may not be among those deleted, so what the editor shows is saved before the
    // lists shift.
    _sync_current_row_extras();
    QSet<int> seen;
    // The selection holds one index per cell, so a fully selected row turns up three times; the
    // set brings that down to one.
    for (const QModelIndex& index : _table->selectionModel()->selectedIndexes())
        seen.insert(index.row());
    std::vector<int> rows(seen.begin(), seen.end());
    // Highest row first, so that a removal does not shift rows still to go. With rows 1 and 3
    // selected, removing 1 first would turn 3 into 2, and the wrong row would go next.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    {
        // Table row and list entry go one after the other. A selection handler running in between
        // would find the two out of step and write the editor's contents into another row's list.
        const QSignalBlocker block(_table);
        for (int r : rows) {
            _table->removeRow(r);
            if (r >= 0 && r < int(_row_extras.size()))
                _row_extras.erase(_row_extras.begin() + r);
        }
    }
    // The old index may now mean a different row or none, so the editor is detached and cleared
    // without being written back.
    _current_output_row = -1;
    _load_extras_for_row(-1);
}

// ------------------------------------------------------------ clipboard and cells

void AutoOutputLadderDialog::_update_paste_rows_enabled() { _btn_paste_rows->setEnabled(!clipboard_.empty()); }

// Puts the selected rows, in table order whatever order they were clicked in, on the row
// clipboard. With nothing selected it returns early, so an earlier copy stays available.
void AutoOutputLadderDialog::_copy_rows()
{
    QSet<int> seen;
    for (const QModelIndex& index : _table->selectionModel()->selectedIndexes())
        seen.insert(index.row());
    if (seen.isEmpty())
        return;
    std::vector<int> rows(seen.begin(), seen.end());
    std::sort(rows.begin(), rows.end());
    _sync_current_row_extras();
    // The list given to the constructor is emptied and refilled in place, not exchanged for
    // another one.
    clipboard_.clear();
    for (int r : rows) {
        const ExtraInterlocks extras = r < int(_row_extras.size()) ? _row_extras[std::size_t(r)] : ExtraInterlocks();
        clipboard_.append(Value(Dict{{u"output"_s, Value(cell_text(r, 0))},
                                     {u"man_cmd"_s, Value(cell_text(r, 1))},
                                     {u"man_cmd_enabled"_s, Value(man_cmd_checked(r))},
                                     {u"extras"_s, clipboard_extras(extras)}}));
    }
    _update_paste_rows_enabled();
}

// Appends the clipboard's rows at the end of the table; existing rows keep their indexes and the
// clipboard keeps its contents, so pasting again adds them once more.
void AutoOutputLadderDialog::_paste_rows()
{
    if (clipboard_.empty())
        return;
    const int first = _table->rowCount();
    std::vector<bool> enabled;
    {
        const QSignalBlocker block(_table);
        _table->setRowCount(first + int(clipboard_.size()));
        int r = first;
        for (const Value& entry : clipboard_) {
            _table->setItem(r, 0, new QTableWidgetItem(str(entry, u"output")));
            _table->setItem(r, 1, new QTableWidgetItem(str(entry, u"man_cmd")));
            // A missing flag counts as checked. The flags are also gathered in `enabled` for the
            // styling loop below, whose index r - first starts at 0 for the first pasted row.
            enabled.push_back(flag(entry, u"man_cmd_enabled", true));
            _table->setItem(r, 2, man_cmd_check_item(enabled.back()));
            ExtraInterlocks extras;
            // Entries that migrate_extra_entry cannot turn into an interlock are skipped; the rest
            // of the row is still pasted.
            for (const Value& e : list_of(entry, u"extras")) {
                if (std::optional<ExtraInterlock> x = logic::ladder::migrate_extra_entry(e))
                    extras.push_back(std::move(*x));
            }
            // As `r` starts at the old row count and the lists match the table, this adds at the
            // end. Signals are blocked until table and lists have the same length again.
            _row_extras.insert(_row_extras.begin() + r, std::move(extras));
            ++r;
        }
    }
    for (int r = first; r < _table->rowCount(); ++r)
        _apply_man_cmd_row_style(r, enabled[std::size_t(r - first)]);
    // The pasted rows are left selected together, so they are easy to find or delete. selectRow
    // would replace the selection at each step, hence the selection model. Neither call moves the
    // current index, which is what the selection handler goes by.
    _table->clearSelection();
    for (int r = first; r < _table->rowCount(); ++r)
        _table->selectionModel()->select(_table->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Sorts edits by column: the check box restyles its row, an output text may fill in the manual
// tag. Column 1 is ignored on purpose, since the code reached from here changes that column
// itself.
void AutoOutputLadderDialog::_on_item_changed(QTableWidgetItem* item)
{
    if (!item)
        return;
    if (item->column() == 2) {
        _apply_man_cmd_row_style(item->row(), item->checkState() == Qt::Checked);
        return;
    }
    if (item->column() == 0)
        on_output_text_changed(item->row(), item->text());
}

// Gives an output without a manual tag a default one, "Valve_3" getting "MAN_CMD.Valve_3". A
// manual tag already present is left alone, so renaming the output does not rename it. Called for
// typed text through itemChanged, and directly after a tag is picked.
void AutoOutputLadderDialog::on_output_text_changed(int row, const QString& text)
{
    const QString output = text.trimmed();
    if (!output.isEmpty() && cell_text(row, 1).trimmed().isEmpty()) {
        const bool enabled = man_cmd_checked(row);
        {
            const QSignalBlocker block(_table);
            _table->setItem(row, 1, new QTableWidgetItem(u"MAN_CMD."_s + output));
        }
        // The replacing item comes with default flags and colour. On a row whose box is unchecked
        // it would be editable and look active without this.
        _apply_man_cmd_row_style(row, enabled);
    }
    // The interlock editor's heading shows this row's output name and has to follow the edit.
    if (row == _current_output_row)
        set_target_label(row);
}

// Opens the tag picker for an output or manual tag cell. The check box column has nothing to pick,
// and a manual tag cell whose box is unchecked is refused, just as it refuses typing. Cancelling
// or an empty choice keeps the old text.
void AutoOutputLadderDialog::_on_cell_double_clicked(int row, int col)
{
    if (col == 2)
        return;
    if (col == 1) {
        const QTableWidgetItem* check = _table->item(row, 2);
        if (check && check->checkState() != Qt::Checked)
            return;
    }
    const std::optional<QString> chosen = widgets::pick_tag(prompter_, this, tags(), _add_tags, cell_text(row, col));
    if (!chosen || chosen->isEmpty())
        return;
    {
        // Blocked so that the follow-up runs once, through the direct call below, and not a second
        // time through itemChanged.
        const QSignalBlocker block(_table);
        _table->setItem(row, col, new QTableWidgetItem(*chosen));
    }
    if (col == 0)
        on_output_text_changed(row, *chosen);
}

void AutoOutputLadderDialog::_on_output_selection_changed()
{
    // Must come before the index changes: the editor still holds the interlocks of the row being
    // left, and `_current_output_row` still names it.
    _sync_current_row_extras();
    const int current = _table->currentRow();
    // The table's current row is used, not the selection, so with several rows selected the editor
    // works on a single one.
    _current_output_row = current >= 0 && current < int(_row_extras.size()) ? current : -1;
    _load_extras_for_row(_current_output_row);
}

// ------------------------------------------------------------ interlocks editor

QComboBox* AutoOutputLadderDialog::make_combo(const QStringList& items, const QString& initial) const
{
    // The index is set before the caller connects the combo, so building one raises no write-back.
    // A text not in `items` selects the first entry.
    auto* combo = new QComboBox;
    combo->addItems(items);
    const qsizetype at = items.indexOf(initial);
    combo->setCurrentIndex(at < 0 ? 0 : int(at));
    return combo;
}

void AutoOutputLadderDialog::set_target_label(int row)
{
    if (row < 0) {
        _extra_target_lbl->setText(NO_TARGET);
        return;
    }
    const QString name = cell_text(row, 0).trimmed();
    _extra_target_lbl->setText(TARGET_PREFIX + (name.isEmpty() ? UNNAMED_ROW : name));
}

// Fills columns 2 to 4 of an interlock row to suit its type; columns 0 and 1 come from
// append_extra_row. Also used when the type of an existing row changes, so it has to replace
// whatever the former type left there. Callers block the table's signals and write back themselves
// where needed.
void AutoOutputLadderDialog::_set_extra_row_fields(int r, const QString& itype, const QString& value,
                                                   const QString& onoff_label, const QString& join_label)
{
    _extra_table->setItem(r, 3, new QTableWidgetItem(value));
    if (itype == BOOL_TAG) {
        for (const auto& [col, items, label] : {std::tuple{2, JOINS, join_label}, std::tuple{4, ONOFF_LABELS, onoff_label}}) {
            QComboBox* combo = make_combo(items, label);
            connect(combo, &QComboBox::currentTextChanged, this, [this] { _sync_current_row_extras(); });
            _extra_table->setCellWidget(r, col, combo);
        }
        return;
    }
    // AND/OR and ON/OFF mean nothing to a Raw ST row: blanks, not combos.
    for (int col : {2, 4}) {
        // The combo has to go, not just be covered: _current_extra_pairs reads cell widgets, and a
        // combo left behind would still hold a value.
        _extra_table->removeCellWidget(r, col);
        auto* blank = new QTableWidgetItem(QString());
        blank->setFlags(blank->flags() & ~Qt::ItemIsEditable);
        _extra_table->setItem(r, col, blank);
    }
}

// Adds a row with its position and type combos only. _set_extra_row_fields must follow for the
// same row, or the value and the join and state cells stay missing.
void AutoOutputLadderDialog::append_extra_row(const QString& position_label, const QString& itype)
{
    const int r = _extra_table->rowCount();
    _extra_table->insertRow(r);
    QComboBox* position = make_combo(POSITION_LABELS, position_label);
    connect(position, &QComboBox::currentTextChanged, this, [this] { _sync_current_row_extras(); });
    _extra_table->setCellWidget(r, 0, position);
    QComboBox* type = make_combo(INTERLOCK_TYPES, itype);
    // The lambda keeps the combo, not the row number, because deleting a row above would make a
    // stored number wrong.
    connect(type, &QComboBox::currentTextChanged, this, [this, type] { on_extra_type_changed(type); });
    _extra_table->setCellWidget(r, 1, type);
}

// Shows the interlocks of one output row, or with an invalid row such as -1 empties and disables
// the editor. It does not write back what was shown before and does not set `_current_output_row`;
// callers see to both first.
void AutoOutputLadderDialog::_load_extras_for_row(int row)
{
    const bool valid = row >= 0 && row < int(_row_extras.size());
    {
        // Besides showing a half-built table, a write-back in this loop would replace the very
        // list being walked.
        const QSignalBlocker block(_extra_table);
        _extra_table->setRowCount(0);
        if (valid) {
            for (const ExtraInterlock& e : _row_extras[std::size_t(row)]) {
                const QString kind = str(e.node, u"type");
                QString itype = BOOL_TAG;
                QString text;
                QString onoff = ON_NO;
                if (kind == u"raw") {
                    itype = RAW_ST;
                    text = str(e.node, u"text");
                } else if (kind == u"compare") {
                    // A legacy comparison becomes one Raw ST expression.
                    itype = RAW_ST;
                    // With tag1 "Tank_Level", opr ">" and tag2 "50" the cell reads "Tank_Level >
                    // 50"; a missing operator reads as "=". The next write-back stores the row as
                    // a raw node, so the old form disappears once it has been shown and
                    // synchronised.
                    text = str(e.node, u"tag1") + u' ' + str(e.node, u"opr", u"="_s) + u' ' + str(e.node, u"tag2");
                } else {
                    text = str(e.node, u"tag");
                    // XIO is shown as "OFF (NC)"; XIC, a missing op and any other value are shown
                    // as "ON (NO)".
                    onoff = str(e.node, u"op", u"XIC"_s) == u"XIO" ? OFF_NC : ON_NO;
                }
                const QString join = e.join == u"AND" || e.join == u"OR" ? e.join : u"AND"_s;
                const int r = _extra_table->rowCount();
                append_extra_row(position_label(e.position), itype);
                _set_extra_row_fields(r, itype, text, onoff, join);
            }
        }
    }
    _extra_table->setEnabled(valid);
    _btn_extra_add->setEnabled(valid);
    _btn_extra_del->setEnabled(valid);
    set_target_label(valid ? row : -1);
}

// Replaces the stored list of the current row with what the editor shows. Does nothing while no
// row is current, which is what lets the callers use it freely while the editor is detached.
void AutoOutputLadderDialog::_sync_current_row_extras()
{
    if (_current_output_row < 0 || _current_output_row >= int(_row_extras.size()))
        return;
    _row_extras[std::size_t(_current_output_row)] = _current_extra_pairs();
}

// Reads the interlock table back into records. "MAN", "BOOL Tag", "OR", "Door_Closed", "OFF (NC)"
// gives position "man", join "OR" and a contact node with op "XIO" and that tag.
AutoOutputLadderDialog::ExtraInterlocks AutoOutputLadderDialog::_current_extra_pairs() const
{
    const auto combo_text = [this](int r, int c, const QString& def) {
        const auto* combo = qobject_cast<QComboBox*>(_extra_table->cellWidget(r, c));
        return combo ? combo->currentText() : def;
    };
    ExtraInterlocks out;
    for (int r = 0; r < _extra_table->rowCount(); ++r) {
        const QString position = position_key(combo_text(r, 0, POSITION_LABELS.front()));
        const QString itype = combo_text(r, 1, BOOL_TAG);
        const QTableWidgetItem* item = _extra_table->item(r, 3);
        const QString value = item ? item->text().trimmed() : QString();
        // A row without a tag or expression is not stored. It stays visible while being filled in,
        // but is gone once another output row has been opened and this one is shown again.
        if (value.isEmpty())
            continue;
        if (itype == RAW_ST) {
            // Raw rows have no join combo; "AND" is stored so that the join is one of the two
            // values check_invariants accepts.
            out.push_back({position, u"AND"_s,
                           Value(Dict{{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(value)}})});
            continue;
        }
        const QString op = combo_text(r, 4, ON_NO) == OFF_NC ? u"XIO"_s : u"XIC"_s;
        out.push_back({position, combo_text(r, 2, u"AND"_s),
                       Value(Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(value)}})});
    }
    return out;
}

// Rebuilds the rest of a row after its type combo changes. The row is looked up by the combo
// itself, and a combo no longer in the table is ignored.
void AutoOutputLadderDialog::on_extra_type_changed(QComboBox* combo)
{
    int row = -1;
    for (int r = 0; r < _extra_table->rowCount(); ++r) {
        if (_extra_table->cellWidget(r, 1) == combo)
            row = r;
    }
    if (row < 0)
        return;
    {
        // The cells are replaced one at a time; blocked, the row is written back once, complete,
        // by the call below.
        const QSignalBlocker block(_extra_table);
        _set_extra_row_fields(row, combo->currentText());
    }
    _sync_current_row_extras();
}

void AutoOutputLadderDialog::_add_extra_row()
{
    if (_current_output_row < 0)
        return;
    const int r = _extra_table->rowCount();
    {
        const QSignalBlocker block(_extra_table);
        // The row starts at the first position, "Common Interlock", because make_combo falls back
        // to entry 0 when the given label is not in its list.
        append_extra_row(QString(), BOOL_TAG);
        _set_extra_row_fields(r, BOOL_TAG);
    }
    _sync_current_row_extras();
}

void AutoOutputLadderDialog::_delete_extra_rows()
{
    QSet<int> seen;
    for (const QModelIndex& index : _extra_table->selectionModel()->selectedIndexes())
        seen.insert(index.row());
    std::vector<int> rows(seen.begin(), seen.end());
    // Highest first, as in _delete_rows, so the remaining row numbers stay right during the
    // removal. The stored list is then rebuilt from what is left.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows)
        _extra_table->removeRow(r);
    _sync_current_row_extras();
}

// Column 3 is the one cell edited by double-click; the rest are combos or fixed blanks. The row's
// type decides between the expression editor and the tag picker.
void AutoOutputLadderDialog::_on_extra_cell_double_clicked(int row, int col)
{
    if (col != 3)
        return;
    const auto* type = qobject_cast<QComboBox*>(_extra_table->cellWidget(row, 1));
    const QString itype = type ? type->currentText() : BOOL_TAG;
    const QTableWidgetItem* item = _extra_table->item(row, 3);
    const QString current = item ? item->text() : QString();
    QString chosen;
    if (itype == RAW_ST) {
        // The editor works on this temporary record, which is read back after it is accepted.
        // Cancelling therefore leaves the cell and the stored interlock untouched.
        Dict node{{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(current)}};
        // The dialog is the parent for placement, but the pointer destroys the editor on leaving
        // this block, so closed editors do not pile up as children until the form closes.
        const std::unique_ptr<widgets::RawConditionEditDialog> editor(
            new widgets::RawConditionEditDialog(node, _tag_source, _add_tags, prompter_, this));
        if (prompter_.exec(editor.get()) != QDialog::Accepted)
            return;
        // Unlike a picked tag, an expression may come back empty. The cell is then blanked, and
        // the write-back below leaves the row out of the stored list.
        chosen = str(Value(node), u"text");
    } else {
        const std::optional<QString> picked = widgets::pick_tag(prompter_, this, tags(), _add_tags, current);
        if (!picked || picked->isEmpty())
            return;
        chosen = *picked;
    }
    {
        const QSignalBlocker block(_extra_table);
        _extra_table->setItem(row, 3, new QTableWidgetItem(chosen));
    }
    _sync_current_row_extras();
}

}  // namespace hmi
