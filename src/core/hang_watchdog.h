// Records where the program was stuck when the GUI thread stops responding,
// without a debugger, a terminal or any action by the operator.
//
// Two independent mechanisms, both harmless in normal operation:
//  - register_sigusr1: `kill -USR1 <pid>` writes the stack of every thread to
//    standard error. The signal handler only wakes a dumper thread; the stacks
//    are never written from inside the handler.
//  - start_hang_watchdog: a heartbeat timer on the GUI thread and a watcher
//    thread; the first time the GUI thread has been silent for more than
//    5.0 s, one entry with every thread's stack is appended to freeze_dump.log.
//    One hang, however long, gives exactly one entry.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <string>

class QCoreApplication;
class QTimer;

namespace hmi {

// Interval of the heartbeat timer.
inline constexpr int HEARTBEAT_MS = 1000;
// Seconds without a heartbeat after which the GUI thread counts as hung
// (strictly more).
inline constexpr double HANG_THRESHOLD_S = 5.0;
// The watcher's pause between two checks.
inline constexpr std::chrono::milliseconds HANG_CHECK_PERIOD{2000};

// Installs the SIGUSR1 handler (replacing any earlier one) and its dumper
// thread. Safe to call more than once; a no-op where SIGUSR1 does not exist.
void register_sigusr1();

// Appends the start entry to log_path, starts the heartbeat timer (a child of
// app, returned) and the watcher thread. A log_path that cannot be written
// only means no entries. The watcher ends when the timer is destroyed.
QTimer* start_hang_watchdog(QCoreApplication* app, const QString& log_path,
                            const QString& version_label);

// Names the calling thread as stack dumps and debuggers show it (at most 15
// characters on Linux).
void name_this_thread(const char* name);
// The stack of every thread of the process, most recent call first, each
// with its thread id and name; the calling thread is marked as the current one.
std::string dump_all_thread_stacks();

namespace detail {
// Timing of a watchdog; tests shorten it.
struct HangWatchdogTiming {
    std::chrono::milliseconds heartbeat{HEARTBEAT_MS};
    double threshold_s = HANG_THRESHOLD_S;
    std::chrono::milliseconds check_period = HANG_CHECK_PERIOD;
    // When set, incremented after every check of the watcher.
    std::atomic<int>* checks = nullptr;
};
QTimer* start_hang_watchdog(QCoreApplication* app, const QString& log_path,
                            const QString& version_label, const HangWatchdogTiming& timing);
}  // namespace detail

}  // namespace hmi
