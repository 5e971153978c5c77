// The applied-brief record "brief_applied.json" that a project built from a
// brief keeps beside its file: where its brief folder is. Read by the brief
// commands and the AI Project Builder; only ever read here.
#pragma once

#include <QString>

namespace hmi {

// The brief folder recorded in "brief_applied.json" beside the project (its
// "brief_folder"); empty when the file is missing, unreadable or not a JSON
// object, or the value is empty.
QString applied_brief_folder(const QString& project_file);

// The recorded brief folder when it still holds "brief.json", else empty.
QString brief_dir_for(const QString& project_file);

}  // namespace hmi
