/*
 * Gives tests their file access, child processes, event-loop waits and temporary environment
 * changes. The file and process helpers assert nothing: a failure comes back as empty bytes, false
 * or -1, so the calling test has to check it. Both process helpers block the calling thread until
 * the child ends or is killed at its time limit, while wait_until keeps this thread's Qt events
 * running.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace hmi::test {

QString data_path(const QString& relative)
{
    return QStringLiteral(TORNELO_TEST_DATA_DIR "/") + relative;
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray run_program(const QString& program, const QStringList& args,
                       const QByteArray& stdin_bytes, int* exit_code, int timeout_ms)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    // The limit applies to the start and to the run separately, so a call can take about twice
    // timeout_ms.
    if (!p.waitForStarted(timeout_ms)) {
        if (exit_code)
            *exit_code = -1;
        return {};
    }
    if (!stdin_bytes.isEmpty())
        p.write(stdin_bytes);
    // End of input: a program that reads stdin to its end would otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        if (exit_code)
            *exit_code = -1;
        return {};
    }
    // After a crash exitCode() means nothing, so -1 is reported instead.
    if (exit_code)
        *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

ChildTestRun run_tests_in_child(const QString& filter, const QList<QPair<QString, QString>>& environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ChildTestRun run;
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromUtf8(child.readAll());
    run.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // "[  PASSED  ] 12 tests" gives 12. A filter that selects nothing can still exit with 0, so
    // callers should check the count besides `finished`.
    const QRegularExpressionMatch passed =
        QRegularExpression(QStringLiteral(R"(\[  PASSED  \] (\d+) tests?)")).match(run.output);
    if (passed.hasMatch())
        run.passed = passed.captured(1).toInt();
    return run;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline)
{
    QDeadlineTimer timer(deadline);
    while (!pred()) {
        // The condition may have come true since the last check, so it gets a final look.
        if (timer.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// had_ tells a variable set to nothing from one not set. Only the pointer to the name is kept, so
// the name must outlive this object.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}

}  // namespace hmi::test
