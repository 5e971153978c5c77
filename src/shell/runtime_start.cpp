#include "shell/runtime_start.h"

#include "shell/app_setup.h"
#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/hang_watchdog.h"
#include "core/project_paths.h"
#include "core/stop_request.h"
#include "core/user_docs.h"
#include "core/version.h"
#include "shell/crash_handler.h"
#include "shell/feature_modules.h"
#include "shell/main_window.h"
#include "dialogs/prompter.h"
#include "shell/runtime_stop_signals.h"
#include "shell/window_pinning.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QTimer>

#include <exception>
#include <future>
#include <memory>
#include <vector>

namespace hmi {

QString runtime_version_label()
{
    return QStringLiteral("RUNTIME_VERSION ") + QLatin1StringView(RUNTIME_VERSION);
}

void serve_read_ahead(MainWindow& window, ReadAhead& ahead)
{
    ahead.serve(
        [&window](const Value& screen) {
            // The load shows the first screen: its widgets are built and
            // styled now, while the rest of the project is read. Read only:
            // the read goes on with this record.
            if (!screen.is_dict())
                return;
            const Dict record = screen.as_dict();
            if (const Value* canvas = record.find(u"canvas"); canvas && canvas->is_dict())
                window._canvas->prebuild(canvas->as_dict());
        },
        [&window](const List& tags) {
            for (const std::unique_ptr<FeatureModule>& module : window._feature_modules)
                module->tags_read_ahead(tags);
        });
}

namespace {

// The runtime's load: the file read on the worker into the window and its
// path as the current file, in one guard. An error of the read arrives here
// through the future, as it was thrown.
bool load_project_guarded(MainWindow& window, const QString& path, widgets::Prompter& prompter,
                          ReadAhead& ahead, std::future<PreparedProject>& read,
                          const std::function<void(RuntimeStartPhase)>& on_phase)
{
    try {
        // The wait for the read builds the first screen's widgets and makes
        // the features' views of the tags, each once it is parsed.
        serve_read_ahead(window, ahead);
        PreparedProject prepared = read.get();
        if (on_phase)
            on_phase(RuntimeStartPhase::ProjectRead);
        window._load_project(path, std::move(prepared));
        window._set_current_file(path);
        return true;
    } catch (const std::exception& e) {
        get_logger(u"crash").exception("Failed to load project %s", path);
        // A stop asked for during the load is not held by a box.
        if (!stop_requested())
            prompter.critical(&window, QStringLiteral("Error"),
                              QStringLiteral("Failed to load project:\n") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace

void show_format_warning(MainWindow& window, widgets::Prompter& prompter)
{
    // A stop signal rejects the box that is open and skips the rest: the
    // runtime is closing.
    if (window._format_compat_warning && !stop_requested())
        prompter.warning(&window, QStringLiteral("Project Format Warning"), *window._format_compat_warning);
    for (const QString& warning : window._load_warnings) {
        if (stop_requested())
            break;
        prompter.warning(&window, LOAD_WARNING_TITLE.toString(), warning);
    }
}

void _enter_run_mode(QApplication& app, MainWindow& window)
{
    // The same state change as the operator's F5: the whole Run-mode entry,
    // the login included, runs before this returns.
    window._act_edit->setChecked(true);
    if (!window._act_edit->isChecked()) {
        // The refused entry has closed the window already.
        if (window.isVisible())
            window.close();
        app.quit();
        return;
    }
    window._auto_connect_on_startup();
    _pin_window_to_screen(&window, &app);
}

std::unique_ptr<MainWindow> start_runtime_window(QApplication& app, RuntimeWindowStart start)
{
    widgets::Prompter& prompter = *start.prompter;
    const std::function<void(RuntimeStartPhase)>& on_phase = start.on_phase;
    const QString& path = start.path;

    // The file is read while the window is built: the read needs only the
    // project members this build knows, which come from its feature modules.
    std::vector<std::unique_ptr<FeatureModule>> modules = make_feature_modules();
    const auto ahead = std::make_shared<ReadAhead>();
    std::future<PreparedProject> read =
        std::async(std::launch::async, [path, sections = project_sections_of(modules), ahead] {
            return prepare_project_file(path, sections, 0, ahead.get());
        });

    MainWindowOptions options;
    options.prompter = &prompter;
    options.power_command_runner = std::move(start.power_command_runner);
    options.feature_modules = std::move(modules);
    options.runtime = true;
    auto window = std::make_unique<MainWindow>(std::move(options));
    if (on_phase)
        on_phase(RuntimeStartPhase::WindowBuilt);
    // The window's own widgets look the same whatever the project: their
    // styles are resolved while the worker is still reading, instead of at
    // the show after the load. What the load adds is styled when shown.
    window->ensurePolished();
    // Their sizes too, the screen bar's and the canvas area's; the menu bar,
    // toolbars and status bar are hidden until full screen is left, and
    // measured then.
    if (QLayout* layout = window->layout())
        layout->activate();
    if (!load_project_guarded(*window, path, prompter, *ahead, read, on_phase))
        return nullptr;
    show_format_warning(*window, prompter);
    window->setWindowTitle(QStringLiteral("Tornelo Runtime v%1 \u2014 %2")
                               .arg(QLatin1StringView(RUNTIME_VERSION), path));
    window->_runtime_mode = true;
    // The deployed runtime never simulates, whatever the designer saved.
    window->_sim_ctl->update_ui();
    if (on_phase)
        on_phase(RuntimeStartPhase::ProjectLoaded);
    // Maximising and full screen are left to Run mode and the pinning.
    window->show();
    if (on_phase)
        on_phase(RuntimeStartPhase::Shown);
    // Run mode starts on the first turn of the event loop, after the show.
    MainWindow* w = window.get();
    QTimer::singleShot(0, w, [&app, w, on_phase] {
        _enter_run_mode(app, *w);
        if (on_phase)
            on_phase(RuntimeStartPhase::RunModeEntered);
    });
    return window;
}

int run_runtime(QApplication& app, const RuntimeStart& start)
{
    widgets::Prompter& prompter = *start.prompter;
    const QString label = runtime_version_label();
    const QString log_dir = resolve_log_dir(start.app_dir);
    setup_logging(log_dir, label);
    start_hang_watchdog(&app, join_path(log_dir, FREEZE_DUMP_FILE_NAME), label);
    apply_light_palette(app);
    // Before any project is read: the user's demo copy may be the one to open.
    refresh_installed_demos(start.app_dir);

    const std::optional<QString> path =
        resolve_project_path(start.app_dir, start.args, [&prompter](const QString& start_dir) {
            return std::optional<QString>(prompter.get_open_file_name(
                nullptr, OPEN_PROJECT_CAPTION.toString(), start_dir, PROJECT_FILE_FILTER.toString()));
        });
    if (!path)
        return 0;

    // A stop signal waits for the window: a large screen's build gives up
    // its rest, and the window closes the normal way.
    catch_stop_signals();
    RuntimeWindowStart window_start;
    window_start.path = *path;
    window_start.prompter = &prompter;
    window_start.power_command_runner = start.power_command_runner;
    window_start.on_phase = start.on_phase;
    const std::unique_ptr<MainWindow> window = start_runtime_window(app, std::move(window_start));
    if (!window)
        return 1;
    install_stop_signal_handlers(app, *window);
    end_with_main_window(*window);
    return app.exec();
}

namespace {

constexpr QStringView RUNTIME_USAGE =
    u"Usage: tornelo-runtime [PROJECT.hmi]\n"
    u"\n"
    u"Starts the runtime on the project given, in full-screen Run mode. Without one\n"
    u"it opens the only project in the Projects folder beside the program, or asks\n"
    u"which project to open.\n"
    u"\n"
    u"  --help      print this help and exit\n"
    u"  --version   print the version and exit\n"
    u"\n"
    u"Without a display, set QT_QPA_PLATFORM=offscreen to run without X.";

}  // namespace

int runtime_main(int argc, char** argv, widgets::Prompter* prompter, std::function<void(RuntimeStartPhase)> on_phase)
{
    // Before anything else: a stop signal at any moment of the start ends
    // the runtime as one after it does.
    catch_stop_signals();
    if (answer_help_or_version(argc, argv, RUNTIME_USAGE,
                               QStringLiteral("tornelo-runtime ") + QLatin1StringView(RUNTIME_VERSION)))
        return 0;
    register_sigusr1();
    install_terminate_handler();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Outlives the application, which reports through it until its end.
    widgets::QtPrompter real_prompter;
    widgets::Prompter& p = prompter ? *prompter : real_prompter;
    GuardedApplication app(argc, argv);
    app.set_prompter(&p);
    catch_stop_signals();  // the application reads them from now on
    try {
        configure_application(app, RUNTIME_APPLICATION_NAME);
        RuntimeStart start;
        start.app_dir = application_dir();
        start.args = QCoreApplication::arguments().mid(1);
        start.prompter = &p;
        start.on_phase = std::move(on_phase);
        return run_runtime(app, start);
    } catch (...) {
        report_unhandled_exception(std::current_exception(), &p);
        return 1;
    }
}

}  // namespace hmi
