// SIGTERM and SIGINT end the runtime, and the designer, the way closing the
// main window does, so that a service manager can stop a panel cleanly (the
// SHUTDOWN routine runs and retained values are written) and a designer
// stopped by its session or a terminal ends through its own close: its
// project is saved where it has a file, its helpers' files are removed and
// SSH logins in progress end.
//
// The signal handler only sets a flag and writes one byte to a pipe; the
// event loop reads the byte and does the rest on the GUI thread: open modal
// dialogs (the login loop, message boxes, the keypad) are rejected, the
// window closes without a question, and the application quits. A shutdown
// that has not ended within the limit ends the process, so a stop never
// hangs a service manager.
#pragma once

#include <chrono>
#include <functional>

class QApplication;

namespace hmi {

class MainWindow;

// How long a signalled shutdown may take before the process ends anyway.
inline constexpr std::chrono::seconds STOP_SIGNAL_SHUTDOWN_LIMIT{20};

// Catches SIGTERM and SIGINT from now on, before the window exists: a
// signal during the program's start or the project's load is kept for the
// window (and cuts the build of a large screen short) instead of ending the
// process at once, without the normal close. A box the start shows
// meanwhile is rejected, and the start shows no more. Called first thing in
// main, before the application exists (a signal caught then waits for it),
// and again once the application is made, which then reads the signals;
// install_stop_signal_handlers calls it too.
void catch_stop_signals();

// Hands the caught stop signals to this window; once per process. A signal
// arms the time limit and runs stop_runtime_for_signal; further signals
// while the shutdown runs are ignored.
void install_stop_signal_handlers(QApplication& app, MainWindow& window);

// What a stop signal does, on the GUI thread: rejects the modal dialogs,
// closes the window from the event loop (the designer's close then asks
// nothing), then calls `quit` (the application's quit; tests run without a
// main loop and pass none).
void stop_runtime_for_signal(MainWindow& window, int signal_number, std::function<void()> quit = {});

}  // namespace hmi
