// The Help menu: usage guide, user manual, the demo copy and the About box,
// run in a real window whose demo files and projects folder lie in a
// temporary folder.
#include "features/feature_window.h"

#include "core/user_docs.h"
#include "features/help/ui/help_module.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

class HelpTest : public FeatureWindowTest {
protected:
    void SetUp() override
    {
        FeatureWindowTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        demo_source_ = files_.filePath(QStringLiteral("shipped/Tornelo_Demo"));
        projects_ = files_.filePath(QStringLiteral("Projects"));
        ASSERT_TRUE(QDir().mkpath(demo_source_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/project/minimal.expected.hmi"),
                                demo_source_ + QStringLiteral("/Tornelo_Demo.hmi")));
        ASSERT_TRUE(write_file(demo_source_ + QStringLiteral("/demo_log.db"), "shipped"));
    }

    std::unique_ptr<MainWindow> window(const QString& guide = QString(), const QString& manual = QString(),
                                       const QString& document_opener = QString())
    {
        HelpOptions help;
        help.document_opener = document_opener;
        help.files = {guide.isEmpty() ? files_.filePath(QStringLiteral("HELP.md")) : guide,
                      manual.isEmpty() ? files_.filePath(QStringLiteral("manual.pdf")) : manual, demo_source_};
        help.projects_dir = [this] { return projects_; };
        return window_with(std::make_unique<HelpModule>(std::move(help)));
    }

    QString copy_path() const { return projects_ + QStringLiteral("/Tornelo_Demo/Tornelo_Demo.hmi"); }
    QString copy_db() const { return projects_ + QStringLiteral("/Tornelo_Demo/demo_log.db"); }

    // Answers the "already have a copy" box with the button of that name.
    void choose(const QString& button)
    {
        prompter_.answer(RecordingPrompter::DialogAction([button](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (button.isEmpty())
                return int(QMessageBox::Cancel);
            box->findChild<QPushButton*>(button)->click();
            return 0;
        }));
    }

    QTemporaryDir files_;
    QString demo_source_;
    QString projects_;
};

TEST_F(HelpTest, AboutShowsTheDesignerVersionAndTheFileFormat)
{
    auto w = window();
    QString text;
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        text = qobject_cast<QMessageBox*>(d)->text();
        return int(QMessageBox::Ok);
    }));
    w->_act_about->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("About Tornelo Studio"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<h3>Tornelo Studio</h3><p>Version 1.20.515<br>Project file format 3</p>")))
        << text.toStdString();
}

TEST_F(HelpTest, TheGuideIsReadAtEveryOpeningAndAMissingOneSaysWhereItWasExpected)
{
    const QString guide = files_.filePath(QStringLiteral("HELP.md"));
    auto w = window(guide);
    QString title;
    QString shown;
    const auto record = [&] {
        prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
            title = d->windowTitle();
            shown = d->findChild<QTextBrowser*>(QStringLiteral("help_browser"))->toPlainText();
            return int(QDialog::Accepted);
        }));
    };
    record();
    w->_act_help->trigger();
    EXPECT_EQ(title, QStringLiteral("Tornelo Studio \u2014 Help"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Help file not found"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(guide));

    ASSERT_TRUE(write_file(guide, "# Using Tornelo\n\nPress **F5** to run."));
    record();
    w->_act_help->trigger();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Using Tornelo"))) << shown.toStdString();
}

TEST_F(HelpTest, TheManualOpensInTheDesktopViewerOrIsNamedWhenItCannot)
{
    const QString manual = files_.filePath(QStringLiteral("manual.pdf"));
    auto w = window(QString(), manual);
    w->_act_user_manual->trigger();  // missing: named, nothing opened
    EXPECT_TRUE(opened_.empty());
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompter_.calls()[0].text, QStringLiteral("The User Manual was not found:\n") + manual);

    ASSERT_TRUE(write_file(manual, "%PDF-1.4"));
    w->_act_user_manual->trigger();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(manual));
    EXPECT_EQ(prompter_.calls().size(), 1u);

    opener_result_ = false;  // no PDF viewer
    w->_act_user_manual->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].text, QStringLiteral("No PDF viewer could open the User Manual. It is here:\n") + manual);
}

