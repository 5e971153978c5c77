// Screen Settings (the screens' IDs, names, allowed groups, backgrounds and
// masters, and the screen navigation tag), User Management, the project tree
// and the custom colour swatches.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/users/ui/group_picker_dialog.h"
#include "features/users/ui/user_manager_dialog.h"
#include "shell/custom_colors.h"
#include "shell/project_explorer_panel.h"
#include "shell/screen_bar.h"
#include "shell/screen_settings_dialog.h"
#include "widgets/base/canvas.h"

#include <QColorDialog>
#include <QPointer>
#include <QStatusBar>
#include <QTableWidget>

#include <QSet>

namespace hmi {

namespace {

constexpr int SCREEN_SETTINGS_WARNING_MS = 8000;

// What OK stores without a word of its own but a user would want to know:
// ids that are duplicated, zero or negative, blank names, and a navigation
// tag that names no tag. One line each.
QStringList screen_settings_problems(const List& screens, const QString& nav_tag, const List& tags)
{
    QStringList problems;
    QSet<std::int64_t> seen;
    QSet<std::int64_t> reported;
    for (const Value& s : screens) {
        const Dict rec = s.is_dict() ? s.as_dict() : Dict();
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

void MainWindow::_on_screen_settings()
{
    try {
        _exit_dialog_edit();
        // The dialog may change the shown screen's master: end master edit
        // first, so the edited master's record never receives another
        // master's layer.
        if (_screens_ctl->editing_master_id)
            _toggle_master_edit();

        ScreenSettingsDialog::Inputs in;
        in.screens = _doc().screens();
        in.masters = _doc().masters();
        in.screen_nav_tag = _doc().screen_nav_tag();
        in.current_screen = _screens_ctl->current_screen;
        in.current_background = _canvas->background_color;
        in.groups = [&] {
            QStringList names;
            for (const Value& g : list_of(_doc().get(u"security"), u"groups"))
                names.append(g.to_text());
            return names;
        }();
        in.pick_color = [this](const QString& start) { return _pick_color(start); };
        in.pick_groups = [this](QWidget* parent, const QStringList& checked, const QStringList& offered) {
            return widgets::pick_groups(*_prompter, parent, checked, offered);
        };

        QPointer<ScreenSettingsDialog> dlg = new ScreenSettingsDialog(std::move(in), this);
        dlg->setAttribute(Qt::WA_DeleteOnClose, false);
        const int result = _prompter->exec(dlg);
        if (!dlg)
            return;
        const std::unique_ptr<ScreenSettingsDialog> owned(dlg.data());
        if (result != QDialog::Accepted)
            return;
        _apply_screen_settings(*owned);
    } catch (const std::exception& e) {
        get_logger(u"screens").error("Screen Settings failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("Screen Settings"), QString::fromStdString(e.what()));
    }
}

void MainWindow::_apply_screen_settings(const ScreenSettingsDialog& dlg)
{
    _doc().set(u"screen_nav_tag", py_strip(dlg.nav_text()));
    const List screens = _doc().screens();
    for (int row = 0; row < int(screens.size()) && row < dlg.table()->rowCount(); ++row) {
        if (!screens[row].is_dict())
            continue;
        Dict rec = screens[row].as_dict();
        const bool current = row == _screens_ctl->current_screen;
        if (const std::optional<std::int64_t> id = parse_py_int(dlg.id_text(row))) {
            const Value old_id = rec.get(u"screen_id");
            rec.set(QStringLiteral("screen_id"), *id);
            // Later stores of the canvas must still reach this record.
            if (current && !(old_id == Value(*id)))
                _screens_ctl->canvas_screen_id = Value(*id);
        }
        rec.set(QStringLiteral("name"), dlg.name_text(row));
        List groups;
        for (const QString& g : dlg.allowed_groups(row))
            groups.append(g);
        rec.set(QStringLiteral("allowed_groups"), groups);
        const bool master_changed_for_current = current && rec.get(u"master_id") != dlg.master_id(row);
        rec.set(QStringLiteral("master_id"), dlg.master_id(row));
        if (current) {
            // The record takes the colour with the next store of the canvas.
            _canvas->background_color = dlg.background(row);
            _canvas->_apply_background_color();
        } else {
            const Value canvas = rec.get(u"canvas");
            Dict copy = canvas.is_dict() ? canvas.as_dict().deep_copy() : Dict();
            copy.set(QStringLiteral("background_color"), dlg.background(row));
            rec.set(QStringLiteral("canvas"), copy);
        }
        if (master_changed_for_current && !_screens_ctl->editing_master_id) {
            if (_screens_ctl->live_master_id && _find_master(*_screens_ctl->live_master_id))
                _store_master_layer(*_screens_ctl->live_master_id);
            _clear_master_layer();
            _screens_ctl->live_master_id = _current_screen_master_id();
            if (_screens_ctl->live_master_id) {
                if (const std::optional<Dict> master = _find_master(*_screens_ctl->live_master_id))
                    _load_master_layer(dict_of(Value(*master), u"canvas"));
            }
        }
    }
    _screen_bar->refresh(_doc().screens(), _screens_ctl->current_screen);
    _refresh_project_explorer();
    _mark_unsaved();

    const QStringList problems = screen_settings_problems(_doc().screens(), _doc().screen_nav_tag(), _doc().tags());
    if (!problems.isEmpty()) {
        // Stored as entered (other parts may rely on any of these); said
        // without holding the user up.
        const QString text = QStringLiteral("Screen settings stored, but please check: ") +
                             problems.join(QStringLiteral(" "));
        get_logger(u"screens").warning("%s", text);
        statusBar()->showMessage(text, SCREEN_SETTINGS_WARNING_MS);
    }
}

QColor MainWindow::_pick_color(const QString& start)
{
    // The custom colours are reported however the picker closed: a swatch
    // added with "Add to Custom Colors" stays in the grid either way.
    QPointer<QColorDialog> picker = new QColorDialog(QColor(start), this);
    const int result = _prompter->exec(picker);
    _on_custom_colors_changed(_context->custom_colors());
    if (!picker)
        return QColor();
    const QColor chosen = picker->currentColor();
    delete picker.data();
    return result == QDialog::Accepted ? chosen : QColor();
}

void MainWindow::_on_manage_users()
{
    try {
        // Security settings that cannot be read are kept as stored, never
        // replaced by what an editor of an empty record would write.
        if (!_doc().security_readable()) {
            _prompter->critical(this, QStringLiteral("User Management"), unreadable_security_text());
            return;
        }
        if (!widgets::manage_users(*_prompter, _doc().dict(u"security"), this))
            return;
        _mark_unsaved();
    } catch (const std::exception& e) {
        get_logger(u"users").error("User Management failed: %s", QString::fromStdString(e.what()));
        _prompter->critical(this, QStringLiteral("User Management"), QString::fromStdString(e.what()));
    }
}

void MainWindow::_refresh_project_explorer()
{
    // The runtime builds the tree only when it is needed; it reads the
    // project then.
    ProjectExplorerPanel* tree = _project_explorer.built();
    if (!tree)
        return;
    const ProjectDocument& doc = _doc();
    tree->refresh(doc.screens(), doc.dialogs(), doc.masters(), _screens_ctl->current_screen, doc.logic_routines(),
                  doc.list(u"sequences"), doc.list(u"ladder_routines"), doc.list(u"logic_function_blocks"));
}

void MainWindow::_on_custom_colors_changed(const List& swatches)
{
    const Value held = _doc().get(u"custom_colors");
    if (held.is_list() && held == Value(swatches))
        return;
    _doc().set(u"custom_colors", swatches);
    custom_colors::save_to_settings(swatches);
}

}  // namespace hmi
