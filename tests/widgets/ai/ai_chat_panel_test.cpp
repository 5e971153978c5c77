// The chat panel frame's request loop against our own AI service on
// loopback: tool calls run in order and answer in one message, malformed
// replies, Clear and the panel's end while a request runs.
#include "widgets/ai/ai_chat_panel.h"

#include "ai_panel_fixture.h"

#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace hmi::widgets::ai {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::AiReply;
using test::AiRequest;

// A frame whose tools answer with their name and input, recorded in order.
class ScriptedPanel : public AiChatPanel {
public:
    // The base class is built first, so `settings` has to be static: no member of ScriptedPanel
    // exists yet when it runs.
    explicit ScriptedPanel(AiChatConnection c) : AiChatPanel(settings(std::move(c))) {}
    static AiChatSettings settings(AiChatConnection c)
    {
        AiChatSettings s;
        s.title = u"AI Assistant"_s;
        s.welcome = u"Welcome!"_s;
        // A bare name is enough as a tool record, because the fixture picks each reply by request
        // number and ignores what the request says.
        s.tools = List{Value(Dict{{u"name"_s, Value(u"echo"_s)}})};
        s.connection = std::move(c);
        return s;
    }
    std::vector<QString> ran;

protected:
    QString build_system_prompt() override { return u"You test."_s; }
    ToolOutcome execute_tool(const QString& name, const Dict& input) override
    {
        // Recorded before the name check, so a refused tool such as "nope" also shows in `ran`, in
        // its place in the order.
        ran.push_back(name);
        if (name != u"echo"_s)
            return hmi::ai::unknown_tool(name);
        // The first text goes back to the model as the tool result, the second to the transcript.
        // With n = 1 they are "echo 1" and "✔ echoed 1".
        return {u"echo "_s + input.get(u"n").to_text(), QString::fromUtf8("\u2714 echoed ") + input.get(u"n").to_text()};
    }
};

class AiChatPanelTest : public AiPanelTest {};

TEST_F(AiChatPanelTest, ThreeToolsAnswerInOneMessageInOrderAndTheLoopGoesOn)
{
    // The first reply stops for tool use, which makes the panel run the three tools and send a
    // second request by itself. The second reply is plain text and ends the loop. The unknown tool
    // stands in the middle to show that a refused call stops neither the one after it nor the
    // loop.
    script({test::message_reply({test::thinking_block(u"plan"_s, u"sig"_s),
                                 test::tool_use_block(u"t1"_s, u"echo"_s, Dict{{u"n"_s, Value(1)}}),
                                 test::tool_use_block(u"t2"_s, u"nope"_s, Dict()),
                                 test::tool_use_block(u"t3"_s, u"echo"_s, Dict{{u"n"_s, Value(3)}})},
                                u"tool_use"_s),
            test::message_reply({test::text_block(u"All <b>done</b>\nnow"_s)})});
    ScriptedPanel panel(connection());
    // The blanks around the text are trimmed before sending; the first message below carries just
    // "go".
    panel.message_field()->setText(u"  go  "_s);
    panel.send();
    // Two requests for one send: the typed message, then the tool results.
    ASSERT_TRUE(wait_idle(panel, 2));

    EXPECT_EQ(panel.ran, (std::vector<QString>{u"echo"_s, u"nope"_s, u"echo"_s}));
    // Requests count from zero, so this is the follow-up one: the user's text, the assistant's
    // four blocks, and one user message with all three results.
    const List messages = request_messages(1);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(json(messages[0]), R"({"role":"user","content":"go"})");
    EXPECT_EQ(messages[1].as_dict().get(u"content").as_list().size(), 4);  // thinking kept
    EXPECT_EQ(json(messages[2]),
              R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"echo 1"},)"
              R"({"type":"tool_result","tool_use_id":"t2","content":"Unknown tool: nope"},)"
              R"({"type":"tool_result","tool_use_id":"t3","content":"echo 3"}]})");
    // The three messages of the second request plus the closing text reply.
    EXPECT_EQ(panel.history().size(), 4);
    const QString shown = panel.chat_view()->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("\u2714 echoed 1\n\u26a0 Unknown tool: nope\n\u2714 echoed 3")));
    // Markup in model text shows as characters; its newline as a line break.
    EXPECT_TRUE(shown.contains(u"All <b>done</b>\nnow"_s)) << shown.toStdString();
    EXPECT_EQ(server.requests()[0].json().as_dict().get(u"system"), Value(u"You test."_s));
}

