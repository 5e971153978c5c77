/*
 * Describes the window's commands, menu titles and toolbars as constant data, so that a command is
 * written once and referred to elsewhere by its id. The small functions at the top turn calls on
 * the window or its parts into plain functions that a row can store. command_table() ties these,
 * or methods of MainWindow, to ids, texts and shortcuts; toolbar_table() names the same commands
 * by id, and find_command() leads from an id back to its row. The tables are built on first use
 * and stay unchanged, so pointers into them remain valid.
 */
#include "shell/command_table.h"

#include "shell/main_window.h"
#include "widgets/base/canvas.h"

#include <QAction>

namespace hmi {

namespace {

// The commands that are one call on the window or its canvas.
void close_window(MainWindow& w)
{
    // Through the normal close handling, never by ending the process.
    w.close();
}
void duplicate(MainWindow& w)
{
    // The copy comes first so that the paste works from the present selection; the other way round
    // it would insert what had been copied before. Both are called directly, not through
    // _on_edit_copy and _on_edit_paste, which the Copy and Paste rows use, so a change made in
    // those two handlers does not reach Duplicate.
    w._copy_selected();
    w._paste_widget();
}
// Follows w._canvas when the command runs, not when the table is built, so the row works on
// whatever canvas the window holds at that moment. The pointer is used without a test here and in
// the other canvas commands, so it must be set before their actions can be triggered.
void select_all(MainWindow& w)
{
    w._canvas->select_all();
}
// Passes no widgets along: which ones form the group is for the canvas to decide from its own
// state. A rule such as a least number of widgets therefore belongs in group_widgets(), where it
// holds for other callers too.
void group(MainWindow& w)
{
    w._canvas->group_widgets();
}
// The counterpart of group, with the same division of work: nothing is checked here, so the canvas
// must cope with a call when there is no group to take apart.
void ungroup(MainWindow& w)
{
    w._canvas->ungroup_widgets();
}
// Hands on the wanted state instead of flipping one kept here, so the action's check mark is what
// decides and a repeated call with the same value asks for the same result. The bool parameter is
// what makes this a WindowToggleHandler; a function without it fits only a WindowHandler, and its
// command would not learn whether it was switched on or off.
void toggle_grid_zones(MainWindow& w, bool shown)
{
    w._grid.show_zones(shown);
}
// The View menu and the main toolbar both name _act_ai_panel, so this one function serves both
// places. Unlike _grid, _ai is reached through a pointer, which must be set before the action can
// be toggled.
void toggle_ai_panel(MainWindow& w, bool shown)
{
    w._ai->toggle_panel(shown);
}
// Serves two entries with different texts: "Configure Grid…" in the View menu and "Grid Setup" on
// the main toolbar. Both lead to the id _act_grid_cfg, so a change here acts on both.
void configure_grid(MainWindow& w)
{
    w._grid.configure();
}
// The Edit/Run switch and Simulate I/O Devices (their controllers').
void toggle_run_mode(MainWindow& w, bool run)
{
    // True asks for Run mode and false for Edit mode, although the command's id is _act_edit: its
    // text is "Run", and the checked state means running. Reading the id as "Edit is on" would
    // turn the switch round.
    w._run_ctl->toggle(run);
}
// Only passes the state on; what simulation does to devices and inputs is up to the controller.
// The tooltip of the _act_sim_devices row explains those effects to the user at length, so it has
// to be changed together with the controller's behaviour.
void toggle_sim_devices(MainWindow& w, bool on)
{
    w._sim_ctl->toggle(on);
}
// The project file commands.
void new_project(MainWindow& w)
{
    w._files.new_project();
}
// Takes no path, so finding out which project to open is left to _files. The File menu and the
// main toolbar both reach this function through _act_open.
void open_project(MainWindow& w)
{
    w._files.open();
}
// Save has no such function beside this one: its row binds MainWindow::_on_save directly, while
// Save As goes straight to _files. Work that both must do before writing therefore needs a place
// that both paths pass through.
void save_project_as(MainWindow& w)
{
    w._files.save_as();
}
// Closes the project through _files and leaves the window alone, whereas close_window above closes
// the window itself. The two stand near each other in the File menu, as Close Project and Exit,
// and must not be exchanged.
void close_project(MainWindow& w)
{
    w._files.close_project();
}
// The commands of the screen controller's, caught at the slot boundary.
void open_master_manager(MainWindow& w)
{
    w._screens_ctl->run_command("_on_open_master_manager", [&] { w._screens_ctl->on_open_master_manager(); });
}
void manage_dialogs(MainWindow& w)
{
    // The work is handed over as a lambda, together with a name for the command, so that
    // run_command can run it and catch what it throws. A direct call of on_manage_dialogs() would
    // let an exception travel out of the slot into Qt's event loop, which Qt does not support. The
    // capture by reference relies on run_command doing the work before it returns.
    w._screens_ctl->run_command("_on_manage_dialogs", [&] { w._screens_ctl->on_manage_dialogs(); });
}
// Goes to a controller of its own and calls it directly, without the run_command step that the two
// commands above take. The row is named _act_screens, and the Setup dropdown on the second toolbar
// offers it as well.
void open_screen_settings(MainWindow& w)
{
    w._screen_settings_ctl->open();
}
// The canvas's alignment directions, by the toolbar's order.
constexpr const char* ALIGN_DIRECTIONS[] = {"left",     "right",    "top",     "bottom",
                                            "center_h", "center_v", "space_h", "space_v"};
// A row's WindowHandler receives only the window, so it has no room for a direction. The template
// puts the direction into the function itself: each N gives a separate function with its own
// address. N is an index into ALIGN_DIRECTIONS and must lie between 0 and 7. For example, align<4>
// picks "center_h" and belongs to _act_align_ch, and align<6> picks "space_h" for _act_space_h.
// Changing the order of the array without changing the numbers in the rows would make buttons
// align the wrong way.
template <int N>
void align(MainWindow& w)
{
    // The direction travels as text, so the spelling in the array must be the one align_widgets()
    // expects; the compiler cannot notice a difference. "center_h" puts the centres on one
    // vertical line and "center_v" on one horizontal line, as the tooltips of the two rows say,
    // which is easily taken the wrong way round.
    w._canvas->align_widgets(QString::fromLatin1(ALIGN_DIRECTIONS[N]));
}

}  // namespace

// The rows stand in menu order: File, Edit, View, Project, Tools, Help, then the commands with an
// empty menu. Separators and submenus are rows as well, and a separator has nothing but its menu
// and its position, so moving a command can put it in another group. A submenu's entries use a
// path as their menu: the "Auto Generation" row lies in "Project", and its five commands give
// "Project/Auto Generation". Renaming the submenu means changing its text and the path in all five
// rows.
const std::vector<CommandRow>& command_table()
{
    // Fields are matched by position: kind, menu, id, text, shortcut, tooltip, checkable, icon, a
    // flag, handler and the window's member for the action. Fields left out at the end take their
    // defaults, as in most separators. The separator before Build Runtime spells out the empty
    // ones to reach the flag, which it shares with the two build commands after it. The six
    // checkable rows use toggle handlers, which receive a state. CommandHandler() carries no
    // function, so code that connects the rows must tell it from a bound handler.
    static const std::vector<CommandRow> rows{
        {MenuItemKind::Command, u"File", u"_act_new", QStringLiteral("New"), QStringLiteral("Ctrl+N"), QString(), false, QStyle::SP_FileIcon, false, WindowHandler(&new_project), &MainWindow::_act_new},
        {MenuItemKind::Command, u"File", u"_act_new_from_brief", QStringLiteral("New Project from Brief\u2026"), QString(), QString::fromUtf16(u"Create a new project from a Tornelo Project Brief (brief.json): devices, I/O and UDT tags, standard logic, ladder Output Program, sequence skeletons, alarms, recipes, users and screens."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_new_from_brief},
        {MenuItemKind::Command, u"File", u"_act_brief_builder", QStringLiteral("\U0001F4DD  Project Brief Builder\u2026"), QString(), QString::fromUtf16(u"Open the Project Brief Builder (write or change a project's brief) in its own window. Save the brief there, then use New Project from Brief / Update Project from Brief here."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_brief_builder},
        {MenuItemKind::Command, u"File", u"_act_update_from_brief", QStringLiteral("Update Project from Brief\u2026"), QString(), QString::fromUtf16(u"Apply a new revision of the project's brief to the open project: only what changed in the brief is applied; everything you or the AI changed in the Dev Tool is kept. Shows a preview first."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_update_from_brief},
        {MenuItemKind::Command, u"File", u"_act_ai_builder", QStringLiteral("\U0001F916  AI Project Builder\u2026"), QString(), QString::fromUtf16(u"Let the AI build the open project's logic and screens from its brief (the parts New Project from Brief lists as 'still to do'). It works on a copy; you decide whether to save."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_ai_builder},
        {MenuItemKind::Command, u"File", u"_act_todo", QStringLiteral("\u2611  Project To-Do List\u2026"), QString(), QString::fromUtf16(u"What is still to do in this project: the items New Project from Brief could not build, ticked off by the AI Project Builder or by you."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_todo},
        {MenuItemKind::Command, u"File", u"_act_open", QStringLiteral("Open\u2026"), QStringLiteral("Ctrl+O"), QString(), false, QStyle::SP_DialogOpenButton, false, WindowHandler(&open_project), &MainWindow::_act_open},
        {MenuItemKind::Submenu, u"File", u"_m_recent", QStringLiteral("Open Recent")},
        {MenuItemKind::Command, u"File", u"_act_save", QStringLiteral("Save"), QStringLiteral("Ctrl+S"), QString(), false, QStyle::SP_DialogSaveButton, false, TriggerHandler(&MainWindow::_on_save), &MainWindow::_act_save},
        {MenuItemKind::Command, u"File", u"_act_save_as", QStringLiteral("Save As\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&save_project_as), &MainWindow::_act_save_as},
        {MenuItemKind::Separator, u"File"},
        {MenuItemKind::Command, u"File", u"_act_close_project", QStringLiteral("Close Project"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&close_project), &MainWindow::_act_close_project},
        {MenuItemKind::Separator, u"File"},
        {MenuItemKind::Command, u"File", u"_act_runtime", QStringLiteral("Create Runtime File\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_runtime},
        {MenuItemKind::Command, u"File", u"_act_export_studio5000", QStringLiteral("Export to Studio 5000 (.L5X)\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_export_studio5000},
        {MenuItemKind::Command, u"File", u"_act_export_tia_portal", QStringLiteral("Export to TIA Portal (.scl)\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_export_tia_portal},
        {MenuItemKind::Command, u"File", u"_act_export_manual_pictures", QStringLiteral("Export Pictures for Manual\u2026"), QString(), QString::fromUtf16(u"Saves a PNG of every screen, with its Master Template, and of every Sequence Designer diagram to a \"Manual Pictures\" folder. Vostrel matches each picture to its screen or sequence by file name."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_export_manual_pictures},
        {MenuItemKind::Separator, u"File"},
        {MenuItemKind::Command, u"File", u"_act_exit", QStringLiteral("Exit"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&close_window), &MainWindow::_act_exit},
        {MenuItemKind::Command, u"Edit", u"_act_undo", QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), QString(), false, QStyle::SP_ArrowBack, false, TriggerHandler(&MainWindow::_canvas_undo), &MainWindow::_act_undo},
        {MenuItemKind::Separator, u"Edit"},
        {MenuItemKind::Command, u"Edit", u"_act_copy", QStringLiteral("Copy"), QStringLiteral("Ctrl+C"), QString(), false, QStyle::SP_CustomBase, false, TriggerHandler(&MainWindow::_on_edit_copy), &MainWindow::_act_copy},
        {MenuItemKind::Command, u"Edit", u"_act_paste", QStringLiteral("Paste"), QStringLiteral("Ctrl+V"), QString(), false, QStyle::SP_CustomBase, false, TriggerHandler(&MainWindow::_on_edit_paste), &MainWindow::_act_paste},
        {MenuItemKind::Command, u"Edit", u"_act_dup", QStringLiteral("Duplicate"), QStringLiteral("Ctrl+D"), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&duplicate), &MainWindow::_act_dup},
        {MenuItemKind::Separator, u"Edit"},
        {MenuItemKind::Command, u"Edit", u"_act_select_all", QStringLiteral("Select All"), QStringLiteral("Ctrl+A"), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&select_all), &MainWindow::_act_select_all},
        {MenuItemKind::Separator, u"Edit"},
        {MenuItemKind::Command, u"Edit", u"_act_group", QStringLiteral("Group"), QStringLiteral("Ctrl+G"), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&group), &MainWindow::_act_group},
        {MenuItemKind::Command, u"Edit", u"_act_ungroup", QStringLiteral("Ungroup"), QStringLiteral("Ctrl+Shift+G"), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&ungroup), &MainWindow::_act_ungroup},
        {MenuItemKind::Separator, u"Edit"},
        {MenuItemKind::Command, u"Edit", u"_act_del", QStringLiteral("Delete"), QStringLiteral("Del"), QString(), false, QStyle::SP_TrashIcon, false, TriggerHandler(&MainWindow::_on_delete), &MainWindow::_act_del},
        {MenuItemKind::Command, u"View", u"_act_grid_toggle", QStringLiteral("Show Grid Zones"), QString(), QString(), true, QStyle::SP_CustomBase, false, WindowToggleHandler(&toggle_grid_zones), &MainWindow::_act_grid_toggle},
        {MenuItemKind::Command, u"View", u"_act_ai_panel", QStringLiteral("\U0001F916  AI Assistant"), QStringLiteral("Ctrl+Shift+A"), QString::fromUtf16(u"Show the AI Assistant below Properties: describe a screen in plain English and it places and binds the widgets (Edit mode)."), true, QStyle::SP_CustomBase, false, WindowToggleHandler(&toggle_ai_panel), &MainWindow::_act_ai_panel},
        {MenuItemKind::Command, u"View", u"_act_fullscreen", QStringLiteral("Full Screen"), QStringLiteral("F11"), QString(), true, QStyle::SP_CustomBase, false, ToggleHandler(&MainWindow::_on_fullscreen), &MainWindow::_act_fullscreen},
        {MenuItemKind::Separator, u"View"},
        {MenuItemKind::Command, u"View", u"_act_grid_cfg", QStringLiteral("Configure Grid\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&configure_grid), &MainWindow::_act_grid_cfg},
        {MenuItemKind::Command, u"Project", u"_act_screens", QStringLiteral("Screen Settings\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&open_screen_settings), &MainWindow::_act_screens},
        {MenuItemKind::Command, u"Project", u"_act_users", QStringLiteral("User Management\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_users},
        {MenuItemKind::Command, u"Project", u"_act_data_logging", QStringLiteral("Data Logging\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_data_logging},
        {MenuItemKind::Command, u"Project", u"_act_view_io_diag", QStringLiteral("View IO Diagnosis\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_view_io_diag},
        {MenuItemKind::Command, u"Project", u"_act_device_io", QStringLiteral("Data Exchange\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_device_io},
        {MenuItemKind::Command, u"Project", u"_act_sim_devices", QStringLiteral("\U0001F9EA  Simulate I/O Devices (no hardware)"), QString(), QString::fromUtf16(u"Test the logic without the field devices: Data Exchange devices are not opened and count as connected (no comm-fail alarms), and every input (INPUTS.*, INPUTS_ANALOG.*) keeps the value you set -- from a screen widget, IO Diagnosis or the tag list -- like a PLC force. Outputs are not sent anywhere. Dev Tool only; a deployed Runtime always uses the real devices."), true, QStyle::SP_CustomBase, false, WindowToggleHandler(&toggle_sim_devices), &MainWindow::_act_sim_devices},
        {MenuItemKind::Command, u"Project", u"_act_opcua_server", QStringLiteral("OPC-UA Server\u2026"), QString(), QString::fromUtf16(u"Exposes selected project tags (mainly Soft-PLC/calculated ones) so another device's Runtime can read/write them over the network."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_opcua_server},
        {MenuItemKind::Command, u"Project", u"_act_gen_io_mapping_excel", QStringLiteral("Generate IO_Mapping from Excel\u2026"), QString(), QString::fromUtf16(u"Reads a \"TAGS_List\" Excel sheet (UDT_Name | Element | Data Type | DIM | ADDRESS -- one row per UDT member, ADDRESS filled in for hardware-bound INPUTS/OUTPUTS rows, e.g. \"Local:1:I.Data.0\") and (re)generates the project-wide \"IO_Mapping\" ST routine straight from it -- each hardware-bound row's ADDRESS is bridged to its own \"<UDT_Name>.<Element>\" tag (Read for INPUTS, Write for OUTPUTS), creating whichever side (raw hardware tag and/or the project tag) doesn't already exist."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_gen_io_mapping_excel},
        {MenuItemKind::Command, u"Project", u"_act_export_tags_excel", QStringLiteral("Export Tags to Excel\u2026"), QString(), QString::fromUtf16(u"Writes every project tag to a \"TAGS_List\" Excel sheet -- the same UDT_Name | Element | Data Type | DIM | ADDRESS format (plus UDT_Type, Description and Initial Value columns) \"Generate IO_Mapping from Excel…\" above reads. Each tag's dotted name splits into UDT_Name (everything before the last \".\") and Element (the last segment); a tag with no \".\" at all has nothing to split, so it's written with Element only. A UDT instance's members also get their type in a UDT_Type column, so importing the sheet rebuilds the same UDT."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_export_tags_excel},
        {MenuItemKind::Command, u"Project", u"_act_import_tags_excel", QStringLiteral("Import Tags from Excel\u2026"), QString(), QString::fromUtf16(u"Reads a \"TAGS_List\" Excel sheet (same format the Export above writes, or \"Generate IO_Mapping from Excel…\" reads) and adds every tag it describes to THIS project -- works on a brand-new project or an existing one either way. Purely additive: a tag whose name already exists in this project is left completely alone (never overwritten), and nothing already in the project is ever removed. Rows sharing a UDT_Name become one UDT instance: its type is taken from the optional UDT_Type column (or named after UDT_Name if blank) and created in UDT Types if the project doesn't have it yet."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_import_tags_excel},
        {MenuItemKind::Command, u"Project", u"_act_tags_excel_template", QStringLiteral("Download Blank Tags Excel Template\u2026"), QString(), QString::fromUtf16(u"Saves an empty TAGS_List workbook with the right column headers (and a Data Type dropdown) to fill in and bring back with \"Import Tags from Excel…\". Its Instructions sheet explains each column and shows example rows, including a UDT."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_tags_excel_template},
        {MenuItemKind::Command, u"Project", u"_act_recipe", QStringLiteral("Recipes\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_recipe},
        {MenuItemKind::Submenu, u"Project", u"", QStringLiteral("Auto Generation")},
        {MenuItemKind::Command, u"Project/Auto Generation", u"_act_auto_alarms", QStringLiteral("Auto Alarms\u2026"), QString(), QString::fromUtf16(u"Configure a list of Alarms, each with its own AND/OR-combined conditions (BOOL Tag ON/OFF, or a free-form Raw ST expression) -- generates one ST routine that writes each alarm's own sequential ID (starting 501) into a shared Target Tag when its condition is TRUE, and is what a newly-added Alarm Banner widget fills itself with by default."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_auto_alarms},
        {MenuItemKind::Command, u"Project/Auto Generation", u"_act_auto_settings_screen", QStringLiteral("Auto Settings Screen\u2026"), QString(), QString::fromUtf16(u"Creates one new Screen for a chosen Sequence Designer sequence, with a Grid View widget per step -- column 1 static labels, columns 2-3 Write-enabled Settings_Min/Max and Settings_Time/Time_Max tag cells (the same per-step tags \"+ Add Step\" already auto-creates)."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_auto_settings_screen},
        {MenuItemKind::Command, u"Project/Auto Generation", u"_act_auto_data_logging", QStringLiteral("Auto Data Logging Generation\u2026"), QString(), QString::fromUtf16(u"Creates (or updates) an independent Data Logging entry for a chosen Sequence Designer sequence -- one column per selected step's own \"<Seq>_Report_Values.<Step>\" tag, described as that step's own name, plus Log/Report/Get Data trigger tags and a database file named after the sequence in the project's own folder. Independent of Auto Settings Screen."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_auto_data_logging},
        {MenuItemKind::Command, u"Project/Auto Generation", u"_act_auto_output_program", QStringLiteral("Auto-Generate Output Program\u2026"), QString(), QString::fromUtf16(u"One rung per Output Tag row: Comm1 · Comm2 · Comm3 · (Auto_Mode OR (Man_Mode · MAN_CMD)) -> Output, with optional per-row Additional Interlocks. Same dialog as Ladder Designer's own \"Auto-Generate Output Program…\" button -- reuses/updates that project's existing generated routine (identified by its own auto_output_source) instead of creating a new one each time."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_auto_output_program},
        {MenuItemKind::Command, u"Project/Auto Generation", u"_act_auto_analog_scale", QStringLiteral("Auto-Generation Analog Program\u2026"), QString(), QString::fromUtf16(u"Configure linear scaling (raw input range -> engineering-unit range) for any number of Analog Inputs -- add each row manually and pick its Raw Input Tag -- and generates one ST routine that computes every checked row's own Scaled output tag (auto-created) from its Raw Input tag every scan."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_auto_analog_scale},
        {MenuItemKind::Command, u"Project", u"_act_master_manager", QStringLiteral("Master Templates\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&open_master_manager), &MainWindow::_act_master_manager},
        {MenuItemKind::Separator, u"Project"},
        {MenuItemKind::Command, u"Project", u"_act_dialogs", QStringLiteral("Dialogs\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, WindowHandler(&manage_dialogs), &MainWindow::_act_dialogs},
        {MenuItemKind::Separator, u"Project"},
        {MenuItemKind::Command, u"Project", u"_act_reports", QStringLiteral("Reports\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_reports},
        {MenuItemKind::Separator, u"Project"},
        {MenuItemKind::Command, u"Project", u"_act_data_transfers", QStringLiteral("Data Transfers\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_data_transfers},
        {MenuItemKind::Separator, u"Project"},
        {MenuItemKind::Command, u"Project", u"_act_sql_connections", QStringLiteral("SQL Connections\u2026"), QString(), QString::fromUtf16(u"Named SQL Server connections, used by the SQL_READ/SQL_WRITE logic blocks and by SQL Cell Access."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_sql_connections},
        {MenuItemKind::Command, u"Project", u"_act_sql_cell_access", QStringLiteral("SQL Cell / Row Access\u2026"), QString(), QString::fromUtf16(u"Read or write one cell -- or a whole row, columns mapped to tags -- of a SQL Server table from PLC trigger tags. No logic needed."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_sql_cell_access},
        {MenuItemKind::Separator, u"Project"},
        {MenuItemKind::Command, u"Project", u"_act_label_print_setup", QStringLiteral("Label Print Setup\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_label_print_setup},
        {MenuItemKind::Command, u"Project", u"_act_label_print_clear", QStringLiteral("Clear Label Print Setup"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_label_print_clear},
        {MenuItemKind::Command, u"Tools", u"_act_connect", QStringLiteral("Connect\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_connect},
        {MenuItemKind::Command, u"Tools", u"_act_disconnect", QStringLiteral("Disconnect"), QString(), QString(), false, QStyle::SP_CustomBase, false, TriggerHandler(&MainWindow::_on_disconnect), &MainWindow::_act_disconnect},
        {MenuItemKind::Separator, u"Tools"},
        {MenuItemKind::Command, u"Tools", u"_act_logic_editor", QStringLiteral("Logic Editor\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_logic_editor},
        {MenuItemKind::Command, u"Tools", u"_act_sequence_designer", QStringLiteral("Sequence Designer\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_sequence_designer},
        {MenuItemKind::Command, u"Tools", u"_act_ladder_designer", QStringLiteral("Ladder Designer\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_ladder_designer},
        {MenuItemKind::Command, u"Tools", u"_act_view_logic_diag", QStringLiteral("View Logic Diagnosis\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_view_logic_diag},
        {MenuItemKind::Separator, u"Tools"},
        {MenuItemKind::Command, u"Tools", u"_act_launch_menkor", QStringLiteral("Menkor\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_launch_menkor},
        {MenuItemKind::Separator, u"Tools", {}, {}, {}, {}, false, QStyle::SP_CustomBase, true},
        {MenuItemKind::Command, u"Tools", u"_act_build_runtime", QStringLiteral("Build Runtime\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, true, CommandHandler(), &MainWindow::_act_build_runtime},
        {MenuItemKind::Command, u"Tools", u"_act_build_devtool", QStringLiteral("Build Development Tool\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, true, CommandHandler(), &MainWindow::_act_build_devtool},
        {MenuItemKind::Separator, u"Tools"},
        {MenuItemKind::Command, u"Tools", u"_act_deploy_device", QStringLiteral("Deploy to Device\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_deploy_device},
        {MenuItemKind::Command, u"Help", u"_act_help", QStringLiteral("Help\u2026"), QStringLiteral("F1"), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_help},
        {MenuItemKind::Command, u"Help", u"_act_user_manual", QStringLiteral("User Manual (PDF)"), QStringLiteral("Shift+F1"), QString::fromUtf16(u"Open the Tornelo User Manual in your PDF viewer."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_user_manual},
        {MenuItemKind::Command, u"Help", u"_act_open_demo", QStringLiteral("Open Demo Project\u2026"), QString(), QString::fromUtf16(u"Open the Tornelo Demo Cell -- the example project the User Manual's pictures and examples come from. A copy is made in your projects folder."), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_open_demo},
        {MenuItemKind::Separator, u"Help"},
        {MenuItemKind::Command, u"Help", u"_act_about", QStringLiteral("About\u2026"), QString(), QString(), false, QStyle::SP_CustomBase, false, CommandHandler(), &MainWindow::_act_about},
        {MenuItemKind::Command, u"", u"_act_edit", QStringLiteral("\u25B6  Run"), QStringLiteral("F5"), QStringLiteral("Switch between Edit and Run mode (F5)"), true, QStyle::SP_CustomBase, false, WindowToggleHandler(&toggle_run_mode), &MainWindow::_act_edit},
        {MenuItemKind::Command, u"", u"_act_align_l", QStringLiteral("\u2B05"), QString(), QStringLiteral("Align left edges"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<0>), &MainWindow::_act_align_l},
        {MenuItemKind::Command, u"", u"_act_align_r", QStringLiteral("\u27A1"), QString(), QStringLiteral("Align right edges"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<1>), &MainWindow::_act_align_r},
        {MenuItemKind::Command, u"", u"_act_align_t", QStringLiteral("\u2B06"), QString(), QStringLiteral("Align top edges"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<2>), &MainWindow::_act_align_t},
        {MenuItemKind::Command, u"", u"_act_align_b", QStringLiteral("\u2B07"), QString(), QStringLiteral("Align bottom edges"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<3>), &MainWindow::_act_align_b},
        {MenuItemKind::Command, u"", u"_act_align_ch", QStringLiteral("\u2503"), QString(), QStringLiteral("Align centres horizontally (on one vertical line)"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<4>), &MainWindow::_act_align_ch},
        {MenuItemKind::Command, u"", u"_act_align_cv", QStringLiteral("\u2501"), QString(), QStringLiteral("Align centres vertically (on one horizontal line)"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<5>), &MainWindow::_act_align_cv},
        {MenuItemKind::Command, u"", u"_act_space_h", QStringLiteral("\u2194"), QString(), QStringLiteral("Equidistance horizontally (3+ widgets)"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<6>), &MainWindow::_act_space_h},
        {MenuItemKind::Command, u"", u"_act_space_v", QStringLiteral("\u2195"), QString(), QStringLiteral("Equidistance vertically (3+ widgets)"), false, QStyle::SP_CustomBase, false, WindowHandler(&align<7>), &MainWindow::_act_space_v},
        {MenuItemKind::Command, u"", u"_act_connect_pipe", QStringLiteral("\U0001F517  Connect Pipe"), QString(), QStringLiteral("Click one P&ID symbol then another (or drag between them) to draw a pipe. Esc or click again to stop."), true, QStyle::SP_CustomBase, false, ToggleHandler(&MainWindow::_on_connect_pipe_toggled), &MainWindow::_act_connect_pipe},
    };
    // The rows hold pointers to members of MainWindow, such as &MainWindow::_act_new, and not the
    // actions of a particular window. The table can therefore be built before a window exists and
    // serves any window it is applied to. A new command needs such a member in MainWindow as well
    // as its row. Shortcuts are plain text here and nothing compares them: two actions with the
    // same keys in one window would be ambiguous to Qt, which then triggers neither.
    return rows;
}

// Looks a command up by the id that the toolbars and other callers use. The pointer leads into the
// static table, so the caller must not delete it and may keep it while the program runs. The
// comparison is exact, including case and the leading underscore: "_act_open" finds the Open row,
// while "act_open" and "_Act_Open" find nothing.
const CommandRow* find_command(QStringView id)
{
    // A plain scan from the top, so the first match wins. A second row given an id already in use
    // would still be part of the table but could not be reached from here, and a toolbar naming
    // that id would get the earlier command. Ids therefore have to be unique among the commands.
    for (const CommandRow& row : command_table()) {
        // The kind is tested as well as the id because separators and submenus share the table.
        // The "Open Recent" submenu has the id "_m_recent" but no handler and no action member, so
        // returning it as a command would give the caller a row it cannot use. The "Auto
        // Generation" submenu has an empty id; with this test, a search for an empty id passes it
        // by and ends without a result.
        if (row.kind == MenuItemKind::Command && row.id == id)
            return &row;
    }
    // Reached for an unknown id, an empty one, or one that belongs to a submenu. Ids are written
    // as text, so a misspelt one still compiles and shows itself only here, which is why a caller
    // must test the result before using it.
    return nullptr;
}

// Gives the titles of the top-level menus from left to right. Each must be spelt exactly as the
// first part of the menu field in the command rows: "Project/Auto Generation" belongs under
// "Project", and "Auto Generation" is not listed because a submenu row introduces it. Commands
// with an empty menu, such as _act_edit and the alignment commands, match no title and so have no
// place in a menu through this list.
const QStringList& menu_titles()
{
    // The order is written down here and not derived from the rows, so a new top-level menu takes
    // two changes: its title in this list and rows that name it. These strings are also the ones
    // shown to the user, so translating or rewording a title here alone would part the menu from
    // its rows.
    static const QStringList titles{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                    QStringLiteral("Project"), QStringLiteral("Tools"), QStringLiteral("Help")};
    // Callers share this one list by reference. A caller that wants to add or sort titles has to
    // work on a copy.
    return titles;
}

// Describes the two toolbars from top to bottom, each with a title, a name and its items from left
// to right. Items refer to commands by id and carry no handler, shortcut or checkable state of
// their own; these come from the command's row, so a button and a menu entry for one command
// cannot drift apart. The names "_toolbar" and "_toolbar2" differ from the titles, which are free
// to change without affecting code that goes by the name.
const std::vector<ToolbarRow>& toolbar_table()
{
    using K = ToolbarItemKind;
    // Items are positional too: kind, id, text, tooltip and, for a dropdown, the ids it offers.
    // Four actions bring a text of their own: _act_master_manager is "Master Templates…" in the
    // menu but "Templates" with an icon here. The others leave the text empty, as _act_new does. A
    // dropdown has no id, since it is not a command itself, and its list sets the order of its
    // entries. That order may differ from the menus: the Label dropdown joins two Project commands
    // with _act_launch_menkor from Tools.
    static const std::vector<ToolbarRow> rows{
        {QStringLiteral("Main"),
         u"_toolbar",
         {
             {K::Action, u"_act_new"},
             {K::Action, u"_act_open"},
             {K::Action, u"_act_save"},
             {K::Separator},
             {K::Action, u"_act_edit"},
             {K::Separator},
             {K::Action, u"_act_ai_panel"},
             {K::Label, {}, QStringLiteral("Cols:")},
             {K::ColumnsSpin, u"_spin_cols", {}, QStringLiteral("Number of columns")},
             {K::Label, {}, QStringLiteral("Rows:")},
             {K::RowsSpin, u"_spin_rows", {}, QStringLiteral("Number of rows")},
             {K::Action, u"_act_grid_cfg", QStringLiteral("\u2699\uFE0F Grid Setup")},
             {K::Separator},
             {K::Action, u"_act_align_l"},
             {K::Action, u"_act_align_r"},
             {K::Action, u"_act_align_t"},
             {K::Action, u"_act_align_b"},
             {K::Action, u"_act_align_ch"},
             {K::Action, u"_act_align_cv"},
             {K::Action, u"_act_space_h"},
             {K::Action, u"_act_space_v"},
             {K::Separator},
             // The "\u26F6" before the text is drawn as the action's icon.
             {K::Action, u"_act_fullscreen", QStringLiteral("Full Screen")},
             {K::Spacer},
             {K::ConnectionGroup, u"connection_group"},
         }},
        {QStringLiteral("Project / Tools"),
         u"_toolbar2",
         {
             {K::Dropdown, {}, QStringLiteral("\U0001F9F0 Setup \u25BE"),
              QStringLiteral("Project setup: Screen Settings, User Management, Data Logging, Recipes, Reports, "
                             "Dialogs"),
              {QStringLiteral("_act_screens"), QStringLiteral("_act_users"), QStringLiteral("_act_data_logging"),
               QStringLiteral("_act_recipe"), QStringLiteral("_act_reports"), QStringLiteral("_act_dialogs")}},
             {K::Dropdown, {}, QStringLiteral("\U0001F4CA Tags (Excel) \u25BE"),
              QStringLiteral("Generate IO_Mapping from Excel, Export/Import Tags to/from Excel, Blank Tags Template"),
              {QStringLiteral("_act_gen_io_mapping_excel"), QStringLiteral("_act_export_tags_excel"),
               QStringLiteral("_act_import_tags_excel"), QStringLiteral("_act_tags_excel_template")}},
             {K::Dropdown, {}, QStringLiteral("\U0001F916 Auto Gen \u25BE"),
              QStringLiteral("Auto Generation: Alarms, Settings Screen, Data Logging, Output Program, Analog Program"),
              {QStringLiteral("_act_auto_alarms"), QStringLiteral("_act_auto_settings_screen"),
               QStringLiteral("_act_auto_data_logging"), QStringLiteral("_act_auto_output_program"),
               QStringLiteral("_act_auto_analog_scale")}},
             {K::Action, u"_act_master_manager", QStringLiteral("\U0001F5C2\uFE0F Templates")},
             {K::Action, u"_act_data_transfers", QStringLiteral("\U0001F4E4 Transfers")},
             {K::Dropdown, {}, QStringLiteral("\U0001F5C4\uFE0F SQL \u25BE"),
              QStringLiteral("SQL Connections / SQL Cell / Row Access"),
              {QStringLiteral("_act_sql_connections"), QStringLiteral("_act_sql_cell_access")}},
             {K::Dropdown, {}, QStringLiteral("\U0001F3F7\uFE0F Label \u25BE"),
              QStringLiteral("Label Print Setup / Clear Label Print Setup / Menkor"),
              {QStringLiteral("_act_label_print_setup"), QStringLiteral("_act_label_print_clear"),
               QStringLiteral("_act_launch_menkor")}},
             {K::Separator},
             {K::Dropdown, {}, QStringLiteral("\U0001F50C Connect \u25BE"),
              QStringLiteral("Connect\u2026 / Disconnect / Data Exchange / OPC-UA Server"),
              {QStringLiteral("_act_connect"), QStringLiteral("_act_disconnect"), QStringLiteral("_act_device_io"),
               QStringLiteral("_act_opcua_server")}},
             {K::Dropdown, {}, QStringLiteral("\U0001F9E9 Logic Build \u25BE"),
              QStringLiteral("Logic Editor / Sequence Designer / Ladder Designer"),
              {QStringLiteral("_act_logic_editor"), QStringLiteral("_act_sequence_designer"),
               QStringLiteral("_act_ladder_designer")}},
             // "&&" shows as one "&" on a button.
             {K::Dropdown, {}, QStringLiteral("\U0001F3D7\uFE0F Build && Deploy \u25BE"),
              QStringLiteral("Build Runtime / Build Development Tool / Deploy to Device"),
              {QStringLiteral("_act_build_runtime"), QStringLiteral("_act_build_devtool"),
               QStringLiteral("_act_deploy_device")}},
         }},
    };
    // Each id in these lists must exist as a command row, because find_command() gives nullptr for
    // any other. Renaming or removing a command therefore means searching this table too, both the
    // actions and the dropdown lists. The dropdown tooltips name their entries in words, so they
    // need the same care: adding a command to the Setup list, for example, leaves its tooltip
    // without that entry until the text is changed as well.
    return rows;
}

}  // namespace hmi
