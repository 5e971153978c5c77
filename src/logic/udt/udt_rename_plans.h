// Renaming many flat tags at once: a structure as a whole (a UDT instance, an
// instance array, a nested element, any dotted group) or the renamed members
// of a type in every instance. Each rename is planned first (a dry run that
// returns old to new names, new addresses and the names that would collide)
// and then applied to the records in place; the caller cascades the names.
#pragma once

#include "core/value.h"
#include "logic/udt/udt_model.h"
#include "project/tag_database.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::logic {

// Type name (the current one, after any type rename of the same edit) to its
// renamed members, old member name to new member name.
using MemberRenames = std::vector<std::pair<QString, RenameMap>>;

// What a rename of an instance acts on: for one element of an instance array
// ("Pump[2]", with more than one distinct instance "Pump[digits]" in the
// list) the array's base name, else the instance itself.
QString instance_rename_root(const List& tags, const QString& instance);

struct StructureRenamePlan {
    RenameMap names;       // old tag name -> new, in list order
    RenameMap instances;   // old udt_instance -> new
    RenameMap addresses;   // old tag name -> new plc_address
    QStringList conflicts; // new names held by tags outside the plan, sorted
    QString error;         // empty when the plan is valid
};

// Renames every tag under `old` to new_name + the rest of its name. new_name
// is trimmed first. Errors: "Enter a new name.", "The new name is the same as
// the current one.", "\"X\" is not a valid name." (with the reason when the
// tag dialog's rule refuses it, tag_name_problem: "\"If\" is not a valid
// name: If is a reserved word of Structured Text."), "No tags found under
// \"old\".".
StructureRenamePlan plan_structure_rename(const List& tags, const QString& old, const QString& new_name,
                                          bool update_addresses);
// Applies a plan made from this list: names, planned addresses, instances, a
// base address that was the instance's own name (only when addresses follow),
// and every bit tag's link to a renamed tag.
void apply_structure_rename(List tags, const StructureRenamePlan& plan);

// One member path ("Spd", "Valve[2].Open") renamed segment by segment through
// the member renames of the type each segment belongs to, following nested
// types through the registry. What cannot be resolved stays as written.
QString rename_member_path(const QString& type_name, const QString& path, const MemberRenames& member_renames,
                           const UdtRegistry& registry);

struct MemberRenamePlan {
    RenameMap names;       // old tag name -> new
    RenameMap addresses;   // old tag name -> new plc_address (generated addresses only)
    QStringList conflicts; // new names already held by a tag not being renamed, sorted
};

// The member tags whose path goes through a renamed member. Changes nothing.
MemberRenamePlan plan_member_renames(const List& tags, const MemberRenames& member_renames, const List& udt_defs);
// The same against a registry, reading each tag's `udt_type` through
// `current_type` (a tag's type name to the name its type has now; absent
// names are current already).
MemberRenamePlan plan_member_renames(const List& tags, const MemberRenames& member_renames,
                                     const UdtRegistry& registry, const QHash<QString, QString>& current_type);
// Renames the tags named in the plan's `names` (a caller may have dropped
// some), with their planned addresses, and relinks every bit tag of them.
void apply_member_renames(List tags, const MemberRenamePlan& plan);

// Sets key to value in an ordered map: a new key goes last, a known key keeps
// its place.
void rename_map_set(RenameMap& map, const QString& key, const QString& value);
// The value of key, or nullptr.
const QString* rename_map_find(const RenameMap& map, const QString& key);
// A lookup table of an ordered map (the last entry of a repeated key wins).
QHash<QString, QString> rename_hash(const RenameMap& map);

}  // namespace hmi::logic
