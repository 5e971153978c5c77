// The repairs a brief update makes around the three-way merge of base (the
// build of the revision last applied), theirs (the project as the designer
// left it) and mine (the build of the new revision):
//
//  - before it, both builds take the project's IDs by name, so a revision
//    that adds a routine does not shift every later ID onto the user's items;
//  - after it, Main's CALL list is merged as a list, every routine with a
//    conflict left is put back whole from the project (its source, bindings
//    and generator settings belong together), and the generated alarm
//    routine and alarm banners are rebuilt from the merged alarm tags where
//    that settles a conflict or a changed alarm tag.
//
// Everything works on documents in memory and writes no file.
#pragma once

#include "core/value.h"
#include "features/brief/core/update_plan.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::brief {

// A project list whose entries carry an integer ID and a name.
struct IdCollection {
    QStringView list;
    QStringView id;
    QStringView name;
};

inline constexpr std::array<IdCollection, 11> ID_COLLECTIONS{{
    {u"logic_routines", u"routine_id", u"name"},
    {u"ladder_routines", u"ladder_id", u"name"},
    {u"sequences", u"sequence_id", u"name"},
    {u"screens", u"screen_id", u"name"},
    {u"masters", u"master_id", u"name"},
    {u"dialogs", u"dialog_id", u"name"},
    {u"recipes", u"recipe_id", u"name"},
    {u"logic_udt_defs", u"udt_id", u"name"},
    {u"data_logging_configs", u"data_log_id", u"name"},
    {u"reports", u"report_id", u"name"},
    {u"data_transfers", u"transfer_id", u"name"},
}};

// The ID key of a list of ID_COLLECTIONS; none for another list.
std::optional<QStringView> id_key_of(QStringView list);

// One build's renumbering: list key -> (old ID -> new ID).
using Renumbering = QHash<QString, QHash<std::int64_t, std::int64_t>>;

// Gives every entry of the eleven lists of each build the ID its namesake
// has in `theirs` (the last entry of a repeated name); a name `theirs` lacks
// gets a fresh ID above the project's, the same one in every build, in the
// order names first occur (base's before mine's). References follow
// (linked_routine_id, target_screen_id, target_dialog_id at any depth; the
// screens' master_id). Names match as JSON values; booleans are never IDs.
// `theirs` is only read; the builds change in place.
void align_ids(const Dict& theirs, const std::vector<Dict>& builds);

// Rewrites the reference values below `node` that `maps` renumbers; every
// value is replaced at most once.
void remap_refs(const Value& node, const Renumbering& maps);

// The first routine of `p` marked is_main, or none.
std::optional<Dict> main_routine(const Dict& p);

// The names of a source's call lines (a call statement as the parser reads
// it, "CALL <name>;" or "<name>;", alone on its line in the routine's body,
// inside no block), in text order, repeats kept.
QStringList call_list(const QString& source);

// Merges the CALL list of Main: calls the brief dropped go (unless the brief
// removed their routine and `merged` still holds it), the brief's new calls
// are put after their nearest earlier neighbour, the user's own calls stay.
// When the project's Main is the base's, the brief's Main is taken as it is.
// Rewrites merged Main's source (the project's other lines first, then one
// call line per call) and drops its code conflict from `conflicts`; nothing
// changes without a Main in each of the four documents. main_call_changes
// words the result.
void merge_main_calls(const Dict& base, const Dict& theirs, const Dict& mine, const Dict& merged, QStringList& conflicts);

// "Main: CALL <name> added" for each call of merged Main the project's lacks,
// then "... removed" for each of the project's calls merged Main lacks.
QStringList main_call_changes(const Dict& theirs, const Dict& merged);

// Puts every routine a conflict names back into `merged` as a copy of the
// project's record and leaves one code conflict per routine, where its first
// conflict stood.
void routines_whole(const Dict& merged, const Dict& theirs, QStringList& conflicts);

// The alarm routine of `p`: the routine named "Auto_Alarms", else the first
// with an Auto Alarms configuration; none without either.
std::optional<Dict> alarm_routine(const Dict& p);

// Rebuilds the alarm routine and the screens' and masters' alarm banners of
// `merged` from its alarm tags where that settles something: a conflict on
// the alarm routine or on a banner's alarms, or alarm tags that differ from
// the project's. Only a conflict on the alarm routine seeds the rebuild with
// the project's alarm numbers and texts; otherwise it starts from the merged
// routine. Then drops the conflicts the rebuild settled. An alarm routine
// not named Auto_Alarms, or a refusal of the rebuild, is one warning on
// `plan` and changes nothing; alarms the rebuild drops are named in a
// warning.
void regenerate_alarm_lists(Dict& merged, const Dict& theirs, QStringList& conflicts, UpdatePlan& plan);

}  // namespace hmi::brief
