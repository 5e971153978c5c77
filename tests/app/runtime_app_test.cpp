#include "project/project_document.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the shipped runtime, offscreen, on a blank project in `tmp`; a copy
// of the executable of its own, so that parallel tests never share
// error.log.
bool start_runtime_on_blank_project(const QTemporaryDir& tmp, QProcess& runtime)
{
    const QString exe = tmp.filePath("tornelo-runtime");
    if (!tmp.isValid() || !QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime"), exe))
        return false;
    const QString project = tmp.filePath("Line1.hmi");
    hmi::save_project_file(project, hmi::blank_project(hmi::List()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, {project});
    return runtime.waitForStarted();
}

// The shipped runtime, started as an operator would start it with a project.
TEST(RuntimeApp, StartsAndWritesTheStartRecord)
{
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on_blank_project(tmp, runtime));

    const QRegularExpression first(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO     \[tornelo\] === RUNTIME_VERSION 1\.11\.243 starting ===\n)"));
    const QString log = tmp.filePath("error.log");
    // The watchdog starts (and writes its file) just after the start record:
    // wait for both, or a quick terminate races it.
    const bool started = hmi::test::wait_until(
        [&] {
            return first.match(QString::fromUtf8(hmi::test::read_file(log))).hasMatch() &&
                   QFile::exists(tmp.filePath("freeze_dump.log"));
        },
        std::chrono::seconds(30));
    runtime.terminate();
    if (!runtime.waitForFinished(10000)) {
        runtime.kill();
        runtime.waitForFinished();
    }
    EXPECT_TRUE(started) << hmi::test::read_file(log).toStdString() << runtime.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(tmp.filePath("freeze_dump.log")));
}

// A service manager stops the panel with SIGTERM: the runtime, in Run mode,
// closes its window the normal way (SHUTDOWN runs) and exits with 0.
TEST(RuntimeApp, SigtermEndsRunModeThroughTheNormalClose)
{
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on_blank_project(tmp, runtime));
    const QString log = tmp.filePath("error.log");
    const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
    const bool running = hmi::test::wait_until([&] { return log_text().contains("Run mode entered"); },
                                               std::chrono::seconds(60));
    runtime.terminate();
    const bool ended = runtime.waitForFinished(30000);
    if (!ended) {
        runtime.kill();
        runtime.waitForFinished();
    }
    ASSERT_TRUE(running) << log_text().toStdString() << runtime.readAllStandardError().toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runtime.exitCode(), 0);
    const QString text = log_text();
    EXPECT_TRUE(text.contains("Signal 15 received: closing the runtime")) << text.toStdString();
    EXPECT_TRUE(text.contains("SHUTDOWN routine ran")) << text.toStdString();
}

// The runtime's entry run as a child process, with its prompts unanswered.
struct ProbeRun {
    int exit_code = -1;
    QString errors;  // standard error: the prompts, among other lines
};

ProbeRun run_probe(const QTemporaryDir& dir, const QStringList& args)
{
    // A copy of its own: the runtime looks for projects beside itself.
    const QString exe = dir.filePath("tornelo-runtime-probe");
    if (!QFile::exists(exe))
        QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime-probe"), exe);
    QProcess runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, args);
    ProbeRun run;
    if (!runtime.waitForFinished(60000)) {
        runtime.kill();
        runtime.waitForFinished();
        return run;
    }
    run.exit_code = runtime.exitStatus() == QProcess::NormalExit ? runtime.exitCode() : -1;
    run.errors = QString::fromUtf8(runtime.readAllStandardError());
    return run;
}

TEST(RuntimeApp, ExitCodes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // No project beside it and the file dialog cancelled: nothing to run.
    const ProbeRun none = run_probe(tmp, {});
    EXPECT_EQ(none.exit_code, 0) << none.errors.toStdString();
    EXPECT_TRUE(none.errors.contains("PROMPT Open Project: " + tmp.filePath("Projects"))) << none.errors.toStdString();

    // A project that does not load.
    const QString broken = tmp.filePath("Broken.hmi");
    ASSERT_TRUE(hmi::test::write_file(broken, "{\"version\": 3, \"screens\": ["));
    for (const QString& path : {broken, tmp.filePath("missing.hmi")}) {
        const ProbeRun failed = run_probe(tmp, {"--kiosk", path});
        EXPECT_EQ(failed.exit_code, 1) << failed.errors.toStdString();
        EXPECT_TRUE(failed.errors.contains("PROMPT Error: Failed to load project:\n")) << failed.errors.toStdString();
    }
    EXPECT_TRUE(hmi::test::read_file(tmp.filePath("error.log")).contains("[tornelo.crash] Failed to load project "));
}

}  // namespace
