#include "comms/ssh/ssh_connection.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <optional>

namespace hmi::comms::ssh {

namespace {

// The client's own failures (it cannot reach the master) end with 255, as
// does a command the device ended without a status: both are "no status".
int status_of(const QProcess& proc)
{
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() == 255)
        return -1;
    return proc.exitCode();
}

QByteArray strip_line_end(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

}  // namespace

SshConnection::SshConnection(SshLogin login, SshOptions options) : login_(std::move(login)), options_(std::move(options))
{
    if (login_.host.trimmed().isEmpty())
        throw DeviceDeployError("Could not connect to :" + std::to_string(login_.port) + ": no host given");
    if (!control_dir_.isValid())
        throw DeviceDeployError("Could not connect to " + login_.host.toStdString() +
                                ": no private folder for the connection");
    control_path_ = control_dir_.filePath(QStringLiteral("m"));
    std::optional<PasswordFeed> feed;
    if (!login_.password.isEmpty())
        feed.emplace(login_.password);
    PasswordFeed* const password = feed ? &*feed : nullptr;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("-x"), QStringLiteral("-a"), QStringLiteral("-N"), QStringLiteral("-f")};
    args << client_options(login_, options_, password, env) << QStringLiteral("-o")
         << QStringLiteral("ControlMaster=yes") << QStringLiteral("-o") << QStringLiteral("ControlPath=") + control_path_
         // The master ends by itself when this program dies without closing it.
         << QStringLiteral("-o") << QStringLiteral("ControlPersist=120")
         // A lost device ends the master, and with it every command and transfer.
         << QStringLiteral("-o") << QStringLiteral("ServerAliveInterval=15") << QStringLiteral("-o")
         << QStringLiteral("ServerAliveCountMax=4") << QStringLiteral("--") << login_.host;
    // Declared after the feed: the client ends before the helper's pipe goes.
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(options_.ssh_program, args);
    if (!proc.waitForStarted())
        throw DeviceDeployError((QStringLiteral("Could not connect to ") + login_.host + u':' +
                                 QString::number(login_.port) +
                                 QStringLiteral(": the ssh client could not be started (") + proc.errorString() + u')')
                                    .toStdString());
    // The client goes to the background once logged in; its first process
    // ends then, with the login's verdict.
    const auto limit = options_.connect_timeout + options_.channel_timeout;
    if (!wait_for_finished(proc, limit, password) && proc.state() != QProcess::NotRunning) {
        stop_client(proc);
        throw DeviceDeployError((QStringLiteral("Could not connect to ") + login_.host + u':' +
                                 QString::number(login_.port) + QStringLiteral(": the login did not finish"))
                                    .toStdString());
    }
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        throw_client_failure(login_, proc.readAllStandardError());
}

SshConnection::~SshConnection()
{
    QProcess proc;
    proc.setStandardInputFile(QProcess::nullDevice());
    QStringList args = client_args();
    args << QStringLiteral("-O") << QStringLiteral("exit") << QStringLiteral("--") << login_.host;
    proc.start(options_.ssh_program, args);
    if (proc.waitForStarted() && !proc.waitForFinished(5000))
        stop_client(proc);
}

QStringList SshConnection::client_args() const
{
    // The master holds the login; a command never logs in again by itself.
    SshLogin keyless = login_;
    keyless.password.clear();
    QProcessEnvironment env;
    QStringList args = client_options(keyless, options_, nullptr, env);
    args << QStringLiteral("-o") << QStringLiteral("ControlMaster=no") << QStringLiteral("-o")
         << QStringLiteral("ControlPath=") + control_path_;
    return args;
}

std::chrono::milliseconds SshConnection::time_left(const QElapsedTimer& running) const
{
    return options_.command_time_limit - std::chrono::milliseconds(running.elapsed());
}

void SshConnection::start_command(QProcess& proc, const QString& terminal_flag, const QString& command) const
{
    QStringList args{QStringLiteral("-q"), terminal_flag, QStringLiteral("-x"), QStringLiteral("-a")};
    args << client_args() << QStringLiteral("--") << login_.host << command;
    proc.start(options_.ssh_program, args);
    if (!proc.waitForStarted())
        throw SshCommandError(("the ssh client could not be started (" + proc.errorString() + u')').toStdString());
}

SshConnection::Result SshConnection::exec(const QString& command, const QByteArray& input) const
{
    return exec_command(command, input, true);
}

SshConnection::Result SshConnection::exec_to_end(const QString& command) const
{
    return exec_command(command, {}, false);
}

