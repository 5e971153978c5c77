// Planning an update of a brief-built project to its brief's current
// revision: everything the update would do, without writing anything.
//
// The merge base is the build of the revision last applied, rebuilt from the
// brief folder's history ("history/brief_rev_NNN.json") with the current
// importer so that the importer's own changes never look like brief changes;
// the build base stored beside the project serves only when that copy is
// missing. Both builds take the project's IDs by name, the three are merged
// (the project's value wins where both sides changed it), routines and
// alarm lists are repaired, and the plan words the changes, the conflicts
// and the to-do items they bring. apply_update writes the plan.
//
// Planning needs no widget application: the update flow may run it on a
// worker thread. No state is kept between plans.
#pragma once

#include "core/value.h"
#include "features/brief/core/update_plan.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace hmi::brief {

// The applied-brief record beside the project ("brief_applied.json" in the
// project file's folder); empty when it is missing, unreadable, not UTF-8
// JSON or not a JSON object.
Dict applied_info(const QString& project_path);

// The JSON value of a UTF-8 file; the file and parse errors pass on.
Value load(const QString& path);
// The same, or none when the file is missing, unreadable or not JSON.
std::optional<Value> load_or_none(const QString& path);

// A brief's or a record's `revision` as a whole number: missing, null,
// false, 0 and "" count as 0, a text of a whole number is read; anything
// else is a BriefValueError.
std::int64_t revision_of(const Value& record);

// The history copy of `revision` in the brief folder.
QString history_path(const QString& brief_dir, std::int64_t revision);

// Plans the update of the project file to the brief of `brief_dir` (empty:
// the folder the applied record names). An up-to-date plan is returned
// before the project file is read or anything is built. Throws UpdateError
// without a brief folder holding brief.json, and when neither the applied
// revision's history copy nor the build base is there; the loader's,
// reader's and builder's errors pass on unchanged. A compile failure of the
// merged logic is a plan's compile_errors, not an error.
UpdatePlan plan_update(const QString& project_path, const QString& brief_dir = QString());

}  // namespace hmi::brief
