// Tools > Connect…: opens the connection dialog on the open project and hands
// its request to the session's main connection.
#pragma once

#include "kit/feature_module.h"

namespace hmi {

class MainConnectionModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("main_connection"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
};

// One run of the dialog: built from the project's saved connection, tags and
// UDT types; a confirmed request is saved (the designer's Edit mode) or
// connected by the session, which reports the outcome itself.
void open_connection_dialog(FeatureHost& host);

}  // namespace hmi
