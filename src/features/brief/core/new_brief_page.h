// The preview page of File > New Project from Brief: which project the brief
// makes, where its file goes, what the import creates, the user accounts with
// their temporary passwords and what is left to do. One HTML text for a
// QTextBrowser, rendered whole on every call; it reads only its arguments.
#pragma once

#include "brief_import/brief_builder.h"
#include "core/value.h"

#include <QString>

namespace hmi::brief::new_brief_page {

// A value as the page shows it: its text form (a text as it is, a whole
// number in decimal, null as "None"; any other value as str() gives it) with
// "&", then "<", then ">" replaced by their entities. Quotes and line breaks
// pass unchanged; an entity already in the value shows literally.
QString esc(const Value& v);

// The page, joined with nothing between its pieces: the heading (project
// name and machine), the revision and the project file (project_file_path
// of `out_dir` and `name`), "Will be created", then the users and the to-do
// list only when there are some. A `project` section that is neither empty
// nor an object is a BriefValueError.
QString html(const Value& brief, const BuildReport& report, const QString& out_dir, const QString& name);

}  // namespace hmi::brief::new_brief_page
