// The one entry point of the Studio 5000 export: a project, or one routine
// of it, as a single ".L5X" document, either the whole-project shape (the
// controller is the import target) or the routine-context shape (routines
// and tags to import into an existing program).
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/aoi.h"
#include "logic/export/studio5000/local_module.h"
#include "logic/export/studio5000/name_renames.h"
#include "logic/export/studio5000/st_routine.h"
#include "logic/export/studio5000/udt_inference.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace hmi::logic::studio5000 {

struct L5xExportOptions {
    // Names the file (project_name + ".L5X"); the controller name when the
    // project gives none, and the routine-context target when no routine is.
    QString project_name = QStringLiteral("HMI_Export");
    QString controller_name;  // empty: from the project's navigation tag
    QString processor_type = QString::fromUtf16(kDefaultProcessorType);
    int major_rev = kDefaultMajorRev;
    int minor_rev = kDefaultMinorRev;
    // The controller's own tag namespace; none: the one most tags carry.
    std::optional<QString> tag_prefix;
    int scan_ms = kDefaultScanMs;
    // "routine" selects the routine-context document; anything else the
    // whole project.
    QString export_as = QStringLiteral("project");
    QString program_name = QStringLiteral("MainProgram");
    // The local time every date attribute carries; null: the wall clock.
    std::function<QDateTime()> clock;
    // The bindings of every routine tested against an index of the exported
    // tags built once; false: each test walks the tag lists.
    bool index_alias_targets = true;
};

struct L5xDocument {
    QString text;  // LF line ends, the last line ended too
    QStringList warnings;
};

// The controller-scope part: the inferred types, the names the document
// declares for them (a name Studio 5000 refuses, or a case-only twin of one
// before it, renamed with a warning), the DataTypes block and the
// controller Tags block (each tag with `tag_use`).
struct ControllerData {
    InferredTypes types;
    NameRenames renames;
    QString data_types_block;
    QString tags_block;
};
// A controller tag renamed for Studio 5000 never takes a name of
// `program_names` (folded: what the program's routines declare), which
// would then hide it.
ControllerData build_controller_data(const List& tags, const QString& prefix, const QString& tag_use,
                                     QStringList& warnings, const QSet<QString>* program_names = nullptr);

// The document text, without touching the disk. `project` holds the lists
// "tags", "logic_routines", "ladder_routines" and "logic_function_blocks"
// (a missing one is empty) and optionally "screen_nav_tag". Content never
// stops it: every problem the export works around is a warning.
L5xDocument build_l5x_document(const Value& project, const L5xExportOptions& options = {});

struct L5xExportResult {
    QString path;
    QStringList warnings;
};

// `bytes` written to `output_dir` (created when missing) as `file_name`,
// aside and renamed over an old file of that name, so a failed write keeps
// the old one; returns the path. A failure throws std::runtime_error with a
// message ready to show.
QString write_export_file(const QString& output_dir, const QString& file_name, const QByteArray& bytes);

// The document written to `output_dir` (created when missing) as
// project_name + ".L5X", UTF-8 with a byte order mark. The file is written
// aside and renamed over the old one, so a failed write keeps it; the
// failure throws std::runtime_error with a message ready to show.
L5xExportResult export_project(const Value& project, const QString& output_dir,
                               const L5xExportOptions& options = {});

}  // namespace hmi::logic::studio5000
