// BundlesModule: the designer's side of exchange bundles. Exports one screen
// or master template with the project tags it references and the project's
// zone grid, and imports one into the open project: the file dialogs, the
// grid question, the name and id of the new record and the project change.
// The files and every text are the bundles core's.
//
// Its item commands: "_export_screen" (a screen's index) and "_import_screen"
// from the screen bar's menu, "_export_master" (a master's id) and
// "_import_master" from the master template manager. Bundles keep nothing
// while the project runs: the module attaches no session part.
#pragma once

#include "core/value.h"
#include "kit/feature_module.h"

#include <cstdint>

namespace hmi {

class BundlesModule final : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("bundles"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

    // Each reports what fails under its command's title.
    static void export_screen(FeatureHost& host, int index);
    static void import_screen(FeatureHost& host);
    static void export_master(FeatureHost& host, std::int64_t master_id);
    static void import_master(FeatureHost& host);
    // Offers a bundle's zone grid to the project when it differs from the
    // project's (asked under `dialog_title`).
    static void maybe_adopt_bundle_grid(FeatureHost& host, const Dict& grid_settings, const QString& dialog_title);
};

}  // namespace hmi
