/*
 * Runs the modal Screen Settings dialog and stores what the user accepted into the project's
 * screen records. open() first brings the canvas back to the plain current screen, then gathers
 * the dialog's inputs from the document and the live canvas, and on OK hands the dialog to
 * apply(). apply() walks table rows and screen records in step, and for the current screen also
 * updates the canvas state shared with ScreenController. Doubtful values are collected as
 * sentences and shown in the status bar afterwards instead of blocking OK.
 */
#include "shell/screen_settings_controller.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "project/screen_names.h"
#include "runtime/project_session.h"
#include "kit/feature_module.h"
#include "shell/screen_bar.h"
#include "shell/screen_controller.h"
#include "shell/screen_settings_dialog.h"
#include "widgets/base/canvas.h"

#include <QPointer>
#include <QSet>
#include <QTableWidget>

#include <memory>

namespace hmi {

namespace {

constexpr int SCREEN_SETTINGS_WARNING_MS = 8000;

// What OK stores without a word of its own but a user would want to know:
// ids that are duplicated, zero or negative, blank names, and a navigation
// tag that names no tag. One line each.
QStringList screen_settings_problems(const List& screens, const QString& nav_tag, const List& tags)
{
    // Two sets keep the duplicate warning to one line per ID: with IDs 3, 3, 3 the second screen
    // adds the line and marks 3 as reported, so the third adds nothing.
    QStringList problems;
    QSet<std::int64_t> seen;
    QSet<std::int64_t> reported;
    for (const Value& s : screens) {
        const Dict rec = s.is_dict() ? s.as_dict() : Dict();
        // An ID that is no exact integer gives no value here, which skips the sign and duplicate
        // checks; the blank-name check below still runs for that screen.
        const std::optional<std::int64_t> id = rec.get(u"screen_id").to_int_exact();
        const QString name = str(Value(rec), u"name");
        if (id && *id <= 0)
            problems.append(QStringLiteral("Screen \"%1\" has the ID %2; screen IDs should be positive.")
                                .arg(name)
                                .arg(*id));
        if (id && seen.contains(*id) && !reported.contains(*id)) {
            problems.append(QStringLiteral("More than one screen has the ID %1.").arg(*id));
            reported.insert(*id);
        }
        if (id)
            seen.insert(*id);
        if (py_strip(name).isEmpty())
            problems.append(QStringLiteral("A screen with the ID %1 has a blank name.")
                                .arg(rec.get(u"screen_id").to_text()));
    }
    // An empty tag means no navigation tag is set, so it is not looked up. Otherwise the match is
    // exact, letter case included.
    if (!nav_tag.isEmpty()) {
        bool found = false;
        for (const Value& t : tags)
            found = found || str(t, u"name") == nav_tag;
        if (!found)
            problems.append(QStringLiteral("The Screen Nav Tag \"%1\" names no tag of this project.").arg(nav_tag));
    }
    return problems;
}

}  // namespace

ScreenSettingsController::ScreenSettingsController(FeatureHost& host, ScreenController& screens)
    : _host(host), _screens(screens)
{
}

void ScreenSettingsController::open()
{
    // Nothing derived from std::exception leaves this method: a failure in the dialog or in
    // apply() is logged and shown in a message box.
    try {
        // While a popup is designed the canvas holds the popup, not the screen. Leaving that mode
        // first makes the background colour read below, and the one apply() sets, belong to the
        // current screen.
        if (_hooks.exit_dialog_edit)
            _hooks.exit_dialog_edit();
        // The dialog may change the shown screen's master: end master edit
        // first, so the edited master's record never receives another
        // master's layer.
        if (_screens.editing_master_id && _hooks.toggle_master_edit)
            _hooks.toggle_master_edit();

        const ProjectDocument& doc = _host.host_session().document();
        ScreenSettingsDialog::Inputs in;
        in.screens = doc.screens();
        in.masters = doc.masters();
        in.screen_nav_tag = doc.screen_nav_tag();
        in.current_screen = _screens.current_screen;
        // Taken from the live canvas, since the screen's record receives a colour change only when
        // the canvas is next stored.
        in.current_background = _screens.canvas()->background_color;
        in.groups = [&] {
            QStringList names;
            for (const Value& g : list_of(doc.get(u"security"), u"groups"))
                names.append(g.to_text());
            return names;
        }();
        // Without a colour picker hook this returns an invalid QColor.
        in.pick_color = [this](const QString& start) {
            return _hooks.pick_color ? _hooks.pick_color(start) : QColor();
        };
        in.pick_groups = _hooks.pick_groups;

        // exec() runs a nested event loop, in which the parent window may be destroyed and take
        // the dialog with it. The QPointer then becomes null, and the check below returns before
        // the dialog is touched.
        QPointer<ScreenSettingsDialog> dlg = new ScreenSettingsDialog(std::move(in), _host.host_window());
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        const int result = _host.host_prompter().exec(dlg);
        if (!dlg)
            return;
        // Delete-on-close is off so the widgets can still be read after closing; from here this
        // owner frees the dialog on each path, also when apply() throws.
        const std::unique_ptr<ScreenSettingsDialog> owned(dlg.data());
        if (result != QDialog::Accepted)
            return;
        apply(*owned);
    } catch (const std::exception& e) {
        get_logger(u"screens").error("Screen Settings failed: %s", QString::fromStdString(e.what()));
        _host.host_prompter().critical(_host.host_window(), QStringLiteral("Screen Settings"),
                                       QString::fromStdString(e.what()));
    }
}

void ScreenSettingsController::apply(const ScreenSettingsDialog& dlg)
{
    ProjectDocument& doc = _host.host_session().document();
    doc.set(u"screen_nav_tag", py_strip(dlg.nav_text()));
    const List screens = doc.screens();
    QStringList refused;
    // Row N of the table belongs to screen N, so the loop stops at the shorter of the two, and an
    // entry that is no record is skipped without shifting the rows after it.
    for (int row = 0; row < int(screens.size()) && row < dlg.table()->rowCount(); ++row) {
        if (!screens[row].is_dict())
            continue;
        // Nothing puts rec back into the list after the edits, so this code relies on the Dict
        // sharing its contents with the document's record.
        Dict rec = screens[row].as_dict();
        const bool current = row == _screens.current_screen;
        // Text that does not parse as an integer leaves the stored ID as it was.
        if (const std::optional<std::int64_t> id = parse_py_int(dlg.id_text(row))) {
            const Value old_id = rec.get(u"screen_id");
            rec.set(QStringLiteral("screen_id"), *id);
            // Later stores of the canvas must still reach this record.
            if (current && !(old_id == Value(*id)))
                _screens.canvas_screen_id = Value(*id);
        }
        // A name the screen rule refuses is not stored: the screen keeps its
        // own, and the note below says why.
        const QString name = dlg.name_text(row);
        // An empty problem text means the name is accepted. On refusal the record's name has not
        // been touched yet, so the note quotes the name that stays.
        if (const QString problem = screen_name_problem(name); problem.isEmpty())
            rec.set(QStringLiteral("name"), name);
        else
            refused.append(problem + QStringLiteral(" The screen keeps the name \"%1\".")
                                         .arg(str(Value(rec), u"name")));
        List groups;
        for (const QString& g : dlg.allowed_groups(row))
            groups.append(g);
        rec.set(QStringLiteral("allowed_groups"), groups);
        // Must be compared before the next statement overwrites master_id, or a change would never
        // be noticed.
        const bool master_changed_for_current = current && rec.get(u"master_id") != dlg.master_id(row);
        rec.set(QStringLiteral("master_id"), dlg.master_id(row));
        if (current) {
            // The record takes the colour with the next store of the canvas.
            _screens.canvas()->background_color = dlg.background(row);
            _screens.canvas()->_apply_background_color();
        } else {
            const Value canvas = rec.get(u"canvas");
            // The colour goes into a deep copy that then replaces the stored layout, so the old
            // layout object is not altered. A screen without a layout gets one holding just the
            // colour.
            Dict copy = canvas.is_dict() ? canvas.as_dict().deep_copy() : Dict();
            copy.set(QStringLiteral("background_color"), dlg.background(row));
            rec.set(QStringLiteral("canvas"), copy);
        }
        // Order matters when the shown screen's master changes, say from 2 to 5: the layer on the
        // canvas is stored into master 2 while live_master_id still names it, then cleared, and
        // only then does the ID move to 5 and that layout load. Moving the ID first would write
        // master 2's widgets into master 5.
        if (master_changed_for_current && !_screens.editing_master_id) {
            if (_screens.live_master_id && _screens.find_master(*_screens.live_master_id))
                _screens.store_master_layer(*_screens.live_master_id);
            _screens.clear_master_layer();
            _screens.live_master_id = _screens.current_screen_master_id();
            if (_screens.live_master_id) {
                if (const std::optional<Dict> master = _screens.find_master(*_screens.live_master_id))
                    _screens.load_master_layer(dict_of(Value(*master), u"canvas"));
            }
        }
    }
    _screens.screen_bar()->refresh(doc.screens(), _screens.current_screen);
    if (_hooks.refresh_project_explorer)
        _hooks.refresh_project_explorer();
    _host.host_mark_unsaved();

    // The checks read the document again, after all rows are stored, so they judge the final
    // values: two screens that swapped IDs 1 and 2 raise no duplicate warning. Refused names come
    // first in the note.
    const QStringList problems =
        refused + screen_settings_problems(doc.screens(), doc.screen_nav_tag(), doc.tags());
    if (!problems.isEmpty()) {
        // Stored as entered (other parts may rely on any of these); said
        // without holding the user up.
        const QString text = QStringLiteral("Screen settings stored, but please check: ") +
                             problems.join(QStringLiteral(" "));
        // The text contains user-entered names, so it is passed as an argument and not as the
        // format string, where a percent sign would be interpreted.
        get_logger(u"screens").warning("%s", text);
        _host.host_show_status(text, SCREEN_SETTINGS_WARNING_MS);
    }
}

}  // namespace hmi
