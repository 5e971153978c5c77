/*
 * Checks the designer's start, from its command line to the window it shows. Arguments are parsed
 * into an optional project path and a run flag; the start then opens the file, shows the window
 * and, if asked to run, enters Run mode on a later turn of the event loop. A project that cannot
 * be loaded leaves a blank window in Edit mode.
 */
#include "window_fixture.h"

#include "project/project_document.h"
#include "shell/designer_start.h"

#include <QAction>
#include <QDir>

namespace hmi::test {
namespace {

using widgets::PromptKind;

TEST(DesignerArgs, FirstPlainArgumentIsTheProject)
{
    const DesignerArgs a = parse_designer_args({"--run", "Line1.hmi", "Other.hmi"});
    EXPECT_EQ(a.project, std::optional<QString>("Line1.hmi"));
    EXPECT_TRUE(a.run);
    // An option that is not known is neither taken for a project path nor for a request to run.
    const DesignerArgs b = parse_designer_args({"--kiosk"});
    EXPECT_FALSE(b.project.has_value());
    EXPECT_FALSE(b.run);
}

TEST_F(WindowTest, DesignerOpensTheProjectInEditModeOrRunsIt)
{
    const QString path = dir_.filePath("Line1.hmi");
    save_project_file(path, blank_project(List()));

    auto edit = start_designer({path}, prompter_);
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->_current_file(), std::optional<QString>(path));
    // Turns the loop once, so a switch to Run mode queued by mistake would have happened before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit->_act_edit->isChecked());

    auto run = start_designer({path, "--run"}, prompter_);
    EXPECT_FALSE(run->_act_edit->isChecked());  // after the window is shown, on the next turn of the loop
    ASSERT_TRUE(wait_until([&] { return run->_act_edit->isChecked(); }));
    // Running from the designer checks the Run action but leaves this flag false.
    EXPECT_FALSE(run->_runtime_mode);
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(WindowTest, DesignerReportsABrokenProjectAndOpensBlank)
{
    const QString path = dir_.filePath("Broken.hmi");
    // A lone brace is unfinished JSON, so the file exists but cannot be parsed.
    ASSERT_TRUE(write_file(path, "{"));
    auto w = start_designer({path, "--run"}, prompter_);
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Critical);
    // The box and the log name the file, as the runtime's do.
    EXPECT_TRUE(prompter_.calls()[0].text.startsWith(QStringLiteral("Failed to load: ") +
                                                     QDir::toNativeSeparators(path) + u'\n'))
        << prompter_.calls()[0].text.toStdString();
    // The log has the path as it was passed in, while the box shows it with native separators.
    EXPECT_EQ(log_lines().filter(QStringLiteral("[tornelo.crash] Failed to load project ") + path).size(), 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->_current_file().has_value());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->_act_edit->isChecked());  // the broken project is not run
}

}  // namespace
}  // namespace hmi::test
