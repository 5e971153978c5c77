// The screen bundle (".hmiscreen"): one screen record with the project tags
// its widgets reference and the exporting project's zone grid.
#pragma once

#include "core/value.h"
#include "logic/bundles/bundle_envelope.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace hmi::bundles {

inline constexpr QLatin1StringView SCREEN_BUNDLE_FORMAT{"hmi_screen_bundle"};
inline constexpr std::int64_t SCREEN_BUNDLE_VERSION = 1;
inline constexpr QLatin1StringView SCREEN_BUNDLE_EXTENSION{".hmiscreen"};

const BundleKind& screen_bundle_kind();

// What an export reports: the names of the tags written, the referenced
// names not written, and the navigation warnings of the record's canvas.
struct ExportResult {
    QStringList included;
    QStringList missing;
    QStringList nav_warnings;
};

// What an import returns: the record with its project-local ids cleared, the
// bundle's tag list as read, the navigation warnings and the grid record
// (empty when the bundle had none).
struct ImportResult {
    Dict record;
    List tags;
    QStringList nav_warnings;
    Dict grid;
};

// One line per widget of the canvas whose `button_mode` is "screen" or
// "dialog": its target does not travel with the bundle.
QStringList canvas_nav_warnings(const Value& canvas);

QStringList screen_referenced_tag_names(const Dict& screen);
QStringList screen_nav_warnings(const Dict& screen);

// Writes `screen` (unchanged) with its eligible tags and `grid_settings`
// (an empty record when null or empty). Throws BundleWriteError.
ExportResult export_screen(const Dict& screen, const List& project_tags, const QString& path,
                           const Value& grid_settings = Value());

// Throws BundleError with a ready-to-show message.
ImportResult import_screen(const QString& path);

// The shared steps of the record bundles (screen, master template).
namespace detail {
ExportResult export_record(const BundleKind& kind, const Dict& record, const List& project_tags,
                           const QString& path, const Value& grid_settings);
// Loads the bundle and returns a shallow copy of its record after
// `clear_ids` has cleared what means something only in the exporting project.
ImportResult import_record(const BundleKind& kind, const QString& path,
                           const std::function<void(Dict&)>& clear_ids);
}

}  // namespace hmi::bundles
