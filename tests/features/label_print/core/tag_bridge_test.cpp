// The label tag bridge on a real loopback socket: exact bytes through a raw
// socket, Debian's curl as an independent client, the engine's own client
// with its discovery rules, and the HMI tag driver on both transports.
#include "features/label_print/core/engine/bridge_client.h"
#include "features/label_print/core/engine/hmi_tag_driver.h"
#include "features/label_print/core/engine/tag_bridge.h"

#include "core/json.h"
#include "support/heap_peak.h"
#include "support/loopback_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <set>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;

// The owner's side of a bridge: a small tag table and a record of every
// call, read on the test's thread once the reply is in.
struct Owner {
    // Taken by the callables, since requests run on the bridge's threads and an accepted write is
    // recorded on yet another thread while the test looks on from its own.
    mutable std::mutex mutex;
    QHash<QString, Value> values{{u"A"_s, Value(1)},
                                 {u"Inf"_s, Value(std::numeric_limits<double>::infinity())},
                                 {u"Arr"_s, Value(List{Value(1), Value(2), Value(3)})},
                                 {u"It's"_s, Value("q")}};
    QString project = u"Caf\u00e9"_s;
    mutable int reads = 0;
    QList<QStringList> subscribes;
    QList<QPair<QString, Value>> writes;
    QList<Value> assigns;
    // Set: the next read waits for `release` and then marks `finished`.
    std::promise<void>* entered = nullptr;
    std::shared_future<void> release;
    // Atomic because it is set on the thread that serves the read and loaded on the one that
    // called stop.
    std::atomic<bool> finished{false};

    // The callables hold a pointer to this Owner, so it must outlive any bridge built from them.
    // With `optional` false the two label callables stay empty, and the bridge then answers the
    // label project path as not found.
    BridgeCallables callables(bool optional = true)
    {
        BridgeCallables c;
        c.list_tags = [this] {
            const std::lock_guard lock(mutex);
            return List{Value(Dict{{"name", Value("A")}, {"data_type", Value("INT")}, {"value", values[u"A"_s]}}),
                        Value(Dict{{"name", Value("Inf")}, {"value", values[u"Inf"_s]}}),
                        Value(Dict{{"name", Value("Bare")}, {"data_type", Value("BOOL")}})};
        };
        c.read = [this](const QString& name) -> std::optional<Value> {
            // The pointer is cleared right after use, because a promise can be set only once and a
            // second read would throw. The wait happens before the lock is taken, so a held read
            // does not block the other callables.
            if (entered) {
                entered->set_value();
                entered = nullptr;
                release.wait();
                finished = true;
            }
            const std::lock_guard lock(mutex);
            ++reads;
            // These names are in no table but must count as known. A write to one of them then
            // gets as far as the write callable and is answered with its refusal, not with
            // "Unknown HMI tag".
            if (name == u"_SysTime" || name.endsWith(u".Reconnect"))
                return Value(false);
            if (!values.contains(name))
                return std::nullopt;
            return values[name];
        };
        c.write = [this](const QString& name, const Value& value, const WriteAnswer& answer) {
            // As the window's write callable: system and device tags at once.
            if (name == u"_SysTime" || name.endsWith(u".Reconnect"))
                throw RuntimeError(u"Write to '"_s + name + u"' refused: system tags cannot be written by the label designer."_s);
            // Its write path on a thread of its own, answering later: a
            // text is no value of A's, and neither is a number past 100.
            std::thread([this, name, value, answer] {
                // A value that gives no number counts as 0 here, so a null is accepted and
                // recorded, which the write test uses; 1000 and "abc" are refused.
                if (value.is_string() || value.to_double().value_or(0) > 100) {
                    answer(u"Value "_s + value.to_text() + u" is not valid for "_s + name);
                    return;
                }
                {
                    // The lock ends with this block, before the answer is given. The reply
                    // therefore goes out only once the write is recorded, and a test that has its
                    // reply finds the entry there.
                    const std::lock_guard lock(mutex);
                    writes.append({name, value});
                }
                answer(std::nullopt);
            }).detach();
        };
        c.subscribe = [this](const QStringList& names) {
            const std::lock_guard lock(mutex);
            subscribes.append(names);
        };
        c.project_name = [this] { return project; };
        if (optional) {
            c.label_status = [] {
                return Dict{{"assigned", Value(true)}, {"name", Value("Carton")}, {"from_file", Value(false)},
                            {"running", Value(false)},  {"print_count", Value(0)},   {"last_error", Value()}};
            };
            c.assign_label = [this](const Value& payload) {
                const std::lock_guard lock(mutex);
                assigns.append(payload);
            };
        }
        return c;
    }
};

// The in-process read and write, as the window hands them to the label
// engine: an unknown name thrown, the write's answer waited for and a
// refusal thrown.
std::function<Value(const QString&)> provider_read(const BridgeCallables& c)
{
    // Only the one callable is copied, so the function may outlive `c`, but not the Owner that the
    // callable points to.
    return [read = c.read](const QString& name) {
        if (std::optional<Value> value = read(name))
            return *value;
        // Thrown with the bare name; the driver test expects "Unknown HMI tag 'Tank_Level'" from
        // read_tag, so the sentence around the name is not made here.
        throw NotFoundError(name);
    };
}

std::function<void(const QString&, const Value&)> provider_write(const BridgeCallables& c)
{
    return [write = c.write](const QString& name, const Value& value) {
        // Shared, because the answer may still be inside set_value on its own thread when the
        // waiting side has its result and leaves; the lambda's copy keeps the promise alive until
        // then. A promise cannot be copied either, which a std::function needs of what it holds.
        auto verdict = std::make_shared<std::promise<std::optional<QString>>>();
        write(name, value, [verdict](const std::optional<QString>& refusal) { verdict->set_value(refusal); });
        // Blocks until the answer is given. When the write throws at once, as for system tags,
        // this line is not reached and the exception goes straight to the caller.
        if (const std::optional<QString> refusal = verdict->get_future().get())
            throw RuntimeError(*refusal);
    };
}

// One request on a fresh connection; everything the server sent back.
QByteArray exchange(int port, const QByteArray& bytes, const QString& host = u"127.0.0.1"_s)
{
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    // A text in place of a reply, so that tests for a closed port can check for the leading
    // "refused".
    if (!socket.waitForConnected(hmi::test::HANG_GUARD_MS))
        return "refused: " + socket.errorString().toUtf8();
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray out;
    // The server ends each reply by closing, so the loop runs until the connection is gone, or
    // gives up after 10 s without data.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        out += socket.readAll();
    // The last bytes can arrive together with the close. The loop then stops on the changed state,
    // and what is still buffered would be lost without this read.
    return out + socket.readAll();
}

