// The builds against a small fake development tree (never a real build), the
// label designer step, the packaging script's library check and ISCC.
#include "features/builds/core/runtime_builder.h"

#include "features/builds/fake_tree.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

// Gathers what a build echoes. The text keeps growing over several builds, so a test that checks
// one build's output clears it first.
struct Collected {
    QByteArray lines;
    // The echo hook holds a pointer to this object, which must therefore outlive each build that
    // uses the hooks.
    BuildHooks hooks()
    {
        BuildHooks h;
        // Reports every package as installed, so the results don't depend on the machine running
        // the tests.
        h.package_installed = [](const QString&) { return true; };
        h.echo = [this](const QByteArray& line) { lines += line; };
        return h;
    }
};

// Hidden entries are included and the list is sorted by name, so comparing it with an exact list
// also reveals leftover files such as a dot-named lock.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

constexpr QFileDevice::Permissions MODE_0755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther;

// Qt reports the current user's rights in the User bits besides the owner, group and other bits.
// They are masked out because MODE_0755 doesn't contain them and the comparison would fail.
QFileDevice::Permissions mode(const QString& path)
{
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST(RuntimeBuilder, TheLinuxPiFolderHoldsExactlyWhatDeploySends)
{
    FakeTree tree;
    Collected out;
    const QString folder = tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi"));
    // A project left in the runtime folder by earlier use. The Projects folder is expected to be
    // empty after a successful build, so this file must not survive it.
    ASSERT_TRUE(write_file(folder + QStringLiteral("/Projects/old.hmi"), "an earlier project"));
    // While the compile's output comes in, the tree is locked.
    BuildHooks hooks = out.hooks();
    // Set from inside the echo hook, which runs while the build is under way. It stays false if no
    // line arrives or if the second lock is granted.
    bool locked_while_building = false;
    hooks.echo = [&](const QByteArray& line) {
        out.lines += line;
        try {
            // The lock has to refuse a second holder even within the same process. Were it
            // granted, it would be released again at the end of this block.
            StandaloneBuildLock second(tree.dist(QString()));
        } catch (const BuildError&) {
            locked_while_building = true;
        }
    };
    const BuildOutput runtime = build_runtime_dist_linux(tree.root(), hooks);
    EXPECT_TRUE(locked_while_building);
    EXPECT_EQ(runtime.folder, folder);
    EXPECT_EQ(runtime.package, tree.dist(QStringLiteral("tornelo-runtime_1.11.243_amd64.deb")));
    // These six entries are the complete runtime folder; later tests check only the count of six.
    EXPECT_EQ(entries(folder), (QStringList{"ARCH", "Projects", "install_autostart.sh", "packages.txt", "start.sh",
                                            "tornelo-runtime"}));
    // Both scripts must carry execute rights in the finished folder, not just the right content.
    EXPECT_EQ(mode(folder + QStringLiteral("/start.sh")), MODE_0755);
    EXPECT_EQ(mode(folder + QStringLiteral("/install_autostart.sh")), MODE_0755);
    EXPECT_TRUE(entries(folder + QStringLiteral("/Projects")).isEmpty());
    EXPECT_EQ(read_file(folder + QStringLiteral("/ARCH")), "amd64\n");
    // Nothing is left beside it but the lock, the log and the package.
    EXPECT_EQ(entries(tree.dist(QString())),
              (QStringList{".standalone_build.lock", "Tornelo_Runtime_LinuxPi", "tornelo-runtime_1.11.243_amd64.deb",
                           "tornelo-runtime_compile.log"}));
    // The log holds the same bytes that went to the echo hook.
    EXPECT_EQ(read_file(tree.dist(QStringLiteral("tornelo-runtime_compile.log"))), "staged\n");
    EXPECT_EQ(out.lines, "staged\n");
}

TEST(RuntimeBuilder, AFailingBuildOrAssemblyKeepsTheOldFolderWhole)
{
    FakeTree tree;
    Collected out;
    // A good build comes first, so that each failure below has a complete folder to preserve.
    const QString folder = build_runtime_dist_linux(tree.root(), out.hooks()).folder;
    // A marker inside the finished folder: if a failed attempt replaced or cleared the folder,
    // this file would be gone.
    ASSERT_TRUE(write_file(folder + QStringLiteral("/Projects/line1.hmi"), "kept"));

    // The script fails: its status, last 25 lines and log.
    tree.set_script("for i in $(seq 1 40); do echo \"compile line $i\"; done\necho 'error: it broke' >&2\nexit 3\n");
    try {
        build_runtime_dist_linux(tree.root(), out.hooks());
        FAIL() << "no error";
    } catch (const BuildError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("scripts/package failed (exit status 3). Last output:\n\n"
                                                   "compile line 17\n")))
            << e.what();
        EXPECT_TRUE(text.endsWith(QStringLiteral("compile line 40\nerror: it broke\n\nFull log: ") +
                                  tree.dist(QStringLiteral("tornelo-runtime_compile.log"))));
    }
    EXPECT_EQ(read_file(folder + QStringLiteral("/Projects/line1.hmi")), "kept");

    // The assembly fails on a staging folder without ARCH.
    const QString staging = tree.dist(QStringLiteral("staged"));
    // Staging gets the binary and the package list but no ARCH, so the assembly has real content
    // to work on and still has to give up.
    ASSERT_TRUE(write_file(staging + QStringLiteral("/tornelo-runtime"), "elf"));
    ASSERT_TRUE(write_file(staging + QStringLiteral("/packages.txt"), "libc6\n"));
    EXPECT_THROW(assemble_linux_runtime_folder(tree.root(), staging, folder), BuildError);
    EXPECT_EQ(read_file(folder + QStringLiteral("/Projects/line1.hmi")), "kept");
    // Still the six entries of the first build, so the failed assembly neither removed nor added
    // anything there.
    EXPECT_EQ(entries(folder).size(), 6);

    // Another build holds the tree: refused at once, nothing changes.
    StandaloneBuildLock other(tree.dist(QString()));
    try {
        build_runtime_dist_linux(tree.root(), out.hooks());
        FAIL() << "no error";
    } catch (const BuildError& e) {
        // The lock declared above is held until the test ends. The message must be the lock's own
        // busy text, which tells this refusal apart from a failed compile.
        EXPECT_EQ(QString::fromUtf8(e.what()), StandaloneBuildLock::busy_text());
    }
    EXPECT_EQ(read_file(folder + QStringLiteral("/Projects/line1.hmi")), "kept");
}

