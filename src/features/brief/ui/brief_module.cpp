/*
 * Binds the four brief commands to their flows and supplies the services those flows call. The
 * default constructor fills a table of functions, bind_commands stores the host and binds a
 * command when its services are present, and the free command functions do the checks around each
 * service call, such as an open project, a confirmed discard or a saved file. The services that
 * show windows or open links reach the host through host_, which is null until bind_commands has
 * run, so they must not be called before it.
 */
#include "features/brief/ui/brief_module.h"

#include "brief_import/project_todo.h"
#include "dialogs/project_todo_dialog.h"
#include "dialogs/prompter.h"
#include "features/brief/ui/brief_launch.h"
#include "features/brief/ui/new_from_brief_dialog.h"
#include "features/brief/ui/update_from_brief_dialog.h"
#include "kit/feature_registration.h"
#include "kit/file_commands.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace hmi {

namespace {

const QString NEW_TITLE = QStringLiteral("New Project from Brief");
const QString BUILDER_TITLE = QStringLiteral("Project Brief Builder");
constexpr QStringView BRIEF_BY_HAND =
    u"\n\nWithout the page, write the brief by hand: a folder holding a brief.json as the User Manual's chapter "
    u"on project briefs describes (the folder Example_Brief in the docs folder beside this program is a complete "
    u"example to copy), then choose File > New Project from Brief and pick that folder.";
const QString UPDATE_TITLE = QStringLiteral("Update Project from Brief");
const QString TODO_TITLE = QStringLiteral("Project To-Do List");
}  // namespace

BriefModule::BriefModule()
{
    // The lambda captures the module and reads host_ when it is called, not now, so it can be made
    // while host_ is still null. It also means the module has to outlive every copy of this
    // function.
    services_.new_from_brief = [this](QWidget* parent, const QString& start_dir) {
        return NewFromBriefDialog::run(host_->host_prompter(), parent, start_dir);
    };
    services_.update_from_brief = [this](QWidget* parent, const QString& project) {
        return UpdateFromBriefDialog::run(host_->host_prompter(), parent, project);
    };
    // Needs no host, so the plain function serves and can be called even before bind_commands.
    services_.todo_counts = &todo_counts_of;
    services_.edit_todo = [this](QWidget* parent, const QString& project, bool start_empty) {
        edit_todo_list(*host_, parent, project, start_empty);
    };
    // Here the host pointer is copied when the page is opened, so the starter does not depend on
    // the module. Only the first part of open_builder's result is passed on; open_brief_builder
    // compares it with "default".
    services_.open_builder = [this] {
        BuilderStarters starters;
        starters.open_url = [host = host_](const QUrl& url) { return host->host_open_url(url); };
        return open_builder(starters).first;
    };
}

std::optional<TodoCounts> todo_counts_of(const QString& project)
{
    // "No list" stays distinct from "a list with nothing open": the first gives nullopt, the
    // second a value. edit_project_todo relies on this to decide whether to offer an empty list.
    const std::optional<TodoList> items = project_todo::load(project);
    if (!items)
        return std::nullopt;
    return project_todo::counts(*items);
}

void edit_todo_list(FeatureHost& host, QWidget* parent, const QString& project, bool start_empty)
{
    // With start_empty the project's list is not loaded at all. Without it, a load that yields no
    // list opens the window on an empty one instead of failing.
    TodoList items = start_empty ? TodoList{} : project_todo::load(project).value_or(TodoList{});
    TodoDialogEnv env;
    env.prompter = &host.host_prompter();
    // Holding the host by reference is enough, because the dialog is run and deleted before this
    // function returns.
    env.open_url = [&host](const QUrl& url) { return host.host_open_url(url); };
    // Deleted here unless its parent went first while it was open.
    QPointer<ProjectTodoDialog> dialog = new ProjectTodoDialog(items, project, std::move(env), parent);
    host.host_prompter().exec(dialog);
    delete dialog.data();
}

void BriefModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    // Comes before any binding, since a bound command may call a service that dereferences host_
    // without testing it.
    host_ = &host;
    // A command whose service is missing stays unbound: the window shows it
    // disabled, saying it is not available yet.
    if (services_.new_from_brief)
        commands.bind(QStringLiteral("_act_new_from_brief"),
                      [this, &host](bool) { new_project_from_brief(host, services_); });
    // The bound function passes services_ by reference through the module, so the module must live
    // as long as the bindings do.
    if (services_.open_builder)
        commands.bind(QStringLiteral("_act_brief_builder"), [this, &host](bool) { open_brief_builder(host, services_); });
    if (services_.update_from_brief)
        commands.bind(QStringLiteral("_act_update_from_brief"),
                      [this, &host](bool) { update_project_from_brief(host, services_); });
    if (services_.edit_todo && services_.todo_counts)
        commands.bind(QStringLiteral("_act_todo"), [this, &host](bool) { edit_project_todo(host, services_); });
}