QByteArray request(const QByteArray& method, const QByteArray& path, const QString& token,
                   const QByteArray& body = QByteArray(), const QByteArray& header = "X-Bridge-Token")
{
    QByteArray r = method + ' ' + path + " HTTP/1.0\r\n";
    // A null token leaves the header out altogether, which is a different case from a token that
    // is sent and wrong.
    if (!token.isNull())
        r += header + ": " + token.toLatin1() + "\r\n";
    // Only a POST announces its length. The body is appended for any method, so a GET can carry
    // bytes that it does not declare.
    if (method == "POST")
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

Answer split(const QByteArray& reply)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    Answer a;
    a.head = reply.left(end);
    a.body = reply.mid(end + 4);
    // "HTTP/1.0 " is nine characters long, so the three digits of the status start at index 9.
    a.status = reply.mid(9, 3).toInt();
    return a;
}

class TagBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bridge.start()); }
    Answer ask(const QByteArray& method, const QByteArray& path, const QByteArray& body = QByteArray())
    {
        return split(exchange(bridge.port(), request(method, path, bridge.token(), body)));
    }

    // Declared before the bridge so that it is destroyed after it: the bridge calls into the owner
    // until it has stopped.
    Owner owner;
    TagBridgeServer bridge{owner.callables()};
};

TEST_F(TagBridgeTest, EveryReplyIsOneLineOfAsciiJsonInOneHttp10Reply)
{
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(bridge.token()).hasMatch());
    // This second server is never started, so a token exists from construction on, and two servers
    // do not share one.
    EXPECT_NE(TagBridgeServer(owner.callables()).token(), bridge.token());
    EXPECT_EQ(bridge.url(), u"http://127.0.0.1:%1"_s.arg(bridge.port()));

    const QByteArray raw = exchange(bridge.port(), request("GET", "/ping", bridge.token()));
    const QByteArray body = R"({"ok": true, "project": "Caf\u00e9"})";
    const QRegularExpression head(
        u"^HTTP/1.0 200 OK\r\nServer: [^\r]+\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"
        "Content-Type: application/json\r\nContent-Length: %1\r\n\r\n$"_s.arg(body.size()));
    EXPECT_TRUE(head.match(QString::fromLatin1(raw.left(raw.size() - body.size()))).hasMatch()) << raw.constData();
    EXPECT_TRUE(raw.endsWith(body)) << raw.constData();

    // A value that JSON cannot carry goes as text; a real stays a real.
    EXPECT_EQ(ask("GET", "/tags").body,
              R"({"project": "Caf\u00e9", "tags": [{"name": "A", "data_type": "INT", "value": 1}, )"
              R"({"name": "Inf", "value": "inf"}, {"name": "Bare", "data_type": "BOOL", "value": null}]})");
    EXPECT_EQ(jsonable(Value(std::nan(""))), Value("nan"));
    EXPECT_EQ(jsonable(Value(-std::numeric_limits<double>::infinity())), Value("-inf"));
    EXPECT_EQ(jsonable(Value(5.0)), Value(5.0));
    EXPECT_EQ(bridge_json(Dict{{"v", Value(5.0)}}), R"({"v": 5.0})");
    // A list is no plain JSON value for a tag, so it goes as its text "[1, 2, 3]", in the same way
    // as the infinity beside it goes as "inf".
    EXPECT_EQ(ask("POST", "/read", R"({"names": ["Arr", "Inf"]})").body,
              R"({"values": {"Arr": "[1, 2, 3]", "Inf": "inf"}, "unknown": []})");
    EXPECT_EQ(ask("GET", "/label-project").body,
              R"({"project": "Caf\u00e9", "assigned": true, "name": "Carton", "from_file": false, )"
              R"("running": false, "print_count": 0, "last_error": null})");
}

TEST_F(TagBridgeTest, NoTokenNoAnswerOnAnyPathBeforeABodyIsRead)
{
    struct Case {
        QByteArray method, path;
        QString token;
        QByteArray header = "X-Bridge-Token";
    };
    // Same length and same characters but for the first one, so the refusal cannot come from the
    // length. The table adds a token one character short, one a character too long, and a header
    // name with one letter more.
    const QString wrong = QString(bridge.token()).replace(0, 1, bridge.token()[0] == u'a' ? u'b' : u'a');
    for (const Case& c : {Case{"GET", "/ping", QString()}, Case{"GET", "/nowhere", wrong},
                          Case{"POST", "/write", wrong}, Case{"POST", "/nowhere", QString()},
                          Case{"GET", "/tags", bridge.token().left(31)}, Case{"GET", "/tags", bridge.token() + u"0"_s},
                          Case{"GET", "/ping", bridge.token(), "X-Bridge-Tokens"}}) {
        // Paths that do not exist get the same 403 as those that do, so a caller without the token
        // cannot tell from the reply which ones there are.
        const Answer a = split(exchange(bridge.port(), request(c.method, c.path, c.token, "{}", c.header)));
        EXPECT_EQ(a.status, 403) << c.method.constData() << ' ' << c.path.constData();
        EXPECT_EQ(a.body, R"({"detail": "bad bridge token"})");
    }
    // A body declared and never sent: the refusal comes at once.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(bridge.port()));
    ASSERT_TRUE(socket.waitForConnected(hmi::test::HANG_GUARD_MS));
    socket.write("POST /write HTTP/1.0\r\nContent-Length: 100000\r\n\r\n");
    ASSERT_TRUE(socket.waitForReadyRead(hmi::test::HANG_GUARD_MS));
    // The reply may come in several pieces; reading at the first one could cut even the status
    // line short.
    test::wait_until([&] { return socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 200; });
    EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.0 403 Forbidden\r\n"));

    // The header's name in any case; a value outside ASCII is refused.
    EXPECT_EQ(split(exchange(bridge.port(), request("GET", "/ping", bridge.token(), {}, "x-bridge-token"))).status, 200);
    // The token in this request is right. It is the note's bytes outside ASCII that bring the 403,
    // though they are in a header that the bridge has no use for.
    EXPECT_EQ(split(exchange(bridge.port(), "GET /ping HTTP/1.0\r\nX-Bridge-Token: " + bridge.token().toLatin1() +
                                                "\r\nX-Note: caf\xc3\xa9\r\n\r\n"))
                  .status,
              403);
    EXPECT_EQ(owner.reads, 0);
}

