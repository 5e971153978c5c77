/*
 * Shows the live values of a hand-picked list of tags and keeps that list in the sequence record.
 * An edit of the tag column goes through `_on_item_changed`, which stores the names, restores the
 * blank last row, refreshes the values and emits `watch_tags_changed`; deleting rows takes the
 * same path by itself. A timer repeats `_refresh_values` for the value column only. Code that
 * fills or restructures the table blocks its signals first, because a half-built table would
 * otherwise be stored as the new list. The designer opens the window and turns its signal into its
 * own changed and saved state.
 */
#include "features/sequence/ui/sequence_watch_window.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/step_editors.h"
#include "logic/engine/value_text.h"
#include "widgets/st/tag_completion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace hmi {

using namespace Qt::Literals::StringLiterals;

SequenceWatchWindowDialog::SequenceWatchWindowDialog(Dict sequence, std::function<List()> tag_source,
                                                     std::function<Value(const QString&)> live_tag_value,
                                                     std::function<QStringList(const List&)> add_tags,
                                                     std::function<QString()> name_prefix_source,
                                                     widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent), _sequence(std::move(sequence)), _tag_source(std::move(tag_source)),
      _live_tag_value(std::move(live_tag_value)), _add_tags(std::move(add_tags)),
      _name_prefix_source(std::move(name_prefix_source)), _prompter(prompter)
{
    setWindowTitle(u"Watch Window \u2014 "_s + str(Value(_sequence), u"name"));
    resize(380, 420);
    setStyleSheet(u"background:#f0f2f7; color:#1e2d4a;"_s);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        u"Type a tag name (autocomplete) or double-click a row to browse. Live values refresh automatically."_s);
    hint->setWordWrap(true);
    hint->setStyleSheet(u"color:#6680aa; font-size:9pt;"_s);
    layout->addWidget(hint);
    _table = new PasteableTableWidget(0, 2);
    _table->setHorizontalHeaderLabels({u"Tag"_s, u"Live Value"_s});
    _table->setColumnWidth(0, 220);
    _table->setColumnWidth(1, 110);
    _table->setStyleSheet(u"background:#ffffff; color:#1e2d4a;"_s);
    // Stays default-constructed when there is no tag function, so the delegate is not handed a
    // wrapped empty function.
    widgets::TagSource completion_source;
    if (_tag_source)
        completion_source = _tag_source;
    _table->setItemDelegateForColumn(0, new widgets::TagCompleterDelegate(completion_source, true, this));
    connect(_table, &QTableWidget::itemChanged, this, &SequenceWatchWindowDialog::_on_item_changed);
    connect(_table, &QTableWidget::cellDoubleClicked, this, &SequenceWatchWindowDialog::_on_cell_double_clicked);
    layout->addWidget(_table, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(u"+ Row"_s);
    connect(add, &QPushButton::clicked, this, &SequenceWatchWindowDialog::_add_row);
    auto* del = new QPushButton(u"- Row"_s);
    connect(del, &QPushButton::clicked, this, &SequenceWatchWindowDialog::_delete_row);
    auto* close = new QPushButton(u"Close"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The change handler is already connected here; `_load_rows` blocks the table's signals, so
    // opening the window does not count as an edit.
    _load_rows();
    _timer = new QTimer(this);
    _timer->setInterval(REFRESH_MS);
    connect(_timer, &QTimer::timeout, this, &SequenceWatchWindowDialog::_refresh_values);
    _timer->start();
}

// Value cells are read-only, which also keeps a paste out of them: the table pastes only into
// items flagged editable.
QTableWidgetItem* SequenceWatchWindowDialog::_new_value_item()
{
    auto* item = new QTableWidgetItem(QString());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Does not block signals itself. Its callers hold a blocker, since inserting the items would
// otherwise run the change handler in the middle of their work.
void SequenceWatchWindowDialog::_append_blank_row()
{
    const int row = _table->rowCount();
    _table->insertRow(row);
    _table->setItem(row, 0, new QTableWidgetItem(QString()));
    _table->setItem(row, 1, _new_value_item());
}

void SequenceWatchWindowDialog::_load_rows()
{
    const List names = list_of(Value(_sequence), u"watch_tags");
    {
        // Without the blocker, the first row filled in would store a one-name list over the
        // record's full one.
        const QSignalBlocker block(_table);
        _table->setRowCount(0);
        for (const Value& n : names) {
            _append_blank_row();
            _table->item(_table->rowCount() - 1, 0)->setText(n.is_string() ? n.as_string() : QString());
        }
        _append_blank_row();
    }
    _refresh_values();
}

// The names as they are saved: trimmed, in row order, with blank rows left out and repeats kept.
// Rows "A", "", " B " give A, B.
QStringList SequenceWatchWindowDialog::_current_names() const
{
    QStringList out;
    for (int r = 0; r < _table->rowCount(); ++r) {
        const QTableWidgetItem* item = _table->item(r, 0);
        const QString name = item ? item->text().trimmed() : QString();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

void SequenceWatchWindowDialog::_ensure_trailing_blank_row()
{
    const int last = _table->rowCount() - 1;
    const QTableWidgetItem* item = last >= 0 ? _table->item(last, 0) : nullptr;
    if (last < 0 || (item && !item->text().trimmed().isEmpty()))
        _append_blank_row();
}

namespace {

// A new list each time: whoever holds the old one keeps what it held.
void store_names(Dict& sequence, const QStringList& names)
{
    List list;
    for (const QString& n : names)
        list.append(Value(n));
    sequence.set(u"watch_tags"_s, Value(list));
}

}  // namespace

void SequenceWatchWindowDialog::_on_item_changed(QTableWidgetItem* item)
{
    // Value cells change whenever a refresh brings a new value. Without the column test each of
    // those would rewrite the list and mark the sequence changed.
    if (!item || item->column() != 0)
        return;
    store_names(_sequence, _current_names());
    {
        const QSignalBlocker block(_table);
        _ensure_trailing_blank_row();
    }
    // Shows the new tag's value at once instead of at the next timer tick.
    _refresh_values();
    emit watch_tags_changed();
}

// Stores and emits nothing, because a blank row adds no name.
void SequenceWatchWindowDialog::_add_row()
{
    const QSignalBlocker block(_table);
    _append_blank_row();
}

void SequenceWatchWindowDialog::_delete_row()
{
    // A set, because selecting both cells of a row gives that row twice, and in descending order,
    // because removing a row shifts those below it. For rows 1 and 3, 3 goes first; the other way
    // round, the second removal would hit the old row 4.
    std::set<int, std::greater<>> rows;
    for (const QTableWidgetItem* item : _table->selectedItems())
        rows.insert(item->row());
    if (rows.empty())
        return;
    {
        const QSignalBlocker block(_table);
        for (int r : rows)
            _table->removeRow(r);
        _ensure_trailing_blank_row();
    }
    store_names(_sequence, _current_names());
    _refresh_values();
    emit watch_tags_changed();
}

void SequenceWatchWindowDialog::_on_cell_double_clicked(int row, int col)
{
    if (col != 0)
        return;
    const List tags = _tag_source ? _tag_source() : List();
    const QTableWidgetItem* item = _table->item(row, 0);
    const QString current = item ? item->text().trimmed() : QString();
    const QString prefix = _name_prefix_source ? _name_prefix_source() : QString();
    auto* browser = new widgets::TagBrowserDialog(tags, this, _prompter, _add_tags, current, prefix);
    const bool accepted = _prompter.exec(browser) == QDialog::Accepted;
    const QString chosen = accepted ? browser->selected() : QString();
    browser->deleteLater();
    // Replacing the item makes the table emit `itemChanged`, so a browsed name is stored by the
    // same handler as a typed one. A cancelled or empty choice leaves the cell alone.
    if (!chosen.isEmpty())
        _table->setItem(row, 0, new QTableWidgetItem(chosen));
}

void SequenceWatchWindowDialog::_refresh_values()
{
    for (int r = 0; r < _table->rowCount(); ++r) {
        const QTableWidgetItem* tag = _table->item(r, 0);
        const QString name = tag ? tag->text().trimmed() : QString();
        QTableWidgetItem* value = _table->item(r, 1);
        if (!value) {
            value = _new_value_item();
            _table->setItem(r, 1, value);
        }
        // A blank row shows nothing, while a named row with no value function shows the text of a
        // null value.
        value->setText(name.isEmpty() ? QString()
                                      : logic::_fmt_value(_live_tag_value ? _live_tag_value(name) : Value()));
    }
}

// ------------------------------------------------------------ the designer

void SequenceDesignerDialog::_open_watch_window()
{
    if (_watch_window) {
        _watch_window->raise();
        _watch_window->activateWindow();
        return;
    }
    auto* w = new SequenceWatchWindowDialog(_sequence, _context.tag_source, _context.live_tag_value, _context.add_tags,
                                            [this] { return _current_tag_name_prefix(); }, _prompter, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is dropped as soon as the dialog finishes, so a new request opens a new window
    // instead of raising one that is waiting to be deleted.
    connect(w, &QDialog::finished, this, [this] { _watch_window.clear(); });
    // The watch list is the record's, written at every edit as a save
    // writes it: the designer counts it as changed, and so does a live
    // view, whose closing writes nothing else.
    connect(w, &SequenceWatchWindowDialog::watch_tags_changed, this, [this] {
        mark_changed();
        emit saved();
    });
    _watch_window = w;
    w->show();
}

}  // namespace hmi
