/*
 * Copies to-do items into keyed records and back in the same order. The two functions share five
 * key names, so a key renamed in one must be renamed in the other.
 */
#include "features/ai_builder/core/todo_records.h"

#include "core/record.h"

namespace hmi::ai_builder {

List todo_records(const TodoList& items)
{
    List records;
    for (const TodoItem& item : items)
        records.append(Dict{{QStringLiteral("text"), item.text},
                            {QStringLiteral("done"), item.done},
                            {QStringLiteral("note"), item.note},
                            {QStringLiteral("source"), item.source},
                            {QStringLiteral("updated"), item.updated}});
    return records;
}

TodoList todo_items(const List& records)
{
    TodoList items;
    for (const Value& r : records) {
        TodoItem item;
        item.text = str(r, u"text");
        item.done = flag(r, u"done");
        item.note = str(r, u"note");
        // The fresh item's own source is the fallback, so a record without that key keeps the
        // default.
        item.source = str(r, u"source", item.source);
        item.updated = str(r, u"updated");
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace hmi::ai_builder
