// The menu bar and the commands: one QAction per row of the command table,
// kept on the window under its name (and its member, for the commands the
// window names) and placed in its menu. The toolbar places the same action
// objects again, so a command's enabled and checked states are the same
// everywhere. Commands are connected once everything is built: to the
// window's handler, to a feature module's, or, when neither exists, shown
// disabled with a tooltip saying the command is not available yet.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "kit/feature_module.h"
#include "shell/command_table.h"
#include "shell/deferred_icon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStyle>

#include <exception>
#include <variant>

namespace hmi {

namespace {

QString menu_style_sheet()
{
    return QStringLiteral(
               "QMenuBar { background:%1; color:%2; border-bottom:1px solid #0d1829; font-size:9pt;"
               " padding:2px 4px; }"
               "QMenuBar::item { padding:4px 10px; background:transparent; }"
               "QMenuBar::item:selected { background:%3; color:#ffffff; border-radius:3px; }"
               "QMenu { background:#ffffff; color:#1e2d4a; border:1px solid %4; font-size:9pt; }"
               "QMenu::item { padding:5px 24px 5px 20px; }"
               "QMenu::item:selected { background:%3; color:#ffffff; }"
               // Disabled entries keep the grey of disabled text; the menu's
               // own colour would otherwise paint them as enabled.
               "QMenu::item:disabled { color:#a0aabb; }"
               "QMenu::separator { height:1px; background:%4; margin:3px 6px; }")
        .arg(QString(C_TITLE_BG), QString(C_TITLE_FG), QString(C_ACCENT), QString(C_BORDER));
}

}  // namespace

void MainWindow::_build_menu(bool runtime)
{
    QMenuBar* bar = menuBar();
    bar->setStyleSheet(menu_style_sheet());
    // Every command of the table, in its order. Each action is reachable
    // from the window itself, so full screen, and a menu not filled yet,
    // keep every shortcut.
    for (const CommandRow& row : command_table()) {
        if (row.kind != MenuItemKind::Command || (row.development_only && !_development_build))
            continue;
        auto* a = new QAction(row.text, this);
        if (!row.shortcut.isEmpty())
            a->setShortcut(QKeySequence(row.shortcut));
        if (!row.tooltip.isEmpty())
            a->setToolTip(row.tooltip);
        // Decoded when first drawn: the runtime, full screen, never
        // shows its menus.
        if (row.icon != QStyle::SP_CustomBase)
            a->setIcon(deferred_icon([style = QPointer<QStyle>(style()), pixmap = row.icon] {
                return (style ? style.data() : QApplication::style())->standardIcon(pixmap);
            }));
        a->setCheckable(row.checkable);
        _register_action(a, row.id);
        if (row.member)
            this->*row.member = a;
    }
    // Shows the stored choice; building the menu runs no handler.
    _act_sim_devices->setChecked(_sim_ctl->preference());
    _act_label_print_clear->setEnabled(false);
    _act_disconnect->setEnabled(false);
    _late_chrome.add(runtime, [this] { _fill_menus(); });
}

void MainWindow::_fill_menus()
{
    QMenuBar* bar = menuBar();
    QHash<QString, QMenu*> menus;
    for (const QString& title : menu_titles()) {
        QMenu* menu = bar->addMenu(title);
        // The tooltips say why a command is not available.
        menu->setToolTipsVisible(true);
        menus.insert(title, menu);
    }
    // Menu commands land in their menu, in the table's order; toolbar
    // commands are on no menu.
    for (const CommandRow& row : command_table()) {
        if (row.development_only && !_development_build)
            continue;
        QMenu* menu = row.menu.isEmpty() ? nullptr : menus.value(row.menu.toString());
        switch (row.kind) {
        case MenuItemKind::Separator:
            menu->addSeparator();
            break;
        case MenuItemKind::Submenu: {
            QMenu* sub = menu->addMenu(row.text);
            sub->setObjectName(row.id.toString());
            sub->setToolTipsVisible(true);
            menus.insert(row.menu.toString() + QLatin1Char('/') + row.text, sub);
            if (row.id == u"_m_recent") {
                _m_recent = sub;
                connect(_m_recent, &QMenu::aboutToShow, this, [this] { _files.rebuild_recent_menu(_m_recent); });
            }
            break;
        }
        case MenuItemKind::Command:
            if (menu)
                menu->addAction(action(row.id.toString()));
            break;
        }
    }
}

void MainWindow::_connect_commands()
{
    CommandBindings bindings;
    for (const std::unique_ptr<FeatureModule>& module : _feature_modules) {
        module->bind_commands(bindings, *_feature_host);
        module->register_logic_windows(_logic_window_factory, *_feature_host);
    }
    _bind_logic_commands(bindings);
    _item_commands = bindings.item_handlers();

    for (const CommandRow& row : command_table()) {
        if (row.kind != MenuItemKind::Command)
            continue;
        QAction* a = action(row.id.toString());
        if (!a)
            continue;  // a development-build command of a packaged build
        CommandBindings::Handler bound;
        for (const auto& [id, handler] : bindings.handlers()) {
            if (id == row.id)
                bound = handler;
        }
        if (const auto* trigger = std::get_if<TriggerHandler>(&row.handler)) {
            connect(a, &QAction::triggered, this, *trigger);
        } else if (const auto* toggle = std::get_if<ToggleHandler>(&row.handler)) {
            connect(a, &QAction::toggled, this, *toggle);
        } else if (const auto* call = std::get_if<WindowHandler>(&row.handler)) {
            connect(a, &QAction::triggered, this, [this, fn = *call] { fn(*this); });
        } else if (const auto* toggled = std::get_if<WindowToggleHandler>(&row.handler)) {
            connect(a, &QAction::toggled, this, [this, fn = *toggled](bool checked) { fn(*this, checked); });
        } else if (bound) {
            // A feature's handler fails at this boundary, never in the event loop.
            connect(a, row.checkable ? &QAction::toggled : &QAction::triggered, this, [this, bound](bool checked) {
                try {
                    bound(checked);
                } catch (const std::exception& e) {
                    _prompter->critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
                }
            });
        } else {
            // Its feature is not built yet: shown, but never enabled and silent.
            _unavailable_commands.insert(a);
            a->setEnabled(false);
            a->setToolTip(not_available_tooltip(row.tooltip));
        }
    }
}

void MainWindow::_run_item_command(const QString& id, std::int64_t item)
{
    // The last module to bind it serves it, as with the command table.
    for (auto it = _item_commands.rbegin(); it != _item_commands.rend(); ++it) {
        if (it->first != id)
            continue;
        // A feature's handler fails at this boundary, never in the event loop.
        try {
            it->second(item);
        } catch (const std::exception& e) {
            _prompter->critical(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
        }
        return;
    }
    get_logger(u"shell").info("No feature serves %s", id);
}

void MainWindow::_tell_not_available(const QString& what)
{
    _prompter->information(this, what, what + QStringLiteral(" is not available yet: it is not part of this version."));
}

void MainWindow::_set_command_enabled(QAction* action, bool enabled)
{
    action->setEnabled(enabled && !_unavailable_commands.contains(action));
}

}  // namespace hmi
