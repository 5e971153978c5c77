// Tools > Connect…: opens the connection dialog on the open project and hands
// its request to the session's main connection.
#pragma once

#include "kit/feature_module.h"
#include "kit/tag_services.h"

namespace hmi {

class MainConnectionModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("main_connection"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

private:
    FeatureServices* services_ = nullptr;
};

// One run of the dialog: built from the project's saved connection, tags and
// UDT types; a confirmed request is saved (the designer's Edit mode) or
// connected by the session, which reports the outcome itself. Without a
// tag workbook reader the Browse Excel buttons are disabled.
void open_connection_dialog(FeatureHost& host, SpreadsheetImport* spreadsheets = nullptr);

}  // namespace hmi
