// The edits the data logging dialogs make to data log entries, as plain
// functions on the records so that every rule can be checked without a
// widget. Each edit that can be refused or be a no-op says whether it wrote;
// the dialogs set their `changed` flag from that.
//
// What the edits keep true of an entry: `tags` names a tag at most once; the
// description and decimals entries belong to listed tags and follow them
// (replace moves them, duplicate copies them, delete drops them);
// `unique_tag` is empty or a listed tag and is never copied.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::log_entry {

// ---- The list of entries --------------------------------------------------

// The lowest positive id that no entry of the list uses.
std::int64_t lowest_unused_id(const List& entries);
// Appends a new entry (lowest unused id, "Data Log N", fresh lists and
// records of its own) and returns it.
Dict add_entry(List& entries);
// Stores a typed name without the white space at its ends.
void rename_entry(Dict& entry, const QString& typed);

// ---- The Tags to Log of one entry -----------------------------------------

QStringList tag_names(const Dict& entry);

struct AddOutcome {
    QStringList added;
    QStringList skipped;  // already listed, in the picked order
};
// Appends the picked names that are not listed yet, in the picked order.
AddOutcome add_tags(Dict& entry, const QStringList& picked);
// Inserts one name at index (clamped to the list); false when already listed.
bool insert_tag(Dict& entry, qsizetype index, const QString& tag);

enum class ReplaceOutcome { Unchanged, AlreadyListed, Replaced };
// Puts tag in place of the one at row, moving its description, decimals
// and unique mark to the new name.
ReplaceOutcome replace_tag(Dict& entry, qsizetype row, const QString& tag);
// Appends tag with source's description and decimals (not its unique mark);
// false when tag is already listed.
bool duplicate_tag(Dict& entry, const QString& source, const QString& tag);
// Removes the tags at these rows (highest first) with their description,
// decimals and unique mark; false when no row was inside the list.
bool delete_rows(Dict& entry, std::vector<qsizetype> rows);
// Takes over a new order of the same names; false when the order is the same.
bool reorder_tags(Dict& entry, const QStringList& order);

// A description stored trimmed; blank removes it.
void set_description(Dict& entry, const QString& tag, const QString& text);
// Decimals 0..6 stored as they are; a negative value ("Full") removes them.
void set_decimals(Dict& entry, const QString& tag, int decimals);
// A Unique box toggled: ticking names the tag, unticking the unique tag's
// own box clears it. Returns whether the entry was written.
bool toggle_unique(Dict& entry, const QString& tag, bool checked);

}  // namespace hmi::log_entry
