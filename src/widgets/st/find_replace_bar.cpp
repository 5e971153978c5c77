/*
 * Builds a strip with a find row and a replace row and runs literal searches on an editor it holds
 * by plain pointer. The editor's text cursor is the only search state: a hit becomes the
 * selection, the next search starts from it, and a single replace checks it before writing.
 * Buttons and the Return key lead to the same methods, which report through the status label. The
 * bar starts hidden and gets its shortcuts only through install().
 */
#include "widgets/st/find_replace_bar.h"

#include "widgets/st/st_colors.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

namespace hmi::widgets {

FindLineEdit::FindLineEdit(std::function<void()> on_escape, std::function<void(bool)> on_enter, QWidget* parent)
    : QLineEdit(parent), _on_escape(std::move(on_escape)), _on_enter(std::move(on_enter))
{
}

void FindLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        _on_escape();
        return;
    }
    // Key_Return is the main key and Key_Enter the one on the keypad. Shift is passed on as a
    // flag: the find field takes it as "search backward", the replace field ignores it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        _on_enter(event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

QPushButton* small_button(const QString& text, int width, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedWidth(width);
    button->setToolTip(tip);
    return button;
}

}  // namespace

FindReplaceBar::FindReplaceBar(QPlainTextEdit* editor, QWidget* parent) : QWidget(parent), _editor(editor)
{
    // Without a selector this sheet also reaches the child widgets, so both text fields set a
    // white background of their own.
    setStyleSheet(QStringLiteral("background:") + st::C_PANEL_BG +
                  QStringLiteral("; border:1px solid #c8d0e0; border-radius:4px;"));
    auto* vl = new QVBoxLayout(this);
    vl->setContentsMargins(6, 4, 6, 4);
    vl->setSpacing(3);

    auto* find_row = new QHBoxLayout;
    find_row->addWidget(new QLabel(QStringLiteral("Find:"), this));
    _find_edit = new FindLineEdit([this] { hide_bar(); }, [this](bool shift) { _do_find(shift); }, this);
    _find_edit->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
    find_row->addWidget(_find_edit, 1);
    auto* btn_prev = small_button(QStringLiteral("\u25B2"), 28, QStringLiteral("Find previous"), this);
    auto* btn_next = small_button(QStringLiteral("\u25BC"), 28, QStringLiteral("Find next"), this);
    find_row->addWidget(btn_prev);
    find_row->addWidget(btn_next);
    _cb_find_case = new QCheckBox(QStringLiteral("Match case"), this);
    find_row->addWidget(_cb_find_case);
    _lbl_find_status = new QLabel(QString(), this);
    find_row->addWidget(_lbl_find_status, 1);
    auto* btn_close = small_button(QStringLiteral("\u2715"), 24, QStringLiteral("Close (Esc)"), this);
    find_row->addWidget(btn_close);
    vl->addLayout(find_row);

    // The replace row lives in a widget of its own so that show_find can show or hide label, field
    // and buttons with one call.
    _replace_row_w = new QWidget(this);
    auto* replace_row = new QHBoxLayout(_replace_row_w);
    replace_row->setContentsMargins(0, 0, 0, 0);
    replace_row->addWidget(new QLabel(QStringLiteral("Replace:"), _replace_row_w));
    _replace_edit = new FindLineEdit([this] { hide_bar(); }, [this](bool) { _do_replace(); }, _replace_row_w);
    _replace_edit->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
    replace_row->addWidget(_replace_edit, 1);
    auto* btn_replace = new QPushButton(QStringLiteral("Replace"), _replace_row_w);
    auto* btn_replace_all = new QPushButton(QStringLiteral("Replace All"), _replace_row_w);
    replace_row->addWidget(btn_replace);
    replace_row->addWidget(btn_replace_all);
    vl->addWidget(_replace_row_w);

    connect(btn_prev, &QPushButton::clicked, this, [this] { _do_find(true); });
    connect(btn_next, &QPushButton::clicked, this, [this] { _do_find(false); });
    connect(btn_close, &QPushButton::clicked, this, &FindReplaceBar::hide_bar);
    connect(btn_replace, &QPushButton::clicked, this, &FindReplaceBar::_do_replace);
    connect(btn_replace_all, &QPushButton::clicked, this, &FindReplaceBar::_do_replace_all);

    setVisible(false);
}

// The shortcuts belong to the host dialog, so they work while the bar is hidden and wherever the
// focus is in that window. The bar is the context of the connections, so they end with it.
void FindReplaceBar::install(QDialog* host_dialog, QVBoxLayout* layout)
{
    layout->addWidget(this);
    auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), host_dialog);
    connect(find, &QShortcut::activated, this, [this] { show_find(false); });
    auto* replace = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), host_dialog);
    connect(replace, &QShortcut::activated, this, [this] { show_find(true); });
    _shortcuts = {find, replace};
}

