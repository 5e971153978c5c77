/*
 * Runs one command on a device by starting the system's ssh client as a child process and turning
 * its exit status and error text into exceptions. run_remote_command gets its arguments from
 * client_options, then alternates between waiting in short slices and draining standard output
 * until the client ends, a time limit passes or the output cap is exceeded. Each slice also polls
 * the PasswordFeed, which therefore has to exist before the options are built and outlive the
 * process. forget_device_host_key edits the same store of pinned keys that client_options passes
 * to the client.
 */
#include "comms/ssh/ssh_session.h"

#include "core/app_paths.h"
#include "core/stop_request.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hmi::comms::ssh {

namespace {

// The helper the client runs when the device asks for the password: it
// prints what the pipe beside it gives. The password is never an argument,
// never in a file and never in the environment of a client that stays in
// the background (a control master) after the login. A helper whose feeder
// died gives up after a minute instead of holding the client for ever.
QByteArray askpass_script(const QString& pipe)
{
    // Nothing can be escaped inside single quotes in sh, so each quote in the path closes the
    // string, adds a double-quoted quote and opens it again: it's becomes 'it'"'"'s'.
    QString quoted = pipe;
    quoted.replace(u'\'', QStringLiteral("'\"'\"'"));
    return "#!/bin/sh\nexec timeout 60 cat -- '" + quoted.toUtf8() + "'\n";
}

// How often a waiting login or command looks at the password pipe and for
// a stop signal.
constexpr std::chrono::milliseconds WAIT_SLICE{50};

// One helper reads until the writer closes; a second write soon after could
// reach the same helper, which would take only its first line anyway.
constexpr std::chrono::milliseconds RESERVE_AFTER{200};

// Taken from the steady clock, so a change of the system time cannot stretch or shorten the
// RESERVE_AFTER pause.
qint64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A reader gone between the open and the write must not end this program
// with SIGPIPE: the signal is held back for this thread and taken if the
// write raised it.
void write_without_sigpipe(int fd, const QByteArray& data)
{
    sigset_t pipe_set;
    sigset_t old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not this function's to take, so it stays for
    // whoever handles it.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, data.constData(), size_t(data.size()));
    if (n < 0 && errno == EPIPE && !was_pending) {
        const timespec zero{};
        // The zero time-out takes the signal without waiting. This has to happen before the old
        // mask returns, since unblocking would deliver it.
        sigtimedwait(&pipe_set, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
}

// Repeats `wait` in slices until it succeeds, the limit passes or the process ends. The last slice
// shrinks to what is left: at 14980 ms of 15000 it is 20 ms, not 50. The feed and the stop signal
// come before the time check, so even a limit of zero serves the password once, then returns false
// without calling `wait`.
template <class Wait>
bool wait_sliced(QProcess& proc, std::chrono::milliseconds limit, PasswordFeed* feed, bool stoppable, Wait wait)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (feed)
            feed->serve();
        if (stoppable)
            end_if_stopping(proc);
        const qint64 left = limit.count() - waited.elapsed();
        if (left <= 0)
            return false;
        if (wait(int(std::min<qint64>(left, WAIT_SLICE.count()))))
            return true;
        // An ended process makes `wait` fail at once, so without this test the loop would spin
        // until the limit.
        if (proc.state() == QProcess::NotRunning)
            return false;
    }
}

// The client reads an -o value like a line of its configuration file, where a space separates
// words. The quotes keep a value such as "my store" in one piece.
QString quoted_option(const QString& key, const QString& value)
{
    QString v = value;
    v.replace(u'"', QStringLiteral("\\\""));
    return key + QStringLiteral("=\"") + v + u'"';
}

// ConnectTimeout takes whole seconds, so this rounds up and never gives less than 1: 1500 ms
// becomes 2, 15000 ms stays 15, and 0 becomes 1.
long long whole_seconds(std::chrono::milliseconds ms)
{
    return std::max<long long>(1, (ms.count() + 999) / 1000);
}

}  // namespace