// Sends a head and a body far larger than the kernel buffers on a plain
// blocking socket, as a client that only reads once all is sent; whether
// all went out, and everything read back until the bridge closed.
std::pair<bool, QByteArray> send_all_then_read(int port, const QByteArray& head, qint64 body_size)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits both directions to 10 s: if the bridge stopped taking in the body, the send would
    // fail and be reported, where a plain blocking socket would hang the test.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {false, "refused"};
    }
    const QByteArray chunk(1 << 20, 'x');
    // MSG_NOSIGNAL makes a write to a closed connection return an error; without it the signal for
    // a broken pipe would end the whole test program.
    bool sent = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
    for (qint64 left = body_size; sent && left > 0; left -= chunk.size())
        sent = ::send(fd, chunk.constData(), size_t(std::min<qint64>(left, chunk.size())), MSG_NOSIGNAL) > 0;
    QByteArray got;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, qsizetype(n));
    ::close(fd);
    return {sent, got};
}

TEST_F(TagBridgeTest, ARefusalReachesAClientStillSendingItsBody)
{
    // The reply comes before the body is read; the bridge takes the rest
    // of what the client sends, so no reset cuts the reply off.
    const qint64 big = qint64(64) << 20;
    const QByteArray token = "X-Bridge-Token: " + bridge.token().toLatin1() + "\r\n";
    struct Case {
        const char* what;
        QByteArray head;
        QByteArray status_line;
    };
    for (const Case& c : {Case{"wrong token", "POST /write HTTP/1.0\r\nX-Bridge-Token: nope\r\nContent-Length: " +
                                                   QByteArray::number(big) + "\r\n\r\n",
                               "HTTP/1.0 403 Forbidden\r\n"},
                          Case{"over the cap", "POST /read HTTP/1.0\r\n" + token + "Content-Length: " +
                                                   QByteArray::number(big) + "\r\n\r\n",
                               "HTTP/1.0 500 Internal Server Error\r\n"}}) {
        // `sent` shows that the bridge went on taking bytes after its refusal, and the reply that
        // none of it was lost. Either alone would pass with half of the behaviour missing.
        const auto [sent, reply] = send_all_then_read(bridge.port(), c.head, big);
        EXPECT_TRUE(sent) << c.what;
        EXPECT_TRUE(reply.startsWith(c.status_line)) << c.what << ": " << reply.left(200).constData();
    }
    EXPECT_EQ(owner.reads, 0);
}

// A raw connection to the bridge that has sent `bytes`; -1 when refused.
int open_raw(int port, const QByteArray& bytes = QByteArray())
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An empty `bytes` only connects. The caller owns the returned socket and has to close it; on
    // failure it is closed here.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        (!bytes.isEmpty() && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the bridge has closed the connection (an end or a reset).
bool closed_by_bridge(int fd)
{
    // With a time-out of 0 this is a look at the present state and never waits, so callers that
    // expect a close have to poll it.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c = 0;
    // Peeking leaves the byte in place for a later read. A refused connection may hold its unread
    // 403 reply, so recv finds data even though the other side has closed; the hang-up flags catch
    // that case.
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Everything the bridge sends until it closes (10 s at most).
QByteArray read_to_end(int fd)
{
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray got;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, qsizetype(n));
    return got;
}

int count_closed(const std::vector<int>& fds)
{
    return int(std::count_if(fds.begin(), fds.end(), closed_by_bridge));
}

TEST(TagBridgeBounds, ConnectionsWithoutTheTokenGiveWayAndNeverKeepOutTheClientWithIt)
{
    Owner owner;
    BridgeLimits limits;
    limits.max_connections = 8;
    limits.read_deadline = std::chrono::minutes(5);  // only the bound closes a connection here
    TagBridgeServer bridge(owner.callables(), limits);
    ASSERT_TRUE(bridge.start());
    const QByteArray token = "X-Bridge-Token: " + bridge.token().toLatin1() + "\r\n";
    std::vector<int> fds;
    // Runs on every way out, including a failed ASSERT, and before the bridge is destroyed, since
    // it is declared after it.
    const auto close_all = qScopeGuard([&] {
        for (const int fd : fds)
            ::close(fd);
    });

    // Connections that never finish their heads, or send a wrong token and
    // keep their side open: past the bound the oldest of them are closed,
    // and between them the client with the token is served every time.
    std::vector<int> idle;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 20; ++i) {
            // The odd ones never end their head, the even ones end it with a wrong token. Neither
            // kind has shown the token, so both must give way.
            const int fd = open_raw(bridge.port(), i % 2 ? "GET /ping HTTP/1.0\r\n"
                                                         : "GET /ping HTTP/1.0\r\nX-Bridge-Token: nope\r\n\r\n");
            ASSERT_GE(fd, 0);
            idle.push_back(fd);
            fds.push_back(fd);
        }
        EXPECT_EQ(split(exchange(bridge.port(), request("GET", "/ping", bridge.token()))).status, 200) << round;
        // At most 8 may stay open: after the first round at least 12 of 20 are closed, after the
        // fourth at least 72 of 80. Polled, because the closing happens on the bridge's side in
        // its own time.
        EXPECT_TRUE(test::wait_until([&] { return count_closed(idle) >= int(idle.size()) - limits.max_connections; }))
            << count_closed(idle) << " of " << idle.size() << " closed";
    }

    // Connections that showed the token and are still sending their bodies
    // are not closed for a newcomer: at the bound the newcomer waits in the
    // system's queue, and is served once one of them has been answered.
    std::vector<int> holders;
    for (int i = 0; i < limits.max_connections; ++i) {
        // Thirteen bytes are declared and only the opening brace is sent, so the head with its
        // token is complete while the request stays in progress. The twelve bytes sent further
        // down finish it.
        const int fd = open_raw(bridge.port(), "POST /read HTTP/1.0\r\n" + token + "Content-Length: 13\r\n\r\n{");
        ASSERT_GE(fd, 0);
        holders.push_back(fd);
        fds.push_back(fd);
    }
    // Eight connections with the token fill the bound completely, so not one of the idle ones can
    // be left.
    EXPECT_TRUE(test::wait_until([&] { return count_closed(idle) == int(idle.size()); }));
    // The connect succeeds although the bridge has no room, because the system completes it and
    // queues it. That is why the checks look for a close and not for a refusal.
    const int late = open_raw(bridge.port(), request("GET", "/ping", bridge.token()));
    ASSERT_GE(late, 0);
    fds.push_back(late);
    EXPECT_EQ(count_closed(holders), 0);
    EXPECT_FALSE(closed_by_bridge(late));
    for (const int fd : holders) {
        const QByteArray rest = R"("names": []})";
        ASSERT_EQ(::send(fd, rest.constData(), size_t(rest.size()), MSG_NOSIGNAL), rest.size());
        const QByteArray got = read_to_end(fd);
        EXPECT_TRUE(got.startsWith("HTTP/1.0 200 OK\r\n")) << got.left(200).constData();
    }
    EXPECT_EQ(split(read_to_end(late)).status, 200);
    EXPECT_EQ(split(exchange(bridge.port(), request("GET", "/ping", bridge.token()))).status, 200);
}

