// The sequence bundle: one sequence as a ".hmiseq" file with the full records
// of the tags it depends on: the six tags of every step, the names its
// conditions, actions, time fields and watch list mention, the tags bound in
// its linked routine, and the elements of the arrays it reads indirectly.
// On import the copy can take a new name, and the tags it owns by name are
// renamed with it.
#pragma once

#include "core/value.h"
#include "logic/bundles/bundle_envelope.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <tuple>
#include <utility>

namespace hmi::bundles::sequence_bundle {

inline constexpr QStringView BUNDLE_FORMAT = u"hmi_sequence_bundle";
inline constexpr std::int64_t BUNDLE_VERSION = 1;
inline constexpr QStringView FILE_EXTENSION = u".hmiseq";

// The step tags of every step, then the names the sequence mentions, then
// the routine's binding values; each once. `routine` empty: none.
QStringList referenced_tag_names(const Dict& sequence, const Dict& routine = {});

// The referenced names with what their indirect array references need,
// resolved to eligible project tags.
TagSelection resolve_sequence_tags(const Dict& sequence, const List& project_tags, const Dict& routine = {});

// Writes the bundle; returns (included names, missing names). Throws
// BundleWriteError.
std::pair<QStringList, QStringList> export_sequence(const Dict& sequence, const List& project_tags,
                                                    const QString& path, const Dict& routine = {});

// The sequence (a copy with sequence_id and linked_routine_id null) and the
// tag list. Throws BundleError.
std::pair<Dict, List> import_sequence(const QString& path);

// The patterns that find the tags a sequence named `old_seq_name` owns: a
// whole field's name, and a token inside free text. The old name is escaped.
QString owned_tail(const QString& end);
QRegularExpression prefix_name_re(const QString& old_seq_name);
QRegularExpression prefix_token_re(const QString& old_seq_name);

// The copy named `new_seq_name`, its own tags renamed in every field and in
// the tag list, and the map of old to new full tag names (in first-rename
// order). The arguments are not changed.
std::tuple<Dict, List, Dict> rename_sequence_tags(const Dict& sequence, const List& tags,
                                                  const QString& new_seq_name);

}  // namespace hmi::bundles::sequence_bundle
