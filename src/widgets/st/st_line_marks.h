// Line marks and the word under a point, for every Structured Text editor.
//
// A mark is the editor's only extra selection: the error mark and the
// found-line mark replace each other. Lines count from 1; 0 or below marks
// the first line, and a line beyond the end changes nothing.
#pragma once

#include <QPoint>
#include <QString>

class QPlainTextEdit;

namespace hmi::widgets {

void _highlight_error_line(QPlainTextEdit* editor, int line);
// Removes the mark (and every other extra selection of the editor).
void _clear_error_highlight(QPlainTextEdit* editor);
void _highlight_found_line(QPlainTextEdit* editor, int line);

// The status line of a failed check: "Syntax error at line L, column C: msg".
QString syntax_error_status(int line, int column, const QString& message);
// The question text of a save despite a syntax error: "line L, column C: msg".
QString syntax_error_position(int line, int column, const QString& message);

// The word around a point of the editor's viewport: letters and numbers of
// any script, "_" and "." (so a dotted path is one word, brackets end it).
QString _word_at_position(const QPlainTextEdit* editor, const QPoint& pos);

}  // namespace hmi::widgets
