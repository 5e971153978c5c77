/*
 * Edits function blocks in two layers: a manager dialog that lists the records and an editor
 * dialog for the text of one record. The manager passes the record and the block list to the
 * editor and takes an accepted result as the sign to keep a new record or refresh the table. The
 * editor parses its text with the Structured Text parser both for the status line and on saving.
 * Questions and nested dialogs go through the shared prompter.
 */
#include "features/logic_editor/ui/function_block_dialogs.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/logic_editor/ui/logic_editor_dialog.h"
#include "features/logic_editor/ui/logic_tables.h"
#include "logic/st/parser.h"
#include "project/logic_records.h"
#include "widgets/st/function_palette.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_declarations.h"
#include "widgets/st/st_highlighter.h"
#include "widgets/st/st_line_marks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace hmi {

using logic_editor::fill_id_name_table;
using logic_editor::id_cell_text;
using logic_editor::single_selected_row;

// ---------------------------------------------------------------- editor

LogicFunctionBlockEditorDialog::LogicFunctionBlockEditorDialog(Dict fb_def, List all_function_blocks,
                                                               widgets::Prompter& prompter, QWidget* parent)
    : LogicWindow(parent), fb_def_(std::move(fb_def)), all_function_blocks_(std::move(all_function_blocks)),
      prompter_(prompter)
{
    setWindowTitle(QStringLiteral("Function Block \u2014 ") + str(Value(fb_def_), u"name"));
    resize(860, 420);
    setStyleSheet(QStringLiteral("background:") + LOGIC_C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* editor_row = new QHBoxLayout;
    // Asked on every keystroke: the names the text declares now, with the
    // members of its block instances (no data type list: typed variables
    // get no member completions here).
    editor_ = new widgets::STCompletingEditor(str(Value(fb_def_), u"source"), [this] {
        // editor_ is read when the callback runs, not when it is created, so it may be named here
        // before the assignment has finished.
        return widgets::_declared_var_names_with_members(editor_->toPlainText(), List(), all_function_blocks_);
    });
    editor_->setFont(QFont(QStringLiteral("Consolas"), 10));
    editor_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    highlighter_ = new widgets::StHighlighter(editor_, all_function_blocks_);
    editor_row->addWidget(editor_, 1);
    auto* palette_col = new QVBoxLayout;
    palette_ = widgets::add_function_palette(palette_col, this, editor_, all_function_blocks_);
    editor_row->addLayout(palette_col);
    layout->addLayout(editor_row, 1);

    auto* validation = new QHBoxLayout;
    auto* btn_validate = new QPushButton(QStringLiteral("Validate"));
    lbl_status_ = new QLabel(QStringLiteral("Not validated yet."));
    lbl_status_->setWordWrap(true);
    validation->addWidget(btn_validate);
    validation->addWidget(lbl_status_, 1);
    layout->addLayout(validation);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* btn_cancel = new QPushButton(QStringLiteral("Cancel"));
    // The doubled "&" shows as one; a single "&" would mark a keyboard shortcut instead.
    auto* btn_save = new QPushButton(QStringLiteral("Save && Close"));
    btn_save->setStyleSheet(QStringLiteral("QPushButton{background:") + LOGIC_C_ACCENT
                            + QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    footer->addWidget(btn_cancel);
    footer->addWidget(btn_save);
    layout->addLayout(footer);

    // A direct connection would pass the button's checked state, false, as show_success and hide
    // the OK message. The lambda keeps the default of true.
    connect(btn_validate, &QPushButton::clicked, this, [this] { _validate(); });
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_save, &QPushButton::clicked, this, &LogicFunctionBlockEditorDialog::_save_and_close);
    // Runs last because it needs the editor and the status label. Valid text leaves the status
    // empty at opening, while a syntax error shows at once.
    _validate(false);
}

// Parses the current text and reports through the status label and the line mark. The parser
// signals bad syntax by throwing ParseError, which is turned into false here; other exceptions
// pass through.
bool LogicFunctionBlockEditorDialog::_validate(bool show_success)
{
    try {
        const logic::FunctionBlockAst block = logic::parse_function_block(editor_->toPlainText());
        // Removes the mark that an earlier failed check may have left on a line.
        widgets::_clear_error_highlight(editor_);
        lbl_status_->setStyleSheet(QStringLiteral("color:") + LOGIC_C_OK + QStringLiteral("; font-weight:bold;"));
        lbl_status_->setText(show_success ? QString::fromUtf16(u"OK \u2014 no syntax errors.") : QString());
        fb_def_.set(QStringLiteral("name"), Value(block.name));
        return true;
    } catch (const logic::ParseError& e) {
        lbl_status_->setStyleSheet(QStringLiteral("color:") + LOGIC_C_ERROR
                                   + QStringLiteral("; font-weight:bold;"));
        lbl_status_->setText(widgets::syntax_error_status(e.line(), e.column(), e.message()));
        widgets::_highlight_error_line(editor_, e.line());
        return false;
    }
}

void LogicFunctionBlockEditorDialog::_save_and_close()
{
    // The text is parsed afresh, since it may have changed after the last press of Validate.
    const QString source = editor_->toPlainText();
    try {
        // Parsing comes before both writes, so on a syntax error the handler below starts with
        // neither field changed by this call.
        const logic::FunctionBlockAst block = logic::parse_function_block(source);
        fb_def_.set(QStringLiteral("name"), Value(block.name));
        fb_def_.set(QStringLiteral("source"), Value(source));
        accept();
    } catch (const logic::ParseError& e) {
        widgets::_highlight_error_line(editor_, e.line());
        const QString text =
            widgets::syntax_error_position(e.line(), e.column(), e.message()) + QStringLiteral("\n\nSave anyway?");
        // Any answer but Yes keeps the editor open with the text intact and the faulty line
        // marked.
        if (prompter_.warning(this, QStringLiteral("Syntax Error"), text, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Text that does not parse yields no block name, so only the source is stored.
        fb_def_.set(QStringLiteral("source"), Value(source));
        accept();
    }
}

// ---------------------------------------------------------------- manager

LogicFunctionBlockManagerDialog::LogicFunctionBlockManagerDialog(List function_blocks, widgets::Prompter& prompter,
                                                                 QWidget* parent)
    : QDialog(parent), function_blocks_(std::move(function_blocks)), prompter_(prompter)
{
    const logic_editor::RecordListWindow window = logic_editor::build_record_list_window(
        this, QStringLiteral("Logic Function Blocks"), QStringLiteral("+ Add Function Block"));
    table_ = window.table;
    connect(window.add, &QPushButton::clicked, this, &LogicFunctionBlockManagerDialog::_add);
    connect(window.edit, &QPushButton::clicked, this, &LogicFunctionBlockManagerDialog::_edit);
    connect(window.remove, &QPushButton::clicked, this, &LogicFunctionBlockManagerDialog::_delete);
    // The signal's row and column are dropped; _edit works from the table's selection instead.
    connect(table_, &QTableWidget::cellDoubleClicked, this, &LogicFunctionBlockManagerDialog::_edit);
    _refresh();
}

void LogicFunctionBlockManagerDialog::_refresh()
{
    // Refills the table from the list. The handlers use a table row directly as a list index, so
    // this must follow each change to the list.
    fill_id_name_table(table_, function_blocks_, u"fb_id");
}

bool LogicFunctionBlockManagerDialog::run_editor(const Dict& fb_def)
{
    // The unique_ptr destroys the editor on return, so editors do not pile up under their parent
    // while the manager stays open. Closing it by Cancel gives false.
    const auto editor = std::make_unique<LogicFunctionBlockEditorDialog>(fb_def, function_blocks_, prompter_, this);
    return prompter_.exec(editor.get()) == QDialog::Accepted;
}

// Puts the new record into the list before the editor opens, so the editor's block list already
// holds it, and takes it out again when the editor is not accepted.
void LogicFunctionBlockManagerDialog::_add()
{
    const Dict block = new_function_block_record(function_blocks_);
    function_blocks_.append(Value(block));
    _refresh();
    if (!run_editor(block)) {
        // The record is looked up again rather than taken to be the last entry; a negative index
        // means it is no longer in the list, and nothing is removed.
        const qsizetype at = function_blocks_.index_of_object(Value(block));
        if (at >= 0)
            function_blocks_.remove_at(at);
    }
    _refresh();
}

void LogicFunctionBlockManagerDialog::_edit()
{
    const std::optional<int> row = single_selected_row(table_);
    // No selection and a selection of several rows both end here, since one editor handles one
    // record.
    if (!row) {
        prompter_.information(this, QStringLiteral("Edit Function Block"),
                              QStringLiteral("Select exactly one Function Block to edit."));
        return;
    }
    // An entry that is not a dict has no fields to edit and is passed over without a message.
    if (!function_blocks_.at(*row).is_dict())
        return;
    if (run_editor(function_blocks_.at(*row).as_dict()))
        _refresh();
}

void LogicFunctionBlockManagerDialog::_delete()
{
    const std::optional<int> row = single_selected_row(table_);
    // Unlike _edit, this returns without a message when there is no single selected row.
    if (!row)
        return;
    if (prompter_.question(this, QStringLiteral("Delete Function Block"),
                           QStringLiteral("Delete the selected Function Block?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Later records move up one place, so the table rows are stale until the refresh below.
    function_blocks_.remove_at(*row);
    _refresh();
}

}  // namespace hmi
