// Reading a project brief folder's "brief.json", and the project name made
// safe for file and folder names.
//
// The brief is returned as parsed, never changed and never completed with
// defaults: each reader applies its defaults when it reads a key
// (brief_values.h). Nothing is cached; every call reads the file again.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::brief {

// The one document kind a brief carries in its `schema`.
inline constexpr const char16_t BRIEF_SCHEMA[] = u"tornelo.project_brief";
// The brief's file inside its folder.
inline constexpr const char16_t BRIEF_FILE[] = u"brief.json";

// The folder's "brief.json", read as UTF-8 text (a byte-order mark is
// refused) and parsed. Throws std::runtime_error with the file's open error,
// JsonError for text that is not JSON, and BriefValueError "<folder as
// passed>: not a Tornelo project brief" when the top level is no object or
// its `schema` is not exactly BRIEF_SCHEMA.
Value load_brief(const QString& folder);

// `project_name` of the section `project` (both required: BriefKeyError),
// trimmed, every run of characters other than ASCII letters, digits and "_"
// made one "_", "_" removed at both ends. May be empty.
QString project_folder_name(const Value& brief);

}  // namespace hmi::brief
