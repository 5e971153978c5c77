// A peer that floods an ASCII TCP device in server mode (short lines, from
// any host or the device's own address; 64 KB lines; four peers that take
// the connection from each other): what the receive path
// holds stays within the device's share, another device's lines still
// arrive one by one, no flooded line is lost, and SIGTERM ends the session
// with exit 0. Each case runs in a process of its own, in a network
// namespace of its own (helpers/ascii_flood_host.cpp does the checks).
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>

namespace {

TEST(AsciiTcpFlood, AFloodedDeviceStaysWithinItsShareLetsAnotherDeviceThroughAndEndsOnSigterm)
{
    for (const char* which : {"any", "named", "long", "four"}) {
        SCOPED_TRACE(which);
        QProcess host;
        host.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral(ASCII_FLOOD_HOST),
                                               QString::fromLatin1(which)});
        ASSERT_TRUE(host.waitForStarted());
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!out.contains("ready\n") && host.state() == QProcess::Running &&
               std::chrono::steady_clock::now() < deadline) {
            host.waitForReadyRead(1000);
            out += host.readAllStandardOutput();
        }
        out += host.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready\n")) << out.toStdString() << host.readAllStandardError().toStdString();
        // Stopped under the flood.
        host.terminate();
        ASSERT_TRUE(host.waitForFinished(hmi::test::HANG_GUARD_MS)) << "no exit after SIGTERM";
        out += host.readAllStandardOutput();
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0) << out.toStdString() << host.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains("stopped\n")) << out.toStdString();
        std::printf("%s: %s", which, out.constData());
    }
}

}  // namespace
