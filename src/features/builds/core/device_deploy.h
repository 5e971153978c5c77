// Deploy to Device without a user interface: the runtime folder and a project
// copied to a Linux panel over one pinned SSH login, its packages installed,
// optional VPN join and autostart, the old runtime stopped and the new one
// started on the panel's display. Progress goes to on_log one line at a time;
// a failure the engineer can act on is a DeviceDeployError whose text is
// shown as it stands. No password or auth key reaches a line or a message.
#pragma once

#include "comms/ssh/ssh_connection.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace hmi::device_deploy {

using comms::ssh::DeviceDeployError;
using comms::ssh::HostKeyChangedError;
using comms::ssh::SshConnection;

using DeployLog = std::function<void(const QString& line)>;

inline const QString MASK = QStringLiteral("********");
inline const QString DEFAULT_REMOTE_DIR = QStringLiteral("Orvane_Runtime");
// Operating-system packages of a base installation, beside the runtime
// folder's own packages.txt.
inline const QStringList APT_PACKAGES{QStringLiteral("libxcb-cursor0")};
inline const QString LAUNCHER = QStringLiteral("start.sh");
inline const QString RUNTIME_BINARY = QStringLiteral("tornelo-runtime");
inline const QString LAUNCH_MARKER = QStringLiteral("DEPLOY_LAUNCHED");
// What the check after the launch prints: the runtime still runs, or it
// ended (the end of its log follows).
inline const QString RUNTIME_RUNNING_MARKER = QStringLiteral("DEPLOY_RUNTIME_RUNNING");
inline const QString RUNTIME_ENDED_MARKER = QStringLiteral("DEPLOY_RUNTIME_ENDED");

struct DeployRequest {
    QString host;
    int port = 22;
    QString username;
    QString password;
    QString local_dist_dir;
    std::optional<QString> project_file;
    QString remote_dir_name = DEFAULT_REMOTE_DIR;
    bool install_deps = true;
    bool project_only = false;
    bool enable_autostart = false;
    QStringList extra_packages;
    std::optional<QString> tailscale_authkey;
    std::optional<QString> tailscale_hostname;
};

// How a deployment reaches the device; tests give a store and a key.
struct DeployOptions {
    comms::ssh::SshOptions ssh;
    // A command silent this long is ended and fails (a sudo asking again
    // after a wrong password would wait for ever).
    std::chrono::milliseconds inactivity_limit{std::chrono::minutes(10)};
    // How long after its launch the runtime must still run for the
    // deployment to count as done.
    std::chrono::milliseconds launch_check_delay{std::chrono::seconds(3)};
};

// Every occurrence of every non-empty value replaced by MASK.
QString mask(QString text, const QStringList& masked_values);
// One shell word: unchanged when made only of safe characters, else in
// single quotes. A text with a control character is refused
// (DeviceDeployError). A word that begins with "-" stays one word, which a
// command may still read as an option: paths reach commands absolute.
QString shell_quote(const QString& text);

// Runs one command line with a terminal, each non-empty output line masked to
// on_log; a status other than 0, a silence past the limit or a run past the
// client's command time limit throws DeviceDeployError quoting the masked
// command.
void run(const SshConnection& client, const QString& command, const DeployLog& on_log,
         const std::optional<QString>& sudo_password = std::nullopt, const QStringList& masked_values = {},
         std::chrono::milliseconds inactivity_limit = DeployOptions{}.inactivity_limit);
// nullopt when sudo needs no password, else `password` once sudo took it;
// throws DeviceDeployError when it needs one and `password` is empty or
// refused.
std::optional<QString> resolve_sudo_password(const SshConnection& client, const QString& password);
void sudo(const SshConnection& client, const QString& command, const DeployLog& on_log,
          const std::optional<QString>& sudo_pw, const QStringList& masked_values = {},
          std::chrono::milliseconds inactivity_limit = DeployOptions{}.inactivity_limit);
// Makes the remote folder and its missing parents, top down.
void mkdir_p(const SshConnection& client, const QString& remote_dir);
// Copies a local tree, names in code order, folders first where they sort
// first; each file goes up as "<name>.part" and then replaces the old one.
void upload_dir(const SshConnection& client, const QString& local_dir, const QString& remote_dir,
                const DeployLog& on_log);
// One file up beside its target, then put in its place.
void upload_file(const SshConnection& client, const QString& local_file, const QString& remote_path);

void deploy_to_device(const DeployRequest& request, const DeployLog& on_log, const DeployOptions& options = {});

// ---------------------------------------------------------------- discovery

struct DiscoveredDevice {
    QString ip;
    QString hostname;
    bool operator==(const DiscoveredDevice&) const = default;
};

// The /24 prefixes ("a.b.c") of this machine's IPv4 addresses, sorted, once each.
QStringList local_subnet_prefixes();
// Whether `ip` accepts a TCP connection on `port` within `timeout`.
bool probe_tcp(const QString& ip, int port, std::chrono::milliseconds timeout);
// The primary name of `ip`, empty when the look-up fails.
QString reverse_lookup(const QString& ip);

struct DiscoveryOptions {
    std::function<QStringList()> prefixes = local_subnet_prefixes;
    std::function<bool(const QString& ip, int port, std::chrono::milliseconds timeout)> probe = probe_tcp;
    std::function<QString(const QString& ip)> lookup = reverse_lookup;
    int port = 22;
    std::chrono::milliseconds timeout{300};
    int max_workers = 150;
};

// Probes hosts 1..254 of every prefix in parallel; on_found is called on the
// probe threads as devices answer; the list comes back in address order. An
// exception from on_found reaches the caller once the running probes ended.
std::vector<DiscoveredDevice> discover_devices(const std::function<void(const DiscoveredDevice&)>& on_found = {},
                                               const DiscoveryOptions& options = {});

// ---------------------------------------------------------------- serial ports

struct SerialPortWarning {
    QString name;
    QString protocol;
    QString port;
    QString suggested;
    bool operator==(const SerialPortWarning&) const = default;
};

// The serial devices of a project file still set to a Windows "COMn" port.
// An unreadable file gives none; so does a section of the wrong kind.
std::vector<SerialPortWarning> find_windows_serial_ports(const QString& project_file);

}  // namespace hmi::device_deploy
