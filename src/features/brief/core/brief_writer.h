// Storing a project built from a brief: the project file and the side files
// that tie it to the brief revision it came from.
//
// The side files in the project folder, for a project "<name>.hmi":
//   <name>.build_base.json  the project as built, before any user change: the
//                           common ancestor of a later brief update's merge
//   brief_applied.json      the applied-brief record (which brief folder and
//                           revision, the I/O numbers)
//   PROJECT_NOTES.md        the notes below; an update appends its own part
//   <name>.todo.json        the to-do list, one open item per to-do text
// The JSON files are written with an indent of 1 and every character outside
// ASCII as a \u escape, so the project file and the build base are the same
// text; all files with the platform's line ends.
#pragma once

#include "brief_import/applied_brief.h"
#include "brief_import/brief_builder.h"
#include "core/value.h"
#include "features/brief/core/brief_files.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace hmi::brief {

// The notes and the record are named per folder, not per project.
inline constexpr const char16_t NOTES_FILE[] = u"PROJECT_NOTES.md";
inline constexpr auto& APPLIED_FILE = APPLIED_BRIEF_FILE;

// The writer will not write here; what() is ready to show.
class ProjectWriteRefused : public std::runtime_error {
public:
    explicit ProjectWriteRefused(const QString& message);
};

// The project file `name`.hmi in `out_dir`, joined by the platform's rules
// (join_path; on Windows a bare drive "D:" is followed directly): the path the
// writer writes, the dialog tests and the preview shows.
QString project_file_path(const QString& out_dir, const QString& name);

// The project path with the extension of its file name (from its last full
// stop) replaced by ".build_base.json", appended to a name without one.
QString build_base_path(const QString& project_path);

// The import notes in Markdown, "\n" line ends and a last "\n": the title
// ("# <project> — <machine>"), the revision line, "## Created", the users
// (name and group, never a password) only when there are some, and the
// "## Still to do" checklist ("- [ ] <text>"), which the to-do list reads
// back for a project without a list file. Every text is written on one line
// (project_todo::one_line), so each to-do is one checklist item as it is one
// list item; a brief without `revision` shows revision 0.
QString notes_markdown(const Value& brief, const BuildReport& report);

// Why the project `name` of the brief recorded in `applied` cannot be written
// into `out_dir`, as the writer says it: an empty name, a folder whose
// brief_applied.json names another brief folder, a folder holding another
// project of this brief, a project file that exists ("<path> already
// exists"), a file where the folder or one above it would be made
// ("Cannot create the folder: <out_dir>"); nothing when it can. Reads the
// folder only; the dialog asks it as the folder is chosen.
std::optional<QString> write_refusal(const Dict& applied, const QString& out_dir, const QString& name);

// Writes the project `name` into `out_dir` (created with its parents) and
// returns the project file's path. Refuses before writing anything
// (ProjectWriteRefused) what write_refusal names. The side files go in first and the project file
// last; when a step fails, the files written so far are taken back (a side
// file that was there before gets its old content again), so a failed write
// leaves no project file, and the error (BriefFileError) passes on.
QString write_project(const Dict& project, const BuildReport& report, const Dict& applied, const Value& brief,
                      const QString& out_dir, const QString& name, BriefFiles& files = BriefFiles::system());

}  // namespace hmi::brief
