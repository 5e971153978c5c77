// The builder's agent loop against our own AI service on loopback: the
// request it sends, the history it keeps, the events, the limits, the cost
// and the keep-alive while a question waits, and every way a run can fail.
#include "features/ai_builder/core/builder_agent.h"

#include "ai/ai_test_env.h"
#include "ai_workspace/builder_tools.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "runtime/ai_usage_ledger.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::ai_builder {
namespace {

using test::AiReply;
using test::AiRequest;
using test::FakeAiService;
using test::message_reply;
using test::text_block;
using test::tool_use_block;

// The type of the data depends on the kind: "progress", "finished", "stopped" and "error" carry a
// text, while "usage", "tool" and "tool_result" carry a Dict.
struct Event {
    QString kind;
    Value data;
};

// Events from any thread, in order.
class EventLog {
public:
    // The returned function holds a pointer to this log, so the log must outlive the agent that
    // calls it. The lock is needed because several tests run the agent on a worker thread.
    EventSink sink()
    {
        return [this](const QString& kind, const Value& data) {
            std::lock_guard lock(mutex_);
            events_.push_back({kind, data});
        };
    }
    // Returns a copy taken under the lock, so a test can walk through it while events still
    // arrive.
    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Takes no lock of its own: events() locks already, and locking a std::mutex twice on one
    // thread would hang.
    QStringList kinds() const
    {
        QStringList out;
        for (const Event& e : events())
            out << e.kind;
        return out;
    }
    // The kinds without "usage" (their number depends on the requests).
    QStringList main_kinds() const
    {
        QStringList out = kinds();
        out.removeAll(QStringLiteral("usage"));
        return out;
    }
    // Needs at least one event, since back() has no meaning on an empty list.
    Value last_data() const { return events().back().data; }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

Dict empty_project()
{
    return Dict{{QStringLiteral("tags"), List()}, {QStringLiteral("routines"), List()}, {QStringLiteral("screens"), List()}};
}

// The workspace and the log are fixture members because the agent is handed both and they must
// outlive the agents made in the test bodies. The service built by options() talks to the
// fixture's server unless a test passes the address of its own.
class BuilderAgentTest : public ::testing::Test {
protected:
    BuilderOptions options(const QString& url = {})
    {
        BuilderOptions o;
        o.service = std::make_shared<AiService>(test::loopback_options(env, url.isEmpty() ? server.url() : url));
        return o;
    }

