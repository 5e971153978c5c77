// Data logging at run time: the module attaches the data log service to
// every session and lets it speak through the window's status bar and
// prompter.
#include "dialogs/prompter.h"
#include "features/datalog/core/datalog_service.h"
#include "features/datalog/ui/data_logger_dialog.h"
#include "features/datalog/ui/data_logging_manager.h"
#include "features/datalog/ui/log_viewers.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

namespace hmi {

namespace {

class HostFeedback : public DataLogFeedback {
public:
    explicit HostFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }
    void warning(const QString& title, const QString& text) override
    {
        host_.host_prompter().warning(host_.host_window(), title, text);
    }

private:
    FeatureHost& host_;
};

// The configuration of one entry, modal; the edits are in the entry, and the
// manager counts every configuration as a change.
void configure_data_logging(FeatureHost& host, Dict& entry)
{
    DataLoggerConfigDialog::FileColumns file_columns;
    if (const DataLogService* service = host.host_session().part<DataLogService>())
        file_columns = [service](const Dict& edited) { return service->columns_beside(edited); };
    DataLoggerConfigDialog dialog(
        entry, host.host_prompter(), [&host] { return host.host_session().browsable_tags(); }, host.host_window(),
        std::move(file_columns));
    host.host_prompter().exec(&dialog);
}

// The Project menu's "Data Logging…": the list of the project's data logs,
// edited in place; View Data… opens (or raises) the entry's viewer.
void manage_data_logging(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    Value configs = session.document().get(u"data_logging_configs");
    if (!configs.is_list()) {
        configs = List();
        session.document().set(u"data_logging_configs", configs);
    }
    DataLogService* service = session.part<DataLogService>();
    DataLoggingManagerDialog::EntryFactory viewer;
    if (service)
        viewer = [service](Dict& entry) { service->open_viewer_for(entry); };
    DataLoggingManagerDialog dialog(
        configs.as_list(), host.host_prompter(), [&host](Dict& entry) { configure_data_logging(host, entry); }, viewer,
        host.host_window());
    host.host_prompter().exec(&dialog);
    if (dialog.changed())
        host.host_mark_unsaved();
}

class DatalogModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("datalog"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_data_logging"), [&host](bool) { manage_data_logging(host); });
    }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        // The viewers are owned beside the service: they reach its store
        // through the pointer set once the service exists.
        auto holder = std::make_shared<DataLogService*>(nullptr);
        auto viewers = std::make_unique<WindowLogViewers>([holder]() -> DataLogger& { return (*holder)->store(); },
                                                          host.host_prompter(), host.host_window());
        auto service = std::make_unique<DataLogService>(session, std::make_unique<HostFeedback>(host), viewers.get());
        *holder = service.get();
        service->own_viewers(std::move(viewers));
        session.attach(std::move(service));
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(DatalogModule)

}  // namespace hmi
