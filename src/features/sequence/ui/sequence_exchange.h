// The exchanges a Sequence Designer hands to other libraries: the sequence
// workbook and the Studio 5000 routine export. The feature's module fills
// them; a designer given an empty one shows that command not available.
#pragma once

#include "core/value.h"
#include "kit/logic_services.h"

#include <QPageSize>
#include <QString>

#include <functional>

class QPixmap;

namespace hmi {

struct SequenceExchange {
    // The workbook's sequence (name, start_condition, steps). Throws an
    // exception whose text is ready to show.
    std::function<Dict(const QString& path)> import_excel;
    // Writes the sequence's workbook. Throws on any failure.
    std::function<void(const Dict& sequence, const QString& path)> export_excel;
    // Writes `project_name` + ".L5X" into `output_dir` as a routine-context
    // document whose target is the routine of `project` marked is_main.
    // Throws on any failure.
    std::function<LogicExportResult(const Dict& project, const QString& output_dir, const QString& project_name)>
        export_l5x;
};

// The page of a picture: its pixels at 96 dpi as points (odd pixel counts
// give fractional points), in the point unit.
QPageSize picture_page_size(const QPixmap& picture);

// What Print writes: the picture on one PDF page of its own size (one pixel
// is 0.75 point at 96 dpi), without margins. Returns the empty text, or why
// the file could not be written.
QString write_picture_pdf(const QPixmap& picture, const QString& path);

}  // namespace hmi
