#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The shipped runtime, started as an operator would start it with a project.
TEST(RuntimeApp, StartsAndWritesTheStartRecord)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A copy of its own, so that parallel tests never share error.log.
    const QString exe = tmp.filePath("tornelo-runtime");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime"), exe));
    const QString project = tmp.filePath("Line1.hmi");
    ASSERT_TRUE(hmi::test::write_file(project, R"({"version": 3})"));

    QProcess runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, {project});
    ASSERT_TRUE(runtime.waitForStarted());

    const QRegularExpression first(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO     \[tornelo\] === RUNTIME_VERSION 1\.11\.243 starting ===\n)"));
    const QString log = tmp.filePath("error.log");
    const bool started = hmi::test::wait_until(
        [&] { return first.match(QString::fromUtf8(hmi::test::read_file(log))).hasMatch(); },
        std::chrono::seconds(30));
    runtime.terminate();
    if (!runtime.waitForFinished(10000)) {
        runtime.kill();
        runtime.waitForFinished();
    }
    EXPECT_TRUE(started) << hmi::test::read_file(log).toStdString() << runtime.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(tmp.filePath("freeze_dump.log")));
}

}  // namespace
