// The runtime process: from its command line to its exit code.
//
// The runtime loads exactly one project, shows the main window and switches
// it at once into full-screen Run mode; closing the window ends the process.
// Exit codes: 0 when no project was chosen or the event loop ended normally
// (window closed, Run mode refused at the login), 1 when the project failed
// to load or an unhandled error escaped start-up. --help and --version print
// the usage or the version and exit with 0 before anything starts.
#pragma once

#include "shell/power_command.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

class QApplication;

namespace hmi {

class MainWindow;
class ReadAhead;

namespace widgets {
class Prompter;
}

inline constexpr QStringView FREEZE_DUMP_FILE_NAME = u"freeze_dump.log";

// The steps of the start, in order, as start_runtime_window reports them.
enum class RuntimeStartPhase {
    WindowBuilt,     // the window exists (the project file may still be read)
    ProjectRead,     // the file is read and parsed, its tag routes compiled
    ProjectLoaded,   // the project is the window's, its first screen shown
    Shown,           // the window is shown
    RunModeEntered,  // Run mode is entered, on the event loop's first turn
};

struct RuntimeStart {
    QString app_dir;            // folder of the executable
    QStringList args;           // command-line arguments after the program path
    widgets::Prompter* prompter = nullptr;  // every dialog goes through it
    PowerCommandRunner power_command_runner;  // null: real processes
    // Hears each phase of the window's start as it ends; may be null.
    std::function<void(RuntimeStartPhase)> on_phase;
};

// "RUNTIME_VERSION 1.11.243": the label of the log's start record and the
// hang watchdog's start entry.
QString runtime_version_label();

// The wait for a project file still being read: the first screen and the
// tag list, handed over ahead of the rest (ReadAhead), go to the window as
// each is parsed. The canvas builds the screen's widgets, which the load
// takes when the screen is still as it was then, and the features make
// their views of the tags, before the load.
void serve_read_ahead(MainWindow& window, ReadAhead& ahead);

// Shows the load's "Project Format Warning" and load warnings, when it set
// them; none once a stop signal has been caught.
void show_format_warning(MainWindow& window, widgets::Prompter& prompter);

struct RuntimeWindowStart {
    QString path;                           // the project file
    widgets::Prompter* prompter = nullptr;  // every dialog goes through it
    PowerCommandRunner power_command_runner;  // null: real processes
    // Hears each phase as it ends (the benchmark times them); may be null.
    std::function<void(RuntimeStartPhase)> on_phase;
};

// The runtime's start from the project path to the shown window: the file is
// read (and its tag routes compiled) on a worker while the window is built,
// then loaded into the window as its current file; the load's warnings are
// shown, the title set, the window shown, and Run mode is scheduled for the
// event loop's first turn (_enter_run_mode). A failed load is logged and
// shown ("Failed to load project:" and the message) and gives null. Errors
// other than a failed load propagate.
std::unique_ptr<MainWindow> start_runtime_window(QApplication& app, RuntimeWindowStart start);

// Runs the runtime after the application object exists (logs, watchdog,
// palette, project path, window, load, Run mode) until its event loop ends;
// returns the exit code. Errors other than a failed load propagate.
int run_runtime(QApplication& app, const RuntimeStart& start);

// Switches the shown window into Run mode exactly as the Edit/Run action
// does. Refused (the action unchecked again, at the login): the window
// closes and the event loop quits. Else the devices connect and the window
// is pinned to its screen.
void _enter_run_mode(QApplication& app, MainWindow& window);

// The process entry: the handlers of unhandled errors, the application and
// run_runtime. prompter null: the real dialogs.
int runtime_main(int argc, char** argv, widgets::Prompter* prompter = nullptr,
                 std::function<void(RuntimeStartPhase)> on_phase = {});

}  // namespace hmi
