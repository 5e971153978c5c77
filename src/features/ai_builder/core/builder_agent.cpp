/*
 * Drives a conversation with the model as a loop: build a request from the history, send it,
 * account for its usage, run the tool calls in the reply and append their results. run() wraps
 * that loop in a ledger entry, and run_reporting() wraps run() to turn exceptions into an event. A
 * tool that asks the user goes through ask_with_keepalive, which blocks the worker while a second
 * thread re-sends the last request. The totals, last request, client, ledger handle and keep-alive
 * pointer are shared under lock_; the history and the summary belong to the worker thread.
 */
#include "features/ai_builder/core/builder_agent.h"

#include "ai/claude_tool_worker.h"
#include "ai_workspace/builder_tools.h"
#include "core/demangle.h"
#include "core/pycompat.h"


#include <exception>
#include <thread>
#include <typeinfo>

namespace hmi::ai_builder {

using ai_workspace::AskUser;
using ai_workspace::ToolOutcome;

namespace {

Dict ephemeral()
{
    return Dict{{QStringLiteral("type"), QStringLiteral("ephemeral")}};
}

// The reply's content blocks as JSON objects without their null fields.
List reply_blocks(const Dict& reply)
{
    // Only the content: the reader keeps the blocks of a refused reply too.
    return read_tool_reply(Dict{{QStringLiteral("content"), reply.get(u"content")}}).blocks;
}

// A missing field or one of another type reads as empty, so an oddly shaped block from the model
// is passed over and does not end the run.
QString text_of(const Dict& block, QStringView key)
{
    const Value v = block.get(key);
    return v.is_string() ? v.as_string() : QString();
}

// The name of an error's own class, without its namespace.
QString class_name(const std::exception& e)
{
    // typeid on a reference to a polymorphic class gives the thrown type, not std::exception.
    // "std::runtime_error" is cut after its last "::" and becomes "runtime_error".
    const QString name = QString::fromStdString(demangle(typeid(e).name()));
    const qsizetype cut = name.lastIndexOf(QStringLiteral("::"));
    return cut >= 0 ? name.mid(cut + 2) : name;
}

// Text already wider than the column is kept whole: a large number shifts its row but never loses
// digits.
QString pad_right(const QString& text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

QString pad_left(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), u' ') + text;
}

}  // namespace

const List& system_blocks()
{
    static const List blocks{Value(Dict{{QStringLiteral("type"), QStringLiteral("text")},
                                        {QStringLiteral("text"), ai_workspace::builder_system_prompt()},
                                        {QStringLiteral("cache_control"), ephemeral()}})};
    return blocks;
}

QString short_text(const Value& v, int n)
{
    const QString text = v.is_string() ? v.as_string() : ai_workspace::tool_json(v);
    // Counted in code points: a character beyond U+FFFF is one.
    qsizetype units = 0;
    int points = 0;
    // A surrogate pair advances two units but one point, so the cut never splits a character. With
    // n = 2, a letter, an emoji and another letter take 4 units; the loop stops at unit 3 and the
    // result is the letter, the emoji and "…". A text of exactly n points reaches its end and
    // stays unchanged.
    while (units < text.size() && points < n) {
        units += text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate() ? 2 : 1;
        ++points;
    }
    return units >= text.size() ? text : text.left(units) + QChar(0x2026);
}

// The keep-alive of one question: its stop signal and its thread.
struct BuilderAgent::KeepAlive {
    StopSignal stop;
    std::thread thread;
};

BuilderAgent::BuilderAgent(ai_workspace::Workspace& ws, EventSink on_event, AskUser ask_user, BuilderOptions options)
    : ws_(ws), on_event_(std::move(on_event)), ask_user_(std::move(ask_user)), options_(std::move(options))
{
    if (!options_.clock)
        options_.clock = Clock::steady();
}

BuilderAgent::~BuilderAgent() = default;

void BuilderAgent::cancel()
{
    // The flag is set before the lock is taken. ask_with_keepalive registers its keep-alive under
    // the same lock and checks the flag afterwards, so either this call finds the keep-alive and
    // stops it, or the question sees the flag and starts no thread.
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard lock(lock_);
    if (keepalive_)
        keepalive_->stop.stop();
}

