/*
 * Runs build tools as child processes and handles the lock, package checks and folders around a
 * build. run_compiler_logged sends the child's output line by line to a log file and an optional
 * echo, and keeps the last lines for the error it throws on failure. The copy, remove and swap
 * functions put finished folders in place, and swap_in_folder builds on remove_path. Failures here
 * are thrown as BuildError. No function takes the build lock by itself, so the caller must hold a
 * StandaloneBuildLock for as long as it needs the output folder to itself.
 */
#include "features/builds/core/build_runner.h"

#include "core/error_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hmi {

namespace {

// Cuts at the end only, so the indentation of compiler messages survives: "  note: x \n" becomes "
// note: x".
QString right_trimmed(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// Splits the child's byte stream into lines: LF, CR LF and a lone CR each
// end one. A CR LF may arrive split over two reads.
class LineSplitter {
public:
    template <typename Deliver>
    void feed(const QByteArray& bytes, Deliver&& deliver)
    {
        // The flag outlives the call, which joins a split CR LF. For the reads "a\r" and "\nb\n",
        // the CR delivers "a\n" and sets the flag, the LF that starts the second read is skipped,
        // and then "b\n" is delivered.
        for (const char c : bytes) {
            if (c == '\n' && _after_cr) {
                _after_cr = false;
                continue;
            }
            // Cleared by every other byte, so an LF is swallowed only directly after a CR:
            // "a\r\n\n" gives "a\n" and then an empty line "\n".
            _after_cr = false;
            if (c == '\n' || c == '\r') {
                _line.append('\n');
                deliver(_line);
                _line.clear();
                _after_cr = c == '\r';
                continue;
            }
            // Bytes are collected undecoded, so a UTF-8 character split over two reads is whole
            // again when its line is delivered. LF and CR never occur inside a multi-byte
            // character.
            _line.append(c);
        }
    }
    template <typename Deliver>
    void finish(Deliver&& deliver)
    {
        // A last line without an ending is delivered as it stands, with no LF added.
        if (!_line.isEmpty())
            deliver(_line);
        _line.clear();
    }

private:
    QByteArray _line;
    bool _after_cr = false;
};

QString system_error(const QString& what, const QString& path, int error)
{
    // The three texts are filled in by one call, so a percent sign in the path is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

void echo_to_stdout(const QByteArray& line)
{
    if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size()))
        return;  // no console (the windowless designer): nothing to echo to
    std::fflush(stdout);
}

void start_build_child(QProcess& child, const QString& tool, const QStringList& cmd, const QString& cwd,
                       const QProcessEnvironment& env, QProcess::ProcessChannelMode output)
{
    // The caller must pass at least a program name, as first() needs a non-empty list;
    // run_compiler_logged checks this beforehand.
    child.setProgram(cmd.first());
    child.setArguments(cmd.mid(1));
    child.setWorkingDirectory(cwd);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(output);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    child.start();
    // Waits without a time limit, so false means that the start failed, for example because the
    // program does not exist.
    if (!child.waitForStarted(-1))
        throw BuildError(QStringLiteral("%1 could not be started (%2): %3")
                             .arg(tool, cmd.first(), child.errorString())
                             .toStdString());
}

void run_compiler_logged(const QString& tool, const QStringList& cmd, const QString& cwd,
                         const QProcessEnvironment& env, const QString& log_path, const BuildLineEcho& echo)
{
    if (cmd.isEmpty())
        throw BuildError("run_compiler_logged: empty command");
    // Opened before the child starts, so a log that cannot be written stops the build before it
    // begins. Each run replaces the former log.
    QFile log(log_path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BuildError(QStringLiteral("Cannot write the build log %1: %2").arg(log_path, log.errorString()).toStdString());

    // The modifier set below runs in the forked child before the program is loaded. setpgid(0, 0)
    // gives the new group the child's own pid as its id, which is why the cleanup can reach the
    // whole group through the negative pid.
    QProcess child;
    // Its own process group, so a relay failure can stop everything it
    // started (cmake, ninja, the compilers), not only the script itself.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    // Errors and normal output arrive as one stream, so a single splitter and a single log are
    // enough.
    start_build_child(child, tool, cmd, cwd, env, QProcess::MergedChannels);

    std::deque<QString> tail;
    LineSplitter splitter;
    const auto relay = [&](const QByteArray& bytes) {
        const QString text = QString::fromUtf8(bytes);  // invalid UTF-8 becomes U+FFFD
        const QByteArray line = text.toUtf8();
        // Flushed after each line, so the log can be followed during the build. A failure here
        // throws through feed into the handler below, which stops the child.
        if (log.write(line) != line.size() || !log.flush())
            throw BuildError(QStringLiteral("Cannot write the build log %1: %2").arg(log_path, log.errorString()).toStdString());
        tail.push_back(right_trimmed(text));
        if (tail.size() > std::size_t(BUILD_TAIL_LINES))
            tail.pop_front();
        if (echo)
            echo(line);
    };
    try {
        for (;;) {
            const bool more = child.waitForReadyRead(-1);
            // Read before more is tested, so bytes that came with the end of the child are not
            // lost. After the end, one more read takes the remainder, and only then may finish
            // deliver an unended line; earlier it could cut a line in two.
            splitter.feed(child.readAll(), relay);
            if (!more) {  // the child ended or closed its output
                child.waitForFinished(-1);
                splitter.feed(child.readAll(), relay);
                splitter.finish(relay);
                break;
            }
        }
    } catch (...) {
        // The child must not run on unobserved once the caller lets go of
        // the build lock, and neither may anything it started.
        if (const qint64 pid = child.processId(); pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        // Ends the direct child even if the group could not be signalled. The pid test above
        // matters because a pid of 0 would make the signal go to the caller's own process group.
        // The wait that follows reaps the child.
        child.kill();
        child.waitForFinished(-1);
        log.close();
        throw;
    }
    child.waitForFinished(-1);
    log.close();
    // The exit code counts only after a normal exit, so a child ended by a signal is a failure
    // whatever code it reports.
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        return;
    QStringList lines;
    for (const QString& line : tail)
        lines << line;
    const QString status = child.exitStatus() == QProcess::NormalExit
                               ? QStringLiteral("exit status %1").arg(child.exitCode())
                               : QStringLiteral("killed by a signal");
    // Joined with + and not with arg, so percent signs in the tool's output stay as they are.
    throw BuildError((tool + QStringLiteral(" failed (") + status + QStringLiteral("). Last output:\n\n") +
                      lines.join(u'\n') + QStringLiteral("\n\nFull log: ") + log_path)
                         .toStdString());
}

// ---------------------------------------------------------------- the build lock

StandaloneBuildLock::StandaloneBuildLock(const QString& out_dir)
{
    // The lock is the flock on the open file, not the file's existence: a file left behind by an
    // earlier build blocks nobody. The folder must already exist, since open creates just the
    // file.
    const QString path = QDir(out_dir).filePath(QStringLiteral(".standalone_build.lock"));
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps started programs from inheriting the descriptor; otherwise one that outlived
    // the build would go on holding the lock.
    _fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (_fd < 0)
        throw BuildError(system_error(QStringLiteral("Cannot open the build lock"), path, errno).toStdString());
    // flock belongs to this open file, so a second open of the same file in
    // this process is refused as well as another process's.
    if (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(_fd);
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here by hand.
        _fd = -1;
        throw BuildError(busy_text().toStdString());
    }
}

StandaloneBuildLock::~StandaloneBuildLock()
{
    if (_fd >= 0) {
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

QString StandaloneBuildLock::busy_text()
{
    return QStringLiteral("Another CMake build is already running (from another Dev Tool window, or a build_* "
                          "script). Wait for it to finish, then try again.");
}

// ---------------------------------------------------------------- driver packages

const std::vector<DriverPackage>& driver_packages()
{
    // The protocol layers are compiled in; these are what the drivers take
    // from the system: the Modbus library, and ODBC with the FreeTDS driver
    // for SQL Server.
    static const std::vector<DriverPackage> packages{
        {QStringLiteral("libmodbus-dev"), QStringLiteral("Modbus")},
        {QStringLiteral("unixodbc-dev"), QStringLiteral("ODBC")},
        {QStringLiteral("tdsodbc"), QStringLiteral("SQL Server (SQL_READ/SQL_WRITE)")},
    };
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    return packages;
}

bool debian_package_installed(const QString& package)
{
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), package});
    // A missing dpkg-query, a crash and an unknown package all count as "not installed" and raise
    // no error here.
    if (!query.waitForFinished(-1) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // The whole status is compared, because a removed package whose settings remain is still known
    // to dpkg, with the status "deinstall ok config-files".
    return query.readAllStandardOutput().trimmed().endsWith("install ok installed");
}

void check_driver_packages(const QString& root, const std::function<bool(const QString&)>& installed)
{
    // All packages are tested before anything is thrown, so one message names everything to
    // install.
    QStringList missing;
    for (const DriverPackage& p : driver_packages()) {
        if (!installed(p.package))
            missing << p.package + QStringLiteral(" (") + p.label + u')';
    }
    if (missing.isEmpty())
        return;
    throw BuildError((QStringLiteral("Driver package(s) not installed in the build machine (Debian packages): ") +
                      missing.join(QStringLiteral(", ")) +
                      QStringLiteral(".\n\nThe compiled Runtime would ship without them. Install with:\n\"") +
                      QDir(root).filePath(QStringLiteral("scripts/install-deps")) + u'"')
                         .toStdString());
}

// ---------------------------------------------------------------- copies and swaps

namespace {

// A file's own mode bits: Qt adds the bits that apply to this user, which it
// would write back as the owner's.
QFileDevice::Permissions mode_of(const QString& path)
{
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

bool left_out(const QString& name, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        // The expression is anchored and sees the bare name: "*.log" leaves out "build.log" but
        // not "build.log.txt", and it applies at every depth of the tree.
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
            return true;
    }
    return false;
}

// Adds to failures and goes on with the next entry, so one run reports all the files that could
// not be copied.
void copy_tree_into(const QString& from, const QString& to, const QStringList& patterns, QStringList& failures)
{
    if (!QDir().mkpath(to)) {
        failures << QStringLiteral("%1 -> %2: cannot create the folder").arg(from, to);
        return;
    }
    // Hidden brings in dot files, and System brings in links whose target is gone. Without it such
    // links would be skipped silently; with it, their copy fails and is reported.
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (left_out(entry.fileName(), patterns))
            continue;
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {  // follows a link to a folder
            copy_tree_into(entry.filePath(), target, patterns, failures);
            continue;
        }
        QFile source(entry.filePath());
        // QFile::copy does not overwrite, so a file already present in the target folder ends up
        // among the failures.
        if (!source.copy(target)) {
            failures << QStringLiteral("%1 -> %2: %3").arg(entry.filePath(), target, source.errorString());
            continue;
        }
        // The times first, while the copy is writable, then the source's mode.
        QFile copy(target);
        // The copy may have taken over a read-only mode such as 0444, which would stop the open
        // below.
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (copy.open(QIODevice::ReadWrite)) {
            copy.setFileTime(entry.lastModified(), QFileDevice::FileModificationTime);
            copy.setFileTime(entry.lastRead(), QFileDevice::FileAccessTime);
            copy.close();
        }
        copy.setPermissions(mode_of(entry.canonicalFilePath()));
    }
    // Set after the contents: a source folder without write permission, such as 0555, would
    // otherwise block creating the files inside its copy.
    QFile(to).setPermissions(mode_of(from));
}

}  // namespace

void copy_tree(const QString& from, const QString& to, const QStringList& leave_out)
{
    // Without this test a missing source would list as empty and pass for a successful copy of
    // nothing.
    if (!QFileInfo(from).isDir())
        throw BuildError(QStringLiteral("Not a folder: %1").arg(from).toStdString());
    QStringList failures;
    copy_tree_into(from, to, leave_out, failures);
    if (!failures.isEmpty())
        throw BuildError((QStringLiteral("The copy of %1 failed:\n").arg(from) + failures.join(u'\n')).toStdString());
}

void remove_path(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link does not "exist" but still occupies the name, so it is removed as well.
    // Nothing at the path counts as success.
    if (!info.exists() && !info.isSymLink())
        return;
    // A link to a folder is removed as a link, and the contents of the folder it points to are
    // untouched.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        throw BuildError(QStringLiteral("Cannot remove %1").arg(path).toStdString());
}

void swap_in_folder(const QString& built, const QString& final_dir)
{
    // With built "/out/rt.new" and final_dir "/out/rt": "/out/rt.old" is cleared, "rt" becomes
    // "rt.old", "rt.new" becomes "rt", and "rt.old" is removed. Both folders should be on one file
    // system, since the swap works by renaming.
    const QString old = final_dir + QStringLiteral(".old");
    // A leftover from an earlier swap must go first, or the rename to this name would fail.
    remove_path(old);
    // Noted before any rename, as it later decides whether there is something to put back or to
    // clear away.
    const bool had_old = QFileInfo::exists(final_dir) || QFileInfo(final_dir).isSymLink();
    if (had_old && !QDir().rename(final_dir, old))
        throw BuildError(QStringLiteral("Cannot move the old folder aside: %1").arg(final_dir).toStdString());
    // If this fails, the old folder is renamed back, so that final_dir can hold the earlier build
    // again before the error is thrown.
    if (!QDir().rename(built, final_dir)) {
        if (had_old)
            QDir().rename(old, final_dir);
        throw BuildError(QStringLiteral("Cannot put the new folder in place: %1").arg(final_dir).toStdString());
    }
    // The new folder is in place: the build succeeded whatever becomes of
    // the old one, and the next swap tries again to remove it.
    if (had_old) {
        // A failed removal is only logged, so the caller sees the swap as done.
        try {
            remove_path(old);
        } catch (const BuildError& e) {
            get_logger(u"builds").warning("%s", QString::fromUtf8(e.what()));
        }
    }
}

}  // namespace hmi
