// Construction of the main window: every member with its blank-project
// value, the timers, then the builders in their fixed order.
#include "shell/main_window.h"
#include "shell/window_logic_hooks.h"

#include "shell/ai_assistant_panel.h"
#include "widgets/base/canvas.h"
#include "project/project_document.h"
#include "core/record.h"
#include "core/version.h"
#include "kit/window_services.h"
#include "shell/custom_colors.h"
#include "shell/feature_modules.h"
#include "shell/panel_model_source.h"
#include "shell/screen_bar.h"
#include "dialogs/prompter.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace hmi {

QSize initial_window_size(const QRect& available, QSize preferred)
{
    return available.isEmpty() ? preferred : preferred.boundedTo(available.size());
}

MainWindow::MainWindow(MainWindowOptions options) : QMainWindow(nullptr)
{
    // The executables give the real dialogs, tests a recording prompter.
    _prompter = options.prompter ? options.prompter : &widgets::unset_prompter();
    _development_build = options.development_build;
    _context = options.context;
    if (!_context) {
        _own_context = std::make_unique<AppContext>();
        _own_context->set_custom_colors_io(custom_colors::dialog_io());
        _context = _own_context.get();
    }
    _power_ctl = std::make_unique<PowerMenuController>(
        *_feature_host, options.power_command_runner ? std::move(options.power_command_runner)
                                            : PowerCommandRunner(&start_power_command));
    _url_opener = options.url_opener ? std::move(options.url_opener)
                                     : std::function<bool(const QUrl&)>(&QDesktopServices::openUrl);

    setWindowTitle(QStringLiteral("Tornelo Studio v") + QLatin1StringView(DEVTOOL_VERSION) +
                   QStringLiteral(" \u2014 Untitled"));
    // Panels and laptops run from 800x480 up: a window larger than its screen
    // would hide its buttons, property pane and status bar. It stays resizable.
    resize(initial_window_size(screen() ? screen()->availableGeometry() : QRect()));

    // The project of a new window: a fresh one-screen list and every other
    // member at its default (New and Close Project give the fuller blank
    // project of blank_project).
    // The features of this build and the project members they own.
    _feature_modules = options.feature_modules ? std::move(*options.feature_modules) : make_feature_modules();
    _sections = project_sections_of(_feature_modules);

    ProjectDocument doc(_sections);
    doc.set(u"screens", List{Value(Dict{
        {QStringLiteral("screen_id"), 1},
        {QStringLiteral("name"), QStringLiteral("Screen 1")},
        {QStringLiteral("canvas"), Dict()},
    })});
    _attach_tag_routing();
    _install_session(_new_session(std::move(doc)));

    // Devices.
    _sim_ctl->read_preference();

    // Undo debounce: a burst of nudges or property edits becomes one undo step.
    _undo_debounce = new QTimer(this);
    _undo_debounce->setObjectName(QStringLiteral("_undo_debounce"));
    _undo_debounce->setInterval(UNDO_DEBOUNCE_MS);
    _undo_debounce->setSingleShot(true);
    connect(_undo_debounce, &QTimer::timeout, this, [this] { _canvas->save_snapshot(); });

    // Before the panels that open logic windows; the features fill its
    // factory when the commands are bound.
    _attach_logic_controller();
    // The features' own panels, which the layout places as it builds them.
    _feature_host->publish_window_parts(_feature_modules);
    _build_ui(options.runtime);
    _canvas->set_host(_canvas_host.get());
    _build_menu(options.runtime);
    _build_toolbar(options.runtime);
    _build_statusbar(options.runtime);
    // The runtime is full screen in Run mode, where the menu bar, toolbars
    // and status bar are hidden: they stay hidden until it leaves full
    // screen, so its show neither measures nor lays out their texts.
    if (options.runtime)
        _set_chrome_visible(false);
    _wire_signals();
    // The commands are bound and the logic windows registered: what each
    // feature offers the others can be published.
    _feature_host->publish_services(_feature_modules);
    attach_cross_reference(*this);
    _canvas->set_combo_items(_context->combo_items());
    _ai->update_cost_label();
    // The panel models are their feature's, over the context's one model
    // database of the process, which the feature puts there when the window
    // offers models and the context has none.
    PanelModels* model_feature = _feature_host->services().find<PanelModels>();
    if (model_feature && (options.installation_panel_models || options.panel_models_db_path))
        model_feature->use_database(options.panel_models_db_path);
    _panel_models = std::move(options.panel_models);
    if (!_panel_models.list_models && model_feature && _context->panel_models())
        _panel_models = panel_model_source(_feature_host->services());

    // Show the blank project; the undo history starts from the blank screen.
    // The canvas holds the first screen, so a save stores it there.
    _screens_ctl->canvas_screen_id = _doc().screens()[0].as_dict().get(u"screen_id");
    _screen_bar->refresh(_doc().screens(), _screens_ctl->current_screen);
    _refresh_project_explorer();
    // Restored through the application context, the custom colours' one
    // owner in the process.
    _context->load_custom_colors(custom_colors::stored_swatches());
    _canvas->save_snapshot();
}

MainWindow::~MainWindow()
{
    // The session ends what the project runs before the views go: its
    // servers, drivers and workers stop, and nothing of it reaches the
    // window afterwards.
    _feature_host->services().clear();
    _popups_ctl->detach();
    // An AI worker may keep the ledger past the window.
    if (_session)
        _ai->forget(*_session);
    _session.reset();
    // The shelved panels go while the window they talk to is whole; no
    // panel is built any more.
    _panels.close();
}

void MainWindow::_set_current_file(const std::optional<QString>& path)
{
    _session->set_file_path(path);
}

QAction* MainWindow::action(const QString& id) const
{
    for (QAction* a : _command_actions) {
        if (a->objectName() == id)
            return a;
    }
    return nullptr;
}

QList<QAction*> MainWindow::command_actions() const
{
    return _command_actions;
}

void MainWindow::_register_action(QAction* action, QStringView id)
{
    action->setObjectName(id.toString());
    // Full screen hides the menu bar and the toolbars: the window keeps every
    // command's shortcut reachable.
    addAction(action);
    _command_actions.append(action);
}

}  // namespace hmi
