#include "features/builds/core/runtime_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStringList>

namespace hmi {

namespace {

// Lines of a failed build's output shown in its message.
constexpr int TAIL_LINES = 25;

QString dist_dir(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("dist"));
}

// Runs `scripts/package <component> <dist>` in the root; returns when it
// succeeded, throws BuildError otherwise.
void run_package_script(const QString& root, const QString& component)
{
    const QString script = QDir(root).filePath(QStringLiteral("scripts/package"));
    if (!QFileInfo(script).isFile())
        throw BuildError(QStringLiteral("This is not a development tree: the packaging script is missing:\n%1")
                             .arg(script)
                             .toStdString());
    const QString dist = dist_dir(root);
    if (!QDir().mkpath(dist))
        throw BuildError(QStringLiteral("Cannot create the build folder:\n%1").arg(dist).toStdString());

    QLockFile lock(QDir(dist).filePath(QStringLiteral(".build.lock")));
    lock.setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!lock.tryLock(0))
        throw BuildError(QStringLiteral("Another build of this tree is running (from another designer window or the "
                                        "command line). Wait for it to finish, then try again.")
                             .toStdString());

    const QString log_path = QDir(dist).filePath(QStringLiteral("build_%1.log").arg(component));
    QProcess process;
    process.setWorkingDirectory(root);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log_path);
    // The script is run by the shell, never looked up on the search path.
    process.start(QStringLiteral("/bin/sh"), {script, component, dist});
    if (!process.waitForStarted())
        throw BuildError(QStringLiteral("The build could not be started: %1").arg(process.errorString()).toStdString());
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return;

    QFile log(log_path);
    QStringList tail;
    if (log.open(QIODevice::ReadOnly))
        tail = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    tail = tail.mid(qMax<qsizetype>(0, tail.size() - TAIL_LINES));
    const QString status = process.exitStatus() == QProcess::NormalExit
                               ? QStringLiteral("exit status %1").arg(process.exitCode())
                               : QStringLiteral("it crashed");
    throw BuildError(QStringLiteral("The %1 build failed (%2).\n\nLast lines of its output:\n%3\n\nFull log:\n%4")
                         .arg(component, status, tail.join(u'\n'), log_path)
                         .toStdString());
}

// The one package the script left in dist for `name` (tornelo-runtime_*.deb).
QString package_of(const QString& root, const QString& name)
{
    const QFileInfoList found = QDir(dist_dir(root)).entryInfoList({name + QStringLiteral("_*.deb")}, QDir::Files,
                                                                   QDir::Time);
    if (found.isEmpty())
        throw BuildError(QStringLiteral("The build finished but left no package %1_*.deb in:\n%2")
                             .arg(name, dist_dir(root))
                             .toStdString());
    return found.first().absoluteFilePath();
}

QString folder_of(const QString& root, QStringView name)
{
    const QString folder = QDir(dist_dir(root)).filePath(name.toString());
    if (!QFileInfo(folder).isDir())
        throw BuildError(QStringLiteral("The build finished but left no folder:\n%1").arg(folder).toStdString());
    return folder;
}

}  // namespace

QString development_tree_root()
{
#ifdef TORNELO_SOURCE_ROOT
    return QStringLiteral(TORNELO_SOURCE_ROOT);
#else
    return {};
#endif
}

BuildOutput build_runtime_dist_linux(const QString& root)
{
    run_package_script(root, QStringLiteral("runtime"));
    return {folder_of(root, LINUX_RUNTIME_DIR), package_of(root, QStringLiteral("tornelo-runtime"))};
}

BuildOutput build_devtool_dist_linux(const QString& root)
{
    run_package_script(root, QStringLiteral("designer"));
    return {folder_of(root, LINUX_DESIGNER_DIR), package_of(root, QStringLiteral("tornelo-designer"))};
}

QString windows_build_refusal(const QString& root)
{
    return QStringLiteral("Windows programs cannot be built on this machine: no Windows cross toolchain is set up "
                          "(a CMake toolchain file for MinGW-w64 with a Windows build of Qt 6, at %1).\n\n"
                          "Build the Windows runtime on a Windows PC, or choose only the Linux / Pi target.")
        .arg(QDir(root).filePath(WINDOWS_TOOLCHAIN_FILE.toString()));
}

BuildOutput build_runtime_dist_windows(const QString& root)
{
    if (!QFileInfo(QDir(root).filePath(WINDOWS_TOOLCHAIN_FILE.toString())).isFile())
        throw BuildError(windows_build_refusal(root).toStdString());
    run_package_script(root, QStringLiteral("runtime-windows"));
    const QString folder = folder_of(root, u"Tornelo_Runtime_Windows");
    const QString installer = QDir(dist_dir(root)).filePath(QStringLiteral("Tornelo_Runtime_Setup.zip"));
    if (!QFileInfo(installer).isFile())
        throw BuildError(QStringLiteral("The build finished but left no installer:\n%1").arg(installer).toStdString());
    return {folder, installer};
}

}  // namespace hmi
