/*
 * Runs the connection dialog for one click: the bound command gathers the project's current state
 * into the options, runs the dialog through the prompter and passes a confirmed request to the
 * session through a signal, not through the dialog's result.
 */
#include "features/main_connection/ui/main_connection_module.h"

#include "dialogs/prompter.h"
#include "features/main_connection/ui/comms_dialog.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"

#include <QPointer>

namespace hmi {

void MainConnectionModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    // services_ is read when the command runs, not when it is bound, so binding may come before
    // connect_services().
    commands.bind(QStringLiteral("_act_connect"), [this, &host](bool) {
        open_connection_dialog(host, services_ ? services_->find<SpreadsheetImport>() : nullptr);
    });
}

void open_connection_dialog(FeatureHost& host, SpreadsheetImport* spreadsheets)
{
    ProjectSession& session = host.host_session();
    const ProjectDocument& doc = session.document();
    CommsDialog::Options options;
    options.runtime_mode = host.host_runtime_edition();
    options.existing_connection = doc.plc_connection();
    options.known_tags = doc.tags();
    options.is_connected = session.main_driver() != nullptr;
    options.udt_defs = doc.logic_udt_defs();
    options.spreadsheets = spreadsheets;

    // The dialog may be deleted with its parent window while it runs; the pointer is then null,
    // and deleting null does nothing.
    QPointer<CommsDialog> dialog = new CommsDialog(host.host_prompter(), std::move(options), host.host_window());
    // Runs inside the emission, while the dialog is still open: the session's
    // messages (saved, failed, not installed) show over it.
    QObject::connect(dialog, &CommsDialog::connect_requested, dialog,
                     [&host](const QString& driver_type, const Dict& kwargs) {
                         host.host_session().connections().do_connect(driver_type, kwargs, !host.host_run_mode());
                     });
    host.host_prompter().exec(dialog);
    delete dialog.data();
}

TORNELO_REGISTER_FEATURE(MainConnectionModule)

}  // namespace hmi
