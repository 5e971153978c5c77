// The panel scan over SSH against a real sshd on a free loopback port, with
// a throwaway host key, config and authorized key. Its forced command saves
// the command the client sent and prints fixture NODE and LINK lines.
#include "features/data_exchange/core/serial_port_scan.h"

#include "comms/ssh/ssh_session.h"
#include "core/record.h"
#include "support/sshd_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

using namespace std::chrono_literals;
namespace ssh = comms::ssh;
using test::read_file;
using test::write_file;

// Runs scan_remote against a live sshd, so that both the command it sends and its reading of the
// reply are checked over a genuine SSH session. SetUp writes the reply and the forced script,
// starts the server and copies its client options; the tests then swap the host key, the identity
// or the script's behaviour and look at what is returned or thrown. Server and test talk through
// files in the fixture's directory: output.txt and hang steer the script, command.txt and closed
// report back.
class RemoteScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing below
        // works with a half-built fixture.
        if (!sshd_.unavailable().isEmpty())
            GTEST_SKIP() << sshd_.unavailable().toStdString();
        // The bytes \xff\xfe are not valid UTF-8, so the second port shows how undecodable text is
        // read. Its serial is empty, which leaves two tabs in a row, and it has no LINK line.
        write_file(path("output.txt"), "NODE\t/dev/ttyUSB0\t0403\t6001\tFTDI\tFT232R\tA1\t1-1.3\n"
                                       "LINK\t/dev/serial/by-id/usb-FTDI_A1\t/dev/ttyUSB0\n"
                                       "NODE\t/dev/ttyUSB1\t1a86\t7523\t\xff\xfe\tCH340\t\t1-1.4\n");
        // The script looks for hang each time it runs, so a test can create that file after the
        // server has started. It then writes dots to stderr until a write fails because the
        // connection is gone. Ignoring PIPE matters: the signal would otherwise end the shell
        // before it could write closed.
        write_file(path("force.sh"),
                   ("#!/bin/sh\n"
                    "printf '%s' \"$SSH_ORIGINAL_COMMAND\" > '" + path("command.txt") + "'\n"
                    "cat '" + path("output.txt") + "'\n"
                    "if [ -e '" + path("hang") + "' ]; then\n"
                    "  trap '' PIPE\n"
                    "  while printf . >&2; do sleep 0.1; done\n"
                    "  echo closed > '" + path("closed") + "'\n"
                    "fi\n").toUtf8());
        // The server runs this path as a command, which needs the execute bit; the shell needs the
        // read bit.
        QFile::setPermissions(path("force.sh"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        port_ = sshd_.port();
        const QString failure = start_sshd("host_key");
        if (!failure.isEmpty())
            GTEST_SKIP() << "sshd cannot be started here: " << failure.toStdString();
        options_ = sshd_.options();
    }

    QString path(const char* name) const { return sshd_.path(name); }
    // Its forced command saves the command and prints the fixture's lines.
    QString start_sshd(const char* host_key) { return sshd_.start(host_key, "ForceCommand " + path("force.sh")); }
    void stop_sshd() { sshd_.stop(); }
    static QString user() { return test::SshdServer::user(); }

    test::SshdServer sshd_;
    int port_ = 0;
    // A copy for each test, so a changed timeout does not reach the next one.
    ssh::SshOptions options_;
};

