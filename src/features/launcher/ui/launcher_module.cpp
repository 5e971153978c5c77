/*
 * Binds the runtime file command and runs it from start to end: save the project, ask for a
 * target, settle the suffix, build the launcher bytes, write them and report. The steps depend on
 * this order, since the project path is read only after a successful save and the replace question
 * needs the final name.
 */
#include "features/launcher/ui/launcher_module.h"

#include "dialogs/prompter.h"
#include "features/launcher/core/runtime_launcher.h"
#include "kit/feature_registration.h"
#include "kit/file_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace hmi {

void LauncherModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    // The lambda keeps a reference to the host, so the host must outlive the binding. The program
    // is chosen when the command runs.
    commands.bind(QStringLiteral("_act_runtime"), [this, &host](bool) {
        create_runtime_file(host, options_.program.isEmpty() ? QCoreApplication::applicationFilePath()
                                                             : options_.program);
    });
}

void create_runtime_file(FeatureHost& host, const QString& program)
{
    if (!save_for_file_command(host))
        return;
    // The dereference relies on the save above having succeeded, which leaves the project with a
    // file name.
    const QString project = *host.host_current_file();
    widgets::Prompter& prompter = host.host_prompter();
    QWidget* window = host.host_window();
    const QString chosen = prompter.get_save_file_name(window, QStringLiteral("Create Runtime File"),
                                                       proposed_launcher_path(project),
                                                       QStringLiteral("Batch File (*.bat)"));
    if (chosen.isEmpty())
        return;
    // The file dialog asked about the name as typed; a name that gets the
    // suffix only now is asked about here, before anything is replaced.
    const QString path = with_bat_suffix(chosen);
    // For a typed "Line" the dialog checked "Line", while the file written is "Line.bat". When the
    // names are equal, no second question is asked.
    if (path != chosen && QFileInfo::exists(path) &&
        prompter.question(window, QStringLiteral("Create Runtime File"),
                          QDir::toNativeSeparators(path) +
                              QStringLiteral(" already exists.\nDo you want to replace it?")) != QMessageBox::Yes)
        return;
    try {
        // The bytes are complete before write_launcher runs, so a path that cannot be encoded
        // leaves an existing launcher as it was.
        const QByteArray bytes = launcher_bytes(QDir::toNativeSeparators(QFileInfo(program).absoluteFilePath()),
                                                QDir::toNativeSeparators(QFileInfo(project).absoluteFilePath()));
        write_launcher(path, bytes);
        prompter.information(window, QStringLiteral("Runtime File Created"),
                             QStringLiteral("Runtime launcher created:\n") + path +
                                 QStringLiteral("\n\nDouble-click it to open this project directly in Run mode, "
                                                "without the designer UI."));
    } catch (const std::exception& e) {
        // Encoding and write errors both arrive here; their texts were made with toStdString(),
        // which is UTF-8, hence fromUtf8.
        prompter.critical(window, QStringLiteral("Error"),
                          QStringLiteral("Failed to create runtime file:\n") + QString::fromUtf8(e.what()));
    }
}

TORNELO_REGISTER_FEATURE(LauncherModule)

}  // namespace hmi