    test::TestEnvironment env;
    FakeAiService server;
    ai_workspace::Workspace ws{empty_project(), Dict(), {QStringLiteral("Wire the pump")}};
    EventLog log;
};

TEST_F(BuilderAgentTest, TheRequestRepliesAndToolResultsGoOutAndComeBackAsTheApiWantsThem)
{
    server.set_script([](const AiRequest& r) {
        const List messages = r.json().as_dict().get(u"messages").as_list();
        // The length of the history tells the turns apart: the first request holds just the user's
        // message. A second request would be answered with "unexpected" and fail the request
        // count.
        if (messages.size() == 1) {
            Dict thinking = test::thinking_block(QStringLiteral("Plan: look first."), QStringLiteral("sig1"));
            Dict text = text_block(QStringLiteral("Looking."));
            text.set(QStringLiteral("citations"), Value());  // a null field: dropped from the history
            return message_reply({thinking, text,
                                  tool_use_block(QStringLiteral("tu_1"), QStringLiteral("get_todo"), Dict()),
                                  tool_use_block(QStringLiteral("tu_2"), QStringLiteral("finish"),
                                                 Dict{{QStringLiteral("summary"), QStringLiteral("Built.")},
                                                      {QStringLiteral("note"), Value()}}),
                                  tool_use_block(QStringLiteral("tu_3"), QStringLiteral("no_such_tool"), Dict())},
                                 QStringLiteral("tool_use"), Value(test::usage_record(0, 1000000, 0, 0)));
        }
        return message_reply({text_block("unexpected")});
    });
    BuilderOptions o = options();
    BuilderAgent agent(ws, log.sink(), {}, o);
    agent.run(QStringLiteral("Build the line."));

    // The finish call ends the run although the reply stopped with "tool_use", so no request
    // follows to deliver the results.
    ASSERT_EQ(server.request_count(), 1);
    const Dict body = server.requests()[0].json().as_dict();
    // The lists are compared in order, so the place of each field in the body is checked along
    // with its presence.
    EXPECT_EQ(body.keys(), (QStringList{"model", "max_tokens", "system", "tools", "messages", "thinking",
                                        "output_config", "cache_control"}));
    EXPECT_EQ(body.get(u"model"), Value("claude-sonnet-5-5"));
    EXPECT_EQ(body.get(u"max_tokens"), Value(16000));
    EXPECT_EQ(body.get(u"system"), Value(system_blocks()));
    EXPECT_EQ(json_dump_compact(body.get(u"system").as_list()[0].as_dict().get(u"cache_control")),
              QByteArray(R"({"type":"ephemeral"})"));
    EXPECT_EQ(body.get(u"tools"), Value(ai_workspace::builder_tools()));
    EXPECT_EQ(json_dump_compact(body.get(u"thinking")), QByteArray(R"({"type":"adaptive","display":"summarized"})"));
    EXPECT_EQ(json_dump_compact(body.get(u"output_config")), QByteArray(R"({"effort":"high"})"));
    EXPECT_EQ(json_dump_compact(body.get(u"cache_control")), QByteArray(R"({"type":"ephemeral"})"));
    EXPECT_EQ(json_dump_compact(body.get(u"messages")), QByteArray(R"([{"role":"user","content":"Build the line."}])"));

    // The user's text, the reply and the tool results. The results are in the history even though
    // the run ended before they were sent.
    const List& history = agent.messages();
    ASSERT_EQ(history.size(), 3);
    const List reply = history[1].as_dict().get(u"content").as_list();
    EXPECT_EQ(history[1].as_dict().get(u"role"), Value("assistant"));
    // The API checks the signature when a thinking block is sent back with tool results, so the
    // block must go into the history unaltered.
    EXPECT_EQ(reply[0].as_dict().get(u"signature"), Value("sig1"));  // thinking kept whole
    EXPECT_FALSE(reply[1].as_dict().contains(u"citations"));
    // A null inside a tool input is the model's own value: kept.
    EXPECT_TRUE(reply[3].as_dict().get(u"input").as_dict().contains(u"note"));
    const List results = history[2].as_dict().get(u"content").as_list();
    ASSERT_EQ(results.size(), 3);  // one user message for the turn, the tool after finish still ran
    EXPECT_EQ(results[0].as_dict().get(u"tool_use_id"), Value("tu_1"));
    // A successful result leaves is_error out altogether; it is not sent as false.
    EXPECT_FALSE(results[0].as_dict().contains(u"is_error"));
    EXPECT_EQ(results[1].as_dict().get(u"tool_use_id"), Value("tu_2"));
    EXPECT_EQ(results[2].as_dict().get(u"is_error"), Value(true));
    EXPECT_EQ(results[2].as_dict().get(u"content"), Value("Unknown tool no_such_tool"));

    // The usage of a reply is reported before its content, then thinking and text as progress,
    // then a pair for each call. "finished" waits until the third call has run too. The indexes
    // below follow this order: 1 is the thinking, 3 the first call, 8 the result of the unknown
    // tool.
    EXPECT_EQ(log.kinds(), (QStringList{"usage", "progress", "progress", "tool", "tool_result", "tool", "tool_result",
                                        "tool", "tool_result", "finished"}));
    EXPECT_EQ(log.last_data(), Value("Built."));
    const std::vector<Event> events = log.events();
    EXPECT_EQ(events[1].data, Value("Plan: look first."));
    EXPECT_EQ(events[3].data.as_dict().get(u"name"), Value("get_todo"));
    // The summary is the tool's input as short JSON, so a call without arguments shows as empty
    // braces.
    EXPECT_EQ(events[3].data.as_dict().get(u"summary"), Value("{}"));
    EXPECT_EQ(events[8].data.as_dict().get(u"ok"), Value(false));
    // 1,000,000 output tokens at the sonnet price: 10 US dollars.
    const AgentTotals t = agent.totals();
    EXPECT_DOUBLE_EQ(t.cost_parts.output, 10.0);
    EXPECT_DOUBLE_EQ(t.cost, 10.0);
    EXPECT_EQ(t.calls, 1);
    EXPECT_EQ(events[0].data.as_dict().get(u"cost_usd"), Value(10.0));
}

// How a run ends, one row per way: the events without "usage", the last
// event's text, and the requests sent.
TEST_F(BuilderAgentTest, LoopTable)
{
    // Found before the table is built because one row needs the same port twice: in the address it
    // connects to and in the message it expects.
    const int closed = FakeAiService::closed_port();
    // The script is told which turn it answers, counted from 1. An empty setup keeps the default
    // options, and an empty url means the row's own server. With cancel_in_ask the question is
    // answered and the run cancelled in the same callback.
    struct Row {
        const char* name;
        std::function<AiReply(const AiRequest&, int turn)> script;
        std::function<void(BuilderOptions&)> setup;
        QStringList kinds;
        QString last;
        int requests;
        bool cancel_in_ask = false;
        QString url;
    };
    // The question sits in the middle so that a cancel during it leaves one finished call before
    // it and one call not yet begun after it.
    const List three_calls{tool_use_block(QStringLiteral("a"), QStringLiteral("get_todo"), Dict()),
                           tool_use_block(QStringLiteral("b"), QStringLiteral("ask_user"),
                                          Dict{{QStringLiteral("question"), QStringLiteral("Which pump?")}}),
                           tool_use_block(QStringLiteral("c"), QStringLiteral("get_todo"), Dict())};
    // The limits are tested before a request goes out, so a limit of 0 gives "stopped" with no
    // request sent. With max_turns 2 and replies that are cut off each time, exactly two requests
    // go out. A refusal shows just the error; its text "No." is not reported as progress.
    const Row rows[] = {
        {"cut off without tool calls: continue",
         [](const AiRequest&, int turn) {
             return turn == 1 ? message_reply({text_block("Half")}, QStringLiteral("max_tokens"))
                              : message_reply({text_block("Whole")});
         },
         {}, {"progress", "progress", "finished"}, "Whole", 2, false, {}},
        {"cut off with tool calls: every call refused",
         [&](const AiRequest&, int turn) {
             // A reply cut off by max_tokens may end inside a tool call, so its calls are not run
             // at all: the row expects no "tool" event, and the model gets an error for each call
             // and tries again.
             return turn == 1 ? message_reply(three_calls, QStringLiteral("max_tokens")) : message_reply({text_block("OK")});
         },
         {}, {"progress", "finished"}, "OK", 2, false, {}},
        {"refusal", [](const AiRequest&, int) { return message_reply({text_block("No.")}, QStringLiteral("refusal")); },
         {}, {"error"}, QString::fromUtf16(REFUSED.utf16(), REFUSED.size()), 1, false, {}},
        {"cancel during the second of three calls",
         [&](const AiRequest&, int) { return message_reply(three_calls, QStringLiteral("tool_use")); },
         {}, {"tool", "tool_result", "tool", "tool_result", "stopped"}, "Stopped by the user.", 1, true, {}},
        {"credit limit 0", [](const AiRequest&, int) { return message_reply({text_block("x")}); },
         [](BuilderOptions& o) { o.max_cost_usd = 0; }, {"stopped"},
         "Stopped: the limit of 0 AI credits for one run was reached.", 0, false, {}},
        {"max_turns 0", [](const AiRequest&, int) { return message_reply({text_block("x")}); },
         [](BuilderOptions& o) { o.max_turns = 0; }, {"stopped"}, "Stopped after 0 turns.", 0, false, {}},
        {"turn limit reached", [](const AiRequest&, int) { return message_reply({text_block("x")}, QStringLiteral("max_tokens")); },
         [](BuilderOptions& o) { o.max_turns = 2; }, {"progress", "progress", "stopped"}, "Stopped after 2 turns.", 2, false, {}},
        {"error status with a message", [](const AiRequest&, int) { return test::api_error(529, QStringLiteral("Overloaded right now")); },
         {}, {"error"}, "Overloaded right now", 1, false, {}},
        {"error status that quotes the key",
         [](const AiRequest& r, int) {
             // Sends back the key just as it arrived, so the row shows that the agent masks it
             // before the message becomes an event.
             return test::api_error(401, QStringLiteral("invalid x-api-key: ") + QString::fromUtf8(r.header("x-api-key")));
         },
         {}, {"error"}, "invalid x-api-key: ***", 1, false, {}},
        {"non-JSON 502",
         [](const AiRequest&, int) { return AiReply::text("<html>Bad gateway</html>", 502, "text/html"); }, {},
         {"error"}, "APIStatusError: The AI service answered 502.", 1, false, {}},
        {"closed port", [](const AiRequest&, int) { return message_reply({text_block("x")}); }, {}, {"error"},
         QStringLiteral("Could not reach the AI service (http://127.0.0.1:") + QString::number(closed) +
             QStringLiteral("). Is the gateway running?"),
         0, false, QStringLiteral("http://127.0.0.1:") + QString::number(closed)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Server, workspace and agent are new for each row, so counts and history start from
        // nothing.
        FakeAiService peer;
        int turn = 0;
        peer.set_script([&](const AiRequest& r) { return row.script(r, ++turn); });
        EventLog events;
        // The direct path with a developer key, which no event may show.
        const QString url = row.url.isEmpty() ? peer.url() : row.url;
        BuilderOptions o;
        o.service = std::make_shared<AiService>(test::loopback_options(env, url, url));
        o.api_key = test::SENTINEL_KEY;
        // Several rows leave setup empty, and calling an empty std::function would throw.
        if (row.setup)
            row.setup(o);
        ai_workspace::Workspace w(empty_project(), Dict(), {QStringLiteral("Wire the pump")});
        // The question callback has to be written before the agent it cancels exists. It reaches
        // the agent through this pointer, which is set before the run starts.
        BuilderAgent* self = nullptr;
        BuilderAgent agent(w, events.sink(),
                           [&](const QString&, const QStringList&) {
                               // The answer is still returned after the cancel, so the second call
                               // gets "Pump 1" as its result and the stop takes effect from the
                               // third call on.
                               if (row.cancel_in_ask)
                                   self->cancel();
                               return QStringLiteral("Pump 1");
                           },
                           o);
        self = &agent;
        // The rows for failures expect an "error" event as the last one, so the run goes through
        // run_reporting here.
        run_reporting(agent, QStringLiteral("Build."));
        EXPECT_EQ(events.main_kinds(), row.kinds);
        EXPECT_EQ(events.last_data(), Value(row.last));
        EXPECT_EQ(peer.request_count(), row.requests);
        // The whole data is searched as JSON, so the key would be found inside nested fields too.
        for (const Event& e : events.events()) {
            EXPECT_FALSE(json_dump_compact(e.data).contains(test::SENTINEL_KEY.toUtf8()));
        }
        // The counterpart of the search above: the key really was in use, so its absence from the
        // events means something.
        for (const AiRequest& r : peer.requests()) {
            EXPECT_EQ(r.header("x-api-key"), test::SENTINEL_KEY.toUtf8());
        }
        if (QString(row.name).startsWith(QLatin1String("cut off with tool"))) {
            // The second request carries the user's text, the refused reply and then the results,
            // so index 2 is the message with one result for each call.
            const List results = peer.requests()[1].json().as_dict().get(u"messages").as_list()[2].as_dict().get(u"content").as_list();
            ASSERT_EQ(results.size(), 3);
            for (const Value& r : results) {
                EXPECT_EQ(r.as_dict().get(u"content"), Value(CUT_OFF_CALL.toString()));
                EXPECT_EQ(r.as_dict().get(u"is_error"), Value(true));
            }
        }
        if (QString(row.name).startsWith(QLatin1String("cut off without"))) {
            // The cut-off text stays in the history as the assistant's message, and this request
            // to go on follows it as a user message.
            EXPECT_EQ(json_dump_compact(peer.requests()[1].json().as_dict().get(u"messages").as_list()[2]),
                      QByteArray(R"({"role":"user","content":"Your reply was cut off. Continue, in smaller pieces."})"));
        }
        if (row.cancel_in_ask) {
            // The API wants a result for each tool call in a reply, so a stopped run still fills
            // in the call it did not start, and the history stays usable.
            const List results = agent.messages()[agent.messages().size() - 1].as_dict().get(u"content").as_list();
            ASSERT_EQ(results.size(), 3);
            EXPECT_EQ(results[1].as_dict().get(u"content"), Value("Pump 1"));
            EXPECT_EQ(results[2].as_dict().get(u"content"), Value("Stopped by the user."));
            EXPECT_EQ(results[2].as_dict().get(u"is_error"), Value(true));
        }
    }
}

TEST_F(BuilderAgentTest, CancelAbortsTheRequestInFlightAndTheLedgerRunIsClosed)
{
    server.set_script([](const AiRequest&) {
        AiReply r = message_reply({text_block("late")});
        // The server keeps a held reply back until release(), which leaves the request open for as
        // long as the test needs.
        r.hold = true;
        return r;
    });
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Line.hmi"));
    BuilderOptions o = options();
    o.ledger = std::make_shared<UsageLedger>();
    o.usage_project = project;
    BuilderAgent agent(ws, log.sink(), {}, o);
    // Watched with a time limit before the join, so a cancel that does not work is reported as a
    // failed check first.
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        agent.run(QStringLiteral("Build."));
        ended = true;
    });
    // Cancelling before the request has reached the server would test a different case: a stop
    // between requests.
    EXPECT_TRUE(server.wait_for_held(1));
    agent.cancel();
    // The held reply is never sent: only giving the request up ends the run.
    EXPECT_TRUE(test::wait_until([&] { return ended.load(); }, hmi::test::HANG_GUARD));
    // Released after the check, so the reply cannot be what ended the run. If the cancel did not
    // work, it lets the worker finish and the join return.
    server.release();
    worker.join();
    // The abandoned request brought no usage, so there is neither a "usage" event nor a counted
    // call, yet the run itself is listed in the ledger.
    EXPECT_EQ(log.kinds(), (QStringList{"stopped"}));
    EXPECT_EQ(log.last_data(), Value("Stopped by the user."));
    const List runs = o.ledger->runs(project);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].as_dict().get(u"kind"), Value("AI Project Builder"));
    EXPECT_EQ(runs[0].as_dict().get(u"calls"), Value(0));
}

