// The Help menu: usage guide, user manual, demo project and About box.
#include "window_fixture.h"

#include "core/user_docs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextBrowser>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

TEST_F(WindowTest, AboutShowsTheDesignerVersionAndTheFileFormat)
{
    auto w = make_window();
    QString text;
    // The message box exists just while the prompt runs, so its text is copied out here and
    // checked afterwards.
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        text = qobject_cast<QMessageBox*>(d)->text();
        return int(QMessageBox::Ok);
    }));
    w->_act_about->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("About Tornelo Studio"));
    // Comparing the start alone pins the version and format lines and leaves the text after them
    // free to change.
    EXPECT_TRUE(text.startsWith(QStringLiteral("<h3>Tornelo Studio</h3><p>Version 1.20.515<br>Project file format 3</p>")))
        << text.toStdString();
}

TEST_F(WindowTest, AMissingUsageGuideShowsWhereItWasExpected)
{
    auto w = make_window();
    const QString path = w->_help_file_path();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/HELP.md")));
    // Whether the guide exists depends on the tree the test runs in, so its presence skips the
    // test instead of failing it.
    if (QFileInfo::exists(path))
        GTEST_SKIP() << "this tree has a usage guide";
    QString shown;
    QString title;
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        title = d->windowTitle();
        // The browser is looked up by its object name, and plain text is taken so that markup
        // cannot split the path searched for below.
        shown = d->findChild<QTextBrowser*>(QStringLiteral("help_browser"))->toPlainText();
        return int(QDialog::Accepted);
    }));
    w->_act_help->trigger();
    EXPECT_EQ(title, QStringLiteral("Tornelo Studio \u2014 Help"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Help file not found"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(path));
}

TEST_F(WindowTest, AMissingManualIsNamedAndNothingIsOpened)
{
    // The window is built directly here so that a counting opener can be passed in its options.
    // The counter is declared before the window because the opener holds a reference to it.
    MainWindowOptions options;
    options.prompter = &prompter_;
    int opened = 0;
    // The comma expression counts the call and then returns true, so an attempt would look like a
    // successful open.
    options.url_opener = [&](const QUrl&) { return ++opened, true; };
    MainWindow w(std::move(options));
    // Unlike the usage guide, a manual that does exist fails this test at once, before anything is
    // triggered.
    ASSERT_FALSE(QFileInfo::exists(manual_path()));
    w._act_user_manual->trigger();
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompter_.calls()[0].text, QStringLiteral("The User Manual was not found:\n") + manual_path());
}

TEST_F(WindowTest, TheDemoAsksBeforeItDiscardsUnsavedWork)
{
    auto w = make_window();
    // Set directly, since the question depends on this flag and not on a real edit.
    w->_unsaved = true;
    prompter_.answer(QMessageBox::No);
    w->_act_open_demo->trigger();
    // Refused: no choice box, nothing installed or opened.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Question);
    EXPECT_TRUE(w->_unsaved);
    EXPECT_FALSE(w->_current_file().has_value());
}

}  // namespace
}  // namespace hmi::test