TEST(TagBridgeBounds, ManyClientsWithTheTokenAndLargeBodiesStayWithinTheBodiesBoundInAll)
{
    Owner owner;
    BridgeLimits limits;
    limits.max_body = 1 << 20;
    // Room for two bodies of the largest size at a time; the other clients have to wait their turn
    // and still be answered.
    limits.max_bodies = 2 << 20;
    TagBridgeServer bridge(owner.callables(), limits);
    ASSERT_TRUE(bridge.start());
    // One body of the largest size taken, the same bytes for every client.
    QByteArray body = R"({"names": ["A"]})";
    // Blanks after the object are valid JSON, so the body reaches the full size while its meaning
    // stays a single name.
    body += QByteArray(limits.max_body - body.size(), ' ');
    const QByteArray head = "POST /read HTTP/1.0\r\nX-Bridge-Token: " + bridge.token().toLatin1() +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    constexpr int CLIENTS = 24;
    // Sized before the threads start, and each thread appends to its own element only, so no lock
    // is needed.
    std::vector<QByteArray> replies(CLIENTS);
    std::size_t peak = 0;
    {
        const test::HeapPeak heap;
        std::vector<std::thread> clients;
        for (int i = 0; i < CLIENTS; ++i)
            clients.emplace_back([&, i] {
                const int fd = open_raw(bridge.port(), head);
                if (fd < 0)
                    return;
                // Clients wait for their turn inside send while the bridge leaves their bodies
                // unread, so this limit has to cover the whole queue before them, not one request.
                timeval wait{20, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                for (qsizetype at = 0; at < body.size();) {
                    const ssize_t n = ::send(fd, body.constData() + at, size_t(body.size() - at), MSG_NOSIGNAL);
                    // A failed send is not reported here; the client goes on to read, and a
                    // missing reply shows in the comparison after the threads are joined.
                    if (n <= 0)
                        break;
                    at += n;
                }
                char buffer[4096];
                for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    replies[std::size_t(i)].append(buffer, qsizetype(n));
                ::close(fd);
            });
        for (std::thread& client : clients)
            client.join();
        // Read after all the clients have ended but inside the scope of the measurement. With the
        // limits above, 24 bodies would come to 24 MiB, while the bound checked below is 2 + 3 = 5
        // MiB.
        peak = heap.above_start();
    }
    for (int i = 0; i < CLIENTS; ++i)
        EXPECT_EQ(split(replies[std::size_t(i)]).body, R"({"values": {"A": 1}, "unknown": []})") << i;
    // The bodies let in, and what taking in one of them needs (its copy, its
    // text while parsed), with the heads and small buffers of the rest: far
    // below one body per client.
    EXPECT_LT(peak, std::size_t(limits.max_bodies + 3 * limits.max_body)) << peak;
}

TEST_F(TagBridgeTest, PathsMatchExactlyAndMethodsHaveTheirOwnSets)
{
    // A query, a trailing slash, an escaped letter and capitals each make another path, as nothing
    // is decoded or folded before the comparison. The last one exists, but for POST only.
    for (const char* path : {"/tags?x=1", "/tags/", "/%74ags", "/TAGS", "/read"})
        EXPECT_EQ(ask("GET", path).body, R"({"detail": "not found"})") << path;
    EXPECT_EQ(ask("POST", "/ping", "{}").status, 404);
    EXPECT_EQ(ask("POST", "/nowhere", "[1]").status, 404);
    // The body is read before the path: a broken one fails anywhere.
    const Answer broken = ask("POST", "/nowhere", "{oops");
    EXPECT_EQ(broken.status, 500);
    EXPECT_TRUE(broken.body.startsWith(R"({"detail": ")")) << broken.body.constData();
    // A method other than the two served is turned away before the JSON replies: status 501 and a
    // head without their content type.
    const Answer put = split(exchange(bridge.port(), request("PUT", "/ping", bridge.token())));
    EXPECT_EQ(put.status, 501);
    EXPECT_FALSE(put.head.contains("application/json"));

    struct Bad {
        QByteArray head;
        QByteArray detail;
    };
    const QByteArray token = "X-Bridge-Token: " + bridge.token().toLatin1() + "\r\n";
    for (const Bad& b : {Bad{"Content-Length: -5\r\n", "negative Content-Length"},
                         Bad{"Content-Length: five\r\n", "invalid literal for int() with base 10: 'five'"},
                         Bad{"Content-Length: 99999999999\r\n", "request body too large (limit 4194304 bytes)"}}) {
        // No body follows any of these heads. The length is judged on its own, so the refusal must
        // come without waiting for bytes.
        const Answer a = split(exchange(bridge.port(), "POST /read HTTP/1.0\r\n" + token + b.head + "\r\n"));
        EXPECT_EQ(a.status, 500) << b.head.constData();
        EXPECT_EQ(a.body, R"({"detail": ")" + b.detail + R"("})");
    }
    // A text is not taken as a list of its letters, null does not count as an empty list, and the
    // body itself has to be an object. Each fails before a single tag is read.
    for (const char* names : {R"({"names": "AB"})", R"({"names": 5})", R"({"names": null})", "[1]"})
        EXPECT_EQ(ask("POST", "/read", names).status, 500) << names;
    EXPECT_EQ(owner.reads, 0);
}

TEST_F(TagBridgeTest, ReadsEachNameAndSubscribesTheKnownOnesOnce)
{
    // A POST without a body is taken as an empty object: no names, an empty result and no
    // subscription, but no error.
    EXPECT_EQ(ask("POST", "/read").body, R"({"values": {}, "unknown": []})");
    EXPECT_TRUE(owner.subscribes.isEmpty());

    // Three names lead to three reads, as a repeated one is read again, yet A is in the result
    // once and is subscribed once. One known name is enough for a 200 with the rest under
    // "unknown".
    const Answer aba = ask("POST", "/read", R"({"names": ["A", "B", "A"]})");
    EXPECT_EQ(aba.body, R"({"values": {"A": 1}, "unknown": ["B"]})");
    EXPECT_EQ(owner.reads, 3);
    EXPECT_EQ(owner.subscribes, QList<QStringList>{QStringList{u"A"_s}});

    // With no known name at all the reply is a 404 that tells only the first of them, and nothing
    // is subscribed.
    const Answer none = ask("POST", "/read", R"({"names": ["B", 7]})");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, R"({"detail": "Unknown HMI tag 'B'"})");
    EXPECT_EQ(owner.subscribes.size(), 1);
}

TEST_F(TagBridgeTest, WritesOnlyNamesThatExistAndMayBeWritten)
{
    struct Case {
        QByteArray body;
        int status;
        QByteArray reply;
    };
    // A missing name is treated as the empty one and so is unknown. A name with an apostrophe is
    // put in double quotes, which JSON then escapes. The system tags exist, so their refusal is a
    // 500 and not a 404.
    for (const Case& c :
         {Case{R"({"name": "Nope", "value": 1})", 404, R"({"detail": "Unknown HMI tag 'Nope'"})"},
          Case{R"({"value": 1})", 404, R"({"detail": "Unknown HMI tag ''"})"},
          Case{R"({"name": "It's!"})", 404, R"({"detail": "Unknown HMI tag \"It's!\""})"},
          Case{R"({"name": "_SysTime", "value": "x"})", 500,
               R"({"detail": "Write to '_SysTime' refused: system tags cannot be written by the label designer."})"},
          Case{R"({"name": "Pump.Reconnect", "value": true})", 500,
               R"({"detail": "Write to 'Pump.Reconnect' refused: system tags cannot be written by the label designer."})"}}) {
        const Answer a = ask("POST", "/write", c.body);
        EXPECT_EQ(a.status, c.status) << c.body.constData();
        EXPECT_EQ(a.body, c.reply);
    }
    // What the write path refuses is answered with its refusal, not ok.
    for (const Case& c : {Case{R"({"name": "A", "value": 1000})", 500, R"({"detail": "Value 1000 is not valid for A"})"},
                          Case{R"({"name": "A", "value": "abc"})", 500, R"({"detail": "Value abc is not valid for A"})"}}) {
        const Answer a = ask("POST", "/write", c.body);
        EXPECT_EQ(a.status, c.status) << c.body.constData();
        EXPECT_EQ(a.body, c.reply);
    }
    EXPECT_TRUE(owner.writes.isEmpty());
    // A write without a value is passed on as null and not refused; the check on the first
    // recorded write depends on it.
    EXPECT_EQ(ask("POST", "/write", R"({"name": "A"})").body, R"({"ok": true})");
    EXPECT_EQ(ask("POST", "/write", R"({"name": "A", "value": 2.5})").status, 200);
    ASSERT_EQ(owner.writes.size(), 2);
    EXPECT_TRUE(owner.writes[0].second.is_null());
    EXPECT_EQ(owner.writes[1].second, Value(2.5));
}

