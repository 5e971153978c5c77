// BuilderAgent: the AI Project Builder's conversation with the model. The
// model plans and acts; every action is a tool call that the agent runs on
// the workspace copy of the project (ai_workspace::run_tool) and whose result
// it sends back, turn after turn, until the model finishes, the user stops
// it or a limit is reached.
//
// The rules of the loop: each reply goes into the history unchanged (thinking
// blocks kept, null block fields dropped); all tool results of one turn go
// back in one user message; a refusal and a reply cut off at the token limit
// are never read as content; the system blocks and the tool list are the
// same bytes in every request and the request carries a top-level cache
// marker, so each turn reads the growing history from the prompt cache.
//
// Money: every reply's usage is priced with PRICES under a lock (the
// keep-alive thread accounts too), the run is recorded in the project's AI
// cost ledger, and the cost limit is checked before every request. While a
// question of the model waits for the user, a keep-alive thread re-sends the
// last request with max_tokens 0 every keepalive_s seconds so the prompt
// cache does not expire; it holds its own copy of that request and is
// stopped and joined before the answer goes back to the model.
//
// Threads: run() blocks its calling thread (the builder's worker). cancel()
// may be called from any thread: it aborts the request in flight, stops a
// running simulation between two scans and ends the keep-alive; a pending
// question is not interrupted (the window's bridge releases it). Events come
// from the worker thread, and "usage" events of keep-alives from the
// keep-alive thread: the sink must accept calls from any thread.
//
// Secrets: the developer key goes only to the client factory; no event,
// error text or log line holds it.
#pragma once

#include "ai/ai_client.h"
#include "ai_workspace/tool_dispatch.h"
#include "core/clock.h"
#include "core/value.h"
#include "runtime/ai_usage_ledger.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace hmi::ai_builder {

// The default model and effort of a build.
inline constexpr QStringView BUILDER_MODEL = u"claude-sonnet-5-5";
inline constexpr QStringView BUILDER_EFFORT = u"high";
// Seconds between cache keep-alive requests while a question waits (the
// cached conversation expires five minutes after its last use).
inline constexpr double KEEPALIVE_S = 240.0;
// max_tokens of every loop request (thinking and reply together).
inline constexpr int BUILDER_MAX_TOKENS = 16000;
// The ledger's kind of a build.
inline constexpr QStringView BUILDER_USAGE_KIND = u"AI Project Builder";

// The fixed texts the loop sends or reports.
inline constexpr QStringView CUT_OFF_NOTICE = u"Your reply was cut off. Continue, in smaller pieces.";
inline constexpr QStringView CUT_OFF_CALL = u"This call was cut off (max_tokens) and not run. Send it again in smaller pieces.";
inline constexpr QStringView STOPPED_BY_USER = u"Stopped by the user.";
inline constexpr QStringView REFUSED = u"The AI declined to continue this task.";

// The `system` field of every request: one text block holding the builder's
// system prompt with its own cache marker. Built once.
const List& system_blocks();

// One event of a run (kind, data):
//   "progress"    text: a thinking text, or a text block that is not blank
//   "tool"        {name, summary}: before a tool call runs
//   "tool_result" {name, ok, seconds, summary}: after it returns
//   "usage"       {input, output, cache_read, cache_write, cost_usd}: after
//                 every accounted request, keep-alives included
//   "finished"    text: the build summary
//   "error"       text: a refusal, or (run_reporting) the failure that ended the run
//   "stopped"     text: the user, the cost limit or the turn limit
// Exactly one of "finished", "error" and "stopped" ends a run.
using EventSink = std::function<void(const QString& kind, const Value& data)>;

// Token totals and their cost in US dollars, by kind.
struct CostParts {
    double input = 0.0;
    double output = 0.0;
    double cache_read = 0.0;
    double cache_write = 0.0;
};

// A consistent copy of the counters (taken under the agent's lock).
struct AgentTotals {
    TokenCounts tokens;
    CostParts cost_parts;
    double cost = 0.0;  // the sum of cost_parts
    int calls = 0;       // accounted loop requests
    int keepalives = 0;  // accounted keep-alive requests
};

