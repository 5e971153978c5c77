/*
 * Shows one data type's source in a text editor, checks it with the Structured Text parser and
 * writes it back into the record. Validation runs once on opening and then on demand, and reports
 * through the status label and a marked line. Saving parses again by itself, and lets the user
 * keep text that does not parse.
 */
#include "features/logic_editor/ui/udt_editor_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/st/parser.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/st_highlighter.h"
#include "widgets/st/st_line_marks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hmi {

using namespace widgets;

LogicUdtEditorDialog::LogicUdtEditorDialog(Dict udt_def, Prompter& prompter, QWidget* parent)
    : LogicWindow(parent), _udt_def(std::move(udt_def)), _prompter(prompter)
{
    setWindowTitle(QStringLiteral("Data Type — ") + str(_udt_def, u"name"));
    resize(560, 420);
    setStyleSheet(QStringLiteral("background:") + st::C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));
    auto* vl = new QVBoxLayout(this);

    _editor = new QPlainTextEdit(str(_udt_def, u"source"), this);
    _editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    _editor->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    _highlighter = new StHighlighter(_editor);
    vl->addWidget(_editor, 1);

    auto* val_row = new QHBoxLayout;
    auto* btn_validate = new QPushButton(QStringLiteral("Validate"), this);
    // The lambda matters: connected directly, the signal's checked flag would arrive as
    // show_success, which is false for a plain button, and a good result would show no text.
    connect(btn_validate, &QPushButton::clicked, this, [this] { _validate(); });
    val_row->addWidget(btn_validate);
    _lbl_status = new QLabel(QStringLiteral("Not validated yet."), this);
    _lbl_status->setWordWrap(true);
    val_row->addWidget(_lbl_status, 1);
    vl->addLayout(val_row);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(btn_cancel);
    auto* btn_save = new QPushButton(QStringLiteral("Save && Close"), this);
    btn_save->setStyleSheet(QStringLiteral("QPushButton{background:") + st::C_ACCENT +
                            QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    connect(btn_save, &QPushButton::clicked, this, &LogicUdtEditorDialog::_save_and_close);
    footer->addWidget(btn_save);
    vl->addLayout(footer);

    // Runs quietly on opening, so the placeholder status is replaced at once: by nothing for valid
    // source, by the error for a broken one.
    _validate(false);
}

// The parser reports a syntax error by throwing, so the catch branch is the "not valid" result.
// The error mark goes away only on the next successful parse, not while typing.
bool LogicUdtEditorDialog::_validate(bool show_success)
{
    try {
        const logic::UdtDecl decl = logic::parse_udt(_editor->toPlainText());
        _clear_error_highlight(_editor);
        _lbl_status->setStyleSheet(QStringLiteral("color:") + st::C_OK + QStringLiteral("; font-weight:bold;"));
        _lbl_status->setText(show_success ? QStringLiteral("OK — no syntax errors.") : QString());
        // Only the name follows the parse here; the source in the record keeps its old text until
        // a save.
        _udt_def.set(QStringLiteral("name"), decl.name);
        return true;
    } catch (const logic::ParseError& e) {
        _lbl_status->setStyleSheet(QStringLiteral("color:") + st::C_ERROR + QStringLiteral("; font-weight:bold;"));
        _lbl_status->setText(syntax_error_status(e.line(), e.column(), e.message()));
        _highlight_error_line(_editor, e.line());
        return false;
    }
}

// Parses for itself instead of calling _validate, because here an error must lead to a question
// and not just to a red status.
void LogicUdtEditorDialog::_save_and_close()
{
    const QString text = _editor->toPlainText();
    try {
        const logic::UdtDecl decl = logic::parse_udt(text);
        _udt_def.set(QStringLiteral("name"), decl.name);
        _udt_def.set(QStringLiteral("source"), text);
        // Set before the signal, so a slot that asks changed() already gets true.
        _saved = true;
        emit saved();
        accept();
    } catch (const logic::ParseError& e) {
        // Marked before the question, so the user who answers No returns to an editor that shows
        // the place.
        _highlight_error_line(_editor, e.line());
        const auto answer = _prompter.warning(this, QStringLiteral("Syntax Error"),
                                              syntax_error_position(e.line(), e.column(), e.message()) +
                                                  QStringLiteral("\n\nSave anyway?"),
                                              QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // The text has no parsed name to offer, so only the source is written and the name stays
        // as the last successful parse or the caller left it.
        _udt_def.set(QStringLiteral("source"), text);
        _saved = true;
        emit saved();
        accept();
    }
}

}  // namespace hmi