Dict BuilderAgent::request(const List& history) const
{
    return Dict{{QStringLiteral("model"), options_.model},
                {QStringLiteral("max_tokens"), BUILDER_MAX_TOKENS},
                {QStringLiteral("system"), system_blocks()},
                {QStringLiteral("tools"), ai_workspace::builder_tools()},
                // A list of its own: later appends to the history leave the
                // stored request as it was sent.
                {QStringLiteral("messages"), List(std::vector<Value>(history.begin(), history.end()))},
                {QStringLiteral("thinking"),
                 Dict{{QStringLiteral("type"), QStringLiteral("adaptive")},
                      {QStringLiteral("display"), QStringLiteral("summarized")}}},
                {QStringLiteral("output_config"), Dict{{QStringLiteral("effort"), options_.effort}}},
                {QStringLiteral("cache_control"), ephemeral()}};
}

// Called without lock_ held, so a sink may call totals() or cancel() without a deadlock. An empty
// sink drops the event.
void BuilderAgent::emit_event(const QString& kind, const Value& data) const
{
    if (on_event_)
        on_event_(kind, data);
}

AgentTotals BuilderAgent::totals() const
{
    std::lock_guard lock(lock_);
    return totals_;
}

void BuilderAgent::account(const Value& usage, bool keepalive)
{
    // Only the token counts are used from here; the cost is worked out per kind below because
    // cost_breakdown needs the parts.
    const auto [ignored, n] = price(options_.model, usage);
    (void)ignored;
    const ModelPrices& row = prices_of(options_.model);
    AgentTotals now;
    std::optional<RunHandle> run;
    {
        // Counters are updated and copied in one locked step; the ledger and the sink then work on
        // the copies, so neither runs under the lock.
        std::lock_guard lock(lock_);
        TokenCounts& t = totals_.tokens;
        CostParts& c = totals_.cost_parts;
        t.input += n.input;
        // Prices are per million tokens: 200,000 tokens at a price of 3 add 0.6 dollars.
        c.input += double(n.input) * row.input / 1000000.0;
        t.output += n.output;
        c.output += double(n.output) * row.output / 1000000.0;
        t.cache_read += n.cache_read;
        c.cache_read += double(n.cache_read) * row.cache_read / 1000000.0;
        t.cache_write += n.cache_write;
        c.cache_write += double(n.cache_write) * row.cache_write / 1000000.0;
        // Summed anew from the parts each time, so the total and its parts cannot drift apart.
        totals_.cost = c.input + c.output + c.cache_read + c.cache_write;
        ++(keepalive ? totals_.keepalives : totals_.calls);
        now = totals_;
        run = usage_;
    }
    if (run && options_.ledger)
        options_.ledger->add(*run, options_.model, usage);
    // These are the running totals of the agent, not the figures of the one request just
    // accounted.
    emit_event(QStringLiteral("usage"),
               Dict{{QStringLiteral("input"), now.tokens.input},
                    {QStringLiteral("output"), now.tokens.output},
                    {QStringLiteral("cache_read"), now.tokens.cache_read},
                    {QStringLiteral("cache_write"), now.tokens.cache_write},
                    {QStringLiteral("cost_usd"), round_ndigits(now.cost, 3)}});
}

QString BuilderAgent::cost_breakdown() const
{
    // One snapshot for all lines, so they agree with each other even if a keep-alive is accounted
    // meanwhile.
    const AgentTotals t = totals();
    // Avoids dividing by zero: with no cost so far, each share comes out as 0%. Otherwise a part
    // of 0.30 in a total of 1.20 prints 25%. Shares are rounded one by one and need not add up to
    // 100.
    const double tot = t.cost == 0.0 ? 1e-09 : t.cost;
    const double rate = options_.credits_per_usd;
    QString first = QStringLiteral("Model ") + options_.model + QStringLiteral(", effort ") + options_.effort +
                    QStringLiteral(": ") + QString::number(t.calls) + QStringLiteral(" AI calls");
    if (t.keepalives != 0)
        first += QStringLiteral(" + ") + QString::number(t.keepalives) + QStringLiteral(" cache keep-alives");
    first += QStringLiteral(", estimated ") + fmt_credits(t.cost, true, rate);
    QStringList lines{first};
    const struct {
        const char* label;
        std::int64_t tokens;
        double cost;
    } rows[] = {{"output (writing + thinking)", t.tokens.output, t.cost_parts.output},
                {"cache writes", t.tokens.cache_write, t.cost_parts.cache_write},
                {"cache reads", t.tokens.cache_read, t.cost_parts.cache_read},
                {"uncached input", t.tokens.input, t.cost_parts.input}};
    for (const auto& r : rows) {
        lines << QStringLiteral("  ") + pad_right(QString::fromLatin1(r.label), 28) + u' ' +
                     pad_left(group_thousands(QString::number(r.tokens)), 10) + QStringLiteral(" tok  ") +
                     pad_left(fmt_credits(r.cost, false, rate), 9) + QStringLiteral(" cr  ") +
                     pad_left(format_fixed(100.0 * r.cost / tot, 0), 4) + u'%';
    }
    return lines.join(u'\n');
}

