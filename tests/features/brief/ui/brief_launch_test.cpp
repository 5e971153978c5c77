// Opening the Brief Builder page: a fake "chrome" on a temporary search path,
// a capturing starter and a recording default-browser opener.
#include "features/brief/ui/brief_launch.h"

#include "features/brief/core/brief_services.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi::test {
namespace {

// Replaces everything open_builder would touch outside the test: the page, the program start, the
// default browser and the places searched for a browser. Members are initialised in the order they
// are declared, so dir_ has to stay above path_, which takes its folder from it.
class BriefLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Keeps the whole command line, program first, and starts nothing.
        starters_.start = [this](const QStringList& args) { started_.append(args); };
        // The comma expression records the address and then reports success.
        starters_.open_url = [this](const QUrl& url) { return opened_.append(url), true; };
    }
    QString page(const QString& relative)
    {
        const QString path = dir_.filePath(relative);
        EXPECT_TRUE(write_file(path, "<html></html>"));
        starters_.page = path;
        return path;
    }
    QString chrome()
    {
        const QString path = dir_.filePath(QStringLiteral("bin/chrome"));
        EXPECT_TRUE(write_file(path, "#!/bin/sh\n"));
        // A program search on Unix passes over files without the executable bit.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir_;
    // No browser in the fixed places; the search path is the test's own.
    ScopedEnv x86_{"ProgramFiles(x86)", QByteArray()};
    ScopedEnv pf_{"ProgramFiles", QByteArray()};
    ScopedEnv local_{"LOCALAPPDATA", QByteArray()};
    // Replaces the search path instead of extending it, so a browser installed on the machine is
    // not found. Until chrome() is called, the bin folder does not even exist.
    ScopedEnv path_{"PATH", dir_.filePath(QStringLiteral("bin")).toUtf8()};
    BuilderStarters starters_;
    QList<QStringList> started_;
    QList<QUrl> opened_;
};

TEST_F(BriefLauncher, ABrowserGetsThePageInAppModeEncoded)
{
    const QString browser = chrome();
    const QString path = page(QStringLiteral("Brief pages/\u00e9t\u00e9.html"));
    EXPECT_EQ(open_builder(starters_), std::make_pair(QStringLiteral("app"), path));
    ASSERT_EQ(started_.size(), 1);
    EXPECT_EQ(started_[0], (QStringList{browser,
                                        QStringLiteral("--app=file://") + QFileInfo(dir_.path()).canonicalFilePath() +
                                            QStringLiteral("/Brief%20pages/%C3%A9t%C3%A9.html"),
                                        QStringLiteral("--window-size=1400,900")}));
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(BriefLauncher, WithoutABrowserTheDefaultOneOpensThePage)
{
    const QString path = page(QStringLiteral("Project_Brief_Builder.html"));
    EXPECT_EQ(open_builder(starters_), std::make_pair(QStringLiteral("default"), path));
    EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_TRUE(started_.isEmpty());
}

TEST_F(BriefLauncher, AMissingPageOrAFailedStartIsTheCallersToReport)
{
    // A browser is present, so the missing page is the only reason for the error.
    chrome();
    starters_.page = dir_.filePath(QStringLiteral("gone.html"));
    try {
        open_builder(starters_);
        ADD_FAILURE() << "no error for a missing page";
    } catch (const BriefPageNotFound& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), *starters_.page);
    }
    ASSERT_TRUE(QDir().mkpath(*starters_.page));  // a folder is no page
    EXPECT_THROW(open_builder(starters_), BriefPageNotFound);
    EXPECT_TRUE(started_.isEmpty());

    page(QStringLiteral("Project_Brief_Builder.html"));
    // The exception must pass through open_builder unchanged, and a failed start must not fall
    // back to the default browser.
    starters_.start = [](const QStringList&) { throw std::runtime_error("no such program"); };
    EXPECT_THROW(open_builder(starters_), std::runtime_error);
    EXPECT_TRUE(opened_.isEmpty());
}

}  // namespace
}  // namespace hmi::test
