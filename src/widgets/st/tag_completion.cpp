/*
 * Offers tag names as completions, both inside a line of text and for a whole table cell. Tags
 * become a one-column item model, which the delegate takes from a cache so that successive editors
 * share it until the named tags change. The inline edit runs its completer by hand: each user edit
 * looks up the word before the cursor, and an accepted completion replaces just that word.
 */
#include "widgets/st/tag_completion.h"

#include "core/record.h"
#include "widgets/st/st_completing_editor.h"
#include "widgets/st/st_declarations.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHash>
#include <QScrollBar>
#include <QStandardItemModel>

namespace hmi::widgets {

namespace {

void configure(QCompleter* completer)
{
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name, so "mot" also finds "PumpMotor".
    completer->setFilterMode(Qt::MatchContains);
}

}  // namespace

QStandardItemModel* tag_completer_model(const List& tags, QObject* parent)
{
    auto* model = new QStandardItemModel(parent);
    QList<QStandardItem*> items;
    items.reserve(tags.size());
    for (const Value& tag : tags) {
        const QString name = str(tag, u"name");
        if (name.isEmpty())
            continue;
        const QString description = str(tag, u"description");
        auto* item = new QStandardItem(name);
        item->setToolTip(description.isEmpty() ? name : description);
        item->setEditable(false);
        items.append(item);
    }
    // One column appended at once: no per-row insert notifications.
    model->appendColumn(items);
    return model;
}

List named_tags(const List& tags)
{
    List out;
    for (const Value& tag : tags)
        if (!str(tag, u"name").isEmpty())
            out.append(tag);
    return out;
}

// Walks the tags at every call but builds items only when the row count or the hash over names and
// descriptions differs. The hash is chained, so a new order of the same tags counts as a change
// too. Unnamed tags are skipped here as in the model, so adding one causes no rebuild.
QStandardItemModel* TagCompletionCache::model_for(const List& tags)
{
    size_t seed = 0;
    qsizetype rows = 0;
    for (const Value& tag : tags) {
        const QString name = str(tag, u"name");
        if (name.isEmpty())
            continue;
        ++rows;
        seed = qHashMulti(seed, name, str(tag, u"description"));
    }
    if (model_ && rows == rows_ && seed == fingerprint_)
        return model_;
    // The old model lives on until control returns to the event loop, not being destroyed in the
    // middle of this call.
    if (model_)
        model_->deleteLater();
    model_ = tag_completer_model(tags, &owner_);
    fingerprint_ = seed;
    rows_ = rows;
    ++builds_;
    return model_;
}

InlineTagLineEdit::InlineTagLineEdit(const List& tags, QWidget* parent)
    : QLineEdit(parent), _completer(new QCompleter(this))
{
    // The completer is the model's parent, so this private model goes when the line edit does.
    _completer->setModel(tag_completer_model(tags, _completer));
    set_up();
}

InlineTagLineEdit::InlineTagLineEdit(QStandardItemModel* shared_model, QWidget* parent)
    : QLineEdit(parent), _completer(new QCompleter(this))
{
    // The shared model keeps its own parent, so destroying this editor leaves it intact for the
    // next one.
    _completer->setModel(shared_model);
    set_up();
}

void InlineTagLineEdit::set_up()
{
    configure(_completer);
    // Attached, not installed: the line edit's own whole-text completion
    // stays off.
    _completer->setWidget(this);
    // textEdited reports the user's edits but not setText, so inserting a completion does not open
    // the popup again.
    connect(this, &QLineEdit::textEdited, this, &InlineTagLineEdit::_on_text_edited);
    connect(_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &InlineTagLineEdit::_insert_completion);
}

QStringList completion_texts(const QAbstractItemModel* model)
{
    QStringList out;
    if (model == nullptr)
        return out;
    const int rows = model->rowCount();
    out.reserve(rows);
    for (int i = 0; i < rows; ++i)
        out.append(model->index(i, 0).data().toString());
    return out;
}

int completion_popup_width(QCompleter* completer)
{
    // The popup's own model lists the matches only: every one of them is a
    // candidate row.
    QAbstractItemView* popup = completer->popup();
    return widest_row(popup, completion_texts(popup->model()), QString()) +
           popup->verticalScrollBar()->sizeHint().width();
}

// The word ends at the cursor, and text to its right is not part of it. Without a match the range
// is empty, which hides the popup.
std::pair<int, int> InlineTagLineEdit::_current_word_bounds() const
{
    const int pos = cursorPosition();
    const QRegularExpressionMatch m = IDENT_RE().match(text().left(pos));
    if (m.hasMatch())
        return {int(m.capturedStart()), pos};
    return {pos, pos};
}

void InlineTagLineEdit::_on_text_edited(const QString& text)
{
    QAbstractItemView* popup = _completer->popup();
    const auto [start, end] = _current_word_bounds();
    const QString word = text.mid(start, end - start);
    if (word.size() < 2) {
        popup->hide();
        return;
    }
    // The prefix has to be set before the count is read, since the count is of the matches for the
    // current prefix.
    _completer->setCompletionPrefix(word);
    if (_completer->completionCount() == 0) {
        popup->hide();
        return;
    }
    QRect rect = cursorRect();
    // The popup takes its width from this rectangle, and the cursor's own width would be far too
    // narrow.
    rect.setWidth(completion_popup_width(_completer));
    _completer->complete(rect);
}

void InlineTagLineEdit::_insert_completion(const QString& completion)
{
    const auto [start, end] = _current_word_bounds();
    const QString t = text();
    // If the word spans 4 to 7 and the completion has 9 characters, the text from 7 on is kept and
    // the cursor lands at 13, just after the inserted name.
    setText(t.left(start) + completion + t.mid(end));
    setCursorPosition(start + int(completion.size()));
}

// Delegates given the same cache share one model; without one, the delegate makes its own.
TagCompleterDelegate::TagCompleterDelegate(TagSource tag_source, bool whole_cell, QObject* parent,
                                           std::shared_ptr<TagCompletionCache> cache)
    : QStyledItemDelegate(parent), _tag_source(std::move(tag_source)), _whole_cell(whole_cell),
      cache_(cache ? std::move(cache) : std::make_shared<TagCompletionCache>())
{
}

List TagCompleterDelegate::_tags() const
{
    return named_tags(resolve_tags(_tag_source));
}

QWidget* TagCompleterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    // The tags are resolved anew for every editor, so a changed list shows the next time a cell is
    // opened.
    const List tags = resolve_tags(_tag_source);
    QStandardItemModel* model = cache_->model_for(tags);
    if (model->rowCount() == 0)
        return QStyledItemDelegate::createEditor(parent, option, index);
    if (!_whole_cell)
        return new InlineTagLineEdit(model, parent);
    auto* edit = new QLineEdit(parent);
    auto* completer = new QCompleter(model, edit);
    configure(completer);
    // Unlike the inline edit, this installs the completer, so the cell's entire text is the prefix
    // and a chosen name replaces all of it.
    edit->setCompleter(completer);
    return edit;
}

}  // namespace hmi::widgets
