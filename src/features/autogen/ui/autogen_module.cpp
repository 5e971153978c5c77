/*
 * Connects the generator menu commands to their handlers and writes what they produce into the
 * project. A handler asks the user for input, lets a core function compute new tags and routines
 * on local lists, and stores them only if that succeeded. Tags are stored before the routines, so
 * whoever reacts to the routine change finds the tags already in the document. The small helpers
 * at the top pair each write with its notifications and the unsaved mark; writing to the document
 * directly would skip both.
 */
#include "features/autogen/ui/autogen_module.h"

#include "dialogs/prompter.h"
#include "features/autogen/core/routine_commands.h"
#include "features/autogen/ui/auto_analog_scale_dialog.h"
#include "features/autogen/ui/settings_commands.h"
#include "kit/feature_registration.h"
#include "kit/feature_window_part.h"
#include "kit/logic_services.h"
#include "project/project_document.h"
#include "project/tag_database.h"
#include "runtime/project_session.h"

#include <QFileInfo>

namespace hmi::autogen {

namespace {

// The document is updated first, because the listeners called next read the list from it. The host
// is told after the session, when the session's own followers are up to date.
void set_tags(FeatureHost& host, const List& tags)
{
    ProjectSession& session = host.host_session();
    session.document().set(u"tags", tags);
    // The session's tag listeners follow (data transfers pair their tags
    // against the list as it is now).
    session.tags_changed();
    host.host_tags_replaced();
    host.host_mark_unsaved();
}

// The notification comes last, so a receiver that rereads the document gets the new routines and
// the project is already marked unsaved.
void store_routines(FeatureHost& host, const List& routines)
{
    host.host_session().document().set(u"logic_routines", Value(routines));
    host.host_mark_unsaved();
    host.host_logic_routines_changed();
}

// The routine a command wrote, in its editor where this build has one.
void show_routine(const FeatureServices& services, const Dict& routine)
{
    // The lookup gives null when no routine editors are registered; the routine is then stored but
    // not opened.
    if (RoutineEditors* editors = services.find<RoutineEditors>())
        editors->show_routine_editor(routine);
}

}  // namespace

// Works on a separate tag database loaded with the project's tags. If nothing was added, the
// project is neither rewritten nor marked unsaved, and no listener runs. The returned names are
// those reported as added, which can be fewer than the entries requested.
QStringList add_project_tags(FeatureHost& host, const List& entries)
{
    TagDatabase db;
    db.set_tags(host.host_session().document().tags());
    const QStringList added = db.add_tags(entries);
    if (!added.isEmpty())
        set_tags(host, db.tags());
    return added;
}

void _on_generate_io_mapping_from_excel(FeatureHost& host, const FeatureServices& services)
{
    const QString title = QString::fromUtf16(IO_MAPPING_EXCEL_TITLE);
    widgets::Prompter& prompter = host.host_prompter();
    const QString path = prompter.get_open_file_name(host.host_window(), title, QString(),
                                                     QStringLiteral("Excel Files (*.xlsx)"));
    // An empty path means the file dialog was cancelled, so the command ends without a message.
    if (path.isEmpty())
        return;
    ProjectDocument& doc = host.host_session().document();
    // A local list handed to the generator and stored only after the `Installed` outcome; the
    // other two outcomes return before anything is written.
    List routines = doc.logic_routines();
    const IoMappingFromWorkbook made =
        io_mapping_from_workbook(path, QFileInfo(path).fileName(), doc.tags(), routines, main_call_editor(services.find<RoutineEditors>()));
    switch (made.outcome) {
    case IoMappingFromWorkbook::Outcome::Refused:
        prompter.warning(host.host_window(), title, made.text);
        return;
    case IoMappingFromWorkbook::Outcome::NothingToBridge:
        prompter.information(host.host_window(), title, made.text);
        return;
    case IoMappingFromWorkbook::Outcome::Installed:
        break;
    }
    // Tags first, then routines. The editor opens last, after the message is closed, and so shows
    // a routine the document already holds.
    set_tags(host, made.tags);
    store_routines(host, routines);
    prompter.information(host.host_window(), title, made.text);
    show_routine(services, made.routine);
}

void _on_auto_analog_scale(FeatureHost& host, const FeatureServices& services)
{
    ProjectSession& session = host.host_session();
    // A routine generated earlier carries the configuration it was made from; passing that to the
    // dialog lets the user edit the existing rows instead of starting from an empty table.
    const std::optional<Dict> existing = analog_scale_routine(session.document().logic_routines());
    std::optional<Dict> source;
    if (existing)
        source = existing->get(ANALOG_SCALE_SOURCE_KEY).as_dict();
    // The callbacks keep plain pointers, which is enough because the dialog is a local that ends
    // before this function returns. The tag list is fetched on each call, so tags added while the
    // dialog is open can appear. Those additions go into the project at once and are not taken
    // back if the dialog is cancelled.
    ProjectSession* s = &session;
    FeatureHost* h = &host;
    AutoAnalogScaleDialog dialog(std::function<List()>([s] { return s->browsable_tags(); }),
                                 [h](const List& entries) { return add_project_tags(*h, entries); }, source,
                                 host.host_prompter(), host.host_window());
    // `result()` here is the dialog's own configuration, which hides the integer
    // `QDialog::result()`; the accept code is therefore taken from `exec`. An absent or empty
    // configuration ends the command like a cancel.
    if (host.host_prompter().exec(&dialog) != QDialog::Accepted || !dialog.result() || dialog.result()->empty())
        return;
    const Dict config = *dialog.result();
    // Generated before its scaled tags exist: a scaled tag the project does
    // not hold yet is declared REAL, the type it is created with, so the text
    // is the one it would be afterwards, and a refusal leaves no tag behind.
    List routines = session.document().logic_routines();
    // Tags are read again after the dialog has closed, so those added from within it count as
    // existing.
    const AnalogScaleInstall made =
        install_analog_scale(config, session.document().tags(), routines, main_call_editor(services.find<RoutineEditors>()));
    if (!made.routine) {
        host.host_prompter().warning(host.host_window(), QString::fromUtf16(ANALOG_SCALE_TITLE), made.error);
        return;
    }
    // Only now are the scaled tags created, ahead of the routine that refers to them.
    add_project_tags(host, analog_scale_tag_requests(config));
    store_routines(host, routines);
    show_routine(services, *made.routine);
}

// The lambdas hold `this` and `host` by reference, so both must outlive the bindings. `services_`
// is dereferenced when a command is triggered, not when it is bound, and must be set by then.
void AutogenModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    commands.bind(QStringLiteral("_act_gen_io_mapping_excel"), [this, &host](bool) {
        run_at_boundary(host, u"features.autogen", QString::fromUtf16(IO_MAPPING_EXCEL_TITLE),
                        "_on_generate_io_mapping_from_excel",
                        [&] { _on_generate_io_mapping_from_excel(host, *services_); });
    });
    commands.bind(QStringLiteral("_act_auto_analog_scale"), [this, &host](bool) {
        run_at_boundary(host, u"features.autogen", QString::fromUtf16(ANALOG_SCALE_TITLE), "_on_auto_analog_scale",
                        [&] { _on_auto_analog_scale(host, *services_); });
    });
    commands.bind(QStringLiteral("_act_auto_settings_screen"), [this, &host](bool) {
        run_at_boundary(host, u"features.autogen", QString::fromUtf16(AUTO_SETTINGS_SCREEN_TITLE),
                        "_on_auto_settings_screen", [&] { _on_auto_settings_screen(host, *services_); });
    });
    // Captures only the host, since this handler takes no services.
    commands.bind(QStringLiteral("_act_auto_data_logging"), [&host](bool) {
        run_at_boundary(host, u"features.autogen", QString::fromUtf16(AUTO_DATA_LOGGING_TITLE),
                        "_on_auto_data_logging", [&] { _on_auto_data_logging(host); });
    });
}

TORNELO_REGISTER_FEATURE(AutogenModule)

}  // namespace hmi::autogen
