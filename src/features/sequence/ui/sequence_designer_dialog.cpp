/*
 * Builds the window that edits one sequence record, or shows it read-only, and keeps its parts in
 * agreement. The canvas, the properties panel, the popups and Auto Sync work on the same shared
 * records, so an edit is a write to the record, then mark_changed and a card refresh. A card click
 * travels from the canvas through _on_step_selected to _bind_panel, which fills the fields; their
 * signals write back to _selected_step. Popups write to the records themselves and report through
 * _on_popup_changed. Read-only mode builds neither the panel nor Auto Sync.
 */
#include "features/sequence/ui/sequence_designer_dialog.h"

#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "features/sequence/ui/sequence_auto_sync.h"
#include "features/sequence/ui/sequence_live_view.h"
#include "dialogs/prompter.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/sequence/sequence_record.h"
#include "widgets/sequence/sequence_canvas.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/tag_completion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace hmi {

namespace seq = logic::sequence;

namespace {

// The button is made without a parent; Qt gives it one when the row's layout becomes part of the
// dialog's layout.
QPushButton* toolbar_button(QHBoxLayout* row, const QString& text, const QString& tooltip = QString())
{
    auto* b = new QPushButton(text);
    if (!tooltip.isEmpty())
        b->setToolTip(tooltip);
    row->addWidget(b);
    return b;
}

}  // namespace

