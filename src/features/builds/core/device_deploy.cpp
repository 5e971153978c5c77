/*
 * Copies a built runtime, or only one project file, to a Debian-based device over SSH and SFTP,
 * optionally installs packages, Tailscale and autostart there, then restarts the runtime and
 * checks that it stays up. Control runs from deploy_to_device into deploy_steps, which goes
 * through the stages in a fixed order on one SshConnection and reports through on_log. Files
 * travel through upload_dir and upload_file, and commands whose output is shown go through run or
 * its wrapper sudo. Failures surface as DeviceDeployError with a message ready to show, and the
 * first one ends the deployment, except for the best-effort IPv6 step. resolve_sudo_password has
 * to come before the first sudo call, because its result decides how sudo is started and what it
 * is fed.
 */
#include "features/builds/core/device_deploy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace hmi::device_deploy {

namespace {

using comms::ssh::sftp_quoted;

// POSIX join: a name that begins with "/" stands for itself.
QString posix_join(const QString& base, const QString& name)
{
    // An empty base gives back the name alone, which lets mkdir_p build relative paths from
    // nothing: "" and "a" give "a", then "a" and "b" give "a/b". Base "/" and "home" give "/home",
    // without a doubled slash.
    if (name.startsWith(u'/') || base.isEmpty())
        return name;
    return base.endsWith(u'/') ? base + name : base + u'/' + name;
}

// Takes both kinds of separator, since a local path may come from Windows: "C:\plant\line1" gives
// "line1". Without a separator lastIndexOf returns -1, so mid(0) keeps the whole text, and a path
// ending in a separator gives an empty name.
QString base_name(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// Quotes each word by itself and joins them with spaces, so a blank inside a word cannot split it
// into two arguments on the device.
QString quoted_words(const QStringList& words)
{
    QStringList q;
    for (const QString& w : words)
        q << shell_quote(w);
    return q.join(u' ');
}

// Builds the command without sudo, which the caller adds. "-y" answers apt's questions, as nobody
// is there to type, and ForceIPv4 keeps apt off IPv6 even when switching IPv6 off on the device
// did not work.
QString apt_install(const QStringList& packages)
{
    return QStringLiteral("apt-get install -y -o Acquire::ForceIPv4=true ") + quoted_words(packages);
}

QString read_text(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DeviceDeployError(("Cannot read " + path + ": " + f.errorString()).toStdString());
    return QString::fromUtf8(f.readAll());
}

// Reads one package name per line. Trimming also removes the carriage return of a CR LF file, and
// blank lines and lines starting with "#" are dropped, so the result can be empty; the caller must
// then skip apt.
QStringList package_list(const QString& path)
{
    QStringList packages;
    for (const QString& line : read_text(path).split(u'\n')) {
        const QString p = line.trimmed();
        if (!p.isEmpty() && !p.startsWith(u'#'))
            packages << p;
    }
    return packages;
}

// Turns a failed batch into an exception whose text starts with `what`: "Copying runtime" becomes
// "Copying runtime failed: " and the reason. mkdir_p calls sftp_batch directly instead, because
// its failures are expected.
void sftp_or_throw(const SshConnection& client, const QStringList& commands, const QString& what,
                   const std::function<qint64()>& progress = {})
{
    QString error;
    if (!client.sftp_batch(commands, &error, progress))
        throw DeviceDeployError((what + QStringLiteral(" failed: ") + error).toStdString());
}

// A file of `content` this user alone may read, for the length of the scope.
struct PrivateFile {
    // QTemporaryFile deletes the file when this object goes, so the object has to live until the
    // upload that reads it by name has returned.
    QTemporaryFile file;
    explicit PrivateFile(const QByteArray& content)
    {
        // The flush matters because sftp opens the file by its name and would miss bytes still
        // held in this program's buffer. A short write counts as a failure, so no truncated key or
        // name is sent.
        if (!file.open() || file.write(content) != content.size() || !file.flush())
            throw DeviceDeployError("Cannot write a temporary file on this PC.");
    }
};

// Writes the project's file name and a newline to ".current" in the projects folder. Callers
// upload the project first, so ".current" does not name a file whose copy failed.
void put_current_project(const SshConnection& client, const QString& projects_dir, const QString& name)
{
    PrivateFile current(name.toUtf8() + '\n');
    upload_file(client, current.file.fileName(), posix_join(projects_dir, QStringLiteral(".current")));
}

}  // namespace

// Replaces each secret wherever it occurs in the text, also inside longer words. Text bound for
// the log or an error message has to pass through here whenever it may repeat a password or key.
QString mask(QString text, const QStringList& masked_values)
{
    for (const QString& v : masked_values) {
        // Replacing an empty string would match between all characters and fill the text with
        // MASK, so an empty password is skipped.
        if (!v.isEmpty())
            text.replace(v, MASK);
    }
    return text;
}

// Returns one word for a POSIX shell. Plain names stay readable in logs, anything else goes into
// single quotes, and an empty text becomes '' so that it still counts as an argument. Control
// characters are refused first, which keeps a line break from ever reaching a command.
QString shell_quote(const QString& text)
{
    comms::ssh::refuse_control_characters(text, QStringLiteral("The name"));
    static const QString safe = QStringLiteral("_@%+=:,./-");
    bool plain = !text.isEmpty();
    for (const QChar c : text) {
        // isLetterOrNumber also accepts letters such as "é", so the test for codes below 128 is
        // what limits unquoted text to ASCII.
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || safe.contains(c)))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    QString q = text;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds a quote
    // in double quotes and opens the string again: it's becomes 'it'"'"'s'.
    q.replace(u'\'', QStringLiteral("'\"'\"'"));
    return u'\'' + q + u'\'';
}

