// The master template bundle (".hmimaster"): the twin of the screen bundle
// for one master template record.
#pragma once

#include "features/bundles/core/screen_bundle.h"

namespace hmi::bundles {

inline constexpr QLatin1StringView MASTER_BUNDLE_FORMAT{"hmi_master_bundle"};
inline constexpr std::int64_t MASTER_BUNDLE_VERSION = 1;
inline constexpr QLatin1StringView MASTER_BUNDLE_EXTENSION{".hmimaster"};

const BundleKind& master_bundle_kind();

QStringList master_referenced_tag_names(const Dict& master);
QStringList master_nav_warnings(const Dict& master);

ExportResult export_master(const Dict& master_entry, const List& project_tags, const QString& path,
                           const Value& grid_settings = Value());

// The record comes back with `master_id` null and, when it had no `canvas`
// at all, a new canvas holding an empty `widgets` list.
ImportResult import_master(const QString& path);

}  // namespace hmi::bundles
