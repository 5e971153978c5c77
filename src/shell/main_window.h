// MainWindow: the one application window of both editions, the designer in
// Edit mode and the operator runtime in Run mode.
//
// The window is a thin shell: it holds one ProjectSession (the open project's
// document and everything of it that runs: tag values, drivers, engine,
// servers) and its views of it (canvas, panels, editor windows), and wires
// commands, panels and the session's signals to its handlers. A project
// change replaces the session. Its definitions are split by concern, one
// file each:
//
//   main_window.cpp               construction, members, timers
//   main_window_layout.cpp        panes, panels and the right-pane split
//   main_window_panel_hooks.cpp   data sources and hooks handed to the panels
//   main_window_menus.cpp         menu bar and its actions
//   main_window_toolbar.cpp       the two toolbar rows
//   main_window_status.cpp        building the status bar and the Run-mode overlays
//   main_window_wiring.cpp        signal wiring
//   main_window_edit.cpp          edit commands and keys
//   main_window_grid.cpp          the Run-mode chrome, adopting a grid
//   main_window_close.cpp         close handling
//   main_window_project.cpp       file commands the features call
//   main_window_lifecycle.cpp     load, blank project, writing the project
//   main_window_screens.cpp       screens, masters, popups, project tree
//   main_window_run.cpp           the Edit/Run slot, connections
//   main_window_routing.cpp       live tag routing's hooks, the tag list, disconnecting
//   main_window_logic.cpp         the logic windows' controller and commands
//
// and parts of their own: the AI panel, chat connection and credits button
// (window_ai.h), the diagnosis and cross reference hooks of the logic
// windows (window_logic_hooks.h), the start's read-ahead (runtime_start.h).
//
// What has state or logic of its own is a part the window owns and hands its
// views and hooks: the screen, popup, Run-mode, Screen Settings, Simulate
// I/O and power-menu controllers, the editor panels, the project's editor
// windows, the project file commands, the live tag routing, the zone grid's
// controls and the connection indicators (shell/*_controller.h, editor_panels.h,
// project_windows.h, project_files.h, live_tag_routing.h,
// zone_grid_controls.h, status_indicators.h). Signals and commands call the
// parts directly; tests reach them directly too.
//
// The menus and toolbars come from the command table (command_table.h); a
// feature binds its commands and attaches its run-time part through its
// module (kit/feature_module.h) and adds no member here. A command
// whose feature is not built yet is shown disabled with a tooltip saying
// so; a query whose answer the window cannot give yet throws
// FeatureUnavailable rather than answer falsely.
//
// Names follow the window's documented members: an underscore marks what the
// window and its features use among themselves; members are public because
// widgets, panels and features read them directly. Every action's object name
// is its member name ("_act_save"), so action("_act_save") finds it.
//
// Everything runs on the GUI thread. Worker threads reach the window only by
// emitting its cross-thread signals, which Qt queues to the GUI thread.
#pragma once

#include "project/alarm_records.h"

#include "shell/canvas_scroll_area.h"
#include "comms/kit/base_driver.h"
#include "core/recent_projects.h"  // RECENT_SETTINGS_KEY, RECENT_MAX
#include "runtime/app_context.h"
#include "runtime/prepared_project.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/system_data_tags.h"
#include "core/value.h"
#include "shell/command_table.h"
#include "shell/grid_dialog.h"
#include "shell/late_chrome.h"
#include "project/grid_settings.h"
#include "shell/editor_panels.h"
#include "kit/feature_module.h"
#include "kit/logic_windows.h"
#include "shell/popup_controller.h"
#include "shell/power_command.h"
#include "shell/power_menu_controller.h"
#include "shell/run_mode_controller.h"
#include "shell/live_tag_routing.h"
#include "shell/logic_window_controller.h"
#include "shell/project_files.h"
#include "shell/project_windows.h"
#include "shell/screen_controller.h"
#include "shell/screen_settings_controller.h"
#include "shell/sim_devices_controller.h"
#include "shell/status_indicators.h"
#include "shell/window_canvas_host.h"
#include "shell/window_ai.h"
#include "shell/window_feature_host.h"
#include "shell/zone_grid_controls.h"
#include "widgets/base/canvas.h"
#include "kit/tags_panel.h"