// Runs one command and passes its output lines to on_log as they arrive, masked. A given sudo
// password is sent as the first line of standard input, never as part of the command, and is added
// to the values to mask. Returns only on exit status 0; silence, overrunning the time limit and
// any other status throw.
void run(const SshConnection& client, const QString& command, const DeployLog& on_log,
         const std::optional<QString>& sudo_password, const QStringList& masked_values,
         std::chrono::milliseconds inactivity_limit)
{
    QStringList secrets = masked_values;
    if (sudo_password)
        secrets << *sudo_password;
    const QByteArray input = sudo_password ? (*sudo_password + u'\n').toUtf8() : QByteArray();
    const auto streamed = client.exec_streamed(
        command, input,
        [&](const QByteArray& line) {
            // Empty lines are dropped, so they do not show up as gaps in the log.
            if (!line.isEmpty())
                on_log(mask(QString::fromUtf8(line), secrets));
        },
        inactivity_limit);
    // The two stops by time limit are tested before the exit status, since they need their own
    // explanation. In these messages arg() is applied before the command is appended, so a "%1"
    // inside the command is left as it is. The limits are in milliseconds and shown in seconds:
    // 90000 reads as "90".
    if (streamed.timed_out)
        throw DeviceDeployError(mask(QStringLiteral("No output from the device for %1 s, so the command was "
                                                    "stopped (a wrong sudo password makes sudo wait for ever): ")
                                             .arg(inactivity_limit.count() / 1000.0) +
                                         command,
                                     secrets)
                                    .toStdString());
    if (streamed.overran)
        throw DeviceDeployError(mask(QStringLiteral("The command did not end within %1 s, so it was stopped: ")
                                             .arg(double(client.options().command_time_limit.count()) / 1000.0) +
                                         command,
                                     secrets)
                                    .toStdString());
    if (streamed.status == 0)
        return;
    // The error output is added to the message and masked together with the command, because
    // either may repeat a secret.
    const QString err = QString::fromUtf8(streamed.err).trimmed();
    throw DeviceDeployError(mask(QStringLiteral("Command failed (exit %1): ").arg(streamed.status) + command + u'\n' + err,
                                 secrets)
                                .toStdString());
}

