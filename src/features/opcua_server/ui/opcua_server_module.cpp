#include "features/opcua_server/ui/opcua_server_module.h"

#include "comms/device_io_manager.h"
#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "features/opcua_server/core/opcua_server_config.h"
#include "features/opcua_server/ui/opcua_server_dialog.h"
#include "kit/feature_registration.h"
#include "runtime/session_connections.h"

namespace hmi::opcua_server {

namespace {

template <class Fn>
void at_boundary(FeatureHost& host, const char* where, Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        const QString reason = describe_current_exception();
        get_logger(u"features.opcua_server").error("%s failed:\n%s", where, reason);
        host.host_prompter().warning(host.host_window(), QStringLiteral("OPC-UA Server"), reason);
    }
}

OpcUaServerPart& part_of(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    if (OpcUaServerPart* part = session.part<OpcUaServerPart>())
        return *part;
    return session.attach(std::make_unique<OpcUaServerPart>());
}

}  // namespace

OpcUaServerPart::~OpcUaServerPart()
{
    close_dialog();
}

void OpcUaServerPart::run_stopping(ProjectSession&)
{
    close_dialog();
}

void OpcUaServerPart::project_closing(ProjectSession&)
{
    close_dialog();
}

void OpcUaServerPart::close_dialog()
{
    if (!dialog)
        return;
    OpcUaServerDialog* d = dialog;
    dialog = nullptr;
    d->reject();
    d->deleteLater();
}

QSet<QString> _soft_plc_tag_names(FeatureHost& host)
{
    const ProjectDocument& doc = host.host_session().document();
    return soft_plc_tag_names(doc.plc_connection(), doc.tags());
}

void _open_opcua_server_dialog(FeatureHost& host)
{
    OpcUaServerPart& part = part_of(host);
    if (part.dialog) {
        part.dialog->raise();
        part.dialog->activateWindow();
        return;
    }
    ProjectSession* s = &host.host_session();
    auto* dialog = new OpcUaServerDialog(s->document().opcua_server_config().deep_copy(),
                                         [s] { return s->browsable_tags(); }, _soft_plc_tag_names(host),
                                         host.host_window());
    FeatureHost* h = &host;
    QObject::connect(dialog, &OpcUaServerDialog::config_saved, dialog, [h](const Dict& config) {
        at_boundary(*h, "_on_opcua_server_config_saved", [&] { _on_opcua_server_config_saved(*h, config); });
    });
    OpcUaServerPart* p = &part;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, p] {
        if (p->dialog == dialog)
            p->dialog = nullptr;
        dialog->deleteLater();
    });
    part.dialog = dialog;
    dialog->show();
}

void _on_opcua_server_config_saved(FeatureHost& host, const Dict& config)
{
    ProjectSession& session = host.host_session();
    host.host_mark_unsaved();
    // Stored, the exposed set renewed, the server stopped and started again
    // (whatever changed), in Edit and Run mode alike; a failed start is
    // reported in the log and the status bar.
    session.set_opcua_server_config(config);
    if (session.main_driver() || session.devices().any_connected())
        session.connections().subscriptions().subscribe_tags(session.connections().canvas_tags(), false);
}

void OpcUaServerModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    FeatureHost* h = &host;
    commands.bind(QStringLiteral("_act_opcua_server"), [h](bool) {
        at_boundary(*h, "_open_opcua_server_dialog", [&] { _open_opcua_server_dialog(*h); });
    });
}

void OpcUaServerModule::attach(ProjectSession& session, FeatureHost& host)
{
    (void)host;
    session.attach(std::make_unique<OpcUaServerPart>());
}

TORNELO_REGISTER_FEATURE(OpcUaServerModule)

}  // namespace hmi::opcua_server
