// A hostile AI service cannot make the client hold an answer without bound
// or wait on it for ever: an endless chunked answer and a huge announced
// length are refused once they pass the size bound, with the memory of the
// process measured; an answer trickling in a byte at a time ends at the
// whole exchange's deadline, though bytes never stop moving.
#include "ai_test_env.h"

#include "support/loopback_server.h"

#include <QFile>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace hmi {
namespace {

// An HTTP peer that reads one request and answers it badly.
class HostileService : public test::LoopbackServer {
public:
    enum class Mode { EndlessChunked, HugeLength, Trickle };
    // `cap`: the body bytes sent at most, after which the answer ends (so a
    // client without bounds still comes back, holding all of it).
    HostileService(Mode mode, qint64 cap) : mode_(mode), cap_(cap) { start(); }
    ~HostileService() override { stop(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port()); }
    qint64 sent() const { return sent_.load(); }
    // The client hung up before the whole answer was sent.
    bool left_early() const { return left_early_.load(); }
    qint64 cap() const { return cap_; }

private:
    void serve_connection(int fd) override
    {
        if (!read_request(fd))
            return;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (mode_ == Mode::EndlessChunked)
            head += "Transfer-Encoding: chunked\r\n\r\n";
        else if (mode_ == Mode::HugeLength)
            head += "Content-Length: 3000000000\r\n\r\n";
        else
            head += "Content-Length: " + QByteArray::number(cap_) + "\r\n\r\n";
        if (!send_all(fd, head))
            return;
        const QByteArray block(64 * 1024, ' ');
        const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
        // The trickle's body is a valid reply, padded in front with blanks.
        const QByteArray reply = "{\"content\":[],\"usage\":{}}";
        while (sent_ < cap_) {
            bool ok = false;
            if (mode_ == Mode::EndlessChunked) {
                ok = send_all(fd, chunk);
                sent_ += block.size();
            } else if (mode_ == Mode::HugeLength) {
                ok = send_all(fd, block);
                sent_ += block.size();
            } else {
                const qint64 at = sent_.load();
                const qint64 pad = cap_ - reply.size();
                ok = send_all(fd, QByteArray(1, at < pad ? ' ' : reply[at - pad]));
                ++sent_;
                // The pace of the trickle: the next byte comes when the
                // client has not hung up within 20 ms.
                if (ok && client_gone(fd, 20))
                    ok = false;
            }
            if (!ok) {
                left_early_ = true;
                return;
            }
        }
        if (mode_ == Mode::EndlessChunked)
            send_all(fd, "0\r\n\r\n");
        for (int i = 0; i < 40 && !stopping() && !client_gone(fd, 50); ++i) {
        }
    }

    bool read_request(int fd)
    {
        QByteArray in;
        char c = 0;
        while (!in.endsWith("\r\n\r\n")) {
            if (!read_exact(fd, &c, 1))
                return false;
            in += c;
        }
        qint64 length = 0;
        for (const QByteArray& line : in.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        QByteArray body(length, '\0');
        return length == 0 || read_exact(fd, body.data(), int(length));
    }

    // Sends all of it, unless the client goes or the peer is stopped.
    bool send_all(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd pf{fd, POLLOUT, 0};
            if (stopping())
                return false;
            if (::poll(&pf, 1, 50) <= 0)
                continue;
            if (pf.revents & (POLLERR | POLLHUP))
                return false;
            const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (n > 0)
                done += n;
        }
        return true;
    }

    // Whether the client closes its side within `ms`.
    static bool client_gone(int fd, int ms)
    {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, ms) <= 0)
            return false;
        char c = 0;
        return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
    }

    Mode mode_;
    qint64 cap_;
    std::atomic<qint64> sent_{0};
    std::atomic<bool> left_early_{false};
};

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
qint64 status_kb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// How far the process's resident memory rose above where it stood while
// `fn` ran, in bytes: the peak mark is reset first where the system allows.
template <typename Fn>
qint64 peak_growth(Fn&& fn)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = std::max(status_kb("VmRSS"), qint64(0));
    fn();
    return (status_kb("VmHWM") - before) * 1024;
}

