// Deploy to Device against a real sshd on loopback. The "panel" is a
// temporary folder: sshd gives its sessions a HOME there and a PATH led by
// stubs (sudo, apt-get, sysctl, raspi-config, tailscale, dpkg, pkill) that
// record their arguments; the runtime is a script that records its start.
#include "features/builds/core/device_deploy.h"

#include "core/stop_request.h"

#include "support/sshd_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace hmi::device_deploy {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

void write_script(const QString& path, const QByteArray& text)
{
    write_file(path, text);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class DeployTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sshd_.unavailable().isEmpty())
            GTEST_SKIP() << sshd_.unavailable().toStdString();
        ASSERT_TRUE(QDir().mkpath(home()));
        ASSERT_TRUE(QDir().mkpath(stubs()));
        const QByteArray record = "printf '%s' \"$(basename \"$0\")\" >> \"$CALLS\"; for a; do printf ' [%s]' \"$a\" >> "
                                  "\"$CALLS\"; done; echo >> \"$CALLS\"\n";
        const QByteArray head = "#!/bin/sh\nCALLS='" + path("calls.log").toUtf8() + "'\n" + record;
        // sudo: "-n true" answers as the fixture says; "-S" reads one line
        // and checks it; a wrong password waits for another, as sudo does.
        // With "nosudo" the device's shell finds no sudo; with "notallowed"
        // sudo takes the password and then refuses the user, as sudo does.
        write_script(stubs() + "/sudo", head + "[ -e '" + path("nosudo").toUtf8() +
                                            "' ] && { echo 'sh: 1: sudo: not found' >&2; exit 127; }\n"
                                            "if [ \"$1\" = -n ]; then [ -e '" + path("nopasswd").toUtf8() +
                                            "' ] && exit 0; echo 'sudo: a password is required' >&2; exit 1; fi\n"
                                            "if [ \"$1\" = -S ]; then shift; printf '[sudo] password: '; read pw;\n"
                                            "  if [ \"$pw\" != \"$(cat '" + path("sudo_pw").toUtf8() + "')\" ]; then\n"
                                            "    echo 'Sorry, try again.'; printf '[sudo] password: '; read pw;\n"
                                            "    echo 'sudo: 1 incorrect password attempt' >&2; exit 1; fi\n"
                                            "  [ -e '" + path("notallowed").toUtf8() + "' ] && {\n"
                                            "    echo \"Sorry, user $(id -un) may not run sudo on panel.\" >&2; exit 1; }; fi\n"
                                            "if [ \"$1\" = -p ]; then shift 2; fi\n"
                                            "if [ \"$1\" = -v ]; then exit 0; fi\n"
                                            "exec \"$@\"\n");
        for (const char* name : {"apt-get", "sysctl", "raspi-config"})
            write_script(stubs() + "/" + name, head + "echo \"" + name + " ran\"\n");
        write_script(stubs() + "/tailscale",
                     head + "case \"$1\" in\n"
                            "  up) f=${2#--auth-key=file:}; cat \"$f\" > '" + path("ts_key").toUtf8() +
                         "'; stat -c %a \"$f\" > '" + path("ts_mode").toUtf8() + "';;\n"
                            "  ip) echo 100.64.0.7;;\n"
                            "esac\n");
        write_script(stubs() + "/dpkg", head + "cat '" + path("arch").toUtf8() + "'\n");
        // pkill: goes silent while the fixture says so.
        write_script(stubs() + "/pkill", head + "[ -e '" + path("hang").toUtf8() + "' ] && { echo $$ > '" +
                                                path("hang_pid").toUtf8() + "'; exec sleep 600; }\n"
                                                "[ -e \"$HOME/runtime.pid\" ] && kill \"$(cat \"$HOME/runtime.pid\")\"\n"
                                                "exit 0\n");
        write_file(path("arch"), "amd64\n");
        write_file(path("sudo_pw"), "pw secret\n");
        write_file(path("nopasswd"), "");

        // The runtime folder the builder makes, with a runtime that records
        // what it was started on and keeps running.
        ASSERT_TRUE(QDir().mkpath(dist() + "/Projects"));
        write_script(dist() + "/tornelo-runtime", "#!/bin/sh\necho $$ > \"$HOME/runtime.pid\"\n"
                                                  "printf '%s\\n' \"$@\" > \"$HOME/runtime.args\"\nexec sleep 600\n");
        QFile::remove(dist() + "/start.sh");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/packaging/linux/start.sh"), dist() + "/start.sh"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/packaging/linux/install_autostart.sh"),
                                dist() + "/install_autostart.sh"));
        write_file(dist() + "/packages.txt", "libqt6core6t64\nlibmodbus5\n");
        write_file(dist() + "/ARCH", "amd64\n");
        write_file(path("a.hmi"), "{\"name\": \"A\"}");
        write_file(path("b.hmi"), "{\"name\": \"B\"}");

        const QString failure =
            sshd_.start("host_key", QStringLiteral("SetEnv HOME=%1 PATH=%2:/usr/bin:/bin").arg(home(), stubs()));
        if (!failure.isEmpty())
            GTEST_SKIP() << "sshd cannot be started here: " << failure.toStdString();
        options_.ssh = sshd_.options();
        options_.inactivity_limit = 20s;
        options_.launch_check_delay = 1s;
    }
    void TearDown() override
    {
        const QByteArray hung = read_file(path("hang_pid")).trimmed();
        if (!hung.isEmpty())
            ::kill(hung.toInt(), SIGKILL);
        const QByteArray pid = read_file(home() + "/runtime.pid").trimmed();
        if (!pid.isEmpty())
            ::kill(pid.toInt(), SIGKILL);
    }

    QString path(const char* name) const { return sshd_.path(name); }
    QString home() const { return sshd_.path("home"); }
    QString stubs() const { return sshd_.path("stubs"); }
    QString dist() const { return sshd_.path("dist"); }

    DeployRequest request() const
    {
        DeployRequest r;
        r.host = QStringLiteral("127.0.0.1");
        r.port = sshd_.port();
        r.username = test::SshdServer::user();
        r.password = QStringLiteral("pw secret");
        r.local_dist_dir = dist();
        r.project_file = path("a.hmi");
        r.install_deps = false;
        return r;
    }
    QStringList deploy(const DeployRequest& r)
    {
        QStringList lines;
        QFile::remove(path("calls.log"));
        deploy_to_device(r, [&](const QString& l) { lines << l; }, options_);
        return lines;
    }
    QStringList calls() const { return QString::fromUtf8(read_file(path("calls.log"))).split(u'\n', Qt::SkipEmptyParts); }
    // The runtime started by the launch, once it wrote its arguments.
    QString started_on() const
    {
        test::wait_until([this] { return QFile::exists(home() + "/runtime.args"); }, hmi::test::HANG_GUARD);
        return QString::fromUtf8(read_file(home() + "/runtime.args")).trimmed();
    }

    test::SshdServer sshd_;
    DeployOptions options_;
};

