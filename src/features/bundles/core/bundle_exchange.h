// The designer's side of screen and master bundle exchange without a
// window: the grid comparison and its question, the free name and id of an
// imported record, and the texts of the reports. The window's commands
// gather input, call these and show the result.
#pragma once

#include "core/value.h"
#include "features/bundles/core/screen_bundle.h"
#include "logic/bundles/bundle_names.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace hmi::bundles {

// The grid keys that describe the geometry, in comparison order; the model
// name is never compared.
extern const std::array<QStringView, 6> GRID_GEOMETRY_KEYS;

// Whether an imported grid differs from the project's in any geometry key.
// Numbers compare by value (1 equals 1.0); a key missing on one side differs
// from any value present on the other. An empty bundle grid never differs.
bool bundle_grid_differs(const Dict& bundle_grid, const Dict& project_grid);

// Whether the bundle grid can be applied: zone_cols, zone_rows, zone_w and
// zone_h present and numbers.
bool bundle_grid_applicable(const Dict& bundle_grid);

// The question asked before an imported grid replaces the project's.
QString grid_question_text(const Dict& bundle_grid, const Dict& project_grid);

// The text shown when a differing grid cannot be applied.
QString grid_not_applicable_text();

// The words of one record kind in the window's messages.
struct ExchangeWords {
    QString noun;   // "screen", "master"
    QString title;  // "Screen", "Master"
    QString extension;
    QString filter;
    QString default_name;  // of a record without `name`
};
const ExchangeWords& screen_words();
const ExchangeWords& master_words();

// The information after an export: the summary, the tags not written, the
// navigation notes.
QString export_report_text(const ExchangeWords& words, const QString& name, const ExportResult& result);
// The information after an import: the summary with the final name, the
// missing tags, the navigation notes.
QString import_report_text(const ExchangeWords& words, const QString& name, const QStringList& missing,
                           const QStringList& nav_warnings);
// The name prompt when `base` is taken, and the refusal when the final name
// is taken too.
QString name_prompt_text(const ExchangeWords& words, const QString& base);
QString name_taken_text(const ExchangeWords& words, const QString& name);
// "Could not write file:\n" and the system's text.
QString write_failed_text(const QString& error);

// The names of the bundle's tag records that no project tag carries, in the
// bundle's order.
QStringList missing_tag_names(const List& bundle_tags, const List& project_tags);

// `path` with the extension appended unless it already ends with it in any
// letter case.
QString with_bundle_extension(const QString& path, const QString& extension);

}  // namespace hmi::bundles