TEST(RuntimeBuilder, RefusedTargetsSayWhy)
{
    FakeTree tree;
    Collected out;
    try {
        build_runtime_dist_windows(tree.root(), out.hooks());
        FAIL() << "no error";
    } catch (const BuildError& e) {
        // On this tree the Windows build refuses with exactly the text that windows_build_refusal
        // gives, so both have to stay in step.
        EXPECT_EQ(QString::fromUtf8(e.what()), windows_build_refusal(tree.root()));
    }
    // A missing driver package stops the build before anything is built.
    BuildHooks no_drivers = out.hooks();
    // All packages but one count as installed, so a single missing one must be enough to stop the
    // build.
    no_drivers.package_installed = [](const QString& p) { return p != u"libmodbus-dev"; };
    EXPECT_THROW(build_runtime_dist_linux(tree.root(), no_drivers), BuildError);
    // Even the dist folder is absent, so the package check has to run before the lock file or the
    // log is created.
    EXPECT_FALSE(QFileInfo::exists(tree.dist(QString())));

    QTemporaryDir empty;  // not a development tree at all
    EXPECT_THROW(build_runtime_dist_linux(empty.path(), out.hooks()), BuildError);
}

// ---------------------------------------------------------------- the designer

TEST(DesignerBuild, WritesItsLinesForWhatIsMissingAndStillBuilds)
{
    FakeTree tree;
    Collected out;
    // Makes the fake tree's packaging step leave out the docs. It is unset right after the build,
    // because the second build in this test expects them.
    qputenv("FAKE_NO_DOCS", "1");
    const BuildOutput designer = build_devtool_dist_linux(tree.root(), out.hooks());
    qunsetenv("FAKE_NO_DOCS");
    EXPECT_EQ(designer.folder, tree.dist(QStringLiteral("Tornelo_Studio_Linux")));
    EXPECT_EQ(designer.package, tree.dist(QStringLiteral("tornelo-designer_1.20.515_amd64.deb")));
    // Compared as a whole, so the order of the lines and the path named in each one matter. Every
    // optional part that is missing gives one line and the build goes on.
    const QByteArray expected =
        "staged\n"
        "WARNING: docs/ not found -- the build has no User Manual or demo project (restore the tree's docs folder "
        "first).\n"
        "Skipping the Project Brief Builder page \u2014 not found: " +
        (tree.root() + QStringLiteral("/tools/Project_Brief/Project_Brief_Builder.html")).toUtf8() +
        "\n"
        "Skipping Menkor bundling \u2014 not found: " +
        (tree.workspace() + QStringLiteral("/Menkor/build.sh")).toUtf8() +
        "\n"
        "Skipping Linux/Pi Runtime bundling \u2014 not found: " +
        tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi")).toUtf8() +
        " (run Tools -> Build Runtime\u2026 with the Linux/Pi target first if Deploy to Device should work from "
        "this compiled Dev Tool).\n";
    EXPECT_EQ(out.lines, expected);
    EXPECT_EQ(read_file(tree.dist(QStringLiteral("tornelo-designer_compile.log"))), expected);
    // Skipped parts must not leave empty folders behind: only the help text and the program are
    // there.
    EXPECT_EQ(entries(designer.folder), (QStringList{"HELP.md", "tornelo-designer"}));

    // With docs, the brief page and a Linux/Pi folder, each lands flat.
    build_runtime_dist_linux(tree.root(), out.hooks());
    // Together with the runtime build just above, this supplies two of the parts that the first
    // build skipped.
    ASSERT_TRUE(write_file(tree.root() + QStringLiteral("/tools/Project_Brief/Project_Brief_Builder.html"), "<p>"));
    out.lines.clear();
    build_devtool_dist_linux(tree.root(), out.hooks());
    // The page lies directly in the designer folder, not under its tools/Project_Brief path.
    EXPECT_EQ(entries(designer.folder), (QStringList{"HELP.md", "Project_Brief_Builder.html", "Tornelo_Runtime_LinuxPi",
                                                     "docs", "tornelo-designer"}));
    // Six entries mean the runtime folder was bundled whole, its empty Projects folder included.
    EXPECT_EQ(entries(designer.folder + QStringLiteral("/Tornelo_Runtime_LinuxPi")).size(), 6);
    // The copy must keep the execute rights, or the bundled start script couldn't be run directly.
    EXPECT_EQ(mode(designer.folder + QStringLiteral("/Tornelo_Runtime_LinuxPi/start.sh")), MODE_0755);
    EXPECT_TRUE(out.lines.endsWith("Linux/Pi Runtime bundled at: " +
                                   (designer.folder + QStringLiteral("/Tornelo_Runtime_LinuxPi\n")).toUtf8()));
}

