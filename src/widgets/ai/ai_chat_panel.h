// AiChatPanel: the frame the AI chat panels share (the canvas assistant, the
// Logic AI panel and the Ladder AI panel): a title row, a transcript of
// coloured bubbles, a message line with Send, the conversation in the
// Messages API form, and the request loop.
//
// Every send starts one request on a ClaudeToolWorker with the whole
// conversation; the reply's text is shown, its tool calls run in order on the
// GUI thread, their results go back as one user message and the next request
// starts at once, until a reply asks for no tool or a request fails. One
// request per panel is in flight at a time; a send meanwhile is ignored.
//
// A derived panel hands its settings to this constructor as a struct, so the
// frame is built with them (no virtual call runs during construction); it
// supplies the system prompt of every request and runs the tools.
#pragma once

#include "ai/chat_turn.h"
#include "ai/claude_tool_worker.h"
#include "core/value.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace hmi {
class UsageLedger;
}  // namespace hmi

namespace hmi::widgets::ai {

using hmi::ai::ToolOutcome;

// Where a panel's requests go: the application's AI service, and the ledger
// of the project open when a request starts (null: nothing is recorded).
struct AiChatConnection {
    std::shared_ptr<AiService> service;
    std::function<std::shared_ptr<UsageLedger>()> ledger;
    // The developer key; none: ANTHROPIC_API_KEY as the panel is built.
    std::optional<QString> api_key;
};

struct AiChatSettings {
    QString title;
    QString placeholder;
    QString welcome;
    QString scope_note;  // rich text above the transcript; empty: none
    int min_width = 240;
    List tools;
    QString usage_kind = QStringLiteral("AI Assistant");
    // The console line of each tool call: tool_log_prefix + name + "(" +
    // input + ")" + tool_log_arrow + result.
    QString tool_log_prefix = QStringLiteral("[AI Tool] ");
    QString tool_log_arrow = QString::fromUtf8(" \u2192 ");
    QString error_log_header = QStringLiteral("[AI Panel _on_finished Error]");
    // A tool that throws: "[" + tool_error_tag + " Tool '" + name + "' Error]"
    // and the failure's details on standard output; empty: nothing printed.
    QString tool_error_tag = QStringLiteral("AI");
    AiChatConnection connection;
};

class AiChatPanel : public QWidget {
    Q_OBJECT

public:
    AiChatPanel(AiChatSettings settings, QWidget* parent = nullptr);
    ~AiChatPanel() override;

    // The conversation sent with every request.
    const List& history() const { return history_; }
    QTextEdit* chat_view() const { return chat_; }
    QLineEdit* message_field() const { return input_; }
    QPushButton* send_button() const { return send_btn_; }
    QPushButton* clear_button() const { return clear_btn_; }
    QLabel* title_label() const { return title_; }
    // Whether the reply of this panel's last request is still to be handled
    // (its worker's thread may have ended already); Clear ends the wait.
    bool busy() const { return awaiting_reply_; }
    // The worker of the last request while it exists (it deletes itself
    // once its thread ends, also after the panel is gone).
    ClaudeToolWorker* current_worker() const { return worker_; }

    // The Send button and Return in the message field.
    void send();
    // The Clear button: transcript and conversation emptied; the reply of a
    // request already sent is dropped when it comes.
    void clear_chat();

    void append_user(const QString& text);
    void append_ai(const QString& text);
    void append_error(const QString& text);
    void append_system(const QString& text);

protected:
    // The system text of the next request; a failure shows as an error
    // bubble and sends nothing.
    virtual QString build_system_prompt() = 0;
    // Runs one tool call; what it throws is the tool's failed outcome.
    virtual ToolOutcome execute_tool(const QString& name, const Dict& input) = 0;
    // The user sent `text`, shown and not yet in the conversation.
    virtual void message_sent(const QString& text);

    // Title row, separator, [scope note,] transcript, message row: a derived
    // panel may insert rows of its own.
    QVBoxLayout* root_layout() const { return root_; }

private:
    void append_bubble(const QString& text, const QString& style, const QString& prefix);
    void run_worker();
    void on_finished(quint64 generation, const QString& display_text, const Value& blocks);
    void on_error(quint64 generation, const QString& message);

    AiChatSettings settings_;
    QString api_key_;
    List history_;
    QPointer<ClaudeToolWorker> worker_;
    // Counts Clears: a reply to a request of an earlier generation is dropped.
    quint64 generation_ = 0;
    // A request of the current generation is out and its reply not handled.
    bool awaiting_reply_ = false;

    QVBoxLayout* root_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QTextEdit* chat_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPushButton* send_btn_ = nullptr;
};

}  // namespace hmi::widgets::ai
