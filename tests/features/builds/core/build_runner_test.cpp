// The logged run of a build child, the build lock, the driver package check
// and the folder copies, against real `sh -c` children and real folders.
#include "features/builds/core/build_runner.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace hmi::test {
namespace {

// What one run left behind: failed is set only by a BuildError, log is the file's content
// afterwards, and echoed joins the lines handed to the callback.
struct RunResult {
    bool failed = false;
    QString message;
    QByteArray log;
    QByteArray echoed;
};

// Runs a script through the logged runner and turns a BuildError into data, so that a table of
// cases can compare both outcomes. Another kind of exception passes through and fails the test.
RunResult run_sh(const QString& dir, const QString& script)
{
    RunResult result;
    const QString log = dir + QStringLiteral("/child_compile.log");
    try {
        run_compiler_logged(QStringLiteral("child"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}, dir,
                            QProcessEnvironment::systemEnvironment(), log,
                            [&](const QByteArray& line) { result.echoed += line; });
    } catch (const BuildError& e) {
        result.failed = true;
        result.message = QString::fromUtf8(e.what());
    }
    // Read on both paths, since a failed run must leave its log as well.
    result.log = read_file(log);
    return result;
}

TEST(BuildRunner, RelaysEachLineToTheLogAndFailsWithTheTail)
{
    QTemporaryDir dir;
    const QString full_log = QStringLiteral("\n\nFull log: ") + dir.path() + QStringLiteral("/child_compile.log");
    QByteArray thirty;
    QStringList tail_6_30;
    for (int i = 1; i <= 30; ++i) {
        // The two trailing blanks must stay in the log but be trimmed in the error message, so the
        // two expected texts differ.
        thirty += "line " + QByteArray::number(i) + "  \n";
        if (i >= 6)
            tail_6_30 << QStringLiteral("line %1").arg(i);
    }
    struct Case {
        const char* name;
        QString script;
        QByteArray log;
        QString message;  // empty: no failure
    };
    // In the CR LF row, CR LF and a lone CR each end one line: "a  ", an empty line, "b", "c", an
    // empty line from the second CR with its LF, and "d", which gets no line end added. The
    // invalid byte becomes U+FFFD, three bytes in the log. The last row shows that the exit status
    // alone decides failure and that stderr goes to the same log.
    const Case cases[] = {
        {"silent exit 0", QStringLiteral("exit 0"), "", QString()},
        {"silent exit 3", QStringLiteral("exit 3"), "",
         QStringLiteral("child failed (exit status 3). Last output:\n\n") + full_log},
        {"30 lines then exit 1", QStringLiteral("i=1; while [ $i -le 30 ]; do echo \"line $i  \"; i=$((i+1)); done; exit 1"),
         thirty, QStringLiteral("child failed (exit status 1). Last output:\n\n") + tail_6_30.join(u'\n') + full_log},
        {"CR LF, lone CR, blank line, last line unended",
         QStringLiteral("printf 'a  \\r\\n\\nb\\rc\\r\\r\\nd'; exit 2"), "a  \n\nb\nc\n\nd",
         QStringLiteral("child failed (exit status 2). Last output:\n\na\n\nb\nc\n\nd") + full_log},
        {"invalid UTF-8", QStringLiteral("printf 'x\\377y\\n'; exit 1"), "x\xef\xbf\xbdy\n",
         QStringLiteral("child failed (exit status 1). Last output:\n\nx\uFFFDy") + full_log},
        {"error text with exit 0", QStringLiteral("echo 'error: compile failed' >&2"), "error: compile failed\n",
         QString()},
    };
    // The cases share one folder and so one log file; each comparison also needs the run to have
    // emptied what the case before it left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_sh(dir.path(), c.script);
        EXPECT_EQ(r.failed, !c.message.isEmpty());
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.log, c.log);
        // The callback gets the same bytes as the file, line ends included.
        EXPECT_EQ(r.echoed, c.log);
    }
}

TEST(BuildRunner, EmptiesAnOldLogAndFailsWithoutStartingWhenTheLogCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(write_file(dir.filePath(QStringLiteral("child_compile.log")), "an earlier run\n"));
    const RunResult r = run_sh(dir.path(), QStringLiteral("echo new"));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.log, "new\n");

    const QString marker = dir.filePath(QStringLiteral("started"));
    // The log's folder does not exist. The script would create the marker file, so its absence
    // shows that the log is opened before the child is started.
    EXPECT_THROW(run_compiler_logged(QStringLiteral("child"),
                                     {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("touch ") + marker},
                                     dir.path(), QProcessEnvironment::systemEnvironment(),
                                     dir.filePath(QStringLiteral("no/such/folder/x.log"))),
                 BuildError);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// True while `pid` runs (a zombie waiting for its reaper has stopped).
