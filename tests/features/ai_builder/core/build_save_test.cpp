// Saving a build: the backup with its time, the project through the renamed
// temporary file, the merged to-do list, the run log against its golden text,
// "Nothing to save." and a failed step that leaves the project as it was.
#include "features/ai_builder/core/build_save.h"

#include "ai/ai_test_env.h"
#include "core/json.h"
#include "features/ai_builder/core/builder_agent.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::ai_builder {
namespace {

// The stamp in the names of the backup and the log comes from this time, which is why the tests
// can spell out 20250314_091502.
const QDateTime SAVED_AT(QDate(2025, 3, 14), QTime(9, 15, 2));

// A fresh folder for each test with an old project file in it. The file's time is set more than a
// year before SAVED_AT, so a backup that keeps the original's time can be told from one stamped at
// the moment of saving.
struct SaveFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        project = dir.filePath(QStringLiteral("Line1.hmi"));
        ASSERT_TRUE(test::write_file(project, "{\"project_name\": \"old\"}"));
        QFile f(project);
        // Setting a file time needs the file open. It happens after the content is written,
        // because a later write would move the time again.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old_time, QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
    QString project;
    const QDateTime old_time = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    FixedWallClock clock{SAVED_AT};
};

TEST_F(SaveFixture, WritesBackupProjectToDoListAndTheRunLog)
{
    Dict p{{QStringLiteral("project_name"), QStringLiteral(u"Pr\u00fcfstand")}, {QStringLiteral("tags"), List()}};
    ai_workspace::Workspace ws(p, Dict(), {QStringLiteral("Wire the pump"), QStringLiteral("Check the valve")});
    ws.changes << QStringLiteral("add_tags: PUMP.Run") << QStringLiteral("write_routine Pump");
    ws.todo[0].as_dict().set(QStringLiteral("done"), true);
    ws.todo[1].as_dict().set(QStringLiteral("note"), QStringLiteral("needs the data sheet"));

    // A run whose one reply finished it.
    test::TestEnvironment env;
    test::FakeAiService server([](const test::AiRequest&) {
        return test::message_reply({test::text_block("Built the pump.\nTwo lines.")}, QStringLiteral("end_turn"),
                                   Value(test::usage_record(2000, 3000, 40000, 10000)));
    });
    BuilderOptions o;
    o.service = std::make_shared<AiService>(test::loopback_options(env, server.url()));
    // No event sink is given, so the log lines are filled in by hand below and their times stay
    // the same from run to run, as the golden text needs.
    BuilderAgent agent(ws, {}, {}, o);
    agent.run(QStringLiteral("Build."));

    BuildSave save;
    save.project_path = project;
    save.brief = Dict{{QStringLiteral("revision"), 4}};
    save.ws = &ws;
    save.agent = &agent;
    save.todo_before = project_todo::from_import({QStringLiteral("Wire the pump"), QStringLiteral("Check the valve")});
    save.log_lines << QStringLiteral("[09:14:58] progress: Looking.") << QStringLiteral("[09:15:00] finished: Built.");
    const SavedBuild saved = save_build(save, clock);

    EXPECT_EQ(saved.stamp, QStringLiteral("20250314_091502"));
    EXPECT_EQ(saved.backup, project + QStringLiteral(".bak_ai_20250314_091502"));
    EXPECT_EQ(saved.log_path, dir.filePath(QStringLiteral("AI_BUILD_LOG_20250314_091502.md")));
    EXPECT_EQ(saved.message(), QStringLiteral("Saved. The previous file is kept as\n") +
                                   QDir::toNativeSeparators(saved.backup) +
                                   QStringLiteral("\nand the run is logged in AI_BUILD_LOG_20250314_091502.md."));
    EXPECT_EQ(test::read_file(saved.backup), QByteArray("{\"project_name\": \"old\"}"));
    EXPECT_EQ(QFileInfo(saved.backup).lastModified(), old_time);
    EXPECT_EQ(test::read_file(project), QByteArray("{\n \"project_name\": \"Pr\\u00fcfstand\",\n \"tags\": []\n}"));
    EXPECT_EQ(json_parse(test::read_file(project)).as_dict().get(u"project_name"), Value(QStringLiteral(u"Pr\u00fcfstand")));
    // No temporary file is left beside them.
    QStringList expected{QFileInfo(project).fileName(), QFileInfo(saved.backup).fileName(),
                         QFileInfo(saved.log_path).fileName(), QFileInfo(project_todo::todo_path(project)).fileName()};
    expected.sort();
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also
    // show. The listing comes sorted by name, hence the sort of the expected names.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);

    const std::optional<TodoList> todo = project_todo::load(project);
    ASSERT_TRUE(todo);
    ASSERT_EQ(todo->size(), 2u);
    EXPECT_TRUE((*todo)[0].done);
    // The merge keeps where the entry came from and records who changed it and when, using the
    // same clock as the stamp.
    EXPECT_EQ((*todo)[0].source, QStringLiteral("import"));
    EXPECT_EQ((*todo)[0].updated, QStringLiteral("2025-03-14 09:15:02 by AI"));
    EXPECT_EQ((*todo)[1].note, QStringLiteral("needs the data sheet"));

    EXPECT_EQ(test::read_file(saved.log_path).toStdString(),
              test::read_file(test::data_path(QStringLiteral("ai_builder/AI_BUILD_LOG.golden.md"))).toStdString());
}

