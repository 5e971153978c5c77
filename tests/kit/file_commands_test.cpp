// The shared steps of the project-file commands in a real window, through
// File > AI Project Builder…: open and saved first, then the recorded brief
// folder or one the user picks.
#include "features/feature_window.h"

#include "core/json.h"
#include "kit/file_commands.h"

#include <QDir>
#include <QFileInfo>

namespace hmi::test {
namespace {

// Binds the command to the shared steps with a stand-in builder.
class BuilderCommandModule : public FeatureModule {
public:
    explicit BuilderCommandModule(AiBuilderRun builder) : builder_(std::move(builder)) {}
    QString name() const override { return QStringLiteral("ai_builder"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override
    {
        commands.bind(QStringLiteral("_act_ai_builder"), [this, &host](bool) { run_ai_builder(host, builder_); });
    }

private:
    AiBuilderRun builder_;
};

class FileCommandsTest : public FeatureWindowTest {
protected:
    QTemporaryDir files_;
};

TEST_F(FileCommandsTest, TheAiBuilderStartsOnlyFromTheSavedFileWithItsBriefFolder)
{
    std::vector<std::pair<QString, QString>> builds;
    bool saved = false;
    auto w = window_with(std::make_unique<BuilderCommandModule>([&](QWidget*, const QString& project, const QString& brief) {
        builds.emplace_back(project, brief);
        if (saved) {
            // The builder's result goes into the file, behind the window's back.
            Dict doc = json_parse(read_file(project)).as_dict();
            doc.set(QStringLiteral("label_project_name"), QStringLiteral("Built by the AI"));
            EXPECT_TRUE(write_file(project, json_dump_utf8(doc, 1)));
        }
        return saved;
    }));

    // No project: told so, nothing run.
    w->_act_ai_builder->trigger();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Open a project first -- e.g. create it with File > New Project from Brief."));

    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    w->_unsaved = true;
    prompter_.answer(QMessageBox::No);  // declined: nothing saved, nothing run
    w->_act_ai_builder->trigger();
    EXPECT_TRUE(builds.empty());
    EXPECT_FALSE(QFileInfo::exists(project));

    // Saved on Yes; with no recorded folder the user picks one (cancelled).
    prompter_.answer(QMessageBox::Yes);
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    w->_act_ai_builder->trigger();
    EXPECT_TRUE(QFileInfo(project).isFile());
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Select the project's brief folder (with brief.json)"));
    EXPECT_EQ(prompter_.calls().back().text, files_.path());
    EXPECT_TRUE(builds.empty());

    // A picked folder without brief.json is not used.
    const QString brief = files_.filePath(QStringLiteral("Line1_Brief"));
    ASSERT_TRUE(QDir().mkpath(brief));
    prompter_.answer(brief);
    w->_act_ai_builder->trigger();
    EXPECT_TRUE(builds.empty());

    // The brief folder recorded beside the project is used as it is.
    ASSERT_TRUE(write_file(brief + QStringLiteral("/brief.json"), "{}"));
    ASSERT_TRUE(write_file(files_.filePath(QStringLiteral("brief_applied.json")),
                           QStringLiteral("{\"brief_folder\": \"%1\"}").arg(brief).toUtf8()));
    saved = true;
    w->_act_ai_builder->trigger();
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0], std::make_pair(project, brief));
    // The window shows the saved result: the project was opened again.
    EXPECT_EQ(w->_current_file(), project);
    EXPECT_EQ(w->_doc().get(u"label_project_name"), Value(QStringLiteral("Built by the AI")));
}

}  // namespace
}  // namespace hmi::test
