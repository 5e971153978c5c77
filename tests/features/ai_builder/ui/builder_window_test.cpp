// The AI Project Builder window, offscreen, against our own AI service on
// loopback: a whole run with a question, a rendered screen and a ticked
// to-do item, the save, and stopping and closing while the model works.
#include "features/ai_builder/ui/builder_window.h"

#include "ai/ai_test_env.h"
#include "ai_workspace/workspace.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "brief_import/project_todo.h"
#include "core/json.h"
#include "core/record.h"
#include "dialogs/project_todo_dialog.h"
#include "dialogs/prompter.h"
#include "features/ai_builder/ui/builder_worker.h"
#include "features/ai_builder/ui/screen_render.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"
#include "widgets/types/widget_types.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace hmi::ai_builder::test {
namespace {

using hmi::test::AiReply;
using hmi::test::AiRequest;
using hmi::test::FakeAiService;
using hmi::test::message_reply;
using hmi::test::text_block;
using hmi::test::tool_use_block;
using hmi::test::wait_until;

Dict input(std::initializer_list<Dict::Entry> entries)
{
    return Dict(entries);
}

// The assistant turns so far of a recorded request.
int turn_of(const AiRequest& r)
{
    // A request carries the conversation so far, so the count is also the index of the reply to
    // give: 0 for the first request, 1 once the model has answered once. The scripts can therefore
    // do without a counter of their own.
    int turns = 0;
    for (const Value& m : list_of(r.json(), u"messages"))
        turns += str(m, u"role") == u"assistant" ? 1 : 0;
    return turns;
}

// The content of the last user message of a recorded request (the previous
// turn's tool results).
List last_results(const AiRequest& r)
{
    // The list must not be empty, since the last index is its size minus one. The results of reply
    // n are found in request n + 1.
    const List messages = list_of(r.json(), u"messages");
    return list_of(messages[messages.size() - 1], u"content");
}

// Each test gets its own project, brief folder and two open to-do items in a temporary folder. The
// windows hold plain pointers to clock_ and prompter_, so a window has to be gone before the
// fixture is destroyed; the tests keep theirs in a local variable or wait for its deletion.
class BuilderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgets::register_widget_types();
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("Line1.hmi"));
        brief_ = dir_.filePath(QStringLiteral("Line1_Brief"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/project/minimal.expected.hmi"), project_));
        ASSERT_TRUE(QDir().mkpath(brief_));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/minimal/brief.json"),
                                brief_ + QStringLiteral("/brief.json")));
        TodoItem first;
        first.text = QStringLiteral("AUTO screen");
        TodoItem second;
        second.text = QStringLiteral("Alarm texts");
        project_todo::save(project_, {first, second});
        // The bytes as they were before any window opened. The tests compare against them to show
        // that a run, a failed save or a discard leaves the project file alone.
        original_ = hmi::test::read_file(project_);
    }

    BuilderWindowEnv env(const QString& url)
    {
        // The ledger is shared by the windows of one test, while each call makes a new service for
        // the given address.
        BuilderWindowEnv e;
        e.prompter = &prompter_;
        e.service = std::make_shared<AiService>(hmi::test::loopback_options(vars_, url));
        e.ledger = ledger_;
        e.clock = &clock_;
        return e;
    }
    std::unique_ptr<AiProjectBuilderDialog> window(FakeAiService& ai)
    {
        return std::make_unique<AiProjectBuilderDialog>(project_, brief_, env(ai.url()));
    }
    // Joins the plain log lines, not the text of the view, so markup characters appear here
    // unescaped.
    static QString transcript(const AiProjectBuilderDialog& w) { return w._log_lines.join(u'\n'); }

    QTemporaryDir dir_;
    QString project_;
    QString brief_;
    QByteArray original_;
    hmi::test::TestEnvironment vars_;
    std::shared_ptr<UsageLedger> ledger_ = std::make_shared<UsageLedger>();
    FixedWallClock clock_{QDateTime(QDate(2025, 3, 14), QTime(9, 15, 2))};
    widgets::RecordingPrompter prompter_;
};

