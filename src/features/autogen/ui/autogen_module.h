// The Auto Generation feature's module: "Generate IO_Mapping from Excel…"
// and "Auto-Generation Analog Program…". Each command generates its routine,
// creates the tags it needs and installs the routine in the open project.
#pragma once

#include "core/value.h"
#include "kit/feature_module.h"

#include <QStringList>

namespace hmi::autogen {

// Creates the entries (name, data_type) the project's tags lack; returns the
// names it created (blank and existing names are passed over).
QStringList add_project_tags(FeatureHost& host, const List& entries);

void _on_generate_io_mapping_from_excel(FeatureHost& host, const FeatureServices& services);
void _on_auto_analog_scale(FeatureHost& host, const FeatureServices& services);

class AutogenModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("autogen"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    // Keeps the registry: the routine editors are looked up in it.
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

private:
    FeatureServices no_services_;
    const FeatureServices* services_ = &no_services_;
};

}  // namespace hmi::autogen
