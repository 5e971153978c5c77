// File > Export to Studio 5000 (.L5X)… and Export to TIA Portal (.scl)….
#pragma once

#include "features/plc_export/core/logic_export.h"
#include "kit/feature_module.h"
#include "kit/logic_services.h"

#include <memory>

namespace hmi {

struct PlcExportOptions {
    // The exporters; null: that export is not part of this version, and its
    // command is shown disabled as not available yet.
    LogicExporter studio5000;
    LogicExporter tia_portal;
};

// The exporters this version has: Studio 5000 and TIA Portal.
PlcExportOptions built_plc_exporters();

class PlcExportModule : public FeatureModule {
public:
    explicit PlcExportModule(PlcExportOptions options = built_plc_exporters()) : options_(std::move(options)) {}
    QString name() const override { return QStringLiteral("plc_export"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    // The designers' routine-context Studio 5000 export (L5xExport).
    void connect_services(FeatureServices& services, FeatureHost& host) override;

private:
    PlcExportOptions options_;
    std::unique_ptr<L5xExport> l5x_routine_export_;
};

// One export command (with its exporter): saves when needed (and stops when that fails), reads
// the saved file back, asks for the folder, runs the exporter and shows its
// result with every warning.
void run_logic_export(FeatureHost& host, const ExportCommandTexts& texts, const LogicExporter& exporter);

}  // namespace hmi
