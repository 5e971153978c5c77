#include "features/plc_export/ui/plc_export_module.h"

#include "dialogs/prompter.h"
#include "features/plc_export/ui/export_report_dialog.h"
#include "kit/feature_registration.h"
#include "kit/file_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace hmi {

namespace {

// The designers' Export to L5X…: one routine, for Import Routine into an
// existing program.
class RoutineL5xExport : public L5xExport {
public:
    LogicExportResult export_routine(const Dict& project, const QString& output_dir,
                                     const QString& project_name) override
    {
        ExportResult r = studio5000_routine_export(Value(project), output_dir, project_name);
        return {r.path, std::move(r.warnings)};
    }
};

}  // namespace

PlcExportOptions built_plc_exporters()
{
    PlcExportOptions options;
    options.studio5000 = studio5000_project_export;
    options.tia_portal = tia_portal_project_export;
    return options;
}

void PlcExportModule::connect_services(FeatureServices& services, FeatureHost&)
{
    if (!options_.studio5000)
        return;
    l5x_routine_export_ = std::make_unique<RoutineL5xExport>();
    services.publish<L5xExport>(*l5x_routine_export_);
}

void PlcExportModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    for (const auto& [texts, exporter] : {std::pair{&studio5000_texts(), &options_.studio5000},
                                          std::pair{&tia_portal_texts(), &options_.tia_portal}}) {
        // An export that is not built stays unbound: shown disabled as not available yet.
        if (*exporter)
            commands.bind(texts->command_id,
                          [texts, exporter, &host](bool) { run_logic_export(host, *texts, *exporter); });
    }
}

void run_logic_export(FeatureHost& host, const ExportCommandTexts& texts, const LogicExporter& exporter)
{
    widgets::Prompter& prompter = host.host_prompter();
    QWidget* window = host.host_window();
    if (!save_for_file_command(host))
        return;
    const QString file = *host.host_current_file();
    Value project;
    try {
        project = read_saved_project(file);
    } catch (const std::exception& e) {
        prompter.critical(window, QStringLiteral("Error"),
                          QStringLiteral("Failed to read the saved project:\n") + QString::fromUtf8(e.what()));
        return;
    }
    // The folder offered is made first: a folder dialog can only choose a
    // folder that exists. Left empty and not chosen, it goes again.
    const QString offered = default_export_dir(file, texts);
    const bool made = !QFileInfo::exists(offered) && QDir().mkpath(offered);
    const QString folder = prompter.get_existing_directory(window, texts.folder_caption, offered);
    if (made && (folder.isEmpty() || QDir(folder) != QDir(offered)))
        QDir().rmdir(offered);
    if (folder.isEmpty())
        return;
    ExportResult result;
    try {
        result = exporter(project, folder, export_project_name(file));
    } catch (const std::exception& e) {
        prompter.critical(window, QStringLiteral("Error"), texts.failure_text + u'\n' + QString::fromUtf8(e.what()));
        return;
    }
    const ExportReport report = export_report(texts, result);
    if (report.warning) {
        // Gone with the window should that close while the box is open.
        const QPointer<ExportReportDialog> box = new ExportReportDialog(report, prompter, folder, window);
        prompter.exec(box);
        delete box.data();
    } else
        prompter.information(window, report.title, report.text);
}

// The device deploy dialog is not part of this version: its command is
// shown disabled.
TORNELO_REGISTER_FEATURE(PlcExportModule)

}  // namespace hmi