// A question answered after two keep-alive intervals: two keep-alive
// requests, the previous request again with max_tokens 0, each counted and
// recorded; an answer before the first interval costs none.
TEST_F(BuilderAgentTest, KeepAliveWhileAQuestionWaitsUnderAnInjectedClock)
{
    for (const int intervals : {2, 0}) {
        SCOPED_TRACE(intervals);
        FakeAiService peer([](const AiRequest& r) {
            const Dict body = r.json().as_dict();
            // A keep-alive is known by its max_tokens of 0. It has to be tested before the history
            // length, because it repeats the first request and would otherwise be answered with
            // the question again.
            if (body.get(u"max_tokens") == Value(0))
                return message_reply({}, QStringLiteral("max_tokens"), Value(test::usage_record(0, 0, 50000, 0)));
            if (body.get(u"messages").as_list().size() == 1)
                return message_reply({tool_use_block(QStringLiteral("q"), QStringLiteral("ask_user"),
                                                     Dict{{QStringLiteral("question"), QStringLiteral("Which pump?")},
                                                          {QStringLiteral("options"), List{"P1", "P2"}}})},
                                     QStringLiteral("tool_use"));
            return message_reply({text_block("Done")});
        });
        // Time moves only when the test advances it, so the intervals pass without real waiting.
        auto clock = std::make_shared<ManualClock>();
        QTemporaryDir dir;
        const QString project = dir.filePath(QStringLiteral("Line.hmi"));
        BuilderOptions o = options(peer.url());
        o.clock = clock;
        o.ledger = std::make_shared<UsageLedger>();
        o.usage_project = project;
        // The two flags form a handshake under one mutex: the callback reports that the question
        // is open, then blocks until the test allows the answer. The keep-alives are sent in
        // between.
        std::mutex m;
        std::condition_variable cv;
        bool asked = false;
        bool answered = false;
        EventLog events;
        BuilderAgent agent(ws, events.sink(),
                           [&](const QString&, const QStringList& opts) {
                               std::unique_lock lock(m);
                               asked = true;
                               cv.notify_all();
                               // The condition is tested before waiting and after each wake-up, so
                               // neither an early answer nor a spurious wake-up does harm.
                               cv.wait(lock, [&] { return answered; });
                               // Picks the second option, "P2", which the last check finds again
                               // in the history. It also shows that the options of the tool call
                               // reach the callback.
                               return opts.value(1);
                           },
                           o);
        std::thread worker([&] { agent.run(QStringLiteral("Build.")); });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked; }));
        }
        for (int i = 0; i < intervals; ++i) {
            // Advancing before the keep-alive is asleep could start its interval from the new
            // time, and the request waited for below would not come.
            ASSERT_TRUE(clock->wait_for_sleepers(1));
            clock->advance_seconds(KEEPALIVE_S);
            // The turn that asked is the first answer, so the first keep-alive makes two and the
            // second makes three.
            ASSERT_TRUE(peer.wait_for_answered(2 + i));
        }
        ASSERT_TRUE(clock->wait_for_sleepers(1));  // accounted, asleep again
        // One second short of the interval, so no further keep-alive falls due. In the round with
        // 0 intervals this is the answer that comes before the first one.
        clock->advance_seconds(KEEPALIVE_S - 1);
        {
            // Set under the mutex, so the change cannot slip in between the callback's test of the
            // flag and its wait.
            std::lock_guard lock(m);
            answered = true;
        }
        cv.notify_all();
        worker.join();

        const std::vector<AiRequest> sent = peer.requests();
        // The turn that asks and the turn that ends the run, plus the keep-alives: 4 requests, or
        // 2 without them.
        ASSERT_EQ(int(sent.size()), 2 + intervals);
        for (int i = 1; i <= intervals; ++i) {
            Dict again = sent[std::size_t(i)].json().as_dict();
            EXPECT_EQ(again.get(u"max_tokens"), Value(0));
            // With the one changed field put back, the body must match the first request byte for
            // byte. The prompt cache matches on an identical prefix, so another difference could
            // miss the entry that is to be kept alive.
            again.set(QStringLiteral("max_tokens"), 16000);
            EXPECT_EQ(json_dump_compact(again), json_dump_compact(sent[0].json()));
        }
        const AgentTotals t = agent.totals();
        EXPECT_EQ(t.keepalives, intervals);
        // The totals keep turns and keep-alives apart, while the ledger counts both as calls: with
        // two intervals that is 2 turns here and 4 calls there.
        EXPECT_EQ(t.calls, 2);
        EXPECT_EQ(t.tokens.cache_read, 50000 * intervals);
        EXPECT_EQ(o.ledger->runs(project)[0].as_dict().get(u"calls"), Value(2 + intervals));
        // Usage aside, the same list holds for both rounds, so the user sees no trace of the
        // keep-alives.
        EXPECT_EQ(events.main_kinds(), (QStringList{"tool", "tool_result", "progress", "finished"}));
        EXPECT_EQ(agent.messages()[2].as_dict().get(u"content").as_list()[0].as_dict().get(u"content"), Value("P2"));
    }
}

