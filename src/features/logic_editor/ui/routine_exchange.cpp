// The Logic Editor's routine bundle commands: Export… writes the selected
// routine with the tags, blocks and types it needs; Import… plans what a
// file would add, asks, then adds the routine and wires it into Main.
#include "features/logic_editor/ui/logic_editor_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "core/version.h"
#include "dialogs/prompter.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/bundles/routine_bundle.h"
#include "logic/codegen/st_names.h"
#include "logic/st/parser.h"
#include "project/system_routines.h"

#include <QMessageBox>

namespace hmi {

namespace rb = bundles::routine_bundle;

namespace {

using bundles::quoted;

// Built from rb::FILE_EXTENSION, the constant that also completes the file name on export, so
// filter and written files agree.
QString filter_text()
{
    return QStringLiteral("Logic Routine Export (*") + rb::FILE_EXTENSION.toString() + u')';
}

}  // namespace

// Checks the selection and the open editor first, then asks for a path, and only then lets
// export_routine build and write the bundle. Each failure shows its own message and returns, so
// the closing summary appears only after a successful write.
void LogicEditorDialog::_export_routine()
{
    const QString title = QStringLiteral("Export Routine");
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, title, QStringLiteral("Select exactly one routine to export."));
        return;
    }
    const Value& entry = ctx_.logic_routines.at(*row);
    // An entry that is not a record becomes an empty Dict, so the steps below can work with a Dict
    // in either case.
    const Dict routine = entry.is_dict() ? entry.as_dict() : Dict();
    const QString name = str(entry, u"name");
    // The export reads the stored record, which does not hold the unsaved text of an open editor.
    // Without the callback no editor is taken to be open.
    if (ctx_.routine_editor_open && ctx_.routine_editor_open(routine_key(routine))) {
        prompter_.information(this, title,
                              quoted(name) + QStringLiteral(" is open in a Routine Editor -- Save && Close it first "
                                                            "so the export includes your latest changes."));
        return;
    }
    // A record without a name key is proposed as "Routine" plus the extension.
    const QString proposal =
        (routine.contains(u"name") ? routine.get(u"name").to_text() : QStringLiteral("Routine")) + rb::FILE_EXTENSION.toString();
    QString path = prompter_.get_save_file_name(this, title, proposal, filter_text());
    if (path.isEmpty())
        return;
    // The path is lowercased for the comparison only; the user's own spelling is what gets
    // written.
    if (!path.toLower().endsWith(rb::FILE_EXTENSION))
        path += rb::FILE_EXTENSION.toString();
    const List tags = ctx_.tag_source ? ctx_.tag_source() : List();
    const List devices = ctx_.device_source ? ctx_.device_source() : List();
    Dict bundle;
    try {
        // The bundle returned here feeds the summary below. Tags, types, blocks and devices are
        // passed whole, and export_routine works out what the routine needs; it parses the source
        // for that, hence the ParseError branch.
        bundle = rb::export_routine(routine, tags, path, ctx_.logic_udt_defs, ctx_.logic_function_blocks, devices,
                                    QString::fromLatin1(DEVTOOL_VERSION));
    } catch (const logic::ParseError& e) {
        prompter_.critical(this, title,
                           QStringLiteral("The routine has a syntax error (line ") + QString::number(e.line()) +
                               QStringLiteral("): ") + e.message() +
                               QStringLiteral("\n\nFix it (Edit\u2026 \u2192 Validate) before exporting."));
        return;
    } catch (const bundles::BundleWriteError& e) {
        prompter_.critical(this, title, QStringLiteral("Could not write file:\n") + e.message());
        return;
    }
    prompter_.information(this, title, rb::export_summary(name, bundle));
}

