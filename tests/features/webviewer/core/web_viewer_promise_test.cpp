// The viewer's promises to its clients, over random mixes of readers beside
// random tags: readers that keep up, slow ones, ones that switch between
// the two, ones that join and leave, pages that drop their connection and
// come back, with small and large receive buffers; 1,000 small tags and a
// few large ones changing several times a second. Every value carries its
// tag's publish number, and for each client it is checked that values
// never go back, that no value is given twice, that one that keeps up
// misses no update of the small tags, that a page coming back is given
// nothing older than any client had been given, and that every client
// still connected ends with every tag's last value; and that what the
// viewer holds by its own count stays within the bound its limits state.
//
// The verdicts come from what the clients receive and from the viewer's
// own count, and the time limits are generous: they do not depend on how
// fast the machine is. CI runs fixed seeds; more run by hand:
//   TORNELO_WEB_VIEWER_SEEDS=11,12,13 (the seeds)
//   TORNELO_WEB_VIEWER_FULL=1 (large tags up to 8 MB, a longer run)
//   TORNELO_WEB_VIEWER_TRACE=1 (what each client was given, and the peak)
#include "features/webviewer/core/web_viewer_server.h"

#include "support/half_heads.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace hmi::comms {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int SMALL = 1000;

QString tag_name(int tag)
{
    return tag < SMALL ? QStringLiteral("s%1").arg(tag) : QStringLiteral("L%1").arg(tag - SMALL);
}

// A large tag's value `version`: its number, then `size` bytes in all.
Value large_value(int version, qsizetype size)
{
    QString text = QStringLiteral("v%1;").arg(version);
    text += QString(std::max<qsizetype>(0, size - text.size()), QLatin1Char('x'));
    return Value(text);
}

// The tag a name in a message stands for, -1 for none of ours.
int tag_of(const QByteArray& message, qsizetype begin, qsizetype end)
{
    if (end - begin < 2)
        return -1;
    bool ok = false;
    const int n = message.mid(begin + 1, end - begin - 1).toInt(&ok);
    if (!ok)
        return -1;
    if (message[begin] == 's' && n < SMALL)
        return n;
    return message[begin] == 'L' ? SMALL + n : -1;
}

// A value's publish number: a small tag's value is it; a large one's
// string begins with "v<number>;". At `at`; `at` is left past the value.
int version_at(const QByteArray& message, qsizetype& at)
{
    if (message[at] == '"') {
        const qsizetype semicolon = message.indexOf(';', at);
        const int v = message.mid(at + 2, semicolon - at - 2).toInt();
        at = message.indexOf('"', semicolon) + 1;
        return v;
    }
    qsizetype end = at;
    while (end < message.size() && (message[end] == '-' || (message[end] >= '0' && message[end] <= '9')))
        ++end;
    const int v = message.mid(at, end - at).toInt();
    at = end;
    return v;
}

// Every tag's value in a message, as (tag, publish number).
template <typename F>
void for_each_value(const QByteArray& message, F&& f)
{
    static const QByteArray UPDATE = "{\"type\": \"update\", \"tag\": \"";
    static const QByteArray SNAPSHOT = "{\"type\": \"snapshot\", \"tags\": {";
    if (message.startsWith(UPDATE)) {
        const qsizetype name = UPDATE.size();
        const qsizetype name_end = message.indexOf('"', name);
        qsizetype at = message.indexOf("\"value\": ", name_end) + 9;
        const int tag = tag_of(message, name, name_end);
        const int v = version_at(message, at);
        if (tag >= 0)
            f(tag, v);
        return;
    }
    if (!message.startsWith(SNAPSHOT))
        return;
    qsizetype at = SNAPSHOT.size();
    while (at < message.size() && message[at] == '"') {
        const qsizetype name_end = message.indexOf('"', at + 1);
        const int tag = tag_of(message, at + 1, name_end);
        at = name_end + 3;  // past '": '
        const int v = version_at(message, at);
        if (tag >= 0)
            f(tag, v);
        if (message.mid(at, 2) == ", ")
            at += 2;
        else
            break;
    }
}

// What every client was given so far: the newest value of each tag.
struct Newest {
    explicit Newest(int tags) : of(std::size_t(tags)) {}
    std::vector<std::atomic<int>> of;
    void raise(int tag, int v)
    {
        std::atomic<int>& n = of[std::size_t(tag)];
        int seen = n.load();
        while (v > seen && !n.compare_exchange_weak(seen, v)) {
        }
    }
};

