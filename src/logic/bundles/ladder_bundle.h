// The ladder bundle: one Ladder Designer routine as a ".hmiladder" file with
// the full records of the project tags its rungs and axis bindings name.
// The loader clears the ids and links that mean something only in the
// exporting project; the caller gives a fresh id and merges the tags.
#pragma once

#include "core/value.h"
#include "logic/bundles/bundle_envelope.h"

#include <QString>
#include <QStringList>

#include <utility>

namespace hmi::bundles::ladder_bundle {

inline constexpr QStringView BUNDLE_FORMAT = u"hmi_ladder_bundle";
inline constexpr std::int64_t BUNDLE_VERSION = 1;
inline constexpr QStringView FILE_EXTENSION = u".hmiladder";

// The generator's tag names, then the tags bound to axis members, each
// trimmed and once.
QStringList referenced_tag_names(const Dict& routine);

// The eligible project tags the routine references, and the names of the
// others.
TagSelection resolve_ladder_tags(const Dict& routine, const List& project_tags);

// Writes the bundle; returns (included names, missing names). Throws
// BundleWriteError.
std::pair<QStringList, QStringList> export_routine(const Dict& routine, const List& project_tags,
                                                   const QString& path);

// The routine (a copy with ladder_id and linked_routine_id null and no
// auto_output_source) and the tag list. Throws BundleError.
std::pair<Dict, List> import_routine(const QString& path);

}  // namespace hmi::bundles::ladder_bundle