TEST_F(TagBridgeTest, TheLabelProjectIsHandedOverOrRemoved)
{
    const QByteArray complete = R"("project": {"plc": {"trigger": {}}, "connection": {"host": "p"}})";
    // "remove" wins over the complete project sent along with it: the owner is handed a null, its
    // sign to take the label away.
    EXPECT_EQ(ask("POST", "/label-project", R"({"remove": true, "name": "L", )" + complete + "}").body,
              R"({"ok": true})");
    // A project has to be an object with a trigger under "plc" and a connection that is not empty.
    // In the accepted body the trigger is an empty object, so its presence is enough. A "remove"
    // of false does not skip the check.
    for (const QByteArray& body : {QByteArray(R"({"remove": false, "project": {"plc": {"a": 1}, "connection": {}}})"),
                                   QByteArray(R"({"project": [1]})"), QByteArray("{}")}) {
        const Answer a = ask("POST", "/label-project", body);
        EXPECT_EQ(a.status, 400) << body.constData();
        EXPECT_EQ(a.body, R"({"detail": "label needs a print trigger and a printer connection"})");
    }
    EXPECT_EQ(ask("POST", "/label-project", "{" + complete + "}").status, 200);
    ASSERT_EQ(owner.assigns.size(), 2);
    EXPECT_TRUE(owner.assigns[0].is_null());
    // The name was left out of the request and arrives as an empty text, so the owner finds both
    // keys in what it is handed.
    EXPECT_EQ(json_dump(owner.assigns[1], -1),
              R"({"name": "", "project": {"plc": {"trigger": {}}, "connection": {"host": "p"}}})");

    // A bridge without the two optional callables serves tags all the same.
    Owner bare;
    TagBridgeServer plain(bare.callables(false));
    ASSERT_TRUE(plain.start());
    EXPECT_EQ(split(exchange(plain.port(), request("GET", "/label-project", plain.token()))).body,
              R"({"detail": "not found"})");
    EXPECT_EQ(split(exchange(plain.port(), request("POST", "/label-project", plain.token(), R"({"remove": 1})"))).status,
              404);
    EXPECT_EQ(split(exchange(plain.port(), request("GET", "/ping", plain.token()))).status, 200);
}

TEST_F(TagBridgeTest, ListensOnLoopbackOnlyAndStopEndsEveryRequest)
{
    // The same port on another loopback address is not served.
    EXPECT_TRUE(exchange(bridge.port(), request("GET", "/ping", bridge.token()), u"127.0.0.2"_s).startsWith("refused"));
    EXPECT_TRUE(bridge.start());  // running: nothing changes
    // Port and token are kept for the checks after stop, when requests still have to aim at the
    // old port.
    const int port = bridge.port();
    const QString token = bridge.token();

    // A request in progress holds stop until its callable has returned.
    std::promise<void> entered;
    std::promise<void> release;
    owner.release = release.get_future().share();
    // Set before the client starts, so the one read it sends is sure to find the promise and be
    // held.
    owner.entered = &entered;
    auto client = std::async(std::launch::async, [&] {
        return exchange(port, request("POST", "/read", token, R"({"names": ["A"]})"));
    });
    // Stop must be called while the request is inside its callable; without this wait it could
    // come first and find nothing to wait for.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] {
        bridge.stop();
        return owner.finished.load();
    });
    // Held while the callable waits: stop has not returned (a stop that did
    // not wait would have by now).
    const bool held = stopped.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    // Released before the check is made, so that the held request and the stop waiting for it can
    // end whatever the check says.
    release.set_value();
    EXPECT_TRUE(held) << "stop returned while a request was still in its callable";
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());  // stop returned only after the callable ended
    client.get();

    EXPECT_FALSE(bridge.is_running());
    EXPECT_EQ(bridge.url(), QString());
    const int reads = owner.reads;
    EXPECT_TRUE(exchange(port, request("GET", "/tags", token)).startsWith("refused"));
    EXPECT_EQ(owner.reads, reads);
    bridge.stop();
    ASSERT_TRUE(bridge.start());
    // The token belongs to the server object and not to one run, so a client that knows it can go
    // on after a restart.
    EXPECT_EQ(bridge.token(), token);
}

