// One command run on a device over SSH through the system's ssh client, with
// the device's host key pinned in this system's own known-hosts store
// (ssh_known_hosts in the per-machine folder, apart from the user's own).
//
// The client is started with an argument list, never through a shell: the
// host, user name and command reach it as single arguments. A host never
// seen before is trusted and pinned; a host whose key changed is refused
// with HostKeyChangedError. The login offers the password (through an
// askpass helper that reads it from a pipe, never on a command line, in a
// file or in an environment) and this user's own SSH keys, so an empty
// password works on a device that already trusts this PC's key.
//
// A stop signal (stop_requested) ends a login or command in progress within
// a fraction of a second: the client is ended and DeviceDeployError thrown.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

class QProcess;

#include <QTemporaryDir>

namespace hmi::comms::ssh {

// A failure of device deployment; what() is ready to show as it stands.
class DeviceDeployError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device presented a host key other than the one pinned for it.
class HostKeyChangedError : public DeviceDeployError {
public:
    HostKeyChangedError(const QString& host, int port);
};

// The command connected but then failed (no output in time, the client
// died); what() is the reason.
class SshCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SshLogin {
    QString host;
    int port = 22;
    QString username;
    QString password;
};

struct SshOptions {
    QString known_hosts_path;  // empty: ssh_known_hosts in the per-machine folder
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds channel_timeout{15000};  // longest wait for output
    // Longest time a file transfer may make no progress (a slow transfer
    // that moves goes on), and the longest an sftp batch without a measure
    // of progress may take.
    std::chrono::milliseconds transfer_stall_timeout{60000};
    // Longest a remote command may run in all, printing or not.
    std::chrono::milliseconds command_time_limit{std::chrono::minutes(60)};
    qint64 max_output = 1 << 20;                        // standard output kept, in bytes
    QString ssh_program = QStringLiteral("ssh");
    QString sftp_program = QStringLiteral("sftp");
    QStringList extra_options;  // further "-o" style arguments (tests: an identity file)
};

QString default_known_hosts_path();
// How the store lists a device: the host on port 22, else "[host]:port".
QString known_hosts_name(const QString& host, int port);

// Hands a password to the client's askpass helper through a named pipe in a
// folder this user alone may open. The password is written into the pipe
// only while a helper waits at its other end, so it is never on a disk: a
// process that dies in the middle of a login leaves the helper and the
// empty pipe behind, not the password. The folder goes with the object.
class PasswordFeed {
public:
    explicit PasswordFeed(const QString& password);
    // Lets a helper still waiting go (with nothing) before the folder goes.
    ~PasswordFeed();
    PasswordFeed(const PasswordFeed&) = delete;
    PasswordFeed& operator=(const PasswordFeed&) = delete;

    bool valid() const { return valid_; }
    // The askpass program: prints what the pipe gives it.
    QString helper() const;
    // Gives the password to a helper that waits for it; never blocks. The
    // caller calls it often (every few tens of milliseconds) while the
    // client may ask.
    void serve();

private:
    QTemporaryDir dir_;
    QString pipe_;
    QByteArray line_;
    bool valid_ = false;
    qint64 served_at_ = -1;
};

// The client's options for `login` as "-o" style arguments that ssh and sftp
// both take (port, user, the pinned store, the extra options); a password is
// offered through the askpass helper of `feed` (which must be given then,
// and served while the client runs), announced in `env`; no password means
// batch mode.
QStringList client_options(const SshLogin& login, const SshOptions& options, PasswordFeed* feed,
                           QProcessEnvironment& env);

// Wait for `proc` for at most `limit`, in short slices: each serves `feed`
// (may be null), and a stop signal ends the client and throws
// DeviceDeployError. False when the time passed, or the process was not
// running (the caller tells these apart by its state).
// `stoppable` false: a stop signal does not end the wait (a clean-up that
// must still reach the device).
bool wait_for_ready_read(QProcess& proc, std::chrono::milliseconds limit, PasswordFeed* feed = nullptr,
                         bool stoppable = true);
bool wait_for_finished(QProcess& proc, std::chrono::milliseconds limit, PasswordFeed* feed = nullptr);
// Ends a client still running (killed) and waits for its end.
void stop_client(QProcess& proc);
// Ends the client and throws DeviceDeployError when a stop signal asked
// this program to end.
void end_if_stopping(QProcess& proc);
// Classifies a failure the client reported (exit status 255) by its text.
[[noreturn]] void throw_client_failure(const SshLogin& login, const QByteArray& err_bytes);

// Connects, runs `command` as the one remote command, returns its standard
// output (at most max_output bytes) and closes the connection, also on
// failure. Throws DeviceDeployError (login refused, unreachable),
// HostKeyChangedError and SshCommandError.
QByteArray run_remote_command(const SshLogin& login, const QString& command, const SshOptions& options = {});

// Removes the device's pinned key; true when an entry was removed and the
// store written back, false when there is no store or no entry. Throws
// std::runtime_error when the store cannot be read or written.
bool forget_device_host_key(const QString& host, int port, const QString& known_hosts_path = QString());

}  // namespace hmi::comms::ssh
