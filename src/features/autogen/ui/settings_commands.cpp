/*
 * Runs the two sequence wizards and writes their result into the open project. Both commands go
 * the same way: stop with a message if no sequence has steps, run the dialog, create the tags,
 * then store the records that use them and report the counts. The generators and the append calls
 * change the document's own lists, which project_list hands out. The router is told when new
 * trigger tags exist, and the project is marked unsaved before the closing report appears.
 */
#include "features/autogen/ui/settings_commands.h"

#include "dialogs/prompter.h"
#include "features/autogen/core/settings_commands.h"
#include "features/autogen/ui/auto_data_logging_dialog.h"
#include "features/autogen/ui/auto_settings_screen_dialog.h"
#include "features/autogen/ui/autogen_module.h"
#include "kit/data_services.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/settings_recipe_gen.h"
#include "logic/codegen/settings_screen_gen.h"
#include "project/list_ids.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "widgets/base/canvas.h"

namespace hmi::autogen {

namespace {

namespace gen = logic::codegen;

// The document's list under `key`, stored first when the project has none,
// so the generators' in-place changes land in the project.
List project_list(ProjectDocument& doc, QStringView key)
{
    // A missing key and a value of another type are treated alike: both are replaced by an empty
    // list.
    Value v = doc.get(key);
    if (!v.is_list()) {
        v = List();
        doc.set(key, v);
    }
    // Callers append to this handle and never call set again, so it has to refer to the list the
    // document holds. Returning a separate copy would lose the new screen, recipe or log.
    return v.as_list();
}

// The project's sequences with steps; none (and the message shown) when
// there is none.
bool offer_sequences(FeatureHost& host, const QString& title)
{
    if (!sequences_with_steps(host.host_session().document().list(u"sequences")).empty())
        return true;
    host.host_prompter().information(host.host_window(), title, QString::fromUtf16(NO_SEQUENCE_WITH_STEPS));
    return false;
}

void append_all(List& to, const List& from)
{
    for (const Value& v : from)
        to.append(v);
}

}  // namespace

// Nothing is written to the project until the dialog is accepted, so Cancel leaves tags, recipes
// and screens as they were. After that the order matters: tags, optional recipe, screen record,
// host notice, switch to the new screen.
void _on_auto_settings_screen(FeatureHost& host, const FeatureServices& services)
{
    const QString title = QString::fromUtf16(AUTO_SETTINGS_SCREEN_TITLE);
    if (!offer_sequences(host, title))
        return;
    ProjectSession& session = host.host_session();
    ProjectDocument& doc = session.document();
    AutoSettingsScreenDialog dialog(doc.list(u"sequences"), doc.screens(), doc.grid_settings(), host.host_prompter(),
                                    host.host_window());
    // The chosen sequence is optional and is dereferenced below, so an accepted dialog without one
    // ends here as well.
    if (host.host_prompter().exec(&dialog) != QDialog::Accepted || !dialog.choice().selected_sequence)
        return;
    const SettingsScreenChoice c = dialog.choice();
    const Dict sequence = *c.selected_sequence;

    // Holds the names really created, not the ones asked for: with 12 entries of which 5 exist
    // already, the report counts 7.
    QStringList added = add_project_tags(host, gen::sequence_settings_tag_entries(sequence, c.selected_step_names));
    // Stays empty when no recipe was requested; the report is given it either way.
    std::optional<Dict> recipe;
    if (c.generate_recipe) {
        added += add_project_tags(host, gen::recipe_control_tag_entries(sequence));
        List recipes = project_list(doc, u"recipes");
        recipe = gen::apply_settings_recipe(sequence, c.selected_step_names, recipes);
        // The recipe's trigger tags are watched from now on.
        session.router().triggers_changed();
    }

    // The shown screen's canvas edits go into its record before the list grows.
    host.host_store_current_screen();
    // Zone sizes come from the project's grid and the header sizes from the canvas widget, while
    // spans, start zone and font size are the user's choices.
    const Dict grid = doc.grid_settings();
    gen::SettingsScreenLayout layout;
    layout.col_spans = c.col_spans;
    layout.rows_span = c.rows_span;
    layout.zone_w = grid.get(u"zone_w");
    layout.zone_h = grid.get(u"zone_h");
    layout.bottom_end_zone_row = c.bottom_end_zone_row;
    layout.row_header_w = widgets::ROW_HEADER_W;
    layout.col_header_h = widgets::COL_HEADER_H;
    layout.font_size = c.font_size;
    layout.start_zone_col = c.start_zone_col;
    layout.start_zone_row = c.start_zone_row;
    layout.selected_step_names = c.selected_step_names;
    List screens = project_list(doc, u"screens");
    // The free id is worked out while the record is being built, before append changes the list,
    // so the new record cannot count itself.
    screens.append(Dict{{QStringLiteral("screen_id"), lowest_free_id(screens, u"screen_id")},
                        {QStringLiteral("name"), c.screen_name},
                        {QStringLiteral("canvas"), gen::build_settings_screen(sequence, layout)}});
    host.host_screens_changed();
    // The host has heard of the longer list before the switch asks for its last index: with 4
    // screens after the append, that is 3. Without a navigation service the screen is still added,
    // just not shown.
    if (ScreenNavigation* screens_shown = services.find<ScreenNavigation>())
        screens_shown->switch_to_screen(int(screens.size() - 1));
    host.host_mark_unsaved();

    // Counts all steps of the sequence, not just the checked ones, so the report can set the two
    // against each other, such as 3 of 5.
    const auto total = qsizetype(gen::records_of(sequence.get(u"steps")).size());
    host.host_prompter().information(
        host.host_window(), title,
        settings_screen_report(c.screen_name, c.selected_step_names.size(), total, added.size(), recipe));
}

// Needs no service registry, since no screen is switched. As in the settings command, the project
// is first written to after the dialog was accepted and the sequence checked.
void _on_auto_data_logging(FeatureHost& host)
{
    const QString title = QString::fromUtf16(AUTO_DATA_LOGGING_TITLE);
    if (!offer_sequences(host, title))
        return;
    ProjectSession& session = host.host_session();
    ProjectDocument& doc = session.document();
    AutoDataLoggingDialog dialog(doc.list(u"sequences"), doc.list(u"data_logging_configs"), host.host_prompter(),
                                 host.host_window());
    if (host.host_prompter().exec(&dialog) != QDialog::Accepted || !dialog.choice().selected_sequence)
        return;
    const DataLoggingChoice c = dialog.choice();
    const Dict sequence = *c.selected_sequence;
    // The wizard refuses it too: every name below is built from the sequence's.
    if (gen::settings_seq_name(sequence).isEmpty()) {
        host.host_prompter().information(host.host_window(), title, QString::fromUtf16(UNNAMED_SEQUENCE));
        return;
    }

    List entries = gen::data_log_tag_entries(sequence, c.selected_step_names);
    // Value tags and control tags go through one add_project_tags call, so the count in the report
    // covers both kinds.
    append_all(entries, gen::data_log_control_tag_entries(sequence));
    const QStringList created = add_project_tags(host, entries);
    // Fetched after the dialog has closed; the dialog itself was given the plain document list, so
    // opening it does not store an empty one.
    List configs = project_list(doc, u"data_logging_configs");
    const std::optional<Dict> entry =
        gen::apply_settings_data_logging(sequence, c.selected_step_names, c.data_log_name, configs);
    host.host_mark_unsaved();
    // The log's trigger tags are watched from now on.
    session.router().triggers_changed();
    // The generator may return no entry; the report then gets an empty record instead of an unset
    // optional.
    host.host_prompter().information(host.host_window(), title, data_log_report(entry.value_or(Dict()), created.size()));
}

}  // namespace hmi::autogen