// Does not throw: each failing step returns early and leaves valid_ false, which client_options
// checks before it relies on the helper. The newline ends the password line that the helper
// prints.
PasswordFeed::PasswordFeed(const QString& password) : line_((password + u'\n').toUtf8())
{
    if (!dir_.isValid())
        return;
    pipe_ = dir_.filePath(QStringLiteral("pipe"));
    if (::mkfifo(QFile::encodeName(pipe_).constData(), S_IRUSR | S_IWUSR) != 0)
        return;
    QFile helper(dir_.filePath(QStringLiteral("askpass")));
    const QByteArray script = askpass_script(pipe_);
    // The script is made executable only after its full content is flushed. The local QFile closes
    // it when the constructor returns, before a client can run it; Linux refuses to execute a file
    // still open for writing.
    if (!helper.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        helper.write(script) != script.size() || !helper.flush() ||
        !helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return;
    valid_ = true;
}

PasswordFeed::~PasswordFeed()
{
    if (!pipe_.isEmpty()) {
        // A helper blocked on opening the pipe is released by this open and reads end-of-file
        // after the close. O_NONBLOCK makes the open fail instead of hanging when no helper waits.
        const int fd = ::open(QFile::encodeName(pipe_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    line_.fill('\0');
}

QString PasswordFeed::helper() const
{
    return dir_.filePath(QStringLiteral("askpass"));
}

void PasswordFeed::serve()
{
    if (!valid_)
        return;
    // A served_at_ of -1 means not served yet. After serving at 1000 ms, calls at 1050 and 1150
    // return here and one at 1200 goes on.
    const qint64 now = now_ms();
    if (served_at_ >= 0 && now - served_at_ < RESERVE_AFTER.count())
        return;
    // Opens only while a helper has the other end open (else ENXIO), so the
    // password never waits in the pipe for whoever comes.
    const int fd = ::open(QFile::encodeName(pipe_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    write_without_sigpipe(fd, line_);
    ::close(fd);
    served_at_ = now;
}

void stop_client(QProcess& proc)
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished();
    }
}

void end_if_stopping(QProcess& proc)
{
    if (!stop_requested())
        return;
    // The client is ended before the throw, so it is no longer running while the caller handles
    // the exception.
    stop_client(proc);
    throw DeviceDeployError("Stopped: this program is closing.");
}

bool wait_for_ready_read(QProcess& proc, std::chrono::milliseconds limit, PasswordFeed* feed, bool stoppable)
{
    // QProcess reports newly arrived data only, so a caller should read everything available after
    // each true result before waiting again.
    return wait_sliced(proc, limit, feed, stoppable, [&proc](int ms) { return proc.waitForReadyRead(ms); });
}

bool wait_for_finished(QProcess& proc, std::chrono::milliseconds limit, PasswordFeed* feed)
{
    return wait_sliced(proc, limit, feed, true, [&proc](int ms) { return proc.waitForFinished(ms); });
}

void throw_client_failure(const SshLogin& login, const QByteArray& err_bytes)
{
    const QString err = QString::fromUtf8(err_bytes);
    // Host key trouble is tested first, so output that also holds "Permission denied" is still
    // reported as a key problem.
    if (err.contains(u"REMOTE HOST IDENTIFICATION HAS CHANGED") || err.contains(u"Host key verification failed"))
        throw HostKeyChangedError(login.host, login.port);
    if (err.contains(u"Permission denied"))
        throw DeviceDeployError("Authentication failed \u2014 check the username/password.");
    QString reason;
    // Keeps the last line that says something, as the client prints its final reason last. "ssh:
    // connect to host panel port 22: Connection refused" ends up as the text after "ssh: ".
    for (const QString& line : err.split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(u"Warning: Permanently added"))
            reason = t;
    }
    if (reason.startsWith(u"ssh: "))
        reason = reason.mid(5);
    if (reason.isEmpty())
        reason = QStringLiteral("the SSH client gave up without a reason");
    throw DeviceDeployError((QStringLiteral("Could not connect to ") + login.host + u':' + QString::number(login.port) +
                             QStringLiteral(": ") + reason)
                                .toStdString());
}

HostKeyChangedError::HostKeyChangedError(const QString& host, int port)
    : DeviceDeployError((host + u':' + QString::number(port) +
                         QStringLiteral(" presented a different SSH host key than it did last time this device was "
                                        "deployed to. Either the device was re-imaged or replaced, or something is "
                                        "intercepting the connection. If you re-imaged/replaced it on purpose, click "
                                        "\"Forget saved host key\" and try again."))
                            .toStdString())
{
}

QString default_known_hosts_path()
{
    return join_path(app_data_dir(true), u"ssh_known_hosts");
}

QString known_hosts_name(const QString& host, int port)
{
    // This has to match the client's own spelling in the store, because forget_device_host_key
    // compares names exactly: "panel" on port 2222 is "[panel]:2222".
    return port == 22 ? host : u'[' + host + QStringLiteral("]:") + QString::number(port);
}

QStringList client_options(const SshLogin& login, const SshOptions& options, PasswordFeed* feed,
                           QProcessEnvironment& env)
{
    const QString known_hosts = options.known_hosts_path.isEmpty() ? default_known_hosts_path()
                                                                   : options.known_hosts_path;
    // Reading /dev/null as configuration keeps the user's and the system's ssh settings out of the
    // login.
    QStringList args{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                     QStringLiteral("Port=%1").arg(login.port)};
    if (!login.username.isEmpty())
        args << QStringLiteral("-o") << quoted_option(QStringLiteral("User"), login.username);
    // accept-new pins an unknown host but refuses a changed key. Without a global file, only this
    // store decides. Names stay unhashed so that forget_device_host_key can find them, and the
    // single prompt makes a wrong password fail at once.
    args << QStringLiteral("-o") << quoted_option(QStringLiteral("UserKnownHostsFile"), known_hosts)
         << QStringLiteral("-o") << QStringLiteral("GlobalKnownHostsFile=/dev/null") << QStringLiteral("-o")
         << QStringLiteral("StrictHostKeyChecking=accept-new") << QStringLiteral("-o")
         << QStringLiteral("HashKnownHosts=no") << QStringLiteral("-o") << QStringLiteral("UpdateHostKeys=no")
         << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(whole_seconds(options.connect_timeout))
         << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    if (login.password.isEmpty()) {
        // Batch mode makes the client fail instead of prompting, since nobody could answer.
        args << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    } else {
        if (!feed || !feed->valid())
            throw DeviceDeployError("Could not connect to " + login.host.toStdString() + ":" +
                                    std::to_string(login.port) + ": no private folder for the password helper");
        const QString helper = feed->helper();
        env.insert(QStringLiteral("SSH_ASKPASS"), helper);
        // "force" makes the client use the helper even when this program was started from a
        // terminal.
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    }
    // ssh keeps the first value it gets for most options, so an extra option at the end adds
    // settings but does not override one set above.
    return args + options.extra_options;
}

QByteArray run_remote_command(const SshLogin& login, const QString& command, const SshOptions& options)
{
    if (login.host.trimmed().isEmpty())
        throw DeviceDeployError("Could not connect to :" + std::to_string(login.port) + ": no host given");
    // A PasswordFeed can be neither copied nor moved, so it is built in place, and only when there
    // is a password.
    std::optional<PasswordFeed> feed;
    if (!login.password.isEmpty())
        feed.emplace(login.password);
    PasswordFeed* const password = feed ? &*feed : nullptr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("-T"), QStringLiteral("-x"), QStringLiteral("-a")};
    args << client_options(login, options, password, env);
    // "--" ends the options: a host beginning with "-" stays a host.
    args << QStringLiteral("--") << login.host << command;

    // Declared after the feed: the client ends before the helper's pipe goes.
    QProcess proc;
    proc.setProcessEnvironment(env);
    // A remote command that reads standard input gets end-of-file at once.
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(options.ssh_program, args);
    if (!proc.waitForStarted())
        throw DeviceDeployError((QStringLiteral("Could not connect to ") + login.host + u':' +
                                 QString::number(login.port) + QStringLiteral(": the ssh client could not be started (") +
                                 proc.errorString() + u')')
                                    .toStdString());
    QByteArray out;
    bool capped = false;
    QElapsedTimer running;
    running.start();
    // The first wait covers both the login and the first output, 30 s with the defaults. After
    // output has arrived, each wait is channel_timeout alone.
    auto wait = options.connect_timeout + options.channel_timeout;
    for (;;) {
        if (proc.state() == QProcess::NotRunning)
            break;
        const auto left = options.command_time_limit - std::chrono::milliseconds(running.elapsed());
        if (left <= std::chrono::milliseconds(0)) {
            stop_client(proc);
            throw SshCommandError(QStringLiteral("the command did not end within %1 s")
                                      .arg(double(options.command_time_limit.count()) / 1000.0)
                                      .toStdString());
        }
        if (!wait_for_ready_read(proc, std::min(wait, left), password)) {
            if (proc.state() == QProcess::NotRunning)
                break;
            // The wait was cut short by the command's limit, not by silence: with 5 s left of the
            // limit and a 15 s wait, only 5 s passed. The next round reports the right cause.
            if (wait > left)
                continue;  // the command's time is up: told above
            stop_client(proc);
            throw SshCommandError(QStringLiteral("no output from the device for %1 s").arg(options.channel_timeout.count() / 1000.0)
                                      .toStdString());
        }
        wait = options.channel_timeout;
        out += proc.readAllStandardOutput();
        // Output of exactly max_output bytes is not capped; one byte more ends the client, and the
        // surplus is cut off below.
        if (out.size() > options.max_output) {
            capped = true;
            break;
        }
    }
    if (capped) {
        stop_client(proc);
    } else {
        proc.waitForFinished();
        // Picks up what arrived between the last read and the client's end.
        out += proc.readAllStandardOutput();
    }
    if (out.size() > options.max_output)
        out.truncate(options.max_output);
    // ssh exits with 255 for its own errors and otherwise passes on the remote command's status,
    // so another non-zero status is no failure here and the output is returned. A capped client
    // was killed on purpose, so its exit state is ignored.
    if (!capped && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 255)
        throw_client_failure(login, proc.readAllStandardError());
    if (!capped && proc.exitStatus() != QProcess::NormalExit)
        throw SshCommandError("the ssh client ended abnormally");
    return out;
}

bool forget_device_host_key(const QString& host, int port, const QString& known_hosts_path)
{
    const QString path = known_hosts_path.isEmpty() ? default_known_hosts_path() : known_hosts_path;
    QFile in(path);
    if (!in.exists())
        return false;
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Could not read " + path + ": " + in.errorString()).toStdString());
    const QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    const QByteArray name = known_hosts_name(host, port).toUtf8();
    QByteArray kept;
    bool removed = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The first field may list several names separated by commas. One exact match drops the
        // whole line, along with its other names.
        const QByteArray hosts = line.trimmed().split(' ').value(0);
        if (!line.trimmed().startsWith('#') && hosts.split(',').contains(name)) {
            removed = true;
            continue;
        }
        kept += line;
        // The newline goes back only between pieces, so the file keeps its ending: "a\nb\n" splits
        // into "a", "b" and "", and removing "b" leaves "a\n".
        if (i + 1 < lines.size())
            kept += '\n';
    }
    if (!removed)
        return false;
    // QSaveFile replaces the store only at commit, so a failed write leaves the old pins in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit())
        throw std::runtime_error(("Could not write " + path + ": " + out.errorString()).toStdString());
    return true;
}

}  // namespace hmi::comms::ssh