TEST_F(BuilderAgentTest, CostBreakdownLines)
{
    // Before a run the total is 0, and the shares must still come out as 0% although there is
    // nothing to divide by.
    BuilderAgent idle(ws, log.sink(), {}, options());
    EXPECT_EQ(idle.cost_breakdown(),
              QStringLiteral("Model claude-sonnet-5-5, effort high: 0 AI calls, estimated 0 AI credits\n"
                             "  output (writing + thinking)           0 tok          0 cr     0%\n"
                             "  cache writes                          0 tok          0 cr     0%\n"
                             "  cache reads                           0 tok          0 cr     0%\n"
                             "  uncached input                        0 tok          0 cr     0%"));

    // One question answered after three keep-alive intervals, then a turn
    // whose usage is empty.
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    FakeAiService peer([&](const AiRequest& r) {
        const Dict body = r.json().as_dict();
        // Three keep-alives of 100 cache reads add 300 to the 2,000,000 of the first turn, which
        // gives the 2,000,300 in the table.
        if (body.get(u"max_tokens") == Value(0))
            return message_reply({}, QStringLiteral("max_tokens"), Value(test::usage_record(0, 0, 100, 0)));
        if (body.get(u"messages").as_list().size() == 1)
            return message_reply({tool_use_block(QStringLiteral("q"), QStringLiteral("ask_user"),
                                                 Dict{{QStringLiteral("question"), QStringLiteral("?")}})},
                                 QStringLiteral("tool_use"), Value(test::usage_record(1000, 1234567, 2000000, 400000)));
        // An empty usage record adds no tokens, but the turn still counts as one of the 2 AI
        // calls.
        return message_reply({text_block("t")}, QStringLiteral("end_turn"), Value(Dict()));
    });
    auto clock = std::make_shared<ManualClock>();
    BuilderOptions o = options(peer.url());
    o.clock = clock;
    BuilderAgent agent(ws, log.sink(),
                       [&](const QString&, const QStringList&) {
                           std::unique_lock lock(m);
                           cv.wait(lock, [&] { return answered; });
                           return QStringLiteral("ok");
                       },
                       o);
    std::thread worker([&] { agent.run(QStringLiteral("Build.")); });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        clock->advance_seconds(KEEPALIVE_S);
        ASSERT_TRUE(peer.wait_for_answered(2 + i));
    }
    // The sleeper being back means that the third keep-alive has been added to the totals;
    // answering sooner could leave it out of the table.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    {
        std::lock_guard lock(m);
        answered = true;
    }
    cv.notify_all();
    worker.join();
    // 1,234,567 output tokens at 10 US dollars a million cost 12.35 dollars, shown as 1,235
    // credits. With 100, 20 and 0.2 credits for the other lines the total is about 1,354.8, shown
    // as 1,355. Each share is rounded by itself, so 91, 7, 1 and 0 need not add up to 100. An
    // amount as small as 0.2 keeps a decimal.
    EXPECT_EQ(agent.cost_breakdown(),
              QStringLiteral("Model claude-sonnet-5-5, effort high: 2 AI calls + 3 cache keep-alives, estimated 1,355 AI credits\n"
                             "  output (writing + thinking)   1,234,567 tok      1,235 cr    91%\n"
                             "  cache writes                    400,000 tok        100 cr     7%\n"
                             "  cache reads                   2,000,300 tok         20 cr     1%\n"
                             "  uncached input                    1,000 tok        0.2 cr     0%"));
}