bool still_runs(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists,
    // hence the look at its state below.
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the command name in brackets, and the name may itself contain
    // brackets or blanks, so the search goes from the end. In "123 (sh) Z" the bracket is at 7 and
    // the letter at 9, which is close + 2.
    const qsizetype close = stat.lastIndexOf(')');
    // When the stat file could not be read, there is no bracket and the process counts as running;
    // the caller polls, and the next kill() settles it.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

TEST(BuildRunner, ARelayFailureKillsAndReapsTheChildBeforeItPassesOn)
{
    QTemporaryDir dir;
    const QString pid_file = dir.filePath(QStringLiteral("pid"));
    const QString grandchild_file = dir.filePath(QStringLiteral("grandchild"));
    // A background grandchild stands for the compilers a build script starts.
    const QString script = QStringLiteral("echo $$ > ") + pid_file + QStringLiteral("; sleep 600 & echo $! > ") +
                           grandchild_file + QStringLiteral("; echo first; wait");
    // Both pids are written before "first" is printed, so the files are complete when the callback
    // throws on that line. The final wait keeps the shell alive, so it cannot have ended by
    // itself.
    try {
        run_compiler_logged(QStringLiteral("child"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script},
                            dir.path(), QProcessEnvironment::systemEnvironment(),
                            dir.filePath(QStringLiteral("child_compile.log")),
                            [](const QByteArray&) { throw BuildError("the console went away"); });
        FAIL() << "no error";
    } catch (const BuildError& e) {
        EXPECT_STREQ(e.what(), "the console went away");
    }
    const pid_t pid = pid_t(read_file(pid_file).trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    // Asked once, without waiting: a killed child that was not reaped would still answer, so it
    // must be fully gone by the time the exception arrives.
    const bool gone = ::kill(pid, 0) != 0;
    // Only for a failing run, so that the test does not leave a ten-minute sleep behind; the
    // grandchild gets the same below.
    if (!gone)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << "the child still runs";
    const pid_t grandchild = pid_t(read_file(grandchild_file).trimmed().toLongLong());
    ASSERT_GT(grandchild, 0);
    // The grandchild is not the test's own child, so another process reaps it at some later time.
    // That is why this check polls and accepts a zombie.
    const bool grandchild_gone = wait_until([&] { return !still_runs(grandchild); });
    if (!grandchild_gone)
        ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(grandchild_gone) << "what the child started still runs";
    // The line was logged before the callback saw it, so a failing callback does not lose it.
    EXPECT_EQ(read_file(dir.filePath(QStringLiteral("child_compile.log"))), "first\n");
}

// ---------------------------------------------------------------- the lock

TEST(BuildLock, ASecondHolderFailsAtOnceAndTheFileStays)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".standalone_build.lock"));
    {
        // The inner block ends the first lock's life, so that the checks after it see the released
        // state.
        StandaloneBuildLock first(dir.path());
        try {
            // Both holders are in one process, so the lock must belong to the open file and not to
            // the process, or the second would simply get it.
            StandaloneBuildLock second(dir.path());
            FAIL() << "taken twice";
        } catch (const BuildError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), StandaloneBuildLock::busy_text());
        }
        // Another output folder is another lock.
        QTemporaryDir other;
        EXPECT_NO_THROW(StandaloneBuildLock beside(other.path()));
    }
    // The empty file remains after the release: its presence says nothing about whether the lock
    // is held, and the next line takes it again.
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QFileInfo(file).size(), 0);
    EXPECT_NO_THROW(StandaloneBuildLock again(dir.path()));

    // No folder: the system's error, and no lock file.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    try {
        StandaloneBuildLock none(missing);
        FAIL() << "locked a missing folder";
    } catch (const BuildError& e) {
        // A folder that cannot be locked must not be reported as a build in progress, so the text
        // has to differ from the busy one.
        EXPECT_NE(QString::fromUtf8(e.what()), StandaloneBuildLock::busy_text());
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(BuildLock, AnotherProcessHoldsItUntilKilled)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral(".standalone_build.lock"));
    QProcess holder;
    // flock(1) takes the same kind of lock on the same file, then waits on
    // its child, which reads its input until the test closes it.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), file, QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("echo held; exec cat >/dev/null")});
    // With -o, flock closes its lock descriptor before it starts sh, so neither sh nor cat holds
    // the lock, and killing flock alone releases it.
    ASSERT_TRUE(holder.waitForStarted());
    // sh runs only once flock has the lock, so its output proves that the lock is held.
    // bytesAvailable() covers output that had already arrived, for which waitForReadyRead() would
    // report nothing new.
    ASSERT_TRUE(wait_until([&] { return holder.waitForReadyRead(100) || holder.bytesAvailable() > 0; },
                           hmi::test::HANG_GUARD));
    EXPECT_THROW(StandaloneBuildLock(dir.path()), BuildError);
    holder.kill();  // SIGKILL: the lock goes with the process
    // The system drops the lock as the process ends, so taking it again has to wait for that end.
    holder.waitForFinished();
    EXPECT_NO_THROW(StandaloneBuildLock(dir.path()));
}