struct BuilderOptions {
    QString model = BUILDER_MODEL.toString();
    QString effort = BUILDER_EFFORT.toString();
    int max_turns = 250;
    double max_cost_usd = 25.0;
    // Developer key handed to the client factory; empty leaves the choice of
    // path to it.
    QString api_key;
    // The client factory (make_client, unreachable_message).
    std::shared_ptr<AiService> service;
    // A ready client used instead of asking the factory.
    std::shared_ptr<const AiServiceClient> client;
    // Whose ledger records the run; nothing is recorded without a ledger or
    // with an empty project path.
    std::shared_ptr<UsageLedger> ledger;
    QString usage_project;
    // Seconds between keep-alives and the clock they are measured on (a
    // test drives a ManualClock; null: the steady clock).
    double keepalive_s = KEEPALIVE_S;
    std::shared_ptr<const Clock> clock;
    // AI credits per US dollar, for the cost-limit text and cost_breakdown.
    double credits_per_usd = CreditRate::DEFAULT;
};

class BuilderAgent {
public:
    // `ws` must outlive the agent; `ask_user` empty: the dispatch answers
    // the model's questions itself. Sends nothing.
    BuilderAgent(ai_workspace::Workspace& ws, EventSink on_event, ai_workspace::AskUser ask_user = {},
                 BuilderOptions options = {});
    // Only after run() has returned (the worker thread has finished): a
    // keep-alive thread never outlives the question it serves.
    ~BuilderAgent();
    BuilderAgent(const BuilderAgent&) = delete;
    BuilderAgent& operator=(const BuilderAgent&) = delete;

    // One whole build on the calling thread; the outcome arrives as events.
    // AIUnavailable, AiRequestError and any failure the dispatch does not
    // turn into an error result propagate (the ledger run is closed first).
    // A request aborted by cancel() ends the run with "stopped".
    void run(const QString& task);
    // Any thread: the loop stops at its next check point; the request in
    // flight is aborted and a running simulation stops between two scans.
    void cancel();
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // The cost lines of the run for the finish message and the build log:
    // lines joined by "\n", no final line break.
    QString cost_breakdown() const;
    AgentTotals totals() const;
    // The conversation (worker thread, or after run returned).
    const List& messages() const noexcept { return messages_; }
    const QString& summary() const noexcept { return summary_; }
    const BuilderOptions& options() const noexcept { return options_; }

    // The request of one loop turn over this history, as sent.
    Dict request(const List& history) const;

private:
    struct KeepAlive;
    void run_loop(const QString& task);
    Value send(const std::shared_ptr<const AiServiceClient>& client, const Dict& body,
               const std::function<bool()>& aborted) const;
    void account(const Value& usage, bool keepalive);
    void emit_event(const QString& kind, const Value& data) const;
    QString ask_with_keepalive(const QString& question, const QStringList& options);
    void keepalive_loop(KeepAlive& k, const Dict& request, const std::shared_ptr<const AiServiceClient>& client);

    ai_workspace::Workspace& ws_;
    EventSink on_event_;
    ai_workspace::AskUser ask_user_;
    BuilderOptions options_;

    std::atomic<bool> cancelled_{false};
    List messages_;
    QString summary_;

    mutable std::mutex lock_;  // guards the counters and the two fields below
    AgentTotals totals_;
    std::optional<Dict> last_request_;
    std::shared_ptr<const AiServiceClient> client_;
    std::optional<RunHandle> usage_;
    KeepAlive* keepalive_ = nullptr;  // the running keep-alive, so cancel() can wake it

    friend void run_reporting(BuilderAgent& agent, const QString& task);
};

// A value summed up for an event: a text unchanged, anything else as
// one-line JSON (non-ASCII as \u escapes); at most n code points, else its
// first n followed by "…".
QString short_text(const Value& v, int n = 160);

// What ends a run as the builder window shows it: runs the agent and turns a
// failure that ends the run into one "error" event through the agent's sink
// (AIUnavailable: its message; a status error: the service's message when
// its body had one, else the class name and description; no connection:
// the service's unreachable_message; anything else: class name and text).
void run_reporting(BuilderAgent& agent, const QString& task);

}  // namespace hmi::ai_builder