TEST(ShortText, TextsWholeOthersAsJsonCutAtCodePoints)
{
    // A text is shown without quotes and with its characters as they are; other values become
    // JSON, where the same letter is escaped.
    EXPECT_EQ(short_text(Value("plain \u00fc"), 160), QStringLiteral(u"plain \u00fc"));
    EXPECT_EQ(short_text(Value(Dict{{QStringLiteral("a"), List{1, QStringLiteral(u"\u00fc")}}}), 160),
              QStringLiteral(R"({"a": [1, "\u00fc"]})"));
    // The limit counts the kept characters and the ellipsis comes on top, so 301 characters become
    // 300 and the mark, while exactly 300 stay as they are.
    EXPECT_EQ(short_text(Value(QString(301, u'x')), 300), QString(300, u'x') + QChar(0x2026));
    EXPECT_EQ(short_text(Value(QString(300, u'x')), 300), QString(300, u'x'));
    // A character beyond U+FFFF counts as one.
    EXPECT_EQ(short_text(Value(QStringLiteral(u"\U0001F600\U0001F600\U0001F600")), 2),
              QStringLiteral(u"\U0001F600\U0001F600\u2026"));
}

}  // namespace
}  // namespace hmi::ai_builder

namespace hmi::ai_builder {
namespace {

// No usable path to the AI service: the ledger run is opened and closed with
// no calls, and the failure is one "error" event with the client's message.
TEST(BuilderAgentUnavailable, TheLedgerRunIsClosedAndTheMessageShown)
{
    test::TestEnvironment env;
    // Plain http to another host would carry the credential unprotected.
    auto service = std::make_shared<AiService>(test::loopback_options(env, QStringLiteral("http://ai.example.invalid")));
    // The expected text is taken from the client itself, so the test checks that the message is
    // passed on unchanged and does not depend on its wording.
    QString expected;
    try {
        service->make_client();
    } catch (const AIUnavailable& e) {
        expected = e.message();
    }
    // Stops here if make_client() did not throw, since the rest of the test relies on that
    // failure.
    ASSERT_FALSE(expected.isEmpty());
    QTemporaryDir dir;
    BuilderOptions o;
    o.service = service;
    o.ledger = std::make_shared<UsageLedger>();
    o.usage_project = dir.filePath(QStringLiteral("Line.hmi"));
    ai_workspace::Workspace ws(empty_project());
    EventLog log;
    BuilderAgent agent(ws, log.sink(), {}, o);
    run_reporting(agent, QStringLiteral("Build."));
    EXPECT_EQ(log.kinds(), QStringList{QStringLiteral("error")});
    EXPECT_EQ(log.last_data(), Value(expected));
    const List runs = o.ledger->runs(o.usage_project);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].as_dict().get(u"calls"), Value(0));
    // An end time is present, so the run does not stay open in the ledger although no request
    // could be made.
    EXPECT_FALSE(runs[0].as_dict().get(u"ended").is_null());
}

}  // namespace
}  // namespace hmi::ai_builder