// The order of construction matters. The toolbar comes first and creates the pan and zoom buttons
// in both modes, the canvas follows and is connected to them, then the panel is built, and Auto
// Sync starts last, when the widgets it drives and the snapshot for changed() exist.
SequenceDesignerDialog::SequenceDesignerDialog(Dict sequence, const LogicWindowContext& context,
                                               widgets::Prompter& prompter, QWidget* parent, bool read_only_,
                                               SequenceExchange exchange)
    : LogicWindow(parent), _sequence(std::move(sequence)), _sequences(context.sequences), read_only(read_only_),
      _context(context), _prompter(prompter), _exchange(std::move(exchange)), _completion_cache(std::make_shared<widgets::TagCompletionCache>())
{
    QString title = QStringLiteral("Sequence Designer \u2014 ") + str(Value(_sequence), u"name");
    if (read_only)
        title += QStringLiteral("  [Live View \u2014 read only]");
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1300, 780);
    setMinimumSize(900, 600);
    setStyleSheet(widgets::st::panel_style());

    auto* main = new QVBoxLayout(this);
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Sequence Name:")));
    _e_seq_name = new QLineEdit(str(Value(_sequence), u"name"));
    _e_seq_name->setMaximumWidth(260);
    _e_seq_name->setReadOnly(read_only);
    name_row->addWidget(_e_seq_name);
    // Connected after the field got its text, so opening the window does not run the handler and
    // count as a change.
    connect(_e_seq_name, &QLineEdit::textChanged, this, &SequenceDesignerDialog::_on_seq_name_changed);
    if (!read_only && !_sequences.empty()) {
        name_row->addWidget(new QLabel(QStringLiteral("Sequence:")));
        _combo_sequence = new QComboBox;
        _combo_sequence->setMinimumWidth(160);
        int current = 0;
        for (const Value& s : _sequences) {
            // The item's data is the sequence_id as text, whatever type the record stores. An
            // entry that is not a dict still takes a row, which keeps the combo's rows in step
            // with _sequences.
            _combo_sequence->addItem(str(s, u"name"), py_str(s.is_dict() ? s.as_dict().get(u"sequence_id") : Value()));
            // Compared as values and not by name, since two sequences can share a name. If no
            // entry has this id, the first row stays current.
            if (s.is_dict() && s.as_dict().get(u"sequence_id") == _sequence.get(u"sequence_id"))
                current = _combo_sequence->count() - 1;
        }
        _combo_sequence->setCurrentIndex(current);
        // Switching needs a way to open the other sequence.
        _combo_sequence->setEnabled(false);
        _combo_sequence->setToolTip(not_available_tooltip(
            QStringLiteral("Switch to a different sequence without leaving Sequence Designer.")));
        name_row->addWidget(_combo_sequence);
    }
    name_row->addStretch();
    main->addLayout(name_row);
    // The live view gets the viewing tools and two status labels; the commands that edit the
    // sequence are built in the other branch alone.
    if (read_only) {
        name_row->addWidget(_build_pan_button());
        name_row->addWidget(_build_zoom_controls());
        name_row->addWidget(_build_watch_button());
        name_row->addWidget(_build_print_button());
        _lbl_live_status = new QLabel(QStringLiteral("Waiting for live data\u2026"));
        _lbl_live_status->setStyleSheet(QStringLiteral("color:#6680aa;"));
        name_row->addWidget(_lbl_live_status);
        _lbl_override_status = new QLabel;
        _lbl_override_status->setWordWrap(true);
        _lbl_override_status->setStyleSheet(
            QStringLiteral("color:#b45309; font-weight:bold; background:#fff7e6; border:1px solid #f5d78a; "
                           "border-radius:4px; padding:4px 8px;"));
        _lbl_override_status->hide();
        main->addWidget(_lbl_override_status);
    } else {
        auto* row1 = new QHBoxLayout;
        connect(toolbar_button(row1, QStringLiteral("+ Add Step")), &QPushButton::clicked, this,
                &SequenceDesignerDialog::_add_step);
        connect(toolbar_button(row1, QStringLiteral("Delete Step")), &QPushButton::clicked, this,
                &SequenceDesignerDialog::_delete_step);
        connect(toolbar_button(row1, QStringLiteral("Copy"), QStringLiteral("Copy the selected step card(s) (Ctrl+C).")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_copy_step);
        connect(toolbar_button(row1, QStringLiteral("Paste"),
                               QStringLiteral("Paste the copied step card(s) as new step(s) (Ctrl+V).")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_paste_step);
        connect(toolbar_button(row1, QStringLiteral("\u21e2 Connect Transition"),
                               QStringLiteral("Select two step cards (click the source step, then Ctrl+click the "
                                              "target step), then click this to auto-add a transition line from "
                                              "the first to the second.")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_auto_connect_transition);
        row1->addWidget(_build_pan_button());
        row1->addWidget(_build_zoom_controls());
        row1->addWidget(_build_watch_button());
        row1->addWidget(_build_print_button());
        row1->addStretch();
        main->addLayout(row1);

        auto* row2 = new QHBoxLayout;
        // These buttons, like Generate ST further down, are kept in members and get no connection
        // in this block, unlike their neighbours.
        _btn_import_excel = toolbar_button(row2, QStringLiteral("Import from Excel\u2026"));
        _btn_export_excel = toolbar_button(row2, QStringLiteral("Export to Excel\u2026"));
        _btn_export_l5x = toolbar_button(row2, QStringLiteral("Export to L5X\u2026"),
                     QStringLiteral("Exports this sequence's generated ST routine (run \"Generate ST\u2026\" first) "
                                    "plus every tag it depends on as a single Studio 5000 Routine (.L5X)."));
        row2->addSpacing(16);
        connect(toolbar_button(row2, QStringLiteral("+ Add Tag"),
                               QStringLiteral("Create a new project tag (Name, Data Type, PLC Address, "
                                              "Description) without leaving Sequence Designer.")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_add_tag);
        connect(toolbar_button(row2, QStringLiteral("Re-Generate Missing Tags"),
                               QStringLiteral("Recreates any of THIS sequence's step tags (Settings Min/Max, Report "
                                              "Values/Status, Settings Time/Time Max -- 6 per step) that are "
                                              "currently missing from the project, e.g. after one was deleted by "
                                              "hand or a merged/imported project dropped them. Existing tags are "
                                              "left completely alone.")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_regenerate_missing_tags);
        connect(toolbar_button(row2, QStringLiteral("Sync Tag Initial Values"),
                               QStringLiteral("Pushes every step's Time (s)/TimeOut (s) into its Time Tag/TimeOut "
                                              "Tag's project-tag Initial Value, for every step in this sequence at "
                                              "once -- the same write-through a hand edit does, without needing to "
                                              "touch any field. No-op per tag that doesn't exist in the project "
                                              "yet.")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_sync_all_time_tags);
        row2->addSpacing(16);
        connect(toolbar_button(row2, QStringLiteral("Step Override\u2026"),
                               QStringLiteral("Global jump rules, checked every scan regardless of the current "
                                              "step: when a rule's Trigger condition becomes true, the sequence "
                                              "immediately jumps to its Destination Step. \"One Time\" fires once "
                                              "per rising edge of the trigger; \"Continuous\" re-forces the jump "
                                              "every scan the trigger stays true, holding the sequence there (e.g. "
                                              "a safety interlock) until it goes false.")),
                &QPushButton::clicked, this, &SequenceDesignerDialog::_open_step_override_dialog);
        row2->addStretch();
        _cb_auto_sync = new QCheckBox(QStringLiteral("Auto Sync"));
        // Set before SequenceAutoSync connects to toggled. The other way round, opening a sequence
        // with Auto Sync on would run on_toggled, which may ask for a routine while the window is
        // still being built.
        _cb_auto_sync->setChecked(flag(Value(_sequence), u"auto_sync"));
        _cb_auto_sync->setToolTip(QStringLiteral(
            "Keeps this sequence's linked routine's ST source AND tag bindings updated automatically as you edit."));
        row2->addWidget(_cb_auto_sync);
        _btn_generate_st = toolbar_button(row2, QStringLiteral("Generate ST\u2026"));
        _btn_generate_st->setStyleSheet(widgets::st::accent_button_style());
        main->addLayout(row2);
        _lbl_sync_status = new QLabel;
        _lbl_sync_status->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
        main->addWidget(_lbl_sync_status);
        // Gets the name field as well, so that its ticks can wait while the name is typed. It
        // shares the sequence record, which is how it sees the edits made here without being told
        // of them.
        _auto_sync = new SequenceAutoSync(_sequence, _context, _prompter, this, _cb_auto_sync, _lbl_sync_status,
                                          _e_seq_name);
        // QDialog sends finished for accept and reject alike, so the Close button and Escape both
        // stop the syncs.
        connect(this, &QDialog::finished, _auto_sync, &SequenceAutoSync::stop);
    }

    auto* splitter = new QSplitter(Qt::Horizontal);
    _canvas = new widgets::SequenceCanvas(_sequence, nullptr, read_only);
    auto* scroll = new QScrollArea;
    // The canvas keeps its own size and is scrolled; a resizable widget would be fitted to the
    // viewport instead.
    scroll->setWidgetResizable(false);
    scroll->setWidget(_canvas);
    _canvas->set_scroll_area(scroll);
    // Both toolbar branches have built these buttons by now, so the connections need no check of
    // the mode.
    connect(_btn_pan, &QPushButton::toggled, _canvas, &widgets::SequenceCanvas::set_pan_mode);
    connect(_btn_zoom_out, &QPushButton::clicked, _canvas, &widgets::SequenceCanvas::zoom_out);
    connect(_btn_zoom_in, &QPushButton::clicked, _canvas, &widgets::SequenceCanvas::zoom_in);
    connect(_canvas, &widgets::SequenceCanvas::zoom_changed, this, [this](double z) {
        // Halves go to the even neighbour: a zoom of 0.625 is 62.5 percent and shows as "62%".
        _lbl_zoom->setText(QString::number(std::int64_t(round_half_even(z * 100))) + QStringLiteral("%"));
    });
    splitter->addWidget(scroll);
    // The signals that lead to edits are connected in edit mode alone. In the live view a click or
    // double-click on a card therefore opens no editor from here.
    if (!read_only) {
        connect(_canvas, &widgets::SequenceCanvas::step_selected, this, &SequenceDesignerDialog::_on_step_selected);
        connect(_canvas, &widgets::SequenceCanvas::step_double_clicked, this,
                &SequenceDesignerDialog::_open_step_actions_popup);
        connect(_canvas, &widgets::SequenceCanvas::waypoint_double_clicked, this,
                &SequenceDesignerDialog::_open_waypoint_popup);
        connect(_canvas, &widgets::SequenceCanvas::steps_pasted, this, &SequenceDesignerDialog::_on_steps_pasted);
        // The cross-reference menus need this callback; without it the context signals stay
        // unconnected and a right-click brings up no menu from here.
        if (_context.find_tag_references) {
            connect(_canvas, &widgets::SequenceCanvas::step_context_requested, this,
                    [this](const Dict& step, QPoint at) {
                        show_step_cross_reference_menu(this, _context, _prompter, step, at);
                    });
            connect(_canvas, &widgets::SequenceCanvas::waypoint_context_requested, this,
                    [this](qint64 n, const QString& kind, QPoint at) {
                        show_waypoint_cross_reference_menu(this, _context, _prompter, _sequence, n, kind, at);
                    });
        }
        connect(_canvas, &widgets::SequenceCanvas::delete_steps_requested, this,
                &SequenceDesignerDialog::_delete_step);
        _props = _build_properties_panel();
        splitter->addWidget(_props);
        splitter->setSizes({850, 420});
    }
    main->addWidget(splitter, 1);
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    main->addLayout(footer);
    no_auto_default(this);
    // No step is selected yet, so the fields have no record to write to.
    if (!read_only)
        _set_props_enabled(false);
    _wire_exchange_buttons();
    // Taken once the canvas and panel are built, so what building them may have put into the
    // record does not count as a change, and before Auto Sync starts, so what that writes does
    // count. If the linked routine is gone, for example, start_if_on ends up clearing auto_sync in
    // the record.
    _opened_json = json_dump_string(Value(_sequence), -1);
    if (_auto_sync)
        _auto_sync->start_if_on();
}

// Two sources, and either one is enough. The flag holds what was reported by mark_changed; the
// comparison also finds writes to the record that nobody reported, such as linked_routine_id and
// auto_sync set by Auto Sync. Once the flag is set, the record is not serialized again.
bool SequenceDesignerDialog::changed() const
{
    return _changed || json_dump_string(Value(_sequence), -1) != _opened_json;
}

// Matches the whole visible text, symbols included: "Print" does not find the print button, whose
// text also has an icon and an ellipsis. With equal texts the first one found wins, and null means
// there is none.
QPushButton* SequenceDesignerDialog::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Creates the button and leaves it unconnected, because the canvas it acts on does not exist yet.
// The constructor puts it into a layout and connects it later.
QPushButton* SequenceDesignerDialog::_build_pan_button()
{
    _btn_pan = new QPushButton(QStringLiteral("\u270b Pan"));
    _btn_pan->setCheckable(true);
    _btn_pan->setToolTip(QStringLiteral(
        "Toggle Pan mode \u2014 while on, a single-finger or left-button drag anywhere pans the canvas instead of "
        "selecting or moving a step (handy on a touchscreen, which has no middle-click). Panning with the middle "
        "mouse button always works, on or off."));
    _btn_pan->setStyleSheet(QStringLiteral(
        "QPushButton{background:#2563ab;color:#ffffff;border:none;padding:4px 12px;border-radius:4px;"
        "font-size:9pt;font-weight:bold;}QPushButton:hover{background:#1d4f8f;}"
        "QPushButton:checked{background:#d97706;}QPushButton:checked:hover{background:#b45f04;}"));
    return _btn_pan;
}

// Fills three members that the constructor connects once the canvas exists. The label starts at
// 100% and follows the canvas's zoom_changed from then on.
QWidget* SequenceDesignerDialog::_build_zoom_controls()
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    _btn_zoom_out = new QPushButton(QStringLiteral("\u2212"), w);
    _btn_zoom_out->setToolTip(QStringLiteral("Zoom out (Ctrl+-, or Ctrl+scroll)"));
    _btn_zoom_out->setFixedWidth(26);
    _lbl_zoom = new QLabel(QStringLiteral("100%"), w);
    _lbl_zoom->setAlignment(Qt::AlignCenter);
    _lbl_zoom->setFixedWidth(42);
    _btn_zoom_in = new QPushButton(QStringLiteral("+"), w);
    _btn_zoom_in->setToolTip(QStringLiteral("Zoom in (Ctrl+=, or Ctrl+scroll)"));
    _btn_zoom_in->setFixedWidth(26);
    row->addWidget(_btn_zoom_out);
    row->addWidget(_lbl_zoom);
    row->addWidget(_btn_zoom_in);
    return w;
}

// Connected right here, since the slot belongs to the dialog; the pan and zoom buttons have to
// wait for the canvas.
QPushButton* SequenceDesignerDialog::_build_watch_button()
{
    auto* b = new QPushButton(QStringLiteral("\U0001F441 Watch Window"));
    b->setToolTip(QStringLiteral("Open a Watch Window \u2014 type any tag name (autocomplete) or double-click a "
                                 "row to browse, and see its live value update continuously."));
    connect(b, &QPushButton::clicked, this, &SequenceDesignerDialog::_open_watch_window);
    return b;
}

QPushButton* SequenceDesignerDialog::_build_print_button()
{
    auto* b = new QPushButton(QStringLiteral("\U0001F5A8 Print\u2026"));
    b->setToolTip(QStringLiteral(
        "Saves the sequence's canvas diagram as a PDF file, sized to fit the whole diagram on one page."));
    connect(b, &QPushButton::clicked, this, &SequenceDesignerDialog::_print);
    return b;
}

// Bundles what the step editors need from this window. The name prefix and the valid steps are
// passed as functions, so an editor that stays open sees a renamed sequence or an added step.
// Those functions capture this, so a context must not be used after the dialog is gone. The
// completion cache is shared by all contexts made here.
StepEditorContext SequenceDesignerDialog::editor_context()
{
    StepEditorContext ctx;
    ctx.tag_source = _context.tag_source;
    ctx.add_tags = _context.add_tags;
    ctx.rename_tags = _context.rename_tags;
    ctx.set_tag_initial_value = _context.set_tag_initial_value;
    ctx.name_prefix_source = [this] { return _current_tag_name_prefix(); };
    ctx.valid_steps_source = [this] { return _valid_step_numbers(); };
    ctx.prompter = &_prompter;
    ctx.completion_cache = _completion_cache;
    return ctx;
}

// ---------------------------------------------------------------------------
// The properties panel.

QScrollArea* SequenceDesignerDialog::_build_properties_panel()
{
    // One context serves all editors in the panel; its functions read the record when called, so
    // it does not go stale.
    const StepEditorContext ctx = editor_context();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(380);
    _props_widget = new QWidget;
    auto* layout = new QVBoxLayout(_props_widget);
    _lbl_step_header = new QLabel(QStringLiteral("Select a step card to edit its details."));
    _lbl_step_header->setWordWrap(true);
    _lbl_step_header->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(_lbl_step_header);

    auto* box = new QGroupBox(QStringLiteral("Step"));
    auto* bl = new QVBoxLayout(box);
    auto* num_row = new QHBoxLayout;
    num_row->addWidget(new QLabel(QStringLiteral("Step Number:")));
    _spin_step_number = new QSpinBox;
    // _bind_panel clamps to these same bounds; change both together.
    _spin_step_number->setRange(1, 9998);
    // A typed number is applied when its editing finishes (Return, focus
    // out), not digit by digit: 21 is reachable while a step 2 exists, and
    // the intermediate numbers open no boxes. Arrows still apply at once.
    _spin_step_number->setKeyboardTracking(false);
    num_row->addWidget(_spin_step_number);
    num_row->addStretch();
    bl->addLayout(num_row);
    bl->addWidget(new QLabel(QStringLiteral("Name:")));
    _e_name = new QLineEdit;
    bl->addWidget(_e_name);
    bl->addWidget(new QLabel(QStringLiteral("Description:")));
    _e_desc = new QLineEdit;
    bl->addWidget(_e_desc);
    _time_row = new TimeTimeoutRow(ctx);
    bl->addWidget(_time_row);
    auto* next_row = new QHBoxLayout;
    next_row->addWidget(new QLabel(QStringLiteral("TimeOut -> Step (\"A\"):")));
    _spin_timeout_next = new StepTargetSpinBox;
    next_row->addWidget(_spin_timeout_next);
    next_row->addStretch();
    bl->addLayout(next_row);
    // Says whether the chosen target exists. It is refreshed on each change of the spin box and on
    // each binding.
    _lbl_timeout_next_hint = make_step_target_hint();
    bl->addWidget(_lbl_timeout_next_hint);
    layout->addWidget(box);

    _t1 = new TransitionGroup(QStringLiteral("Transition 1 (\"T1\")"), ctx);
    _t2 = new TransitionGroup(QStringLiteral("Transition 2 (\"T2\")"), ctx);
    layout->addWidget(_t1);
    layout->addWidget(_t2);
    connect(_t1, &TransitionGroup::changed, this, [this] { _on_canvas_data_changed(); });
    connect(_t2, &TransitionGroup::changed, this, [this] { _on_canvas_data_changed(); });

    // The loop assigns the members through their addresses. The two arrays are paired by position,
    // so a table and its title must keep the same index.
    TermRowTable** tables[] = {&_act_on_activate, &_act_while_active, &_act_on_deactivate};
    const char* titles[] = {"ON ACTIVATE", "WHILE ON", "ON DEACTIVATE"};
    for (int i = 0; i < 3; ++i) {
        auto* group = new QGroupBox(QString::fromLatin1(titles[i]));
        auto* gl = new QVBoxLayout(group);
        *tables[i] = new TermRowTable(List(), QStringLiteral("action"), ctx, group);
        gl->addWidget(*tables[i]);
        layout->addWidget(group);
        connect(*tables[i], &TermRowTable::changed, this, &SequenceDesignerDialog::_on_canvas_data_changed);
    }
    layout->addStretch();
    scroll->setWidget(_props_widget);

    // Connected at the end, after ranges and defaults are set, so building these fields does not
    // reach their handlers. Typing a name arrives twice: textChanged for each letter and
    // editingFinished once, and the two handlers do different work.
    connect(_time_row, &TimeTimeoutRow::changed, this, &SequenceDesignerDialog::_on_canvas_data_changed);
    connect(_spin_step_number, &QSpinBox::valueChanged, this, &SequenceDesignerDialog::_on_step_number_changed);
    connect(_e_name, &QLineEdit::textChanged, this, &SequenceDesignerDialog::_on_name_changed);
    connect(_e_name, &QLineEdit::editingFinished, this, &SequenceDesignerDialog::_on_name_finished);
    connect(_e_desc, &QLineEdit::textChanged, this, &SequenceDesignerDialog::_on_desc_changed);
    connect(_spin_timeout_next, &QSpinBox::valueChanged, this, &SequenceDesignerDialog::_on_timeout_next_changed);
    return scroll;
}

// Disables the content and not the scroll area, so the panel can still be scrolled with no step
// selected. It does nothing in read-only mode, where there is no panel.
void SequenceDesignerDialog::_set_props_enabled(bool enabled)
{
    if (_props_widget)
        _props_widget->setEnabled(enabled);
}

// An empty dict from the canvas means that nothing is selected.
void SequenceDesignerDialog::_on_step_selected(const Dict& step)
{
    if (read_only)
        return;
    // Another step can be shown while a panel field still waits for its
    // editing to finish (a step shown from elsewhere; the focus leaves the
    // field only afterwards): that edit goes to the step it was typed for.
    if (_selected_step && !_selected_step->same_object(step))
        _finish_pending_edits();
    if (step.empty()) {
        // With no selected step the field handlers return early, so a late signal has no record to
        // change.
        _selected_step.reset();
        _set_props_enabled(false);
        _lbl_step_header->setText(QStringLiteral("Select a step card to edit its details."));
        return;
    }
    _bind_panel(step, true);
}

// Shows a step in the panel. Each field is filled with its signals blocked: the handlers would
// otherwise take the filling for typing, write the values back and mark the sequence as changed
// just because a card was clicked. read_back is passed on to the time row and tells a selection
// (true) from a refill after a popup edit (false).
void SequenceDesignerDialog::_bind_panel(const Dict& step, bool read_back)
{
    _selected_step = step;
    // Remembers the step name as used in tags at this moment; _on_name_finished needs it as the
    // old name once the record holds the new one.
    _tag_step_name = seq::step_tag_step_name(Value(step));
    _set_props_enabled(true);
    _lbl_step_header->setText(QStringLiteral("Editing Step #") + py_str(step.get(u"step_number")));
    {
        const QSignalBlocker b(_spin_step_number);
        const std::optional<std::int64_t> n = seq::step_number(Value(step));
        // A step without a number shows 1, and a number out of range shows the nearest bound:
        // 12000 shows as 9998. Without the block that difference would reach
        // _on_step_number_changed and renumber the step.
        _spin_step_number->setValue(n ? int(std::clamp<std::int64_t>(*n, 1, 9998)) : 1);
    }
    {
        const QSignalBlocker b(_e_name);
        _e_name->setText(str(Value(step), u"name"));
    }
    {
        const QSignalBlocker b(_e_desc);
        _e_desc->setText(str(Value(step), u"description"));
    }
    _time_row->set_step(step, read_back);
    const int next = target_spin_value(Value(step), u"timeout_next_step");
    {
        const QSignalBlocker b(_spin_timeout_next);
        _spin_timeout_next->setValue(next);
    }
    // Called by hand, as the blocked signal did not reach the handler that updates the hint.
    update_step_target_hint(_lbl_timeout_next_hint, next, [this] { return _valid_step_numbers(); });
    // A Dict is a handle, so rec is the same record as step, without the const. What is set
    // through it lands in the sequence.
    Dict rec = step;
    // Makes sure two transitions exist, so that the indexes 0 and 1 below are valid for a new step
    // with none.
    seq::complete_transition_slots(rec, 2);
    const List transitions = seq::transitions_of(Value(rec));
    _t1->set_transition(transitions[0].as_dict());
    _t2->set_transition(transitions[1].as_dict());
    const std::pair<TermRowTable*, const char*> tables[] = {
        {_act_on_activate, "on_activate"}, {_act_while_active, "while_active"}, {_act_on_deactivate, "on_deactivate"}};
    for (const auto& [table, key] : tables) {
        const QString k = QString::fromLatin1(key);
        const Value* v = rec.find(k);
        // A missing or malformed entry is replaced by an empty list stored in the record. The
        // table then works on the record's own list, so rows added later become part of the step
        // and not of a temporary.
        if (v == nullptr || !v->is_list())
            rec.set(k, Value(List()));
        table->rows = rec.get(k).as_list();
        table->refresh();
    }
}

// Commits what was typed but not yet finished, while _selected_step is still the step it was typed
// for.
void SequenceDesignerDialog::_finish_pending_edits()
{
    // The row first: finishing the name rebinds it.
    _time_row->finish_edits();
    // With keyboard tracking off, a typed number waits in the text. This makes the spin box take
    // it now, and valueChanged then renumbers the step.
    _spin_step_number->interpretText();
    _on_name_finished();
}

// The common end of a panel edit. It marks the change before looking for a selected step, because
// the Step Override dialog also reports here and its rules belong to the sequence, whether or not
// a step is selected. Cards are found by number, so a step without one is not redrawn.
void SequenceDesignerDialog::_on_canvas_data_changed()
{
    mark_changed();
    if (!_selected_step)
        return;
    if (const std::optional<std::int64_t> n = seq::step_number(Value(*_selected_step)))
        _canvas->refresh_card(*n);
}

// Lets the canvas renumber the step and redirect the transitions and timeouts that point at it.
// The result is empty-handed (nullopt) when the number is taken, otherwise it lists the steps
// whose targets were changed. If step 10 leads to step 20 and 20 becomes 21, the list holds 10 and
// the message names it.
void SequenceDesignerDialog::_on_step_number_changed(int value)
{
    if (!_selected_step)
        return;
    const std::optional<std::int64_t> old = seq::step_number(Value(*_selected_step));
    // Nothing to do for a step without a number or when the value equals the recorded one.
    if (!old || *old == value)
        return;
    const std::optional<std::vector<std::int64_t>> updated = _canvas->renumber_step(*old, value);
    if (!updated) {
        _prompter.warning(this, QStringLiteral("Renumber Step"),
                          QStringLiteral("Step #") + QString::number(value) +
                              QStringLiteral(" already exists. Choose a different number."));
        const QSignalBlocker b(_spin_step_number);
        // The record kept its old number, so the field goes back to it.
        _spin_step_number->setValue(int(*old));
        return;
    }
    mark_changed();
    _lbl_step_header->setText(QStringLiteral("Editing Step #") + QString::number(value));
    // An empty list means that no other target had to follow, and the renumbering passes without a
    // message.
    if (!updated->empty())
        _prompter.information(this, QStringLiteral("Renumber Step"),
                              QStringLiteral("Step #") + QString::number(*old) + QStringLiteral(" renumbered to #") +
                                  QString::number(value) +
                                  QStringLiteral(". Updated the transition/timeout target on: ") +
                                  seq::step_numbers_text(*updated));
}

// Runs for each letter and writes the name alone. The tags wait for _on_name_finished, so
// half-typed names do not reach them.
void SequenceDesignerDialog::_on_name_changed(const QString& text)
{
    if (!_selected_step)
        return;
    _selected_step->set(QStringLiteral("name"), Value(text));
    _on_canvas_data_changed();
}

// Passes the finished name on to the step's tags, with _tag_step_name as the name they went by
// before. A true result means the step was altered and its card needs redrawing. The time row is
// bound again either way, so it shows the tags the record now names.
void SequenceDesignerDialog::_on_name_finished()
{
    if (!_selected_step)
        return;
    if (finish_step_name_edit(*_selected_step, _tag_step_name, editor_context()))
        _on_canvas_data_changed();
    _time_row->set_step(*_selected_step);
}

void SequenceDesignerDialog::_on_desc_changed(const QString& text)
{
    if (!_selected_step)
        return;
    _selected_step->set(QStringLiteral("description"), Value(text));
    _on_canvas_data_changed();
}

// A negative value stands for no target and is stored as null: -1 gives null, 30 gives 30. The
// hint is updated first, as it depends on the value and not on a selected step.
void SequenceDesignerDialog::_on_timeout_next_changed(int value)
{
    update_step_target_hint(_lbl_timeout_next_hint, value, [this] { return _valid_step_numbers(); });
    if (!_selected_step)
        return;
    _selected_step->set(QStringLiteral("timeout_next_step"), value < 0 ? Value() : Value(value));
    _on_canvas_data_changed();
}

// Collected from the record on each call, so it reflects steps just added, deleted or renumbered.
// Steps without a usable number are left out.
QSet<std::int64_t> SequenceDesignerDialog::_valid_step_numbers() const
{
    QSet<std::int64_t> out;
    for (const Value& step : seq::steps_of(Value(_sequence)))
        if (const std::optional<std::int64_t> n = seq::step_number(step))
            out.insert(*n);
    return out;
}

// A sequence named Mixer gives "Mixer."; an empty name gives an empty prefix, not a lone dot at
// the start of each tag name.
QString SequenceDesignerDialog::_current_tag_name_prefix() const
{
    const QString name = str(Value(_sequence), u"name");
    return name.isEmpty() ? QString() : name + u'.';
}

// Writes each keystroke to the record, so the prefix for new tags follows at once. Auto Sync reads
// the same record and therefore holds its ticks until the edit finishes.
void SequenceDesignerDialog::_on_seq_name_changed(const QString& text)
{
    if (read_only)
        return;
    _sequence.set(QStringLiteral("name"), Value(text));
    setWindowTitle(QStringLiteral("Sequence Designer \u2014 ") + text);
    mark_changed();
}

// Selects by way of the canvas and does not bind the panel itself; the canvas's step_selected
// signal does that, as after a click. An unknown number leaves the present selection alone.
void SequenceDesignerDialog::select_step(std::int64_t step_number)
{
    const std::optional<Dict> step = seq::find_step(Value(_sequence), step_number);
    if (!step)
        return;
    _canvas->deselect();
    _canvas->_on_card_selected(*step);
}

// ---------------------------------------------------------------------------
// Popups and toolbar commands.

void SequenceDesignerDialog::_open_step_actions_popup(const Dict& step)
{
    // The dialog is a child of this window, so it may be destroyed along with it while exec runs.
    // The QPointer then turns null, and the delete below does nothing instead of freeing it twice.
    QPointer<StepActionsDialog> dialog = new StepActionsDialog(step, editor_context(), this);
    connect(dialog, &StepActionsDialog::changed, this, [this, step] {
        // Takes the number from the record when the signal comes, not when the popup opens.
        if (const std::optional<std::int64_t> n = seq::step_number(Value(step)))
            _on_popup_changed(*n);
    });
    _prompter.exec(dialog);
    delete dialog.data();
}

// Opens the settings behind a waypoint: "A" is the timeout, "T1" the first transition, and any
// other kind is treated as the second. The step is looked up again by number, and nothing opens if
// it no longer exists.
void SequenceDesignerDialog::_open_waypoint_popup(std::int64_t step_number, const QString& kind)
{
    std::optional<Dict> step = seq::find_step(Value(_sequence), step_number);
    if (!step)
        return;
    QPointer<QDialog> dialog;
    if (kind == QStringLiteral("A")) {
        auto* d = new TimeoutSettingsDialog(*step, editor_context(), this);
        connect(d, &TimeoutSettingsDialog::changed, this, [this, step_number] { _on_popup_changed(step_number); });
        dialog = d;
    } else {
        const int idx = kind == QStringLiteral("T1") ? 0 : 1;
        // Fills up the slots as far as this one needs: "T2" has idx 1, so two slots are ensured
        // and index 1 is valid. The popup then edits the transition in the step's own record.
        seq::complete_transition_slots(*step, idx + 1);
        const Dict transition = seq::transitions_of(Value(*step))[idx].as_dict();
        auto* d = new TransitionSettingsDialog(
            transition, idx == 0 ? QStringLiteral("Transition 1 (\"T1\")") : QStringLiteral("Transition 2 (\"T2\")"),
            editor_context(), this);
        connect(d, &TransitionSettingsDialog::changed, this, [this, step_number] { _on_popup_changed(step_number); });
        dialog = d;
    }
    _prompter.exec(dialog);
    delete dialog.data();
}

// Brings the card up to date, and the panel too when it shows the same step; for another step the
// panel has nothing to refresh.
void SequenceDesignerDialog::_on_popup_changed(std::int64_t step_number)
{
    mark_changed();
    _canvas->refresh_card(step_number);
    // Refilled as the popup left the step: a tag name typed there letter by
    // letter must not pull a partial match's Initial Value into the step.
    if (_selected_step && seq::step_number(Value(*_selected_step)) == step_number)
        _bind_panel(*_selected_step, false);
}

// The canvas adds the step to the sequence and returns its record, which must exist before tags
// can be made for it and linked to it.
void SequenceDesignerDialog::_add_step()
{
    const Dict step = _canvas->add_step();
    mark_changed();
    _auto_create_step_tags(step);
}

void SequenceDesignerDialog::_add_tag()
{
    // Without this callback the window has no way to create tags, and the button does nothing.
    if (!_context.add_tags)
        return;
    widgets::prompt_new_tag(this, _prompter, _context.add_tags, _current_tag_name_prefix());
}

void SequenceDesignerDialog::_open_step_override_dialog()
{
    QPointer<StepOverrideDialog> dialog = new StepOverrideDialog(_sequence, editor_context(), this);
    // The rules belong to the whole sequence, so the general handler is enough: it marks the
    // change and redraws at most the selected card.
    connect(dialog, &StepOverrideDialog::changed, this, &SequenceDesignerDialog::_on_canvas_data_changed);
    _prompter.exec(dialog);
    delete dialog.data();
}

// ---------------------------------------------------------------------------
// Step tags.

void SequenceDesignerDialog::_auto_create_step_tags(const Dict& step)
{
    // Without the callback the step keeps its tag fields untouched, so it does not name tags that
    // were not created.
    if (!_context.add_tags)
        return;
    const QString seq_name = seq::step_tag_sequence_name(Value(_sequence));
    const QString step_name = seq::step_tag_step_name(Value(step));
    // Passes on the entries for this step in a single call. The names come from the same two name
    // helpers as the links below.
    _context.add_tags(seq::auto_step_tag_entries(Value(_sequence), Value(step)));
    Dict rec = step;
    // Links the step to its tags through the shared record, replacing any time_tag and timeout_tag
    // it had.
    rec.set(QStringLiteral("time_tag"), Value(logic::codegen::step_time_tag(seq_name, step_name)));
    rec.set(QStringLiteral("timeout_tag"), Value(logic::codegen::step_timeout_tag(seq_name, step_name)));
    mark_changed();
    if (const std::optional<std::int64_t> n = seq::step_number(Value(step)))
        _canvas->refresh_card(*n);
    // The time row still shows the earlier tags if this step is in the panel, so it is bound
    // again.
    if (_selected_step && _selected_step->same_object(step))
        _time_row->set_step(step);
}

void SequenceDesignerDialog::_regenerate_missing_tags()
{
    if (!_context.add_tags)
        return;
    const QString title = QStringLiteral("Re-Generate Missing Tags");
    const List steps = seq::steps_of(Value(_sequence));
    if (steps.empty()) {
        _prompter.information(this, title, QStringLiteral("This sequence has no steps yet."));
        return;
    }
    // Determined before anything is created. Afterwards the same question would find nothing
    // missing, and this list is what the closing message reports.
    QStringList missing = seq::missing_step_tags(Value(_sequence), editor_context().tag_names());
    if (missing.isEmpty()) {
        _prompter.information(
            this, title,
            QStringLiteral("Every step's auto tags already exist in the project -- nothing to regenerate."));
        return;
    }
    // Goes through every step and not just those with a missing tag, so the tag links of all steps
    // are set again. Entries that are not dicts are passed over.
    for (const Value& step : steps)
        if (step.is_dict())
            _auto_create_step_tags(step.as_dict());
    const qsizetype count = missing.size();
    // By code point, whatever the locale.
    std::sort(missing.begin(), missing.end());
    _prompter.information(this, title,
                          QStringLiteral("Created ") + QString::number(count) +
                              QStringLiteral(" missing tag(s):\n\n") + missing.join(u'\n'));
}

// Returns how many tags were updated; the values reach the project through the
// set_tag_initial_value callback.
int SequenceDesignerDialog::_sync_time_tags_from_steps(const List& steps)
{
    return seq::sync_time_tags_from_steps(steps, _context.set_tag_initial_value);
}

void SequenceDesignerDialog::_sync_all_time_tags()
{
    const QString title = QStringLiteral("Sync Tag Initial Values");
    const List steps = seq::steps_of(Value(_sequence));
    if (steps.empty()) {
        _prompter.information(this, title, QStringLiteral("This sequence has no steps yet."));
        return;
    }
    // No mark_changed follows, since the values go from the steps to the project's tags and the
    // sequence is the source here. A count of 0 gets its own message, which explains what a step
    // needs for its tags to be updated.
    const int n = _sync_time_tags_from_steps(steps);
    _prompter.information(
        this, title,
        n > 0 ? QStringLiteral("Updated Initial Value on ") + QString::number(n) +
                    QStringLiteral(" tag(s) from their steps' Time/TimeOut.")
              : QStringLiteral("No tags updated -- no step currently has both a Time/TimeOut Tag assigned and that "
                               "tag already existing in the project."));
}

}  // namespace hmi
