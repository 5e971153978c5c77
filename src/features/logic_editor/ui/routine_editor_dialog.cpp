/*
 * Edits one routine record. The text, flags and tag bindings stay in the widgets until
 * _save_and_close writes them into _routine, emits saved and accepts, so Cancel writes none of
 * them. The constructor builds the widgets, then loads the record. _validate parses the text and
 * expands its input, output and in-out declarations into _bindable_rows, from which the binding
 * table is filled. The binders, menus and AI hooks address both by the same row index, so the two
 * must stay in step. _finished marks a closed window, which can still exist as an object.
 */
#include "features/logic_editor/ui/routine_editor_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/cross_reference_menu.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/logic_editor/ui/auto_bind_suggestions_dialog.h"
#include "kit/logic_services.h"
#include "logic/editing/binding_leaves.h"
#include "logic/editing/tag_matching.h"
#include "logic/st/parser.h"
#include "project/system_routines.h"
#include "widgets/st/bulk_table_update.h"
#include "widgets/st/find_replace_bar.h"
#include "widgets/st/function_palette.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_declarations.h"
#include "widgets/st/st_help_dialog.h"
#include "widgets/st/st_highlighter.h"
#include "widgets/st/st_line_marks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <unordered_map>

namespace hmi {

using namespace widgets;

namespace {

// Returns a pointer into the fixed role table, or null for an ordinary routine; callers use it
// both as a test and to reach the label.
const SystemRoutine* system_routine_of(const Dict& routine)
{
    const QString role = str(routine, u"system_role");
    for (const SystemRoutine& r : SYSTEM_ROUTINES)
        if (role == QLatin1String(r.role))
            return &r;
    return nullptr;
}

QString status_style(bool error)
{
    return QStringLiteral("color:") + (error ? st::C_ERROR : st::C_OK) + QStringLiteral("; font-weight:bold;");
}

QTableWidgetItem* fixed_cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out the editable flag makes the cell read-only for the user. Tags reach the table
    // through set_tag_cell and the refresh instead.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The rows of the inputs, outputs and in-outs, in that order of kinds
// whatever the order of the blocks. Throws UdtTypeError above the
// flattening bound.
std::vector<std::pair<QString, QString>> bindable_rows_of(const logic::RoutineAst& ast,
                                                          const logic::UdtRegistry& registry)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const auto* kind : {&ast.var_input, &ast.var_output, &ast.var_inout})
        for (const logic::VarDecl& decl : *kind)
            for (logic::BindableLeaf& leaf : logic::leaf_bindable_paths({decl}, registry))
                rows.emplace_back(std::move(leaf.path), std::move(leaf.type_label));
    return rows;
}

QString text_of(const Value& v)
{
    // A stored binding need not be a string. A string is shown as it is; another value is
    // converted to text first.
    return v.is_string() ? v.as_string() : py_str(v);
}

}  // namespace

LogicRoutineEditorDialog::LogicRoutineEditorDialog(Dict routine, List udt_defs, RoutineEditorServices services,
                                                   Prompter& prompter, QWidget* parent)
    : RoutineEditorWindow(parent), _routine(std::move(routine)), _udt_defs(std::move(udt_defs)),
      _function_blocks(services.function_blocks.empty() ? List() : services.function_blocks),
      _find_tag_references(std::move(services.find_tag_references)),
      _jump_to_tag_reference(std::move(services.jump_to_tag_reference)),
      _show_cross_reference(std::move(services.show_cross_reference)), _add_tags(std::move(services.add_tags)),
      _device_id(services.device_id), _device_name(services.device_name), _prompter(prompter)
{
    // Must be set before build(), which decides from it whether to create the AI panel or mark the
    // button as not available.
    _ai_panels = services.ai_panels;
    // A tag_source callback goes before the fixed list, which is used only when there is no
    // callback.
    if (services.tag_source)
        _tag_source = services.tag_source();
    else if (!services.tags.empty())
        _tag_source = services.tags;
    // Connected before build() adds its own handler for the same signal. Slots run in the order of
    // connection, so _finished is already true when the AI panel is deleted.
    connect(this, &QDialog::finished, this, [this] { _finished = true; });
    build();
    // Comes after build(), as it fills the widgets created there.
    load_record();
}

bool LogicRoutineEditorDialog::is_system_routine() const
{
    return system_routine_of(_routine) != nullptr;
}

