// Renaming and replacing a tag across the project: the write side of the
// reference search (reference_search.h).
//
// A rename rewrites every reference to one tag name in place, in the
// categories of the search plus three the search does not list (the
// project's screen-navigation tag, the IO Diagnosis watch list and the bit
// tags split from the renamed tag), and answers how many places changed per
// category: a count map, category label -> positive count, in the category
// order below, without zero entries. A replace points the references at
// another, usually existing, tag: the tag list is left alone and the lists
// of tag names are de-duplicated afterwards. The previews run the very same
// code on a deep copy, so a confirmation cannot drift from the commit.
//
// Every comparison is exact and case-sensitive on the whole name; free
// Structured Text follows the whole-token rule. Plain functions over the
// scope's lists; no display, GUI thread.
#pragma once

#include "core/value.h"
#include "features/xref/core/reference_search.h"
#include "project/tag_database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace hmi {

// One row of the rename's category table: its label and its renamer over
// the scope, which changes what it finds in place and returns its count.
struct RenameCategory {
    QString label;
    std::function<int(ReferenceScope& scope, const QString& old_name, const QString& new_name)> rename;
};

// The categories in the order they run and stand in the count map: Screen,
// Dialog, Master Template, Sequence, Logic Routine, Ladder Routine, Recipe,
// Data Logging, Data Transfer, SQL Cell Access, Report, Device, Screen
// Navigation Tag, IO Diagnosis Watch List, Bit-of-Tag Dependents.
const std::vector<RenameCategory>& rename_categories();

// 1 when the scope's screen-navigation tag was `old_name` and now is
// `new_name`; else 0.
int rename_screen_nav_tag(ReferenceScope& scope, const QString& old_name, const QString& new_name);
// The watch-list entries equal to `old_name`, each replaced in its place.
int rename_io_diag_watch(ReferenceScope& scope, const QString& old_name, const QString& new_name);
// The tags whose `bit_of_tag` is `old_name`, re-pointed: a bit tag takes its
// address from its source word and would stop resolving otherwise.
int rename_bit_of_tag_dependents(const List& tags, const QString& old_name, const QString& new_name);

// Renames every reference in place; the count map. No check of the names:
// equal names rewrite (and count) the places that hold them. `categories`
// replaces the table (a test's fault injection); a renamer that throws
// leaves the categories before it changed, so callers that need all or
// nothing run it on a copy first.
Dict rename_all_references(ReferenceScope& scope, const QString& old_name, const QString& new_name,
                           const std::vector<RenameCategory>& categories = rename_categories());
// The count map rename_all_references would return; changes nothing.
Dict preview_rename_impact(const ReferenceScope& scope, const QString& old_name, const QString& new_name,
                           const std::vector<RenameCategory>& categories = rename_categories());

// The merged count map of renaming every pair in the given order, as one
// batch commit on the scope would return it, computed on one deep copy;
// changes nothing. The pairs are taken as they stand: one with equal names
// rewrites and counts the places that hold it (apply cascade_pairs first
// where such pairs should not count).
Dict preview_rename_batch(const ReferenceScope& scope, const RenameMap& pairs,
                          const std::vector<RenameCategory>& categories = rename_categories());

// Points every reference to `old_name` at `new_name` and returns the count
// map (never "Bit-of-Tag Dependents"): empty, changing nothing, for an empty
// name or two equal names. A description or decimals map that holds both
// names keeps the new name's entry; the lists of tag names (recipe and
// data-log tags, sequence watch lists, the IO Diagnosis watch list) keep
// each name once, where it first stood.
Dict replace_all_references(ReferenceScope& scope, const QString& old_name, const QString& new_name,
                            const std::vector<RenameCategory>& categories = rename_categories());
Dict preview_replace_impact(const ReferenceScope& scope, const QString& old_name, const QString& new_name,
                            const std::vector<RenameCategory>& categories = rename_categories());

// Drops repeated entries of a list in place, keeping first occurrences.
void dedupe_in_place(const Value& list);

// A scope over deep copies of every list (the navigation tag copied too).
ReferenceScope deep_copy(const ReferenceScope& scope);

// Adds each count of `part` to `total` under the same label; a label new to
// `total` goes last.
void add_counts(Dict& total, const Dict& part);
// The sum of a count map's counts.
std::int64_t total_count(const Dict& counts);

// The pairs of `mapping` a cascade renames: both names non-empty and
// different, in the given order.
RenameMap cascade_pairs(const RenameMap& mapping);

// ---- device tags ------------------------------------------------------------

struct DeviceTagRenames {
    // Old tag name -> new, for every tag of the device that follows
    // "<device>:" or "<sanitized device>.", in tag-list order.
    RenameMap mapping;
    // The device's tags that follow neither form, in tag-list order.
    QStringList needs_review;
};

// Which tags of the device `device_id` (by their `device_id` alone) follow
// its rename (the dot form's prefix is comms::sanitize_device_prefix) from `old_device_name` to `new_device_name`. Changes nothing.
DeviceTagRenames rename_device_tags(const List& tags, const QString& device_id, const QString& old_device_name,
                                    const QString& new_device_name);

}  // namespace hmi