#include <QHash>
#include <QColor>
#include <QIcon>
#include <QLatin1StringView>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QStyle>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QResizeEvent;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QThread;
class QTimer;
class QToolBar;

namespace hmi {

class AIAssistantPanel;
class RecipeRequests;
class ScreenBar;
class ShutdownMenuButton;
namespace widgets::ai {
struct AiChatConnection;
}
namespace widgets {
class Canvas;
class HMIWidget;
class Prompter;
}  // namespace widgets

// ---------------------------------------------------------------- constants

// Colours of the window frame; every style sheet of the frame is built from them.
inline constexpr QLatin1StringView C_TITLE_BG{"#1e2d4a"};   // menu bar and toolbar rows
inline constexpr QLatin1StringView C_TITLE_FG{"#c8d8f0"};   // text on them, pane headers
inline constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};   // window, side panes, own dialogs
inline constexpr QLatin1StringView C_PANEL_HDR{"#2a3f63"};  // pane headers
inline constexpr QLatin1StringView C_ACCENT{"#2563ab"};     // selection, checked buttons, tabs
inline constexpr QLatin1StringView C_BORDER{"#b0bcd4"};     // borders, separators, splitter handles
inline constexpr QLatin1StringView C_CANVAS_BG{"#d8dce8"};  // around the canvas
inline constexpr QLatin1StringView C_TAB_BG{"#e4e8f2"};     // unselected tabs, screen bar
inline constexpr QLatin1StringView C_STATUS_BG{"#1a2540"};  // status bar

// Why Undo is disabled while a master template is edited (its tooltip, and
// the status bar at Ctrl+Z), and how long the status bar shows it.
inline constexpr QLatin1StringView UNDO_IN_MASTER_EDIT{
    "Undo is not available while a Master Template is being edited."};
inline constexpr int UNDO_REFUSED_MS = 5000;

// A burst of nudges or property edits becomes one undo step after this pause.
// (The run-time timer periods are the session's: runtime/project_session.h.)
inline constexpr int UNDO_DEBOUNCE_MS = 600;

// A development build (CMake option TORNELO_DEV_BUILD), run from its source
// tree, offers the runtime and designer builds in the Tools menu; a packaged
// build never does.
#ifdef TORNELO_DEV_BUILD
inline constexpr bool DEVELOPMENT_BUILD = true;
#else
inline constexpr bool DEVELOPMENT_BUILD = false;
#endif


// A standard icon of `style` recoloured for the dark toolbar: the icon's shape
// and transparency with `color` wherever the icon has coverage.
QIcon _tinted_icon(QStyle* style, QStyle::StandardPixmap pixmap, QLatin1StringView color = C_TITLE_FG,
                   int size = 20);

// The full-screen mark (four frame corners) in `color`, `size` pixels square.
QIcon full_screen_icon(const QColor& color, int size);

// The style sheet of both toolbar rows.
QString toolbar_style_sheet();

// The size a new window asks for, used whole on a screen that has room.
inline constexpr QSize PREFERRED_WINDOW_SIZE(1600, 860);
// The preferred size clamped to what `available` (a screen's available
// geometry, without panels and docks) can show; `available` empty: the
// preferred size.
QSize initial_window_size(const QRect& available, QSize preferred = PREFERRED_WINDOW_SIZE);

// Heights of the properties panel and the AI panel in a right splitter
// `height` pixels high (at least 1): 45 % and the rest when both are shown,
// everything to the properties panel when only it is shown, else everything
// to the AI panel.
std::array<int, 2> right_splitter_sizes(int height, bool props_shown, bool ai_shown);

// Gap between the Run-mode overlays (user badge, connection state, power
// button) and the window's edges.
inline constexpr int OVERLAY_MARGIN = 10;
// What the Run-mode window takes of a display beside the zones.
DisplayChrome run_mode_chrome();

// The status bar's zoom text: "Zoom: ", the factor as a whole percentage
// (halves to the even neighbour), "%".
QString zoom_label_text(double zoom);