TEST_F(RemoteScanTest, ThePanelRunsTheScriptAndItsOutputIsRead)
{
    const List ports = scan_remote("127.0.0.1", port_, user(), "", options_);
    // The script saves the command with printf '%s', which adds no newline, so the comparison is
    // exact to the byte.
    EXPECT_EQ(read_file(path("command.txt")), SCAN_SCRIPT.toUtf8());
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(str(ports[0], u"recommended"), u"/dev/serial/by-id/usb-FTDI_A1");
    // Each of the two bad bytes becomes one U+FFFD, and the line is still kept as a record.
    EXPECT_EQ(str(ports[1], u"manufacturer"), QString(QChar(0xFFFD)) + QChar(0xFFFD));
    // The key of a host never seen before was pinned under [host]:port.
    EXPECT_TRUE(read_file(path("ssh_known_hosts")).startsWith(("[127.0.0.1]:" + QString::number(port_)).toUtf8()));

    // A login that is refused.
    ssh::SshOptions stranger = options_;
    // IdentitiesOnly=yes stops ssh from offering keys held by an agent, one of which might be
    // accepted and spoil the refusal.
    stranger.extra_options = {"-o", "IdentityFile=" + path("stranger_key"), "-o", "IdentitiesOnly=yes"};
    try {
        scan_remote("127.0.0.1", port_, user(), "", stranger);
        ADD_FAILURE() << "a refused login scanned";
    } catch (const ssh::HostKeyChangedError&) {
        // Handlers are tried in order, so this one comes before the general one and names a key
        // change instead of reporting a text mismatch.
        ADD_FAILURE() << "not a host key change";
    } catch (const ssh::DeviceDeployError& e) {
        EXPECT_STREQ(e.what(), "Authentication failed \u2014 check the username/password.");
    }
}

TEST_F(RemoteScanTest, AReplacedHostKeyIsRefusedUntilItIsForgotten)
{
    // This first scan pins host_key. Restarting with host_key2 then makes the pinned entry
    // disagree with what the server presents.
    scan_remote("127.0.0.1", port_, user(), "", options_);
    stop_sshd();
    ASSERT_EQ(start_sshd("host_key2"), u"");
    // The thread takes its two scans as functions. The local one returns nothing here, and the
    // remote one adds options_, so the scan uses the fixture's known hosts file.
    PortScanThread thread(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port_)}, {"username", Value(user())},
                               {"password", Value("")}},
                          [] { return List(); },
                          [this](const QString& h, int p, const QString& u, const QString& pw) {
                              return scan_remote(h, p, u, pw, options_);
                          });
    // Both spies are attached before start(), or a quick scan could finish unseen.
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

    // The first call removes the entry and returns true; the second finds nothing left and returns
    // false. Only after that can the new key be pinned.
    EXPECT_TRUE(ssh::forget_device_host_key("127.0.0.1", port_, options_.known_hosts_path));
    EXPECT_FALSE(ssh::forget_device_host_key("127.0.0.1", port_, options_.known_hosts_path));
    EXPECT_EQ(scan_remote("127.0.0.1", port_, user(), "", options_).size(), 2);
    // The new key is pinned now.
    const QByteArray pinned = read_file(path("ssh_known_hosts"));
    // A .pub file reads "type key comment", so the second word is the key itself.
    EXPECT_TRUE(pinned.contains(read_file(path("host_key2.pub")).split(' ').value(1)));
}

TEST_F(RemoteScanTest, AReadThatStallsFailsAndClosesTheConnection)
{
    // Only the file's existence counts. The script still prints its port lines before it stalls,
    // so the throw below also shows that a partial reply is not returned as a result.
    write_file(path("hang"), "");
    options_.channel_timeout = 1s;
    EXPECT_THROW(scan_remote("127.0.0.1", port_, user(), "", options_), ssh::SshCommandError);
    // The panel's side sees the connection go.
    EXPECT_TRUE(test::wait_until([this] { return QFile::exists(path("closed")); }, hmi::test::HANG_GUARD));

    // Nothing listens on a closed port.
    stop_sshd();
    try {
        scan_remote("127.0.0.1", port_, user(), "", options_);
        ADD_FAILURE() << "scanned a closed port";
    } catch (const ssh::DeviceDeployError& e) {
        // Only the start of the text is compared; what follows the colon is printed on failure.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Could not connect to 127.0.0.1:" + QString::number(port_) + ": "))
            << e.what();
    }
}

}  // namespace
}  // namespace hmi::data_exchange
