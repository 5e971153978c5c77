/*
 * Connects the command, the settings window and the running session. The command opens the window
 * or raises the open one; the window's config_saved signal leads to the save handler, which
 * updates the session first and the subscriptions after. Both paths go through at_boundary(), and
 * the session's part keeps track of the open window.
 */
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
    run_at_boundary(host, u"features.opcua_server", QStringLiteral("OPC-UA Server"), where, std::forward<Fn>(fn));
}

}  // namespace

// The window's tag source holds a plain pointer to the session, so the window must not outlive the
// session's part.
OpcUaServerPart::~OpcUaServerPart()
{
    close_dialog();
}

QSet<QString> _soft_plc_tag_names(FeatureHost& host)
{
    const ProjectDocument& doc = host.host_session().document();
    return soft_plc_tag_names(doc.plc_connection(), doc.tags());
}

void _open_opcua_server_dialog(FeatureHost& host)
{
    OpcUaServerPart& part = session_part_of<OpcUaServerPart>(host);
    if (part.raise_dialog())
        return;
    ProjectSession* s = &host.host_session();
    // The deep copy keeps the window from sharing nested values, such as the tag list, with the
    // project's record.
    auto* dialog = new OpcUaServerDialog(s->document().opcua_server_config().deep_copy(),
                                         [s] { return s->browsable_tags(); }, _soft_plc_tag_names(host),
                                         host.host_window());
    FeatureHost* h = &host;
    QObject::connect(dialog, &OpcUaServerDialog::config_saved, dialog, [h](const Dict& config) {
        at_boundary(*h, "_on_opcua_server_config_saved", [&] { _on_opcua_server_config_saved(*h, config); });
    });
    part.show_dialog(dialog);
}

void _on_opcua_server_config_saved(FeatureHost& host, const Dict& config)
{
    ProjectSession& session = host.host_session();
    host.host_mark_unsaved();
    // Stored, the exposed set renewed, the server stopped and started again
    // (whatever changed), in Edit and Run mode alike; a failed start is
    // reported in the log and the status bar.
    session.set_opcua_server_config(config);
    // Follows the new record, since the tags to poll depend on the exposed set. With no main
    // driver and no connected device there is nothing to poll, and the step is skipped.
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