namespace hmi::ai_builder {
namespace {

// Stop while a simulation runs: the simulation ends after the step in hand,
// and the run stops without another request.
TEST(BuilderAgentStop, ReachesARunningSimulation)
{
    // A simulation needs a project to run, so this test builds one from the stored brief where the
    // others start from an empty project.
    const QString brief_dir = test::data_path(QStringLiteral("ai_builder/pump_brief"));
    const Value brief = brief::load_brief(brief_dir);
    ai_workspace::Workspace ws(brief::build_project(brief, brief_dir).project, brief.as_dict());
    test::TestEnvironment env;
    // Gives the same answer to whatever is asked, so a run that went on after the stop would send
    // a second request and fail the count.
    test::FakeAiService server([](const AiRequest&) {
        return message_reply(
            {tool_use_block(QStringLiteral("s"), QStringLiteral("simulate"),
                            Dict{{QStringLiteral("steps"), List{Dict{{QStringLiteral("wait_ms"), 500}},
                                                                Dict{{QStringLiteral("wait_ms"), 500}}}},
                                 {QStringLiteral("watch"), List{"STATUS.Mode_No"}}})},
            QStringLiteral("tool_use"));
    });
    BuilderOptions o;
    o.service = std::make_shared<AiService>(test::loopback_options(env, server.url()));
    // Filled in after the agent is made. The sink uses it on "tool" events, which come during the
    // run.
    BuilderAgent* self = nullptr;
    EventLog log;
    EventSink sink = log.sink();
    BuilderAgent agent(ws,
                       [&](const QString& kind, const Value& data) {
                           // The event is sent before the tool itself runs, so the cancel is
                           // already set when the simulation begins. The event is still passed on,
                           // so the log stays complete.
                           if (kind == u"tool")
                               self->cancel();  // Stop pressed as the simulation starts
                           sink(kind, data);
                       },
                       {}, o);
    self = &agent;
    agent.run(QStringLiteral("Build."));
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(log.main_kinds(), (QStringList{"tool", "tool_result", "stopped"}));
    // The tool's result is a JSON text inside the message, so it has to be parsed before its
    // fields can be read.
    const Value report =
        json_parse(agent.messages()[2].as_dict().get(u"content").as_list()[0].as_dict().get(u"content").as_string().toUtf8());
    const List results = report.as_dict().get(u"results").as_list();
    ASSERT_EQ(results.size(), 2);  // the first step, then the stop
    // The stop is an entry of its own in the results, so the model's history shows that the
    // simulation was broken off and the second wait was not completed.
    EXPECT_TRUE(results[1].as_dict().contains(u"stopped"));
}

}  // namespace
}  // namespace hmi::ai_builder