TEST_F(DeployTest, AFullDeploymentCopiesInstallsAndLaunchesWithTheExactLog)
{
    DeployRequest r = request();
    r.install_deps = true;
    r.enable_autostart = true;
    r.extra_packages = {"tesseract-ocr", "libzbar0"};
    const QString remote = home() + "/Orvane_Runtime";
    const QStringList lines = deploy(r);
    const QStringList expected{
        "Connecting to " + r.username + "@127.0.0.1:" + QString::number(r.port) + "\u2026",
        "Connected. Copying files to " + remote + " over SFTP\u2026",
        "  ARCH",
        "  install_autostart.sh",
        "  packages.txt",
        "  start.sh",
        "  tornelo-runtime",
        "  Projects/a.hmi",
        "Setting start.sh / install_autostart.sh executable\u2026",
        "Disabling IPv6 (best-effort \u2014 works around broken IPv6 routes that some networks hand out, which break "
        "apt/apt-get)\u2026",
        "sysctl ran",
        "Installing OS packages (sudo apt-get update)\u2026 this can take a few minutes.",
        "apt-get ran",
        "Installing: libxcb-cursor0",
        "apt-get ran",
        "Installing the runtime's libraries (packages.txt): libqt6core6t64 libmodbus5",
        "apt-get ran",
        "Installing optional PLC driver libraries: tesseract-ocr libzbar0",
        "apt-get ran",
        "Setting up autostart entry (install_autostart.sh)\u2026",
        "The runtime starts with your desktop session: " + home() + "/.config/autostart/tornelo-runtime.desktop",
        "Enabling Desktop Autologin (raspi-config)\u2026",
        "raspi-config ran",
        "Stopping any currently running Tornelo Runtime instance\u2026",
        "Launching Tornelo Runtime on the device's display\u2026",
        "Launched. If nothing appears on the device's screen, it's most likely a display-environment mismatch (e.g. "
        "Wayland instead of X11, or a different DISPLAY number) \u2014 check " +
            remote + "/runtime.log on the device for the actual Qt error.",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(calls(),
              QStringList({"dpkg [--print-architecture]", "sudo [-n] [true]", "sudo [sysctl] [-w] [net.ipv6.conf.all.disable_ipv6=1] "
                                               "[net.ipv6.conf.default.disable_ipv6=1]",
                           "sysctl [-w] [net.ipv6.conf.all.disable_ipv6=1] [net.ipv6.conf.default.disable_ipv6=1]",
                           "sudo [apt-get] [update] [-y] [-o] [Acquire::ForceIPv4=true]",
                           "apt-get [update] [-y] [-o] [Acquire::ForceIPv4=true]",
                           "sudo [apt-get] [install] [-y] [-o] [Acquire::ForceIPv4=true] [libxcb-cursor0]",
                           "apt-get [install] [-y] [-o] [Acquire::ForceIPv4=true] [libxcb-cursor0]",
                           "sudo [apt-get] [install] [-y] [-o] [Acquire::ForceIPv4=true] [libqt6core6t64] [libmodbus5]",
                           "apt-get [install] [-y] [-o] [Acquire::ForceIPv4=true] [libqt6core6t64] [libmodbus5]",
                           "sudo [apt-get] [install] [-y] [-o] [Acquire::ForceIPv4=true] [tesseract-ocr] [libzbar0]",
                           "apt-get [install] [-y] [-o] [Acquire::ForceIPv4=true] [tesseract-ocr] [libzbar0]",
                           "sudo [raspi-config] [nonint] [do_boot_behaviour] [B4]",
                           "raspi-config [nonint] [do_boot_behaviour] [B4]", "pkill [-f] [tornelo-runtime]"}));
    // Files and modes on the panel; the project to start is recorded and started.
    EXPECT_EQ(read_file(remote + "/packages.txt"), read_file(dist() + "/packages.txt"));
    EXPECT_EQ(read_file(remote + "/Projects/a.hmi"), read_file(path("a.hmi")));
    EXPECT_EQ(read_file(remote + "/Projects/.current"), "a.hmi\n");
    for (const char* exe : {"/tornelo-runtime", "/start.sh", "/install_autostart.sh"})
        EXPECT_TRUE(QFileInfo(remote + exe).isExecutable()) << exe;
    EXPECT_FALSE(QFile::exists(remote + "/tornelo-runtime.part"));
    EXPECT_EQ(started_on(), remote + "/Projects/a.hmi");
}

TEST_F(DeployTest, ARedeployReplacesTheRunningRuntimeAndStartsTheNewProject)
{
    const QString remote = home() + "/Orvane_Runtime";
    deploy(request());
    const QString first_pid = QString::fromUtf8(read_file(home() + "/runtime.pid")).trimmed();
    ASSERT_EQ(started_on(), remote + "/Projects/a.hmi");
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(remote + "/tornelo-runtime").constData(), &before), 0);
    QFile::remove(home() + "/runtime.args");

    // b.hmi sorts after a.hmi: only .current makes it the one started.
    DeployRequest r = request();
    r.project_file = path("b.hmi");
    const QStringList lines = deploy(r);
    EXPECT_TRUE(lines.contains("Skipping dependency install (assuming this device already has them)."));
    EXPECT_EQ(started_on(), remote + "/Projects/b.hmi");
    EXPECT_NE(QString::fromUtf8(read_file(home() + "/runtime.pid")).trimmed(), first_pid);
    // The binary was replaced by a new file, not rewritten under the running one.
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(remote + "/tornelo-runtime").constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // No sudo without a reason to use it.
    EXPECT_EQ(calls(), QStringList({"dpkg [--print-architecture]", "pkill [-f] [tornelo-runtime]"}));
}

