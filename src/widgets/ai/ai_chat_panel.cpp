/*
 * Drives a chat with an AI service from a widget: a typed message joins history_, a
 * ClaudeToolWorker thread sends a copy of that history, and the reply returns by signal to
 * on_finished or on_error. on_finished runs the requested tools, stores their results as a user
 * turn and calls run_worker again, so the loop is a chain of signals, not a blocking wait.
 * generation_ ties a reply to the conversation it was asked in, and awaiting_reply_ keeps a second
 * send out while a reply is due. The history must stay well formed, since each request carries all
 * of it: a turn with tool calls has to be followed by their results.
 */
#include "widgets/ai/ai_chat_panel.h"

#include "ai/ai_client.h"
#include "ai/claude_tool_worker.h"
#include "core/error_log.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "runtime/ai_usage_ledger.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace hmi::widgets::ai {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString PANEL_SS = u"background:#f0f4ff; color:#1e2d4a; border-left:1px solid #c8d0e0;"_s;
const QString INPUT_SS =
    u"background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; border-radius:4px; padding:6px 8px;"_s;
const QString SEND_SS = u"background:#2563ab; color:#ffffff; border-radius:4px; padding:6px 14px; font-weight:bold;"_s;
// The BUBBLE_ styles are handed to bubble_html as part of the inserted text, while the others go
// to setStyleSheet.
const QString BUBBLE_USER = u"background:#2563ab; color:#ffffff; border-radius:8px; padding:8px 12px;"_s;
const QString BUBBLE_AI =
    u"background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; border-radius:8px; padding:8px 12px;"_s;
const QString BUBBLE_ERR =
    u"background:#fff0f0; color:#cc2222; border:1px solid #ffb0b0; border-radius:8px; padding:8px 12px;"_s;
const QString BUBBLE_SYS = u"background:#eef4ff; color:#2563ab; border-radius:8px; padding:6px 10px; font-size:9pt;"_s;