// Creates the widgets and connections without filling in the record, apart from the title and the
// parts that depend on the system role. load_record does the filling and can therefore run again
// on the same widgets.
void LogicRoutineEditorDialog::build()
{
    setWindowTitle(QStringLiteral("Logic Routine — ") + str(_routine, u"name"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1180, 680);
    setStyleSheet(QStringLiteral("background:") + st::C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);
    auto* left = new QWidget(splitter);
    auto* vl = new QVBoxLayout(left);

    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Name:"), left));
    _e_name = new QLineEdit(left);
    _e_name->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
    head->addWidget(_e_name);
    _cb_main = new QCheckBox(QStringLiteral("Main routine (runs every scan)"), left);
    head->addWidget(_cb_main);
    // The name and Main flag of a system routine are fixed. They are locked here, and
    // _save_and_close leaves both fields of such a record unwritten.
    if (const SystemRoutine* role = system_routine_of(_routine)) {
        _e_name->setReadOnly(true);
        _e_name->setStyleSheet(QStringLiteral("background:#e8ebf2; padding:3px;"));
        // Hidden but keeping its place in the row.
        QSizePolicy keep = _cb_main->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        _cb_main->setSizePolicy(keep);
        _cb_main->setVisible(false);
        // The label is lowered to fit into the sentence: "Once at Runtime launch" reads "Runs once
        // at runtime launch".
        _lbl_role = new QLabel(QStringLiteral("Runs ") + QString::fromLatin1(role->label).toLower(), left);
        _lbl_role->setStyleSheet(QStringLiteral("color:") + st::C_ACCENT + QStringLiteral("; font-weight:bold;"));
        head->addWidget(_lbl_role);
    }
    _cb_enabled = new QCheckBox(QStringLiteral("Enabled"), left);
    head->addWidget(_cb_enabled);
    head->addStretch();
    _btn_ai = new QPushButton(QStringLiteral("AI Assist"), left);
    _btn_ai->setCheckable(true);
    if (!_ai_panels)
        mark_not_available(_btn_ai);
    head->addWidget(_btn_ai);
    vl->addLayout(head);

    // The callback reads the editor's text each time completion asks, so names declared but not
    // yet saved or validated are offered too.
    _editor = new STCompletingEditor(QString(), [this] {
        return _declared_var_names_with_members(_editor->toPlainText(), _udt_defs, _function_blocks);
    }, left);
    _editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    _editor->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    _editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    _highlighter = new StHighlighter(_editor, _function_blocks);
    // Replaces the built-in menu with build_editor_menu, which starts from the standard entries
    // and adds the tag commands.
    _editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_editor, &QWidget::customContextMenuRequested, this,
            &LogicRoutineEditorDialog::_on_editor_context_menu);

    _find_bar = new FindReplaceBar(_editor);
    _find_bar->install(this, vl);

    auto* editor_row = new QHBoxLayout;
    editor_row->addWidget(_editor, 1);
    auto* palette_col = new QVBoxLayout;
    // The palette's header with its Help (each routine window has its own
    // help window), then the palette, whose double-click inserts.
    _palette = add_function_palette(palette_col, this, _editor, _function_blocks);
    editor_row->addLayout(palette_col);
    vl->addLayout(editor_row, 2);

    auto* val_row = new QHBoxLayout;
    auto* btn_validate = new QPushButton(QStringLiteral("Validate"), left);
    connect(btn_validate, &QPushButton::clicked, this, [this] { _validate(true); });
    val_row->addWidget(btn_validate);
    auto* btn_autobind = new QPushButton(QStringLiteral("Auto-bind by Name"), left);
    btn_autobind->setToolTip(QStringLiteral(
        "For every unbound variable: a name that matches a tag exactly, ignoring case/separators (e.g. "
        "'MotorStart' = 'Motor_Start'), binds automatically. A close-but-not-exact name (e.g. 'MtrStart') shows up "
        "as a reviewable suggestion instead of binding blindly. Never overwrites an existing binding."));
    connect(btn_autobind, &QPushButton::clicked, this, [this] { _auto_bind_by_name(); });
    val_row->addWidget(btn_autobind);
    _btn_autofill = new QPushButton(QStringLiteral("Auto-Fill Tags"), left);
    QString autofill_tip = QStringLiteral(
        "For every variable still unbound after Auto-bind by Name: creates a brand-new project tag named exactly "
        "after the variable (typed from its own declared type) and binds it immediately. Unlike Auto-bind, this "
        "creates new tags -- run Auto-bind by Name first if a matching tag might already exist under a "
        "different-looking name.");
    if (!_device_name.isEmpty())
        autofill_tip += QStringLiteral(" New tags are created under device \"") + _device_name + QStringLiteral("\".");
    _btn_autofill->setToolTip(autofill_tip);
    connect(_btn_autofill, &QPushButton::clicked, this, [this] { _auto_fill_tags(); });
    val_row->addWidget(_btn_autofill);
    _lbl_status = new QLabel(QStringLiteral("Not validated yet."), left);
    _lbl_status->setWordWrap(true);
    val_row->addWidget(_lbl_status, 1);
    vl->addLayout(val_row);

    vl->addWidget(new QLabel(QStringLiteral("Tag bindings (VAR_INPUT / VAR_OUTPUT / VAR_IN_OUT only):"), left));
    _tbl = new QTableWidget(0, 3, left);
    _tbl->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Type"), QStringLiteral("Tag")});
    _tbl->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _tbl->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    _tbl->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    _tbl->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // With cell editing off, a double-click is free to open the tag browser.
    _tbl->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The handler ignores the column, so a double-click on the Variable or Type cell browses for a
    // tag as well.
    connect(_tbl, &QTableWidget::cellDoubleClicked, this, &LogicRoutineEditorDialog::_browse_tag_for_row);
    _tbl->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_tbl, &QWidget::customContextMenuRequested, this, &LogicRoutineEditorDialog::_on_bindings_context_menu);
    vl->addWidget(_tbl, 1);
    vl->addWidget(new QLabel(QStringLiteral("Double-click a Tag cell to browse/assign a tag."), left));

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* btn_cancel = new QPushButton(QStringLiteral("Cancel"), left);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(btn_cancel);
    auto* btn_save = new QPushButton(QStringLiteral("Save && Close"), left);
    btn_save->setStyleSheet(QStringLiteral("QPushButton{background:") + st::C_ACCENT +
                            QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    connect(btn_save, &QPushButton::clicked, this, [this] { _save_and_close(); });
    footer->addWidget(btn_save);
    vl->addLayout(footer);
    splitter->addWidget(left);

    // The AI panel right of the editing area, hidden until AI Assist; its
    // conversation lives until this window closes. A closed editor is not
    // deleted (only taken out of the registry), so the panel goes with the
    // close: a reply still on its way then finds no receiver and the tool
    // loop ends instead of changing the closed editor.
    if (_ai_panels) {
        // The panel reaches the routine only through these hooks. They capture this window, which
        // is one more reason for the panel to go when the window closes.
        LogicAiPanelHooks hooks;
        hooks.get_source = [this] { return _editor->toPlainText(); };
        hooks.apply_source = [this](const QString& source) { return _apply_ai_source(source); };
        hooks.bind_variable = [this](const QString& path, const QString& tag) {
            return _bind_variable_from_ai(path, tag);
        };
        // Hands out the list as it is at the time of the call, so tags made by Auto-Fill or from
        // the context menu are included.
        hooks.tag_source = [this] { return _tag_source; };
        hooks.udt_source = [this] { return _udt_defs; };
        _ai_panel = _ai_panels->make_logic_panel(std::move(hooks), splitter);
        splitter->addWidget(_ai_panel);
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 1);
        // Hidden to match the button, which starts unchecked; from then on each toggle sets the
        // visibility.
        _ai_panel->hide();
        connect(_btn_ai, &QPushButton::toggled, _ai_panel, &QWidget::setVisible);
        connect(this, &QDialog::finished, this, [this] { delete _ai_panel.data(); });
    }
}