TEST_F(DeployTest, AProjectOnlyUpdatePushesTheProjectAlone)
{
    deploy(request());
    DeployRequest r = request();
    r.project_only = true;
    r.project_file = path("b.hmi");
    r.local_dist_dir = path("missing");
    const QString projects = home() + "/Orvane_Runtime/Projects";
    const QStringList lines = deploy(r);
    EXPECT_EQ(lines.value(1), "Project-only update: pushing just b.hmi to " + projects + "\u2026");
    EXPECT_EQ(lines.value(2), "Stopping any currently running Tornelo Runtime instance\u2026");
    EXPECT_EQ(read_file(projects + "/.current"), "b.hmi\n");

    r.project_file = std::nullopt;
    try {
        deploy(r);
        ADD_FAILURE() << "deployed without a project";
    } catch (const DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "Project-only mode needs a project file selected.");
    }
}

TEST_F(DeployTest, TheAuthKeyAndPasswordAreInNoArgumentLineOrMessage)
{
    QFile::remove(path("nopasswd"));  // sudo asks for the password
    DeployRequest r = request();
    r.tailscale_authkey = QStringLiteral("tskey-auth k\"e y'1");
    r.tailscale_hostname = QStringLiteral("line 3 'panel'");
    const QStringList lines = deploy(r);
    EXPECT_TRUE(lines.contains("Tailscale joined \u2014 IP 100.64.0.7. The device stays reachable from anywhere on "
                               "your tailnet, even behind NAT/firewalls you don't control."));
    // The VPN client read the key whole from a private file, now gone.
    EXPECT_EQ(read_file(path("ts_key")), r.tailscale_authkey->toUtf8());
    EXPECT_EQ(read_file(path("ts_mode")).trimmed(), "600");
    const QStringList c = calls();
    const auto up = std::find_if(c.begin(), c.end(), [](const QString& l) { return l.startsWith("tailscale [up]"); });
    ASSERT_NE(up, c.end());
    EXPECT_TRUE(up->endsWith("[--hostname=line 3 'panel']")) << up->toStdString();
    const QString key_file = up->section(QStringLiteral("file:"), 1).section(u']', 0, 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(key_file).path()));
    const QString all = c.join(u'\n') + lines.join(u'\n');
    EXPECT_FALSE(all.contains(*r.tailscale_authkey));
    EXPECT_FALSE(all.contains(QStringLiteral("pw secret")));
    // sudo got the password on its standard input; its echo is masked.
    EXPECT_TRUE(c.contains("sudo [-n] [true]"));
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [](const QString& l) { return l.startsWith("sudo [-S] [tailscale]"); }));
}

