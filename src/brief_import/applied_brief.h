// The applied-brief record "brief_applied.json" that a project built from a
// brief keeps beside its file: which brief folder and revision it was built
// from. Read by the brief commands, the brief update and the AI Project
// Builder; written by the brief feature's writer.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi {

// The record's file name, beside the project file.
inline constexpr const char16_t APPLIED_BRIEF_FILE[] = u"brief_applied.json";

// The applied-brief record beside the project; empty when it is missing,
// unreadable, not UTF-8 JSON or not a JSON object.
Dict applied_brief_record(const QString& project_file);

// The brief folder recorded in "brief_applied.json" beside the project (its
// "brief_folder"); empty when the file is missing, unreadable or not a JSON
// object, or the value is empty.
QString applied_brief_folder(const QString& project_file);

// The recorded brief folder when it still holds "brief.json", else empty.
QString brief_dir_for(const QString& project_file);

}  // namespace hmi