// One connection of a client, and what it was given.
struct Session {
    Session(int tags, bool keeps_up_, const Newest& newest)
        : last(std::size_t(tags)), floor(std::size_t(tags)), keeps_up(keeps_up_)
    {
        for (auto& v : last)
            v = -1;
        for (std::size_t t = 0; t < floor.size(); ++t)
            floor[t] = newest.of[t].load();
    }
    std::vector<std::atomic<int>> last;
    std::vector<int> floor;  // the newest any client had when it connected
    const bool keeps_up;     // reads as fast as it comes, all along
    std::atomic<long> older{0}, twice{0}, missed{0}, below_floor{0}, values{0};
    std::atomic<bool> ended{false};  // ended by the viewer

    void take(int tag, int v, Newest& newest)
    {
        std::atomic<int>& l = last[std::size_t(tag)];
        const int before = l.load();
        if (before < 0 && v < floor[std::size_t(tag)])
            ++below_floor;
        if (v < before)
            ++older;
        else if (v == before)
            ++twice;
        else if (keeps_up && tag < SMALL && before >= 0 && v != before + 1)
            ++missed;
        if (v > before)
            l = v;
        ++values;
        newest.raise(tag, v);
    }
};

// A WebSocket client on a raw socket from `source`, read on a thread of
// its own at a pace that may change (bytes each 10 ms; 0: as fast as it
// comes), through a receive buffer of its own size.
class Reader {
public:
    Reader(int port, const QByteArray& source, int receive_buffer, int per_10ms, std::shared_ptr<Session> session,
           Newest& newest)
        : pace_(per_10ms), session_(std::move(session)), newest_(newest)
    {
        fd_ = test::connect_from(source, port, receive_buffer);
        const QByteArray handshake =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        if (fd_ < 0 || ::send(fd_, handshake.constData(), size_t(handshake.size()), MSG_NOSIGNAL) != handshake.size()) {
            session_->ended = true;
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Reader()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    void set_pace(int per_10ms) { pace_ = per_10ms; }
    Session& session() { return *session_; }

private:
    void run()
    {
        QByteArray in;
        QByteArray message;
        bool head = false;
        std::vector<char> buffer(256 * 1024);
        Clock::time_point origin = Clock::now();
        long long taken = 0;
        int pace = pace_;
        while (!stop_) {
            if (pace_ != pace) {
                pace = pace_;
                origin = Clock::now();
                taken = 0;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t got =
                ::recv(fd_, buffer.data(), pace > 0 ? std::min<std::size_t>(buffer.size(), std::size_t(pace)) : buffer.size(), 0);
            if (got <= 0) {
                session_->ended = true;
                return;
            }
            taken += got;
            in.append(buffer.data(), qsizetype(got));
            qsizetype at = 0;
            if (!head) {
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                at = end + 4;
                head = true;
            }
            const bool open = hmi::test::take_viewer_frames(in, at, message, [&](const QByteArray& m) {
                for_each_value(m, [&](int tag, int v) { session_->take(tag, v, newest_); });
            });
            if (!open) {
                session_->ended = true;
                return;
            }
            if (pace > 0)
                std::this_thread::sleep_until(origin + std::chrono::microseconds(taken * 10000 / pace));
        }
    }

    int fd_ = -1;
    std::atomic<int> pace_;
    std::shared_ptr<Session> session_;
    Newest& newest_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it runs on the members above
};

std::vector<unsigned> seeds()
{
    std::vector<unsigned> out;
    if (const char* given = std::getenv("TORNELO_WEB_VIEWER_SEEDS"); given && *given) {
        for (const QByteArray& part : QByteArray(given).split(','))
            if (bool ok = false; part.trimmed().toUInt(&ok), ok)
                out.push_back(part.trimmed().toUInt());
        return out;
    }
    return {2, 3};
}

bool full_run()
{
    const char* full = std::getenv("TORNELO_WEB_VIEWER_FULL");
    return full && *full && *full != '0';
}

enum class Kind { KeepsUp, Slow, Switching, JoinsAndLeaves, Returning };

struct ClientPlan {
    Kind kind;
    QByteArray source;
    int receive_buffer;
    int pace;  // bytes each 10 ms when slow
    int join_ms = 0;
    int leave_ms = -1;
};

void run_seed(unsigned seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool full = full_run();
    const int run_ms = full ? 20000 : 4000;

    // The tags: 1,000 small ones and two to four large ones of 64 KB up to
    // 384 KB (8 MB in a full run), each changing 1-10 times a second.
    const int large = pick(2, 4);
    const int tags = SMALL + large;
    std::vector<qsizetype> size(static_cast<std::size_t>(large));
    std::vector<int> every_ms(static_cast<std::size_t>(large));
    qint64 large_bytes = 0;
    for (int l = 0; l < large; ++l) {
        size[std::size_t(l)] = qsizetype(pick(64, full ? 8 * 1024 : 384)) * 1024;
        every_ms[std::size_t(l)] = 1000 / pick(1, 10);
        large_bytes += size[std::size_t(l)] + 64;
    }
    WebViewerLimits limits;
    // Half what the large values take at once: slow readers reach it. max_lag
    // and max_backlog generous enough that a reader that keeps up is never
    // taken for one that lags on a busy machine.
    limits.max_superseded = large_bytes / 2;
    limits.max_lag = std::chrono::seconds(20);
    limits.max_backlog = 4 * large_bytes + (4 << 20);
    TagWebViewerService service(limits);
    std::vector<int> version(std::size_t(tags), 0);
    Dict initial;
    for (int t = 0; t < tags; ++t)
        initial.set(tag_name(t), t < SMALL ? Value(0) : large_value(0, size[std::size_t(t - SMALL)]));
    ASSERT_TRUE(service.start(initial, 0, QStringLiteral("127.0.0.1")));
    const int port = service.port();

    // The readers: a few of each kind, slow ones at 100-400 KB/s (from
    // 50 KB/s in a full run), with receive buffers of 4 KB to 512 KB.
    const int slowest = full ? 500 : 1000;  // bytes each 10 ms
    const std::vector<int> buffers = {4096, 65536, 131072, 524288};
    std::vector<ClientPlan> plans;
    const auto add = [&](Kind kind, int count) {
        for (int i = 0; i < count; ++i) {
            ClientPlan plan{kind, "127.0.0." + QByteArray::number(2 + int(plans.size()) % 200),
                            buffers[std::size_t(pick(0, int(buffers.size()) - 1))], pick(slowest, 4000)};
            if (kind == Kind::KeepsUp)
                plan.receive_buffer = pick(0, 1) ? 0 : plan.receive_buffer;
            if (kind == Kind::JoinsAndLeaves) {
                plan.join_ms = pick(0, run_ms / 2);
                plan.leave_ms = pick(0, 1) ? plan.join_ms + pick(500, run_ms / 2) : -1;
            }
            plans.push_back(plan);
        }
    };
    add(Kind::KeepsUp, pick(0, 1));
    add(Kind::Slow, pick(3, 6));
    add(Kind::Switching, pick(1, 2));
    add(Kind::JoinsAndLeaves, pick(3, 6));
    add(Kind::Returning, pick(1, 2));

    Newest newest(tags);
    struct Live {
        const ClientPlan* plan;
        std::unique_ptr<Reader> reader;
        std::vector<std::shared_ptr<Session>> sessions;
        int next_ms = 0;  // when a switching reader switches, a page drops
        bool slow_now = false;
    };
    std::vector<Live> live(static_cast<std::size_t>(plans.size()));
    const auto open = [&](Live& l, int pace) {
        l.reader.reset();
        auto session = std::make_shared<Session>(tags, l.plan->kind == Kind::KeepsUp, newest);
        l.sessions.push_back(session);
        l.reader = std::make_unique<Reader>(port, l.plan->source, l.plan->receive_buffer, pace, session, newest);
    };
    for (std::size_t i = 0; i < plans.size(); ++i) {
        live[i].plan = &plans[i];
        const Kind kind = plans[i].kind;
        if (kind == Kind::KeepsUp || kind == Kind::Slow || kind == Kind::Switching || kind == Kind::Returning)
            open(live[i], kind == Kind::Slow ? plans[i].pace : 0);
        live[i].next_ms = pick(1000, 3000);
    }
    // Those that keep up have their snapshot before the values change.
    for (Live& l : live) {
        if (l.plan->kind == Kind::KeepsUp) {
            ASSERT_TRUE(test::wait_until([&] {
                return l.sessions.back()->values >= tags || l.sessions.back()->ended;
            }));
        }
    }

    qint64 peak = 0;
    const auto held_bound = [&] {
        // The bound the limits state: max_superseded for the forms of large
        // values that clients hold, the newest form of each tag and one
        // more of each large one, and for each client what may wait for it
        // (max_backlog past the next message) and what its socket is handed
        // ahead, with room for notes.
        const qint64 small_forms = qint64(SMALL) * 64;
        return limits.max_superseded + 2 * large_bytes + small_forms
               + qint64(plans.size()) * (limits.max_backlog + 3 * 64 * 1024 + 2 * 64 * 1024 + 32 * 1024);
    };
    const qint64 bound = held_bound();

    const Clock::time_point t0 = Clock::now();
    const auto ms = [&] { return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()); };
    std::vector<int> large_due(static_cast<std::size_t>(large), 0);
    int round = 0;
    while (ms() < run_ms) {
        // 100 small tags changed each 100 ms, and the large ones when due.
        for (int i = 0; i < 100; ++i) {
            const int t = pick(0, SMALL - 1);
            service.publish(tag_name(t), Value(++version[std::size_t(t)]));
        }
        for (int l = 0; l < large; ++l)
            if (ms() >= large_due[std::size_t(l)]) {
                const int t = SMALL + l;
                service.publish(tag_name(t), large_value(++version[std::size_t(t)], size[std::size_t(l)]));
                large_due[std::size_t(l)] += every_ms[std::size_t(l)];
            }
        for (Live& l : live) {
            const ClientPlan& plan = *l.plan;
            const int now = ms();
            if (plan.kind == Kind::JoinsAndLeaves) {
                if (!l.reader && l.sessions.empty() && now >= plan.join_ms)
                    open(l, pick(0, 3) == 0 ? 0 : plan.pace);
                else if (l.reader && plan.leave_ms >= 0 && now >= plan.leave_ms)
                    l.reader.reset();
            } else if (plan.kind == Kind::Switching && now >= l.next_ms) {
                l.slow_now = !l.slow_now;
                l.reader->set_pace(l.slow_now ? plan.pace : 0);
                l.next_ms = now + pick(1000, 3000);
            } else if (plan.kind == Kind::Returning && now >= l.next_ms && now < run_ms - 1000) {
                open(l, pick(0, 3) == 0 ? 0 : plan.pace);
                l.next_ms = now + pick(1000, 3000);
            }
        }
        if (++round % 2 == 0)
            peak = std::max(peak, service.held_bytes());
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * round));
    }
    peak = std::max(peak, service.held_bytes());

