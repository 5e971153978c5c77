/*
 * Marks one line of a plain-text editor through its extra selections, words syntax errors, and
 * finds the word at a point. Both marks go through the same helper and differ only in colour. The
 * word search walks outwards by whole code points from the caret position Qt gives for the point.
 */
#include "widgets/st/st_line_marks.h"

#include "widgets/st/st_colors.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <utility>

namespace hmi::widgets {

namespace {

void mark_line(QPlainTextEdit* editor, int line, QLatin1StringView color)
{
    const QTextBlock block = editor->document()->findBlockByNumber(std::max(0, line - 1));
    if (!block.isValid())
        return;
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(QColor(QString(color)));
    // The cursor below selects no text, so without the full-width property the background would
    // have nothing to fill.
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    editor->setExtraSelections({selection});
}

bool is_word_char(char32_t c)
{
    return QChar::isLetterOrNumber(c) || c == U'_' || c == U'.';
}

// The code point ending at i (exclusive) and its length in UTF-16 units.
std::pair<char32_t, int> point_before(const QString& text, int i)
{
    // A surrogate without its partner counts as one unit, so a scan moves on even through
    // malformed text. The caller ensures i is at least 1.
    if (i >= 2 && text.at(i - 1).isLowSurrogate() && text.at(i - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(i - 2), text.at(i - 1)), 2};
    return {text.at(i - 1).unicode(), 1};
}

std::pair<char32_t, int> point_at(const QString& text, int i)
{
    if (i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(text.at(i), text.at(i + 1)), 2};
    return {text.at(i).unicode(), 1};
}

}  // namespace

void _highlight_error_line(QPlainTextEdit* editor, int line)
{
    mark_line(editor, line, st::C_ERROR_LINE_BG);
}

void _clear_error_highlight(QPlainTextEdit* editor)
{
    editor->setExtraSelections({});
}

void _highlight_found_line(QPlainTextEdit* editor, int line)
{
    mark_line(editor, line, st::C_FOUND_LINE_BG);
}

QString syntax_error_position(int line, int column, const QString& message)
{
    return QStringLiteral("line ") + QString::number(line) + QStringLiteral(", column ") + QString::number(column) +
           QStringLiteral(": ") + message;
}

QString syntax_error_status(int line, int column, const QString& message)
{
    return QStringLiteral("Syntax error at ") + syntax_error_position(line, column, message);
}

// The scan stays within one block. In "a.b[3]", column 2 widens to 0 and 3 and gives "a.b"; with
// no word character on either side the result is empty.
QString _word_at_position(const QPlainTextEdit* editor, const QPoint& pos)
{
    const QTextCursor cursor = editor->cursorForPosition(pos);
    const QString text = cursor.block().text();
    const int column = cursor.positionInBlock();
    int start = column;
    while (start > 0) {
        const auto [c, n] = point_before(text, start);
        if (!is_word_char(c))
            break;
        start -= n;
    }
    int end = column;
    while (end < text.size()) {
        const auto [c, n] = point_at(text, end);
        if (!is_word_char(c))
            break;
        end += n;
    }
    return text.mid(start, end - start);
}

}  // namespace hmi::widgets
