// The shipped runtime polling an OPC UA server that refuses Reads of more
// than one node and answers each node slowly: SIGTERM while a Read is under
// way ends it the normal way (exit 0) without waiting for the Read. The
// runtime and its server run in a network namespace of their own
// (helpers/opcua_slow_read_host.cpp).
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

TEST(RuntimeOpcUa, SigtermWhileASlowServersReadIsUnderWayEndsTheRuntimeAtOnce)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QProcess host;
    host.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral(OPCUA_SLOW_READ_HOST),
                                           QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime"), tmp.path()});
    ASSERT_TRUE(host.waitForStarted());
    const bool ended = host.waitForFinished(hmi::test::HANG_GUARD_MS);
    if (!ended) {
        host.kill();
        host.waitForFinished();
    }
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    ASSERT_TRUE(ended) << out.toStdString();
    std::printf("%s", qUtf8Printable(out));
    ASSERT_EQ(host.exitCode(), 0) << out.toStdString() << host.readAllStandardError().toStdString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("exit (\\S+) (\\S+) (\\d+)")).match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    EXPECT_EQ(m.captured(1), QStringLiteral("0")) << out.toStdString();
    EXPECT_EQ(m.captured(2), QStringLiteral("normal")) << out.toStdString();
    // The Read under way takes 0.3 s and the rest of the cycle a minute: the
    // exit waits for neither. (The bound is the test's own, far above what a
    // loaded machine takes.)
    EXPECT_LT(m.captured(3).toInt(), 10000) << out.toStdString();
}

}  // namespace