namespace {

// What sudo said, out and err together, for telling its refusals apart.
QString said(const SshConnection::Result& r)
{
    return QString::fromUtf8(r.out + '\n' + r.err);
}

// A shell that finds no command ends it with 127.
constexpr int COMMAND_NOT_FOUND = 127;

[[noreturn]] void throw_no_sudo()
{
    throw DeviceDeployError("The device has no sudo, which the package installation, autostart and Tailscale "
                            "options need: install sudo on the device and allow this user to use it, or deploy "
                            "without those options.");
}

[[noreturn]] void throw_not_allowed(const QString& user)
{
    throw DeviceDeployError((QStringLiteral("The device user ") + user +
                             QStringLiteral(" may not use sudo, which the package installation, autostart and "
                                            "Tailscale options need: allow the user sudo on the device (for example "
                                            "by adding it to the sudo group), or deploy without those options."))
                                .toStdString());
}

// sudo's own words (in the C locale) for a user it does not let in.
bool says_not_allowed(const QString& text)
{
    return text.contains(QLatin1String("may not run sudo")) ||
           text.contains(QLatin1String("is not in the sudoers file")) ||
           text.contains(QLatin1String("is not allowed to run sudo"));
}

}  // namespace

// Finds out once how sudo can be used, so that later commands do not stall on it. Returns nullopt
// when sudo works without a password, or the password after sudo has accepted it; otherwise throws
// with the reason that fits. The result is meant to be handed unchanged to sudo().
std::optional<QString> resolve_sudo_password(const SshConnection& client, const QString& password)
{
    // sudo's messages are read, so they are asked for untranslated.
    const auto probe = client.exec(QStringLiteral("LC_ALL=C sudo -n true"));
    // "-n" makes sudo fail instead of asking, so success here means that no password has to be
    // sent.
    if (probe.status == 0)
        return std::nullopt;
    if (probe.status == COMMAND_NOT_FOUND)
        throw_no_sudo();
    const QString user = client.login().username;
    if (says_not_allowed(said(probe)))
        throw_not_allowed(user);
    // The commands that follow run on a terminal whose input stays open: a
    // password sudo refuses would have it ask again and wait there until the
    // inactivity limit. It is checked once here, with input closed.
    if (password.isEmpty())
        throw DeviceDeployError("sudo on the device needs a password: enter the device user's password, or allow "
                                "this user sudo without one.");
    // "-v" checks the user without running a command, "-S" reads the password from standard input,
    // and the empty prompt of "-p ''" keeps the answer down to sudo's own messages, which are
    // searched below.
    const auto check = client.exec(QStringLiteral("LC_ALL=C sudo -S -p '' -v"), (password + u'\n').toUtf8());
    if (check.status == 0)
        return password;
    // sudo checks the password first and the user's rights after it: a
    // refusal of the user means the password was right.
    const QString answer = said(check);
    if (says_not_allowed(answer))
        throw_not_allowed(user);
    if (answer.contains(QLatin1String("incorrect password")) || answer.contains(QLatin1String("try again")) ||
        answer.contains(QLatin1String("Authentication failure")))
        throw DeviceDeployError("sudo refused the password: enter the password of the device's user.");
    // An answer that matches none of the known refusals is shown as it came, with the password
    // masked in case it is repeated there.
    throw DeviceDeployError(mask(QStringLiteral("sudo on the device failed (exit %1): ").arg(check.status) +
                                     answer.trimmed(),
                                 {password})
                                .toStdString());
}

// Puts sudo in front of the command and leaves the rest to run. It covers only the first simple
// command: with "a && b", b would run as the ordinary user, so callers pass one command at a time.
// "-S" is added only when there is a password to read from standard input.
void sudo(const SshConnection& client, const QString& command, const DeployLog& on_log,
          const std::optional<QString>& sudo_pw, const QStringList& masked_values,
          std::chrono::milliseconds inactivity_limit)
{
    const QString line = (sudo_pw && !sudo_pw->isEmpty() ? QStringLiteral("sudo -S ") : QStringLiteral("sudo ")) + command;
    run(client, line, on_log, sudo_pw, masked_values, inactivity_limit);
}

