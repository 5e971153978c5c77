// One command run on a device over SSH through the system's ssh client, with
// the device's host key pinned in this system's own known-hosts store
// (ssh_known_hosts in the per-machine folder, apart from the user's own).
//
// The client is started with an argument list, never through a shell: the
// host, user name and command reach it as single arguments. A host never
// seen before is trusted and pinned; a host whose key changed is refused
// with HostKeyChangedError. The login offers the password (through an
// askpass helper, never on a command line) and this user's own SSH keys, so
// an empty password works on a device that already trusts this PC's key.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

class QTemporaryDir;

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
    qint64 max_output = 1 << 20;                        // standard output kept, in bytes
    QString ssh_program = QStringLiteral("ssh");
    QString sftp_program = QStringLiteral("sftp");
    QStringList extra_options;  // further "-o" style arguments (tests: an identity file)
};

QString default_known_hosts_path();
// How the store lists a device: the host on port 22, else "[host]:port".
QString known_hosts_name(const QString& host, int port);

// The client's options for `login` as "-o" style arguments that ssh and sftp
// both take (port, user, the pinned store, the extra options); a password is
// offered through an askpass helper that prints a file only this user may
// read, both written into `askpass_dir` (remove it once the login is done)
// and the helper announced in `env` (then `askpass_dir` must be given); no
// password means batch mode.
QStringList client_options(const SshLogin& login, const SshOptions& options, const QTemporaryDir* askpass_dir,
                           QProcessEnvironment& env);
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