// The desktop's launcher (a script here) is run on the manual and its exit
// status read: one that finds no viewer reports on the terminal only, so its
// failure is what the user hears of.
TEST_F(HelpTest, TheManualLauncherThatFindsNoViewerIsReportedWithThePath)
{
    const QString manual = files_.filePath(QStringLiteral("manual.pdf"));
    ASSERT_TRUE(write_file(manual, "%PDF-1.4"));
    const QString shown = files_.filePath(QStringLiteral("shown.txt"));
    const QString no_viewer = QStringLiteral("No PDF viewer could open the User Manual. It is here:\n") + manual;
    struct Case {
        const char* name;
        QByteArray script;  // empty: no launcher at that path
        bool url_opener_result;
        bool warned;
        bool url_opener_used;
    };
    const Case cases[] = {
        {"viewer shown", "printf '%s' \"$1\" > '" + shown.toUtf8() + "'\n", true, false, false},
        {"no viewer found", "echo 'no method available' >&2\nexit 3\n", true, true, false},
        {"launcher missing, URL opener works", "", true, false, true},
        {"launcher missing, URL opener fails", "", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = prompter_.calls().size();
        opened_.clear();
        opener_result_ = c.url_opener_result;
        const QString launcher = files_.filePath(QStringLiteral("launcher-") + QString::number(&c - cases));
        if (!c.script.isEmpty()) {
            ASSERT_TRUE(write_file(launcher, "#!/bin/sh\n" + c.script));
            ASSERT_TRUE(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        auto w = window(QString(), manual, launcher);
        w->_act_user_manual->trigger();
        // Done once the launcher's process is gone (reaped and deleted).
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->findChildren<QProcess*>().isEmpty(); }, 30000));
        if (c.warned) {
            ASSERT_EQ(prompter_.calls().size(), before + 1);
            EXPECT_EQ(prompter_.calls()[before].kind, PromptKind::Warning);
            EXPECT_EQ(prompter_.calls()[before].text, no_viewer);
        } else {
            EXPECT_EQ(prompter_.calls().size(), before);
        }
        EXPECT_EQ(opened_.size(), c.url_opener_used ? 1u : 0u);
        if (!c.script.isEmpty() && !c.warned) {
            EXPECT_EQ(read_file(shown), manual.toUtf8());
        }
    }
}

TEST_F(HelpTest, TheDemoAsksBeforeItDiscardsUnsavedWork)
{
    auto w = window();
    w->_unsaved = true;
    prompter_.answer(QMessageBox::No);
    w->_act_open_demo->trigger();
    // Refused: no choice box, nothing installed or opened.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Question);
    EXPECT_TRUE(w->_unsaved);
    EXPECT_FALSE(w->_current_file().has_value());
    EXPECT_FALSE(QFileInfo::exists(projects_));
}

TEST_F(HelpTest, TheFirstUseInstallsTheCopyAndOpensIt)
{
    auto w = window();
    w->_act_open_demo->trigger();
    EXPECT_TRUE(prompter_.calls().empty());  // no choice box
    ASSERT_TRUE(QFileInfo(copy_path()).isFile());
    EXPECT_EQ(read_file(copy_db()), "shipped");
    EXPECT_EQ(w->_current_file(), copy_path());
    EXPECT_FALSE(w->_unsaved);
}

// A copy already there: the user keeps it, replaces it or leaves.
TEST_F(HelpTest, AnExistingCopyIsOpenedReplacedOrLeftAsChosen)
{
    struct Case {
        const char* button;  // empty: Cancel
        QByteArray db_after;
        bool opened;
    };
    const Case cases[] = {
        {"open_my_copy", "edited", true},
        {"fresh_copy", "shipped", true},
        {"", "edited", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(QDir(projects_).removeRecursively());
        ASSERT_EQ(install_demo_from(demo_source_, projects_, false), copy_path());
        ASSERT_TRUE(write_file(copy_db(), "edited"));
        auto w = window();
        choose(QString::fromLatin1(c.button));
        w->_act_open_demo->trigger();
        ASSERT_EQ(prompter_.pending_answers(), 0);
        EXPECT_EQ(read_file(copy_db()), c.db_after);
        EXPECT_EQ(w->_current_file().has_value(), c.opened);
        if (c.opened) {
            EXPECT_EQ(*w->_current_file(), copy_path());
        }
    }
}

TEST_F(HelpTest, AMissingShippedDemoIsReportedAlsoForOpenMyCopy)
{
    ASSERT_EQ(install_demo_from(demo_source_, projects_, false), copy_path());
    ASSERT_TRUE(QDir(demo_source_).removeRecursively());
    auto w = window();
    choose(QStringLiteral("open_my_copy"));
    w->_act_open_demo->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Warning);
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Open Demo Project"));
    EXPECT_EQ(prompter_.calls()[1].text,
              QStringLiteral("Demo project not found:\n") + demo_source_ + QStringLiteral("/Tornelo_Demo.hmi"));
    EXPECT_FALSE(w->_current_file().has_value());
}

}  // namespace
}  // namespace hmi::test
