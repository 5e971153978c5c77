/*
 * Tests what closing the main window does to the running scan, the project file and the user, in
 * runtime mode, in the designer and on a stop signal. A fixture helper puts a shown window into
 * one of four project states; a test then queues answers in prompter_, closes the window and
 * checks the recorded prompts, the window's flags, the scan timer or the bytes on disk. Answers
 * are queued before the close that needs them, because the prompts come up and are answered inside
 * close(). A refused close must leave the window usable, so one test closes the same window three
 * times.
 */
#include "window_fixture.h"

#include "project/project_document.h"
#include "shell/runtime_stop_signals.h"
#include "support/test_support.h"

#include <QAction>
#include <QFile>
#include <QTimer>

#include <csignal>

namespace hmi::test {
namespace {

using widgets::PromptKind;

class CloseTest : public WindowTest {
protected:
    // Clean and Unsaved have a real file. NeverSavedUnsaved has no path at all. SaveFails has a
    // path in a folder, gone, that is not created here, so writing there fails.
    enum class Project { Clean, Unsaved, NeverSavedUnsaved, SaveFails };

    // A shown window with its scan running and the project in the given state.
    std::unique_ptr<MainWindow> window(bool runtime, Project project)
    {
        auto w = make_window();
        w->_runtime_mode = runtime;
        // Started by hand, so that isActive() after a close tells whether the close stopped the
        // scan or left it running.
        w->session().logic_timer()->start(50);
        if (project == Project::Unsaved || project == Project::Clean)
            w->_set_current_file(saved_path());
        if (project == Project::SaveFails)
            w->_set_current_file(dir_.filePath(QStringLiteral("gone/Line1.hmi")));
        if (project != Project::Clean)
            w->_mark_unsaved();
        w->show();
        return w;
    }
    QString saved_path()
    {
        const QString path = dir_.filePath(QStringLiteral("Line1.hmi"));
        // An existing file is left alone, so calling this again to compare bytes does not reset
        // them; a missing one is created as a blank project.
        if (!QFile::exists(path))
            save_project_file(path, blank_project(List()));
        return path;
    }
};

TEST_F(CloseTest, RuntimeClosesWithoutAskingOrSaving)
{
    for (const Project p : {Project::Clean, Project::Unsaved, Project::NeverSavedUnsaved, Project::SaveFails}) {
        auto w = window(true, p);
        const QByteArray before = read_file(saved_path());
        EXPECT_TRUE(w->close());
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->session().logic_timer()->isActive());
        EXPECT_EQ(read_file(saved_path()), before);
    }
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(CloseTest, DesignerClosesACleanProjectWithoutAsking)
{
    auto w = window(false, Project::Clean);
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(CloseTest, DesignerAutosavesAProjectThatHasAFile)
{
    auto w = window(false, Project::Unsaved);
    const QString path = *w->_current_file();
    // With the file gone, a readable project at this path must come from the close. The path is
    // held in a variable because calling saved_path() again would itself write the file.
    QFile::remove(path);
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_FALSE(w->_unsaved);
    EXPECT_NO_THROW(read_project_file(path));
}

TEST_F(CloseTest, AFailedAutosaveKeepsTheWindowAndItsWork)
{
    auto w = window(false, Project::SaveFails);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->_unsaved);
    // Nothing was ended: the scan goes on.
    EXPECT_TRUE(w->session().logic_timer()->isActive());
    // Asserted, not expected: indexing the list below needs this one entry.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Autosave Failed"));
    EXPECT_TRUE(prompter_.calls()[0].text.startsWith(QStringLiteral("Could not autosave the project on exit:\n")));
}

TEST_F(CloseTest, NeverSavedProjectAsksSaveDiscardOrCancel)
{
    auto w = window(false, Project::NeverSavedUnsaved);
    prompter_.answer(QMessageBox::Cancel);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->session().logic_timer()->isActive());
    const widgets::PromptCall& q = prompter_.calls().back();
    EXPECT_EQ(q.kind, PromptKind::Question);
    EXPECT_EQ(q.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

    // Save whose save does not happen (no path chosen) keeps the window.
    prompter_.answer(QMessageBox::Save);
    // The one queued answer goes to the question, so the request for a path that follows gets none
    // and the close is refused.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->_unsaved);

    prompter_.answer(QMessageBox::Discard);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->session().logic_timer()->isActive());
}

TEST_F(CloseTest, NeverSavedProjectSavedOnTheWayOut)
{
    auto w = window(false, Project::NeverSavedUnsaved);
    const QString path = dir_.filePath(QStringLiteral("New1.hmi"));
    // Answers are used in order: Save for the question, then the path for the file to write.
    prompter_.answer(QMessageBox::Save);
    prompter_.answer(path);
    EXPECT_TRUE(w->close());
    EXPECT_NO_THROW(read_project_file(path));
}

TEST_F(CloseTest, AutosaveAsksBeforeReplacingANewerFormatFile)
{
    const QString path = dir_.filePath(QStringLiteral("Newer.hmi"));
    QByteArray bytes = project_document_bytes(blank_project(List()));
    // If the version text were written differently, replace() would change nothing and the test
    // would run on an ordinary file; this stops it first.
    ASSERT_TRUE(bytes.contains("\"version\": 3"));
    bytes.replace("\"version\": 3", "\"version\": 9");
    ASSERT_TRUE(write_file(path, bytes));
    auto w = make_window();
    w->_open_project_path(path);
    ASSERT_EQ(w->_current_file(), std::optional<QString>(path));
    w->_mark_unsaved();
    w->show();

    prompter_.answer(QMessageBox::No);
    EXPECT_FALSE(w->close());
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Question);
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Project Format Warning"));
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_TRUE(w->_unsaved);
}

