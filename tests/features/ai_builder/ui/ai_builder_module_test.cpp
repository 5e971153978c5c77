// File > AI Project Builder… in a real main window: the saved project, the
// brief folder recorded beside it, a run against our own AI service on
// loopback, the save, and the project reopened with the screen the AI built.
#include "features/ai_builder/ui/ai_builder_module.h"

#include "ai/ai_test_env.h"
#include "brief_import/project_todo.h"
#include "core/record.h"
#include "features/feature_window.h"
#include "runtime/project_session.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace hmi::test {
namespace {

using ai_builder::AiBuilderModule;
using ai_builder::AiProjectBuilderDialog;
using ai_builder::BuilderWindowEnv;

// Everything the test touches lives in the temporary folder files_, so the shipped test data stays
// unchanged. The clock stands still at 2025-03-14 09:15:02, which makes the suffix of the backup
// file predictable: 20250314_091502.
class AiBuilderModuleTest : public FeatureWindowTest {
protected:
    QTemporaryDir files_;
    TestEnvironment vars_;
    FixedWallClock clock_{QDateTime(QDate(2025, 3, 14), QTime(9, 15, 2))};
};

TEST_F(AiBuilderModuleTest, TheProjectReopensWithTheScreenTheAiBuilt)
{
    // The script keeps no state. It counts the assistant messages in the conversation sent with
    // each request: none means the first turn and gets add_screen, one or more gets finish.
    FakeAiService ai([](const AiRequest& r) {
        int turns = 0;
        for (const Value& m : list_of(r.json(), u"messages"))
            turns += str(m, u"role") == u"assistant" ? 1 : 0;
        if (turns == 0)
            return message_reply(List{tool_use_block(QStringLiteral("t1"), QStringLiteral("add_screen"),
                                                     Dict{{QStringLiteral("name"), QStringLiteral("AUTO")}})},
                                 QStringLiteral("tool_use"));
        return message_reply(List{tool_use_block(QStringLiteral("t2"), QStringLiteral("finish"),
                                                 Dict{{QStringLiteral("summary"), QStringLiteral("AUTO added.")}})},
                             QStringLiteral("tool_use"));
    });
    // The callback fills in the window's environment and captures the service and the clock by
    // reference. Both must outlive the main window, so ai is declared before w and destroyed after
    // it.
    auto w = window_with(std::make_unique<AiBuilderModule>([&](BuilderWindowEnv& env) {
        env.service = std::make_shared<AiService>(loopback_options(vars_, ai.url()));
        env.clock = &clock_;
    }));
    ASSERT_TRUE(w->_act_ai_builder->isEnabled());

    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    const QString brief = files_.filePath(QStringLiteral("Line1_Brief"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/project/minimal.expected.hmi"), project));
    ASSERT_TRUE(QDir().mkpath(brief));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/minimal/brief.json"),
                            brief + QStringLiteral("/brief.json")));
    // This record beside the project names the brief folder. The dialog's brief_dir is checked
    // against it below.
    ASSERT_TRUE(write_file(files_.filePath(QStringLiteral("brief_applied.json")),
                           QStringLiteral("{\"brief_folder\": \"%1\"}").arg(brief).toUtf8()));
    TodoItem item;
    item.text = QStringLiteral("AUTO screen");
    project_todo::save(project, {item});
    w->_open_project_path(project);
    ASSERT_EQ(w->_current_file(), project);
    // Reads the session's document anew on each call, so the same lambda serves before and after
    // the run.
    const auto screen_names = [&] {
        QStringList names;
        for (const Value& s : w->session().document().screens())
            names.append(str(s, u"name"));
        return names;
    };
    ASSERT_FALSE(screen_names().contains(QStringLiteral("AUTO")));

    // Queued before the action is triggered, because the window is opened and answered inside
    // trigger().
    prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* builder = qobject_cast<AiProjectBuilderDialog*>(d);
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns int,
        // hence the check followed by an explicit return.
        EXPECT_NE(builder, nullptr);
        if (!builder)
            return int(QDialog::Rejected);
        EXPECT_EQ(builder->brief_dir, brief);
        builder->btn_start->click();
        EXPECT_TRUE(wait_until([&] { return builder->btn_save->isEnabled(); }, hmi::test::HANG_GUARD));
        builder->btn_save->click();
        return builder->result();
    }));
    w->_act_ai_builder->trigger();
    // No answer left over means the builder window really was opened through the prompter and the
    // action above ran.
    EXPECT_EQ(prompter_.pending_answers(), 0);
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral(".bak_ai_20250314_091502")));
    EXPECT_EQ(w->_current_file(), project);
    EXPECT_TRUE(screen_names().contains(QStringLiteral("AUTO"))) << screen_names().join(u',').toStdString();
    // The new screen came in with the reopened file and not as an edit in memory, so nothing is
    // left to save.
    EXPECT_FALSE(w->_unsaved);
}

}  // namespace
}  // namespace hmi::test