SshConnection::Result SshConnection::exec_command(const QString& command, const QByteArray& input,
                                                  bool stoppable) const
{
    QProcess proc;
    start_command(proc, QStringLiteral("-T"), command);
    if (!input.isEmpty())
        proc.write(input);
    proc.closeWriteChannel();
    Result r;
    QElapsedTimer running;
    running.start();
    while (proc.state() != QProcess::NotRunning) {
        const auto left = time_left(running);
        if (left <= std::chrono::milliseconds(0)) {
            stop_client(proc);
            throw SshCommandError(QStringLiteral("the command did not end within %1 s")
                                      .arg(double(options_.command_time_limit.count()) / 1000.0)
                                      .toStdString());
        }
        if (!wait_for_ready_read(proc, std::min(options_.channel_timeout, left), nullptr, stoppable) &&
            proc.state() != QProcess::NotRunning) {
            if (options_.channel_timeout > left)
                continue;  // the command's time is up: told above
            stop_client(proc);
            throw SshCommandError(QStringLiteral("no output from the device for %1 s")
                                      .arg(options_.channel_timeout.count() / 1000.0)
                                      .toStdString());
        }
        r.out += proc.readAllStandardOutput();
        r.err += proc.readAllStandardError();
    }
    r.out += proc.readAllStandardOutput();
    r.err += proc.readAllStandardError();
    r.status = status_of(proc);
    return r;
}

SshConnection::Streamed SshConnection::exec_streamed(const QString& command, const QByteArray& input,
                                                     const std::function<void(const QByteArray&)>& on_line,
                                                     std::chrono::milliseconds inactivity) const
{
    QProcess proc;
    start_command(proc, QStringLiteral("-tt"), command);
    Streamed r;
    try {
        if (!input.isEmpty()) {
            proc.write(input);
            proc.waitForBytesWritten();
        }
        QByteArray pending;
        const auto hand_on = [&](bool all) {
            pending += proc.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QByteArray line = strip_line_end(pending.left(nl + 1));
                pending.remove(0, nl + 1);
                on_line(line);
            }
            if (all && !pending.isEmpty()) {
                const QByteArray line = strip_line_end(pending);
                pending.clear();
                on_line(line);
            }
        };
        QElapsedTimer running;
        running.start();
        while (proc.state() != QProcess::NotRunning) {
            const auto left = time_left(running);
            if (left <= std::chrono::milliseconds(0)) {
                stop_client(proc);
                hand_on(true);
                r.overran = true;
                r.err = proc.readAllStandardError();
                return r;
            }
            if (!wait_for_ready_read(proc, std::min(inactivity, left)) && proc.state() != QProcess::NotRunning) {
                if (inactivity > left)
                    continue;  // the command's time is up: told above
                stop_client(proc);
                hand_on(true);
                r.timed_out = true;
                r.err = proc.readAllStandardError();
                return r;
            }
            hand_on(false);
        }
        hand_on(true);
    } catch (...) {
        stop_client(proc);
        throw;
    }
    r.err = proc.readAllStandardError();
    r.status = status_of(proc);
    return r;
}

bool SshConnection::sftp_batch(const QStringList& commands, QString* error,
                               const std::function<qint64()>& progress) const
{
    QProcess proc;
    QStringList args{QStringLiteral("-q"), QStringLiteral("-S"), options_.ssh_program, QStringLiteral("-b"),
                     QStringLiteral("-")};
    args << client_args() << QStringLiteral("--") << login_.host;
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start(options_.sftp_program, args);
    if (!proc.waitForStarted())
        throw SshCommandError(("the sftp client could not be started (" + proc.errorString() + u')').toStdString());
    proc.write((commands.join(u'\n') + u'\n').toUtf8());
    proc.closeWriteChannel();
    // A large file over a slow link may take minutes, so a transfer is bound
    // by its progress, not its length: a device can keep the connection
    // alive and still stop taking data, which would hold the deployment for
    // ever.
    const auto stall = options_.transfer_stall_timeout;
    const auto poll = std::clamp(stall / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    QElapsedTimer since_progress;
    since_progress.start();
    std::optional<qint64> measured;
    while (!wait_for_finished(proc, poll) && proc.state() != QProcess::NotRunning) {
        if (progress) {
            qint64 now = 0;
            try {
                now = progress();
            } catch (...) {
                stop_client(proc);
                throw;
            }
            if (now != measured) {
                measured = now;
                since_progress.restart();
                continue;
            }
        }
        if (since_progress.elapsed() >= stall.count()) {
            stop_client(proc);
            throw SshCommandError(QStringLiteral("the file transfer made no progress for %1 s")
                                      .arg(double(stall.count()) / 1000.0)
                                      .toStdString());
        }
    }
    const QByteArray err = proc.readAllStandardError();
    const bool ok = proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(err).trimmed();
    return ok;
}

void refuse_control_characters(const QString& text, const QString& what)
{
    bool found = false;
    QString shown;
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            shown += c;
            continue;
        }
        found = true;
        switch (c.unicode()) {
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        default:
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    if (found)
        throw DeviceDeployError((what + QStringLiteral(" \"") + shown +
                                 QStringLiteral("\" holds a line break or another control character. Such names are "
                                                "refused: in a command for the device or in a file transfer, what "
                                                "follows a line break would run as a command of its own."))
                                    .toStdString());
}

QString sftp_quoted(const QString& path)
{
    refuse_control_characters(path, QStringLiteral("The path"));
    QString p = path.startsWith(u'-') ? QStringLiteral("./") + path : path;
    p.replace(u'\\', QStringLiteral("\\\\"));
    p.replace(u'"', QStringLiteral("\\\""));
    return u'"' + p + u'"';
}

}  // namespace hmi::comms::ssh