// Fills the widgets from the record and throws away what they held, so a reload also drops unsaved
// text and bindings.
void LogicRoutineEditorDialog::load_record()
{
    _e_name->setText(str(_routine, u"name"));
    _cb_main->setChecked(flag(_routine, u"is_main", false));
    _cb_enabled->setChecked(flag(_routine, u"enabled", true));
    _opened_source = str(_routine, u"source");
    _editor->setPlainText(_opened_source);
    _bindable_rows.clear();
    // The old cells must go before the validation below: _refresh_binding_table lets table cells
    // override the record, and leftovers would hide the bindings being loaded. If the text does
    // not parse, the table stays empty.
    _tbl->setRowCount(0);
    _validated_once = false;
    // Without the success message, so a routine that parses opens with an empty status while an
    // error still shows.
    _validate(false);
}

bool LogicRoutineEditorDialog::holds_unsaved_text() const
{
    // Compares the text alone: a changed name, flag or binding does not count here.
    return _editor->toPlainText() != _opened_source;
}

void LogicRoutineEditorDialog::reload_from_record()
{
    load_record();
}

QString LogicRoutineEditorDialog::source_text() const
{
    return _editor->toPlainText();
}

// Replaces the editor's text with a merged one while keeping the undo history, which setPlainText
// would clear.
void LogicRoutineEditorDialog::merge_source_text(const QString& text)
{
    // What the record holds now is what the editor's edits are measured
    // against; the text changes in one undoable step, the cursor stays on
    // its line.
    _opened_source = str(_routine, u"source");
    // Tested after the baseline was renewed: even when the text already matches, the record may
    // hold something newer than what was opened.
    if (text == _editor->toPlainText())
        return;
    // Read before the replacement, which moves the cursor.
    const int position = _editor->textCursor().position();
    QTextCursor cursor = _editor->textCursor();
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    // Limits the old offset to the new text: offset 500 in a text of 300 characters becomes 300.
    // Setting the cursor back also removes the selection of the whole document.
    cursor.setPosition(std::min(position, int(text.size())));
    _editor->setTextCursor(cursor);
}