Value BuilderAgent::send(const std::shared_ptr<const AiServiceClient>& client, const Dict& body,
                         const std::function<bool()>& aborted) const
{
    return client->create_message(body, aborted);
}

void BuilderAgent::run(const QString& task)
{
    if (options_.ledger && !options_.usage_project.isEmpty()) {
        const RunHandle handle = options_.ledger->start_run(BUILDER_USAGE_KIND.toString(), options_.model,
                                                            options_.usage_project);
        std::lock_guard lock(lock_);
        usage_ = handle;
    }
    auto close_run = [this] {
        std::optional<RunHandle> run;
        {
            std::lock_guard lock(lock_);
            // The swap empties usage_ under the lock, so later accounting finds no open run;
            // end_run is then called with the lock released. A handle exists only if there was a
            // ledger, so no null check is needed.
            run.swap(usage_);
        }
        if (run)
            options_.ledger->end_run(*run);
    };
    // Both ways out close the ledger run, and the bare throw passes the original exception on with
    // its type intact, which run_reporting relies on.
    try {
        run_loop(task);
    } catch (...) {
        close_run();
        throw;
    }
    close_run();
}

void BuilderAgent::run_loop(const QString& task)
{
    // A ready client wins over the service; with neither, the run fails before anything is sent.
    std::shared_ptr<const AiServiceClient> client = options_.client;
    if (!client) {
        if (!options_.service)
            throw AIUnavailable(QStringLiteral("No AI service is set up for the AI Project Builder."));
        client = options_.service->make_client(options_.api_key);
    }
    {
        std::lock_guard lock(lock_);
        client_ = client;
    }
    // Stays empty when no ask_user was given, because an empty callback tells the dispatch to
    // answer by itself. A wrapper around an empty function would look usable and throw when
    // called.
    AskUser ask;
    if (ask_user_)
        ask = [this](const QString& q, const QStringList& o) { return ask_with_keepalive(q, o); };
    const std::function<bool()> stop = [this] { return cancelled(); };

    messages_ = List{Value(Dict{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), task}})};
    for (int turn = 0; turn < options_.max_turns; ++turn) {
        if (cancelled()) {
            emit_event(QStringLiteral("stopped"), STOPPED_BY_USER.toString());
            return;
        }
        // Checked between requests, so the last turn may carry the cost past the limit: with a
        // limit of 25, a run at 24.90 still sends one more request and stops at the next check.
        // Keep-alives count too.
        if (totals().cost >= options_.max_cost_usd) {
            emit_event(QStringLiteral("stopped"), QStringLiteral("Stopped: the limit of ") +
                                                      fmt_credits(options_.max_cost_usd, true, options_.credits_per_usd) +
                                                      QStringLiteral(" for one run was reached."));
            return;
        }
        const Dict req = request(messages_);
        {
            // Stored before sending, so a question asked by this turn's tools finds the request
            // whose cached prefix it has to keep alive.
            std::lock_guard lock(lock_);
            last_request_ = req;
        }
        Value reply_value;
        try {
            reply_value = send(client, req, stop);
        } catch (const AiRequestError& e) {
            // Only an abort counts as a normal stop; other request errors leave through run().
            if (e.kind() != AiRequestError::Kind::Aborted)
                throw;
            emit_event(QStringLiteral("stopped"), STOPPED_BY_USER.toString());
            return;
        }
        const Dict reply = reply_value.as_dict();
        // Accounted before the reply is judged, since a refused or cut-off reply has used tokens
        // as well.
        account(reply.get(u"usage"), false);
        const List blocks = reply_blocks(reply);
        messages_.append(
            Dict{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), blocks}});
        const Value stop_value = reply.get(u"stop_reason");
        const QString stop_reason = stop_value.is_string() ? stop_value.as_string() : QString();
        if (stop_reason == QLatin1String("refusal")) {
            emit_event(QStringLiteral("error"), REFUSED.toString());
            return;
        }
        // Calls are only collected here and run after the whole reply is read, so the model's
        // explanations reach the sink before the first tool event.
        List uses;
        for (const Value& b : blocks) {
            if (!b.is_dict())
                continue;
            const Dict block = b.as_dict();
            const QString type = text_of(block, u"type");
            if (type == QLatin1String("thinking")) {
                const QString thinking = text_of(block, u"thinking");
                if (!thinking.isEmpty())
                    emit_event(QStringLiteral("progress"), thinking);
            } else if (type == QLatin1String("text")) {
                const QString text = text_of(block, u"text");
                if (!py_strip(text).isEmpty())
                    emit_event(QStringLiteral("progress"), text);
            } else if (type == QLatin1String("tool_use")) {
                uses.append(block);
            }
        }
        const bool cut_off = stop_reason == QLatin1String("max_tokens");
        // A reply without tool calls ends the build, unless it was cut off: then the notice asks
        // the model to go on, and that exchange uses up a turn.
        if (uses.empty()) {
            if (cut_off) {
                messages_.append(Dict{{QStringLiteral("role"), QStringLiteral("user")},
                                      {QStringLiteral("content"), CUT_OFF_NOTICE.toString()}});
                continue;
            }
            if (summary_.isEmpty()) {
                for (const Value& b : blocks) {
                    if (b.is_dict() && text_of(b.as_dict(), u"type") == QLatin1String("text"))
                        summary_ += text_of(b.as_dict(), u"text");
                }
            }
            emit_event(QStringLiteral("finished"), summary_);
            return;
        }
        List results;
        bool finished = false;
        for (const Value& u : uses) {
            const Dict use = u.as_dict();
            const Value id = use.get(u"id");
            // The API expects a result for each tool_use id in the next user message, so a call
            // that is not run still gets one, marked as an error.
            auto refused = [&](QStringView why) {
                results.append(Dict{{QStringLiteral("type"), QStringLiteral("tool_result")},
                                    {QStringLiteral("tool_use_id"), id},
                                    {QStringLiteral("content"), why.toString()},
                                    {QStringLiteral("is_error"), true}});
            };
            // After a cancel the remaining calls are answered without running, which keeps the
            // history paired; the check at the top of the next turn then ends the run.
            if (cancelled()) {
                refused(STOPPED_BY_USER);
                continue;
            }
            // The token limit may have cut a call's input short, so no call of such a reply is
            // run, not even the earlier ones.
            if (cut_off) {
                refused(CUT_OFF_CALL);
                continue;
            }
            const QString name = text_of(use, u"name");
            const Value input_value = use.get(u"input");
            // Input that is not an object becomes an empty Dict, so run_tool gets a Dict in each
            // case.
            const Dict input = input_value.is_dict() ? input_value.as_dict() : Dict();
            emit_event(QStringLiteral("tool"),
                       Dict{{QStringLiteral("name"), name}, {QStringLiteral("summary"), short_text(input)}});
            // The measured time includes waiting for the user when the tool asks a question, since
            // ask runs inside run_tool.
            const Clock::time_point started = options_.clock->now();
            const ToolOutcome out = ai_workspace::run_tool(ws_, name, input, ask, stop);
            const double seconds = options_.clock->seconds_since(started);
            emit_event(QStringLiteral("tool_result"),
                       Dict{{QStringLiteral("name"), name},
                            {QStringLiteral("ok"), !out.is_error},
                            {QStringLiteral("seconds"), round_ndigits(seconds, 1)},
                            {QStringLiteral("summary"),
                             out.content.is_list() ? QStringLiteral("image") : short_text(out.content, 300)}});
            Dict result{{QStringLiteral("type"), QStringLiteral("tool_result")},
                        {QStringLiteral("tool_use_id"), id},
                        {QStringLiteral("content"), out.content}};
            if (out.is_error)
                result.set(QStringLiteral("is_error"), true);
            results.append(result);
            // The loop goes on after a finishing call, so later calls of the same reply still get
            // their results. If two calls finish, the last one's summary stands.
            if (out.finished) {
                finished = true;
                summary_ = text_of(input, u"summary");
            }
        }
        // Appended even when the build is finished, so messages() ends with the results of the
        // last calls.
        messages_.append(Dict{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), results}});
        if (finished) {
            emit_event(QStringLiteral("finished"), summary_);
            return;
        }
    }
    emit_event(QStringLiteral("stopped"),
               QStringLiteral("Stopped after ") + QString::number(options_.max_turns) + QStringLiteral(" turns."));
}

