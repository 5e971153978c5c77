// The panel scan over SSH against a real sshd on a free loopback port, with
// a throwaway host key, config and authorized key. Its forced command saves
// the command the client sent and prints fixture NODE and LINK lines.
#include "features/data_exchange/core/serial_port_scan.h"

#include "comms/ssh/ssh_session.h"
#include "core/record.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

using namespace std::chrono_literals;
namespace ssh = comms::ssh;

bool keygen(const QString& path)
{
    return QProcess::execute(QStringLiteral("ssh-keygen"),
                             {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", path}) == 0;
}

void write_file(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A loopback TCP socket bound to `port` (0: any free one); its fd, or -1.
int loopback_socket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int free_loopback_port()
{
    const int fd = loopback_socket(0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int port = fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RemoteScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sshd_path_ = QStringLiteral("/usr/sbin/sshd");
        if (!QFile::exists(sshd_path_) || QStandardPaths::findExecutable("ssh").isEmpty())
            GTEST_SKIP() << "openssh-server and openssh-client are needed (scripts/install-deps)";
        if (::geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd")))
            GTEST_SKIP() << "sshd's privilege separation folder /run/sshd cannot be made";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(keygen(path("host_key")));
        ASSERT_TRUE(keygen(path("host_key2")));
        ASSERT_TRUE(keygen(path("client_key")));
        ASSERT_TRUE(keygen(path("stranger_key")));
        write_file(path("authorized_keys"), read_file(path("client_key.pub")));
        write_file(path("output.txt"), "NODE\t/dev/ttyUSB0\t0403\t6001\tFTDI\tFT232R\tA1\t1-1.3\n"
                                       "LINK\t/dev/serial/by-id/usb-FTDI_A1\t/dev/ttyUSB0\n"
                                       "NODE\t/dev/ttyUSB1\t1a86\t7523\t\xff\xfe\tCH340\t\t1-1.4\n");
        write_file(path("force.sh"),
                   ("#!/bin/sh\n"
                    "printf '%s' \"$SSH_ORIGINAL_COMMAND\" > '" + path("command.txt") + "'\n"
                    "cat '" + path("output.txt") + "'\n"
                    "if [ -e '" + path("hang") + "' ]; then\n"
                    "  trap '' PIPE\n"
                    "  while printf . >&2; do sleep 0.1; done\n"
                    "  echo closed > '" + path("closed") + "'\n"
                    "fi\n").toUtf8());
        QFile::setPermissions(path("force.sh"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        port_ = free_loopback_port();
        ASSERT_NE(port_, 0);
        const QString failure = start_sshd("host_key");
        if (!failure.isEmpty())
            GTEST_SKIP() << "sshd cannot be started here: " << failure.toStdString();
        options_.known_hosts_path = path("ssh_known_hosts");
        options_.extra_options = {"-o", "IdentityFile=" + path("client_key"), "-o", "IdentitiesOnly=yes"};
    }
    void TearDown() override { stop_sshd(); }

    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Starts sshd and waits until it accepts; the reason when it does not.
    QString start_sshd(const char* host_key)
    {
        write_file(path("sshd_config"),
                   QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nAuthorizedKeysFile %4\n"
                                  "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                  "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin yes\n"
                                  "ForceCommand %5\n")
                       .arg(port_)
                       .arg(path(host_key), path("sshd.pid"), path("authorized_keys"), path("force.sh"))
                       .toUtf8());
        sshd_.start(sshd_path_, {"-D", "-e", "-f", path("sshd_config")});
        if (!sshd_.waitForStarted())
            return sshd_.errorString();
        QDeadlineTimer deadline(10s);
        while (!accepts(port_)) {
            sshd_.waitForReadyRead(50);  // wakes early when sshd reports a problem
            if (deadline.hasExpired() || sshd_.state() != QProcess::Running) {
                stop_sshd();
                return QString::fromLocal8Bit(sshd_.readAllStandardError()).trimmed();
            }
        }
        return QString();
    }
    void stop_sshd()
    {
        if (sshd_.state() != QProcess::NotRunning) {
            sshd_.terminate();
            if (!sshd_.waitForFinished(5000)) {
                sshd_.kill();
                sshd_.waitForFinished();
            }
        }
    }
    // The user running the tests: the one sshd lets in with the test's key.
    static QString user()
    {
        const passwd* pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
    }

    QTemporaryDir dir_;
    QString sshd_path_;
    QProcess sshd_;
    int port_ = 0;
    ssh::SshOptions options_;
};

TEST_F(RemoteScanTest, ThePanelRunsTheScriptAndItsOutputIsRead)
{
    const List ports = scan_remote("127.0.0.1", port_, user(), "", options_);
    EXPECT_EQ(read_file(path("command.txt")), SCAN_SCRIPT.toUtf8());
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(str(ports[0], u"recommended"), u"/dev/serial/by-id/usb-FTDI_A1");
    EXPECT_EQ(str(ports[1], u"manufacturer"), QString(QChar(0xFFFD)) + QChar(0xFFFD));
    // The key of a host never seen before was pinned under [host]:port.
    EXPECT_TRUE(read_file(path("ssh_known_hosts")).startsWith(("[127.0.0.1]:" + QString::number(port_)).toUtf8()));

    // A login that is refused.
    ssh::SshOptions stranger = options_;
    stranger.extra_options = {"-o", "IdentityFile=" + path("stranger_key"), "-o", "IdentitiesOnly=yes"};
    try {
        scan_remote("127.0.0.1", port_, user(), "", stranger);
        ADD_FAILURE() << "a refused login scanned";
    } catch (const ssh::HostKeyChangedError&) {
        ADD_FAILURE() << "not a host key change";
    } catch (const ssh::DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "Authentication failed \u2014 check the username/password.");
    }
}

TEST_F(RemoteScanTest, AReplacedHostKeyIsRefusedUntilItIsForgotten)
{
    scan_remote("127.0.0.1", port_, user(), "", options_);
    stop_sshd();
    ASSERT_EQ(start_sshd("host_key2"), u"");
    PortScanThread thread(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port_)}, {"username", Value(user())},
                               {"password", Value("")}},
                          [] { return List(); },
                          [this](const QString& h, int p, const QString& u, const QString& pw) {
                              return scan_remote(h, p, u, pw, options_);
                          });
    QSignalSpy changed(&thread, &PortScanThread::host_key_changed);
    QSignalSpy done(&thread, &QThread::finished);
    thread.start();
    ASSERT_TRUE(done.wait(30000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(),
              "127.0.0.1:" + QString::number(port_) +
                  " presented a different SSH host key than it did last time this device was deployed to. Either "
                  "the device was re-imaged or replaced, or something is intercepting the connection. If you "
                  "re-imaged/replaced it on purpose, click \"Forget saved host key\" and try again.");

    EXPECT_TRUE(ssh::forget_device_host_key("127.0.0.1", port_, options_.known_hosts_path));
    EXPECT_FALSE(ssh::forget_device_host_key("127.0.0.1", port_, options_.known_hosts_path));
    EXPECT_EQ(scan_remote("127.0.0.1", port_, user(), "", options_).size(), 2);
    // The new key is pinned now.
    const QByteArray pinned = read_file(path("ssh_known_hosts"));
    EXPECT_TRUE(pinned.contains(read_file(path("host_key2.pub")).split(' ').value(1)));
}

TEST_F(RemoteScanTest, AReadThatStallsFailsAndClosesTheConnection)
{
    write_file(path("hang"), "");
    options_.channel_timeout = 1s;
    EXPECT_THROW(scan_remote("127.0.0.1", port_, user(), "", options_), ssh::SshCommandError);
    // The panel's side sees the connection go.
    EXPECT_TRUE(test::wait_until([this] { return QFile::exists(path("closed")); }, 10s));

    // Nothing listens on a closed port.
    stop_sshd();
    try {
        scan_remote("127.0.0.1", port_, user(), "", options_);
        ADD_FAILURE() << "scanned a closed port";
    } catch (const ssh::DeviceDeployError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Could not connect to 127.0.0.1:" + QString::number(port_) + ": "))
            << e.what();
    }
}

}  // namespace
}  // namespace hmi::data_exchange
