// The one entry point of the TIA Portal export: a project as a single SCL
// external source ("Generate blocks from source" in TIA Portal): the PLC
// data types, the tag data block, then one function block per project
// function block and exported routine, each after the blocks it needs.
#pragma once

#include "core/value.h"
#include "logic/export/tia/scl_blocks.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hmi::logic::tia {

struct SclExportOptions {
    QString project_name = QStringLiteral("HMI_Export");  // the file is project_name + ".scl"
    // The controller's own tag namespace; none: the one most tags carry.
    std::optional<QString> tag_prefix;
    QString db_name = QStringLiteral("HMI_Tags");
};

struct SclSource {
    QString text;  // blocks joined by one empty line, LF line ends, final break
    QStringList warnings;
};

// The source text without touching the disk. `project` holds "tags",
// "logic_routines", "logic_function_blocks" and "ladder_routines" (a missing
// one is empty). Content never stops it: what it cannot translate is left
// out or passed through with a warning.
SclSource build_scl_source(const Value& project, const SclExportOptions& options = {});

// Blocks in file order: pass after pass, the blocks whose dependencies
// (names of blocks in `blocks`) are already placed, in input order; blocks
// left waiting on each other follow in input order with one warning.
std::vector<SclBlockResult> order_blocks_by_dependency(const std::vector<SclBlockResult>& blocks,
                                                       QStringList& warnings);

struct SclExportResult {
    QString path;
    QStringList warnings;
};

// The source written to `output_dir` (created when missing) as
// project_name + ".scl": UTF-8 with a byte order mark, CR LF line ends.
// The file is written aside and renamed over the old one, so a failed write
// keeps it; the failure throws std::runtime_error with a message ready to
// show.
SclExportResult export_project(const Value& project, const QString& output_dir, const SclExportOptions& options = {});

}  // namespace hmi::logic::tia
