#include "features/builds/core/runtime_builder.h"

#include "core/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QStringList>

namespace hmi {

namespace {

QString dist_of(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("dist"));
}

QString join(const QString& dir, const QString& name)
{
    return QDir(dir).filePath(name);
}

QString workspace_of(const QString& root)
{
    return QFileInfo(QDir::cleanPath(root)).path();
}

// Writes one progress line to the echo and to the end of the build's log.
class BuildLines {
public:
    BuildLines(QString log_path, BuildLineEcho echo) : _log_path(std::move(log_path)), _echo(std::move(echo)) {}
    void operator()(const QByteArray& line) const
    {
        QFile log(_log_path);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append))
            log.write(line);
        if (_echo)
            _echo(line);
    }
    BuildLineEcho echo() const
    {
        return [this](const QByteArray& line) { (*this)(line); };
    }

private:
    QString _log_path;
    BuildLineEcho _echo;
};

void write_line(const BuildLineEcho& line, const QString& text)
{
    if (line)
        line(text.toUtf8() + '\n');
}

// One compile of `component` through scripts/package, relayed to its log;
// the script installs the component into `staging` and leaves the .deb in
// dist. Returns the log's path.
QString run_package_script(const QString& root, const QString& component, const QString& program,
                           const QString& staging, const BuildHooks& hooks)
{
    const QString script = join(root, QStringLiteral("scripts/package"));
    if (!QFileInfo(script).isFile())
        throw BuildError(QStringLiteral("This is not a development tree: the packaging script is missing:\n%1")
                             .arg(script)
                             .toStdString());
    remove_path(staging);
    const QString log_path = join(dist_of(root), program + QStringLiteral("_compile.log"));
    // The script is run by the shell, never looked up on the search path.
    run_compiler_logged(QStringLiteral("scripts/package"), {QStringLiteral("/bin/sh"), script, component, staging, dist_of(root)},
                        root, QProcessEnvironment::systemEnvironment(), log_path, hooks.echo);
    if (!QFileInfo(staging).isDir())
        throw BuildError(QStringLiteral("The build finished but left no folder:\n%1").arg(staging).toStdString());
    return log_path;
}

// Takes the build lock on a fresh or existing dist after the driver check.
QString prepare_dist(const QString& root, const BuildHooks& hooks)
{
    check_driver_packages(root, hooks.package_installed);
    const QString dist = dist_of(root);
    if (!QDir().mkpath(dist))
        throw BuildError(QStringLiteral("Cannot create the build folder:\n%1").arg(dist).toStdString());
    return dist;
}

// The package the script left in dist for `name` at `version`.
QString package_of(const QString& root, const QString& name, const char* version)
{
    const QString pattern = name + u'_' + QString::fromLatin1(version) + QStringLiteral("_*.deb");
    const QFileInfoList found = QDir(dist_of(root)).entryInfoList({pattern}, QDir::Files, QDir::Time);
    if (found.isEmpty())
        throw BuildError(
            QStringLiteral("The build finished but left no package %1 in:\n%2").arg(pattern, dist_of(root)).toStdString());
    return found.first().absoluteFilePath();
}

void copy_file_into(const QString& file, const QString& dir)
{
    const QString target = join(dir, QFileInfo(file).fileName());
    remove_path(target);
    if (!QFile::copy(file, target))
        throw BuildError(QStringLiteral("Cannot copy %1 into %2").arg(file, dir).toStdString());
}

