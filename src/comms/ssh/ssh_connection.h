// One login to a device that several commands and file transfers share: the
// system's ssh client holds the connection as a control master, each command
// and each sftp batch runs over it, so a deployment asks for the password and
// checks the pinned host key once.
//
// Everything is started from argument lists, never through a local shell; a
// remote command is one shell command line on the device, quoted by the
// caller.
#pragma once

#include "comms/ssh/ssh_session.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

class QElapsedTimer;
class QProcess;

namespace hmi::comms::ssh {

class SshConnection {
public:
    // Logs in; throws DeviceDeployError (refused, unreachable) and
    // HostKeyChangedError, as run_remote_command does.
    SshConnection(SshLogin login, SshOptions options = {});
    // Ends the control master.
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    struct Result {
        int status = -1;  // -1: the device reported none (a signal, the connection lost)
        QByteArray out;
        QByteArray err;
    };
    // Without a terminal: `input` on standard input, then standard output and
    // error read to their end. Silent longer than the channel timeout, or
    // running past the command time limit: the command is ended and
    // SshCommandError thrown.
    Result exec(const QString& command, const QByteArray& input = {}) const;
    // The same, run to its end also after a stop signal (the removal of a
    // secret from the device); bounded as exec is.
    Result exec_to_end(const QString& command) const;

    struct Streamed {
        int status = -1;  // as in Result
        QByteArray err;
        bool timed_out = false;  // silent past the inactivity limit, and ended
        bool overran = false;    // still running at the command time limit, and ended
    };
    // With a terminal (-tt): `input` is written at once, standard input stays
    // open; each output line is handed to on_line as it completes, without
    // its line end (LF, and a CR before it), the last line also without one.
    // An exception from on_line ends the command and passes through.
    Streamed exec_streamed(const QString& command, const QByteArray& input,
                           const std::function<void(const QByteArray& line)>& on_line,
                           std::chrono::milliseconds inactivity) const;

    // Runs `commands` as one sftp batch (a command beginning with "-" may
    // fail); false with the client's error text when one failed. A batch
    // that stalls is ended and SshCommandError thrown: `progress` (when
    // given) measures how far it got, asked about once a second, and the
    // batch fails once the measure stays the same for the transfer stall
    // time-out; without it the whole batch must end within that time. An
    // exception from `progress` ends the batch and passes through.
    bool sftp_batch(const QStringList& commands, QString* error = nullptr,
                    const std::function<qint64()>& progress = {}) const;

    const SshLogin& login() const { return login_; }
    const SshOptions& options() const { return options_; }

private:
    QStringList client_args() const;
    Result exec_command(const QString& command, const QByteArray& input, bool stoppable) const;
    // What is left of the command time limit for a command started at `running`.
    std::chrono::milliseconds time_left(const QElapsedTimer& running) const;
    // Starts `command` over the master, -T or -tt.
    void start_command(QProcess& proc, const QString& terminal_flag, const QString& command) const;

    SshLogin login_;
    SshOptions options_;
    // Short and without spaces (a socket path has a length limit, and the
    // client's option syntax splits at spaces), whatever the program's name.
    QTemporaryDir control_dir_{QDir::tempPath() + QStringLiteral("/tornelo-ssh-XXXXXX")};
    QString control_path_;
};

// Throws DeviceDeployError naming `what` ("The remote folder name") when
// `text` holds a control character. A line end inside an sftp batch ends one
// command and starts the next, which sftp runs in this PC's shell when it
// begins with "!"; a remote command line is read line by line by the
// device's shell. Nothing that goes into either may carry one.
void refuse_control_characters(const QString& text, const QString& what);

// A path as one sftp batch argument: double-quoted, with '"' and '\'
// escaped, and "./" before a relative path that begins with "-" (sftp would
// take it for an option). A path with a control character is refused.
QString sftp_quoted(const QString& path);

}  // namespace hmi::comms::ssh