// Flushed line by line, so the output is there at once even when stdout is a pipe or a file and
// would be buffered.
void print_line(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// The body reads settings_, not the parameter, which has been moved from by then.
AiChatPanel::AiChatPanel(AiChatSettings settings, QWidget* parent) : QWidget(parent), settings_(std::move(settings))
{
    // Only the presence of the optional is tested: a key that is present but empty still wins over
    // the environment variable.
    api_key_ = settings_.connection.api_key ? *settings_.connection.api_key
                                            : qEnvironmentVariable("ANTHROPIC_API_KEY");
    setMinimumWidth(settings_.min_width);
    // A sheet without a selector reaches the child widgets too; for the properties they set
    // themselves, their own sheets take precedence.
    setStyleSheet(PANEL_SS);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(8, 8, 8, 8);
    root_->setSpacing(6);

    auto* title_row = new QHBoxLayout;
    title_ = new QLabel(settings_.title);
    title_->setStyleSheet(u"font-size:12pt; font-weight:bold; color:#2563ab;"_s);
    title_row->addWidget(title_);
    title_row->addStretch();
    clear_btn_ = new QPushButton(u"Clear"_s);
    clear_btn_->setStyleSheet(
        u"background:#e2e8f4; color:#1e2d4a; border-radius:3px; padding:2px 8px; font-size:9pt;"_s);
    connect(clear_btn_, &QPushButton::clicked, this, &AiChatPanel::clear_chat);
    title_row->addWidget(clear_btn_);
    root_->addLayout(title_row);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color:#c8d0e0;"_s);
    root_->addWidget(line);

    if (!settings_.scope_note.isEmpty()) {
        auto* note = new QLabel(settings_.scope_note);
        note->setWordWrap(true);
        note->setTextFormat(Qt::RichText);
        note->setStyleSheet(u"background:#fff8e1; color:#7a5a00; border:1px solid #f0d78c; border-radius:4px; "
                            u"padding:4px 6px; font-size:8.5pt;"_s);
        root_->addWidget(note);
    }

    chat_ = new QTextEdit;
    chat_->setReadOnly(true);
    chat_->setStyleSheet(
        u"background:#f8faff; border:1px solid #c8d0e0; border-radius:4px; padding:4px; font-size:9pt;"_s);
    QFont font(u"Segoe UI"_s);
    font.setPointSize(9);
    chat_->setFont(font);
    // The stretch of 1 gives the transcript the spare height when the panel grows; the other rows
    // keep theirs.
    root_->addWidget(chat_, 1);

    auto* message_row = new QHBoxLayout;
    input_ = new QLineEdit;
    input_->setPlaceholderText(settings_.placeholder);
    input_->setStyleSheet(INPUT_SS);
    connect(input_, &QLineEdit::returnPressed, this, &AiChatPanel::send);
    message_row->addWidget(input_);
    send_btn_ = new QPushButton(u"Send"_s);
    send_btn_->setStyleSheet(SEND_SS);
    connect(send_btn_, &QPushButton::clicked, this, &AiChatPanel::send);
    message_row->addWidget(send_btn_);
    root_->addLayout(message_row);

    // The transcript must exist by now, because append_system writes into it. Without a service
    // the panel is still built, and run_worker then answers each send with an error bubble.
    if (settings_.connection.service) {
        append_system(settings_.connection.service->status(api_key_).second);
        settings_.connection.service->warm_up();
    } else {
        append_system(u"The AI service is not available in this window."_s);
    }
    append_system(settings_.welcome);
}

// A running worker is never deleted here: it deletes itself once its thread
// ends, and its reply, which has no receiver any more, is dropped.
AiChatPanel::~AiChatPanel() = default;

// Does nothing by default, so a derived panel overrides it only if it wants to know of a sent
// message.
void AiChatPanel::message_sent(const QString&) {}

// Works on a copy of the view's cursor moved to the end, so a click or selection of the user in
// the transcript does not decide where the bubble lands. The newline closes the bubble's paragraph
// so that the next one starts on its own. Handing the cursor back is what makes
// ensureCursorVisible scroll to the new text.
void AiChatPanel::append_bubble(const QString& text, const QString& style, const QString& prefix)
{
    QTextCursor cursor = chat_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(hmi::ai::bubble_html(text, style, prefix));
    cursor.insertText(u"\n"_s);
    cursor.movePosition(QTextCursor::End);
    chat_->setTextCursor(cursor);
    chat_->ensureCursorVisible();
}

void AiChatPanel::append_user(const QString& text) { append_bubble(text, BUBBLE_USER, u"You"_s); }
void AiChatPanel::append_ai(const QString& text) { append_bubble(text, BUBBLE_AI, u"AI Assistant"_s); }
void AiChatPanel::append_error(const QString& text) { append_bubble(text, BUBBLE_ERR, u"Error"_s); }
void AiChatPanel::append_system(const QString& text) { append_bubble(text, BUBBLE_SYS, QString()); }

// The running worker is not stopped; raising the generation makes its reply stale. For example, a
// request sent at generation 0 finds 1 after a Clear and is dropped. Lowering awaiting_reply_ lets
// the user send again at once, so an old and a new worker may run side by side for a while.
void AiChatPanel::clear_chat()
{
    chat_->clear();
    history_ = List();
    ++generation_;
    awaiting_reply_ = false;
    append_system(u"Chat cleared. Ready for a new task."_s);
}

void AiChatPanel::send()
{
    const QString text = py_strip(input_->text());
    if (text.isEmpty())
        return;
    // Tested before the field is cleared, so a message typed while a reply is due stays there to
    // be sent later.
    if (busy())
        return;
    input_->clear();
    append_user(text);
    message_sent(text);
    history_.append(hmi::ai::chat_message(u"user"_s, Value(text)));
    run_worker();
}

// Expects the history to end with a user turn, either a typed message or tool results. The early
// returns leave awaiting_reply_ false, so the user can send again, and the unsent turn stays in
// the history for the next request.
void AiChatPanel::run_worker()
{
    QString system;
    try {
        system = build_system_prompt();
    } catch (const std::exception& e) {
        print_line(settings_.error_log_header + u"\n"_s + describe_current_exception());
        append_error(QString::fromUtf8(e.what()));
        return;
    }
    if (!settings_.connection.service) {
        append_error(u"The AI service is not available in this window."_s);
        return;
    }
    ToolWorkerOptions options;
    options.api_key = api_key_;
    options.usage_kind = settings_.usage_kind;
    // Asked anew for each request; a connection with no ledger callback gives null.
    std::shared_ptr<UsageLedger> ledger = settings_.connection.ledger ? settings_.connection.ledger() : nullptr;
    // The worker takes its own copy: the panel may append to or empty its
    // history while the request runs.
    auto* worker = new ClaudeToolWorker(settings_.connection.service, std::move(ledger), history_, system,
                                        settings_.tools, options);
    // Captured by value, so the handlers compare the number at sending time with the member as it
    // is when the reply comes. With the panel as context object they run on its thread, and the
    // connections end with it.
    const quint64 generation = generation_;
    connect(worker, &ClaudeToolWorker::replied, this,
            [this, generation](const QString& text, const Value& blocks) { on_finished(generation, text, blocks); });
    connect(worker, &ClaudeToolWorker::error, this,
            [this, generation](const QString& message) { on_error(generation, message); });
    // The worker has no parent, so this connection is what frees it. worker_ is a QPointer and
    // turns null by itself then.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker_ = worker;
    awaiting_reply_ = true;
    worker->start();
}

// The history is left as it was, so the unanswered user turn goes out again with the next message.
void AiChatPanel::on_error(quint64 generation, const QString& message)
{
    if (generation != generation_)
        return;
    awaiting_reply_ = false;
    append_error(message);
}

// Handles one reply and decides whether the loop goes on. A reply with text and two tool calls
// adds an assistant turn and then one user turn holding two results, and starts the next request;
// a reply with text alone adds the assistant turn and ends the loop.
void AiChatPanel::on_finished(quint64 generation, const QString& display_text, const Value& blocks_value)
{
    // A reply to a request sent before Clear belongs to the task that went.
    if (generation != generation_)
        return;
    // Lowered before the work, so every return below leaves the panel ready for input; run_worker
    // raises it again if the loop goes on.
    awaiting_reply_ = false;
    const List blocks = blocks_value.is_list() ? blocks_value.as_list() : List();
    std::vector<hmi::ai::ToolCall> calls;
    try {
        const QString shown = py_strip(display_text);
        if (!shown.isEmpty())
            append_ai(shown);
        // Stored before the calls are extracted and run, because the results must follow the turn
        // that asked for them. A reply without blocks adds no empty turn.
        if (!blocks.empty())
            history_.append(hmi::ai::chat_message(u"assistant"_s, Value(blocks)));
        calls = hmi::ai::tool_calls_of(blocks);
    } catch (const std::exception& e) {
        print_line(settings_.error_log_header + u"\n"_s + describe_current_exception());
        const bool malformed = dynamic_cast<const hmi::ai::MalformedReply*>(&e) != nullptr;
        const QString message = QString::fromUtf8(e.what());
        append_error(u"Internal error: "_s +
                     (malformed ? QString::fromLatin1(hmi::ai::MalformedReply::TYPE_NAME) : u"std::exception"_s) +
                     u": "_s + message);
        // Every tool_use block still gets its answer, or the service would
        // refuse each later request of this conversation.
        List results;
        for (const QString& id : hmi::ai::tool_use_ids_of(blocks))
            results.append(hmi::ai::tool_result(id, u"Error: "_s + message));
        // These answers are only stored. No request starts here, so the model sees them with the
        // user's next message.
        if (!results.empty())
            history_.append(hmi::ai::chat_message(u"user"_s, Value(results)));
        return;
    }
    if (calls.empty())
        return;

    List results;
    QStringList actions;
    for (const hmi::ai::ToolCall& call : calls) {
        ToolOutcome outcome;
        // Each call has its own handler, so one that throws yields a failed result and the calls
        // after it still run.
        try {
            outcome = execute_tool(call.name, call.input);
        } catch (const std::exception& e) {
            if (!settings_.tool_error_tag.isEmpty())
                print_line(u"["_s + settings_.tool_error_tag + u" Tool '"_s + call.name + u"' Error]\n"_s +
                           describe_current_exception());
            outcome = hmi::ai::failed_tool(call.name, QString::fromUtf8(e.what()));
            // The model reads the field's name; the user reads what is wrong.
            if (dynamic_cast<const hmi::ai::MissingInput*>(&e))
                outcome.human = hmi::ai::warning_line(call.name + u" failed: the required argument "_s +
                                                      QString::fromUtf8(e.what()) + u" is missing"_s);
        }
        print_line(settings_.tool_log_prefix + call.name + u"("_s +
                   QString::fromUtf8(json_dump_compact(Value(call.input))) + u")"_s + settings_.tool_log_arrow +
                   outcome.result);
        // The id pairs the result with its call; a failed call is answered too, so there are as
        // many results as calls.
        results.append(hmi::ai::tool_result(call.id, outcome.result));
        actions << outcome.human;
    }
    if (!actions.isEmpty())
        append_system(actions.join(u'\n'));
    history_.append(hmi::ai::chat_message(u"user"_s, Value(results)));
    // Not a growing recursion: run_worker starts a thread and returns, and the next reply enters
    // on_finished through a new signal.
    run_worker();
}

}  // namespace hmi::widgets::ai