void make_projects_folder(const QString& dir)
{
    if (!QDir().mkpath(join(dir, QStringLiteral("Projects"))))
        throw BuildError(QStringLiteral("Cannot create %1").arg(join(dir, QStringLiteral("Projects"))).toStdString());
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

// ---------------------------------------------------------------- Linux / Pi runtime

void assemble_linux_runtime_folder(const QString& root, const QString& staging, const QString& final_dir)
{
    for (const char* name : {"tornelo-runtime", "packages.txt", "ARCH"}) {
        if (!QFileInfo(join(staging, QString::fromLatin1(name))).isFile())
            throw BuildError(QStringLiteral("The build left no %1 in:\n%2").arg(QString::fromLatin1(name), staging).toStdString());
    }
    const QFileDevice::Permissions mode_0755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QString assets = join(root, QStringLiteral("packaging/linux"));
    for (const char* name : {"start.sh", "install_autostart.sh"}) {
        const QString source = join(assets, QString::fromLatin1(name));
        if (!QFileInfo(source).isFile())
            throw BuildError(QStringLiteral("Missing from the tree: %1").arg(source).toStdString());
        copy_file_into(source, staging);
        if (!QFile::setPermissions(join(staging, QString::fromLatin1(name)), mode_0755))
            throw BuildError(QStringLiteral("Cannot make %1 executable").arg(join(staging, QString::fromLatin1(name))).toStdString());
    }
    make_projects_folder(staging);
    swap_in_folder(staging, final_dir);
}

BuildOutput build_runtime_dist_linux(const QString& root, const BuildHooks& hooks)
{
    const QString dist = prepare_dist(root, hooks);
    // Held until the new folder is in place, so a second build never swaps
    // its folder in over this one half-way.
    StandaloneBuildLock lock(dist);
    const QString final_dir = join(dist, LINUX_RUNTIME_DIR.toString());
    const QString staging = final_dir + QStringLiteral(".new");
    run_package_script(root, QStringLiteral("runtime"), QStringLiteral("tornelo-runtime"), staging, hooks);
    assemble_linux_runtime_folder(root, staging, final_dir);
    return {final_dir, package_of(root, QStringLiteral("tornelo-runtime"), RUNTIME_VERSION)};
}

// ---------------------------------------------------------------- the designer

void bundle_linux_runtime_dist(const QString& root, const QString& dist_dir, const BuildLineEcho& line,
                               const QString& final_dir)
{
    const QString linux_dist = join(dist_of(root), LINUX_RUNTIME_DIR.toString());
    if (!QFileInfo(linux_dist).isDir()) {
        write_line(line, QStringLiteral("Skipping Linux/Pi Runtime bundling \u2014 not found: ") + linux_dist +
                             QStringLiteral(" (run Tools -> Build Runtime\u2026 with the Linux/Pi target first if "
                                            "Deploy to Device should work from this compiled Dev Tool)."));
        return;
    }
    // The designer folder is a fresh staging folder: the copy goes straight
    // in, and the old designer folder stays whole until it is swapped in.
    const QString dest = join(dist_dir, LINUX_RUNTIME_DIR.toString());
    remove_path(dest);
    copy_tree(linux_dist, dest);
    write_line(line, QStringLiteral("Linux/Pi Runtime bundled at: ") +
                         join(final_dir.isEmpty() ? dist_dir : final_dir, LINUX_RUNTIME_DIR.toString()));
}

void build_and_bundle_menkor(const QString& root, const QString& dist_dir, const BuildLineEcho& line,
                             const QString& final_dir)
{
    const QString menkor = join(workspace_of(root), QStringLiteral("Menkor"));
    const QString script = join(menkor, QStringLiteral("build.sh"));
    if (!QFileInfo(script).isFile() || QFileInfo(script).isDir()) {
        write_line(line, QStringLiteral("Skipping Menkor bundling \u2014 not found: ") + script);
        return;
    }
    const QString dest = join(dist_dir, QStringLiteral("Menkor"));
    const QString fresh = dest + QStringLiteral(".new");
    try {
        if (!QDir().mkpath(dist_of(root)))
            throw BuildError(QStringLiteral("cannot create %1").arg(dist_of(root)).toStdString());
        run_compiler_logged(QStringLiteral("Menkor build.sh"), {QStringLiteral("/bin/sh"), script}, menkor,
                            QProcessEnvironment::systemEnvironment(), join(dist_of(root), QStringLiteral("Menkor_compile.log")),
                            line);
        QString built = join(menkor, QStringLiteral("dist/Menkor_Windows"));
        const QString marker = join(menkor, QStringLiteral("dist/last_build_dir.txt"));
        if (QFileInfo(marker).isFile()) {
            QFile file(marker);
            if (!file.open(QIODevice::ReadOnly))
                throw BuildError(QStringLiteral("cannot read %1: %2").arg(marker, file.errorString()).toStdString());
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString named = QString(utf8(file.readAll())).trimmed();
            if (utf8.hasError())
                throw BuildError(QStringLiteral("%1 is not UTF-8 text").arg(marker).toStdString());
            if (!named.isEmpty() && QFileInfo(named).isDir())
                built = named;
        }
        if (!QFileInfo(built).isDir())
            throw BuildError(QStringLiteral("no built folder: %1").arg(built).toStdString());
        remove_path(fresh);
        copy_tree(built, fresh);
        swap_in_folder(fresh, dest);
        write_line(line, QStringLiteral("Menkor bundled at: ") +
                             join(final_dir.isEmpty() ? dist_dir : final_dir, QStringLiteral("Menkor")));
    } catch (const std::exception& e) {
        try {
            remove_path(fresh);
        } catch (const std::exception&) {
            // a half copy beside the old folder; the next build removes it
        }
        write_line(line, QStringLiteral("WARNING: Menkor build/bundle failed (") + QString::fromUtf8(e.what()) +
                             QStringLiteral(") \u2014 continuing without it. The Dev Tool's Menkor\u2026 action will "
                                            "show a \"not found\" warning until this is fixed."));
        // Staged for another folder: its old copy comes along, or the swap
        // that puts the staging folder in place would drop it.
        const QString old_copy = join(final_dir, QStringLiteral("Menkor"));
        if (!final_dir.isEmpty() && QFileInfo(old_copy).isDir() && !QFileInfo::exists(dest)) {
            try {
                copy_tree(old_copy, dest);
            } catch (const std::exception& copy_error) {
                write_line(line, QStringLiteral("WARNING: the earlier Menkor copy could not be kept (") +
                                     QString::fromUtf8(copy_error.what()) + u')');
            }
        }
    }
}

BuildOutput build_devtool_dist_linux(const QString& root, const BuildHooks& hooks)
{
    const QString dist = prepare_dist(root, hooks);
    StandaloneBuildLock lock(dist);
    const QString final_dir = join(dist, LINUX_DESIGNER_DIR.toString());
    const QString staging = final_dir + QStringLiteral(".new");
    const QString log_path =
        run_package_script(root, QStringLiteral("designer"), QStringLiteral("tornelo-designer"), staging, hooks);
    const BuildLines lines(log_path, hooks.echo);

    // HELP.md and docs come by the designer component's install rules.
    if (!QFileInfo(join(staging, QStringLiteral("HELP.md"))).isFile())
        throw BuildError(QStringLiteral("The build left no HELP.md in:\n%1").arg(staging).toStdString());
    if (!QFileInfo(join(staging, QStringLiteral("docs"))).isDir())
        write_line(lines.echo(), QStringLiteral("WARNING: docs/ not found -- the build has no User Manual or demo "
                                                "project (restore the tree's docs folder first)."));
    const QString brief = join(root, QStringLiteral("tools/Project_Brief/Project_Brief_Builder.html"));
    if (QFileInfo(brief).isFile())
        copy_file_into(brief, staging);
    else
        write_line(lines.echo(), QStringLiteral("Skipping the Project Brief Builder page \u2014 not found: ") + brief);
    build_and_bundle_menkor(root, staging, lines.echo(), final_dir);
    bundle_linux_runtime_dist(root, staging, lines.echo(), final_dir);
    swap_in_folder(staging, final_dir);
    return {final_dir, package_of(root, QStringLiteral("tornelo-designer"), DEVTOOL_VERSION)};
}

// ---------------------------------------------------------------- Windows

QString windows_build_refusal(const QString& root)
{
    return QStringLiteral("Windows programs cannot be built on this machine: no Windows cross toolchain is set up "
                          "(a CMake toolchain file for MinGW-w64 with a Windows build of Qt 6, at %1).\n\n"
                          "Build the Windows runtime on a Windows PC, or choose only the Linux / Pi target.")
        .arg(join(root, WINDOWS_TOOLCHAIN_FILE.toString()));
}

QString windows_runtime_unavailable(const QString& root)
{
    if (QFileInfo(join(root, WINDOWS_TOOLCHAIN_FILE.toString())).isFile())
        return {};
    return windows_build_refusal(root);
}

QString linux_runtime_unavailable()
{
#ifdef Q_OS_LINUX
    return {};
#else
    return QStringLiteral("The Linux / Pi runtime cannot be built on this machine: it is built on Linux, by the "
                          "tree's packaging script with Debian's packaging tools.\n\nBuild it on a Linux PC of the "
                          "panel's architecture.");
#endif
}

QString build_runtime_dist_windows(const QString& root, const BuildHooks& hooks)
{
    if (!QFileInfo(join(root, WINDOWS_TOOLCHAIN_FILE.toString())).isFile())
        throw BuildError(windows_build_refusal(root).toStdString());
    const QString dist = prepare_dist(root, hooks);
    StandaloneBuildLock lock(dist);
    const QString final_dir = join(dist, WINDOWS_RUNTIME_DIR.toString());
    const QString staging = final_dir + QStringLiteral(".new");
    run_package_script(root, QStringLiteral("runtime-windows"), QStringLiteral("Tornelo_Runtime"), staging, hooks);
    make_projects_folder(staging);
    swap_in_folder(staging, final_dir);
    return final_dir;
}

QStringList iscc_candidates()
{
    return {QStringLiteral("C:\\Users\\{user}\\AppData\\Local\\Programs\\Inno Setup 6\\ISCC.exe"),
            QStringLiteral("C:\\Program Files (x86)\\Inno Setup 6\\ISCC.exe"),
            QStringLiteral("C:\\Program Files\\Inno Setup 6\\ISCC.exe")};
}

IsccSearch IsccSearch::from_system()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    IsccSearch search;
    search.path = env.value(QStringLiteral("PATH"));
    if (env.contains(QStringLiteral("USERNAME")))
        search.username = env.value(QStringLiteral("USERNAME"));
    search.is_file = [](const QString& path) { return QFileInfo(path).isFile(); };
    return search;
}