TEST_F(DeployTest, EachWaySudoCannotBeUsedFailsAtOnceInItsOwnWordsWithoutShowingThePassword)
{
    QFile::remove(path("nopasswd"));
    // Far beyond the test's patience: only a check with input closed ends it.
    options_.inactivity_limit = 600s;
    const QString user = test::SshdServer::user();
    const struct {
        const char* name;
        QString password;  // empty: the key login
        const char* device_password;
        const char* flag;  // a fixture file that makes the device so
        QString message;
    } cases[] = {
        {"no password given", "", "pw secret", nullptr,
         "sudo on the device needs a password: enter the device user's password, or allow this user sudo without "
         "one."},
        {"a wrong password", "pw secret", "another", nullptr,
         "sudo refused the password: enter the password of the device's user."},
        {"no sudo on the device", "pw secret", "pw secret", "nosudo",
         "The device has no sudo, which the package installation, autostart and Tailscale options need: install "
         "sudo on the device and allow this user to use it, or deploy without those options."},
        {"a user sudo does not let in", "pw secret", "pw secret", "notallowed",
         "The device user " + user +
             " may not use sudo, which the package installation, autostart and Tailscale options need: allow the "
             "user sudo on the device (for example by adding it to the sudo group), or deploy without those "
             "options."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("sudo_pw"), QByteArray(c.device_password) + "\n");
        if (c.flag)
            write_file(path(c.flag), "");
        DeployRequest r = request();
        r.password = c.password;
        r.enable_autostart = true;
        QStringList lines;
        QFile::remove(path("calls.log"));
        try {
            deploy_to_device(r, [&](const QString& l) { lines << l; }, options_);
            ADD_FAILURE() << "deployed with a sudo that cannot be used";
        } catch (const DeviceDeployError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_FALSE(lines.join(u'\n').contains("pw secret"));
        EXPECT_FALSE(calls().contains("raspi-config [nonint] [do_boot_behaviour] [B4]"));
        if (c.flag)
            QFile::remove(path(c.flag));
    }
}

TEST_F(DeployTest, ADeviceThatGoesSilentFailsTheDeploymentInItsOwnWords)
{
    write_file(path("hang"), "");
    options_.ssh.channel_timeout = 1s;
    try {
        deploy(request());
        ADD_FAILURE() << "deployed to a silent device";
    } catch (const DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "The device stopped answering during the deployment (no output from the device for 1 s).");
    }
}

// A step that keeps printing is ended at the command time limit, however
// often it prints, with the command it was; nothing after it runs, and the
// command does not go on on the device.
TEST_F(DeployTest, AStepThatKeepsPrintingIsEndedAtTheTimeLimit)
{
    write_script(stubs() + "/chmod", "#!/bin/sh\necho $$ > '" + path("chmod_pid").toUtf8() +
                                         "'\ni=0; while [ $i -lt 75 ]; do printf .; sleep 0.2; i=$((i+1)); done\n"
                                         "exec /bin/chmod \"$@\"\n");
    options_.ssh.command_time_limit = 3s;
    options_.inactivity_limit = 1s;
    QStringList lines;
    QElapsedTimer took;
    took.start();
    try {
        deploy_to_device(request(), [&](const QString& l) { lines << l; }, options_);
        ADD_FAILURE() << "a step that printed for 15 s was not bounded";
    } catch (const DeviceDeployError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The command did not end within 3 s, so it was stopped: "
                                                            "chmod +x " + home() + "/Orvane_Runtime/tornelo-runtime"))
            << e.what();
    }
    EXPECT_LT(took.elapsed(), 12000);
    EXPECT_TRUE(lines.last().startsWith("...")) << lines.join(u'|').toStdString();
    EXPECT_FALSE(calls().contains("pkill [-f] [tornelo-runtime]"));
    EXPECT_FALSE(QFile::exists(home() + "/runtime.args"));
    const int printer = read_file(path("chmod_pid")).trimmed().toInt();
    ASSERT_GT(printer, 0);
    EXPECT_TRUE(test::wait_until([&] { return ::kill(printer, 0) != 0; }, hmi::test::HANG_GUARD));
}

// A runtime that ends at once on the device (no display there) fails the
// deployment with the end of its log, instead of a "Done".
TEST_F(DeployTest, ARuntimeThatEndsAtOnceFailsTheDeploymentWithItsLog)
{
    write_script(dist() + "/tornelo-runtime",
                 "#!/bin/sh\necho 'qt.qpa.xcb: could not connect to display :0'\n"
                 "echo 'This application failed to start because no Qt platform plugin could be initialized.'\n"
                 "exit 1\n");
    QStringList lines;
    try {
        deploy_to_device(request(), [&](const QString& l) { lines << l; }, options_);
        ADD_FAILURE() << "a runtime that ended at once was reported running";
    } catch (const DeviceDeployError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Tornelo Runtime ended within 1 s of its start on the device. The last lines of " + home() +
                      "/Orvane_Runtime/runtime.log:\nqt.qpa.xcb: could not connect to display :0\nThis application "
                      "failed to start because no Qt platform plugin could be initialized.");
    }
    EXPECT_EQ(lines.last(), "Launching Tornelo Runtime on the device's display\u2026");
}