struct MainWindowOptions {
    // Every message box and dialog of the window goes through it; null:
    // unset_prompter(), which fails loudly instead of opening a dialog.
    widgets::Prompter* prompter = nullptr;
    // Whether the Tools menu offers the two build commands.
    bool development_build = DEVELOPMENT_BUILD;
    // Starts the reboot and power-off commands; null: real processes.
    PowerCommandRunner power_command_runner;
    // The panel models the Grid dialog and New offer; none given: those of
    // the context's panel-model database.
    PanelModelSource panel_models;
    // The window offers the installation's panel models (the designer): their
    // feature puts its database into the context when it has none. Neither
    // this nor a file below: the window offers no models (the runtime, tests).
    bool installation_panel_models = false;
    // A panel-model database file used instead of the installation's (a
    // test's), put into the context in the same way.
    std::optional<QString> panel_models_db_path;
    // Opens a file or web address with the desktop's application; null:
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> url_opener;
    // The application's context (custom colours, the combo item store's and
    // the panel-model database's connections); null: the window owns one
    // over Qt's colour dialog.
    AppContext* context = nullptr;
    // The feature modules; none given: the application's (make_feature_modules).
    std::optional<std::vector<std::unique_ptr<FeatureModule>>> feature_modules;
    // The runtime's window, which never shows the editor's panels (palette,
    // tags, project tree, properties, AI assistant): each is built only when
    // something needs it, never placed in the window, and the side docks
    // start hidden.
    bool runtime = false;
};