TEST(DesignerBuild, AFailedMenkorBuildKeepsTheEarlierCopyInTheNewDesignerFolder)
{
    FakeTree tree;
    Collected out;
    const QString menkor = tree.workspace() + QStringLiteral("/Menkor");
    // This stands in for the tool's build result, because the script written next succeeds without
    // producing anything.
    ASSERT_TRUE(write_file(menkor + QStringLiteral("/dist/Menkor_Windows/Menkor.exe"), "old"));
    ASSERT_TRUE(write_file(menkor + QStringLiteral("/build.sh"), "true\n"));
    const QString folder = build_devtool_dist_linux(tree.root(), out.hooks()).folder;
    ASSERT_EQ(read_file(folder + QStringLiteral("/Menkor/Menkor.exe")), "old");

    // From here on the tool's build fails although its old result still exists. The designer build
    // must then keep the copy it bundled before and not stop.
    ASSERT_TRUE(write_file(menkor + QStringLiteral("/build.sh"), "exit 1\n"));
    out.lines.clear();
    build_devtool_dist_linux(tree.root(), out.hooks());
    // Only a part is searched for, since the designer build echoes other lines around this
    // warning.
    EXPECT_TRUE(out.lines.contains("WARNING: Menkor build/bundle failed (")) << out.lines.constData();
    EXPECT_EQ(read_file(folder + QStringLiteral("/Menkor/Menkor.exe")), "old");
    // The designer's own program is in place too, so the failed optional step didn't end the
    // build.
    EXPECT_EQ(read_file(folder + QStringLiteral("/tornelo-designer")), "elf\n");
}

