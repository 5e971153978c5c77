// The two logic export commands' shared procedure, without a window: what
// they read, what they hand to an exporter, and what they tell the user.
//
// Both export what is saved in the project file, not the project held in
// memory. An exporter writes one file named after the project into the
// chosen folder and returns its path with the problems the user should
// review before importing it.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace hmi {

struct ExportResult {
    QString path;
    QStringList warnings;
};

// An exporter: the project document as read from its file, the output
// folder, the project name (which names the written file). Throws
// std::runtime_error with a message ready to show when it cannot export.
using LogicExporter =
    std::function<ExportResult(const Value& project, const QString& output_dir, const QString& project_name)>;

// What differs between the two commands.
struct ExportCommandTexts {
    QString command_id;         // the action's name
    QString target;             // "Studio 5000"
    QString default_folder;     // under the project's folder
    QString folder_caption;
    QString failure_text;
    QString warnings_title;
    QString warnings_sentence;  // follows the number of warnings directly
    QString success_title;
};

const ExportCommandTexts& studio5000_texts();

// The Studio 5000 export of the whole project (export_project with the
// defaults): File > Export to Studio 5000 (.L5X)….
ExportResult studio5000_project_export(const Value& project, const QString& output_dir,
                                       const QString& project_name);
// The routine-context export a designer writes for one routine: the
// project record it passes holds only what that routine needs.
ExportResult studio5000_routine_export(const Value& project, const QString& output_dir,
                                       const QString& project_name);
const ExportCommandTexts& tia_portal_texts();

// The TIA Portal export of the whole project (the SCL external source with
// the defaults): File > Export to TIA Portal (.scl)….
ExportResult tia_portal_project_export(const Value& project, const QString& output_dir,
                                       const QString& project_name);

// The project file as one document (UTF-8 JSON); throws std::runtime_error
// (JsonError, a read error) with a message ready to show.
Value read_saved_project(const QString& path);

// The project file's base name without its last extension (Line1.hmi ->
// Line1).
QString export_project_name(const QString& project_file);

// The folder the folder dialog starts in: the project's folder joined with
// the command's default folder name. It is not created.
QString default_export_dir(const QString& project_file, const ExportCommandTexts& texts);

// The result box: its title and text, and whether it is the warning box;
// the warning box shows `summary` above the list of `warnings`, and `text`
// is the two as one message.
struct ExportReport {
    bool warning = false;
    QString title;
    QString text;
    QString summary;
    QStringList warnings;
};
ExportReport export_report(const ExportCommandTexts& texts, const ExportResult& result);

}  // namespace hmi
