/*
 * Gates that a command on the project file passes in turn, each returning false to stop it;
 * run_ai_builder chains them, so the builder starts only with an open file, no pending changes and
 * a brief folder.
 */
#include "kit/file_commands.h"

#include "brief_import/applied_brief.h"
#include "dialogs/prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace hmi {

namespace {

const QString AI_TITLE = QStringLiteral("AI Project Builder");

}  // namespace

QString current_project(FeatureHost& host)
{
    // No file and an empty path both become an empty string, so callers need one test.
    return host.host_current_file().value_or(QString());
}

bool project_open(FeatureHost& host, const QString& title, const QString& text)
{
    if (!current_project(host).isEmpty())
        return true;
    host.host_prompter().information(host.host_window(), title, text);
    return false;
}

bool saved_first(FeatureHost& host, const QString& title, const QString& question)
{
    if (!host.host_unsaved())
        return true;
    if (host.host_prompter().question(host.host_window(), title, question) != QMessageBox::Yes)
        return false;
    host.host_save();
    // host_save returns nothing, so the flag is read again: still unsaved means the save failed or
    // was cancelled.
    return !host.host_unsaved();
}

void run_ai_builder(FeatureHost& host, const AiBuilderRun& builder)
{
    if (!project_open(host, AI_TITLE,
                      QStringLiteral("Open a project first -- e.g. create it with File > New Project from Brief.")))
        return;
    if (!saved_first(host, AI_TITLE, QStringLiteral("Save the project first? The AI starts from the saved file.")))
        return;
    const QString project = current_project(host);
    QString brief = brief_dir_for(project);
    if (brief.isEmpty()) {
        brief = host.host_prompter().get_existing_directory(
            host.host_window(), QStringLiteral("Select the project's brief folder (with brief.json)"),
            QFileInfo(project).absolutePath());
        // Cancelling gives an empty path, which QDir would take as the working directory, so it is
        // tested before brief.json is looked for.
        if (brief.isEmpty() || !QFileInfo(QDir(brief).filePath(QStringLiteral("brief.json"))).isFile())
            return;
    }
    if (builder(host.host_window(), project, brief))
        host.host_open_project(project);
}

}  // namespace hmi