// Runs the bundling step by itself, with a destination in its own temporary folder instead of the
// tree's dist, so no designer build is needed.
class MenkorBundling : public ::testing::Test {
protected:
    // The tool's folder is looked for next to the development tree in the workspace, not inside
    // it.
    QString menkor() const { return tree.workspace() + QStringLiteral("/Menkor"); }
    QString dest() const { return dist_dir.path() + QStringLiteral("/Menkor"); }
    void build_script(const QByteArray& body) { write_file(menkor() + QStringLiteral("/build.sh"), body); }
    // Returns the lines of this one call. A failure in the step is expected as a WARNING line in
    // that text, not as an exception.
    QByteArray bundle()
    {
        QByteArray lines;
        build_and_bundle_menkor(tree.root(), dist_dir.path(), [&](const QByteArray& l) { lines += l; });
        return lines;
    }
    FakeTree tree;
    QTemporaryDir dist_dir;
};

TEST_F(MenkorBundling, AFailedBuildWarnsAndKeepsTheOldCopy)
{
    ASSERT_TRUE(write_file(dest() + QStringLiteral("/Menkor.exe"), "old"));
    build_script("echo building; exit 1\n");
    const QByteArray lines = bundle();
    // The script's own error, with its last output, is nested inside the warning. The log path
    // that follows changes from run to run, so only the text before and after it is checked.
    EXPECT_TRUE(lines.startsWith("building\nWARNING: Menkor build/bundle failed (Menkor build.sh failed (exit status "
                                 "1). Last output:\n\nbuilding\n\nFull log: "))
        << lines.constData();
    EXPECT_TRUE(lines.endsWith(") \u2014 continuing without it. The Dev Tool's Menkor\u2026 action will show a \"not "
                               "found\" warning until this is fixed.\n"));
    EXPECT_EQ(read_file(dest() + QStringLiteral("/Menkor.exe")), "old");
}

