// The texts and small rules of the ladder routine manager's exchanges (the
// ".hmiladder" bundles and the Studio 5000 L5X routine import) and of its
// Delete question, apart from the dialogs that show them. Pure functions.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi {

// "Delete "<name>"?", with the note that the linked Logic Editor routine
// stays when the routine has one that still exists.
QString ladder_delete_question(const Dict& ladder, const List& logic_routines);

// The name offered for an imported routine whose name is taken: base +
// " (Imported)", then base + " (Imported 2)", " (Imported 3)" ...
QString imported_name_suggestion(const QString& base, const QSet<QString>& names);

// The path with ".hmiladder" appended unless it already ends so (any case).
QString with_bundle_extension(const QString& path);

// The tag entries of a bundle that are records; the others are counted.
struct BundleTagEntries {
    List records;
    int skipped = 0;
};
BundleTagEntries bundle_tag_records(const List& tags);

QString bundle_export_report(const QString& routine_name, qsizetype included, const QStringList& missing);
// `skipped`: tag entries of the bundle that were not records.
QString bundle_import_report(const QString& routine_name, const QStringList& created, const List& bundle_tags,
                             int skipped);
// The first 20 warnings as bullet lines, then how many more there were.
QString l5x_import_report(const QString& routine_name, qsizetype rungs, qsizetype created,
                          const QStringList& warnings);

}  // namespace hmi
