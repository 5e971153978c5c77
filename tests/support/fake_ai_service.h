// An AI service of our own for tests: an HTTP/1.1 server on 127.0.0.1 at a
// free port, on its own thread, started per test. It takes any request
// (the Messages API's POST /v1/messages?beta=true, the gateway's
// "/v1/tornelo/usage" and "/v1/tornelo/credits/link", or anything else),
// records it, and answers what the test's script returns for it. It refuses
// no field: each test asserts what it expects of the recorded requests.
//
// A script is a function of the recorded request returning the reply: status,
// headers, body, a delay, a hold until the test releases it, or a close after
// part of the body. With Tls::On it runs behind QSslServer with the test
// certificate under tests/data/ai, which a client trusts through
// client_tls(), never by ignoring errors.
//
// Each connection carries one request and is closed after the answer.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace hmi::test {

struct AiRequest {
    QByteArray method;
    QString path;   // without the query
    QString query;  // without the "?"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    // The body parsed as JSON (null when it is none).
    Value json() const;
    QByteArray header(const QByteArray& lower_name) const { return headers.value(lower_name); }
};

struct AiReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added unless given here
    QByteArray body;
    std::chrono::milliseconds delay{0};  // before the answer is sent
    bool hold = false;                   // sent only when the test calls release()
    // Send the head and this many bytes of the body, then close.
    std::optional<qsizetype> close_after;
    // Close the connection without any answer.
    bool close_at_once = false;

    static AiReply json(const Value& v, int status = 200);
    static AiReply text(const QByteArray& body, int status, const QByteArray& content_type = "text/plain");
};

// Blocks and replies of the Messages API.
Dict text_block(const QString& text);
Dict thinking_block(const QString& thinking, const QString& signature);
Dict tool_use_block(const QString& id, const QString& name, const Value& input);
Dict usage_record(std::int64_t input, std::int64_t output, std::int64_t cache_read = 0,
                  std::int64_t cache_write = 0);
// A create-message reply with these blocks, stop reason and usage.
AiReply message_reply(const List& content, const QString& stop_reason = QStringLiteral("end_turn"),
                      const Value& usage = Value(usage_record(10, 5)));
// A Messages API error answer: {"type": "error", "error": {"type", "message"}}.
AiReply api_error(int status, const QString& message);

class FakeAiService {
public:
    using Script = std::function<AiReply(const AiRequest&)>;
    enum class Tls { Off, On };

    explicit FakeAiService(Script script = {}, Tls tls = Tls::Off);
    ~FakeAiService();
    FakeAiService(const FakeAiService&) = delete;
    FakeAiService& operator=(const FakeAiService&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    QString url() const;
    // Replaces the script for the requests that come after.
    void set_script(Script script);

    std::vector<AiRequest> requests() const;
    qsizetype request_count() const;
    // Waits (without processing the caller's events) until this many
    // requests have arrived; false at the deadline.
    bool wait_for_requests(qsizetype n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Replies held by their script that wait for release().
    qsizetype held() const;
    bool wait_for_held(qsizetype n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Sends every held reply.
    void release();
    // Connections whose answer has been written and closed.
    qsizetype answered() const;
    bool wait_for_answered(qsizetype n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // TLS settings that trust the test certificate.
    static QSslConfiguration client_tls();
    // A loopback port on which nothing listens (just closed).
    static std::uint16_t closed_port();

    struct Impl;

private:
    friend struct Impl;
    bool wait(const std::function<bool()>& pred, std::chrono::milliseconds deadline) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    std::vector<AiRequest> requests_;
    qsizetype held_ = 0;
    qsizetype answered_ = 0;
    Tls tls_;
    std::uint16_t port_ = 0;
    QThread* thread_ = nullptr;
    Impl* impl_ = nullptr;  // lives on thread_
};

}  // namespace hmi::test