const Value REQUEST = Dict{{QStringLiteral("model"), QStringLiteral("m")}, {QStringLiteral("messages"), List()}};

class AiReplyBounds : public ::testing::Test {
protected:
    AiServiceOptions options(const QString& url)
    {
        AiServiceOptions o = test::loopback_options(env, url);
        o.max_reply_bytes = BOUND;
        return o;
    }
    // What a request to `url` ends with: "ok" or the error's kind and text.
    QString message_outcome(AiService& service)
    {
        try {
            service.make_client()->create_message(REQUEST);
            return QStringLiteral("ok");
        } catch (const AiRequestError& e) {
            return e.kind_name() + QStringLiteral(": ") + e.description();
        }
    }

    static constexpr qint64 BOUND = 1024 * 1024;
    // What a client without a bound would hold: far above the bound and
    // the memory that the bounded exchange may churn through.
    static constexpr qint64 CAP = 192 * 1024 * 1024;
    test::TestEnvironment env;
};

TEST_F(AiReplyBounds, AnAnswerPastTheSizeBoundIsRefusedWithoutBeingHeld)
{
    {
        // The network classes' own start-up is not the answer's memory.
        test::FakeAiService warm([](const test::AiRequest&) { return test::message_reply({}); });
        AiService service(options(warm.url()));
        ASSERT_EQ(message_outcome(service), QStringLiteral("ok"));
    }
    for (const auto mode : {HostileService::Mode::EndlessChunked, HostileService::Mode::HugeLength}) {
        SCOPED_TRACE(int(mode));
        HostileService peer(mode, CAP);
        AiService service(options(peer.url()));
        QString outcome;
        const qint64 growth = peak_growth([&] { outcome = message_outcome(service); });
        EXPECT_EQ(outcome, QStringLiteral("ResponseTooLargeError: the answer of ") + peer.url() +
                               QStringLiteral(" is larger than 1 MB and was not read"));
        EXPECT_LT(growth, 64 * 1024 * 1024);
        EXPECT_TRUE(test::wait_until([&] { return peer.left_early(); }));
        EXPECT_LT(peer.sent(), CAP);
    }
    // The account calls share the bound.
    HostileService peer(HostileService::Mode::HugeLength, CAP);
    AiService service(options(peer.url()));
    try {
        service.account();
        ADD_FAILURE();
    } catch (const AIUnavailable& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The AI service gave an answer larger than 1 MB; it was not read."));
    }
}

TEST_F(AiReplyBounds, AnAnswerThatTricklesInEndsAtTheDeadline)
{
    // A byte every 20 ms keeps the idle time-out from ever running out; the
    // whole answer would take some 16 s.
    constexpr qint64 bytes = 800;
    {
        HostileService peer(HostileService::Mode::Trickle, bytes);
        AiServiceOptions o = options(peer.url());
        o.transfer_timeout = std::chrono::seconds(30);
        o.request_deadline = std::chrono::milliseconds(300);
        AiService service(o);
        EXPECT_EQ(message_outcome(service),
                  QStringLiteral("TimeoutError: no answer from ") + peer.url() + QStringLiteral(" in time"));
        EXPECT_TRUE(test::wait_until([&] { return peer.left_early(); }));
        EXPECT_LT(peer.sent(), bytes);
    }
    HostileService peer(HostileService::Mode::Trickle, bytes);
    AiServiceOptions o = options(peer.url());
    o.account_timeout = std::chrono::milliseconds(300);
    AiService service(o);
    try {
        service.account();
        ADD_FAILURE();
    } catch (const AIUnavailable& e) {
        EXPECT_EQ(e.message(), service.unreachable_message());
    }
    EXPECT_TRUE(test::wait_until([&] { return peer.left_early(); }));
    EXPECT_LT(peer.sent(), bytes);
}

}  // namespace
}  // namespace hmi