// The window serves its features and its canvas through objects of their own
// (feature_host(), shell/window_feature_host.h; shell/window_canvas_host.h).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Seconds after which a Data Exchange reconnect pass that has not
    // returned is logged as stuck, once per pass.
    static constexpr double RECONNECT_STUCK_S = 60.0;

    // Builds the window with a blank project, not shown, with only the system
    // data timer running.
    explicit MainWindow(MainWindowOptions options = {});
    ~MainWindow() override;

    widgets::Prompter& prompter() { return *_prompter; }
    // The open project's session; the window always holds one.
    ProjectSession& session() const { return *_session; }
    // The open project's document, held by the session.
    ProjectDocument& _doc() const { return _session->document(); }
    // The action whose member name is `id` ("_act_save"), or null.
    QAction* action(const QString& id) const;
    // Every command action of the window, in command-table order.
    QList<QAction*> command_actions() const;
    // Enables a command, unless its feature is not available yet.
    void _set_command_enabled(QAction* action, bool enabled);
    // Tells the user that `what` is not available in this version yet.
    void _tell_not_available(const QString& what);
    // Runs the feature handler of an item command (a screen's index, a
    // master's id); a command that no feature serves does nothing.
    void _run_item_command(const QString& id, std::int64_t item);

    // ------------------------------------------------------------ the features' host
    // What the features use of the window (its host object also holds the
    // registry of the services they offer each other).
    FeatureHost& feature_host() { return *_feature_host; }

    // Path of the open project file, none while the project was never saved.
    // Assigning it also points the AI cost ledger at that file. Both are the
    // session's.
    std::optional<QString> _current_file() const { return _session->file_path(); }
    void _set_current_file(const std::optional<QString>& path);

    // ------------------------------------------------------------ builders
    void _build_ui(bool runtime = false);
    // The runtime fills the menus, the toolbar rows and the status bar when
    // they are first shown (_late_chrome).
    void _build_menu(bool runtime = false);
    void _fill_menus();
    void _build_toolbar(bool runtime = false);
    void _place_toolbar_items();
    void _build_statusbar(bool runtime = false);
    void _place_status_items();
    void _wire_signals();

    // ------------------------------------------------------------ layout
    void _sync_right_splitter();

    // ------------------------------------------------------------ toolbar
    void _on_connect_btn();

    // ------------------------------------------------------------ edit commands and keys
    void _perform_escape_exit();
    void _nudge_selected(int key, bool big_step);
    // Edit > Copy and Paste: routed to where the focus is.
    void _on_edit_copy();
    void _on_edit_paste();
    void _route_edit_command(bool paste);
    // Copy and paste of the canvas's selection.
    void _copy_selected();
    void _paste_widget();
    void _on_delete();
    void _on_connect_pipe_toggled(bool checked);
    void _mark_unsaved();
    void _flush_undo_debounce();
    // Undoes the last change on the canvas held at the moment.
    void _canvas_undo();
    void _on_widget_selected(widgets::HMIWidget* widget);
    void _on_zone_hovered(const QString& label);

    // ------------------------------------------------------------ close handling
    // Saves or asks before the window closes; false: the close is cancelled.
    bool _autosave_on_close();
    bool _confirm_discard();
    // Stops the main driver, the Data Exchange devices and the worker
    // threads that report to the window.
    void _stop_drivers_and_workers();

    // ------------------------------------------------------------ project file commands
    // What the features call by name; the commands are the project files
    // part's (see shell/project_files.h).
    void _on_save();
    // Opens a project file and makes it the open project (file, title,
    // unsaved flag, recent list, format warning); failures are reported.
    void _open_project_path(const QString& path);
    // The default projects folder, created when missing.
    QString _projects_dir();
    // Where the project file dialogs start.
    QString _browse_start_dir();

    // ------------------------------------------------------------ project lifecycle
    // "Tornelo Studio v<version> — " and the project file, or "Untitled".
    void _update_title();
    // Replaces the open project by the file's. The file is read and checked
    // first: when that fails nothing of the open project changes. Sets
    // neither the current file, the title nor the unsaved flag.
    void _load_project(const QString& path);
    // The same for a file already read (and its tag routes compiled), e.g.
    // on a worker while the window was built; `path` names that file.
    void _load_project(const QString& path, PreparedProject prepared);
    // Writes the open project to `path`; throws ProjectFileError. Sets
    // neither the current file, the title nor the unsaved flag.
    void _save_project(const QString& path);
    // Replaces the open project by a blank one without a file, its grid
    // fitted to the panel model when one is given.
    void _reset_to_blank_project(const std::optional<Dict>& chosen_model);

    // ------------------------------------------------------------ screens, masters, popup dialogs, users
    // The designer's colour picker: the chosen colour, or an invalid one.
    // Reports the custom colour swatches however it closed.
    QColor _pick_color(const QString& start);
    void _refresh_project_explorer();
    void _on_custom_colors_changed(const List& swatches);
    // Hands the canvas, the screen bar and the window's hooks to the screen
    // controller (once, when the views exist).
    void _attach_screen_controller();
    std::optional<Dict> _find_master(std::int64_t master_id);
    // Stores the canvas into the current screen's entry; false (and nothing
    // stored) when the canvas holds another screen.
    bool _save_current_screen();
    // Stores what the canvas edits: the master template being edited, or
    // else the current screen and the master template beneath it. False (the
    // screen not stored) when the canvas holds another screen.
    bool _store_canvas_records();
    // Logs a layout-loading problem, shows it in the status bar and adds it
    // to the load's warnings.
    void _report_layout_problem(const QString& text);
    void _store_master_layer(std::int64_t master_id);

    // ------------------------------------------------------------ Run mode, connections, system tags
    void _on_fullscreen(bool checked);
    // The menu bar, the toolbar rows and the status bar, together.
    void _set_chrome_visible(bool visible);
    void _on_connect();
    void _on_properties_changed();
    void _auto_connect_on_startup();
    // Hands the views and the window's hooks to the run-mode controller
    // (once, when the views exist).
    void _attach_run_controller();
    // Tag records of every tag picker: project tags, system tags, device tags.
    List _all_browsable_tags();

    // ------------------------------------------------------------ live tag routing
    // Hands the routing part its views (see shell/live_tag_routing.h).
    void _attach_tag_routing();
    void _on_tag_list_changed();
    void _on_disconnect();
    // Plugs the window's screens and monitors into the session's router and
    // its views into the session's connection reports.
    void _plug_into_session();