void FindReplaceBar::show_find(bool with_replace)
{
    _replace_row_w->setVisible(with_replace);
    setVisible(true);
    const QString selected = _editor->textCursor().selectedText();
    // Selecting Motor1 in the editor fills the field with it, while a selection such as "a := b"
    // contains blanks and leaves the previous search text in place.
    if (!selected.isEmpty() && !selected.contains(u' '))
        _find_edit->setText(selected);
    _find_edit->setFocus();
    _find_edit->selectAll();
}

// The search text, the replacement and the status stay in their widgets, so the next opening
// starts where this one ended. Focus goes back to the editor so that typing continues there.
void FindReplaceBar::hide_bar()
{
    setVisible(false);
    _editor->setFocus();
}

void FindReplaceBar::_set_status(const QString& text, bool error)
{
    _lbl_find_status->setStyleSheet(QStringLiteral("color:") + (error ? st::C_ERROR : st::C_OK) + u';');
    _lbl_find_status->setText(text);
}

QTextDocument::FindFlags FindReplaceBar::_find_flags() const
{
    QTextDocument::FindFlags flags;
    if (_cb_find_case->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    return flags;
}

// QTextDocument::find starts behind the cursor's selection, or in front of it when going backward.
// As each hit is left selected, repeated calls step from match to match instead of finding the
// same one again.
bool FindReplaceBar::_do_find(bool backward)
{
    const QString needle = _find_edit->text();
    if (needle.isEmpty())
        return false;
    QTextDocument::FindFlags flags = _find_flags();
    if (backward)
        flags |= QTextDocument::FindBackward;
    QTextDocument* doc = _editor->document();
    QTextCursor found = doc->find(needle, _editor->textCursor(), flags);
    if (found.isNull()) {
        // A new cursor stands at the start of the document, which suits a forward search; a
        // backward one has to begin at the end. This second pass covers the whole text, so a
        // single match that is already selected is found again and counts as a hit.
        QTextCursor wrap(doc);
        if (backward)
            wrap.movePosition(QTextCursor::End);
        found = doc->find(needle, wrap, flags);
    }
    if (found.isNull()) {
        _set_status(QStringLiteral("No matches"), true);
        return false;
    }
    _editor->setTextCursor(found);
    // Clears a "No matches" left by an earlier search.
    _set_status(QString());
    return true;
}

// Writes only when the selection equals the search text, then moves to the next match. With
// nothing matching selected, the first call just finds and selects, and the second one replaces.
// With "abc" to be replaced by "x" and case ignored, a selected "ABC" becomes "x" and the search
// goes on behind it.
void FindReplaceBar::_do_replace()
{
    const QString needle = _find_edit->text();
    if (needle.isEmpty())
        return;
    QTextCursor cursor = _editor->textCursor();
    const QString selected = cursor.selectedText();
    const bool matches = _cb_find_case->isChecked() ? selected == needle : selected.toLower() == needle.toLower();
    if (matches) {
        cursor.insertText(_replace_edit->text());
        _editor->setTextCursor(cursor);
    }
    _do_find(false);
}

// Builds the new text in one scan of the old one and writes it back in a single insert, so one
// undo reverts everything. Replacements are not searched again: turning "a" into "aa" in "a a"
// gives "aa aa" and a count of 2.
void FindReplaceBar::_do_replace_all()
{
    const QString needle = _find_edit->text();
    if (needle.isEmpty())
        return;
    const QString replacement = _replace_edit->text();
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!_cb_find_case->isChecked())
        options |= QRegularExpression::CaseInsensitiveOption;
    // Escaping makes pattern characters literal, so "a.b" does not match "axb".
    const QRegularExpression re(QRegularExpression::escape(needle), options);
    const QString text = _editor->toPlainText();
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    int count = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the stretch between the previous match and this one. For "xAyA" with "A" replaced
        // by "BB", the first round adds "x" and "BB" and sets last to 2, the second adds "y" and
        // "BB", giving "xBByBB".
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement;  // verbatim: no group references
        last = m.capturedEnd();
        ++count;
    }
    // Returning here leaves the document untouched, so a search without a match adds no undo step.
    if (count == 0) {
        _set_status(QStringLiteral("No matches"), true);
        return;
    }
    // The rest behind the last match; leaving it out would cut off the end of the document.
    out += QStringView(text).mid(last);
    QTextCursor cursor = _editor->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(out);
    _set_status(QStringLiteral("Replaced ") + QString::number(count) + QStringLiteral(" occurrence(s)"));
}

}  // namespace hmi::widgets
