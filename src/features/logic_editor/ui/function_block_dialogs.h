// The project's own function blocks (logic_function_blocks): the "Logic
// Function Blocks" list and the editor of one block, both modal and both
// editing the caller's list and records in place.
//
// The editor is the shared Structured Text editor (completion of the
// declared names and instance members, colouring, the instruction palette
// with its Help) over the block's text. It validates the text as a function
// block (the status line and the error line mark), and its Save && Close
// writes the declared block name and the text, or on a syntax error the text
// alone after "Save anyway?".
#pragma once

#include "kit/logic_windows.h"

#include <QDialog>

#include <optional>

class QLabel;
class QTableWidget;

namespace hmi {

namespace widgets {
class FunctionPaletteList;
class Prompter;
class STCompletingEditor;
class StHighlighter;
}  // namespace widgets

class LogicFunctionBlockEditorDialog final : public LogicWindow {
    Q_OBJECT
public:
    // `all_function_blocks`: the project's list (the edited record among them).
    LogicFunctionBlockEditorDialog(Dict fb_def, List all_function_blocks, widgets::Prompter& prompter,
                                   QWidget* parent = nullptr);

    bool _validate(bool show_success = true);
    void _save_and_close();

    widgets::STCompletingEditor* editor() const { return editor_; }
    widgets::StHighlighter* highlighter() const { return highlighter_; }
    widgets::FunctionPaletteList* palette() const { return palette_; }
    QLabel* status() const { return lbl_status_; }

private:
    Dict fb_def_;
    List all_function_blocks_;
    widgets::Prompter& prompter_;
    widgets::STCompletingEditor* editor_ = nullptr;
    widgets::StHighlighter* highlighter_ = nullptr;
    widgets::FunctionPaletteList* palette_ = nullptr;
    QLabel* lbl_status_ = nullptr;
};

class LogicFunctionBlockManagerDialog final : public QDialog {
    Q_OBJECT
public:
    LogicFunctionBlockManagerDialog(List function_blocks, widgets::Prompter& prompter, QWidget* parent = nullptr);

    void _refresh();
    void _add();
    void _edit();
    void _delete();

    QTableWidget* table() const { return table_; }

private:
    // Runs the editor on the record; true when it was accepted.
    bool run_editor(const Dict& fb_def);

    List function_blocks_;
    widgets::Prompter& prompter_;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi
