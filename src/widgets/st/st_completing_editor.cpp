/*
 * Lets the base class handle a key first and then looks at the word left of the cursor, so the
 * popup fits the text as it now stands. A refresh asks the source for candidates, puts them into a
 * fresh model, sets the prefix and sizes the popup by its widest row. A chosen entry returns
 * through the completer's activated signal and replaces the word found by the same bounds
 * function.
 */
#include "widgets/st/st_completing_editor.h"

#include "widgets/st/st_declarations.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBlock>

#include <algorithm>
#include <vector>

namespace hmi::widgets {

STCompletingEditor::STCompletingEditor(const QString& text, CompletionSource completion_source, QWidget* parent)
    : QPlainTextEdit(text, parent), _completion_source(std::move(completion_source)),
      _completer(new QCompleter(this))
{
    _completer->setCaseSensitivity(Qt::CaseInsensitive);
    _completer->setFilterMode(Qt::MatchContains);
    _completer->setWidget(this);
    _completer->setCompletionMode(QCompleter::PopupCompletion);
    connect(_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &STCompletingEditor::_insert_completion);
    // Every row is one line of text in one font: the list lays them out
    // without measuring each.
    if (auto* list = qobject_cast<QListView*>(_completer->popup()))
        list->setUniformItemSizes(true);
}

// With the candidates Pump, Motor1 and MotorSpeed and the word "mot" the popup holds two rows, and
// the pairs are (0, 1) and (1, 2): the popup row first, then the index in `candidates`.
int widest_row(QAbstractItemView* popup, const QStringList& candidates, const QString& word)
{
    std::vector<std::pair<int, int>> rows;  // (row, candidate index)
    for (int i = 0; i < candidates.size(); ++i)
        if (candidates[i].contains(word, Qt::CaseInsensitive))
            rows.emplace_back(int(rows.size()), i);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return candidates[a.second].size() > candidates[b.second].size();
    });
    const QFontMetrics fm(popup->font());
    const int widest_char = std::max(1, fm.maxWidth());
    int best_row = -1;
    int best = -1;
    for (const auto& [row, i] : rows) {
        // A text of n characters is taken to be at most n times the widest character. At 10 pixels
        // a character and a best of 85, an 8-character text (80) ends the search, while one of 9
        // (90) is still measured.
        if (qsizetype(widest_char) * candidates[i].size() < best)
            break;
        const int w = fm.horizontalAdvance(candidates[i]);
        if (w > best || (w == best && row < best_row)) {
            best = w;
            best_row = row;
        }
    }
    QAbstractItemModel* model = popup->model();
    // Without a match, or when the popup's model holds fewer rows than expected, the view measures
    // the column itself.
    if (best_row < 0 || best_row >= model->rowCount())
        return popup->sizeHintForColumn(0);
    return popup->sizeHintForIndex(model->index(best_row, 0)).width();
}


// For "x := Inst1.Q" with the cursor at its end, position 12, the result is (5, 12). Without a
// word both values are the cursor's position, so the range is empty.
std::pair<int, int> STCompletingEditor::_current_word_bounds() const
{
    const QTextCursor cursor = textCursor();
    const int pos = cursor.positionInBlock();
    const QString before = cursor.block().text().left(pos);
    const QRegularExpressionMatch m = IDENT_RE().match(before);
    if (m.hasMatch())
        return {int(m.capturedStart()), pos};
    return {pos, pos};
}

void STCompletingEditor::_insert_completion(const QString& completion)
{
    const auto [start, end] = _current_word_bounds();
    QTextCursor cursor = textCursor();
    // The bounds count from the start of the line, cursor positions from the start of the
    // document; the block's position converts one into the other.
    const int block_start = cursor.block().position();
    cursor.setPosition(block_start + start);
    cursor.setPosition(block_start + end, QTextCursor::KeepAnchor);
    cursor.insertText(completion);
    setTextCursor(cursor);
}

void STCompletingEditor::keyPressEvent(QKeyEvent* event)
{
    if (_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The completer's own key handling chooses or closes.
            event->ignore();
            return;
        default:
            break;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
    // Runs after the base class so that the word already includes the character just typed.
    refresh_popup();
}

void STCompletingEditor::refresh_popup()
{
    QAbstractItemView* popup = _completer->popup();
    const auto [start, end] = _current_word_bounds();
    const QString word = textCursor().block().text().mid(start, end - start);
    if (word.size() < 2) {
        popup->hide();
        return;
    }
    // The typed word itself is no candidate: "motor" drops "Motor" but keeps "Motor1".
    const QString lowered = word.toLower();
    QStringList candidates;
    for (const QString& candidate : _completion_source())
        if (candidate.toLower() != lowered)
            candidates.append(candidate);
    if (candidates.isEmpty()) {
        popup->hide();
        return;
    }
    auto* model = new QStandardItemModel(_completer);
    model->setRowCount(int(candidates.size()));
    model->setColumnCount(1);
    for (int i = 0; i < candidates.size(); ++i)
        model->setItem(i, 0, new QStandardItem(candidates[i]));
    // The previous model's parent is the completer too: setModel deletes it.
    _completer->setModel(model);
    _completer->setCompletionPrefix(word);
    if (_completer->completionCount() == 0) {
        popup->hide();
        return;
    }
    QRect rect = cursorRect();
    // widest_row needs the same list and order as the model just set, since the row it works out
    // is looked up in the popup. The scroll bar's width comes on top: 120 and 16 give 136.
    rect.setWidth(widest_row(popup, candidates, word) + popup->verticalScrollBar()->sizeHint().width());
    _completer->complete(rect);
}

}  // namespace hmi::widgets