bool LogicRoutineEditorDialog::save_and_close()
{
    _save_and_close();
    // A completed save sets the result and hides the window. When the user declines to save a
    // broken text, the window stays open and this returns false.
    return result() == QDialog::Accepted && !isVisible();
}

// ---------------------------------------------------------------- status and cells

void LogicRoutineEditorDialog::set_status(const QString& text, bool error)
{
    _lbl_status->setStyleSheet(status_style(error));
    _lbl_status->setText(text);
}

void LogicRoutineEditorDialog::set_tag_cell(int row, const QString& tag)
{
    _tbl->setItem(row, 2, fixed_cell(tag));
}

QString LogicRoutineEditorDialog::tag_cell(int row) const
{
    const QTableWidgetItem* item = _tbl->item(row, 2);
    // A cell holding only blanks counts as unbound, and so does a row without an item.
    return item ? py_strip(item->text()) : QString();
}

void LogicRoutineEditorDialog::show_parse_error(int line, int column, const QString& message)
{
    set_status(syntax_error_status(line, column, message), true);
    _highlight_error_line(_editor, line);
}

// ---------------------------------------------------------------- validation

logic::UdtRegistry LogicRoutineEditorDialog::_build_udt_registry() const
{
    // Parsed anew for each use, so there is no cached registry to keep in step with the
    // definitions.
    return logic::parse_udt_registry(_udt_defs);
}

std::vector<LogicRoutineEditorDialog::BindableRow> LogicRoutineEditorDialog::rows_of(const logic::RoutineAst& ast) const
{
    return bindable_rows_of(ast, _build_udt_registry());
}

// Parses the text, reports the outcome in the status line and renews the binding rows. The new
// rows are gathered in a local and taken over only after both the parse and the expansion succeed,
// so a failure keeps the last good rows and the tags chosen in them.
bool LogicRoutineEditorDialog::_validate(bool show_success)
{
    std::vector<BindableRow> rows;
    try {
        const logic::RoutineAst ast = logic::parse_routine(_editor->toPlainText());
        // Removes the mark of an earlier error as soon as the text parses. If the expansion below
        // then fails, its message replaces the status just set.
        _clear_error_highlight(_editor);
        set_status(show_success ? QStringLiteral("OK — no syntax errors.") : QString(), false);
        rows = rows_of(ast);
    } catch (const logic::ParseError& e) {
        // Caught ahead of the general case because it carries the line and column for the message
        // and the highlighted line.
        show_parse_error(e.line(), e.column(), e.message());
        return false;
    } catch (const std::exception& e) {
        // The expansion refused the declarations (a type flattening to too
        // many leaves): reported like a syntax error, rows kept.
        set_status(QString::fromUtf8(e.what()), true);
        return false;
    }
    _bindable_rows = std::move(rows);
    _validated_once = true;
    // Must follow the assignment above, since the table is rebuilt from _bindable_rows.
    _refresh_binding_table();
    return true;
}

// Rebuilds the table for the current rows without losing tags chosen since the last save. Stored
// bindings are gathered first and table cells laid over them: with Start stored as Tag_A and its
// cell showing Tag_B, the new row shows Tag_B.
void LogicRoutineEditorDialog::_refresh_binding_table()
{
    Dict existing;
    const Dict stored = dict_of(_routine, u"var_bindings");
    for (const auto& [path, tag] : stored)
        existing.set(path, tag);
    // Has to happen before the table is resized and overwritten below. The rows are matched by
    // variable path, not by number, so a tag follows its variable when declarations are reordered.
    for (int i = 0; i < _tbl->rowCount(); ++i) {
        const QTableWidgetItem* var = _tbl->item(i, 0);
        const QTableWidgetItem* tag = _tbl->item(i, 2);
        if (!var || !tag)
            continue;
        const QString stripped = py_strip(tag->text());
        // An empty cell does not override, so a stored binding comes back if its row is shown
        // without one.
        if (!stripped.isEmpty())
            existing.set(var->text(), stripped);
    }
    BulkTableUpdate guard(_tbl);
    _tbl->setRowCount(int(_bindable_rows.size()));
    for (int i = 0; i < int(_bindable_rows.size()); ++i) {
        const auto& [path, label] = _bindable_rows[std::size_t(i)];
        // A gathered path that is no longer declared simply gets no row.
        const Value* bound = existing.find(path);
        _tbl->setItem(i, 0, fixed_cell(path));
        _tbl->setItem(i, 1, fixed_cell(label));
        _tbl->setItem(i, 2, fixed_cell(bound ? text_of(*bound) : QString()));
    }
}

