/*
 * Fits master template records to the shared bundle steps. Export and import pass the master kind
 * to detail::export_record and detail::import_record, which do the work, while the tag and
 * navigation queries read the record's `canvas` member. What is particular to masters is the set
 * of texts and the callback that readies an imported record.
 */
#include "features/bundles/core/master_bundle.h"

#include "project/canvas_tag_names.h"

namespace hmi::bundles {

const BundleKind& master_bundle_kind()
{
    static const BundleKind kind{
        MASTER_BUNDLE_FORMAT,
        MASTER_BUNDLE_VERSION,
        QStringLiteral("master"),
        QStringLiteral("Could not read master bundle: "),
        QStringLiteral(" is not a Master Template export file."),
        QStringLiteral("This master bundle was created by a newer version of this app (bundle version "),
        QStringLiteral("Master bundle is missing its master data."),
        QStringLiteral("Master bundle is missing its tag list."),
        QStringLiteral("Master bundle's grid settings are malformed."),
    };
    return kind;
}

QStringList master_referenced_tag_names(const Dict& master)
{
    return referenced_tag_names_in_canvas(master.get(u"canvas"));
}

QStringList master_nav_warnings(const Dict& master)
{
    return canvas_nav_warnings(master.get(u"canvas"));
}

ExportResult export_master(const Dict& master_entry, const List& project_tags, const QString& path,
                           const Value& grid_settings)
{
    return detail::export_record(master_bundle_kind(), master_entry, project_tags, path, grid_settings);
}

ImportResult import_master(const QString& path)
{
    return detail::import_record(master_bundle_kind(), path, [](Dict& master) {
        master.set(QStringLiteral("master_id"), Value());
        // Tests presence, not type: a `canvas` stored as null is kept as it is. The default goes
        // in before import_record computes the navigation warnings, which then come out empty.
        if (!master.contains(u"canvas"))
            master.set(QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List()}});
    });
}

}  // namespace hmi::bundles
