// LogicUdtEditorDialog: the text editor of one user-defined type's source.
//
// It edits the record it is given in place (a project UdtDef or a caller's
// scratch record with `name` and `source`): a successful validation writes
// the parsed type's name into `name` at once, "Save && Close" writes the
// text into `source`. Run modally by its caller (through the prompter).
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"

class QLabel;
class QPlainTextEdit;

namespace hmi::widgets {
class Prompter;
class StHighlighter;
}  // namespace hmi::widgets

namespace hmi {

class LogicUdtEditorDialog : public LogicWindow {
    Q_OBJECT
public:
    LogicUdtEditorDialog(Dict udt_def, widgets::Prompter& prompter, QWidget* parent = nullptr);

    bool _validate(bool show_success = true);
    void _save_and_close();

    QPlainTextEdit* editor() const { return _editor; }
    QLabel* status_label() const { return _lbl_status; }
    // Saved into the record (the type's name may change without a save).
    bool changed() const override { return _saved; }

private:
    Dict _udt_def;
    widgets::Prompter& _prompter;
    QPlainTextEdit* _editor;
    widgets::StHighlighter* _highlighter;
    QLabel* _lbl_status;
    bool _saved = false;
};

}  // namespace hmi