void LogicRoutineEditorDialog::_browse_tag_for_row(int row, int column)
{
    (void)column;
    // The context menu calls this with a row noted earlier, so the number is checked against the
    // current rows.
    if (row < 0 || row >= int(_bindable_rows.size()))
        return;
    const QTableWidgetItem* current = _tbl->item(row, 2);
    const std::optional<QString> chosen =
        pick_tag(_prompter, this, _tag_source, {}, current ? current->text() : QString());
    // Both a cancelled browser and an empty choice leave the cell as it was.
    if (chosen && !chosen->isEmpty())
        set_tag_cell(row, *chosen);
}

Dict LogicRoutineEditorDialog::_current_var_bindings() const
{
    Dict out;
    for (int i = 0; i < int(_bindable_rows.size()); ++i) {
        const QString tag = tag_cell(i);
        // Unbound rows are left out instead of being stored with an empty tag. The path comes from
        // _bindable_rows and the tag from the table, which relies on both having the same order.
        if (!tag.isEmpty())
            out.set(_bindable_rows[std::size_t(i)].first, tag);
    }
    return out;
}

// ---------------------------------------------------------------- saving

void LogicRoutineEditorDialog::goto_line(std::int64_t line)
{
    const std::int64_t index = std::max<std::int64_t>(0, line - 1);
    // Checked before the cast below, where a larger value would wrap to an unrelated line.
    if (index > std::numeric_limits<int>::max())
        return;
    const QTextBlock block = _editor->document()->findBlockByNumber(int(index));
    if (!block.isValid())
        return;
    _editor->setTextCursor(QTextCursor(block));
    _editor->centerCursor();
    _highlight_found_line(_editor, int(std::clamp<std::int64_t>(line, std::numeric_limits<int>::min(),
                                                                std::numeric_limits<int>::max())));
}

// Parses the text once more, asks about a syntax error, gathers the bindings and only then writes
// the record. Until the first set() below, the user can still back out with the record unchanged.
void LogicRoutineEditorDialog::_save_and_close()
{
    // Taken once, so the text that was parsed is the text that is stored.
    const QString source = _editor->toPlainText();
    bool parsed = true;
    try {
        const logic::RoutineAst ast = logic::parse_routine(source);
        // The rows follow the declarations as saved, also when the user
        // changed them after the last Validate: a binding left under a path
        // no longer declared would make the engine skip the routine.
        try {
            _bindable_rows = rows_of(ast);
            _validated_once = true;
            _refresh_binding_table();
        } catch (const std::exception&) {
            // Rows the expansion refuses: the table's rows stay.
        }
    } catch (const logic::ParseError& e) {
        parsed = false;
        _highlight_error_line(_editor, e.line());
        const auto answer = _prompter.warning(
            this, QStringLiteral("Syntax Error"),
            syntax_error_position(e.line(), e.column(), e.message()) +
                QStringLiteral("\n\nSave anyway? (the routine will be skipped at Run mode until fixed)"),
            QMessageBox::Yes | QMessageBox::No);
        // Everything but Yes, including closing the box, returns to the editor with the faulty
        // line highlighted.
        if (answer != QMessageBox::Yes)
            return;
    }

    Dict bindings;
    if (!parsed) {
        // The table covers only the rows of the last successful validation
        // (none when none succeeded): the stored bindings of every other path
        // stay, so a broken save loses nothing.
        QSet<QString> covered;
        // Paths in the table are left out here because the loop below sets them from the cells.
        // With Start and Stop stored and only Start in the table, Stop keeps its stored tag and
        // Start takes the one shown.
        for (const BindableRow& row : _bindable_rows)
            covered.insert(row.first);
        for (const auto& [path, tag] : dict_of(_routine, u"var_bindings"))
            if (!covered.contains(path))
                bindings.set(path, tag);
    }
    for (const auto& [path, tag] : _current_var_bindings())
        bindings.set(path, tag);

    if (!is_system_routine()) {
        QString name = py_strip(_e_name->text());
        // A blank name falls back to the stored one, or to "Routine" when the record has no name
        // field.
        if (name.isEmpty())
            name = _routine.find(u"name") ? str(_routine, u"name") : QStringLiteral("Routine");
        _routine.set(QStringLiteral("name"), name);
        _routine.set(QStringLiteral("is_main"), _cb_main->isChecked());
    }
    _routine.set(QStringLiteral("enabled"), _cb_enabled->isChecked());
    _routine.set(QStringLiteral("source"), source);
    _routine.set(QStringLiteral("var_bindings"), bindings);
    // Emitted after the record is complete, so receivers read the new values, and before accept(),
    // so they run while the window has not yet finished.
    emit saved();
    accept();
}

// ---------------------------------------------------------------- binders

QStringList LogicRoutineEditorDialog::tag_names() const
{
    QStringList names;
    for (const Value& tag : _tag_source) {
        const QString name = str(tag, u"name");
        // Tags without a name cannot be bound and are left out; repeated names are kept.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool LogicRoutineEditorDialog::has_tag_named(const QString& name) const
{
    // An exact comparison, unlike the normalized one of the auto-bind.
    for (const Value& tag : _tag_source)
        if (str(tag, u"name") == name)
            return true;
    return false;
}

// Binds unbound variables in two passes. The first takes tags whose normalized name equals the
// variable's and binds them at once. The second searches the remaining variables for similar names
// and lets the user choose in a review window. Rows that already have a tag are skipped in both.
void LogicRoutineEditorDialog::_auto_bind_by_name()
{
    static const QString title = QStringLiteral("Auto-bind by Name");
    // Brings the rows up to the current text. If it does not parse, the rows of the last good
    // validation are used.
    _validate(false);
    const QStringList names = tag_names();
    QStringList norm_tags;
    norm_tags.reserve(names.size());
    std::unordered_map<QString, QString> exact_by_norm;
    for (const QString& name : names) {
        // Kept parallel to `names` and passed to the fuzzy search, so the tag names are not
        // normalized again for each variable.
        norm_tags.append(logic::normalize_name(name));
        // MotorStart and Motor_Start share one key; whichever comes first in the tag list is
        // bound, as emplace does not overwrite.
        exact_by_norm.emplace(norm_tags.back(), name);  // the first tag of a key wins
    }

    int exact_bound = 0;
    struct Unmatched {
        int row;
        QString path;
        QString type_label;
    };
    std::vector<Unmatched> unmatched;
    {
        BulkTableUpdate guard(_tbl);
        for (int i = 0; i < int(_bindable_rows.size()); ++i) {
            if (!tag_cell(i).isEmpty())
                continue;
            const auto& [path, label] = _bindable_rows[std::size_t(i)];
            const auto hit = exact_by_norm.find(logic::normalize_name(path));
            if (hit != exact_by_norm.end()) {
                set_tag_cell(i, hit->second);
                ++exact_bound;
            } else {
                // The row number is kept with the path, so an accepted suggestion can be written
                // straight into its cell.
                unmatched.push_back({i, path, label});
            }
        }
    }

    // The search lets events run behind its progress dialog: a project load
    // or a Run switch may close or destroy this window meanwhile, which ends
    // the search without touching the window again.
    QPointer<LogicRoutineEditorDialog> self(this);
    QPointer<QProgressDialog> progress;
    // For a short list the dialog is not created, and the loop below then runs straight through
    // without handling events.
    if (int(unmatched.size()) > PROGRESS_ABOVE) {
        progress = new QProgressDialog(QStringLiteral("Looking for similar tag names…"), QStringLiteral("Stop"), 0,
                                       int(unmatched.size()), this);
        progress->setWindowTitle(title);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(300);
    }
    std::vector<AutoBindSuggestion> suggestions;
    for (std::size_t n = 0; n < unmatched.size(); ++n) {
        // Events are handled at variables 0, 10, 20 and so on, which keeps the Stop button
        // responsive without paying for it at each step.
        if (progress && n % 10 == 0) {
            progress->setValue(int(n));
            QApplication::processEvents();
            // Both tests are needed: the window may be destroyed, or closed while its object lives
            // on. `self` comes first, because _finished can be read only while the window exists.
            if (!self || _finished)
                return;
            if (on_fuzzy_events)
                on_fuzzy_events(int(n), progress);
            // Tested again because the hook above can close the window as well.
            if (!self || _finished)
                return;
            // Stop ends the search but keeps the suggestions found so far, which are still offered
            // for review.
            if (!progress || progress->wasCanceled())
                break;
        }
        const Unmatched& u = unmatched[n];
        const logic::FuzzyMatch match = logic::best_fuzzy_match(u.path, names, &norm_tags);
        if (match.tag)
            suggestions.push_back({u.row, u.path, u.type_label, *match.tag, match.score});
    }
    delete progress.data();

    QStringList status_parts;
    if (exact_bound > 0)
        status_parts.append(QStringLiteral("Auto-bound ") + QString::number(exact_bound) +
                            QStringLiteral(" variable(s) by name (case/separator-insensitive)."));
    if (!suggestions.empty()) {
        auto* review = new LogicAutoBindSuggestionsDialog(std::move(suggestions), this);
        QPointer<LogicAutoBindSuggestionsDialog> guard_review(review);
        const int result = _prompter.exec(review);
        // The review runs its own event loop, so the window may have gone in the meantime, as in
        // the search.
        if (!self || _finished) {
            return;
        }
        // The review is a child of this window and is read only if it still exists after its loop
        // has ended.
        if (result == QDialog::Accepted && guard_review) {
            const auto accepted = guard_review->accepted_bindings();
            {
                BulkTableUpdate guard(_tbl);
                for (const auto& [row, tag] : accepted)
                    set_tag_cell(row, tag);
            }
            if (!accepted.empty())
                status_parts.append(QStringLiteral("Applied ") + QString::number(accepted.size()) +
                                    QStringLiteral(" suggested binding(s)."));
        }
        delete guard_review.data();
    }
    if (status_parts.isEmpty()) {
        _prompter.information(this, title,
                              QStringLiteral("No unbound variables matched an existing tag, exactly or closely."));
        return;
    }
    // One line sums up both passes, joining only the parts that bound something.
    set_status(status_parts.join(u' '), false);
}

QString LogicRoutineEditorDialog::real_name(const QString& path) const
{
    // With device "PLC1", the path Motor.Run becomes "PLC1:Motor.Run"; without a device name the
    // path is used unchanged.
    return _device_name.isEmpty() ? path : _device_name + u':' + path;
}

// Creates a tag for each unbound variable and binds those that were really made. The rows are
// noted first, the tags are requested in one call, and only names that call returns are bound: if
// it returns two names for three variables, two rows are filled and the third stays unbound.
void LogicRoutineEditorDialog::_auto_fill_tags()
{
    static const QString title = QStringLiteral("Auto-Fill Tags");
    // New tags are made for the declarations in the current text, not for those of an earlier
    // validation, provided that text is valid.
    _validate(false);
    if (!_add_tags) {
        _prompter.information(this, title, QStringLiteral("Tag creation isn't available from here."));
        return;
    }
    std::vector<int> unbound;
    for (int i = 0; i < int(_bindable_rows.size()); ++i)
        if (tag_cell(i).isEmpty())
            unbound.push_back(i);
    if (unbound.empty()) {
        _prompter.information(this, title, QStringLiteral("Every variable is already bound."));
        return;
    }
    List entries;
    for (int i : unbound) {
        const auto& [path, label] = _bindable_rows[std::size_t(i)];
        // The row's type label becomes the tag's data type.
        Dict entry{{QStringLiteral("name"), real_name(path)}, {QStringLiteral("data_type"), label}};
        if (!_device_id.isEmpty())
            entry.set(QStringLiteral("device_id"), _device_id);
        entries.append(entry);
    }
    QSet<QString> added;
    try {
        for (const QString& name : _add_tags(entries))
            added.insert(name);
    } catch (const std::exception& e) {
        // Nothing is bound when the tags could not be made.
        _prompter.warning(this, title, QStringLiteral("The tags could not be created: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (!added.isEmpty()) {
        // The new tags join the window's own list, so the tag browser, the auto-bind and the AI
        // panel know them without reopening the editor.
        for (const Value& entry : entries)
            if (added.contains(str(entry, u"name")))
                _tag_source.append(entry);
    }
    int count = 0;
    {
        BulkTableUpdate guard(_tbl);
        for (int i : unbound) {
            // Built by the same function as the requested name, so the two compare equal.
            const QString name = real_name(_bindable_rows[std::size_t(i)].first);
            if (added.contains(name)) {
                set_tag_cell(i, name);
                ++count;
            }
        }
    }
    if (count == 0) {
        _prompter.information(this, title, QStringLiteral("No new tags were created."));
        return;
    }
    set_status(QStringLiteral("Auto-Fill Tags: created and bound ") + QString::number(count) +
                   QStringLiteral(" new tag(s)."),
               false);
}

// ---------------------------------------------------------------- menus and navigation

QString LogicRoutineEditorDialog::_tag_for_word(const QString& word) const
{
    if (word.isEmpty())
        return {};
    // The table's current bindings are used, so a tag assigned but not yet saved is already found.
    const Dict bindings = _current_var_bindings();
    // A binding of the whole word goes first, then one of the part before the dot, and last a tag
    // with that very name. A variable therefore hides a tag that shares its name.
    if (const Value* tag = bindings.find(word))
        return tag->as_string();
    // Split at the first dot: with Pump bound to PumpTag, Pump.Cfg.Max gives PumpTag.Cfg.Max. A
    // word ending in its only dot has no member part, and the binding of its head is not used.
    const qsizetype dot = word.indexOf(u'.');
    if (dot >= 0) {
        const QString head = word.left(dot);
        const QString rest = word.mid(dot + 1);
        if (!rest.isEmpty()) {
            if (const Value* tag = bindings.find(head))
                return tag->as_string() + u'.' + rest;
        }
    }
    if (has_tag_named(word))
        return word;
    return {};
}

QMenu* LogicRoutineEditorDialog::build_bindings_menu(const QPoint& pos)
{
    const int row = _tbl->rowAt(pos.y());
    // Below the last row there is nothing to act on, and the caller shows no menu.
    if (row < 0)
        return nullptr;
    const QString tag = tag_cell(row);
    auto* menu = new QMenu(this);
    QAction* browse = menu->addAction(QStringLiteral("Browse Tag…"));
    connect(browse, &QAction::triggered, this, [this, row] { _browse_tag_for_row(row, 2); });
    if (_find_tag_references)
        add_cross_reference_actions(
            menu, {tag}, [this](const QString& name) { _open_cross_reference(name); }, bool(_show_cross_reference));
    return menu;
}

QMenu* LogicRoutineEditorDialog::build_editor_menu(const QPoint& pos)
{
    // The caller owns the menu this creates; _on_editor_context_menu deletes it after use.
    QMenu* menu = _editor->createStandardContextMenu();
    // The flags are passed along because setParent without them resets the window type and would
    // turn the popup into an embedded widget.
    menu->setParent(this, menu->windowFlags());
    const QString word = _word_at_position(_editor, pos);
    const QString tag = _tag_for_word(word);
    if (!tag.isEmpty() && _find_tag_references)
        add_cross_reference_actions(
            menu, {tag}, [this](const QString& name) { _open_cross_reference(name); }, bool(_show_cross_reference));
    // Offered only for a word that could be a new tag name, is not yet a tag, and can be created
    // from here.
    if (!word.isEmpty() && logic::looks_like_new_tag_name(word) && _add_tags && !has_tag_named(word)) {
        menu->addSeparator();
        QAction* create = menu->addAction(QStringLiteral("Create New Tag \"") + word + QStringLiteral("\"…"));
        connect(create, &QAction::triggered, this, [this, word] { _create_new_tag(word); });
    }
    return menu;
}

void LogicRoutineEditorDialog::_on_bindings_context_menu(const QPoint& pos)
{
    QMenu* menu = build_bindings_menu(pos);
    if (!menu)
        return;
    // The menu runs an event loop in which the window, and the menu with it, may be destroyed. The
    // pointer is then null and deleting it does nothing.
    QPointer<QMenu> guard(menu);
    _prompter.exec_menu(menu, _tbl->viewport()->mapToGlobal(pos));
    delete guard.data();
}

void LogicRoutineEditorDialog::_on_editor_context_menu(const QPoint& pos)
{
    QMenu* menu = build_editor_menu(pos);
    QPointer<QMenu> guard(menu);
    _prompter.exec_menu(menu, _editor->viewport()->mapToGlobal(pos));
    delete guard.data();
}

void LogicRoutineEditorDialog::_create_new_tag(const QString& word)
{
    if (!_add_tags)
        return;
    const std::optional<Dict> record = prompt_new_tag(this, _prompter, _add_tags, QString(), word);
    // Makes the tag known to this window; it is not bound to a variable.
    if (record)
        _tag_source.append(*record);
}

void LogicRoutineEditorDialog::_open_cross_reference(const QString& tag_name)
{
    if (!_find_tag_references || !_show_cross_reference)
        return;
    try {
        // The search runs first and its result is handed to the viewer. An exception from either
        // is shown as a warning instead of escaping into Qt's event loop.
        _show_cross_reference(tag_name, _find_tag_references(tag_name), _jump_to_tag_reference, this);
    } catch (const std::exception& e) {
        _prompter.warning(this, QStringLiteral("Cross Reference"), QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- the AI panel's hooks

std::pair<bool, QString> LogicRoutineEditorDialog::_apply_ai_source(const QString& source)
{
    // Replaces the text through a cursor, so the user can undo what the panel wrote. The new text
    // stays in the editor even when it does not validate.
    QTextCursor cursor = _editor->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(source);
    // Asks for the success message, because the status text is the reply: without it a valid text
    // would return an empty string.
    const bool ok = _validate(true);
    return {ok, _lbl_status->text()};
}

std::pair<bool, QString> LogicRoutineEditorDialog::_bind_variable_from_ai(const QString& variable_path,
                                                                          const QString& tag_name)
{
    // Looks the path up by exact match among the rows of the last good validation, so text with
    // new variables has to be applied and validated first.
    int row = -1;
    for (int i = 0; i < int(_bindable_rows.size()); ++i) {
        if (_bindable_rows[std::size_t(i)].first == variable_path) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        QStringList paths;
        for (const BindableRow& r : _bindable_rows)
            paths.append(r.first);
        // The refusal lists the paths that do exist, which lets the panel correct its next call.
        return {false, u'\'' + variable_path +
                           QStringLiteral("' is not a bindable variable in the current routine. Bindable variables: ") +
                           (paths.isEmpty() ? QStringLiteral("(none)") : paths.join(QStringLiteral(", ")))};
    }
    if (tag_name.isEmpty() || !tag_names().contains(tag_name))
        return {false, u'\'' + tag_name + QStringLiteral("' is not a known project tag.")};
    // Replaces a tag that is already there, unlike the auto-bind. Only the table changes; the
    // record gets the binding when the user saves.
    set_tag_cell(row, tag_name);
    return {true, QStringLiteral("Bound '") + variable_path + QStringLiteral("' to tag '") + tag_name +
                      QStringLiteral("'.")};
}

}  // namespace hmi
