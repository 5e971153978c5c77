// The brief, to-do and AI builder commands in a real window. Their services
// are later parts of the system: without them every command says so and does
// nothing else; with stand-ins the commands' own checks are exercised.
#include "features/feature_window.h"

#include "features/brief/ui/brief_module.h"

#include <QDir>
#include <QFileInfo>

namespace hmi::test {
namespace {

using widgets::PromptKind;

class BriefTest : public FeatureWindowTest {
protected:
    std::unique_ptr<MainWindow> window(BriefServices services = {})
    {
        return window_with(std::make_unique<BriefModule>(std::move(services)));
    }
    QTemporaryDir files_;
};

TEST_F(BriefTest, WithoutTheirServicesTheCommandsSaySoAndTouchNothing)
{
    const std::pair<const char*, const char*> commands[] = {
        {"_act_new_from_brief", "Importing a project brief is not part of this version yet."},
        {"_act_brief_builder", "The Project Brief Builder page is not part of this version yet."},
        {"_act_update_from_brief", "Updating a project from its brief is not part of this version yet."},
        {"_act_todo", "The project to-do list is not part of this version yet."},
        {"_act_ai_builder", "The AI Project Builder is not part of this version yet."},
    };
    auto w = window();
    w->_unsaved = true;
    for (const auto& [id, text] : commands) {
        SCOPED_TRACE(id);
        const std::size_t before = prompter_.calls().size();
        QAction* a = w->action(QString::fromLatin1(id));
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        ASSERT_EQ(prompter_.calls().size(), before + 1);
        EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Information);
        EXPECT_EQ(prompter_.calls().back().text, QString::fromUtf8(text));
    }
    EXPECT_TRUE(w->_unsaved);
}

TEST_F(BriefTest, UpdateAndAiBuilderStartOnlyFromTheSavedFile)
{
    int updates = 0;
    int builds = 0;
    BriefServices services;
    services.update_from_brief = [&](QWidget*, const QString&) { return ++updates, false; };
    services.ai_builder = [&](QWidget*, const QString&, const QString&) { return ++builds, false; };
    auto w = window(std::move(services));
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    w->_unsaved = true;

    prompter_.answer(QMessageBox::No);  // declined: nothing saved, nothing run
    w->_act_update_from_brief->trigger();
    prompter_.answer(QMessageBox::No);
    w->_act_ai_builder->trigger();
    EXPECT_EQ(updates + builds, 0);
    EXPECT_FALSE(QFileInfo::exists(project));

    // Saved on Yes; the AI builder then needs the brief folder.
    prompter_.answer(QMessageBox::Yes);
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    w->_act_ai_builder->trigger();
    EXPECT_TRUE(QFileInfo(project).isFile());
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Select the project's brief folder (with brief.json)"));
    EXPECT_EQ(prompter_.calls().back().text, files_.path());
    EXPECT_EQ(builds, 0);

    // The brief folder recorded beside the project is used as it is.
    const QString brief = files_.filePath(QStringLiteral("Line1_Brief"));
    ASSERT_TRUE(QDir().mkpath(brief));
    ASSERT_TRUE(write_file(brief + QStringLiteral("/brief.json"), "{}"));
    ASSERT_TRUE(write_file(files_.filePath(QStringLiteral("brief_applied.json")),
                           QStringLiteral("{\"brief_folder\": \"%1\"}").arg(brief).toUtf8()));
    w->_act_ai_builder->trigger();
    EXPECT_EQ(builds, 1);
    w->_act_update_from_brief->trigger();
    EXPECT_EQ(updates, 1);
}

TEST_F(BriefTest, ANewProjectFromABriefIsOpenedAndItsOpenItemsCounted)
{
    const QString created = files_.filePath(QStringLiteral("Line2.hmi"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/project/minimal.expected.hmi"), created));
    BriefServices services;
    services.new_from_brief = [&](QWidget*, const QString&) { return created; };
    services.todo_counts = [&](const QString& path) -> std::optional<TodoCounts> {
        if (path == created)
            return TodoCounts{2, 3};
        return std::nullopt;
    };
    auto w = window(std::move(services));
    w->_act_new_from_brief->trigger();
    EXPECT_EQ(w->_current_file(), created);
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Project created:\n") + created +
                  QStringLiteral("\n\n2 item(s) are still to do -- see File > Project To-Do List (also in "
                                 "PROJECT_NOTES.md next to the project)."));
}

}  // namespace
}  // namespace hmi::test