void mkdir_p(const SshConnection& client, const QString& remote_dir)
{
    // One batch, each ancestor top down; a folder that is there already (or
    // cannot be made) fails its "-mkdir" harmlessly, and the next upload
    // says what is wrong.
    QStringList commands;
    // An absolute path starts from "/" and a relative one from nothing. "/home/pi/app" gives the
    // commands for "/home", "/home/pi" and "/home/pi/app", in that order, because sftp's mkdir
    // does not create parents.
    QString path = remote_dir.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (const QString& name : remote_dir.split(u'/', Qt::SkipEmptyParts)) {
        path = posix_join(path, name);
        commands << QStringLiteral("-mkdir ") + sftp_quoted(path);
    }
    if (!commands.isEmpty())
        client.sftp_batch(commands);
}

// Copies to "<name>.part" first and renames it at the end, so a transfer that breaks off leaves
// the old file untouched under its own name. The folder must exist already; callers run mkdir_p
// before this.
void upload_file(const SshConnection& client, const QString& local_file, const QString& remote_path)
{
    if (!QFileInfo(local_file).isFile())
        throw DeviceDeployError(("Cannot read " + local_file + ": no such file").toStdString());
    // A running runtime keeps its binary open: it is replaced, never rewritten.
    const QString part = remote_path + QStringLiteral(".part");
    // Progress is what has arrived on the device: the size of the part file
    // (-1 while there is none).
    const QString measure = QStringLiteral("wc -c < ") + shell_quote(part);
    // For a missing part file the shell prints nothing on standard output, the conversion fails
    // and -1 is returned. The lambda holds references to client and measure, so it must not be
    // kept beyond this call.
    const auto arrived = [&client, &measure]() -> qint64 {
        bool ok = false;
        const qint64 n = QString::fromUtf8(client.exec(measure).out).trimmed().toLongLong(&ok);
        return ok ? n : -1;
    };
    // The leading "-" lets the removal fail, as it does on a first deployment when there is no old
    // file. The put and the rename have no such prefix: if the put fails, the batch ends before
    // the old file is removed.
    sftp_or_throw(client,
                  {QStringLiteral("put ") + sftp_quoted(local_file) + u' ' + sftp_quoted(part),
                   QStringLiteral("-rm ") + sftp_quoted(remote_path),
                   QStringLiteral("rename ") + sftp_quoted(part) + u' ' + sftp_quoted(remote_path)},
                  QStringLiteral("Copying ") + base_name(remote_path), arrived);
}

// Copies the tree depth first, creating each remote folder before its contents. Files already on
// the device that have no counterpart in the local folder are left there, and the first file that
// fails ends the whole copy.
void upload_dir(const SshConnection& client, const QString& local_dir, const QString& remote_dir,
                const DeployLog& on_log)
{
    mkdir_p(client, remote_dir);
    QDir dir(local_dir);
    if (!dir.exists())
        throw DeviceDeployError(("Cannot read " + local_dir + ": no such folder").toStdString());
    // Hidden entries are part of the distribution and have to be asked for. On Unix, System also
    // lists broken links and pipes, so these make upload_file throw instead of being left out
    // silently.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
    // Sorting gives the same order of copying and of log lines on each run, whatever order the
    // file system lists the entries in.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString local = dir.filePath(name);
        const QString remote = posix_join(remote_dir, name);
        if (QFileInfo(local).isDir()) {
            upload_dir(client, local, remote, on_log);
        } else {
            on_log(QStringLiteral("  ") + name);
            upload_file(client, local, remote);
        }
    }
}

