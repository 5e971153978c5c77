// The instance tags a type edit would delete or rename: before the UDT Types
// manager accepts an edit, it asks which existing member tags bringing the
// instances up to date would remove, and refuses the edit while any of them
// is still referenced elsewhere in the project; and which ones the member
// renames would rename, whose references must be able to follow.
#pragma once

#include "core/value.h"
#include "logic/udt/udt_rename_plans.h"

#include <QString>
#include <QStringList>

namespace hmi::logic {

// The member tags that the upkeep after closing the manager would delete
// because of the edit of type `new_name` (its current name). The upkeep
// renames tags first and then synchronises the instances of the edited type
// and of every type that nests it; this follows the same road over the tags
// as they are now:
//  - `renamed` maps each type's name as the tags still carry it to its
//    current name (the manager's renames of this opening, this edit's
//    included); the tags are read through it;
//  - `member_renames` are all member renames of the opening, this edit's
//    included, keyed by current type name, from the member name the tags
//    still carry to the current one; a rename that would collide with a tag
//    outside the plan is dropped, as the upkeep drops it;
//  - a member tag whose name after the renames is no tag of its type's
//    flattening against `after_defs` is listed.
// Types whose flattening fails are passed over (their upkeep fails too and
// deletes nothing). Ordered by type name, then instance in order of first
// appearance, then tag name. Changes nothing.
QStringList removed_instance_tags(const List& tags, const List& after_defs, const QString& new_name,
                                  const RenameMap& renamed = {}, const MemberRenames& member_renames = {});

// The member tags that the same upkeep would rename, old name to new, read
// through `renamed` and `member_renames` as above (a rename that would
// collide with a tag outside the plan is left out, as the upkeep leaves it
// out), in the order of the tag list. Changes nothing.
RenameMap renamed_instance_tags(const List& tags, const List& after_defs, const RenameMap& renamed,
                                const MemberRenames& member_renames);

}  // namespace hmi::logic
