/*
 * Checks the steps that turn a project path into a Windows batch launcher: the proposed name, the
 * suffix rule, the exact bytes and the code page they are written in. The functions are called
 * with plain strings and their results compared, so no launcher file is written here. A path that
 * the code page cannot hold, or one with a double quote in it, must end in a LauncherEncodingError
 * whose text names both the path and the page.
 */
#include "features/launcher/core/runtime_launcher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi {
namespace {

TEST(RuntimeLauncher, NamesFollowTheProjectAndTheBatSuffixIsCaseSensitive)
{
    EXPECT_EQ(proposed_launcher_path(QStringLiteral("/plants/Line1.hmi")), QStringLiteral("/plants/Line1_Run.bat"));
    // Only the last extension goes.
    EXPECT_EQ(proposed_launcher_path(QStringLiteral("/plants/Line.old.hmi")),
              QStringLiteral("/plants/Line.old_Run.bat"));

    const std::pair<const char*, const char*> suffixes[] = {
        {"/p/Start Line 1", "/p/Start Line 1.bat"},
        {"/p/Start.bat", "/p/Start.bat"},
        {"/p/Start.BAT", "/p/Start.BAT.bat"},
    };
    for (const auto& [chosen, written] : suffixes)
        EXPECT_EQ(with_bat_suffix(QString::fromUtf8(chosen)), QString::fromUtf8(written)) << chosen;
}

TEST(RuntimeLauncher, TheFileHoldsTwoCrLfLinesWithQuotedPathsAndDoubledPercents)
{
    // In a batch file a percent sign starts a variable, so 100% is written as 100%%. The empty
    // quotes after start are the window title; without them start would take the quoted program
    // path as the title.
    EXPECT_EQ(launcher_bytes(QStringLiteral("C:\\Tornelo\\tornelo-designer.exe"),
                             QStringLiteral("D:\\Plants 1\\100% Line\\Line1.hmi")),
              QByteArray("@echo off\r\n"
                         "start \"\" \"C:\\Tornelo\\tornelo-designer.exe\" \"D:\\Plants 1\\100%% Line\\Line1.hmi\" "
                         "--run\r\n"));
}

TEST(RuntimeLauncher, PathsAreWrittenInWindows1252AndOthersAreRefused)
{
    ASSERT_EQ(launcher_code_page(), QStringLiteral("Windows-1252"));
    // Latin-1 letters and the page's own extras (the euro sign at 0x80).
    EXPECT_EQ(encode_for_launcher(QStringLiteral("Caf\u00e9 \u20ac")), QByteArray("Caf\xe9 \x80"));
    for (const QString& bad : {QStringLiteral("/p/\u0141\u00f3d\u017a.hmi"), QStringLiteral("/p/\u5de5\u5834.hmi"),
                               QStringLiteral("/p/a\"b.hmi")}) {
        try {
            launcher_bytes(QStringLiteral("/opt/tornelo/tornelo-designer"), bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const LauncherEncodingError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(bad)) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Windows-1252"))) << e.what();
        }
    }
}

}  // namespace
}  // namespace hmi
