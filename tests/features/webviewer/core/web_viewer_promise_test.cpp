// The viewer's promises to its clients, over random mixes of readers beside
// random tags: readers that keep up, slow ones (some crawling at a few
// KB/s), ones that switch between the two, ones that join and leave, pages
// that drop their connection and come back, a second reader that keeps up
// joining beside the first once slow ones hold large forms, with small and
// large receive buffers; 1,000 small tags and a few large ones changing
// several times a second. Every value carries its tag's publish number, and
// for each client it is checked that values never go back, that no value
// is given twice, that one that keeps up misses no update of the small
// tags, that a page coming back is given nothing older than any client had
// been given; that one reading as fast as it comes is never left long with
// an older value of a large tag, and that once publishing stops each client
// still connected has every tag's last value, both within what its own
// pace allows for what it is owed; and that what the viewer holds by its
// own count stays, at every sample, within the bound its limits state.
//
// The time limits come from the paces the clients are seen to take bytes at
// and from how long the viewer takes to answer, on this machine as it is,
// with slack: the verdicts do not rest on how fast the machine is. CI runs
// fixed seeds; more run by hand:
//   TORNELO_WEB_VIEWER_SEEDS=11,12,13 (the seeds)
//   TORNELO_WEB_VIEWER_FULL=1 (large tags up to 8 MB, a longer run)
//   TORNELO_WEB_VIEWER_TRACE=1 (what each client was given, when it had
//   the last values, and the peak held)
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
#include <deque>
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
    std::atomic<long long> bytes{0};  // what it took from its socket
    std::atomic<bool> ended{false};   // ended by the viewer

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
            session_->bytes += got;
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
    return {33, 45, 64};
}

bool full_run()
{
    const char* full = std::getenv("TORNELO_WEB_VIEWER_FULL");
    return full && *full && *full != '0';
}

// Readers that keep up from the start; slow ones; ones that switch between
// keeping up and a slow pace; ones that join later (some for good) and
// leave; pages that drop their connection and come back; and a second
// reader that keeps up, joining beside the first once slow ones hold
// large forms.
enum class Kind { KeepsUp, Slow, Switching, JoinsAndLeaves, Returning, JoinsFast };
const char* const KIND_NAMES[] = {"keeps up", "slow", "switching", "joins and leaves", "returning", "joins fast"};

// A pace (bytes each 10 ms) at or below this crawls: a few KB/s, far too
// slow to take what a run owes it within the run. Such a reader is checked
// for what it is given and for what the viewer holds beside it (the forms
// it takes for long), and leaves once publishing has stopped and those
// reading as fast as they come have their last values.
constexpr int CRAWL = 160;

struct ClientPlan {
    Kind kind;
    QByteArray source;
    int receive_buffer;
    int pace;  // bytes each 10 ms when slow
    int join_ms = 0;
    int leave_ms = -1;
};

// Of an update's text, what is not the value, at most.
constexpr qint64 ENVELOPE = 64;
// A small tag's update, whole, at most (and a note the viewer keeps beside
// a message it queues).
constexpr qint64 SMALL_FORM = 64;
constexpr qint64 NOTE = 64;
// What a client's socket may have been handed ahead: up to 64 KiB, then
// one whole frame (64 KiB of payload, a snapshot piece's names and its
// head besides).
constexpr qint64 SOCKET_AHEAD = 64 * 1024 + 64 * 1024 + 256;

