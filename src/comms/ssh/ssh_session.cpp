#include "comms/ssh/ssh_session.h"

#include "core/app_paths.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>

namespace hmi::comms::ssh {

namespace {

// The helper the client runs when the device asks for the password: it
// prints the file beside it, which this user alone may read. The password is
// never an argument, and never in the environment of a client that stays in
// the background (a control master) after the login.
QByteArray askpass_script(const QString& secret_file)
{
    QString quoted = secret_file;
    quoted.replace(u'\'', QStringLiteral("'\"'\"'"));
    return "#!/bin/sh\nexec cat -- '" + quoted.toUtf8() + "'\n";
}

QString quoted_option(const QString& key, const QString& value)
{
    QString v = value;
    v.replace(u'"', QStringLiteral("\\\""));
    return key + QStringLiteral("=\"") + v + u'"';
}

long long whole_seconds(std::chrono::milliseconds ms)
{
    return std::max<long long>(1, (ms.count() + 999) / 1000);
}

}  // namespace

void throw_client_failure(const SshLogin& login, const QByteArray& err_bytes)
{
    const QString err = QString::fromUtf8(err_bytes);
    if (err.contains(u"REMOTE HOST IDENTIFICATION HAS CHANGED") || err.contains(u"Host key verification failed"))
        throw HostKeyChangedError(login.host, login.port);
    if (err.contains(u"Permission denied"))
        throw DeviceDeployError("Authentication failed \u2014 check the username/password.");
    QString reason;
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
    return port == 22 ? host : u'[' + host + QStringLiteral("]:") + QString::number(port);
}

QStringList client_options(const SshLogin& login, const SshOptions& options, const QTemporaryDir* askpass_dir,
                           QProcessEnvironment& env)
{
    const QString known_hosts = options.known_hosts_path.isEmpty() ? default_known_hosts_path()
                                                                   : options.known_hosts_path;
    QStringList args{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                     QStringLiteral("Port=%1").arg(login.port)};
    if (!login.username.isEmpty())
        args << QStringLiteral("-o") << quoted_option(QStringLiteral("User"), login.username);
    args << QStringLiteral("-o") << quoted_option(QStringLiteral("UserKnownHostsFile"), known_hosts)
         << QStringLiteral("-o") << QStringLiteral("GlobalKnownHostsFile=/dev/null") << QStringLiteral("-o")
         << QStringLiteral("StrictHostKeyChecking=accept-new") << QStringLiteral("-o")
         << QStringLiteral("HashKnownHosts=no") << QStringLiteral("-o") << QStringLiteral("UpdateHostKeys=no")
         << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(whole_seconds(options.connect_timeout))
         << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    if (login.password.isEmpty()) {
        args << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    } else {
        if (!askpass_dir || !askpass_dir->isValid())
            throw DeviceDeployError("Could not connect to " + login.host.toStdString() + ":" +
                                    std::to_string(login.port) + ": no private folder for the password helper");
        const auto write_private = [&](const QString& file, const QByteArray& content, QFileDevice::Permissions mode) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                f.write(content) != content.size() || !f.flush() || !f.setPermissions(mode))
                throw DeviceDeployError("Could not connect to " + login.host.toStdString() + ":" +
                                        std::to_string(login.port) + ": could not write the password helper");
        };
        const QString secret = askpass_dir->filePath(QStringLiteral("secret"));
        const QString helper = askpass_dir->filePath(QStringLiteral("askpass"));
        write_private(secret, (login.password + u'\n').toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write_private(helper, askpass_script(secret), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("SSH_ASKPASS"), helper);
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    }
    return args + options.extra_options;
}

QByteArray run_remote_command(const SshLogin& login, const QString& command, const SshOptions& options)
{
    if (login.host.trimmed().isEmpty())
        throw DeviceDeployError("Could not connect to :" + std::to_string(login.port) + ": no host given");
    QTemporaryDir askpass_dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("-T"), QStringLiteral("-x"), QStringLiteral("-a")};
    args << client_options(login, options, &askpass_dir, env);
    // "--" ends the options: a host beginning with "-" stays a host.
    args << QStringLiteral("--") << login.host << command;

    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(options.ssh_program, args);
    if (!proc.waitForStarted())
        throw DeviceDeployError((QStringLiteral("Could not connect to ") + login.host + u':' +
                                 QString::number(login.port) + QStringLiteral(": the ssh client could not be started (") +
                                 proc.errorString() + u')')
                                    .toStdString());
    // Ends the client (and with it the connection) before any failure leaves.
    const auto stop = [&proc] {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    };
    QByteArray out;
    bool capped = false;
    auto wait = options.connect_timeout + options.channel_timeout;
    for (;;) {
        if (proc.state() == QProcess::NotRunning)
            break;
        if (!proc.waitForReadyRead(int(wait.count()))) {
            if (proc.state() == QProcess::NotRunning)
                break;
            stop();
            throw SshCommandError(QStringLiteral("no output from the device for %1 s").arg(options.channel_timeout.count() / 1000.0)
                                      .toStdString());
        }
        wait = options.channel_timeout;
        out += proc.readAllStandardOutput();
        if (out.size() > options.max_output) {
            capped = true;
            break;
        }
    }
    if (capped) {
        stop();
    } else {
        proc.waitForFinished();
        out += proc.readAllStandardOutput();
    }
    if (out.size() > options.max_output)
        out.truncate(options.max_output);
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
        const QByteArray hosts = line.trimmed().split(' ').value(0);
        if (!line.trimmed().startsWith('#') && hosts.split(',').contains(name)) {
            removed = true;
            continue;
        }
        kept += line;
        if (i + 1 < lines.size())
            kept += '\n';
    }
    if (!removed)
        return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit())
        throw std::runtime_error(("Could not write " + path + ": " + out.errorString()).toStdString());
    return true;
}

}  // namespace hmi::comms::ssh