QString BuilderAgent::ask_with_keepalive(const QString& question, const QStringList& options)
{
    // The thread reads the agent's options, its cancel flag and its sink, and
    // adds to its totals under the lock; all of this is safe because it is
    // stopped and joined before the answer goes back to the model (or the
    // agent is gone). The last request and the client are handles taken
    // under the lock: nothing changes them while the worker waits here.
    Dict req;
    std::shared_ptr<const AiServiceClient> client;
    KeepAlive k;
    // Declared after k, so it is destroyed first, on a return as well as on an exception from
    // ask_user_. It clears the pointer under the lock before k goes away, so cancel() can't reach
    // a dead object, and it joins because destroying a joinable std::thread terminates the
    // program.
    struct Join {
        BuilderAgent& agent;
        KeepAlive& k;
        ~Join()
        {
            {
                std::lock_guard lock(agent.lock_);
                agent.keepalive_ = nullptr;
            }
            k.stop.stop();
            if (k.thread.joinable())
                k.thread.join();
        }
    } join{*this, k};
    {
        std::lock_guard lock(lock_);
        if (last_request_)
            req = *last_request_;
        client = client_;
        keepalive_ = &k;
    }
    // Without a stored request or a client, or after a cancel, the question is still asked, just
    // with no thread behind it.
    if (!req.empty() && client && !cancelled())
        k.thread = std::thread([this, &k, req, client] { keepalive_loop(k, req, client); });
    return ask_user_(question, options);
}