    // Every client still connected is given every tag's last value, within
    // what the slowest reader takes to take every large form twice over,
    // many times over, and half a minute.
    const auto has_last = [&](const Session& s) {
        for (int t = 0; t < tags; ++t)
            if (s.last[std::size_t(t)] != version[std::size_t(t)])
                return false;
        return true;
    };
    const auto limit = std::chrono::seconds(30) + std::chrono::milliseconds(6 * 2 * large_bytes * 10 / slowest);
    for (Live& l : live) {
        if (!l.reader)
            continue;
        Session& s = *l.sessions.back();
        l.reader->set_pace(l.plan->kind == Kind::Slow || l.slow_now ? l.plan->pace : 0);
        EXPECT_TRUE(test::wait_until([&] { return has_last(s) || s.ended; },
                                     full ? limit : std::min<std::chrono::milliseconds>(test::HANG_GUARD, limit)))
            << "client " << (&l - live.data()) << " of kind " << int(l.plan->kind);
        EXPECT_FALSE(s.ended) << "client " << (&l - live.data());
        peak = std::max(peak, service.held_bytes());
    }
    for (const Live& l : live)
        for (const auto& s : l.sessions) {
            EXPECT_EQ(s->older, 0) << "client " << (&l - live.data());
            EXPECT_EQ(s->twice, 0) << "client " << (&l - live.data());
            EXPECT_EQ(s->missed, 0) << "client " << (&l - live.data());
            EXPECT_EQ(s->below_floor, 0) << "client " << (&l - live.data());
        }
    EXPECT_LE(peak, bound);
    if (std::getenv("TORNELO_WEB_VIEWER_TRACE")) {
        std::fprintf(stderr, "seed %u: %d large (%lld bytes), %zu clients, peak %lld of %lld\n", seed, large,
                     (long long)large_bytes, plans.size(), (long long)peak, (long long)bound);
        for (const Live& l : live)
            for (const auto& s : l.sessions)
                std::fprintf(stderr, "  kind %d: %ld values, %ld twice, %ld older, %ld missed\n", int(l.plan->kind),
                             s->values.load(), s->twice.load(), s->older.load(), s->missed.load());
    }
    live.clear();
}

TEST(WebViewerPromises, RandomReadersBesideRandomTags)
{
    for (const unsigned seed : seeds())
        run_seed(seed);
}

}  // namespace
}  // namespace hmi::comms