// The device's sftp server behind a throttle of the fixture's: "stall N"
// passes the first N bytes of each session to the server and then no more
// (the device keeps the connection but takes no data), "slow MS" passes
// everything, pausing MS milliseconds every 4 KiB.
TEST_F(DeployTest, ATransferThatStallsFailsAndOneThatMovesSlowlyGoesOn)
{
    QByteArray big(1 << 20, 'x');
    write_file(dist() + "/big.bin", big);
    const QString remote = home() + "/Orvane_Runtime";
    deploy(request());
    ASSERT_EQ(read_file(remote + "/big.bin"), big);

    write_script(stubs() + "/sftp-throttle",
                 "#!/usr/bin/python3\nimport os, subprocess, time\n"
                 "mode, n = open('" + path("throttle").toUtf8() + "').read().split()\nn = int(n)\n"
                 "server = subprocess.Popen(['/usr/lib/openssh/sftp-server'], stdin=subprocess.PIPE)\n"
                 "passed = 0\n"
                 "while True:\n"
                 "    data = os.read(0, 4096)\n"
                 "    if not data:\n        break\n"
                 "    if mode == 'stall':\n        data = data[:max(0, n - passed)]\n"
                 "    if data:\n        server.stdin.write(data)\n        server.stdin.flush()\n        passed += len(data)\n"
                 "    if mode == 'slow':\n        time.sleep(n / 1000)\n"
                 "server.stdin.close()\nserver.wait()\n");
    write_script(path("sftp"), "#!/bin/sh\nexec sftp -s '" + stubs().toUtf8() + "/sftp-throttle' \"$@\"\n");
    options_.ssh.sftp_program = path("sftp");
    options_.ssh.transfer_stall_timeout = 2s;

    // A redeploy whose big file stalls: it fails in the words of a silent
    // device, and the device is left as any failed copy leaves it: the files
    // before stay, the old big file is whole, nothing after ran.
    big.fill('y');
    write_file(dist() + "/big.bin", big);
    write_file(dist() + "/packages.txt", "libnew\n");
    write_file(path("throttle"), "stall 200000");
    QStringList lines;
    QFile::remove(path("calls.log"));
    try {
        deploy_to_device(request(), [&](const QString& l) { lines << l; }, options_);
        ADD_FAILURE() << "deployed through a stalled transfer";
    } catch (const DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "The device stopped answering during the deployment (the file transfer made no "
                               "progress for 2 s).");
    }
    EXPECT_EQ(lines.last(), "  big.bin");
    EXPECT_EQ(read_file(remote + "/big.bin"), QByteArray(1 << 20, 'x'));
    EXPECT_EQ(read_file(remote + "/packages.txt"), "libqt6core6t64\nlibmodbus5\n");  // after it: not copied
    EXPECT_FALSE(calls().contains("pkill [-f] [tornelo-runtime]"));

    // A transfer slower than the stall time-out many times over, but moving.
    write_file(path("throttle"), "slow 25");
    QElapsedTimer took;
    took.start();
    deploy(request());
    EXPECT_EQ(read_file(remote + "/big.bin"), big);
    EXPECT_EQ(read_file(remote + "/packages.txt"), "libnew\n");
    EXPECT_GT(took.elapsed(), 2 * 2000);  // the throttle did slow it
}

// The regular files under `dir` (none of its pipes) that hold `secret`.
QStringList files_holding(const QString& dir, const QByteArray& secret)
{
    QStringList found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QFile::encodeName(dir).toStdString(), ec)) {
        if (entry.is_regular_file(ec) && read_file(QFile::decodeName(entry.path().c_str())).contains(secret))
            found << QFile::decodeName(entry.path().c_str());
    }
    return found;
}

