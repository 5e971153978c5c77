// Create Runtime File… in a real window: the save before it, the name, the
// overwrite question and the file.
#include "features/feature_window.h"

#include "features/launcher/ui/launcher_module.h"

#include <QFileInfo>

namespace hmi::test {
namespace {

using widgets::PromptKind;

// Goes into the launcher as text and is not started, so no program needs to exist there.
const QString PROGRAM = QStringLiteral("/opt/tornelo/tornelo-designer");

class LauncherTest : public FeatureWindowTest {
protected:
    // The program path is handed to the module, so the expected bytes do not depend on where the
    // test executable lies.
    std::unique_ptr<MainWindow> window()
    {
        return window_with(std::make_unique<LauncherModule>(LauncherOptions{PROGRAM}));
    }
    QTemporaryDir files_;
};

TEST_F(LauncherTest, ASavedProjectGetsItsLauncherAndTheMessageNamesTheSuffixedFile)
{
    auto w = window();
    const QString project = files_.filePath(QStringLiteral("Line 1.hmi"));
    // The project file does not exist yet; it is the save triggered by the command that creates
    // it.
    w->_set_current_file(project);
    w->_unsaved = true;  // saved first, so the launcher starts what the user sees
    prompter_.answer(files_.filePath(QStringLiteral("Start.BAT")));
    w->_act_runtime->trigger();

    ASSERT_TRUE(QFileInfo(project).isFile());
    EXPECT_FALSE(w->_unsaved);
    const auto& calls = prompter_.calls();
    // Two prompts, the name and the result: the project already has a file name, so the save asks
    // nothing.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, QStringLiteral("Create Runtime File"));
    EXPECT_EQ(calls[0].text, files_.filePath(QStringLiteral("Line 1_Run.bat")));  // the proposal
    const QString written = files_.filePath(QStringLiteral("Start.BAT.bat"));
    EXPECT_EQ(calls[1].kind, PromptKind::Information);
    EXPECT_EQ(calls[1].title, QStringLiteral("Runtime File Created"));
    EXPECT_EQ(calls[1].text, QStringLiteral("Runtime launcher created:\n") + written +
                                 QStringLiteral("\n\nDouble-click it to open this project directly in Run mode, "
                                                "without the designer UI."));
    // The paths are compared as they stand, so this relies on a temporary directory whose path is
    // plain ASCII without a percent sign.
    EXPECT_EQ(read_file(written),
              "@echo off\r\nstart \"\" \"" + PROGRAM.toUtf8() + "\" \"" + project.toUtf8() + "\" --run\r\n");
}

TEST_F(LauncherTest, AFileTheSuffixWouldReplaceIsAskedAboutFirst)
{
    auto w = window();
    w->_set_current_file(files_.filePath(QStringLiteral("Line1.hmi")));
    w->_unsaved = true;
    // The user picks Start, which does not exist, while the file written would be Start.bat. The
    // question therefore has to be asked for the name after the suffix is added.
    const QString existing = files_.filePath(QStringLiteral("Start.bat"));
    ASSERT_TRUE(write_file(existing, "keep me"));
    prompter_.answer(files_.filePath(QStringLiteral("Start")));
    prompter_.answer(QMessageBox::No);
    w->_act_runtime->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Question);
    EXPECT_TRUE(prompter_.calls()[1].text.contains(QStringLiteral("already exists")));
    EXPECT_EQ(read_file(existing), "keep me");
}

TEST_F(LauncherTest, AnUnencodablePathIsReportedAndNothingIsWritten)
{
    auto w = window();
    // Windows-1252 has no such characters. The target name below is plain, so it is the project
    // path inside the launcher that cannot be encoded.
    const QString project = files_.filePath(QStringLiteral("\u5de5\u5834.hmi"));
    w->_set_current_file(project);
    w->_unsaved = true;
    const QString target = files_.filePath(QStringLiteral("Run.bat"));
    prompter_.answer(target);
    w->_act_runtime->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Critical);
    EXPECT_TRUE(prompter_.calls()[1].text.startsWith(QStringLiteral("Failed to create runtime file:\n")));
    // The encoding fails before the target is created, so no empty or partial launcher is left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A save that fails or is cancelled ends the command: no launcher for a file
// that does not hold the project.
TEST_F(LauncherTest, NothingFollowsAFailedOrCancelledSave)
{
    {
        auto w = window();
        make_save_fail(*w, files_);
        w->_act_runtime->trigger();
        // The save's report is the sole prompt, so the launcher name was not asked for.
        ASSERT_EQ(prompter_.calls().size(), 1u);
        EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Critical);  // the save's own report
        EXPECT_TRUE(prompter_.calls()[0].text.startsWith(QStringLiteral("Failed to save: ")));
    }
    {
        auto w = window();
        prompter_.answer(widgets::RecordingPrompter::Cancel{});  // the Save dialog of a never-saved project
        w->_act_runtime->trigger();
        // The prompter belongs to the fixture and still holds the report from the first block, so
        // the Save dialog is call 1.
        ASSERT_EQ(prompter_.calls().size(), 2u);
        EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Save Project"));
    }
}

}  // namespace
}  // namespace hmi::test
