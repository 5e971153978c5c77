// The preview page of File > Update Project from Brief: the move from the
// applied brief revision to the newest, the files involved, what changed in
// the brief and what the update changes in the project, the conflicts (the
// project's version is kept), the new to-do items, whether the merged logic
// compiles and the warnings. One HTML text for a QTextBrowser; it only reads
// the plan.
#pragma once

#include "features/brief/core/update_plan.h"

#include <QString>
#include <QStringList>

namespace hmi::brief::update_preview {

// "<ul>", "<li>" + the escaped text + "</li>" for each item, "</ul>". The
// escape replaces "&" first, then "<", ">", the double quote ("&quot;") and
// the apostrophe ("&#x27;").
QString ul(const QStringList& items);

// The page, joined with nothing between its pieces. The project is shown by
// its file name only (after the last "/" or "\", or less a drive letter and
// colon), the brief folder in full; numbers are written in decimal. Each
// optional section appears only when its list is not empty.
QString preview_html(const UpdatePlan& plan);

}  // namespace hmi::brief::update_preview