QString find_iscc(const IsccSearch& search)
{
    // As a command name resolves: the executable extension may be left off,
    // and letter case does not matter.
    for (const QString& dir : search.path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName().toLower();
            if (name == u"iscc" || name == u"iscc.exe")
                return entry.absoluteFilePath();
        }
    }
    for (QString candidate : iscc_candidates()) {
        candidate.replace(QStringLiteral("{user}"), search.username.value_or(QString()));
        if (search.is_file && search.is_file(candidate))
            return candidate;
    }
    throw BuildError("Inno Setup's ISCC.exe wasn't found. Install Inno Setup 6 (https://jrsoftware.org/isdl.php, or "
                     "`winget install JRSoftware.InnoSetup`) and try again.");
}

QString build_installer(const QString& root, const QString& iss_name, const QString& source_dir,
                        const QString& version, const IsccSearch& search)
{
    if (!QFileInfo(source_dir).isDir())
        throw BuildError((QStringLiteral("Nothing to package \u2014 ") + source_dir +
                          QStringLiteral(" doesn't exist yet (build it first)."))
                             .toStdString());
    const QString iscc = find_iscc(search);
    const QStringList args{QStringLiteral("/DSourceDir=") + source_dir,
                           QStringLiteral("/DOutputDir=") + dist_of(root),
                           QStringLiteral("/DAppVersion=") + version, join(join(root, QStringLiteral("installer")), iss_name)};
    const QString base = QFileInfo(iss_name).completeBaseName();
    QString setup;
    if (base == u"runtime")
        setup = QStringLiteral("Tornelo_Runtime_Setup.exe");
    else if (base == u"devtool")
        setup = QStringLiteral("Tornelo_Studio_Setup.exe");
    else
        throw BuildError(QStringLiteral("No setup program is known for the installer script %1").arg(iss_name).toStdString());
    const QString result = join(dist_of(root), setup);
    // A setup program left by an earlier build must not pass for this one's.
    remove_path(result);
    // ISCC's output goes straight to this program's; it is not logged.
    QProcess process;
    start_build_child(process, QStringLiteral("ISCC"), QStringList{iscc} + args, root,
                      QProcessEnvironment::systemEnvironment(), QProcess::ForwardedChannels);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QStringList quoted;
        for (const QString& arg : QStringList{iscc} + args)
            quoted << u'\'' + arg + u'\'';
        throw BuildError(QStringLiteral("Command '[%1]' returned non-zero exit status %2.")
                             .arg(quoted.join(QStringLiteral(", ")))
                             .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)
                             .toStdString());
    }
    // A script that wrote its program elsewhere must not pass for a build.
    if (!QFileInfo(result).isFile())
        throw BuildError(QStringLiteral("ISCC finished but wrote no setup program at %1 (check the OutputDir and "
                                        "OutputBaseFilename of %2).")
                             .arg(result, iss_name)
                             .toStdString());
    return result;
}

QString build_runtime_installer_windows(const QString& root)
{
    return build_installer(root, QStringLiteral("runtime.iss"), join(dist_of(root), WINDOWS_RUNTIME_DIR.toString()),
                           QString::fromLatin1(RUNTIME_VERSION));
}

}  // namespace hmi
