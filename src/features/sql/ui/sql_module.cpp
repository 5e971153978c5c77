// SQL Server access: the module attaches the SQL service (the session's SQL
// client and the SQL cell and row jobs) to every session, lets it speak
// through the window's status bar, and opens the SQL configuration dialogs.
#include "dialogs/prompter.h"
#include "features/sql/core/sql_cell_service.h"
#include "features/sql/ui/sql_cell_access_dialog.h"
#include "features/sql/ui/sql_connections_dialog.h"
#include "features/sql/ui/sql_module_commands.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"

namespace hmi {

namespace {

class HostFeedback : public SqlCellFeedback {
public:
    explicit HostFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }

private:
    FeatureHost& host_;
};

// The project member `key` as the object the project is saved from,
// created when it is missing or not of that kind.
Dict project_dict(ProjectSession& session, QStringView key)
{
    Value v = session.document().get(key);
    if (!v.is_dict()) {
        v = Dict();
        session.document().set(key, v);
    }
    return v.as_dict();
}

List project_list(ProjectSession& session, QStringView key)
{
    Value v = session.document().get(key);
    if (!v.is_list()) {
        v = List();
        session.document().set(key, v);
    }
    return v.as_list();
}

sql_ui::ProbeFn probe_of(SqlCellService* service)
{
    return [service](const Dict& cfg, const QString& query, std::vector<logic::stdlib::SqlValue> params)
               -> std::shared_ptr<logic::stdlib::PendingQuery> {
        if (!service) {
            // A job that never finished would keep the dialog's watcher
            // polling for nothing.
            auto job = std::make_shared<sql::SqlJob>();
            job->finish(logic::stdlib::SqlOutcome::failed(QStringLiteral("SQL Server access is not available")));
            return job;
        }
        return service->client().probe(cfg, query, std::move(params));
    };
}

class SqlModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("sql"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_sql_connections"), [&host](bool) { sql_ui::manage_sql_connections(host); });
        commands.bind(QStringLiteral("_act_sql_cell_access"), [&host](bool) { sql_ui::manage_sql_cell_access(host); });
    }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        session.attach(std::make_unique<SqlCellService>(session, std::make_unique<HostFeedback>(host)));
    }
};

}  // namespace

namespace sql_ui {

void manage_sql_connections(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    SqlCellService* service = session.part<SqlCellService>();
    const Dict conns = project_dict(session, u"sql_connections");
    const List cells = project_list(session, u"sql_cell_access");
    // On the heap and deleted after it ran, so its watcher's timer goes with
    // it and no callback reaches a closed dialog.
    auto* dialog = new SqlConnectionsDialog(conns, cells, probe_of(service), host.host_prompter(), host.host_window());
    host.host_prompter().exec(dialog);
    const bool changed = dialog->changed;
    delete dialog;
    if (!changed)
        return;
    if (service)
        service->connections_changed();
    host.host_mark_unsaved();
}

void manage_sql_cell_access(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    SqlCellService* service = session.part<SqlCellService>();
    const Dict conns = project_dict(session, u"sql_connections");
    const List cells = project_list(session, u"sql_cell_access");
    // The tags current whenever a picker opens.
    auto tags = [&session] { return session.browsable_tags(); };
    auto* dialog =
        new SqlCellAccessDialog(cells, conns, probe_of(service), host.host_prompter(), tags, host.host_window());
    host.host_prompter().exec(dialog);
    const bool changed = dialog->changed;
    delete dialog;
    if (!changed)
        return;
    if (service)
        service->entries_changed();
    host.host_mark_unsaved();
    // New or edited entries' tags are polled from now on.
    if (host.host_run_mode())
        session.connections().subscriptions().subscribe_tags(session.connections().canvas_tags(), false);
}

}  // namespace sql_ui

TORNELO_REGISTER_FEATURE(SqlModule)

}  // namespace hmi
