// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace hmi::test {

// Path of a fixture under tests/data.
QString data_path(const QString& relative);

// Reads a whole file; empty when it cannot be read.
QByteArray read_file(const QString& path);
// Writes a whole file (creating parent folders); false on failure.
bool write_file(const QString& path, const QByteArray& bytes);

// Runs a program and returns its standard output; *exit_code gets its exit
// code (-1 when it could not be started or timed out).
QByteArray run_program(const QString& program, const QStringList& args,
                       const QByteArray& stdin_bytes = {}, int* exit_code = nullptr,
                       int timeout_ms = 60000);

// What a run of this test executable in a child process gave.
struct ChildTestRun {
    bool finished = false;  // exited normally with code 0
    int passed = -1;        // the count of passed tests GoogleTest printed, -1 when none
    QString output;         // standard output and error, merged
};
// Runs the GoogleTest cases of this executable that `filter` selects in a
// child process, with the given environment variables added (TZ, LC_ALL ...).
ChildTestRun run_tests_in_child(const QString& filter, const QList<QPair<QString, QString>>& environment);

// How long a test waits for an event it needs (a thread's, a process's or
// a peer's) before it takes the test for hung. It only ends a test that
// hangs: no verdict may rest on how fast the machine is, so it is minutes,
// not the seconds the event takes on a busy machine.
inline constexpr std::chrono::milliseconds HANG_GUARD = std::chrono::minutes(3);
// The same for Qt's waitFor...(int msecs).
inline constexpr int HANG_GUARD_MS = int(HANG_GUARD.count());

// Waits until pred() holds or the deadline passes, processing Qt events;
// returns pred()'s last result. Use instead of sleeps. A test that asserts
// that something does not happen passes its own short deadline.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline = HANG_GUARD);

// Sets an environment variable for its own life, or unsets it (a null
// value); the old value comes back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

}  // namespace hmi::test
