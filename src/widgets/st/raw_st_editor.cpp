/*
 * Completes tag names from a model built out of the editor's own tag list, so a key press changes
 * just the completion prefix. A right-click on a word that could name a new tag adds a menu
 * action; running it asks for the tag, appends it to the list and builds the model again, in that
 * order. The dialog sets this editor beside the palette, and its caller reads text() once the
 * dialog is accepted.
 */
#include "widgets/st/raw_st_editor.h"

#include "dialogs/prompter.h"
#include "logic/editing/tag_matching.h"
#include "widgets/st/find_replace_bar.h"
#include "widgets/st/function_palette.h"
#include "widgets/st/st_colors.h"
#include "widgets/st/st_highlighter.h"
#include "widgets/st/st_line_marks.h"
#include "widgets/st/tag_completion.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QVBoxLayout>

namespace hmi::widgets {

QString create_new_tag_text(const QString& word)
{
    return QStringLiteral("Create New Tag \"") + word + QStringLiteral("\"\u2026");
}

// The base gets an empty completion source, which would throw if called; the refresh_popup
// override here works on the model instead and must not fall back to the base version.
RawStTextEdit::RawStTextEdit(const QString& text, List tags, Prompter& prompter, AddTagsFn add_tags,
                             QWidget* parent)
    : STCompletingEditor(text, {}, parent), _tags(std::move(tags)), _prompter(prompter),
      _add_tags(std::move(add_tags))
{
    // Built once; only a tag created here rebuilds it.
    completer()->setModel(tag_completer_model(_tags, completer()));
}

// For "IF Mot" with the cursor at the end the bounds are (3, 6) and the prefix becomes "Mot"; with
// just "M" typed the popup is hidden.
void RawStTextEdit::refresh_popup()
{
    QCompleter* c = completer();
    QAbstractItemView* popup = c->popup();
    const auto [start, end] = _current_word_bounds();
    const QString word = textCursor().block().text().mid(start, end - start);
    if (word.size() < 2) {
        popup->hide();
        return;
    }
    // An unchanged word keeps the popup's current entry.
    if (word != c->completionPrefix())
        c->setCompletionPrefix(word);
    // The count follows the current prefix, so it is read after the prefix is set.
    if (c->completionCount() == 0) {
        popup->hide();
        return;
    }
    QRect rect = cursorRect();
    rect.setWidth(completion_popup_width(c));
    c->complete(rect);
}

QMenu* RawStTextEdit::build_context_menu(const QPoint& pos)
{
    // Every early return below hands out this standard menu unchanged, so the caller has a menu to
    // own in each case.
    QMenu* menu = createStandardContextMenu(pos);
    const QString word = _word_at_position(this, pos);
    if (word.isEmpty() || !logic::looks_like_new_tag_name(word) || !_add_tags)
        return menu;
    for (const Value& tag : _tags)
        if (tag.is_dict() && tag.as_dict().get(u"name") == Value(word))
            return menu;
    menu->addSeparator();
    QAction* action = menu->addAction(create_new_tag_text(word));
    // The word is captured by value because the action fires after this function has returned.
    connect(action, &QAction::triggered, this, [this, word] { _create_new_tag(word); });
    return menu;
}

void RawStTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is destroyed when this handler returns, so nothing may keep the pointer passed on.
    std::unique_ptr<QMenu> menu(build_context_menu(event->pos()));
    _prompter.exec_menu(menu.get(), event->globalPos());
}

// An empty result leaves the list and the model as they were. After a success the tag is in the
// list, so build_context_menu no longer offers to create one of that name.
void RawStTextEdit::_create_new_tag(const QString& word)
{
    const std::optional<Dict> created = prompt_new_tag(this, _prompter, _add_tags, QString(), word);
    if (!created)
        return;
    _tags.append(Value(*created));
    // setModel deletes the previous model, whose parent is the completer.
    completer()->setModel(tag_completer_model(_tags, completer()));
}

RawStEditDialog::RawStEditDialog(const QString& text, const TagSource& tag_source, Prompter& prompter,
                                 AddTagsFn add_tags, const QString& mode, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Edit Raw ST"));
    resize(860, 420);
    setStyleSheet(st::panel_style());
    auto* layout = new QVBoxLayout(this);
    const QString prompt =
        mode == QStringLiteral("condition")
            ? QStringLiteral("ST boolean expression for this row (e.g. \"(A > B) AND (C = 1)\", no trailing \";\"):")
            : QStringLiteral("ST statement(s) for this row:");
    layout->addWidget(new QLabel(prompt, this));

    // Created without a parent: adding the row to the dialog's layout further down makes the
    // dialog its parent. It has to exist before the highlighter, the find bar and the palette,
    // which take its pointer.
    _editor = new RawStTextEdit(text, named_tags(resolve_tags(tag_source)), prompter, std::move(add_tags));
    _editor->setFont(QFont(QStringLiteral("Consolas"), 10));
    _editor->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0;"));
    _highlighter = new StHighlighter(_editor);
    _find_bar = new FindReplaceBar(_editor, this);
    _find_bar->install(this, layout);

    auto* row = new QHBoxLayout;
    row->addWidget(_editor, 1);
    auto* column = new QVBoxLayout;
    _palette = add_function_palette(column, this, _editor);
    row->addLayout(column);
    layout->addLayout(row, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setStyleSheet(st::accent_button_style());
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString RawStEditDialog::text() const
{
    // The text is neither trimmed nor checked; its lines are joined by line feeds.
    return _editor->toPlainText();
}

}  // namespace hmi::widgets