TEST_F(AiChatPanelTest, BlankSendsAndSendsWhileBusyAreIgnored)
{
    // The first reply has no blocks at all; the second is for the send that is held further down.
    // The blank send must not use up either.
    script({test::message_reply({}), test::message_reply({test::text_block(u"hi"_s)})});
    ScriptedPanel panel(connection());
    panel.message_field()->setText(u"   "_s);
    panel.send();
    // A refused send leaves the field as it was; an accepted one empties it.
    EXPECT_EQ(panel.message_field()->text(), u"   "_s);
    EXPECT_EQ(panel.history().size(), 0);

    // An empty block list adds no assistant message.
    panel.message_field()->setText(u"one"_s);
    panel.send();
    ASSERT_TRUE(wait_idle(panel, 1));
    EXPECT_EQ(panel.history().size(), 1);

    // Called without a reply, this only marks the next request as held; its answer is still the
    // scripted "hi".
    hold_next();
    panel.message_field()->setText(u"two"_s);
    panel.send();
    // Once the server holds the request, the panel is certain to be busy, so the send below really
    // meets a running request.
    ASSERT_TRUE(server.wait_for_held(1));
    panel.message_field()->setText(u"three"_s);
    panel.send();
    EXPECT_EQ(panel.message_field()->text(), u"three"_s);
    server.release();
    ASSERT_TRUE(wait_idle(panel, 2));
    // "one" and "two" were sent. The refused "three" would have made it three.
    EXPECT_EQ(server.request_count(), 2);
}

TEST_F(AiChatPanelTest, MalformedReplyIsAnsweredAndTheNextSendGoesThrough)
{
    // The first block is sound and the second lacks its name, which shows that the whole reply is
    // checked before the first tool runs.
    Dict nameless = test::tool_use_block(u"t1"_s, u"echo"_s, Dict());
    nameless.remove(u"name");
    script({test::message_reply({test::tool_use_block(u"t0"_s, u"echo"_s, Dict()), nameless}, u"tool_use"_s),
            test::message_reply({test::text_block(u"back"_s)})});
    ScriptedPanel panel(connection());
    panel.message_field()->setText(u"go"_s);
    panel.send();
    ASSERT_TRUE(test::wait_until([&] { return panel.chat_view()->toPlainText().contains(u"Internal error"_s); }));
    ASSERT_TRUE(wait_idle(panel, 1));
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(
        u"Internal error: MalformedReply: tool_use block 2 has no 'name'"_s));
    EXPECT_TRUE(panel.ran.empty());  // no tool of the reply ran
    // The user's text, the reply with both blocks, and the error results. Both ids get a result,
    // the sound t0 too, since the messages API refuses a conversation in which a tool_use has no
    // matching tool_result. Without them the next send would fail.
    ASSERT_EQ(panel.history().size(), 3);
    EXPECT_EQ(json(panel.history()[2]),
              R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t0","content":)"
              R"("Error: tool_use block 2 has no 'name'"},{"type":"tool_result","tool_use_id":"t1","content":)"
              R"("Error: tool_use block 2 has no 'name'"}]})");

    panel.message_field()->setText(u"again"_s);
    panel.send();
    ASSERT_TRUE(wait_idle(panel, 2));
    // The three messages kept from the malformed round plus "again".
    EXPECT_EQ(request_messages(1).size(), 4);
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(u"back"_s));
}

