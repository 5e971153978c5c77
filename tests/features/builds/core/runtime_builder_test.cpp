// The builds against a small fake development tree (never a real build).
#include "features/builds/core/runtime_builder.h"

#include "features/builds/fake_tree.h"

#include <QFileInfo>
#include <QLockFile>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

TEST(RuntimeBuilder, TheLinuxBuildsLeaveTheirFolderAndPackageInDist)
{
    FakeTree tree;
    const BuildOutput runtime = build_runtime_dist_linux(tree.root());
    EXPECT_EQ(runtime.folder, tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi")));
    EXPECT_TRUE(QFileInfo(runtime.folder + QStringLiteral("/Projects")).isDir());
    EXPECT_EQ(runtime.package, tree.dist(QStringLiteral("tornelo-runtime_1.20.515_amd64.deb")));
    const BuildOutput designer = build_devtool_dist_linux(tree.root());
    EXPECT_EQ(designer.folder, tree.dist(QStringLiteral("Tornelo_Studio_Linux")));
    EXPECT_EQ(designer.package, tree.dist(QStringLiteral("tornelo-designer_1.20.515_amd64.deb")));
}

TEST(RuntimeBuilder, AFailedBuildGivesItsStatusLastLinesAndLog)
{
    FakeTree tree(true);
    try {
        build_runtime_dist_linux(tree.root());
        FAIL() << "no error";
    } catch (const BuildError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("The runtime build failed (exit status 3)."))) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("error: it broke")));
        EXPECT_TRUE(text.contains(QStringLiteral("compile line 40")));
        EXPECT_FALSE(text.contains(QStringLiteral("compile line 16\n")));  // only the last 25 lines
        EXPECT_TRUE(text.endsWith(tree.dist(QStringLiteral("build_runtime.log"))));
    }
}

TEST(RuntimeBuilder, RefusedTargetsAndBusyTreesSayWhy)
{
    FakeTree tree;
    try {
        build_runtime_dist_windows(tree.root());
        FAIL() << "no error";
    } catch (const BuildError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), windows_build_refusal(tree.root()));
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Windows programs cannot be built on this machine")));
    }
    EXPECT_FALSE(QFileInfo::exists(tree.dist(QStringLiteral("Tornelo_Runtime_LinuxPi"))));

    // Another build holds the tree.
    ASSERT_TRUE(QDir().mkpath(tree.dist(QString())));
    QLockFile other(tree.dist(QStringLiteral(".build.lock")));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_THROW(build_runtime_dist_linux(tree.root()), BuildError);
    other.unlock();
    EXPECT_NO_THROW(build_runtime_dist_linux(tree.root()));

    // Not a development tree at all.
    QTemporaryDir empty;
    EXPECT_THROW(build_runtime_dist_linux(empty.path()), BuildError);
}

}  // namespace
}  // namespace hmi::test