// Runs in a fixed order: load, plan, settle the name, confirm, apply. Every early return stands
// before apply_import, so a cancel or an error up to that point adds no routine and no tags. Keep
// new checks above that call.
void LogicEditorDialog::_import_routine()
{
    const QString title = QStringLiteral("Import Routine");
    const QString path =
        prompter_.get_open_file_name(this, title, QString(), filter_text() + QStringLiteral(";;All Files (*)"));
    if (path.isEmpty())
        return;
    Dict bundle;
    try {
        bundle = rb::load_bundle(path);
    } catch (const bundles::BundleError& e) {
        prompter_.critical(this, title, e.message());
        return;
    }
    const List tags = ctx_.tag_source ? ctx_.tag_source() : List();
    const List devices = ctx_.device_source ? ctx_.device_source() : List();
    // The same plan feeds the text the user confirms and the import itself, so what is applied is
    // what was shown.
    const rb::RoutineImportPlan plan = rb::plan_import(bundle, tags, ctx_.logic_udt_defs,
                                                       ctx_.logic_function_blocks, devices, ctx_.logic_routines);
    // Read without a type check, so a bundle that gets past load_bundle must hold a routine record
    // with a text name.
    QString name = bundle.get(u"routine").as_dict().get(u"name").as_string();
    // The name lands in Main as "CALL <name>;": a name from the file passes
    // the same check as a typed one, or the user is asked for another.
    const bool valid = rb::is_valid_routine_name(name);
    if (plan.name_taken || !valid) {
        // A valid name that is merely taken is kept as the base of the proposal; an invalid one is
        // sanitized first, so that unique_routine_name starts from a usable word.
        const QString base = valid ? name : logic::codegen::sanitize_name(py_strip(name));
        const QString label =
            valid ? QStringLiteral("A routine named ") + quoted(name) +
                        QStringLiteral(" already exists. Enter a name for the imported routine:")
                  : quoted(name) + QStringLiteral(" is not a valid routine name (letters, digits and _ only, not "
                                                  "starting with a digit). Enter a name for the imported routine:");
        const std::optional<QString> typed =
            prompter_.get_text(this, title, label, rb::unique_routine_name(base, ctx_.logic_routines));
        if (!typed)
            return;
        // The proposal can be edited freely, so the answer is stripped and goes through both tests
        // again: the form of the name here, its uniqueness in the loop below.
        const QString entered = py_strip(*typed);
        if (!rb::is_valid_routine_name(entered)) {
            prompter_.critical(this, title,
                               quoted(entered) + QStringLiteral(" is not a valid routine name (letters, digits and _ "
                                                                "only, not starting with a digit)."));
            return;
        }
        // Entries that are not records are skipped, since they have no name to clash with.
        for (const Value& r : ctx_.logic_routines) {
            if (r.is_dict() && r.as_dict().get(u"name") == Value(entered)) {
                prompter_.critical(this, title,
                                   QStringLiteral("A routine named ") + quoted(entered) +
                                       QStringLiteral(" already exists."));
                return;
            }
        }
        name = entered;
    }
    // Uses the settled name, not the one in the file, so the question names the routine as it will
    // be stored.
    const auto [summary, warnings] = rb::import_plan_text(name, plan);
    const QString joined = warnings.join(QStringLiteral("\n\n"));
    // With warnings the icon changes, the box shows just their number, and the full text goes
    // behind the details button, so a long list does not swell the question.
    QMessageBox box(warnings.isEmpty() ? QMessageBox::Question : QMessageBox::Warning, title,
                    summary + QStringLiteral("\n\nImport now?"), QMessageBox::Yes | QMessageBox::No, this);
    if (!warnings.isEmpty()) {
        box.setInformativeText(QString::number(warnings.size()) +
                               QStringLiteral(" warning(s) -- click Show Details\u2026."));
        box.setDetailedText(joined);
    }
    // Anything but Yes stops here, including closing the box.
    if (prompter_.exec(&box) != QMessageBox::Yes)
        return;

    // From here on the project changes. The call returns the stored routine and the tags that were
    // created, which can be fewer than the plan held.
    const auto [routine, created] = rb::apply_import(bundle, plan, ctx_.logic_routines, ctx_.logic_udt_defs,
                                                     ctx_.logic_function_blocks, ctx_.add_tags, name);
    // Taken from the stored routine, so the CALL line and the report use the name it really has.
    const QString final_name = routine.get(u"name").to_text();
    // Through the window's controller when there is one: it also brings an
    // open Main editor up to date.
    const bool called = ctx_.add_main_call ? ctx_.add_main_call(final_name)
                                           : add_call_to_main(ctx_.logic_routines, final_name);
    // Set whether or not Main got its call, because the routine itself has already been added.
    changed_ = true;
    _refresh();

    QString text = QStringLiteral("Imported routine ") + quoted(final_name) + QStringLiteral(" -- ") +
                   QString::number(created.size()) + QStringLiteral(" new tag(s) created.");
    // The difference is what add_tags did not create: with 5 planned and 3 created, the text
    // reports 2.
    if (plan.new_tags.size() > created.size())
        text += QStringLiteral("\n\n") + QString::number(plan.new_tags.size() - created.size()) +
                QStringLiteral(" tag(s) could not be created.");
    // When no call was added the report leaves the line out and does not treat it as an error.
    if (called)
        text += QStringLiteral("\n\nA \"CALL ") + final_name + QStringLiteral(";\" line was added to the Main routine.");
    if (!warnings.isEmpty())
        text += QStringLiteral("\n\nWarnings:\n\n") + joined;
    prompter_.information(this, title, text);
}

}  // namespace hmi
