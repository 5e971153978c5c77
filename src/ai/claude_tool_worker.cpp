/*
 * Runs one model request on the worker's thread and turns its result into a single signal. run()
 * builds the body from the copies taken at construction, sends it, records the usage, then lets
 * read_tool_reply sort the reply into refusal, text and blocks. Failures leave through the catch
 * clauses, which emit error in place of replied.
 */
#include "ai/claude_tool_worker.h"

#include "runtime/ai_usage_ledger.h"


#include <cstdio>
#include <exception>

namespace hmi {

namespace {

const QString REFUSAL = QStringLiteral("The AI declined this request. Rephrase it, or do this step by hand.");
const QString CUT_OFF = QStringLiteral("\n(The reply was cut off -- ask the AI to continue.)");

// Diagnostics of the AI features go to standard output, not the error log.
void print_failure(const QString& what)
{
    const QByteArray text = TOOL_WORKER_ERROR_TAG.toUtf8() + '\n' + what.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

ToolReply read_tool_reply(const Value& reply)
{
    ToolReply out;
    // A reply that is not a record is read as an empty one: it gives no text and no blocks, and
    // does not count as refused.
    const Dict doc = reply.is_dict() ? reply.as_dict() : Dict();
    const Value stop = doc.get(u"stop_reason");
    const QString stop_reason = stop.is_string() ? stop.as_string() : QString();
    // A refusal returns before the content is read, so blocks stays empty and the fixed sentence
    // is the whole text.
    if (stop_reason == QLatin1String("refusal")) {
        out.refused = true;
        out.text = REFUSAL;
        return out;
    }
    const Value content = doc.get(u"content");
    if (content.is_list()) {
        for (const Value& block : content.as_list()) {
            if (!block.is_dict()) {
                // Blocks that are not records pass through unchanged, which keeps the order and
                // number of blocks as received.
                out.blocks.append(block);
                continue;
            }
            Dict clean;
            for (const auto& [key, value] : block.as_dict()) {
                // Only the block's own null members are dropped; nulls nested deeper inside a
                // value stay.
                if (!value.is_null())
                    clean.set(key, value);
            }
            if (clean.get(u"type") == Value(QStringLiteral("text"))) {
                const Value text = clean.get(u"text");
                if (text.is_string())
                    out.text += text.as_string();
            }
            out.blocks.append(clean);
        }
    }
    // The note goes into the text only. The blocks, which the panel stores as the assistant turn,
    // never contain it.
    if (stop_reason == QLatin1String("max_tokens"))
        out.text += CUT_OFF;
    return out;
}

ClaudeToolWorker::ClaudeToolWorker(std::shared_ptr<AiService> service, std::shared_ptr<UsageLedger> ledger,
                                   List history, QString system, List tools, ToolWorkerOptions options)
    : service_(std::move(service)),
      ledger_(std::move(ledger)),
      // Own copies: the panel's lists may change while the request runs.
      history_(history.deep_copy()),
      system_(std::move(system)),
      tools_(tools.deep_copy()),
      options_(std::move(options))
{
}

ClaudeToolWorker::~ClaudeToolWorker()
{
    // Destroying a QThread that is still running aborts the program, and run() reads this object's
    // members until it returns.
    wait();
}

Value ClaudeToolWorker::request_body() const
{
    return Dict{{QStringLiteral("model"), options_.model},
                {QStringLiteral("max_tokens"), options_.max_tokens},
                {QStringLiteral("system"), system_},
                {QStringLiteral("tools"), tools_},
                {QStringLiteral("messages"), history_},
                {QStringLiteral("output_config"), Dict{{QStringLiteral("effort"), options_.effort}}}};
}

void ClaudeToolWorker::run()
{
    try {
        const auto client = service_->make_client(options_.api_key);
        const Value reply = client->create_message(request_body());
        if (ledger_) {
            // A refused request is paid for too; a ledger that cannot record
            // never spoils the reply.
            try {
                ledger_->record_call(options_.usage_kind, options_.model, reply.as_dict().get(u"usage"));
            } catch (...) {
            }
        }
        ToolReply r = read_tool_reply(reply);
        if (r.refused) {
            // The usage has been recorded by now, so a refusal reaches the ledger before it is
            // reported as an error.
            emit error(r.text);
            return;
        }
        emit replied(r.text, Value(r.blocks));
    } catch (const AIUnavailable& e) {
        emit error(e.message());
    } catch (const AiRequestError& e) {
        // The detailed description goes to standard output, while the panel gets the wording of
        // request_failure_text.
        print_failure(e.kind_name() + QStringLiteral(": ") + e.description());
        emit error(request_failure_text(e, service_.get()));
    } catch (const std::exception& e) {
        print_failure(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        emit error(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace hmi
