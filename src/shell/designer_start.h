// The designer process: `tornelo-designer [project] [--run]`.
//
// With a project the window opens it in Edit mode as File > Open does; with
// --run it goes straight to Run mode (after a successful load, or on the
// blank project when none was given). A project that fails to load is
// reported and the designer opens on the blank project. --help and --version
// print the usage or the version and end the process before anything starts.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace hmi {

class MainWindow;

namespace widgets {
class Prompter;
}

struct DesignerArgs {
    std::optional<QString> project;  // the first argument not beginning with "--"
    bool run = false;                // --run
};

DesignerArgs parse_designer_args(const QStringList& args);

// Builds the designer's window for the command-line arguments (after the
// program path), loads the project, shows the window and, with --run,
// schedules the switch to Run mode on the first turn of the event loop.
std::unique_ptr<MainWindow> start_designer(const QStringList& args, widgets::Prompter& prompter);

// The process entry. prompter null: the real dialogs. on_started, when
// given, is called on the first turn of the event loop with the window.
int designer_main(int argc, char** argv, widgets::Prompter* prompter = nullptr,
                  const std::function<void(MainWindow&)>& on_started = {});

}  // namespace hmi
