// The window's commands in one table: the menu bar and the two toolbar rows
// are built from it, and the tests read it instead of restating it.
//
// A command row gives the action's name (its object name and the id by
// which MainWindow::action finds it), where it stands, its text, shortcut,
// tooltip and icon, and its handler. Window commands name a MainWindow
// member function; commands of a feature have no handler here and are bound
// by the feature's module (feature_module.h). A command left without any
// handler is shown disabled with not_available_tooltip(): never enabled and
// silent.
#pragma once

#include "dialogs/not_available.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QStyle>

#include <QtGlobal>

#include <variant>
#include <vector>

class QAction;

namespace hmi {

class MainWindow;

// A command's handler: a member function run on `triggered` (or on
// `toggled` with the new state for a checkable command), or a function of
// the window for the commands that are one call on the canvas or on one of
// the window's parts (with the new state for a checkable one).
using TriggerHandler = void (MainWindow::*)();
using ToggleHandler = void (MainWindow::*)(bool);
using WindowHandler = void (*)(MainWindow&);
using WindowToggleHandler = void (*)(MainWindow&, bool);
using CommandHandler = std::variant<std::monostate, TriggerHandler, ToggleHandler, WindowHandler, WindowToggleHandler>;

enum class MenuItemKind {
    Command,    // one action
    Separator,  // a line
    Submenu,    // a submenu titled `text` (its commands name it in their menu path)
};

struct CommandRow {
    MenuItemKind kind = MenuItemKind::Command;
    // "File", "Project/Auto Generation"; empty: on no menu (toolbar rows
    // and the hidden Connect Pipe).
    QStringView menu{};
    // The action's name ("_act_save"); for a submenu, its object name.
    QStringView id{};
    QString text{};
    QString shortcut{};
    QString tooltip{};
    bool checkable = false;
    // A standard icon, or none (SP_CustomBase).
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    // Only in a development build.
    bool development_only = false;
    CommandHandler handler{};
    // The window member that holds the action, for the commands the window
    // names (the Parts' `_act_...` members); null for a feature's own command.
    QAction* MainWindow::*member = nullptr;
};

// Every row in menu order: File, Edit, View, Project, Tools, Help, then the
// toolbar's own commands.
const std::vector<CommandRow>& command_table();
// The command row of an action name, or null.
const CommandRow* find_command(QStringView id);
// The menu titles, in menu-bar order.
const QStringList& menu_titles();

enum class ToolbarItemKind {
    Action,           // the command `id`; `text` replaces its text on the row when set
    Separator,        // a vertical line
    Label,            // the text `text`
    ColumnsSpin,      // the zone grid's column box
    RowsSpin,         // the zone grid's row box
    Dropdown,         // a button `text` (tooltip `tooltip`) whose menu holds the commands `ids`
    Spacer,           // pushes what follows to the row's right end
    ConnectionGroup,  // the PLC/Simulation toggle and the Connect button
};

struct ToolbarItem {
    ToolbarItemKind kind;
    QStringView id{};
    QString text{};
    QString tooltip{};
    QStringList ids{};
};

struct ToolbarRow {
    QString title;
    QStringView object_name;
    std::vector<ToolbarItem> items;
};

// The two rows, "Main" then "Project / Tools". Commands of a development
// build that this build lacks are left out of a dropdown.
const std::vector<ToolbarRow>& toolbar_table();

}  // namespace hmi
