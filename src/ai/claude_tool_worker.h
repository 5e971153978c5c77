// ClaudeToolWorker: one Messages API request of a tool-calling chat panel on
// its own thread. It sends the panel's conversation, system prompt and tool
// definitions, records the cost in the project's AI cost ledger and hands
// back the whole reply: its text for the chat view and every content block
// as received (thinking blocks with their signatures), so that the panel can
// store the assistant turn and run the tool calls. The tool loop belongs to
// the panels.
//
// One worker, one request: create it, connect `replied` and `error` to slots
// on the GUI thread (queued), call start(). Exactly one of the two signals
// arrives; keep the worker until then. It holds its own copies of the
// history, prompt and tools, and shared pointers to the service and the
// ledger, so a worker that outlives its panel or its project still ends
// cleanly and records into the project it was started for. The request
// runs on the worker's thread, on a connection of its own.
#pragma once

#include "ai/ai_client.h"
#include "core/value.h"

#include <QString>
#include <QThread>

#include <memory>

namespace hmi {

class UsageLedger;

struct ToolWorkerOptions {
    QString model = MODEL.toString();
    QString api_key;  // developer key; empty: ANTHROPIC_API_KEY, else the gateway
    int max_tokens = 16000;  // thinking and reply together
    QString effort = QStringLiteral("medium");
    QString usage_kind = QStringLiteral("AI Assistant");
};

// What the worker writes to standard output before it reports a failure it
// did not expect; never holds a key or credential.
inline constexpr QStringView TOOL_WORKER_ERROR_TAG = u"[Claude Tool Worker Error]";

class ClaudeToolWorker : public QThread {
    Q_OBJECT
public:
    // ledger may be null (nothing is recorded).
    ClaudeToolWorker(std::shared_ptr<AiService> service, std::shared_ptr<UsageLedger> ledger, List history,
                     QString system, List tools, ToolWorkerOptions options = {});
    // Waits for a request still running (it cannot be cancelled).
    ~ClaudeToolWorker() override;

    // The request body as run() sends it: exactly model, max_tokens, system,
    // tools, messages and output_config {"effort"}.
    Value request_body() const;

signals:
    // The reply: its text (the text blocks run together, plus the cut-off
    // note when the token limit ended it) and every content block, in order,
    // without null members. Not named `finished`: that is the thread's own.
    void replied(const QString& text, const hmi::Value& blocks);
    // The request failed or was refused; the message is ready to show.
    void error(const QString& message);

protected:
    void run() override;

private:
    std::shared_ptr<AiService> service_;
    std::shared_ptr<UsageLedger> ledger_;
    List history_;
    QString system_;
    List tools_;
    ToolWorkerOptions options_;
};

// The reply of a create-message request as the worker hands it on: the
// text and the content blocks without null members (the cut-off note
// appended when the token limit ended it), or a refusal.
struct ToolReply {
    bool refused = false;
    QString text;
    List blocks;
};
ToolReply read_tool_reply(const Value& reply);

}  // namespace hmi