// A device that accepts the connection and never answers: a login to it
// waits until its time-out.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A password login in progress keeps the password in no file, so a program
// ended in the middle of it (killed, crashed) leaves none behind; once the
// login is over, nothing of it is left in the temporary folder. A stop
// signal ends a waiting login at once, and leaves nothing either.
TEST(PasswordLogin, NoFileHoldsThePasswordWhileTheLoginWaitsAndAStopEndsIt)
{
    SilentListener device;
    ASSERT_GT(device.port(), 0);
    QTemporaryDir tmp;
    QTemporaryDir store;
    const test::ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    comms::ssh::SshOptions options;
    options.known_hosts_path = store.filePath("known_hosts");
    options.connect_timeout = 3s;
    options.channel_timeout = 1s;
    const comms::ssh::SshLogin login{"127.0.0.1", device.port(), "u", "pw secret"};
    const auto helper_of_login = [&] {
        for (const QString& dir : QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(tmp.filePath(dir + "/askpass")))
                return true;
        return false;
    };
    for (const bool connection : {true, false}) {
        SCOPED_TRACE(connection ? "connection" : "one command");
        std::string failure;
        std::thread login_thread([&] {
            try {
                if (connection)
                    SshConnection client(login, options);
                else
                    comms::ssh::run_remote_command(login, "true", options);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        bool seen = false;
        QStringList holding;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 2000) {
            seen = seen || helper_of_login();
            holding << files_holding(tmp.path(), "pw secret");
            std::this_thread::sleep_for(20ms);
        }
        login_thread.join();
        EXPECT_TRUE(seen);
        EXPECT_EQ(holding.join(u' ').toStdString(), "");
        EXPECT_EQ(failure.rfind("Could not connect to 127.0.0.1:", 0), 0u) << failure;
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // In a process of its own (the stop is for the whole process, and never
    // taken back).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string failure;
            QElapsedTimer took;
            std::thread login_thread([&] {
                try {
                    SshConnection client(login, options);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            });
            test::wait_until(helper_of_login, hmi::test::HANG_GUARD);
            took.start();
            note_stop_requested();
            login_thread.join();
            const bool left = !QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
            std::fprintf(stderr, "%s after %lld ms%s\n", failure.c_str(), took.elapsed(), left ? ", files left" : "");
            std::_Exit(failure == "Stopped: this program is closing." && took.elapsed() < 1000 && !left ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Stopped: this program is closing.");
}

TEST_F(DeployTest, TheBackgroundConnectionKeepsNoPasswordInItsEnvironment)
{
    // The password helper prints what the feed hands it through its pipe,
    // and no file of the feed's folder holds the password.
    {
        comms::ssh::PasswordFeed feed("pw 'secret'");
        ASSERT_TRUE(feed.valid());
        QProcessEnvironment env;
        comms::ssh::client_options({"127.0.0.1", 22, "u", "pw 'secret'"}, options_.ssh, &feed, env);
        EXPECT_FALSE(env.contains("TORNELO_SSH_SECRET"));
        QProcess helper;
        helper.start(env.value("SSH_ASKPASS"), {});
        ASSERT_TRUE(helper.waitForStarted());
        EXPECT_TRUE(test::wait_until(
            [&] {
                feed.serve();
                return helper.state() == QProcess::NotRunning || helper.waitForFinished(20);
            },
            hmi::test::HANG_GUARD));
        EXPECT_EQ(helper.readAllStandardOutput(), "pw 'secret'\n");
        EXPECT_EQ(files_holding(QFileInfo(env.value("SSH_ASKPASS")).path(), "pw 'secret'").join(u' ').toStdString(), "");
    }
    // The connection's folders are the only ones in a temporary folder of
    // the test's own.
    QTemporaryDir tmp;
    const test::ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const SshConnection client({"127.0.0.1", sshd_.port(), test::SshdServer::user(), "pw secret"}, options_.ssh);
    // The helper's folder went with the login; the control socket's stays.
    const QStringList left = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    QProcess check;
    check.start("ssh", {"-F", "/dev/null", "-o", "ControlPath=" + tmp.path() + "/" + left.first() + "/m", "-O", "check",
                        "127.0.0.1"});
    ASSERT_TRUE(check.waitForFinished());
    const QString said = QString::fromUtf8(check.readAllStandardError());
    const qsizetype at = said.indexOf("pid=");
    ASSERT_GE(at, 0) << said.toStdString();
    const int pid = said.mid(at + 4).section(u')', 0, 0).toInt();
    ASSERT_GT(pid, 0) << said.toStdString();
    const QByteArray environ = read_file(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_FALSE(environ.isEmpty());
    EXPECT_FALSE(environ.contains("pw secret"));
}

TEST_F(DeployTest, AWrongArchitectureStopsBeforeAnythingIsCopied)
{
    write_file(path("arch"), "arm64\n");
    try {
        deploy(request());
        ADD_FAILURE() << "deployed an amd64 runtime to an arm64 device";
    } catch (const DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "This runtime was built for amd64, but the device is arm64 \u2014 build the Linux/Pi "
                               "runtime on a arm64 machine.");
    }
    EXPECT_FALSE(QFile::exists(home() + "/Orvane_Runtime"));
}

TEST_F(DeployTest, ShellCharactersInTheFolderNameRunNothing)
{
    DeployRequest r = request();
    r.remote_dir_name = QStringLiteral("Run 'time';touch \"$HOME/pwned\"");
    deploy(r);
    const QString remote = home() + "/Run 'time';touch \"$HOME";
    EXPECT_TRUE(QFileInfo(remote + "/pwned\"/start.sh").isExecutable());
    EXPECT_FALSE(QFile::exists(home() + "/pwned"));
    EXPECT_EQ(started_on(), remote + "/pwned\"/Projects/a.hmi");
}

// A line end in a name would end an sftp batch command; the next line, when
// it begins with "!", runs in the shell of this PC. LOCAL_COMMAND is such a
// line: it leaves the mark when this PC's shell runs it, and holds no "/"
// (paths are split at each on their way), as the variable it names is set
// in this test process, whose environment sftp inherits.
const QString LOCAL_COMMAND = QStringLiteral("!touch $TORNELO_DEPLOY_TEST_MARK");

struct LocalMark {
    explicit LocalMark(const QString& path) : path(path) { qputenv("TORNELO_DEPLOY_TEST_MARK", path.toUtf8()); }
    ~LocalMark() { qunsetenv("TORNELO_DEPLOY_TEST_MARK"); }
    bool left() const { return QFile::exists(path); }
    QString path;
};

TEST_F(DeployTest, ALineBreakInTheFolderNameRunsNothingOnThisPc)
{
    const LocalMark mark(path("ran_here"));
    DeployRequest r = request();
    r.remote_dir_name = "Rt\n" + LOCAL_COMMAND + "\nz";
    try {
        deploy(r);
        ADD_FAILURE() << "a folder name with line breaks was deployed to";
    } catch (const DeviceDeployError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The remote folder name \"Rt\\n" + LOCAL_COMMAND +
                      "\\nz\" holds a line break or another control character. Such names are refused: in a command "
                      "for the device or in a file transfer, what follows a line break would run as a command of its "
                      "own.");
    }
    EXPECT_FALSE(mark.left());
    EXPECT_FALSE(QFile::exists(home() + "/Rt"));
}

// The pinned panel itself answers with a home folder of two lines.
TEST_F(DeployTest, AHomeFolderAnswerOfMoreThanOneLineStopsTheDeployment)
{
    const LocalMark mark(path("ran_here"));
    write_script(path("answer"), "#!/bin/sh\nif [ \"$SSH_ORIGINAL_COMMAND\" = 'echo $HOME' ]; then\n"
                                 "  printf '%s\\n' '" + home().toUtf8() + "/x' '" + LOCAL_COMMAND.toUtf8() + " #'; exit 0\n"
                                 "fi\nexec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    sshd_.stop();
    ASSERT_EQ(sshd_.start("host_key", QStringLiteral("SetEnv HOME=%1 PATH=%2:/usr/bin:/bin\nForceCommand %3")
                                          .arg(home(), stubs(), path("answer"))),
              QString());
    try {
        deploy(request());
        ADD_FAILURE() << "deployed below a home folder of two lines";
    } catch (const DeviceDeployError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The home folder the device gave \"" + home() + "/x\\n" +
                                                           LOCAL_COMMAND + " #\" holds a line break"))
            << e.what();
    }
    EXPECT_FALSE(mark.left());
    EXPECT_FALSE(QFile::exists(home() + "/x"));

    // A relative answer is no home folder either.
    write_script(path("answer"), "#!/bin/sh\nif [ \"$SSH_ORIGINAL_COMMAND\" = 'echo $HOME' ]; then echo x; exit 0; fi\n"
                                 "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
    try {
        deploy(request());
        ADD_FAILURE() << "deployed below a relative home folder";
    } catch (const DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "The home folder the device gave, \"x\", is not an absolute path.");
    }
}

// ---------------------------------------------------------------- run

class RunTest : public DeployTest {
protected:
    void SetUp() override
    {
        DeployTest::SetUp();
        if (IsSkipped())
            return;
        // Temporary folders are named after the program; its name may have
        // a space, which the client's options would split at.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Tornelo Studio"));
        client_.emplace(comms::ssh::SshLogin{"127.0.0.1", sshd_.port(), test::SshdServer::user(), ""}, options_.ssh);
        QCoreApplication::setApplicationName(name);
    }
    QStringList run_lines(const QString& command, const std::optional<QString>& pw = std::nullopt,
                          const QStringList& masked = {}, std::chrono::milliseconds limit = 20s)
    {
        QStringList lines;
        run(*client_, command, [&](const QString& l) { lines << l; }, pw, masked, limit);
        return lines;
    }
    std::optional<SshConnection> client_;
};

TEST_F(RunTest, LinesStreamMaskedAndFailuresQuoteTheMaskedCommand)
{
    EXPECT_EQ(run_lines("true"), QStringList());
    EXPECT_EQ(run_lines("printf 'a\\n\\n\\nb\\n'"), QStringList({"a", "b"}));
    EXPECT_EQ(run_lines("printf 'x\\377y\\n'"), QStringList{QString("x") + QChar(0xFFFD) + "y"});
    // Whatever comes back of what was written to the command (the terminal
    // may echo it) is masked, inside a longer word too.
    const QStringList echoed = run_lines("read p; echo \"got $p\"; echo xpwy; echo pw", QStringLiteral("pw"));
    EXPECT_TRUE(echoed.contains("got ********") && echoed.contains("x********y") && echoed.endsWith("********"))
        << echoed.join(u'|').toStdString();
    EXPECT_FALSE(echoed.join(u'|').contains("pw"));
    const struct {
        QString command;
        QString message;
    } failures[] = {
        {"exit 3", "Command failed (exit 3): exit 3\n"},
        {"kill -9 $$", "Command failed (exit -1): kill -9 $$\n"},
        {"echo key=tskey-9; exit 1", "Command failed (exit 1): echo key=********; exit 1\n"},
    };
    for (const auto& f : failures) {
        QStringList lines;
        try {
            run(*client_, f.command, [&](const QString& l) { lines << l; }, std::nullopt, {"tskey-9"});
            ADD_FAILURE() << f.command.toStdString();
        } catch (const DeviceDeployError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), f.message);
        }
        EXPECT_FALSE(lines.join(u' ').contains("tskey-9"));
    }
    EXPECT_THROW(run_lines("read never", std::nullopt, {}, 1s), DeviceDeployError);
}

TEST_F(RunTest, FoldersAreMadeTopDownInOneBatchAndTreesUploadInNameOrder)
{
    // Each sftp run leaves a line, so the batches can be counted.
    const QString runs = path("sftp_runs");
    write_script(path("sftp"), "#!/bin/sh\necho run >> '" + runs.toUtf8() + "'\nexec sftp \"$@\"\n");
    comms::ssh::SshOptions counted = options_.ssh;
    counted.sftp_program = path("sftp");
    const SshConnection client({"127.0.0.1", sshd_.port(), test::SshdServer::user(), ""}, counted);
    const auto sftp_runs = [&] {
        const qsizetype n = read_file(runs).count('\n');
        QFile::remove(runs);
        return n;
    };

    const QString base = home() + "/srv";
    mkdir_p(client, base + "/a/b/");
    EXPECT_TRUE(QFileInfo(base + "/a/b").isDir());
    EXPECT_EQ(sftp_runs(), 1);
    mkdir_p(client, base + "/a/b");  // there already: no harm, one run
    EXPECT_EQ(sftp_runs(), 1);
    write_file(base + "/file", "x");
    mkdir_p(client, base + "/file");  // a file in the way stays a file
    EXPECT_TRUE(QFileInfo(base + "/file").isFile());
    EXPECT_EQ(sftp_runs(), 1);

    const QString local = path("tree");
    write_file(local + "/b.txt", "b");
    write_file(local + "/A/x", "x");
    write_file(local + "/a.txt", "a");
    ASSERT_TRUE(QDir().mkpath(local + "/empty"));
    QStringList lines;
    upload_dir(client, local, base + "/up", [&](const QString& l) { lines << l; });
    EXPECT_EQ(lines, QStringList({"  x", "  a.txt", "  b.txt"}));
    EXPECT_EQ(read_file(base + "/up/A/x"), "x");
    EXPECT_TRUE(QFileInfo(base + "/up/empty").isDir());
    // One run per folder and one per file.
    EXPECT_EQ(sftp_runs(), 3 + 3);
}

TEST_F(RunTest, NamesReachTheDeviceWholeAndControlCharactersRunNothingHere)
{
    const LocalMark mark(path("ran_here"));
    const QString local = path("payload");
    write_file(local, "p");
    // Each would have ended its batch line and run the next one on this PC.
    for (const QString& bad : QStringList{"/Rt\n" + LOCAL_COMMAND + "\nz", "/Rt\r\n" + LOCAL_COMMAND, "/a\tb"}) {
        EXPECT_THROW(mkdir_p(*client_, home() + bad), DeviceDeployError) << bad.toStdString();
        EXPECT_THROW(upload_file(*client_, local, home() + bad), DeviceDeployError) << bad.toStdString();
    }
    EXPECT_FALSE(mark.left());
    EXPECT_FALSE(QFile::exists(home() + "/Rt"));
    EXPECT_FALSE(QFile::exists(home() + "/a\tb"));

    // Everything else arrives as it stands.
    const QString odd = QString::fromUtf8("it's \"q\" $HOME `id`; !x \\ caf\u00e9");
    mkdir_p(*client_, home() + "/" + odd);
    upload_file(*client_, local, home() + "/" + odd + "/-f");
    EXPECT_EQ(read_file(home() + "/" + odd + "/-f"), "p");
    EXPECT_FALSE(mark.left());
}

TEST(ShellQuote, SafeWordsStayAndOthersAreSingleQuoted)
{
    EXPECT_EQ(shell_quote("libqt6core6t64"), "libqt6core6t64");
    EXPECT_EQ(shell_quote("a/b_c@d%e+f=g:h,i.j-k"), "a/b_c@d%e+f=g:h,i.j-k");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a b"), "'a b'");
    EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
    EXPECT_EQ(shell_quote(QString::fromUtf8("caf\u00e9")), QString::fromUtf8("'caf\u00e9'"));
}

// The two quotings side by side: the device's shell and an sftp batch line.
// Empty expectations: refused.
TEST(Quoting, EachTargetGetsItsOwnFormAndControlCharactersAreRefused)
{
    using comms::ssh::sftp_quoted;
    const struct {
        QString text;
        QString shell;
        QString sftp;
    } cases[] = {
        {"a\nb", {}, {}},
        {"a\rb", {}, {}},
        {"a\tb", {}, {}},
        {QString("a") + QChar(0x85) + "b", {}, {}},
        {"it's", "'it'\"'\"'s'", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"a\\b", "'a\\b'", "\"a\\\\b\""},
        {"$HOME", "'$HOME'", "\"$HOME\""},
        {"`id`", "'`id`'", "\"`id`\""},
        {"a;b", "'a;b'", "\"a;b\""},
        {"!id", "'!id'", "\"!id\""},
        {"-rf", "-rf", "\"./-rf\""},
        {"/x/-rf", "/x/-rf", "\"/x/-rf\""},
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("'caf\u00e9'"), QString::fromUtf8("\"caf\u00e9\"")},
    };
    for (const auto& c : cases) {
        if (c.shell.isEmpty()) {
            EXPECT_THROW(shell_quote(c.text), DeviceDeployError) << c.text.toStdString();
            EXPECT_THROW(sftp_quoted(c.text), DeviceDeployError) << c.text.toStdString();
            continue;
        }
        EXPECT_EQ(shell_quote(c.text), c.shell) << c.text.toStdString();
        EXPECT_EQ(sftp_quoted(c.text), c.sftp) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace hmi::device_deploy