void run_seed(unsigned seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool full = full_run();
    const bool trace = std::getenv("TORNELO_WEB_VIEWER_TRACE") != nullptr;
    const int run_ms = full ? 20000 : 4000;

    // The tags: 1,000 small ones and two to four large ones of 128 KB up to
    // 512 KB (64 KB to 8 MB in a full run), each changing 1-10 times a
    // second: large enough that a form each for the slow readers would be
    // past the bound below.
    const int large = pick(2, 4);
    const int tags = SMALL + large;
    std::vector<qsizetype> size(static_cast<std::size_t>(large));
    std::vector<int> every_ms(static_cast<std::size_t>(large));
    qint64 large_bytes = 0;
    qint64 largest = 0;
    for (int l = 0; l < large; ++l) {
        size[std::size_t(l)] = qsizetype(pick(full ? 64 : 128, full ? 8 * 1024 : 512)) * 1024;
        every_ms[std::size_t(l)] = 1000 / pick(1, 10);
        large_bytes += size[std::size_t(l)] + ENVELOPE;
        largest = std::max<qint64>(largest, size[std::size_t(l)] + ENVELOPE);
    }
    WebViewerLimits limits;
    // Room for two forms of the largest value and up to as much again as
    // the large values take at once: slow readers reach it, and what they
    // hold leaves room for a form of the value for those that keep up.
    limits.max_superseded = 2 * largest + qint64(pick(0, 100)) * large_bytes / 100;
    // Little may wait for a client past the message it is sent and the
    // next: the bound below is tight. A reader that keeps up takes a
    // round's updates long before the next round comes (large values are
    // published half a round after the small ones), and max_lag is wide,
    // so that a loaded machine never makes it look slow.
    limits.max_backlog = 64 * 1024;
    limits.max_lag = std::chrono::seconds(20);
    TagWebViewerService service(limits);
    std::vector<int> version(std::size_t(tags), 0);
    // When each value of each large tag was published.
    std::vector<std::vector<Clock::time_point>> published(std::size_t(large), {Clock::now()});
    Dict initial;
    for (int t = 0; t < tags; ++t)
        initial.set(tag_name(t), t < SMALL ? Value(0) : large_value(0, size[std::size_t(t - SMALL)]));
    ASSERT_TRUE(service.start(initial, 0, QStringLiteral("127.0.0.1")));
    const int port = service.port();

    // The readers: a few of each kind. Slow ones read at 150-600 KB/s
    // (from 50 KB/s in a full run), one in three crawling at 8-16 KB/s, with
    // receive buffers of 4 KB to 512 KB.
    const int slowest = full ? 500 : 1500;  // bytes each 10 ms
    const auto slow_pace = [&] { return pick(0, 2) == 0 ? pick(80, CRAWL) : pick(slowest, 6000); };
    const std::vector<int> buffers = {4096, 65536, 131072, 524288};
    std::vector<ClientPlan> plans;
    const auto add = [&](Kind kind, int count) {
        for (int i = 0; i < count; ++i) {
            ClientPlan plan{kind, "127.0.0." + QByteArray::number(2 + int(plans.size()) % 200),
                            buffers[std::size_t(pick(0, int(buffers.size()) - 1))], slow_pace()};
            // One that keeps up all along is checked for every update: its
            // receive buffer is the system's own or a large one.
            if (kind == Kind::KeepsUp || kind == Kind::JoinsFast)
                plan.receive_buffer = pick(0, 1) ? 0 : buffers[std::size_t(pick(2, 3))];
            if (kind == Kind::Returning)
                plan.pace = pick(slowest, 6000);
            if (kind == Kind::JoinsAndLeaves) {
                plan.join_ms = pick(0, run_ms / 2);
                plan.leave_ms = pick(0, 1) ? plan.join_ms + pick(500, run_ms / 2) : -1;
            }
            if (kind == Kind::JoinsFast)
                plan.join_ms = pick(run_ms / 3, 2 * run_ms / 3);
            plans.push_back(plan);
        }
    };
    add(Kind::KeepsUp, pick(0, 1));
    add(Kind::Slow, pick(3, 6));
    add(Kind::Switching, pick(1, 2));
    add(Kind::JoinsAndLeaves, pick(3, 6));
    add(Kind::Returning, pick(1, 2));
    add(Kind::JoinsFast, pick(0, 1));

    Newest newest(tags);
    struct Live {
        const ClientPlan* plan;
        std::unique_ptr<Reader> reader;
        std::vector<std::shared_ptr<Session>> sessions;
        int next_ms = 0;  // when a switching reader switches, a page drops
        bool slow_now = false;
        int pace = 0;  // its reader's now
        // Its own pace since it was last set: what it had taken at the
        // samples of the last second, and the most it took in a second.
        std::deque<std::pair<Clock::time_point, long long>> taken;
        double per_second = 0;
        // Reading as fast as it comes since `fast_from` (not a switching
        // one, that the viewer may still take for slow): the longest it was
        // left with an older value of a large tag than the one published,
        // counted from that publish or from when it came.
        Clock::time_point fast_from;
        double stale = 0;
        QString stale_what;
    };
    std::vector<Live> live(static_cast<std::size_t>(plans.size()));
    int closed = 0;  // readers closed since the viewer's count was last asked
    const auto close = [&](Live& l) {
        if (l.reader)
            ++closed;
        l.reader.reset();
    };
    const auto set_pace = [&](Live& l, int pace) {
        l.reader->set_pace(pace);
        l.pace = pace;
        l.taken.clear();
        l.per_second = 0;
    };
    const auto open = [&](Live& l, int pace) {
        close(l);
        const bool keeps_up = l.plan->kind == Kind::KeepsUp;
        auto session = std::make_shared<Session>(tags, keeps_up, newest);
        l.sessions.push_back(session);
        l.reader = std::make_unique<Reader>(port, l.plan->source, l.plan->receive_buffer, pace, session, newest);
        l.pace = pace;
        l.taken.clear();
        l.per_second = 0;
        l.fast_from = Clock::now();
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

    // The bound the limits state on what the viewer holds by its own count:
    // max_superseded for the forms of large values that clients hold, each
    // counted once; beside them the newest form of each tag; and for each
    // client what may wait for it past the message it is sent and the next
    // (max_backlog, with the note of each), those two, what its socket was
    // handed ahead, and which tags it has yet to be sent.
    const qint64 kept = limits.max_superseded + large_bytes + qint64(SMALL) * SMALL_FORM;
    const qint64 per_client = limits.max_backlog + 2 * (SMALL_FORM + NOTE) + SMALL_FORM + SOCKET_AHEAD
                              + qint64(tags) * 8 + qint64(large) * 2 * NOTE + 1024;
    qint64 peak = 0;
    qint64 peak_bound = 0;
    QString over;  // the first sample past the bound
    // The viewer's slowest answer, and the fastest any reader that keeps up
    // took bytes over a tenth of a second: how fast this machine is now.
    Clock::duration slowest_answer{};
    double fastest = 0;
    const Clock::time_point t0 = Clock::now();
    const auto ms = [&] { return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()); };
    const auto sample = [&] {
        const Clock::time_point now = Clock::now();
        for (Live& l : live) {
            if (!l.reader)
                continue;
            const long long bytes = l.sessions.back()->bytes;
            if (!l.taken.empty() && l.pace == 0) {
                const auto& [at, before] = l.taken.back();
                const double seconds = std::chrono::duration<double>(now - at).count();
                if (seconds >= 0.05)
                    fastest = std::max(fastest, double(bytes - before) / seconds);
            }
            l.taken.emplace_back(now, bytes);
            if (l.pace == 0 && l.plan->kind != Kind::Switching) {
                const Session& s = *l.sessions.back();
                for (int t = SMALL; t < tags; ++t) {
                    const int has = s.last[std::size_t(t)];
                    if (has >= version[std::size_t(t)])
                        continue;
                    const Clock::time_point due =
                        std::max(l.fast_from, published[std::size_t(t - SMALL)][std::size_t(has + 1)]);
                    const double seconds = std::chrono::duration<double>(now - due).count();
                    if (seconds > l.stale) {
                        l.stale = seconds;
                        l.stale_what = QStringLiteral("at %1 ms it had %2's value %3 of %4")
                                           .arg(ms())
                                           .arg(tag_name(t))
                                           .arg(has)
                                           .arg(version[std::size_t(t)]);
                    }
                }
            }
            while (l.taken.size() > 2 && now - l.taken[1].first >= std::chrono::seconds(1))
                l.taken.pop_front();
            if (const double seconds = std::chrono::duration<double>(now - l.taken.front().first).count(); seconds >= 1)
                l.per_second = std::max(l.per_second, double(bytes - l.taken.front().second) / seconds);
        }
        const int before = service.client_count();
        const Clock::time_point asked = Clock::now();
        const qint64 held = service.held_bytes();
        slowest_answer = std::max(slowest_answer, Clock::now() - asked);
        // The clients the count was of: those connected before or after
        // it, and any closed since last asked that it may have still had.
        const int clients = std::max(before, service.client_count()) + std::exchange(closed, 0);
        const qint64 bound = kept + clients * per_client;
        if (held > peak) {
            peak = held;
            peak_bound = bound;
        }
        if (held > bound && over.isEmpty())
            over = QStringLiteral("at %1 ms the viewer held %2 bytes beside %3 clients, past %4 (max_superseded %5)")
                       .arg(ms())
                       .arg(held)
                       .arg(clients)
                       .arg(bound)
                       .arg(limits.max_superseded);
    };

    // 100 small tags changed each 100 ms, and half-way to the next round the
    // large ones that are due.
    std::vector<int> large_due(static_cast<std::size_t>(large), 0);
    int round = 0;
    while (ms() < run_ms) {
        for (int i = 0; i < 100; ++i) {
            const int t = pick(0, SMALL - 1);
            service.publish(tag_name(t), Value(++version[std::size_t(t)]));
        }
        for (Live& l : live) {
            const ClientPlan& plan = *l.plan;
            const int now = ms();
            if (plan.kind == Kind::JoinsAndLeaves) {
                if (!l.reader && l.sessions.empty() && now >= plan.join_ms)
                    open(l, pick(0, 3) == 0 ? 0 : plan.pace);
                else if (l.reader && plan.leave_ms >= 0 && now >= plan.leave_ms)
                    close(l);
            } else if (plan.kind == Kind::JoinsFast) {
                if (!l.reader && now >= plan.join_ms)
                    open(l, 0);
            } else if (plan.kind == Kind::Switching && now >= l.next_ms) {
                l.slow_now = !l.slow_now;
                set_pace(l, l.slow_now ? plan.pace : 0);
                l.next_ms = now + pick(1000, 3000);
            } else if (plan.kind == Kind::Returning && now >= l.next_ms && now < run_ms - 1000) {
                open(l, pick(0, 3) == 0 ? 0 : plan.pace);
                l.next_ms = now + pick(1000, 3000);
            }
        }
        sample();
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * round + 50));
        for (int l = 0; l < large; ++l)
            if (ms() >= large_due[std::size_t(l)]) {
                const int t = SMALL + l;
                published[std::size_t(l)].push_back(Clock::now());
                service.publish(tag_name(t), large_value(++version[std::size_t(t)], size[std::size_t(l)]));
                large_due[std::size_t(l)] += every_ms[std::size_t(l)];
            }
        sample();
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * ++round));
    }

    // Publishing stops. Every client still connected is then given every
    // tag's last value within a time its own pace allows: what it is owed
    // (the values it lacks, and what may be ahead of them: a large form
    // going out, the next, and max_backlog), taken at its own pace, four
    // times over (twice for a slow one, whose pace is its own), beside the
    // viewer's slowest answer many times over (two seconds at least). The
    // pace of one that reads as fast as it comes is the fastest any such
    // reader took; of a slow one, the most it took in a second at its pace.
    // A slow one may besides wait for room that the forms other slow ones
    // take hold (max_superseded), for as long as the slowest of them takes
    // what may be ahead of it at its own pace. A slow one whose own pace
    // would not have its values within a minute (a crawling one) leaves
    // when those that read as fast as they come have theirs.
    const auto owed = [&](const Session& s) {
        qint64 bytes = 2 * largest + limits.max_backlog;
        for (int t = 0; t < tags; ++t)
            if (s.last[std::size_t(t)] != version[std::size_t(t)])
                bytes += t < SMALL ? SMALL_FORM : size[std::size_t(t - SMALL)] + ENVELOPE;
        return bytes;
    };
    const auto has_last = [&](const Session& s) {
        for (int t = 0; t < tags; ++t)
            if (s.last[std::size_t(t)] != version[std::size_t(t)])
                return false;
        return true;
    };
    for (Live& l : live)
        if (l.reader && l.plan->kind == Kind::Switching && l.pace != (l.slow_now ? l.plan->pace : 0))
            set_pace(l, l.slow_now ? l.plan->pace : 0);
    struct Due {
        Live* live;
        Clock::time_point by;
        double seconds;  // of its own pace
        int took_ms = -1;
    };
    std::vector<Due> dues;
    const auto grace = [&] {
        return std::max<Clock::duration>(std::chrono::seconds(2), 20 * slowest_answer);
    };
    const auto await = [&](std::vector<Due>& of) {
        const Clock::time_point from = Clock::now();
        const auto pending = [&] {
            return std::any_of(of.begin(), of.end(), [&](const Due& d) {
                return d.took_ms < 0 && Clock::now() < d.by && !d.live->sessions.back()->ended;
            });
        };
        while (pending()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sample();
            for (Due& d : of)
                if (d.took_ms < 0 && has_last(*d.live->sessions.back()))
                    d.took_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
            if (Clock::now() - from > test::HANG_GUARD)
                break;
        }
        for (const Due& d : of) {
            const Live& l = *d.live;
            const long index = long(&l - live.data());
            EXPECT_GE(d.took_ms, 0) << "client " << index << " (" << KIND_NAMES[int(l.plan->kind)] << ", "
                                    << (l.pace ? l.pace * 100 : 0) << " B/s) lacks a last value past its "
                                    << d.seconds << " s; owed " << owed(*l.sessions.back());
            EXPECT_FALSE(l.sessions.back()->ended) << "client " << index;
        }
    };
    const Clock::time_point stopped = Clock::now();
    for (Live& l : live)
        if (l.reader && l.pace == 0) {
            const double seconds = 4 * double(owed(*l.sessions.back())) / std::max(fastest, 1.0);
            dues.push_back({&l, stopped + grace() + std::chrono::microseconds(qint64(seconds * 1e6)), seconds});
        }
    await(dues);
    const auto own_pace = [&](const Live& l) { return l.per_second > 0 ? l.per_second : double(l.pace) * 100; };
    for (Live& l : live)
        if (l.reader && l.pace > 0 && (l.pace <= CRAWL || double(owed(*l.sessions.back())) / own_pace(l) > 60))
            close(l);
    std::vector<Due> slow_dues;
    const Clock::time_point fast_done = Clock::now();
    double room_wait = 0;
    for (const Live& l : live)
        if (l.reader && l.pace > 0)
            room_wait = std::max(room_wait, double(2 * largest + limits.max_backlog) / own_pace(l));
    for (Live& l : live)
        if (l.reader && l.pace > 0) {
            const double seconds = 2 * (double(owed(*l.sessions.back())) / own_pace(l) + room_wait);
            slow_dues.push_back({&l, fast_done + grace() + std::chrono::microseconds(qint64(seconds * 1e6)), seconds});
        }
    await(slow_dues);
    sample();

    // One that reads as fast as it comes is given each large value within
    // what its pace allows (that of the fastest such reader) for all the
    // large values and what may be ahead of them, four times over, beside
    // the same grace, and one of the viewer's pace checks: a client is
    // shown to keep pace at those checks, and waits for room until then.
    const Clock::duration pace_check = std::max<Clock::duration>(
        std::chrono::milliseconds(50), std::min(limits.max_lag, limits.stall_timeout) / 4);
    const double fast_seconds = std::chrono::duration<double>(grace() + pace_check).count()
                                + 4 * double(2 * largest + limits.max_backlog + large_bytes) / std::max(fastest, 1.0);
    for (const Live& l : live)
        EXPECT_LE(l.stale, fast_seconds) << "client " << long(&l - live.data()) << " ("
                                         << KIND_NAMES[int(l.plan->kind)] << "): " << l.stale_what.toStdString();
    for (const Live& l : live)
        for (const auto& s : l.sessions) {
            const long index = long(&l - live.data());
            EXPECT_EQ(s->older, 0) << "client " << index;
            EXPECT_EQ(s->twice, 0) << "client " << index;
            EXPECT_EQ(s->missed, 0) << "client " << index;
            EXPECT_EQ(s->below_floor, 0) << "client " << index;
        }
    EXPECT_TRUE(over.isEmpty()) << over.toStdString();
    if (trace) {
        std::fprintf(stderr,
                     "seed %u: %d large (%lld bytes, largest %lld), max_superseded %lld, %zu clients, peak held %lld "
                     "of %lld, fastest %.0f B/s, slowest answer %lld ms\n",
                     seed, large, (long long)large_bytes, (long long)largest, (long long)limits.max_superseded,
                     plans.size(), (long long)peak, (long long)peak_bound, fastest,
                     (long long)std::chrono::duration_cast<std::chrono::milliseconds>(slowest_answer).count());
        for (const std::vector<Due>* of : {&dues, &slow_dues})
            for (const Due& d : *of)
                std::fprintf(stderr, "  client %ld (%s, pace %d B/s, took %.0f B/s): last values in %d ms of %.1f s\n",
                             long(d.live - live.data()), KIND_NAMES[int(d.live->plan->kind)], d.live->pace * 100,
                             own_pace(*d.live), d.took_ms, d.seconds);
        for (const Live& l : live)
            for (const auto& s : l.sessions)
                std::fprintf(stderr,
                             "  client %ld (%s): %ld values, %lld bytes, %ld twice, %ld older, %ld missed; "
                             "stale %.1f s of %.1f (%s)\n",
                             long(&l - live.data()), KIND_NAMES[int(l.plan->kind)], s->values.load(),
                             s->bytes.load(), s->twice.load(), s->older.load(), s->missed.load(), l.stale, fast_seconds,
                             l.stale_what.toLocal8Bit().constData());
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