// A stop signal closes the designer without a question, whatever its
// project: a project with a file is saved there, as the normal close does;
// one never saved, or whose file a newer version wrote, or whose save
// fails, is left as it is and the log says so.
TEST_F(CloseTest, AStopSignalClosesTheDesignerWithoutAskingAndSavesWhatHasAFile)
{
    const QString newer = dir_.filePath(QStringLiteral("Newer.hmi"));
    QByteArray newer_bytes = project_document_bytes(blank_project(List()));
    newer_bytes.replace("\"version\": 3", "\"version\": 9");
    ASSERT_TRUE(write_file(newer, newer_bytes));
    // In the newer_file row, project does not build the window; Clean just keeps the Unsaved steps
    // below from running.
    const struct {
        Project project;
        bool newer_file;
        const char* logged;
    } cases[] = {
        {Project::Unsaved, false, "Closing for a stop signal: the project was saved to "},
        {Project::NeverSavedUnsaved, false, "the project was never saved, so its changes are not kept"},
        {Project::SaveFails, false, "Closing for a stop signal: could not save the project to "},
        {Project::Clean, true, "was saved by a newer version and is left as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        std::unique_ptr<MainWindow> w;
        if (c.newer_file) {
            w = make_window();
            w->_open_project_path(newer);
            w->_mark_unsaved();
            w->show();
        } else {
            w = window(false, c.project);
        }
        if (c.project == Project::Unsaved)
            QFile::remove(saved_path());
        // prompter_ is shared by all rows, so the test compares the count before and after instead
        // of expecting an empty list.
        const std::size_t asked = prompter_.calls().size();
        stop_runtime_for_signal(*w, SIGTERM);
        // The window may still be visible when the call returns, so the test waits for it to hide,
        // up to the guard time.
        EXPECT_TRUE(wait_until([&] { return !w->isVisible(); }, hmi::test::HANG_GUARD));
        EXPECT_EQ(prompter_.calls().size(), asked);
        EXPECT_FALSE(w->session().logic_timer()->isActive());
        const QString log = log_lines().join('\n');
        // SIGTERM is signal 15, hence the number in the log.
        EXPECT_TRUE(log.contains(QStringLiteral("Signal 15 received: closing the designer"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1StringView(c.logged))) << log.toStdString();
        if (c.project == Project::Unsaved) {
            EXPECT_NO_THROW(read_project_file(saved_path()));
        }
    }
    EXPECT_EQ(read_file(newer), newer_bytes);
}

TEST_F(CloseTest, ConfirmDiscardAsksOnlyForUnsavedWork)
{
    auto w = make_window();
    EXPECT_TRUE(w->_confirm_discard());
    EXPECT_TRUE(prompter_.calls().empty());
    w->_mark_unsaved();
    prompter_.answer(QMessageBox::Yes);
    // Yes does not clear the unsaved mark, so the next call asks again. Of the two calls after
    // this one, the first takes the queued No and the second finds no answer, which also counts as
    // a refusal.
    EXPECT_TRUE(w->_confirm_discard());
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Unsaved changes"));
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Discard unsaved changes?"));
    prompter_.answer(QMessageBox::No);
    EXPECT_FALSE(w->_confirm_discard());
    EXPECT_FALSE(w->_confirm_discard());  // the box closed without an answer
    EXPECT_TRUE(w->_unsaved);
}

}  // namespace
}  // namespace hmi::test
