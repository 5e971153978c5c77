// Tag-name completion for line editors and table cells.
//
// The completion list holds one row per tag record with a non-empty name,
// in list order (neither sorted nor de-duplicated), the tag's description
// (or its name) as tooltip. Entries match when their name contains the
// typed word, ignoring letter case.
//
// A cell delegate opens a new editor for every cell edit, but the list it
// completes from changes only when the tags do: TagCompletionCache keeps the
// model of the last tag list and builds a new one only when the names or
// descriptions differ, so opening an editor costs one pass over the names,
// not a model of ten thousand rows. GUI thread only.
#pragma once

#include "core/value.h"
#include "widgets/st/tag_source.h"

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>
#include <utility>

class QAbstractItemModel;
class QCompleter;
class QStandardItemModel;

namespace hmi::widgets {

// The completion list of `tags`, owned by `parent`.
QStandardItemModel* tag_completer_model(const List& tags, QObject* parent = nullptr);

// The records of `tags` that have a non-empty name.
List named_tags(const List& tags);

// The texts of a completion list's rows, in order.
QStringList completion_texts(const QAbstractItemModel* model);
// The width of `completer`'s popup for the prefix it is set to: its widest
// row (widest_row over the listed matches) and the scroll bar.
int completion_popup_width(QCompleter* completer);

class TagCompletionCache {
public:
    // The model of this tag list: the one built last when the list shows the
    // same names and descriptions in the same order, else a new one (the
    // previous one is deleted once the event loop runs, so an editor that
    // still shows it is never left with a dangling model).
    QStandardItemModel* model_for(const List& tags);
    // How many models this cache has built.
    int builds() const { return builds_; }

private:
    // Owns every model built here, so the last one goes with the cache.
    QObject owner_;
    QPointer<QStandardItemModel> model_;
    size_t fingerprint_ = 0;
    qsizetype rows_ = -1;
    int builds_ = 0;
};

// Completes only the identifier being typed at the cursor (a RAW_ST cell's
// "Inp_5 := Val" completes "Val"); the rest of the line is left alone. The
// popup opens from a two-character word, after edits by the user only.
class InlineTagLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // The completion list of `tags`, owned by the completer.
    explicit InlineTagLineEdit(const List& tags, QWidget* parent = nullptr);
    // A completion list kept by someone else (a delegate's cache).
    explicit InlineTagLineEdit(QStandardItemModel* shared_model, QWidget* parent = nullptr);

    QCompleter* completer_() const { return _completer; }
    // (start, end) of the word left of the cursor; start == end: no word.
    std::pair<int, int> _current_word_bounds() const;
    void _on_text_edited(const QString& text);
    void _insert_completion(const QString& completion);

private:
    void set_up();
    QCompleter* _completer;
};

// A table column's tag completion: whole-cell (the cell holds one tag name,
// the toolkit's line-edit completion replaces it whole) or word by word
// (InlineTagLineEdit). The tag source is read for every editor it opens.
// Delegates over one tag list may share one cache (`cache`; none given: a
// cache of its own), so its model is built once per change of the tags.
class TagCompleterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TagCompleterDelegate(TagSource tag_source, bool whole_cell, QObject* parent = nullptr,
                         std::shared_ptr<TagCompletionCache> cache = {});

    List _tags() const;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    TagCompletionCache& cache() const { return *cache_; }

private:
    TagSource _tag_source;
    bool _whole_cell;
    std::shared_ptr<TagCompletionCache> cache_;
};

}  // namespace hmi::widgets