namespace {

// A runtime that cannot start on the device (no display, a missing library)
// ends at once; a few seconds after the launch its process must still be
// there (a zombie counts as ended), or the deployment fails with the end of
// the runtime's log.
void check_still_running(const SshConnection& client, const QString& launch_out, const QString& log_file,
                         std::chrono::milliseconds delay)
{
    QString pid;
    // The launch output may hold other lines, so the "PID " prefix is searched for; if several
    // lines have it, the last one counts.
    for (const QString& line : launch_out.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String("PID ")))
            pid = t.mid(4);
    }
    // The id goes unquoted into a /proc path below, so it has to parse as a number first. A
    // missing line leaves pid empty, which fails here too.
    bool numeric = false;
    pid.toLongLong(&numeric);
    if (!numeric)
        throw DeviceDeployError((QStringLiteral("Launch didn't confirm \u2014 check ") + log_file +
                                 QStringLiteral(" on the device."))
                                    .toStdString());
    // Fractions are kept for the remote sleep: 2500 ms becomes "2.5".
    const QString seconds = QString::number(double(delay.count()) / 1000.0);
    // The sed expression takes the state letter from /proc/<pid>/stat. The program name there
    // stands in parentheses and may contain some itself, so the greedy match runs to the last ")
    // ": "812 (a) b) S 1" gives "S". A process that is gone gives an empty text, which counts as
    // ended just as "Z" does.
    const auto checked = client.exec(
        QStringLiteral("sleep ") + seconds + QStringLiteral("; s=$(sed -n 's/.*) \\(.\\).*/\\1/p' /proc/") + pid +
        QStringLiteral("/stat 2>/dev/null); case \"$s\" in ''|Z) echo ") + RUNTIME_ENDED_MARKER +
        QStringLiteral("; tail -n 20 ") + shell_quote(log_file) + QStringLiteral(";; *) echo ") + RUNTIME_RUNNING_MARKER +
        QStringLiteral(";; esac"));
    const QString out = QString::fromUtf8(checked.out);
    if (out.contains(RUNTIME_RUNNING_MARKER))
        return;
    // Neither marker means that the check itself did not run to its end, which says nothing about
    // the runtime, so it gets a message of its own.
    if (!out.contains(RUNTIME_ENDED_MARKER))
        throw DeviceDeployError((QStringLiteral("Could not check that Tornelo Runtime still runs on the device: ") +
                                 QString::fromUtf8(checked.err).trimmed())
                                    .toStdString());
    // What follows the marker is the output of tail, at most the last 20 lines of the log.
    const QString tail = out.mid(out.indexOf(RUNTIME_ENDED_MARKER) + RUNTIME_ENDED_MARKER.size()).trimmed();
    throw DeviceDeployError((QStringLiteral("Tornelo Runtime ended within %1 s of its start on the device. The last "
                                            "lines of ")
                                 .arg(seconds) +
                             log_file + QStringLiteral(":\n") +
                             (tail.isEmpty() ? QStringLiteral("(the log is empty)") : tail))
                                .toStdString());
}