TEST_F(AiChatPanelTest, ReplyAfterClearIsDroppedButItsCostStaysRecorded)
{
    // The late reply carries both text and a tool call, so using any of it would show in the
    // transcript, in `ran` or as a second request.
    hold_next(test::message_reply({test::text_block(u"late"_s), test::tool_use_block(u"t1"_s, u"echo"_s, Dict())},
                                  u"tool_use"_s));
    ScriptedPanel panel(connection());
    panel.message_field()->setText(u"go"_s);
    panel.send();
    ASSERT_TRUE(server.wait_for_held(1));
    panel.clear_chat();
    // QPointer turns null by itself when the worker is deleted, so the wait can poll it without
    // touching a dead object.
    QPointer<ClaudeToolWorker> worker = panel.current_worker();
    server.release();
    ASSERT_TRUE(test::wait_until([&] { return worker.isNull(); }));
    EXPECT_EQ(panel.history().size(), 0);
    EXPECT_TRUE(panel.ran.empty());
    EXPECT_FALSE(panel.chat_view()->toPlainText().contains(u"late"_s));
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(u"Chat cleared. Ready for a new task."_s));
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(ledger->runs().size(), 1);
}

// Clear ends the wait for the dropped reply: the next task goes out at once,
// and the late reply, coming after it, touches nothing.
TEST_F(AiChatPanelTest, SendAfterClearGoesOutWhileTheDroppedRequestStillRuns)
{
    // Request 0 gets the held tool call, request 1 the text "fresh".
    hold_next(test::message_reply({test::tool_use_block(u"t1"_s, u"echo"_s, Dict())}, u"tool_use"_s));
    script({test::message_reply({test::text_block(u"fresh"_s)})});
    ScriptedPanel panel(connection());
    panel.message_field()->setText(u"old task"_s);
    panel.send();
    ASSERT_TRUE(server.wait_for_held(1));
    panel.clear_chat();
    // Checked while the server still holds the old request: Clear itself ends the busy state, not
    // the arrival of the reply.
    EXPECT_FALSE(panel.busy());
    panel.message_field()->setText(u"new task"_s);
    panel.send();
    EXPECT_TRUE(panel.message_field()->text().isEmpty());
    ASSERT_TRUE(server.wait_for_requests(2));
    // The new answer must be in before the old one is released; that makes the old reply the last
    // to arrive, after a finished conversation.
    ASSERT_TRUE(test::wait_until([&] { return panel.chat_view()->toPlainText().contains(u"fresh"_s); }));
    server.release();
    ASSERT_TRUE(wait_idle(panel, 2));
    EXPECT_TRUE(panel.ran.empty());
    EXPECT_EQ(server.request_count(), 2);
    // Just "new task" and "fresh"; neither the old task nor its reply is left.
    ASSERT_EQ(panel.history().size(), 2);
    EXPECT_EQ(json(panel.history()[0]), R"({"role":"user","content":"new task"})");
}

TEST_F(AiChatPanelTest, PanelDestroyedWhileARequestRuns)
{
    hold_next(test::message_reply({test::tool_use_block(u"t1"_s, u"echo"_s, Dict())}, u"tool_use"_s));
    // On the heap, so that it can be destroyed in the middle of the request.
    auto* panel = new ScriptedPanel(connection());
    panel->message_field()->setText(u"go"_s);
    panel->send();
    ASSERT_TRUE(server.wait_for_held(1));
    // Fetched before the delete, as the panel can't be asked afterwards.
    QPointer<ClaudeToolWorker> worker = panel->current_worker();
    delete panel;
    server.release();
    ASSERT_TRUE(test::wait_until([&] { return worker.isNull(); }));
    // A tool call normally leads to a follow-up request. A count of one shows that nothing carried
    // the loop on after the panel was gone.
    EXPECT_EQ(server.request_count(), 1);
}

TEST_F(AiChatPanelTest, WorkerErrorShowsAndKeepsTheConversation)
{
    script({test::api_error(529, u"Overloaded"_s), test::message_reply({test::text_block(u"ok"_s)})});
    ScriptedPanel panel(connection());
    panel.message_field()->setText(u"go"_s);
    panel.send();
    ASSERT_TRUE(wait_idle(panel, 1));
    // The user's message stays although no answer came, and the error itself adds no entry to the
    // history.
    EXPECT_EQ(panel.history().size(), 1);
    panel.message_field()->setText(u"again"_s);
    panel.send();
    ASSERT_TRUE(wait_idle(panel, 2));
    // "go" and "again", two user messages in a row: the failed turn is sent along with the next
    // one.
    EXPECT_EQ(request_messages(1).size(), 2);
}

}  // namespace
}  // namespace hmi::widgets::ai
