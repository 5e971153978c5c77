/*
 * Changes one data log entry, or the list of entries, in place. The tag edits fetch the entry's
 * own list or sub-record through tags_list and sub_record and work on that handle: the code relies
 * on copies of List and Dict sharing storage, so an append to a local variable reaches the entry
 * without being set again. Descriptions and decimals are keyed by tag name, so renaming or
 * deleting a tag has to treat those records in the same call.
 */
#include "log_entry_edits.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/project_document.h"

#include <algorithm>
#include <set>

namespace hmi::log_entry {

namespace {

const QString kTags = QStringLiteral("tags");
const QString kDescriptions = QStringLiteral("tag_descriptions");
const QString kDecimals = QStringLiteral("tag_decimals");
const QString kUnique = QStringLiteral("unique_tag");

// The entry's own list (created when missing, so edits land in the record).
List tags_list(Dict& entry)
{
    if (const Value* v = entry.find(kTags); v && v->is_list())
        return v->as_list();
    List fresh;
    entry.set(kTags, fresh);
    return fresh;
}

// Like tags_list for a record: a missing key, or one holding another type, is overwritten with an
// empty Dict that the caller then fills.
Dict sub_record(Dict& entry, const QString& key)
{
    if (const Value* v = entry.find(key); v && v->is_dict())
        return v->as_dict();
    Dict fresh;
    entry.set(key, fresh);
    return fresh;
}

bool listed(const List& tags, const QString& tag)
{
    return tags.contains(Value(tag));
}

}  // namespace

// Fills gaps first: ids 1, 2 and 4 give 3, an empty list gives 1. Entries that are no records, or
// whose id is no integer, are ignored.
std::int64_t lowest_unused_id(const List& entries)
{
    std::set<std::int64_t> used;
    for (const Value& e : entries) {
        if (e.is_dict()) {
            if (const Value* id = e.as_dict().find(u"data_log_id"); id && id->is_int())
                used.insert(id->as_int());
        }
    }
    std::int64_t id = 1;
    while (used.count(id))
        ++id;
    return id;
}

Dict add_entry(List& entries)
{
    const std::int64_t id = lowest_unused_id(entries);
    Dict entry;
    entry.set(QStringLiteral("data_log_id"), id);
    entry.set(QStringLiteral("name"), QStringLiteral("Data Log %1").arg(id));
    complete_record(entry, data_log_defaults());
    entries.append(entry);
    return entry;
}

void rename_entry(Dict& entry, const QString& typed)
{
    entry.set(QStringLiteral("name"), py_strip(typed));
}

QStringList tag_names(const Dict& entry)
{
    QStringList out;
    for (const Value& v : list_of(entry, kTags))
        out.append(v.to_text());
    return out;
}

AddOutcome add_tags(Dict& entry, const QStringList& picked)
{
    AddOutcome out;
    List tags = tags_list(entry);
    for (const QString& name : picked) {
        // Looked up in the growing list, so a name picked twice is added once and then reported as
        // skipped.
        if (listed(tags, name)) {
            out.skipped.append(name);
        } else {
            tags.append(name);
            out.added.append(name);
        }
    }
    return out;
}

bool insert_tag(Dict& entry, qsizetype index, const QString& tag)
{
    List tags = tags_list(entry);
    if (listed(tags, tag))
        return false;
    // In a list of three, index 9 becomes 3 and appends, index -1 becomes 0.
    tags.insert(std::clamp<qsizetype>(index, 0, tags.size()), tag);
    return true;
}

ReplaceOutcome replace_tag(Dict& entry, qsizetype row, const QString& tag)
{
    List tags = tags_list(entry);
    if (row < 0 || row >= tags.size())
        return ReplaceOutcome::Unchanged;
    const QString old = tags[row].to_text();
    // Tested before the listed check, because the old name is itself listed and would come back as
    // AlreadyListed.
    if (tag == old)
        return ReplaceOutcome::Unchanged;
    if (listed(tags, tag))
        return ReplaceOutcome::AlreadyListed;
    tags[row] = tag;
    for (const QString& key : {kDescriptions, kDecimals}) {
        Dict rec = sub_record(entry, key);
        if (rec.contains(old))
            rec.set(tag, rec.take(old));
    }
    if (str(entry, kUnique) == old)
        entry.set(kUnique, tag);
    return ReplaceOutcome::Replaced;
}

bool duplicate_tag(Dict& entry, const QString& source, const QString& tag)
{
    List tags = tags_list(entry);
    if (listed(tags, tag))
        return false;
    tags.append(tag);
    for (const QString& key : {kDescriptions, kDecimals}) {
        Dict rec = sub_record(entry, key);
        // Copied first, since v points into the record that set is about to change.
        if (const Value* v = rec.find(source))
            rec.set(tag, Value(*v));
    }
    return true;
}

bool delete_rows(Dict& entry, std::vector<qsizetype> rows)
{
    // Highest first, so that taking one row does not shift those still to come: 1, 3, 1 becomes 3,
    // 1.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    List tags = tags_list(entry);
    bool any = false;
    for (const qsizetype row : rows) {
        if (row < 0 || row >= tags.size())
            continue;
        const QString tag = tags.take_at(row).to_text();
        sub_record(entry, kDescriptions).remove(tag);
        sub_record(entry, kDecimals).remove(tag);
        if (str(entry, kUnique) == tag)
            entry.set(kUnique, QString());
        any = true;
    }
    return any;
}

bool reorder_tags(Dict& entry, const QStringList& order)
{
    if (order == tag_names(entry))
        return false;
    List tags = tags_list(entry);
    // Only the list is rewritten; the other records are keyed by name and need no reordering.
    tags.clear();
    for (const QString& name : order)
        tags.append(name);
    return true;
}

void set_description(Dict& entry, const QString& tag, const QString& text)
{
    Dict rec = sub_record(entry, kDescriptions);
    const QString trimmed = py_strip(text);
    if (trimmed.isEmpty())
        rec.remove(tag);
    else
        rec.set(tag, trimmed);
}

void set_decimals(Dict& entry, const QString& tag, int decimals)
{
    Dict rec = sub_record(entry, kDecimals);
    if (decimals < 0)
        rec.remove(tag);
    else
        rec.set(tag, static_cast<std::int64_t>(decimals));
}

bool toggle_unique(Dict& entry, const QString& tag, bool checked)
{
    if (checked) {
        entry.set(kUnique, tag);
        return true;
    }
    // Only the tag that holds the mark can clear it; another tag's box leaves the entry alone.
    if (str(entry, kUnique) != tag)
        return false;
    entry.set(kUnique, QString());
    return true;
}

}  // namespace hmi::log_entry
