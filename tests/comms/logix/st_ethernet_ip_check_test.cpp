// st-ethernet-ip, an EtherNet/IP client written by others, reads and writes
// the Logix server's tags: the server speaks the protocol as other clients
// expect, not only as ours does.
#include "support/logix_peer.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

namespace {

// Each test process takes its own loopback address: the client only speaks to port 44818.
QString own_host()
{
    const auto pid = static_cast<unsigned>(::getpid());
    return QStringLiteral("127.44.%1.%2").arg((pid >> 8) % 250 + 1).arg(pid % 250 + 1);
}

TEST(StEthernetIpCheck, ReadsGroupsAndWritesTheServersTags)
{
    QProcess install;
    install.start(QStringLiteral(TORNELO_SOURCE_DIR "/scripts/logix-test-peer"), {});
    if (!install.waitForFinished(10 * 60 * 1000) || install.exitCode() != 0)
        GTEST_SKIP() << "st-ethernet-ip unavailable: " << install.readAllStandardError().toStdString();
    const QString folder = QString::fromUtf8(install.readAllStandardOutput()).trimmed();

    hmi::test::LogixPeer peer;
    QString why;
    ASSERT_TRUE(peer.start(&why, own_host(), hmi::comms::enip::kPort)) << why.toStdString();
    peer.set_dint("Counter", 42);
    peer.set_real("Speed", 2.5f);

    QProcess node;
    node.setWorkingDirectory(folder);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), folder + QStringLiteral("/node_modules"));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(TORNELO_SOURCE_DIR "/tests/peers/logix_check.js"), own_host()});
    ASSERT_TRUE(node.waitForFinished(hmi::test::HANG_GUARD_MS));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    EXPECT_EQ(seen["first"].toObject()["counter"].toInt(), 42);
    EXPECT_DOUBLE_EQ(seen["first"].toObject()["speed"].toDouble(), 2.5);
    EXPECT_EQ(seen["group"].toObject()["counter"].toInt(), 42);
    EXPECT_DOUBLE_EQ(seen["group"].toObject()["speed"].toDouble(), 2.5);
    const auto written = peer.get("Counter");
    ASSERT_EQ(written.bytes.size(), 4);
    EXPECT_EQ(hmi::comms::enip::get_u32(written.bytes.constData()), 77u);
}

}  // namespace