signals:
    // Emitted by a driver's poll thread; the handler runs on the GUI thread.
    void _driver_connection_changed(bool connected);
    // The window has closed for good: its close was accepted and the
    // project's services have ended.
    void _window_closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public:
    // ============================================================ members
    // The runtime's chrome, made when first shown. Declared first, its
    // waiting widgets go after every other member, as placed ones do.
    LateChrome _late_chrome;
    // The window's answers to its features and to its canvas; made first,
    // since the parts below are handed the features' host.
    std::unique_ptr<WindowFeatureHost> _feature_host = std::make_unique<WindowFeatureHost>(*this);
    std::unique_ptr<WindowCanvasHost> _canvas_host = std::make_unique<WindowCanvasHost>(*this);
    // The open project: its document and its run-time state (see
    // runtime/project_session.h). Replaced as a whole when the project changes.
    std::unique_ptr<ProjectSession> _session;
    // The AI Assistant panel, the AI chat panels' connection and the AI
    // credits button (see shell/window_ai.h).
    std::unique_ptr<WindowAi> _ai = std::make_unique<WindowAi>(*this);

    // File, mode and designer state.
    bool _unsaved = false;
    bool _runtime_mode = false;
    // What the canvas shows and how that changes: the screen, master and
    // popup state is the controller's (see shell/screen_controller.h).
    std::unique_ptr<ScreenController> _screens_ctl = std::make_unique<ScreenController>(*_feature_host);
    // Project > Screen Settings (see shell/screen_settings_controller.h).
    std::unique_ptr<ScreenSettingsController> _screen_settings_ctl =
        std::make_unique<ScreenSettingsController>(*_feature_host, *_screens_ctl);
    // The Run-mode power menu and the shutdown tag (see
    // shell/power_menu_controller.h); made with the window's command runner.
    std::unique_ptr<PowerMenuController> _power_ctl;
    // The format warning the last load left, or none.
    std::optional<QString> _format_compat_warning;
    // The other warnings of the last load (a member that cannot be used as
    // stored), each shown by the load's caller.
    QStringList _load_warnings;
    // The file the open project was read from when a newer version wrote it,
    // until this version writes it.
    std::optional<QString> _newer_format_file;
    // The designer's Simulate I/O Devices switch (see
    // shell/sim_devices_controller.h).
    std::unique_ptr<SimDevicesController> _sim_ctl = std::make_unique<SimDevicesController>(*_feature_host);

    // The Run-mode popup dialogs: their registry (one per dialog id) and
    // the auto-open rule (see shell/popup_controller.h).
    std::unique_ptr<PopupController> _popups_ctl = std::make_unique<PopupController>(*_feature_host);
    // The Edit/Run switch, its phases and the stop request (see
    // shell/run_mode_controller.h).
    std::unique_ptr<RunModeController> _run_ctl =
        std::make_unique<RunModeController>(*_feature_host, *_screens_ctl, *_popups_ctl);
    // The connection indicators and the floating Run-mode controls (see
    // shell/status_indicators.h).
    StatusIndicators _status;
    // New, Open, Save, Save As, Close Project and the recent list (see
    // shell/project_files.h).
    ProjectFiles _files{*this, _panel_models};
    // The zone grid's boxes, zone visibility, dialog and label (see
    // shell/zone_grid_controls.h).
    ZoneGridControls _grid;
    // The window's side of the session's receive and write paths: the
    // router's screen and monitor sinks and the widgets' write signals (see
    // shell/live_tag_routing.h).
    std::unique_ptr<LiveTagRouting> _routing = std::make_unique<LiveTagRouting>();
    // The open project's editor, viewer and settings windows that Run mode
    // and the project's close take down (see shell/project_windows.h).
    ProjectWindows _project_windows;
    // The builders of the logic windows, registered by the feature modules.
    LogicWindowFactory _logic_window_factory;
    // The logic windows, one per object, and the jumps that reach them (see
    // shell/logic_window_controller.h); made once the commands are bound.
    std::unique_ptr<LogicWindowController> _logic_ctl;
    void _attach_logic_controller();
    void _bind_logic_commands(CommandBindings& bindings);

    // Designer timers, children of the window (the run-time ones are the session's).
    QTimer* _undo_debounce = nullptr;

    // Layout.
    QSplitter* _main_splitter = nullptr;
    QWidget* _left_dock = nullptr;
    QTabWidget* _left_tabs = nullptr;
    // The editor's panels, each built when first asked for, and the
    // runtime's shelf for them (see shell/editor_panels.h).
    EditorPanels _panels;
    ScreenBar* _screen_bar = nullptr;
    CanvasScrollArea* _scroll = nullptr;
    widgets::Canvas* _canvas = nullptr;
    QWidget* _right_dock = nullptr;
    QSplitter* _right_splitter = nullptr;

    // Menu bar.
    QMenu* _m_recent = nullptr;
    QAction* _act_new = nullptr;
    QAction* _act_new_from_brief = nullptr;
    QAction* _act_brief_builder = nullptr;
    QAction* _act_update_from_brief = nullptr;
    QAction* _act_ai_builder = nullptr;
    QAction* _act_todo = nullptr;
    QAction* _act_open = nullptr;
    QAction* _act_save = nullptr;
    QAction* _act_save_as = nullptr;
    QAction* _act_close_project = nullptr;
    QAction* _act_runtime = nullptr;
    QAction* _act_export_studio5000 = nullptr;
    QAction* _act_export_tia_portal = nullptr;
    QAction* _act_export_manual_pictures = nullptr;
    QAction* _act_exit = nullptr;
    QAction* _act_undo = nullptr;
    QAction* _act_copy = nullptr;
    QAction* _act_paste = nullptr;
    QAction* _act_dup = nullptr;
    QAction* _act_select_all = nullptr;
    QAction* _act_group = nullptr;
    QAction* _act_ungroup = nullptr;
    QAction* _act_del = nullptr;
    QAction* _act_grid_toggle = nullptr;
    QAction* _act_ai_panel = nullptr;
    QAction* _act_fullscreen = nullptr;
    QAction* _act_grid_cfg = nullptr;
    QAction* _act_screens = nullptr;
    QAction* _act_users = nullptr;
    QAction* _act_data_logging = nullptr;
    QAction* _act_view_io_diag = nullptr;
    QAction* _act_device_io = nullptr;
    QAction* _act_sim_devices = nullptr;
    QAction* _act_opcua_server = nullptr;
    QAction* _act_gen_io_mapping_excel = nullptr;
    QAction* _act_export_tags_excel = nullptr;
    QAction* _act_import_tags_excel = nullptr;
    QAction* _act_tags_excel_template = nullptr;
    QAction* _act_recipe = nullptr;
    QAction* _act_auto_alarms = nullptr;
    QAction* _act_auto_settings_screen = nullptr;
    QAction* _act_auto_data_logging = nullptr;
    QAction* _act_auto_output_program = nullptr;
    QAction* _act_auto_analog_scale = nullptr;
    QAction* _act_master_manager = nullptr;
    QAction* _act_dialogs = nullptr;
    QAction* _act_reports = nullptr;
    QAction* _act_data_transfers = nullptr;
    QAction* _act_sql_connections = nullptr;
    QAction* _act_sql_cell_access = nullptr;
    QAction* _act_label_print_setup = nullptr;
    QAction* _act_label_print_clear = nullptr;
    QAction* _act_connect = nullptr;
    QAction* _act_disconnect = nullptr;
    QAction* _act_logic_editor = nullptr;
    QAction* _act_sequence_designer = nullptr;
    QAction* _act_ladder_designer = nullptr;
    QAction* _act_view_logic_diag = nullptr;
    QAction* _act_launch_menkor = nullptr;
    QAction* _act_build_runtime = nullptr;  // development build only
    QAction* _act_build_devtool = nullptr;  // development build only
    QAction* _act_deploy_device = nullptr;
    QAction* _act_help = nullptr;
    QAction* _act_user_manual = nullptr;
    QAction* _act_open_demo = nullptr;
    QAction* _act_about = nullptr;

    // Toolbar.
    QToolBar* _toolbar = nullptr;
    QToolBar* _toolbar2 = nullptr;
    QAction* _act_edit = nullptr;
    QAction* _act_align_l = nullptr;
    QAction* _act_align_r = nullptr;
    QAction* _act_align_t = nullptr;
    QAction* _act_align_b = nullptr;
    QAction* _act_align_ch = nullptr;
    QAction* _act_align_cv = nullptr;
    QAction* _act_space_h = nullptr;
    QAction* _act_space_v = nullptr;
    QAction* _act_connect_pipe = nullptr;
    QSpinBox* _spin_cols = nullptr;
    QSpinBox* _spin_rows = nullptr;
    QPushButton* _btn_sim_toggle = nullptr;
    QPushButton* _btn_comms = nullptr;
    QWidget* _connection_group = nullptr;  // holds the two buttons above

    // Status bar and Run-mode overlays.
    QLabel* _lbl_zone = nullptr;
    QLabel* _lbl_grid = nullptr;
    QLabel* _lbl_zoom = nullptr;
    QPushButton* _btn_ai_cost = nullptr;
    QLabel* _lbl_sim_io = nullptr;
    QLabel* _lbl_mode = nullptr;
    QLabel* _lbl_comms = nullptr;
    QPushButton* _btn_user = nullptr;
    QWidget* _comms_overlay = nullptr;
    QPushButton* _btn_io_diag = nullptr;
    QPushButton* _btn_logic_diag = nullptr;
    QLabel* _lbl_comms_overlay = nullptr;
    ShutdownMenuButton* _shutdown_menu_btn = nullptr;

    // What the window was made with (see MainWindowOptions).
    widgets::Prompter* _prompter = nullptr;
    bool _development_build = false;
    std::unique_ptr<AppContext> _own_context;
    AppContext* _context = nullptr;
    std::function<bool(const QUrl&)> _url_opener;
    PanelModelSource _panel_models;
    // The feature modules, in the order they were registered.
    std::vector<std::unique_ptr<FeatureModule>> _feature_modules;