// A start that does not wait: the bind and the call told of it run on the
// bridge's thread, then what was posted, in order, all before stop returns;
// a start under way is told as well, and a waiting start waits for the bind.
TEST_F(TagBridgeTest, ABackgroundStartBindsAndTellsOnItsThreadBeforeWhatIsPosted)
{
    // The fixture has already started the bridge; the background start is tested from a stopped
    // one.
    bridge.stop();
    std::mutex lock;
    std::vector<QString> seen;  // guarded by lock
    std::set<std::thread::id> threads;  // guarded by lock
    const auto note = [&](const QString& what) {
        const std::lock_guard guard(lock);
        seen.push_back(what);
        threads.insert(std::this_thread::get_id());
    };
    bridge.start_in_background([&] { note(u"serving at "_s + bridge.url()); });
    bridge.start_in_background([&] { note(u"told again"_s); });
    bridge.post([&] { note(u"first"_s); });
    bridge.post([&] { note(u"second"_s); });
    // Waits for the bind only. What was posted may still be running at this point, and it is the
    // stop below that makes sure it has all been done.
    ASSERT_TRUE(bridge.start());
    const QString url = bridge.url();
    EXPECT_EQ(split(exchange(bridge.port(), request("GET", "/ping", bridge.token()))).status, 200);
    bridge.stop();
    // Read without the lock, because after stop nothing runs on the bridge's thread any more.
    EXPECT_EQ(seen, (std::vector<QString>{u"serving at "_s + url, u"told again"_s, u"first"_s, u"second"_s}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // Not running: a post runs at once, here.
    bool ran = false;
    bridge.post([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// ---------------------------------------------------------------- curl

QByteArray curl(const QStringList& args, int* code)
{
    // The -w format adds a line with the status after the body, which is why the expected texts
    // end in a line such as 200; -s keeps the progress display out.
    return test::run_program(u"curl"_s, QStringList{u"-s"_s, u"-w"_s, u"\n%{http_code}"_s} + args, {}, code, 20000);
}

TEST_F(TagBridgeTest, CurlReadsAndWritesThroughIt)
{
    if (QStandardPaths::findExecutable(u"curl"_s).isEmpty())
        GTEST_SKIP() << "curl is not installed (scripts/install-deps installs it)";
    const QString header = u"X-Bridge-Token: "_s + bridge.token();
    int code = -1;
    EXPECT_EQ(curl({u"-H"_s, header, bridge.url() + u"/tags"_s}, &code),
              QByteArray(R"({"project": "Caf\u00e9", "tags": [{"name": "A", "data_type": "INT", "value": 1}, )"
                         R"({"name": "Inf", "value": "inf"}, {"name": "Bare", "data_type": "BOOL", "value": null}]})"
                         "\n200"));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(curl({u"-H"_s, header, u"-H"_s, u"Content-Type: application/json"_s, u"-d"_s,
                    uR"({"names": ["A", "B"]})"_s, bridge.url() + u"/read"_s},
                   &code),
              QByteArray(R"({"values": {"A": 1}, "unknown": ["B"]})"
                         "\n200"));
    EXPECT_EQ(curl({u"-d"_s, uR"({"name": "A", "value": 3})"_s, bridge.url() + u"/write"_s}, &code),
              QByteArray(R"({"detail": "bad bridge token"})"
                         "\n403"));
    // Here -d makes curl send a POST with its default form content type, and the body is still
    // read as JSON: the bridge does not go by the declared type.
    EXPECT_EQ(curl({u"-H"_s, header, u"-d"_s, uR"({"name": "A", "value": 3})"_s, bridge.url() + u"/write"_s}, &code),
              QByteArray(R"({"ok": true})"
                         "\n200"));
    ASSERT_EQ(owner.writes.size(), 1);
    EXPECT_EQ(owner.writes[0].second, Value(3));
}

// ---------------------------------------------------------------- the client

using test::ScopedEnv;

// A bridge peer that answers every connection with the one reply given
// and keeps each request it read.
class CannedBridge : public test::LoopbackServer {
public:
    // Started in the constructor's body, when the members are already initialised, since a
    // connection may be served from another thread at once.
    explicit CannedBridge(QByteArray reply) : reply_(std::move(reply)) { start(); }
    // Stopped here and not left to the base class: by the time its destructor runs, the members
    // that serve_connection uses are gone.
    ~CannedBridge() override { stop(); }
    QList<QByteArray> requests() const
    {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

protected:
    void serve_connection(int fd) override
    {
        QByteArray got;
        char ch = 0;
        // Read byte by byte so as to stop right at the blank line and leave the body for the exact
        // read below.
        while (!got.endsWith("\r\n\r\n") && read_exact(fd, &ch, 1))
            got += ch;
        const qsizetype at = got.toLower().indexOf("content-length: ");
        if (at >= 0) {
            // "content-length: " is 16 characters long, and the value runs from there to the end
            // of its line. The position comes from a lower-case copy of the same length, so it
            // fits the original.
            const int length = got.mid(at + 16, got.indexOf('\r', at) - at - 16).toInt();
            QByteArray body(length, '\0');
            if (length > 0 && read_exact(fd, body.data(), length))
                got += body;
        }
        {
            // Kept before the reply is sent, so a client that has its answer can already find its
            // request in the list.
            const std::lock_guard lock(mutex_);
            requests_ << got;
        }
        send_bytes(fd, reply_);
        ::shutdown(fd, SHUT_RDWR);
    }

private:
    const QByteArray reply_;
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
};

QByteArray http(int status, const QByteArray& body)
{
    return "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

class BridgeClientTest : public ::testing::Test {
protected:
    QString write_discovery_file(const QByteArray& bytes)
    {
        EXPECT_TRUE(test::write_file(discovery_path(), bytes));
        return discovery_path();
    }
    // Declared before the variable below it, which takes the folder's path when it is built.
    QTemporaryDir dir;
    ScopedEnv appdata{"LOCALAPPDATA", dir.path().toUtf8()};
    ScopedEnv url{ENV_URL, QByteArray()};
    ScopedEnv token{ENV_TOKEN, QByteArray()};
};

TEST_F(BridgeClientTest, TheUrlVariableAlonePicksWhereUrlAndTokenComeFrom)
{
    EXPECT_EQ(discovery_path(), dir.filePath(u"Tornelo/hmi_tag_bridge.json"_s));
    {
        ScopedEnv none("LOCALAPPDATA", "");
        EXPECT_EQ(discovery_path(), QDir::homePath() + u"/.local/share/Tornelo/hmi_tag_bridge.json"_s);
    }
    struct Case {
        const char* what;
        QByteArray file;  // null: no file
        QByteArray env_url, env_token;
        QString url, token;
    };
    const QByteArray good = R"({"url": "http://127.0.0.1:9/", "token": "f1", "pid": 1})";
    // The URL variable decides for both values. When it is set, the token comes from its own
    // variable or is missing, and the file is not asked; when it is unset or empty, both come from
    // the file and the token variable is ignored. Slashes at the end are cut, so "/" alone leaves
    // no URL and no bridge.
    for (const Case& c : {
             Case{"file", good, {}, {}, u"http://127.0.0.1:9"_s, u"f1"_s},
             Case{"no file", {}, {}, {}, QString(), QString()},
             Case{"torn file", R"({"url": "http://127.0.0.1:9", "tok)", {}, {}, QString(), QString()},
             Case{"empty file", "", {}, {}, QString(), QString()},
             Case{"array", R"(["http://127.0.0.1:9"])", {}, {}, QString(), QString()},
             Case{"not utf-8", "{\"url\": \"\xff\"}", {}, {}, QString(), QString()},
             Case{"token variable alone is ignored", good, {}, "e1", u"http://127.0.0.1:9"_s, u"f1"_s},
             Case{"empty url variable is unset", good, "", "e1", u"http://127.0.0.1:9"_s, u"f1"_s},
             Case{"both variables", good, "http://127.0.0.1:7///", "e1", u"http://127.0.0.1:7"_s, u"e1"_s},
             Case{"url variable without token", good, "http://127.0.0.1:7", {}, u"http://127.0.0.1:7"_s, QString()},
             Case{"slash alone", good, "/", "e1", QString(), u"e1"_s},
         }) {
        QFile::remove(discovery_path());
        // Null means no file, while an empty array writes a file without content; both have a row
        // of their own.
        if (!c.file.isNull())
            write_discovery_file(c.file);
        ScopedEnv u(ENV_URL, c.env_url);
        ScopedEnv t(ENV_TOKEN, c.env_token);
        EXPECT_EQ(bridge_url(), c.url) << c.what;
        EXPECT_EQ(bridge_token(), c.token) << c.what;
        // Being available only means that a URL is known. Nothing listens on these ports, and no
        // connection is tried to find out.
        EXPECT_EQ(available(nullptr), !c.url.isEmpty()) << c.what;
    }
    QFile::remove(discovery_path());
    try {
        bridge_request(u"/ping"_s);
        ADD_FAILURE() << "no bridge, no request";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "HMI project tags need Tornelo (Dev Tool or Runtime) running on this PC \u2014 none found");
    }
    EngineContext context;
    // With a provider set, tags are available in process, although the discovery file has just
    // been removed and no URL is known.
    context.set_provider([](const QString&) { return Value(); }, [](const QString&, const Value&) {});
    EXPECT_TRUE(available(&context));
}

TEST_F(BridgeClientTest, ErrorsArriveByKindWithTheBridgesText)
{
    Owner owner;
    TagBridgeServer bridge(owner.callables());
    ASSERT_TRUE(bridge.start());
    write_discovery_file(discovery_record(bridge.url(), bridge.token(), 1, u"P"_s));
    EXPECT_EQ(json_dump(bridge_request(u"/ping"_s), -1), QByteArray(R"({"ok": true, "project": "Caf\u00e9"})"));
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the text and throws on, so the outer expectation can
                // check the type. A call that threw nothing would fail there as well.
                bridge_request(u"/nowhere"_s);
            } catch (const LookupError& e) {
                EXPECT_STREQ(e.what(), "not found");
                throw;
            }
        },
        LookupError);
    try {
        bridge_request(u"/read"_s, Value(Dict{{"names", Value(5)}}));
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "\"names\" is not an array");
    }
    {
        ScopedEnv u(ENV_URL, bridge.url().toUtf8());  // the file's token is not used
        try {
            bridge_request(u"/ping"_s);
            ADD_FAILURE();
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), "bad bridge token");
        }
    }
    const QString stale = bridge.url();
    bridge.stop();  // a stale file: known, not reachable
    EXPECT_TRUE(available(nullptr));
    try {
        bridge_request(u"/ping"_s);
        ADD_FAILURE();
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(u"Tornelo / Runtime is not reachable (is it running?): "_s))
            << e.what();
    }

    struct Case {
        QByteArray reply;
        bool lookup;
        const char* text;
    };
    // A 404 becomes a LookupError with the reply's detail, or a text of its own when the detail is
    // empty or missing. Any other failure becomes a RuntimeError, which names the status when the
    // body is not an object with a detail, as with "<html>" and "[1]".
    for (const Case& c : {Case{http(404, ""), true, "Unknown HMI tag"}, Case{http(404, R"({"detail": ""})"), true, "Unknown HMI tag"},
                          Case{http(404, R"({"detail": "Unknown HMI tag 'X'"})"), true, "Unknown HMI tag 'X'"},
                          Case{http(500, "<html>"), false, "HMI bridge error 500"},
                          Case{http(502, "[1]"), false, "HMI bridge error 502"}}) {
        CannedBridge peer(c.reply);
        ScopedEnv u(ENV_URL, "http://127.0.0.1:" + QByteArray::number(peer.port()));
        try {
            bridge_request(u"/read"_s, Value(Dict()));
            ADD_FAILURE() << c.text;
        } catch (const LookupError& e) {
            EXPECT_TRUE(c.lookup) << c.text;
            EXPECT_STREQ(e.what(), c.text);
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(c.lookup) << c.text;
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(BridgeClientTest, EachRequestHasItsOwnConnectionAndExactFraming)
{
    CannedBridge peer(http(200, R"({"ok": true})"));
    ScopedEnv u(ENV_URL, "http://127.0.0.1:" + QByteArray::number(peer.port()) + "/");
    ScopedEnv t(ENV_TOKEN, "tk");
    bridge_request(u"/ping"_s);
    // An empty object is still a body: it makes the request a POST with the two bytes {}, while
    // the call before it, without one, is a GET with no content type.
    bridge_request(u"/read"_s, Value(Dict()));
    bridge_request(u"/write"_s, Value(Dict{{"name", Value(u"\u00e9"_s)}}));
    ASSERT_TRUE(test::wait_until([&] { return peer.requests().size() == 3; }));
    EXPECT_EQ(peer.connections(), 3);
    const QList<QByteArray> r = peer.requests();
    EXPECT_TRUE(r[0].startsWith("GET /ping HTTP/1.0\r\n"));
    EXPECT_TRUE(r[0].contains("\r\nX-Bridge-Token: tk\r\n"));
    EXPECT_FALSE(r[0].contains("Content-Type"));
    EXPECT_TRUE(r[1].startsWith("POST /read HTTP/1.0\r\n"));
    EXPECT_TRUE(r[1].contains("\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    // The é is sent as a six-character escape, so the length is 18 bytes: 10 up to and including
    // the opening quote of the value, 6 for the escape and 2 to close.
    EXPECT_TRUE(r[2].endsWith(R"(Content-Length: 18)"
                              "\r\n\r\n"
                              R"({"name": "\u00e9"})"));
}

// ---------------------------------------------------------------- the HMI tag driver

TEST_F(BridgeClientTest, TheDriverReadsTheSameInProcessAndOverTheBridge)
{
    Owner owner;
    TagBridgeServer bridge(owner.callables());
    ASSERT_TRUE(bridge.start());
    write_discovery_file(discovery_record(bridge.url(), bridge.token(), 1, u"P"_s));
    auto context = std::make_shared<EngineContext>();
    BridgeCallables in_process = owner.callables();
    HmiTagDriver driver(context);
    EXPECT_FALSE(driver.connected());

    const auto unknown_text = [&](const QString& name) -> QString {
        try {
            driver.read_tag(name);
        } catch (const NotFoundError& e) {
            return QString::fromUtf8(e.what());
        }
        return u"no error"_s;
    };
    // The context starts without a provider, so the first round goes over the bridge; the second
    // sets one and has to give the same results for the same calls.
    for (int transport = 0; transport < 2; ++transport) {
        SCOPED_TRACE(transport == 0 ? "bridge" : "provider");
        if (transport == 1)
            context->set_provider(provider_read(in_process), provider_write(in_process), in_process.list_tags);
        EXPECT_TRUE(driver.connect());
        // The name is trimmed, and the type given is not applied: a REAL is asked for and the
        // tag's own 1 comes back.
        EXPECT_EQ(driver.read_tag(u"  A "_s, u"REAL"_s), Value(1));
        EXPECT_EQ(unknown_text(u"Tank_Level"_s), u"Unknown HMI tag 'Tank_Level'"_s);
        // An unknown name is an answer and not a lost link, so the driver stays connected after
        // it.
        EXPECT_TRUE(driver.connected());
        EXPECT_THROW(driver.read_tag(u"  "_s), InvalidValueError);
        EXPECT_TRUE(driver.write_tag(u" A"_s, Value(9)));
        EXPECT_EQ(owner.writes.last(), (QPair<QString, Value>{u"A"_s, Value(9)}));
    }
    // The shapes of a batch: in process a map by the names as passed, the
    // first unknown one ends it; over the bridge the reply as it came.
    EXPECT_EQ(json_dump(Value(driver.read_tags({u"A"_s, u" A"_s})), -1), QByteArray(R"({"A": 1, " A": 1})"));
    EXPECT_TRUE(driver.read_tags({}).empty());
    EXPECT_THROW(driver.read_tags({u"A"_s, u"B"_s}), NotFoundError);
    EXPECT_EQ(list_tags(context.get()).get(u"project"), Value(QString()));
    context->set_provider(nullptr, nullptr);  // back to the bridge
    EXPECT_EQ(json_dump(Value(driver.read_tags({u"A"_s, u"B"_s})), -1),
              QByteArray(R"({"values": {"A": 1}, "unknown": ["B"]})"));
    EXPECT_EQ(json_dump(Value(driver.read_tags({})), -1), QByteArray(R"({"values": {}, "unknown": []})"));
    // One unknown name beside a known one is only listed in the reply above; a batch with no known
    // name at all is a 404 and therefore an exception.
    EXPECT_THROW(driver.read_tags({u"B"_s}), LookupError);
    EXPECT_EQ(list_tags(context.get()).get(u"project"), Value(u"Caf\u00e9"_s));
    EXPECT_THROW(driver.write_tag(u""_s, Value(1)), LookupError);
    EXPECT_EQ(json_dump(Value(remove_label_project()), -1), QByteArray(R"({"ok": true})"));
    EXPECT_TRUE(owner.assigns.last().is_null());
    // This record has neither trigger nor connection, so the bridge answers 400, which is not the
    // status of an unknown tag and arrives as a RuntimeError.
    EXPECT_THROW(send_label_project(u"L"_s, Dict{{"plc", Value(Dict())}}), RuntimeError);
    EXPECT_EQ(get_label_project().get(u"name"), Value("Carton"));

    // A bridge gone: the read fails as the transport's and the driver is
    // no longer connected; connect says why.
    bridge.stop();
    EXPECT_THROW(driver.read_tag(u"A"_s), RuntimeError);
    EXPECT_FALSE(driver.connected());
    EXPECT_FALSE(driver.connect());
    ASSERT_TRUE(driver.last_error().has_value());
    EXPECT_TRUE(driver.last_error()->startsWith(u"Tornelo / Runtime is not reachable"_s));
    context->set_provider(provider_read(in_process), provider_write(in_process));
    EXPECT_TRUE(driver.connect());  // no bridge needed
    EXPECT_THROW(list_tags(context.get()), RuntimeError);  // no list callable: the bridge
}

TEST_F(BridgeClientTest, TheDiscoveryFileIsTheUsersAlone)
{
    // A user folder with a name outside ASCII (/home/josé) is as good as any.
    for (const QString& base : {dir.path(), dir.filePath(u"Jos\u00e9"_s)}) {
        ScopedEnv local("LOCALAPPDATA", base.toUtf8());
        const QString path = discovery_path();
        QString error;
        ASSERT_TRUE(write_discovery(path, "{}", &error)) << qPrintable(error);
        // In Qt's permission bits the lowest digit stands for others and the one with 0x70 for the
        // group, so the mask covers all rights of both.
        EXPECT_EQ(QFile::permissions(QFileInfo(path).absolutePath()) & 0x0077, 0);  // a new folder: owner only
        // Opened up on purpose: the second write has to bring the rights back to the owner alone,
        // even for a file that already exists with wider ones.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_TRUE(write_discovery(path, R"({"url": "http://127.0.0.1:1"})", &error)) << qPrintable(error);
        // Qt reports the rights of the current user next to those of the owner, and for one's own
        // file the two are the same, so both pairs are expected.
        EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser);
        EXPECT_EQ(test::read_file(path), QByteArray(R"({"url": "http://127.0.0.1:1"})"));
        EXPECT_EQ(bridge_url(), u"http://127.0.0.1:1"_s);
        // Hidden files are listed too, so a temporary file left behind by either write would show
        // up here.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"hmi_tag_bridge.json"_s});
    }
}

}  // namespace
}  // namespace hmi::label
