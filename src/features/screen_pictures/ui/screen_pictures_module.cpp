/*
 * Wires the export command to its handler and runs the export from start to finish. Each refusal
 * returns early, so the project records are left alone until a folder has been chosen. After that
 * the canvas is stored first, the records are handed to the injected exporter_ together with a
 * PictureContext, and the result comes back as a count or as a caught PictureIoError.
 */
#include "features/screen_pictures/ui/screen_pictures_module.h"

#include "dialogs/prompter.h"
#include "dialogs/wait_cursor.h"
#include "features/screen_pictures/core/picture_names.h"
#include "kit/feature_registration.h"
#include "runtime/project_session.h"

#include <QDir>
#include <QFileInfo>

namespace hmi {

void ScreenPicturesModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    // The lambda keeps a reference to host, so host must outlive the bindings.
    commands.bind(QStringLiteral("_act_export_manual_pictures"),
                  [this, &host](bool) { _on_export_manual_pictures(host); });
}

void ScreenPicturesModule::_on_export_manual_pictures(FeatureHost& host)
{
    widgets::Prompter& prompter = host.host_prompter();
    const QString title = EXPORT_PICTURES_TITLE.toString();
    // A second copy of the screens' widgets must not take over a camera that
    // Run mode keeps open.
    if (host.host_run_mode()) {
        prompter.information(host.host_window(), title, QStringLiteral("Stop Run mode before exporting pictures."));
        return;
    }
    const std::optional<QString> file = host.host_current_file();
    // A project without a file gives an empty start folder.
    const QString start = file && !file->isEmpty() ? QFileInfo(*file).absolutePath() : QString();
    const QString chosen = prompter.get_existing_directory(
        host.host_window(), QStringLiteral("Choose where to create the Manual Pictures folder"), start);
    // An empty answer means the question was cancelled.
    if (chosen.isEmpty())
        return;

    // The pictures show what the canvas shows now, saved or not.
    host.host_store_canvas();
    const QString folder = QDir(chosen).filePath(MANUAL_PICTURES_FOLDER.toString());

    ProjectSession& session = host.host_session();
    const ProjectDocument& doc = session.document();
    PictureContext context;
    context.operator_session = &session.operator_session();
    context.prompter = &prompter;
    context.store_session = &session;
    context.render_sequence = render_sequence;

    widgets::WaitCursor wait;
    PictureExport done;
    try {
        // Reads the records after host_store_canvas, which is what puts the canvas edits into
        // them. An exception other than PictureIoError passes on to the caller.
        done = exporter_(doc.screens(), doc.masters(), doc.grid_settings(), doc.tags(), doc.list(u"sequences"),
                         folder, context);
    } catch (const PictureIoError& e) {
        prompter.critical(host.host_window(), title,
                          QStringLiteral("Could not save the pictures:\n") + QString::fromStdString(e.what()));
        return;
    }
    // Ends the wait cursor before the closing message, not at the end of the scope.
    wait.restore();
    const QString text = QString::number(done.written.size()) + QStringLiteral(" picture(s) saved to:\n") + folder;
    prompter.information(host.host_window(), title, text);
}

TORNELO_REGISTER_FEATURE(ScreenPicturesModule)

}  // namespace hmi
