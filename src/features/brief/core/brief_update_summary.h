// The words of a brief update: what the new revision changes, item by item,
// what the brief's version of a routine adds and removes, and the wording of
// a merge conflict ("routine Alarms", "tag ALARMS.X (description)").
//
// The summaries compare two builds of the brief (base and mine, their IDs
// already aligned to the project); none of these reads the user's project
// apart from the merged document a conflict is worded against.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace hmi::brief {

// A collection the summary reports item by item, with the word for one item.
struct SummaryRow {
    QStringView list;
    QStringView word;
};

inline constexpr std::array<SummaryRow, 7> SUMMARY{{
    {u"tags", u"tag"},
    {u"logic_routines", u"routine"},
    {u"sequences", u"sequence"},
    {u"screens", u"screen"},
    {u"device_io_modules", u"device"},
    {u"recipes", u"recipe"},
    {u"ladder_routines", u"ladder"},
}};

// The items of a collection by name, in the order names first occur: a
// repeated name keeps its first place and takes the later record. An item's
// name is its `name` unless that is null or empty, else its `device_id`
// (null without one). Entries that are not maps are passed over.
struct NamedItem {
    Value name;
    Value record;
};
std::vector<NamedItem> names(const Dict& p, QStringView coll);

// One line per collection of SUMMARY and kind of change ("3 tags added:
// A, B, C"; at most 12 names, then " +<k> more"), then "<key> changed" for
// each other top-level key that differs (key order by code point; version
// keys left out). Values compare without their volatile keys.
QStringList summary(const Dict& base, const Dict& mine);

// What the brief's version of routine `name` adds and removes against the
// base's, by stripped non-empty lines wherever they stand: "adds: <lines>"
// (the joined lines cut to 400 characters), "removes: <lines>" (200), joined
// by "; "; empty when either build lacks the routine or nothing differs.
QString routine_delta(const Dict& base, const Dict& mine, const QString& name);

// The wording of one conflict path against the merged project: the kind of
// item and its name, with the place inside it in parentheses (none for a
// routine); a path of another form without its leading full stops.
QString readable_conflict(const QString& path, const Dict& merged);

// The first `n` characters (code points) of `text`.
QString left_code_points(const QString& text, qsizetype n);

}  // namespace hmi::brief
