// The pieces every build of the runtime builder is made of: a logged run of
// one build child, the build lock on an output folder, the check for the
// Debian packages the build takes its drivers from, and the tree copies and
// folder swaps the distributions are assembled with.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace hmi {

// A build that failed; the message is ready to show.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lines of a failed child's output that its message carries.
inline constexpr int BUILD_TAIL_LINES = 25;

// Where each relayed line goes besides the log: by default this program's
// standard output, when it has one. A throw ends the run as a relay failure.
using BuildLineEcho = std::function<void(const QByteArray& line)>;
void echo_to_stdout(const QByteArray& line);

// Starts `cmd` (program, then its arguments; no shell) in `cwd` with exactly
// `env` and this program's standard input; throws BuildError naming `tool`
// when it cannot start.
void start_build_child(QProcess& child, const QString& tool, const QStringList& cmd, const QString& cwd,
                       const QProcessEnvironment& env, QProcess::ProcessChannelMode output);

// Runs `cmd` (program, then its arguments; no shell) in `cwd` with exactly
// `env`, its standard output and error merged into one stream that is
// relayed line by line: each line (LF, CR LF and a lone CR each end one, and
// are written as LF; bytes that are not UTF-8 become U+FFFD) goes to the log
// at `log_path` (emptied first, flushed after every line) and to `echo`.
// Returns when the child exits with status 0. Otherwise throws BuildError:
// "<tool> failed (exit status N). Last output:\n\n<last 25 lines, each
// without trailing white space>\n\nFull log: <log_path>". A log that cannot
// be opened, a child that cannot start, or a relay failure throws as well;
// after a relay failure the child is killed and waited for first.
void run_compiler_logged(const QString& tool, const QStringList& cmd, const QString& cwd,
                         const QProcessEnvironment& env, const QString& log_path,
                         const BuildLineEcho& echo = echo_to_stdout);

// The build lock of one output folder: `<out_dir>/.standalone_build.lock`,
// an operating-system lock on the open file (flock), so a killed build never
// leaves it held. The file is created when missing and never deleted. Taking
// it never waits: when another holder (this process or another) has it, the
// constructor throws BuildError with the "Another … build is already
// running" text; a folder that does not exist throws with the system's error.
class StandaloneBuildLock {
public:
    explicit StandaloneBuildLock(const QString& out_dir);
    ~StandaloneBuildLock();
    StandaloneBuildLock(const StandaloneBuildLock&) = delete;
    StandaloneBuildLock& operator=(const StandaloneBuildLock&) = delete;

    static QString busy_text();

private:
    int _fd = -1;
};

// A Debian package the build takes a driver's library from, and the label
// the missing-package message shows for it.
struct DriverPackage {
    QString package;
    QString label;
};
const std::vector<DriverPackage>& driver_packages();

// Whether a Debian package is installed on this machine (dpkg-query).
bool debian_package_installed(const QString& package);

// Throws BuildError naming every package of driver_packages() that
// `installed` does not find, with the install command (`root`'s
// scripts/install-deps, quoted) on the message's last line.
void check_driver_packages(const QString& root,
                           const std::function<bool(const QString&)>& installed = debian_package_installed);

// Copies the tree `from` to `to` (which must not exist): every file with its
// permission bits and times, symbolic links followed; entries whose name
// matches one of `leave_out` (shell wildcards) are left out at every depth.
// Throws BuildError naming every entry that could not be copied.
void copy_tree(const QString& from, const QString& to, const QStringList& leave_out = {});

// Puts the finished folder `built` in place at `final_dir` by renaming: an
// old folder there stays whole until the new one is in place, then goes (a
// removal that fails is logged, and the next swap removes it). Throws
// BuildError when a rename fails (the old folder then stays).
void swap_in_folder(const QString& built, const QString& final_dir);

// Deletes whatever stands at `path` (folder tree or file); nothing there is
// no error. Throws BuildError when something stays.
void remove_path(const QString& path);

}  // namespace hmi
