// The OPC-UA Server feature's module: Project > OPC-UA Server… opens one
// settings window per project at a time; its Save stores the record, marks
// the project unsaved, restarts the session's server from it and renews the
// subscriptions, so newly exposed tags are polled at once.
#pragma once

#include "core/value.h"
#include "kit/feature_module.h"
#include "kit/feature_window_part.h"
#include "runtime/project_session.h"

#include <QPointer>
#include <QSet>

namespace hmi::opcua_server {

class OpcUaServerDialog;

// The session's part: the open window of this project, closed when Run
// mode ends or the project closes.
class OpcUaServerPart : public FeatureWindowPart<OpcUaServerDialog> {
public:
    ~OpcUaServerPart() override;
};

void _open_opcua_server_dialog(FeatureHost& host);
void _on_opcua_server_config_saved(FeatureHost& host, const Dict& config);
// What "Select Soft-PLC Tags" checks: the device-less project tags when the
// main connection is the soft PLC.
QSet<QString> _soft_plc_tag_names(FeatureHost& host);

class OpcUaServerModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("opcua_server"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    void attach(ProjectSession& session, FeatureHost& host) override;
};

}  // namespace hmi::opcua_server