TEST_F(SaveFixture, NothingToSaveAndAFailedBackupLeaveTheProjectAsItWas)
{
    ai_workspace::Workspace ws(Dict{{QStringLiteral("project_name"), QStringLiteral("new")}});
    BuildSave save;
    save.project_path = project;
    save.ws = &ws;
    // Caught by hand because the message matters as well as the type.
    try {
        save_build(save, clock);
        ADD_FAILURE() << "saved without changes";
    } catch (const SaveError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nothing to save."));
    }
    // The refusal comes before the first file is written: no backup, log or to-do list appears.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Line1.hmi")});

    // The backup's place is taken by a folder: the save stops there.
    ws.changes << QStringLiteral("add_screen Main");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral(".bak_ai_20250314_091502")));
    EXPECT_THROW(save_build(save, clock), SaveError);
    EXPECT_EQ(test::read_file(project), QByteArray("{\"project_name\": \"old\"}"));
    // The backup comes first, so when it fails neither the project nor the to-do list has been
    // touched.
    EXPECT_FALSE(QFileInfo::exists(project_todo::todo_path(project)));
}

// The to-do step fails after the project was rewritten; a retry in the same
// second must not put the rewritten project over the backup of the original.
TEST_F(SaveFixture, ARetryWithTheSameStampKeepsTheOriginalBackup)
{
    ai_workspace::Workspace ws(Dict{{QStringLiteral("project_name"), QStringLiteral("new")}});
    ws.changes << QStringLiteral("add_screen Main");
    BuildSave save;
    save.project_path = project;
    save.ws = &ws;
    const QString backup = project + QStringLiteral(".bak_ai_20250314_091502");
    // A folder where the to-do list's temporary file goes.
    ASSERT_TRUE(QDir().mkpath(project_todo::todo_path(project) + QStringLiteral(".tmp")));
    // The backup and the project have been written by the time the to-do list fails, so this
    // failure leaves the new project in place and the old one only in the backup.
    EXPECT_THROW(save_build(save, clock), SaveError);
    ASSERT_EQ(test::read_file(backup), QByteArray("{\"project_name\": \"old\"}"));
    // Without this the retry would prove nothing: copying an unchanged project over the backup
    // would leave the same bytes.
    ASSERT_NE(test::read_file(project), QByteArray("{\"project_name\": \"old\"}"));

    try {
        save_build(save, clock);
        ADD_FAILURE() << "the backup was replaced";
    } catch (const SaveError& e) {
        // The user is told which file stands in the way, written with the platform's separators.
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(backup))) << e.message().toStdString();
    }
    EXPECT_EQ(test::read_file(backup), QByteArray("{\"project_name\": \"old\"}"));
    EXPECT_EQ(QFileInfo(backup).lastModified(), old_time);
}

TEST(BuildLog, WithoutAnAgentAndWithEmptyLists)
{
    // With no agent the summary reads "(none)" and the cost "(not run)". Empty change and to-do
    // lists keep their headings over blank lines, and an empty log keeps its code fence.
    ai_workspace::Workspace ws(Dict{});
    BuildSave save;
    save.ws = &ws;
    save.brief = Dict{{QStringLiteral("revision"), 2}};
    EXPECT_EQ(build_log(save, QStringLiteral("20250314_091502")),
              QStringLiteral("# AI Project Builder run 20250314_091502\n\nBrief revision 2, estimated 0 AI credits\n\n"
                             "## Summary\n\n(none)\n\n## Cost\n\n```\n(not run)\n```\n\n## Changes\n\n\n## To do\n\n\n"
                             "## Log\n\n```\n```\n"));
}

}  // namespace
}  // namespace hmi::ai_builder