TEST_F(MenkorBundling, TheMarkerNamesTheBuiltFolderWhenItIsOne)
{
    const QString named = tree.workspace() + QStringLiteral("/elsewhere");
    // The two candidate folders hold different content, so the copied file itself tells which one
    // was chosen.
    ASSERT_TRUE(write_file(named + QStringLiteral("/Menkor.exe"), "named"));
    ASSERT_TRUE(write_file(menkor() + QStringLiteral("/dist/Menkor_Windows/Menkor.exe"), "default"));
    ASSERT_TRUE(write_file(tree.workspace() + QStringLiteral("/a_file"), "x"));
    build_script("true\n");
    struct Case {
        const char* name;
        QByteArray marker;  // "-": no marker file
        QByteArray copied;
    };
    // The marker's text is trimmed before use: "  <folder> \r\n" still names the folder. An empty
    // text, a missing folder and a plain file all fall back to dist/Menkor_Windows.
    const Case cases[] = {
        {"no marker", "-", "default"},
        {"folder with white space and a line end", "  " + named.toUtf8() + " \r\n", "named"},
        {"empty", "", "default"},
        {"only white space", " \n\t", "default"},
        {"a missing folder", (tree.workspace() + QStringLiteral("/gone")).toUtf8(), "default"},
        {"a file", (tree.workspace() + QStringLiteral("/a_file")).toUtf8(), "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString marker = menkor() + QStringLiteral("/dist/last_build_dir.txt");
        // Removes the marker of the previous case; otherwise the cases would depend on their
        // order.
        QFile::remove(marker);
        // "-" is distinct from empty bytes, so a missing marker and an empty marker are tried
        // separately.
        if (c.marker != "-") {
            ASSERT_TRUE(write_file(marker, c.marker));
        }
        // Present before every bundling. It has to disappear, which shows that the destination is
        // replaced rather than merged with the new files.
        ASSERT_TRUE(write_file(dest() + QStringLiteral("/stale.txt"), "from an earlier build"));
        EXPECT_EQ(bundle(), "Menkor bundled at: " + dest().toUtf8() + "\n");
        EXPECT_EQ(read_file(dest() + QStringLiteral("/Menkor.exe")), c.copied);
        EXPECT_FALSE(QFileInfo::exists(dest() + QStringLiteral("/stale.txt")));
    }
    // A marker that is not UTF-8, and no built folder at all: warnings.
    write_file(menkor() + QStringLiteral("/dist/last_build_dir.txt"), "\xff\xfe");
    // An undecodable marker is an error, unlike an empty or outdated one: there is no fallback to
    // the default folder, even though that still exists here.
    EXPECT_TRUE(bundle().startsWith("WARNING: Menkor build/bundle failed ("));
    // Without this the unreadable marker would cause the next failure as well, hiding the case of
    // no built folder.
    QFile::remove(menkor() + QStringLiteral("/dist/last_build_dir.txt"));
    QDir(menkor() + QStringLiteral("/dist/Menkor_Windows")).removeRecursively();
    EXPECT_TRUE(bundle().startsWith("WARNING: Menkor build/bundle failed (no built folder: "));
    // The last case in the table copied "default", and neither of the two failures since then has
    // touched it.
    EXPECT_EQ(read_file(dest() + QStringLiteral("/Menkor.exe")), "default");
}

// ---------------------------------------------------------------- the packaging script

// scripts/package's steps after the compile, on a staged real binary and a
// real Debian package whose Depends decide what packages.txt lists.
TEST(PackageScript, FailsWhenTheBinaryNeedsALibraryNoListedPackageShips)
{
    QTemporaryDir dir;
    const QString staging = dir.filePath(QStringLiteral("staging"));
    const QString dist = dir.filePath(QStringLiteral("dist"));
    ASSERT_TRUE(QDir().mkpath(staging));
    // A real program is needed because the script inspects which shared libraries the binary
    // requires; this one needs the C library.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), staging + QStringLiteral("/tornelo-runtime")));
    // Builds a package containing nothing but its control data, with the given Depends line. The
    // package root is cleared first, and the same .deb name is used each time, so the second call
    // replaces the first package.
    const auto make_deb = [&](const QByteArray& depends) {
        const QString root = dir.filePath(QStringLiteral("debroot"));
        QDir(root).removeRecursively();
        write_file(root + QStringLiteral("/DEBIAN/control"),
                   "Package: tornelo-runtime\nVersion: 1.11.243\nArchitecture: all\nMaintainer: t <t@localhost>\n"
                   "Description: test\nDepends: " +
                       depends + "\n");
        QDir().mkpath(dist);
        QProcess deb;
        deb.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--build"), root,
                                               dist + QStringLiteral("/tornelo-runtime_1.11.243_all.deb")});
        // A timeout or a non-zero exit gives false, so the tests stop at the package step and
        // don't run the script on a stale or missing package.
        return deb.waitForFinished(60000) && deb.exitCode() == 0;
    };
    const auto run = [&](QByteArray* output) {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the script skip the compile and work on the staged files that the test prepared.
        env.insert(QStringLiteral("TORNELO_PACKAGE_STAGED"), QStringLiteral("1"));
        script.setProcessEnvironment(env);
        // The script's error messages land in the same text as its normal output, which the
        // library check below searches.
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("/bin/sh"), {QStringLiteral(TORNELO_SOURCE_DIR "/scripts/package"),
                                                 QStringLiteral("runtime"), staging, dist});
        script.waitForFinished(120000);
        *output = script.readAll();
        return script.exitCode();
    };
    QByteArray output;
    // The only listed package doesn't ship the C library that the staged binary needs, so the
    // script must fail and name libc.so.6.
    ASSERT_TRUE(make_deb("libfoo-none (>= 1.0)"));
    EXPECT_NE(run(&output), 0);
    EXPECT_TRUE(output.contains("needs libc.so.6")) << output.constData();

    // Version limits are dropped and the first of several alternatives is used: "libc6 (>= 2.34)"
    // becomes libc6, and "libqt6core6 | libqt6core6t64" becomes libqt6core6.
    ASSERT_TRUE(make_deb("libc6 (>= 2.34), libqt6core6 | libqt6core6t64"));
    EXPECT_EQ(run(&output), 0) << output.constData();
    // The list is sorted. The last three names are not in the Depends line above, so the script
    // adds them itself.
    EXPECT_EQ(read_file(staging + QStringLiteral("/packages.txt")),
              "libc6\nlibqt6core6\nlibxcb-cursor0\nqt6-qpa-plugins\ntdsodbc\n");
    // Taken from the package, whose control data says "all", not from the machine that runs the
    // test.
    EXPECT_EQ(read_file(staging + QStringLiteral("/ARCH")), "all\n");
}

