// The last phase of a build: the recipe entry, the data-log, extra-feature
// and reference to-dos, the project document with its 28 members in order,
// the summary texts at the head of the report's `created` list and the
// applied record.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// The project's soft-PLC scan period from the brief's target.scan_ms: 50
// when not given (missing, empty, 0); a text must be a whole number
// (BriefValueError otherwise).
std::int64_t scan_ms(const Value& brief);

// The ten summary texts of the build, in their order.
QStringList summary_texts(const BuildState& s);

// The document, the report (summary first) and the applied record of the
// finished state; the state's lists go into the document themselves.
BuildResult build_document(BuildState& s, const Value& brief, const QString& brief_dir);

}  // namespace hmi::brief