namespace hmi::ai_builder {
namespace {

// A keep-alive the service rejects, and one it never answers while the user
// answers the question: no event, nothing counted, and the answer goes on
// with the build at once (the stalled one is given up, not waited out).
TEST(BuilderAgentKeepAlive, ARejectedOrStalledKeepAliveEndsQuietly)
{
    // Both rounds must end the same way, so the checks after the run are shared; only the way the
    // keep-alive fails differs.
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "rejected");
        test::TestEnvironment env;
        test::FakeAiService server([stalled](const AiRequest& r) {
            const Dict body = r.json().as_dict();
            if (body.get(u"max_tokens") == Value(0) && !stalled)
                return test::api_error(400, QStringLiteral("max_tokens: must be at least 1"));
            if (body.get(u"max_tokens") == Value(0)) {
                // Carries usage that would show up in the totals if the agent waited for this
                // reply and counted it.
                AiReply held = message_reply({}, QStringLiteral("max_tokens"), Value(test::usage_record(0, 0, 50000, 0)));
                held.hold = true;
                return held;
            }
            if (body.get(u"messages").as_list().size() == 1)
                return message_reply({tool_use_block(QStringLiteral("q"), QStringLiteral("ask_user"),
                                                     Dict{{QStringLiteral("question"), QStringLiteral("Which pump?")}})},
                                     QStringLiteral("tool_use"));
            return message_reply({text_block("Done")});
        });
        auto clock = std::make_shared<ManualClock>();
        BuilderOptions o;
        o.service = std::make_shared<AiService>(test::loopback_options(env, server.url()));
        o.clock = clock;
        std::mutex m;
        std::condition_variable cv;
        bool answered = false;
        EventLog log;
        ai_workspace::Workspace ws(empty_project());
        BuilderAgent agent(ws, log.sink(),
                           [&](const QString&, const QStringList&) {
                               std::unique_lock lock(m);
                               cv.wait(lock, [&] { return answered; });
                               return QStringLiteral("P1");
                           },
                           o);
        std::atomic<bool> ended{false};
        std::thread worker([&] {
            agent.run(QStringLiteral("Build."));
            ended = true;
        });
        ASSERT_TRUE(clock->wait_for_sleepers(1));
        clock->advance_seconds(KEEPALIVE_S);
        // Makes sure the keep-alive has already failed, or is stuck at the server, before the
        // question is answered. A rejection counts as an answered request, so with the first turn
        // that makes two.
        ASSERT_TRUE(stalled ? server.wait_for_held(1) : server.wait_for_answered(2));
        {
            std::lock_guard lock(m);
            answered = true;
        }
        cv.notify_all();
        // In the stalled round the reply is still held here, so the run can end only if the agent
        // gives the keep-alive up.
        EXPECT_TRUE(test::wait_until([&] { return ended.load(); }, hmi::test::HANG_GUARD));
        server.release();
        worker.join();
        // The turn that asks, one keep-alive and the last turn: a failed keep-alive is not tried
        // again.
        EXPECT_EQ(server.request_count(), 3);
        EXPECT_EQ(agent.totals().keepalives, 0);
        // The full list with "usage" is compared here: two such events for the two turns, so a
        // third one from the keep-alive would be noticed.
        EXPECT_EQ(log.kinds(), (QStringList{"usage", "tool", "tool_result", "usage", "progress", "finished"}));
    }
}

}  // namespace
}  // namespace hmi::ai_builder
