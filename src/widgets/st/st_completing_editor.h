// A Structured Text editor that offers completions while the user types.
//
// After every key press that leaves a word of two or more characters left
// of the cursor, the candidates of the completion source that contain the
// word (ignoring case) are shown in a popup below the cursor. Dots belong to
// the word, so "Inst1.Q" is completed as one piece.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <utility>

class QAbstractItemView;
class QCompleter;

namespace hmi::widgets {

// The width of a completion popup's widest row (what sizeHintForColumn(0)
// gives) without measuring every row: the popup lists the `candidates` that
// contain `word` (ignoring case), in candidate order, all plain text in one
// font, so the widest text makes the widest row and only that row's size is
// asked of the delegate. Texts are measured longest first, and the search
// stops where no shorter text can be wider.
int widest_row(QAbstractItemView* popup, const QStringList& candidates, const QString& word);

class STCompletingEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    using CompletionSource = std::function<QStringList()>;

    STCompletingEditor(const QString& text, CompletionSource completion_source, QWidget* parent = nullptr);

    QCompleter* completer() const { return _completer; }

    // The word left of the cursor as (start, end) positions in its line; end
    // is the cursor's position there.
    std::pair<int, int> _current_word_bounds() const;
    // Replaces the word left of the cursor by the completion.
    void _insert_completion(const QString& completion);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Shows, updates or hides the popup for the word left of the cursor;
    // runs after every key the editor handled.
    virtual void refresh_popup();

private:

    CompletionSource _completion_source;
    QCompleter* _completer;
};

}  // namespace hmi::widgets