TEST_F(BuilderWindowTest, ARunAsksRendersTicksAndIsSavedIntoTheProject)
{
    // One reply for each turn: a new screen, a question, a picture together with a to-do tick, and
    // the end. The later checks index the recorded requests by this order.
    FakeAiService ai([](const AiRequest& r) {
        switch (turn_of(r)) {
        case 0:
            // The angle brackets and the ampersand are there for the transcript checks: unescaped,
            // the view would take <AUTO> for a tag and drop it.
            return message_reply(List{text_block(QStringLiteral("Plan: <AUTO> & more")),
                                      tool_use_block(QStringLiteral("t1"), QStringLiteral("add_screen"),
                                                     input({{QStringLiteral("name"), QStringLiteral("AUTO")}}))},
                                 QStringLiteral("tool_use"));
        case 1:
            return message_reply(
                List{tool_use_block(QStringLiteral("t2"), QStringLiteral("ask_user"),
                                    input({{QStringLiteral("question"), QStringLiteral("Which colour?")},
                                           {QStringLiteral("options"), List{QStringLiteral("Blue"), QStringLiteral("Green")}}}))},
                QStringLiteral("tool_use"));
        case 2:
            // Two tools in one reply, whose results must come back together in one message. The
            // screen was added as AUTO and is asked for as auto, so the lookup has to ignore case.
            return message_reply(
                List{tool_use_block(QStringLiteral("t3"), QStringLiteral("render_screen"),
                                    input({{QStringLiteral("name"), QStringLiteral("auto")}})),
                     tool_use_block(QStringLiteral("t4"), QStringLiteral("mark_todo"),
                                    input({{QStringLiteral("index"), 0},
                                           {QStringLiteral("done"), true},
                                           {QStringLiteral("note"), QStringLiteral("AUTO built")}}))},
                QStringLiteral("tool_use"));
        // Also answers any request beyond the fourth, so that a run that goes on too long fails at
        // the count of requests and does not hang.
        default:
            return message_reply(List{tool_use_block(QStringLiteral("t5"), QStringLiteral("finish"),
                                                     input({{QStringLiteral("summary"), QStringLiteral("Built AUTO.")}}))},
                                 QStringLiteral("tool_use"));
        }
    });
    auto w = window(ai);
    EXPECT_TRUE(w->head->text().contains(QStringLiteral("<b>Project:</b> Line1.hmi")));
    EXPECT_TRUE(w->head->text().contains(QStringLiteral("<b>To do:</b> 2 open of 2")));
    ASSERT_TRUE(w->btn_start->isEnabled());
    // The spaces and the line break around the text must be gone when it is appended to the task.
    w->extra->setPlainText(QStringLiteral("  Keep it simple.\n"));
    EXPECT_TRUE(w->task_text().endsWith(QStringLiteral("\n\nInstructions from the user:\nKeep it simple.")));

    // The answer has to be queued before the run starts, since the question comes up while
    // wait_until below is waiting.
    prompter_.answer(QStringLiteral("Green"));
    w->btn_start->click();
    // The buttons change within the click itself; no event has been processed in between.
    EXPECT_FALSE(w->btn_start->isEnabled());
    EXPECT_TRUE(w->btn_stop->isEnabled());
    ASSERT_TRUE(wait_until([&] { return w->btn_save->isEnabled(); }, hmi::test::HANG_GUARD))
        << transcript(*w).toStdString();
    EXPECT_FALSE(w->btn_stop->isEnabled());

    // The question went to the user with the extra entry; the answer and the
    // picture went back to the model in the next requests.
    ASSERT_GE(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, ASK_TITLE.toString());
    EXPECT_EQ(prompter_.calls()[0].items, (QStringList{"Blue", "Green", OWN_ANSWER.toString()}));
    // requests[n] is the one sent after n replies. The question was reply 1, so its answer is in
    // requests[2], and the results of reply 2 are in requests[3].
    const std::vector<AiRequest> requests = ai.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(str(last_results(requests[2])[0], u"content"), QStringLiteral("Green"));
    const List render = last_results(requests[3]);
    ASSERT_EQ(render.size(), 2u);
    EXPECT_EQ(str(render[0], u"tool_use_id"), QStringLiteral("t3"));
    // A picture is returned as a list of content blocks, whereas the answer to the question above
    // was plain text.
    const List image = list_of(render[0], u"content");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(str(image[0], u"type"), QStringLiteral("image"));
    // Goes the whole way back from the base64 text to an image. Data that is not a PNG would give
    // a null image.
    const QImage picture = QImage::fromData(
        QByteArray::fromBase64(str(dict_of(image[0], u"source"), u"data").toLatin1()), "PNG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_LE(picture.width(), RENDER_MAX_WIDTH);

    // The transcript, escaped in the view and plain in the log lines.
    const QString log = transcript(*w);
    EXPECT_TRUE(log.contains(QStringLiteral("[09:15:02] progress: Plan: <AUTO> & more"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("tool: \u25B6 add_screen  {\"name\": \"AUTO\"}"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ok:    \u2714 render_screen ("))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("done: FINISHED: Built AUTO.")));
    // toPlainText() turns the escaped characters back, so the original text shows that the view
    // received it as text and not as markup.
    EXPECT_TRUE(w->log->toPlainText().contains(QStringLiteral("Plan: <AUTO> & more")));
    // One of the two items was ticked by mark_todo with index 0, and the heading follows before
    // anything is saved.
    EXPECT_TRUE(w->head->text().contains(QStringLiteral("<b>To do:</b> 1 open of 2")));
    EXPECT_TRUE(w->cost_lbl->text().startsWith(QStringLiteral("This run: ")));
    EXPECT_TRUE(w->cost_lbl->text().endsWith(QStringLiteral("  (estimates)")));
    EXPECT_TRUE(log.contains(QStringLiteral("to-do done: 1/2"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Click 'Save to project' to keep them.")));
    // The screen and the tick exist only in the window so far; the project file must still be the
    // same byte for byte.
    EXPECT_EQ(hmi::test::read_file(project_), original_);

    w->btn_save->click();
    EXPECT_TRUE(w->saved);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // The clock does not move during the run, so the backup and the log carry the same time,
    // 20250314_091502.
    const QString backup = project_ + QStringLiteral(".bak_ai_20250314_091502");
    EXPECT_EQ(hmi::test::read_file(backup), original_);
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Saved. The previous file is kept as\n") + backup +
                  QStringLiteral("\nand the run is logged in AI_BUILD_LOG_20250314_091502.md."));
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("AI_BUILD_LOG_20250314_091502.md"))));
    // Read from the disk and not from the window, to prove that the screen reached the file.
    const Value saved = json_parse(hmi::test::read_file(project_));
    QStringList screens;
    for (const Value& s : list_of(saved, u"screens"))
        screens.append(str(s, u"name"));
    EXPECT_TRUE(screens.contains(QStringLiteral("AUTO"))) << screens.join(u',').toStdString();
    // The save also writes the to-do list: the first item with its tick and note, the second one
    // as it was.
    const std::optional<TodoList> todo = project_todo::load(project_);
    ASSERT_TRUE(todo && todo->size() == 2);
    EXPECT_TRUE((*todo)[0].done);
    EXPECT_EQ((*todo)[0].note, QStringLiteral("AUTO built"));
    EXPECT_FALSE((*todo)[1].done);
}

TEST_F(BuilderWindowTest, AFailedSaveIsShownAndTheWindowStaysOpen)
{
    // This run ends with plain text and not with the finish tool. The screen added in the first
    // turn must still be offered for saving.
    FakeAiService ai([](const AiRequest& r) {
        if (turn_of(r) == 0)
            return message_reply(List{tool_use_block(QStringLiteral("t1"), QStringLiteral("add_screen"),
                                                     input({{QStringLiteral("name"), QStringLiteral("AUTO")}}))},
                                 QStringLiteral("tool_use"));
        return message_reply(List{text_block(QStringLiteral("Done."))});
    });
    auto w = window(ai);
    w->btn_start->click();
    ASSERT_TRUE(wait_until([&] { return w->btn_save->isEnabled(); }, hmi::test::HANG_GUARD));
    // The backup cannot be written where a folder of its name stands.
    ASSERT_TRUE(QDir().mkpath(project_ + QStringLiteral(".bak_ai_20250314_091502")));
    w->btn_save->click();
    EXPECT_FALSE(w->saved);
    EXPECT_EQ(prompter_.calls().back().kind, widgets::PromptKind::Critical);
    // The failure comes at the backup, before the project file is touched. Save stays enabled, so
    // the work of the run is not lost and can be saved once the obstacle is gone.
    EXPECT_TRUE(w->btn_save->isEnabled());
    EXPECT_EQ(hmi::test::read_file(project_), original_);
}

TEST_F(BuilderWindowTest, StopEndsTheRunAfterTheRequestInFlight)
{
    FakeAiService ai([](const AiRequest&) {
        AiReply reply = message_reply(List{text_block(QStringLiteral("Thinking..."))});
        // The service keeps the reply back until release(), so the request stays in flight for as
        // long as the test needs it.
        reply.hold = true;
        return reply;
    });
    auto w = window(ai);
    w->btn_start->click();
    // Without this wait the clicks below could come before the request has reached the service,
    // and the test would no longer cover a stop in the middle of one.
    ASSERT_TRUE(ai.wait_for_held(1));
    // The list during the run: read-only, from the window's own copy.
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("To-do list (AI Builder run) -- live, the AI is working"));
        auto* list = qobject_cast<ProjectTodoDialog*>(d);
        // The cast is checked first, so a dialog of another type fails the expectation and is not
        // dereferenced. The two rows are the fixture's two items.
        EXPECT_TRUE(list && list->tbl->rowCount() == 2);
        return int(QDialog::Rejected);
    }));
    w->btn_todo->click();
    // Shows that the list was opened while the run was still going on.
    EXPECT_EQ(prompter_.pending_answers(), 0);
    w->btn_stop->click();
    EXPECT_FALSE(w->btn_stop->isEnabled());
    // The reply is released only at the end of the test, so the worker has to finish here without
    // it.
    ASSERT_TRUE(wait_until([&] { return w->worker()->isFinished(); }, hmi::test::HANG_GUARD));
    // A second wait, because the thread can be finished before its last messages have been handled
    // by the window and written to the transcript.
    ASSERT_TRUE(wait_until([&] { return transcript(*w).contains(QStringLiteral("Nothing to save.")); }));
    EXPECT_TRUE(transcript(*w).contains(QStringLiteral("info: Stopped by the user."))) << transcript(*w).toStdString();
    EXPECT_FALSE(w->btn_save->isEnabled());
    ai.release();
}

TEST_F(BuilderWindowTest, CloseDuringARunAsksThenHidesAndTheWindowGoesWhenTheThreadEnds)
{
    FakeAiService ai([](const AiRequest&) {
        AiReply reply = message_reply(List{text_block(QStringLiteral("Thinking..."))});
        reply.hold = true;
        return reply;
    });
    // Created with new and without an owner here, because the window has to delete itself. The
    // QPointer turns null when that happens, and so the test can see it without touching a deleted
    // object.
    auto* w = new AiProjectBuilderDialog(project_, brief_, env(ai.url()));
    QPointer<AiProjectBuilderDialog> alive(w);
    w->show();
    w->btn_start->click();
    ASSERT_TRUE(ai.wait_for_held(1));

    prompter_.answer(QMessageBox::No);  // the run goes on
    w->btn_close->click();
    EXPECT_TRUE(w->isVisible());
    // After No the window must be as before: visible, with its worker still running.
    EXPECT_TRUE(w->running());
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("The AI is still working. Stop and discard?"));

    prompter_.answer(QMessageBox::Yes);
    w->btn_close->click();
    // The window disappears at once and does not keep the user waiting for the thread.
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->saved);
    w->dispose();
    // The held request is aborted; the window, its agent and worker go once
    // the thread has ended.
    EXPECT_TRUE(wait_until([&] {
        // Ordinary event processing does not carry out deleteLater(), so the pending deletions are
        // sent by hand on each round of the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    }, hmi::test::HANG_GUARD));
    EXPECT_EQ(hmi::test::read_file(project_), original_);
    ai.release();
}

TEST_F(BuilderWindowTest, DesignNotesPrefillTheInstructionsAndAMissingListComesFromTheImport)
{
    // The blank lines and the indentation must be trimmed before the notes fill the field.
    ASSERT_TRUE(hmi::test::write_file(brief_ + QStringLiteral("/AI_DESIGN_NOTES.md"), "\n  Blue header.\n\n"));
    // No script is needed, since this test starts no run and takes only the address from the
    // service.
    FakeAiService ai;
    auto w = window(ai);
    EXPECT_EQ(w->extra->toPlainText(), QStringLiteral("Blue header."));
    EXPECT_EQ(w->extra->height(), 150);

    // Without a to-do list the rule-based import's to-do texts make it.
    ASSERT_TRUE(QFile::remove(project_todo::todo_path(project_)));
    // The expected texts come from the import itself and are not written out here, so the test
    // keeps holding when the import words its items differently.
    const QStringList texts = brief::build_project(brief::load_brief(brief_), brief_).report.todo;
    // With no texts at all, the comparison below could pass on two empty lists and prove nothing.
    ASSERT_FALSE(texts.isEmpty());
    // A second window is opened because the list has to be missing when the window is made; the
    // first one was built while the file still existed.
    AiProjectBuilderDialog rebuilt(project_, brief_, env(ai.url()));
    EXPECT_EQ(rebuilt.todo_view(), project_todo::from_import(texts));
    // arg() replaces both places of %1, so three texts would give "3 open of 3".
    EXPECT_TRUE(rebuilt.head->text().contains(QStringLiteral("%1 open of %1").arg(texts.size())));

}

}  // namespace
}  // namespace hmi::ai_builder::test
