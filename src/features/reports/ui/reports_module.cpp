// Reports: the module attaches the report service to every session, renders
// its pages with the widgets of the report's canvas, and serves the Project
// menu's "Reports…".
#include "dialogs/prompter.h"
#include "features/reports/core/report_service.h"
#include "features/reports/ui/report_generator.h"
#include "features/reports/ui/report_manager_dialog.h"
#include "kit/feature_module.h"
#include "kit/data_services.h"
#include "kit/feature_registration.h"
#include "core/error_log.h"
#include "runtime/chart_stores.h"
#include "runtime/project_files.h"
#include "runtime/project_session.h"

#include <QFileInfo>
#include <QUrl>

namespace hmi {

namespace {

class PageRenderer : public ReportRenderer {
public:
    // `design`: the canvas's report design, or null where there is none.
    PageRenderer(ProjectSession& session, std::function<ReportDesign*()> design)
        : session_(session), design_(std::move(design))
    {
    }
    // A host without the canvas's report design has no page being designed.
    void flush_design() override
    {
        if (ReportDesign* design = design_())
            design->flush_report_design();
    }
    void render(const Dict& entry, const QString& path) override
    {
        pages_.export_report(entry, session_.tag_cache(), path, session_.part<TrendStore>(),
                             session_.part<XYChartStore>());
    }
    QStringList page_tags(const Dict& entry) override { return report_tags(entry).values(); }

private:
    ProjectSession& session_;
    std::function<ReportDesign*()> design_;
    // A report exported again, on its trigger or by hand, reuses its page.
    ReportPages pages_;
};

// Where the reports go, for the report lists on the screens and popups.
class HostProjectFiles : public ProjectFiles {
public:
    HostProjectFiles(ProjectSession& session, FeatureHost& host) : session_(session), host_(host) {}
    QString project_folder() const override
    {
        const std::optional<QString>& file = session_.file_path();
        return file && !file->isEmpty() ? QFileInfo(*file).absolutePath() : QString();
    }
    bool open_file(const QString& path) override
    {
        try {
            return host_.host_open_url(QUrl::fromLocalFile(path));
        } catch (const std::exception&) {
            get_logger(u"reports").exception("Opening %s failed", path);
            return false;
        }
    }

private:
    ProjectSession& session_;
    FeatureHost& host_;
};

class StatusBarFeedback : public ReportFeedback {
public:
    explicit StatusBarFeedback(FeatureHost& host) : host_(host) {}
    void status(const QString& text, int timeout_ms) override { host_.host_show_status(text, timeout_ms); }

private:
    FeatureHost& host_;
};

// The Project menu's "Reports…": the project's reports, edited in place;
// "Design…" opens the chosen page on the canvas once the dialog is closed.
void manage_reports(FeatureHost& host, const FeatureServices& services)
{
    // The page being designed is written back first, so the list shows it.
    if (ReportDesign* design = services.find<ReportDesign>())
        design->leave_popup_design();
    ProjectSession& session = host.host_session();
    Value reports = session.document().get(u"reports");
    if (!reports.is_list()) {
        reports = List();
        session.document().set(u"reports", reports);
    }
    ReportService* service = session.part<ReportService>();
    ReportManagerDialog::ExportCallback export_now;
    if (service)
        export_now = [service](Dict& entry) { service->export_report(entry); };
    ReportManagerDialog dialog(
        reports.as_list(), host.host_prompter(), [&session] { return session.browsable_tags(); }, export_now,
        host.host_window());
    host.host_prompter().exec(&dialog);
    if (dialog.changed()) {
        host.host_mark_unsaved();
        if (service)
            service->reports_edited();
    }
    if (const std::optional<std::int64_t> id = dialog.design_report_id())
        services.get<ReportDesign>().design_report(*id);
}

class ReportsModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("reports"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_reports"), [this, &host](bool) { manage_reports(host, *services_); });
    }
    // Keeps the registry: the canvas's report design is looked up in it.
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }
    void attach(ProjectSession& session, FeatureHost& host) override
    {
        // The module outlives every session it attaches to.
        auto design = [this] { return services_->find<ReportDesign>(); };
        session.attach(std::make_unique<ReportService>(session, std::make_unique<PageRenderer>(session, design),
                                                       std::make_unique<StatusBarFeedback>(host)));
        session.attach(std::unique_ptr<ProjectFiles>(std::make_unique<HostProjectFiles>(session, host)));
    }

private:
    // None connected (a test's host): no service is offered.
    FeatureServices no_services_;
    const FeatureServices* services_ = &no_services_;
};

}  // namespace

TORNELO_REGISTER_FEATURE(ReportsModule)

}  // namespace hmi
