// st-ethernet-ip, an EtherNet/IP client written by others, reads and writes
// the test adapter's assemblies and Identity status: the adapter speaks
// explicit messaging as other clients expect, not only as ours does.
#include "support/logix_peer.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Each test process takes its own loopback address: the client only speaks to port 44818.
QString own_host()
{
    const auto pid = static_cast<unsigned>(::getpid());
    return QStringLiteral("127.45.%1.%2").arg((pid >> 8) % 250 + 1).arg(pid % 250 + 1);
}

TEST(StEthernetIpAdapterCheck, GetsAndSetsAttributesOfTheAdapter)
{
    QProcess install;
    install.start(QStringLiteral(TORNELO_SOURCE_DIR "/scripts/logix-test-peer"), {});
    if (!install.waitForFinished(10 * 60 * 1000) || install.exitCode() != 0)
        GTEST_SKIP() << "st-ethernet-ip unavailable: " << install.readAllStandardError().toStdString();
    const QString folder = QString::fromUtf8(install.readAllStandardOutput()).trimmed();

    hmi::test::LogixPeer peer;
    QString why;
    ASSERT_TRUE(peer.start(&why, own_host(), hmi::comms::enip::kPort)) << why.toStdString();
    peer.set_assembly(100, QByteArray::fromHex("0102030405060708"));
    peer.set_assembly(150, QByteArray::fromHex("00000000"));
    peer.set_identity_status(0x0054);

    QProcess node;
    node.setWorkingDirectory(folder);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), folder + QStringLiteral("/node_modules"));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(TORNELO_SOURCE_DIR "/tests/peers/eip_adapter_check.js"), own_host()});
    ASSERT_TRUE(node.waitForFinished(hmi::test::HANG_GUARD_MS));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    EXPECT_EQ(seen["input"].toString(), QStringLiteral("0102030405060708"));
    EXPECT_EQ(seen["status"].toInt(), 0x0054);
    EXPECT_TRUE(seen["shortRefused"].toBool());
    EXPECT_EQ(peer.assembly(150), QByteArray::fromHex("11223344"));
}

}  // namespace