// Build Runtime… runs the tree's real packaging script with the designer's
// environment, so TORNELO_JOBS reaches the compile: a stand-in cmake first on
// the search path records the build command and stops the build there.
TEST(PackageScript, TheDesignersBuildCompilesWithTornelosJobs)
{
    FakeTree tree;
    // QFile::copy doesn't overwrite an existing file, so the fake tree's own script has to go
    // first.
    QFile::remove(tree.root() + QStringLiteral("/scripts/package"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/scripts/package"), tree.root() + QStringLiteral("/scripts/package")));
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("cmake.log"));
    // Each call appends its arguments as one line to the log. A call with --build fails, while the
    // configure call before it succeeds, so the script gets as far as the build command and no
    // further.
    write_file(bin.filePath(QStringLiteral("cmake")),
               "#!/bin/sh\necho \"$*\" >> '" + log.toUtf8() + "'\ncase \" $* \" in *\" --build \"*) exit 1 ;; esac\n");
    QFile::setPermissions(bin.filePath(QStringLiteral("cmake")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    qputenv("TORNELO_JOBS", "3");
    qputenv("TORNELO_PACKAGE_BUILD_DIR", bin.filePath(QStringLiteral("build")).toUtf8());
    Collected out;
    EXPECT_THROW(build_runtime_dist_linux(tree.root(), out.hooks()), BuildError);
    // Restored before the fatal assertion further down, which could leave the test early and pass
    // the altered environment on to later tests.
    qputenv("PATH", path);
    qunsetenv("TORNELO_JOBS");
    qunsetenv("TORNELO_PACKAGE_BUILD_DIR");
    const QStringList calls = QString::fromUtf8(read_file(log)).split(u'\n', Qt::SkipEmptyParts);
    // One call to configure and one to build. A different count would make calls[1] the wrong line
    // or out of range.
    ASSERT_EQ(calls.size(), 2) << calls.join(u'\n').toStdString();
    // "-j 3" is the value of TORNELO_JOBS set above, so it has passed through the build's
    // environment and the script unchanged.
    EXPECT_EQ(calls[1], QStringLiteral("--build ") + bin.filePath(QStringLiteral("build")) +
                            QStringLiteral(" -j 3 --target tornelo-runtime tornelo_docs"));
}

// ---------------------------------------------------------------- ISCC

TEST(Installers, IsccIsFoundOnThePathFirstThenInTheInstallFolders)
{
    QTemporaryDir dir;
    QStringList asked;
    IsccSearch search;
    // Replaces the file check, so the Windows paths can be tested on any system, and records the
    // order in which they are asked for.
    search.is_file = [&](const QString& p) {
        asked << p;
        return p == u"C:\\Program Files\\Inno Setup 6\\ISCC.exe";
    };
    // No USERNAME: the per-user folder with an empty user part.
    EXPECT_EQ(find_iscc(search), QStringLiteral("C:\\Program Files\\Inno Setup 6\\ISCC.exe"));
    // The search runs from the per-user folder to the two shared ones and stops at the first hit,
    // here the third. The empty user name leaves two backslashes in a row in the first path.
    EXPECT_EQ(asked, (QStringList{"C:\\Users\\\\AppData\\Local\\Programs\\Inno Setup 6\\ISCC.exe",
                                  "C:\\Program Files (x86)\\Inno Setup 6\\ISCC.exe",
                                  "C:\\Program Files\\Inno Setup 6\\ISCC.exe"}));
    asked.clear();
    search.username = QStringLiteral("ops");
    search.is_file = [&](const QString& p) {
        asked << p;
        // Every path now counts as a file, so the result is simply the first candidate, with the
        // user name filled in.
        return true;
    };
    EXPECT_EQ(find_iscc(search), QStringLiteral("C:\\Users\\ops\\AppData\\Local\\Programs\\Inno Setup 6\\ISCC.exe"));

    // On the search path, in any letter case, it wins over the install folders.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(write_file(bin + QStringLiteral("/ISCC.exe"), "#!/bin/sh\n"));
    QFile::setPermissions(bin + QStringLiteral("/ISCC.exe"), MODE_0755);
    // The first folder on the path doesn't exist and must be passed over without an error.
    search.path = dir.filePath(QStringLiteral("empty")) + QDir::listSeparator() + bin;
    // The file check still says yes to every install folder, so this result can only come from the
    // search path being tried first.
    EXPECT_EQ(find_iscc(search), bin + QStringLiteral("/ISCC.exe"));

    // The program in the bin folder would otherwise still be found, and the error for finding
    // nothing couldn't be reached.
    search.path.clear();
    search.is_file = [](const QString&) { return false; };
    try {
        find_iscc(search);
        FAIL() << "found";
    } catch (const BuildError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Inno Setup's ISCC.exe wasn't found. Install Inno Setup 6 "
                                 "(https://jrsoftware.org/isdl.php, or `winget install JRSoftware.InnoSetup`) and try "
                                 "again."));
    }
}

TEST(Installers, BuildInstallerPassesTheDefinesAndChecksTheSetupProgram)
{
    QTemporaryDir dir;
    // The blank in the name is deliberate: an argument split at blanks would show up in the
    // recorded list below.
    const QString root = dir.filePath(QStringLiteral("my tree"));
    const QString source = root + QStringLiteral("/dist/Tornelo_Runtime_Windows");
    IsccSearch search;
    // No install folder ever matches, so ISCC can come only from search.path. That is still empty
    // for the first call, which must nevertheless complain about the missing source folder.
    search.is_file = [](const QString&) { return false; };
    // Nothing built: that error, before ISCC is looked for.
    try {
        build_installer(root, QStringLiteral("runtime.iss"), source, QStringLiteral("1.11.243"), search);
        FAIL() << "no error";
    } catch (const BuildError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Nothing to package \u2014 ") + source +
                                                   QStringLiteral(" doesn't exist yet (build it first)."));
    }
    ASSERT_TRUE(QDir().mkpath(source));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    search.path = bin;
    const auto fake_iscc = [&](const QByteArray& body) {
        write_file(bin + QStringLiteral("/iscc"), "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                                      dir.filePath(QStringLiteral("args")).toUtf8() + "\"\n" + body);
        QFile::setPermissions(bin + QStringLiteral("/iscc"), MODE_0755);
    };
    const QString setup = root + QStringLiteral("/dist/Tornelo_Runtime_Setup.exe");
    fake_iscc("touch \"" + setup.toUtf8() + "\"\n");
    EXPECT_EQ(build_installer(root, QStringLiteral("runtime.iss"), source, QStringLiteral("1.11.243"), search), setup);
    // The defines come first and the script file last, each as one whole argument; with "my tree"
    // split in two there would be extra lines.
    EXPECT_EQ(read_file(dir.filePath(QStringLiteral("args"))),
              ("/DSourceDir=" + source + "\n/DOutputDir=" + root + "/dist\n/DAppVersion=1.11.243\n" + root +
               "/installer/runtime.iss\n")
                  .toUtf8());

    // Exit 0 without the setup program is no build, also when an earlier
    // build's program is still there.
    ASSERT_TRUE(QFileInfo(setup).isFile());
    fake_iscc("exit 0\n");
    // The program from the successful call is still on disk here, so checking only that the file
    // exists afterwards would wrongly accept this run.
    EXPECT_THROW(build_installer(root, QStringLiteral("runtime.iss"), source, QStringLiteral("1.11.243"), search),
                 BuildError);
    fake_iscc("exit 2\n");
    try {
        build_installer(root, QStringLiteral("runtime.iss"), source, QStringLiteral("1.11.243"), search);
        FAIL() << "no error";
    } catch (const BuildError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Command '['%1/iscc', '/DSourceDir=%2', '/DOutputDir=%3/dist', '/DAppVersion=1.11.243', "
                                 "'%3/installer/runtime.iss']' returned non-zero exit status 2.")
                      .arg(bin, source, root));
    }
}

}  // namespace
}  // namespace hmi::test