// ---------------------------------------------------------------- driver packages

TEST(DriverPackages, TheMessageNamesEachMissingPackageAndTheInstallCommand)
{
    EXPECT_NO_THROW(check_driver_packages(QStringLiteral("/src/tornelo"), [](const QString&) { return true; }));
    try {
        // The predicate stands in for the package query and reports two packages as missing, so
        // the result does not depend on what this machine has installed.
        check_driver_packages(QStringLiteral("/src/tornelo"),
                              [](const QString& p) { return p != u"libmodbus-dev" && p != u"tdsodbc"; });
        FAIL() << "no error";
    } catch (const BuildError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Driver package(s) not installed in the build machine (Debian packages): "
                                 "libmodbus-dev (Modbus), tdsodbc (SQL Server (SQL_READ/SQL_WRITE)).\n\n"
                                 "The compiled Runtime would ship without them. Install with:\n"
                                 "\"/src/tornelo/scripts/install-deps\""));
    }
    // The real query this time: an unknown name must give false and not an error.
    EXPECT_FALSE(debian_package_installed(QStringLiteral("no-such-package-tornelo-test")));
}

// ---------------------------------------------------------------- copies and swaps

TEST(BuildFolders, TreeCopiesLeaveOutTheirPatternsAndSwapsKeepTheOldFolderUntilTheNewIsIn)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(write_file(src + QStringLiteral("/a/keep.txt"), "k"));
    ASSERT_TRUE(write_file(src + QStringLiteral("/a/cache/x"), "c"));
    ASSERT_TRUE(write_file(src + QStringLiteral("/b.tmp"), "t"));
    // Without the write bit and with the execute bit, a mode that a newly written file would not
    // have by default, so the copy must carry it over.
    QFile::setPermissions(src + QStringLiteral("/a/keep.txt"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString copy = dir.filePath(QStringLiteral("copy"));
    // The patterns match names at any depth, folders included: cache lies inside a and is left out
    // with its content, and b.tmp matches the wildcard.
    copy_tree(src, copy, {QStringLiteral("cache"), QStringLiteral("*.tmp")});
    EXPECT_EQ(read_file(copy + QStringLiteral("/a/keep.txt")), "k");
    // Only the owner's bits are compared.
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/a/keep.txt")).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/a/cache")));
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/b.tmp")));

    // A swap that cannot happen leaves the old folder whole.
    const QString final_dir = dir.filePath(QStringLiteral("final"));
    ASSERT_TRUE(write_file(final_dir + QStringLiteral("/old.txt"), "old"));
    // The new folder does not exist, so the swap must fail with the old one still in place, or put
    // back there.
    EXPECT_THROW(swap_in_folder(dir.filePath(QStringLiteral("not-built")), final_dir), BuildError);
    EXPECT_EQ(read_file(final_dir + QStringLiteral("/old.txt")), "old");
    // Replaces and does not merge: old.txt is gone afterwards. The new folder is moved and not
    // copied, so its former path is gone too.
    swap_in_folder(copy, final_dir);
    EXPECT_FALSE(QFileInfo::exists(final_dir + QStringLiteral("/old.txt")));
    EXPECT_TRUE(QFileInfo::exists(final_dir + QStringLiteral("/a/keep.txt")));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The name with .old may exist only while the swap is under way.
    EXPECT_FALSE(QFileInfo::exists(final_dir + QStringLiteral(".old")));
}

}  // namespace
}  // namespace hmi::test