void new_project_from_brief(FeatureHost& host, const BriefServices& services)
{
    // Asked before the folder picker, because the flow ends by opening another project in this
    // window. A refusal stops here with nothing created.
    if (!host.host_confirm_discard())
        return;
    // An empty path covers both a cancelled picker or dialog and a failure that was already shown,
    // so no further message is needed.
    const QString created = services.new_from_brief(host.host_window(), host.host_browse_start_dir());
    if (created.isEmpty())
        return;
    // Goes on whether or not the load succeeded (it reported a failure).
    host.host_open_project(created);
    // Stays 0 when there is no counting service or the new project has no list; the message then
    // reads "0 item(s) are still to do".
    int open_items = 0;
    if (services.todo_counts) {
        if (const std::optional<TodoCounts> counts = services.todo_counts(created))
            open_items = counts->first;
    }
    host.host_prompter().information(
        host.host_window(), NEW_TITLE,
        QStringLiteral("Project created:\n") + created + QStringLiteral("\n\n") + QString::number(open_items) +
            QStringLiteral(" item(s) are still to do -- see File > Project To-Do List (also in PROJECT_NOTES.md "
                           "next to the project)."));
}

void open_brief_builder(FeatureHost& host, const BriefServices& services)
{
    widgets::Prompter& prompter = host.host_prompter();
    QString how;
    try {
        // Only a page that was not found is handled here. Any other exception passes to the
        // caller, and in both cases the clipboard is left alone, because it is set further down.
        how = services.open_builder();
    } catch (const BriefPageNotFound& e) {
        // Without the page a brief is written by hand: the box says how.
        prompter.warning(host.host_window(), BUILDER_TITLE,
                         QStringLiteral("The Brief Builder page was not found:\n") + QString::fromUtf8(e.what()) +
                             BRIEF_BY_HAND.toString());
        return;
    }
    QString note = QStringLiteral("Project Brief Builder opened.");
    const QString project = current_project(host);
    const QString folder = project.isEmpty() ? QString() : applied_brief_folder(project);
    // A path that does not name an existing folder is not offered: the clipboard keeps its content
    // and the note stays at its first sentence.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(QDir::cleanPath(folder)));
        note += QStringLiteral(" This project's brief folder path is on the clipboard: in the Brief Builder click "
                               "'Open brief folder\u2026' and paste it into the folder box.");
    }
    // Any other value skips the box, and the user sees just the status note.
    if (how == u"default")
        prompter.information(host.host_window(), BUILDER_TITLE,
                             QStringLiteral("Opened in your default browser. To SAVE a brief into a folder the page "
                                            "needs Microsoft Edge or Google Chrome -- 'Download .json' works in any "
                                            "browser."));
    host.host_show_status(note, 12000);
}

void update_project_from_brief(FeatureHost& host, const BriefServices& services)
{
    // The checks run from the cheapest demand to the one that may write: a project is open, Run
    // mode is off, the file is saved. Each refusal ends the command before the update service is
    // called.
    if (!project_open(host, UPDATE_TITLE,
                      QStringLiteral("Open the project first (one created with File > New Project from Brief).")))
        return;
    if (host.host_run_mode()) {
        host.host_prompter().information(host.host_window(), UPDATE_TITLE, QStringLiteral("Leave Run mode first."));
        return;
    }
    if (!saved_first(host, UPDATE_TITLE, QStringLiteral("Save the project first? The update starts from the saved file.")))
        return;
    // Read after the saving step, so the service gets the path the project has once it is on disk.
    const QString project = current_project(host);
    // False leaves the window's project as it is, so a cancelled update does not cause a reload.
    if (services.update_from_brief(host.host_window(), project))
        host.host_open_project(project);
}

void edit_project_todo(FeatureHost& host, const BriefServices& services)
{
    if (!project_open(host, TODO_TITLE,
                      QStringLiteral("Open or save a project first. A to-do list is created by File > New Project "
                                     "from Brief.")))
        return;
    widgets::Prompter& prompter = host.host_prompter();
    const QString project = current_project(host);
    bool start_empty = false;
    // Tests whether a list exists, not how many items it has: a list whose items are all done goes
    // straight to the editor without the question.
    if (!services.todo_counts(project)) {
        // Nothing is written here: the list file appears when the user saves
        // in the editor.
        if (prompter.question(host.host_window(), TODO_TITLE,
                              QStringLiteral("This project has no to-do list yet (it was not created from a "
                                             "brief).\n\nStart an empty one?")) != QMessageBox::Yes)
            return;
        // Tells edit_todo to begin with a blank list instead of loading one.
        start_empty = true;
    }
    services.edit_todo(host.host_window(), project, start_empty);
}

TORNELO_REGISTER_FEATURE(BriefModule)

}  // namespace hmi