private:
    // Names an action and makes it reachable from the window itself.
    void _register_action(QAction* action, QStringView id);
    // Connects every command of the command table to its handler (the
    // window's or a feature module's); a command without one is disabled
    // with the not-available tooltip.
    void _connect_commands();
    void _add_toolbar_item(QToolBar* bar, const ToolbarItem& item);
    QWidget* _make_connection_group(QWidget* parent = nullptr);
    QSpinBox* _make_zone_spin(bool cols, QWidget* parent = nullptr);
    // How each editor panel is built and placed when first asked for.
    void _set_panel_makers(bool runtime);
    // The side docks' header and tabs, and header and splitter; the
    // runtime's are made when the dock is first shown.
    void _fill_left_dock();
    void _fill_right_dock();
    // The data sources and hooks each panel gets right after it is created.
    void _hook_project_explorer();
    void _hook_properties_panel();
    // The steps of a project change. A new session is built for the new
    // document first (it checks what the project needs to run and may
    // throw; nothing of the open project has changed then). Then the views
    // of the open project are taken down, the new session replaces the old
    // one (whose destructor ends everything the old project ran), and the
    // new project is shown (a relative label project path is taken against
    // base_dir).
    std::unique_ptr<ProjectSession> _new_session(ProjectDocument&& doc,
                                                 std::optional<TagRoutes> tag_routes = std::nullopt,
                                                 TagCacheLinks tag_cache_links = {});
    // The load of a file read: the steps above, and the messages of the
    // read.
    void _open_loaded_project(const QString& path, ProjectLoad loaded, std::optional<TagRoutes> tag_routes,
                              TagCacheLinks tag_cache_links = {});
    void _tear_down_project();
    void _install_session(std::unique_ptr<ProjectSession> session);
    void _show_project(const QString& base_dir);

    QList<QAction*> _command_actions;
    QSet<QAction*> _unavailable_commands;
    std::vector<std::pair<QString, CommandBindings::ItemHandler>> _item_commands;
    // The project members this build reads and writes: the standard ones
    // and the feature modules' own.
    std::shared_ptr<const ProjectSections> _sections;
};

}  // namespace hmi
