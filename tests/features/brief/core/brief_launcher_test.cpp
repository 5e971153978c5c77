// Where the Brief Builder page and a browser for it are found: the program
// folders pointed at temporary folders, a temporary search path.
#include "features/brief/core/brief_launcher.h"

#include "core/app_paths.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::test {
namespace {

class BriefLauncher : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString folder(const QString& name) const { return root_.filePath(name); }
    // A file at one of the six places under `base`.
    QString install(const QString& base, const QString& relative) const
    {
        const QString path = QDir(folder(base)).filePath(relative);
        EXPECT_TRUE(write_file(path, "#!/bin/sh\n"));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir root_;
    // Variables the six places name; LOCALAPPDATA in another letter case.
    ScopedEnv x86_{"ProgramFiles(x86)", QDir(root_.filePath(QStringLiteral("pf86"))).path().toUtf8()};
    ScopedEnv pf_{"ProgramFiles", QDir(root_.filePath(QStringLiteral("pf"))).path().toUtf8()};
    ScopedEnv local_{"LOCALAPPDATA", QDir(root_.filePath(QStringLiteral("local"))).path().toUtf8()};
    ScopedEnv path_{"PATH", QDir(root_.filePath(QStringLiteral("bin"))).path().toUtf8()};
};

const QString EDGE = QStringLiteral("Microsoft/Edge/Application/msedge.exe");
const QString CHROME = QStringLiteral("Google/Chrome/Application/chrome.exe");

TEST_F(BriefLauncher, TheFixedPlacesComeInOrderBeforeTheSearchPath)
{
    EXPECT_EQ(find_browser(), QString());

    // On the search path: msedge before chrome.
    const QString path_chrome = install(QStringLiteral("bin"), QStringLiteral("chrome"));
    EXPECT_EQ(find_browser(), path_chrome);
    const QString path_edge = install(QStringLiteral("bin"), QStringLiteral("msedge"));
    EXPECT_EQ(find_browser(), path_edge);

    // A fixed place wins; Edge for the user alone wins over Chrome for all.
    const QString chrome = install(QStringLiteral("pf"), CHROME);
    EXPECT_EQ(find_browser(), chrome);
    const QString user_edge = install(QStringLiteral("local"), EDGE);
    EXPECT_EQ(find_browser(), user_edge);
    const QString edge = install(QStringLiteral("pf"), EDGE);
    EXPECT_EQ(find_browser(), edge);

    // A folder where the program should be does not count.
    ASSERT_TRUE(QDir().mkpath(QDir(folder(QStringLiteral("pf86"))).filePath(EDGE)));
    EXPECT_EQ(find_browser(), edge);
}

TEST_F(BriefLauncher, AnUnsetVariableSkipsItsPlaces)
{
    const ScopedEnv no_x86("ProgramFiles(x86)", QByteArray());
    install(QStringLiteral("pf86"), EDGE);
    const QString chrome = install(QStringLiteral("local"), CHROME);
    EXPECT_EQ(find_browser(), chrome);

    // Nor is the current folder searched: a relative search path entry.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder(QStringLiteral("local"))));
    const ScopedEnv relative("PATH", QByteArray("."));
    const ScopedEnv no_local("LOCALAPPDATA", QByteArray());
    install(QStringLiteral("local"), QStringLiteral("msedge"));
    EXPECT_EQ(find_browser(), QString());
    // Nor a place whose variable holds a relative folder.
    const ScopedEnv relative_local("LOCALAPPDATA", QByteArray("."));
    install(QStringLiteral("local"), EDGE);
    EXPECT_EQ(find_browser(), QString());
    QDir::setCurrent(here);
}

TEST_F(BriefLauncher, ThePageLiesBesideTheProgramOrInTheSourceTree)
{
    EXPECT_EQ(page_path(true), QDir::toNativeSeparators(application_dir() + QStringLiteral("/Project_Brief_Builder.html")));
    EXPECT_EQ(page_path(false), QDir::toNativeSeparators(QStringLiteral(TORNELO_SOURCE_DIR) +
                                                         QStringLiteral("/tools/Project_Brief/Project_Brief_Builder.html")));
#ifndef TORNELO_DEV_BUILD
    EXPECT_EQ(page_path(), page_path(true));
#endif
}

TEST_F(BriefLauncher, TheUrlIsResolvedAndPercentEncoded)
{
    const QString page = folder(QStringLiteral("Brief pages/\u00e9t\u00e9.html"));
    ASSERT_TRUE(write_file(page, "<html></html>"));
    const QString link = folder(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder(QStringLiteral("Brief pages")), link));
    const QString url = file_url(link + QStringLiteral("/\u00e9t\u00e9.html"));
    EXPECT_EQ(url, QStringLiteral("file://") + QFileInfo(root_.path()).canonicalFilePath() +
                       QStringLiteral("/Brief%20pages/%C3%A9t%C3%A9.html"));
}

}  // namespace
}  // namespace hmi::test