// Does the whole deployment in order: check the input, connect, copy, install, set up autostart,
// stop the old runtime, start the new one. Nothing is rolled back, so a failure leaves the
// finished steps in place on the device. With project_only the runtime's files are not copied, but
// the install, Tailscale and autostart options still apply and the runtime is restarted as well.
void deploy_steps(const DeployRequest& request, const DeployLog& on_log, const DeployOptions& options)
{
    const QString project = request.project_file.value_or(QString());
    if (request.project_only && project.isEmpty())
        throw DeviceDeployError("Project-only mode needs a project file selected.");
    // Refused before connecting, each under its own name; the quoting for
    // the device's shell and for sftp refuses what gets past this.
    using comms::ssh::refuse_control_characters;
    refuse_control_characters(request.remote_dir_name, QStringLiteral("The remote folder name"));
    refuse_control_characters(request.local_dist_dir, QStringLiteral("The runtime folder"));
    refuse_control_characters(project, QStringLiteral("The project file"));
    refuse_control_characters(request.username, QStringLiteral("The user name"));
    refuse_control_characters(request.tailscale_hostname.value_or(QString()), QStringLiteral("The Tailscale host name"));
    for (const QString& package : request.extra_packages)
        refuse_control_characters(package, QStringLiteral("The package name"));
    const auto limit = options.inactivity_limit;
    on_log(QStringLiteral("Connecting to ") + request.username + u'@' + request.host + u':' +
           QString::number(request.port) + QStringLiteral("\u2026"));
    const SshConnection client({request.host, request.port, request.username, request.password}, options.ssh);

    // The device's answer becomes part of every path sent back to it and
    // to sftp here: only one absolute path is taken.
    QString home = QString::fromUtf8(client.exec(QStringLiteral("echo $HOME")).out).trimmed();
    // A device that reports no home gets the usual place: user "pi" gives "/home/pi".
    if (home.isEmpty())
        home = QStringLiteral("/home/") + request.username;
    refuse_control_characters(home, QStringLiteral("The home folder the device gave"));
    if (!home.startsWith(u'/'))
        throw DeviceDeployError((QStringLiteral("The home folder the device gave, \"") + home +
                                 QStringLiteral("\", is not an absolute path."))
                                    .toStdString());
    // A plain folder name lands below the home folder, while one beginning with "/" replaces it:
    // with home "/home/pi", "app" gives "/home/pi/app" and "/opt/app" stays "/opt/app".
    const QString remote = posix_join(home, request.remote_dir_name);
    const QString projects = posix_join(remote, QStringLiteral("Projects"));
    const QString project_name = base_name(project);

    if (request.project_only) {
        on_log(QStringLiteral("Project-only update: pushing just ") + project_name + QStringLiteral(" to ") + projects +
               QStringLiteral("\u2026"));
        mkdir_p(client, projects);
        upload_file(client, project, posix_join(projects, project_name));
        put_current_project(client, projects, project_name);
    } else {
        // A runtime built for another architecture would "start" and fail
        // on the device while this reports success.
        const QString built_for = read_text(QDir(request.local_dist_dir).filePath(QStringLiteral("ARCH"))).trimmed();
        const auto arch = client.exec(QStringLiteral("dpkg --print-architecture"));
        const QString device_arch = QString::fromUtf8(arch.out).trimmed();
        if (arch.status != 0 || device_arch.isEmpty())
            throw DeviceDeployError("Could not read the device's architecture (dpkg --print-architecture failed); "
                                    "the runtime needs a Debian-based system.");
        if (device_arch != built_for)
            throw DeviceDeployError((QStringLiteral("This runtime was built for ") + built_for +
                                     QStringLiteral(", but the device is ") + device_arch +
                                     QStringLiteral(" \u2014 build the Linux/Pi runtime on a ") + device_arch +
                                     QStringLiteral(" machine."))
                                        .toStdString());
        on_log(QStringLiteral("Connected. Copying files to ") + remote + QStringLiteral(" over SFTP\u2026"));
        upload_dir(client, request.local_dist_dir, remote, on_log);
        if (!project.isEmpty()) {
            on_log(QStringLiteral("  Projects/") + project_name);
            mkdir_p(client, projects);
            upload_file(client, project, posix_join(projects, project_name));
            put_current_project(client, projects, project_name);
        }
        on_log(QStringLiteral("Setting ") + LAUNCHER + QStringLiteral(" / install_autostart.sh executable\u2026"));
        // Runs without sudo, as the files were uploaded by this same user. The launcher is later
        // started as "./<name>" and needs the executable bit for that.
        run(client,
            QStringLiteral("chmod +x ") + quoted_words({posix_join(remote, RUNTIME_BINARY), posix_join(remote, LAUNCHER),
                                                        posix_join(remote, QStringLiteral("install_autostart.sh"))}),
            on_log, std::nullopt, {}, limit);
    }

    const QString authkey = request.tailscale_authkey.value_or(QString());
    const QString ts_name = request.tailscale_hostname.value_or(QString());
    // Stays empty when no chosen option needs sudo, so a plain copy and restart also works for a
    // user without sudo rights. The password tried is the one used to log in.
    std::optional<QString> sudo_pw;
    if (request.install_deps || request.enable_autostart || !request.extra_packages.isEmpty() || !authkey.isEmpty())
        sudo_pw = resolve_sudo_password(client, request.password);

    if (request.install_deps || !request.extra_packages.isEmpty()) {
        on_log(QStringLiteral("Disabling IPv6 (best-effort \u2014 works around broken IPv6 routes that some networks "
                              "hand out, which break apt/apt-get)\u2026"));
        // Only this step may fail without ending the deployment, because the apt commands are told
        // to use IPv4 anyway. The setting is made with "sysctl -w", so it lasts until the device
        // restarts.
        try {
            sudo(client, QStringLiteral("sysctl -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1"),
                 on_log, sudo_pw, {}, limit);
        } catch (const DeviceDeployError& e) {
            on_log(QStringLiteral("  (couldn't disable IPv6, continuing anyway: ") + QString::fromUtf8(e.what()) + u')');
        }
    }
    if (request.install_deps) {
        on_log(QStringLiteral("Installing OS packages (sudo apt-get update)\u2026 this can take a few minutes."));
        sudo(client, QStringLiteral("apt-get update -y -o Acquire::ForceIPv4=true"), on_log, sudo_pw, {}, limit);
        on_log(QStringLiteral("Installing: ") + APT_PACKAGES.join(u' '));
        sudo(client, apt_install(APT_PACKAGES), on_log, sudo_pw, {}, limit);
        const QString list = QDir(request.local_dist_dir).filePath(QStringLiteral("packages.txt"));
        // A full deployment must have packages.txt, and reading a missing one throws. A
        // project-only update may have no runtime folder at hand, so there the list is used only
        // if it exists.
        if (!request.project_only || QFileInfo(list).isFile()) {
            const QStringList runtime_packages = package_list(list);
            on_log(QStringLiteral("Installing the runtime's libraries (packages.txt): ") + runtime_packages.join(u' '));
            if (!runtime_packages.isEmpty())
                sudo(client, apt_install(runtime_packages), on_log, sudo_pw, {}, limit);
        }
    } else if (!request.project_only) {
        on_log(QStringLiteral("Skipping dependency install (assuming this device already has them)."));
    }
    if (!request.extra_packages.isEmpty()) {
        on_log(QStringLiteral("Installing optional PLC driver libraries: ") + request.extra_packages.join(u' '));
        sudo(client, apt_install(request.extra_packages), on_log, sudo_pw, {}, limit);
    }
    if (!authkey.isEmpty()) {
        // Only the device's own package sources: no downloaded script runs as root.
        on_log(QStringLiteral("Installing Tailscale from the device's package sources (skipped when it is there)\u2026"));
        // apt is asked only when the command is missing, so a Tailscale that was installed some
        // other way is left alone.
        if (client.exec(QStringLiteral("command -v tailscale")).status != 0) {
            try {
                sudo(client, apt_install({QStringLiteral("tailscale")}), on_log, sudo_pw, {}, limit);
            } catch (const DeviceDeployError& e) {
                throw DeviceDeployError(
                    std::string("Tailscale is not installed on the device and its package sources don't offer it: "
                                "add Tailscale's apt repository on the device (tailscale.com/download/linux), then "
                                "deploy again.\n") +
                    e.what());
            }
        }
        on_log(QStringLiteral("Joining tailnet\u2026"));
        // The key never stands on a command line (ps, sudo's log): it goes
        // up into a file of a private folder that is removed afterwards.
        const auto made = client.exec(QStringLiteral("mktemp -d"));
        const QString key_dir = QString::fromUtf8(made.out).trimmed();
        // The answer becomes part of an upload path and of an "rm -rf", so anything but an
        // absolute path is refused before either is built.
        if (made.status != 0 || !key_dir.startsWith(u'/'))
            throw DeviceDeployError("Could not make a private folder on the device for the Tailscale auth key.");
        refuse_control_characters(key_dir, QStringLiteral("The private folder the device gave"));
        const QString key_path = posix_join(key_dir, QStringLiteral("authkey"));
        try {
            // The local copy of the key disappears with this object at the end of the try block,
            // whether or not the join succeeds.
            PrivateFile key(authkey.toUtf8());
            sftp_or_throw(client,
                          {QStringLiteral("put ") + sftp_quoted(key.file.fileName()) + u' ' + sftp_quoted(key_path),
                           QStringLiteral("chmod 600 ") + sftp_quoted(key_path)},
                          QStringLiteral("Copying the Tailscale auth key"));
            // The "file:" prefix makes tailscale read the key from that file, so only the path
            // shows in the process list. The key is still passed as a value to mask, in case the
            // output repeats it.
            QString up = QStringLiteral("tailscale up --auth-key=") + shell_quote(QStringLiteral("file:") + key_path);
            if (!ts_name.isEmpty())
                up += QStringLiteral(" --hostname=") + shell_quote(ts_name);
            sudo(client, up, on_log, sudo_pw, {authkey}, limit);
        } catch (...) {
            // The folder with the key is removed on both ways out: here before the error is passed
            // on, and after the block when the join succeeded.
            client.exec_to_end(QStringLiteral("rm -rf ") + shell_quote(key_dir));
            throw;
        }
        client.exec_to_end(QStringLiteral("rm -rf ") + shell_quote(key_dir));
        // The address is only for the message; when none comes back, that part is left out and the
        // deployment goes on.
        const QString ip = QString::fromUtf8(client.exec(QStringLiteral("tailscale ip -4")).out).trimmed();
        on_log(mask(QStringLiteral("Tailscale joined") + (ip.isEmpty() ? QString() : QStringLiteral(" \u2014 IP ") + ip) +
                        QStringLiteral(". The device stays reachable from anywhere on your tailnet, even behind "
                                       "NAT/firewalls you don't control."),
                    {authkey}));
    }
    if (request.enable_autostart) {
        on_log(QStringLiteral("Setting up autostart entry (install_autostart.sh)\u2026"));
        // The script runs as the login user, not through sudo; only the autologin setting after it
        // needs root.
        run(client, QStringLiteral("sh ") + shell_quote(posix_join(remote, QStringLiteral("install_autostart.sh"))),
            on_log, std::nullopt, {}, limit);
        on_log(QStringLiteral("Enabling Desktop Autologin (raspi-config)\u2026"));
        sudo(client, QStringLiteral("raspi-config nonint do_boot_behaviour B4"), on_log, sudo_pw, {}, limit);
    }
    // The old instance is stopped only after the copying and installing above have succeeded, so a
    // deployment that fails earlier does not stop the running one.
    on_log(QStringLiteral("Stopping any currently running Tornelo Runtime instance\u2026"));
    client.exec(QStringLiteral("pkill -f ") + RUNTIME_BINARY);

    on_log(QStringLiteral("Launching Tornelo Runtime on the device's display\u2026"));
    // The launch empties this log with ">", so the lines shown after a failure belong to this
    // start. Input and output are redirected away from the SSH session, which could otherwise stay
    // open as long as the runtime runs. "exec" replaces the background subshell, so that the id
    // printed from "$!" belongs to the started program and not to a shell waiting for it.
    const QString log_file = posix_join(remote, QStringLiteral("runtime.log"));
    // The launch gives the started job's process id before its marker.
    const auto launched = client.exec(QStringLiteral("(cd ") + shell_quote(remote) +
                                      QStringLiteral(" && export DISPLAY=${DISPLAY:-:0} && export "
                                                     "XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority} && exec setsid ./") +
                                      LAUNCHER + QStringLiteral(") > ") + shell_quote(log_file) +
                                      QStringLiteral(" 2>&1 < /dev/null & echo \"PID $!\"; disown; sleep 1; echo ") +
                                      LAUNCH_MARKER);
    const QString launch_out = QString::fromUtf8(launched.out);
    // The marker shows only that the shell got through the launch line; whether the program
    // survived its start is for check_still_running to find out.
    if (!launch_out.contains(LAUNCH_MARKER))
        throw DeviceDeployError((QStringLiteral("Launch didn't confirm \u2014 check ") + log_file +
                                 QStringLiteral(" on the device.\n") + QString::fromUtf8(launched.err).trimmed())
                                    .toStdString());
    check_still_running(client, launch_out, log_file, options.launch_check_delay);
    on_log(QStringLiteral("Launched. If nothing appears on the device's screen, it's most likely a display-environment "
                          "mismatch (e.g. Wayland instead of X11, or a different DISPLAY number) \u2014 check ") +
           log_file + QStringLiteral(" on the device for the actual Qt error."));
}

}  // namespace

// The entry point: blocks until the deployment is finished and returns normally only when the
// runtime was still running at the check after its launch. on_log is called during the run, from
// within this call.
void deploy_to_device(const DeployRequest& request, const DeployLog& on_log, const DeployOptions& options)
{
    try {
        deploy_steps(request, on_log, options);
    } catch (const comms::ssh::SshCommandError& e) {
        // A command that lost the device or went silent is a failed
        // deployment like any other, told in the same words.
        throw DeviceDeployError(QStringLiteral("The device stopped answering during the deployment (%1).")
                                    .arg(QString::fromUtf8(e.what()))
                                    .toStdString());
    }
}

}  // namespace hmi::device_deploy