void BuilderAgent::keepalive_loop(KeepAlive& k, const Dict& request, const std::shared_ptr<const AiServiceClient>& client)
{
    // A copy of the top level only: the stored request keeps its max_tokens,
    // and the history in it is shared, read but never changed here.
    Dict body;
    body.update(request);
    body.set(QStringLiteral("max_tokens"), 0);
    // The answer ends the keep-alive too: a request in flight is given up
    // (and not counted) rather than holding the build until it times out.
    const std::function<bool()> aborted = [this, &k] { return cancelled() || k.stop.stopped(); };
    // Nothing may escape from here: an exception leaving a thread's function terminates the
    // program. An aborted send also lands in the handler, past account().
    try {
        // Waits first, so a quick answer costs nothing. At 240 seconds, a question answered after
        // ten minutes causes two requests, at about 240 and 480 seconds.
        while (options_.clock->sleep_for_seconds(k.stop, options_.keepalive_s)) {
            if (cancelled())
                return;
            const Value reply = send(client, body, aborted);
            account(reply.as_dict().get(u"usage"), true);
        }
    } catch (...) {
        // A failed keep-alive ends the keep-alive of this question, silently:
        // the conversation then merely falls out of the cache.
    }
}

// The specific error types are caught before std::exception, which would otherwise take them if
// they derive from it. run() has closed the ledger entry by the time the event goes out.
void run_reporting(BuilderAgent& agent, const QString& task)
{
    QString text;
    try {
        agent.run(task);
        return;
    } catch (const AIUnavailable& e) {
        text = e.message();
    } catch (const AiRequestError& e) {
        // The service pointer is null when the agent was given only a ready client.
        text = request_failure_text(e, agent.options_.service.get());
    } catch (const std::exception& e) {
        text = class_name(e) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
    agent.emit_event(QStringLiteral("error"), text);
}

}  // namespace hmi::ai_builder
