// The viewer's promises to its clients, over random mixes of readers beside
// random tags: readers that keep up, slow ones, crawling ones (a few KB/s),
// ones that switch between keeping up and a slow pace, ones that join and
// leave, pages that drop their connection and come back 2 s later, a reader
// that keeps up joining later, readers that keep up and then crawl at 2
// KB/s, and brisk ones (1-4 MB/s); from a few loopback addresses, several
// clients on some, with small and large receive buffers; beside them a
// crowd of crawling readers over 8 to 128 addresses of their own, opened
// in groups so that the addresses of a group share the forms they take,
// and a reader at full speed and a slow one, each alone on its address;
// 1,000 small tags and a few large ones changing several times a second,
// some of whose values are a few bytes (so that they cross the 64 KiB that
// makes a form large, both ways).
// Each seed's whole mix is drawn before the run (who comes when, at what
// pace, which tags each round changes, every value's size), and the run
// follows it against the clock: a seed is the same mix on any machine.
//
// Every value carries its tag's publish number, and for each connection it
// is checked that values never go back, that no value is given twice, that
// one that keeps up misses no update of a tag that was never large, and
// that a page coming back is given nothing older than any client had been
// given. One reading as fast as it comes has each large tag's newest value
// within the time the bytes before it take at the pace such readers are
// seen to take, beside a constant, whatever the others do; so, once
// publishing stops, does every tag's last value. What the viewer holds by
// its own count stays, at every sample, within the bound its limits state,
// and the replaced forms the readers' streams say it surely held at a
// moment (but the newest of each tag and the one it replaced), each once,
// within max_superseded. The viewer may close a client only to take room
// back: it was taking a value of a large tag that two newer ones have
// replaced (a client that takes each value before the one after the next
// is made is never closed for room), its address was past its share (the
// bound over the addresses charged, each charged whole every replaced
// value its clients take), no other address was surely further beyond it
// (by more than a frame's bytes), and the closes left no less held than
// the bound needs but for one value's form. A page so closed comes back 2 s
// later, as the browser page does, and is checked the same way.
//
// What each reader took is read at its pace; what has reached its socket
// besides (read ahead without taking it) says which value is coming to it
// and how much of it has come: with what the viewer may have handed it and
// not yet sent, that is what the viewer can be holding for it. The time
// limits come from the paces the readers are seen to take bytes at and from
// how long the viewer takes to answer, on this machine as it is: the
// verdicts do not rest on how fast the machine is. CI runs fixed seeds; more
// run by hand:
//   TORNELO_WEB_VIEWER_SEEDS=11,12,13 (the seeds)
//   TORNELO_WEB_VIEWER_FULL=1 (large tags up to 8 MB, a longer run)
//   TORNELO_WEB_VIEWER_TRACE=1 (the mix, each close and how it was judged,
//   when each client had the last values, and the peak held)
#include "features/webviewer/core/web_viewer_server.h"

#include "support/half_heads.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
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

// The tag a name stands for, -1 for none of ours.
int tag_of(const QByteArray& name)
{
    if (name.size() < 2)
        return -1;
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    if (!ok || n < 0)
        return -1;
    if (name[0] == 's' && n < SMALL)
        return n;
    return name[0] == 'L' ? SMALL + n : -1;
}

// Reads the viewer's stream in pieces of any size as they come: the
// handshake's answer, then its frames (unmasked, a long message in pieces)
// and the updates and snapshots in them. Each value is handed to `on_value`
// as (tag, publish number) as it ends; of each string only its first bytes
// are kept, so that at any moment it can say, without holding what came,
// which large value is coming in, of which number, and how much of it came.
class StreamReader {
public:
    // The large value coming in now: its tag (-1 for none), its publish
    // number (-1 while not yet known) and the bytes of it that came.
    struct Progress {
        int tag = -1;
        int version = -1;
        qint64 got = 0;
    };
    // A large value that began to come: its tag, its number, and where its
    // first byte is in the stream.
    struct Start {
        int tag;
        int version;
        qint64 at;
    };
    // The large values that began to come since last asked.
    std::vector<Start> starts;
    // The bytes of the stream read so far.
    qint64 offset() const { return offset_; }

    // False once a close frame came.
    template <typename F>
    bool feed(const char* data, qsizetype size, F&& on_value)
    {
        const qint64 base = offset_;
        offset_ += size;
        qsizetype at = 0;
        while (at < size) {
            if (!http_done_) {
                static constexpr char END[] = "\r\n\r\n";
                http_matched_ = data[at] == END[http_matched_] ? http_matched_ + 1 : data[at] == '\r' ? 1 : 0;
                ++at;
                http_done_ = http_matched_ == 4;
                continue;
            }
            if (payload_left_ == 0 && !in_frame_) {
                head_.append(data[at++]);
                if (!frame_head_complete())
                    continue;
                in_frame_ = true;
                if (opcode_ == 0x8)
                    closed_ = true;
                if (payload_left_ == 0)
                    end_frame();
                continue;
            }
            const qsizetype n = qsizetype(std::min<quint64>(payload_left_, quint64(size - at)));
            if (opcode_ == 0x1 || opcode_ == 0x0)
                text(data + at, n, base + at, on_value);
            at += n;
            payload_left_ -= quint64(n);
            if (payload_left_ == 0)
                end_frame();
        }
        return !closed_;
    }

    Progress progress() const
    {
        Progress p;
        if (in_string_ && !is_key_ && value_tag_ >= SMALL) {
            p.tag = value_tag_;
            p.version = string_version_;
            p.got = string_size_;
        }
        return p;
    }

private:
    bool frame_head_complete()
    {
        const webviewer::FrameHead head = webviewer::frame_head(head_, 0);
        if (head.size == 0)
            return false;
        opcode_ = int(quint8(head_[0]) & 0x0F);
        fin_ = (quint8(head_[0]) & 0x80) != 0;
        payload_left_ = head.length;
        head_.clear();
        return true;
    }

    void end_frame()
    {
        in_frame_ = false;
        if ((opcode_ == 0x1 || opcode_ == 0x0) && fin_)
            end_message();
    }

    void end_message()
    {
        in_string_ = false;
        in_number_ = false;
        expect_key_ = false;
        depth_ = 0;
        update_ = snapshot_ = false;
        update_tag_ = value_tag_ = -1;
        key_.clear();
    }

    // The tag a value coming now is of, -1 for none.
    int tag_of_value() const
    {
        if (update_)
            return key_ == "value" ? update_tag_ : -1;
        return snapshot_ && depth_ == 2 ? tag_of(key_) : -1;
    }

    // `data`: `size` bytes of a message from `from` on in the stream.
    template <typename F>
    void text(const char* data, qsizetype size, qint64 from, F& on_value)
    {
        qsizetype at = 0;
        while (at < size) {
            if (in_string_) {
                const void* quote = std::memchr(data + at, '"', std::size_t(size - at));
                const qsizetype end = quote ? qsizetype(static_cast<const char*>(quote) - data) : size;
                if (string_.size() < 48)
                    string_.append(data + at, std::min<qsizetype>(end - at, 48 - string_.size()));
                string_size_ += end - at;
                if (string_version_ < 0 && !string_.isEmpty() && string_[0] == 'v' && string_.contains(';')) {
                    string_version_ = string_.mid(1, string_.indexOf(';') - 1).toInt();
                    if (!is_key_ && value_tag_ >= SMALL)
                        starts.push_back({value_tag_, string_version_, string_begin_});
                }
                at = end;
                if (quote) {
                    ++at;
                    in_string_ = false;
                    end_string(on_value);
                }
                continue;
            }
            const char c = data[at];
            if (in_number_) {
                if ((c >= '0' && c <= '9') || c == '-') {
                    number_.append(c);
                    ++at;
                    continue;
                }
                in_number_ = false;
                if (value_tag_ >= 0)
                    on_value(value_tag_, number_.toInt());
            }
            ++at;
            if (c == '{') {
                ++depth_;
                expect_key_ = true;
            } else if (c == '}') {
                --depth_;
            } else if (c == ',') {
                expect_key_ = true;
            } else if (c == ':') {
                expect_key_ = false;
            } else if (c == '"') {
                in_string_ = true;
                is_key_ = expect_key_;
                value_tag_ = is_key_ ? -1 : tag_of_value();
                string_begin_ = from + at;
                string_.clear();
                string_size_ = 0;
                string_version_ = -1;
            } else if ((c >= '0' && c <= '9') || c == '-') {
                in_number_ = true;
                value_tag_ = tag_of_value();
                number_ = QByteArray(1, c);
            }
        }
    }

    template <typename F>
    void end_string(F& on_value)
    {
        if (is_key_) {
            key_ = string_;
            return;
        }
        if (key_ == "type") {
            update_ = string_ == "update";
            snapshot_ = string_ == "snapshot";
        } else if (update_ && key_ == "tag") {
            update_tag_ = tag_of(string_);
        } else if (value_tag_ >= 0 && string_version_ >= 0) {
            on_value(value_tag_, string_version_);
        }
        value_tag_ = -1;
    }

    qint64 offset_ = 0;
    bool http_done_ = false;
    int http_matched_ = 0;
    QByteArray head_;
    bool in_frame_ = false;
    quint64 payload_left_ = 0;
    int opcode_ = 0;
    bool fin_ = false;
    bool closed_ = false;

    int depth_ = 0;
    bool expect_key_ = false;
    bool update_ = false;
    bool snapshot_ = false;
    int update_tag_ = -1;
    QByteArray key_;
    bool in_string_ = false;
    bool is_key_ = false;
    int value_tag_ = -1;
    QByteArray string_;  // its first bytes
    qint64 string_size_ = 0;
    qint64 string_begin_ = 0;  // where it is in the stream
    int string_version_ = -1;
    bool in_number_ = false;
    QByteArray number_;
};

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

// Of each large tag, the values whose form began to come to any connection,
// and when that was first seen: the viewer had made that form by then.
struct Made {
    explicit Made(int large) : of(std::size_t(large)) {}
    std::mutex mutex;
    std::vector<std::map<int, Clock::time_point>> of;
    void saw(int l, int v, Clock::time_point at)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto [it, added] = of[std::size_t(l)].emplace(v, at);
        if (!added && at < it->second)
            it->second = at;
    }
    // How many forms newer than value `v` of large tag `l` were surely
    // made before `by`, of those counted (`counts`: whether a value's form
    // is one the viewer counts).
    template <typename F>
    int newer_before(int l, int v, Clock::time_point by, F&& counts)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (auto it = of[std::size_t(l)].upper_bound(v); it != of[std::size_t(l)].end(); ++it)
            if (it->second < by && counts(l, it->first))
                ++n;
        return n;
    }
};

// What has reached a connection's socket, taken or not: the large value
// coming in (StreamReader::Progress), and of each large tag the newest
// number that began to come (-1: none).
struct Wire {
    StreamReader::Progress coming;
    std::vector<int> brought;
    qint64 offset = 0;  // the bytes of the stream that came
    Clock::time_point at{};  // when its reader looked
};

// One connection of a client, and what it was given.
struct Session {
    Session(int tags, int large, bool keeps_up_, const Newest& newest, const std::vector<int>& first_large_)
        : last(std::size_t(tags)), floor(std::size_t(tags)), keeps_up(keeps_up_), opened(Clock::now()),
          first_large(first_large_)
    {
        for (auto& v : last)
            v = -1;
        for (std::size_t t = 0; t < floor.size(); ++t)
            floor[t] = newest.of[t].load();
        wire.brought.assign(std::size_t(large), -1);
    }
    std::vector<std::atomic<int>> last;
    std::vector<int> floor;  // the newest any client had when it connected
    const bool keeps_up;     // reads as fast as it comes, all along
    const Clock::time_point opened;
    // Of each large tag, its first value of more than 64 KiB: the values
    // before it are those of a tag that was never large, each sent to one
    // that keeps up.
    const std::vector<int>& first_large;
    std::atomic<long> older{0}, twice{0}, missed{0}, below_floor{0}, values{0};
    std::atomic<long long> bytes{0};  // what it took from its socket

    // What has reached its socket now, and once the viewer ended it (`ended`
    // set last), when that was seen and what had reached it by then: all
    // that was on its way to it.
    mutable std::mutex wire_mutex;
    Wire wire;
    std::vector<StreamReader::Start> starts;  // every large value that began to come
    Clock::time_point ended_at;
    // When its reader last looked and found it not ended: the viewer ended
    // it after that.
    Clock::time_point alive_at;
    Wire at_end;
    std::atomic<bool> ended{false};

    Wire wire_now() const
    {
        std::lock_guard<std::mutex> lock(wire_mutex);
        return wire;
    }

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
        else if (keeps_up && before >= 0 && v != before + 1
                 && (tag < SMALL || before + 1 < first_large[std::size_t(tag - SMALL)]))
            ++missed;
        if (v > before)
            l = v;
        ++values;
        newest.raise(tag, v);
    }
};

class Reader;

// Many slow connections read on one thread: each takes at its own pace,
// a turn each 10 ms.
class Crowd {
public:
    Crowd() : thread_([this] { run(); }) {}
    ~Crowd()
    {
        stop_ = true;
        thread_.join();
    }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;
    void add(Reader* reader)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers_.push_back(reader);
    }
    // Once it returns, the reader is not read again.
    void remove(Reader* reader)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
    }

private:
    void run();

    std::mutex mutex_;  // held through each round of turns
    std::vector<Reader*> readers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it runs on the members above
};

// A WebSocket client on a raw socket from `source`, read at a pace that
// may change (bytes each 10 ms; 0: as fast as it comes), through a receive
// buffer of its own size, on a thread of its own or among a crowd's. What
// reaches its socket is read ahead without being taken (the socket's peek
// offset), so that the session always says what has come to it; what it
// takes is taken at its pace. It sees the viewer end the connection as it
// happens, with what had come to it then, and then takes what was left.
class Reader {
public:
    Reader(int port, const QByteArray& source, int receive_buffer, int per_10ms, std::shared_ptr<Session> session,
           Newest& newest, Made& made, Crowd* crowd = nullptr)
        : pace_(per_10ms), session_(std::move(session)), newest_(newest), made_(made), crowd_(crowd)
    {
        fd_ = test::connect_from(source, port, receive_buffer);
        const int peek_from = 0;
        const QByteArray handshake =
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_PEEK_OFF, &peek_from, sizeof peek_from) != 0
            || ::send(fd_, handshake.constData(), size_t(handshake.size()), MSG_NOSIGNAL) != handshake.size()) {
            failed_ = true;
            return;
        }
        seen_ = session_->wire_now();
        origin_ = Clock::now();
        pace_now_ = pace_;
        if (crowd_)
            crowd_->add(this);
        else
            thread_ = std::thread([this] { run(); });
    }
    ~Reader()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (crowd_ && !failed_)
            crowd_->remove(this);
        if (fd_ >= 0)
            ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    void set_pace(int per_10ms) { pace_ = per_10ms; }
    // Whether it could not connect (the test's fault, not the viewer's).
    bool failed() const { return failed_; }
    int fd() const { return fd_; }

    // Reads what came and takes what its pace allows by now (`revents`:
    // what a poll of its socket begun at `polled` said); false once the
    // connection ended.
    bool turn(short revents, Clock::time_point polled, std::vector<char>& buffer)
    {
        if (done_)
            return false;
        Session& session = *session_;
        const auto on_wire = [&](int tag, int v) {
            if (tag >= SMALL)
                seen_.brought[std::size_t(tag - SMALL)] = std::max(seen_.brought[std::size_t(tag - SMALL)], v);
        };
        const auto on_taken = [&](int tag, int v) { session.take(tag, v, newest_); };
        if (pace_ != pace_now_) {
            pace_now_ = pace_;
            origin_ = Clock::now();
            taken_ = 0;
        }
        bool ended = (revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0;
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
            if (got > 0) {
                ahead_ += got;
                if (!wire_.feed(buffer.data(), qsizetype(got), on_wire))
                    ended = true;
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                ended = true;
            break;
        }
        // Once it ended, what came before the end may still be there to
        // read past the error the end left.
        while (ended) {
            const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
            if (got <= 0)
                break;
            ahead_ += got;
            wire_.feed(buffer.data(), qsizetype(got), on_wire);
        }
        seen_.coming = wire_.progress();
        seen_.offset = wire_.offset();
        if (seen_.coming.tag >= SMALL && seen_.coming.version >= 0)
            on_wire(seen_.coming.tag, seen_.coming.version);
        {
            const Clock::time_point now = Clock::now();
            seen_.at = now;
            for (const StreamReader::Start& start : wire_.starts)
                made_.saw(start.tag - SMALL, start.version, now);
            std::lock_guard<std::mutex> lock(session.wire_mutex);
            session.wire = seen_;
            session.starts.insert(session.starts.end(), wire_.starts.begin(), wire_.starts.end());
            wire_.starts.clear();
            if (ended) {
                session.at_end = seen_;
                session.ended_at = now;
            } else {
                session.alive_at = polled;
            }
        }
        if (ended) {
            // All that came is the client's: the page would show it.
            for (;;) {
                const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got <= 0)
                    break;
                session.bytes += got;
                taken_stream_.feed(buffer.data(), qsizetype(got), on_taken);
                taken_stream_.starts.clear();
            }
            session.ended = true;
            done_ = true;
            return false;
        }
        if (ahead_ == 0 || (pace_now_ > 0 && Clock::now() < due()))
            return true;
        const std::size_t want = std::size_t(pace_now_ > 0 ? std::min<qint64>(ahead_, pace_now_)
                                                           : std::min<qint64>(ahead_, qint64(buffer.size())));
        const ssize_t got = ::recv(fd_, buffer.data(), want, MSG_DONTWAIT);
        if (got <= 0)
            return true;
        ahead_ -= got;
        taken_ += got;
        session.bytes += got;
        taken_stream_.feed(buffer.data(), qsizetype(got), on_taken);
        taken_stream_.starts.clear();
        return true;
    }

private:
    // When what it took so far is due at its pace.
    Clock::time_point due() const { return origin_ + std::chrono::microseconds(taken_ * 10000 / pace_now_); }

    void run()
    {
        std::vector<char> buffer(256 * 1024);
        while (!stop_) {
            pollfd p{fd_, POLLIN | POLLRDHUP, 0};
            const Clock::time_point polled = Clock::now();
            const short revents = ::poll(&p, 1, 20) > 0 ? p.revents : 0;
            if (!turn(revents, polled, buffer))
                return;
            if (pace_now_ > 0)
                std::this_thread::sleep_until(due());
        }
    }

    int fd_ = -1;
    bool failed_ = false;
    std::atomic<int> pace_;
    std::shared_ptr<Session> session_;
    Newest& newest_;
    Made& made_;
    Crowd* const crowd_;
    // What its turns keep: what came (peeked) and what was taken.
    StreamReader wire_;
    StreamReader taken_stream_;
    Wire seen_;
    Clock::time_point origin_;
    long long taken_ = 0;
    qint64 ahead_ = 0;  // come, not yet taken
    int pace_now_ = 0;
    bool done_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it runs on the members above
};

void Crowd::run()
{
    std::vector<char> buffer(64 * 1024);
    std::vector<pollfd> fds;
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fds.clear();
            for (const Reader* reader : readers_)
                fds.push_back({reader->fd(), POLLIN | POLLRDHUP, 0});
            const Clock::time_point polled = Clock::now();
            if (!fds.empty())
                ::poll(fds.data(), fds.size(), 0);
            for (std::size_t i = 0; i < readers_.size(); ++i)
                readers_[i]->turn(fds[i].revents, polled, buffer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<unsigned> seeds()
{
    std::vector<unsigned> out;
    if (const char* given = std::getenv("TORNELO_WEB_VIEWER_SEEDS"); given && *given) {
        for (const QByteArray& part : QByteArray(given).split(','))
            if (bool ok = false; part.trimmed().toUInt(&ok), ok)
                out.push_back(part.trimmed().toUInt());
        return out;
    }
    // Among them every kind of reader, a crowd of 63 to 126 addresses, and
    // many closes for room.
    return {20, 42, 53};
}

bool full_run()
{
    const char* full = std::getenv("TORNELO_WEB_VIEWER_FULL");
    return full && *full && *full != '0';
}

// Readers that keep up from the start; slow ones; crawling ones; ones that
// switch between keeping up and a slow pace; ones that join later (some for
// good) and leave; pages that drop their connection and come back; one
// that keeps up joining later, beside slow ones taking large values; and
// ones that keep up, then crawl; the crowd's crawling readers; a reader at
// full speed and a slow one, each alone on its address; and brisk ones
// (1-4 MB/s), that keep up while a large value takes them several rounds.
enum class Kind {
    KeepsUp,
    Slow,
    Crawling,
    Switching,
    JoinsAndLeaves,
    Returning,
    JoinsFast,
    KeepsUpThenCrawls,
    Crowd,
    FastAlone,
    SlowAlone,
    Brisk
};
const char* const KIND_NAMES[] = {"keeps up",         "slow",       "crawling",   "switching",
                                  "joins and leaves", "returning",  "joins fast", "keeps up, then crawls",
                                  "crowd",            "full speed alone", "slow alone",
                                  "brisk"};

// A pace (bytes each 10 ms) at or below this crawls: a few KB/s, far too
// slow to take what a run owes it within the run. Such a reader is checked
// for what it is given and for what the viewer holds beside it, and leaves
// once publishing has stopped and those reading as fast as they come have
// their last values.
constexpr int CRAWL = 160;
// The pace a reader that kept up crawls at: 2 KB/s.
constexpr int CRAWL_AFTER = 20;

// What a client's schedule does at a moment of the run: opens a connection
// at a pace (a new session; the one before closed), sets the pace of the
// one open, or closes it.
struct Step {
    enum What { Open, Pace, Close } what;
    int at_ms;
    int pace = 0;
};

struct ClientPlan {
    Kind kind;
    QByteArray source;
    int receive_buffer;
    std::vector<Step> steps;  // in time order
};

// Of an update's text, what is not the value, at most.
constexpr qint64 ENVELOPE = 64;
// A small tag's update, whole, at most (and a note the viewer keeps beside
// a message it queues).
constexpr qint64 SMALL_FORM = 64;
constexpr qint64 NOTE = 64;
// How much nearer its share than the furthest beyond an address may be and
// still count as as far beyond (a frame's bytes).
constexpr qint64 AS_FAR = 64 * 1024;
// A large tag's small values are at most this.
constexpr int SMALL_VALUE = 4000;
// What a client's socket may have been handed ahead: up to 64 KiB, then
// one whole frame (64 KiB of payload, a snapshot piece's names and its
// head besides).
constexpr qint64 SOCKET_AHEAD = 64 * 1024 + 64 * 1024 + 256;
// What the viewer may have handed a client past what has reached it: what
// its socket holds, and what the system took of it and has yet to send (a
// write of what the socket holds, beside the little it keeps unsent).
constexpr qint64 HANDED_AHEAD = 2 * SOCKET_AHEAD + 64 * 1024;
// How long after the viewer ends a connection the end may reach its socket
// and its reader see it, on a loaded machine, at least (and ten times the
// viewer's slowest answer).
constexpr std::chrono::milliseconds SEEN_LATE{200};
// Closes seen within this of each other are taken as one round of room
// taken back (the viewer closes those of one round at once; their readers
// see it a little apart). A round seen as two is judged as two, the
// clients closed in the second counted as left by the first.
constexpr std::chrono::milliseconds BURST{50};
// How long after a round of closes the test waits for what was on its way
// to each connection then to come to it: past it, of one whose stream has
// not said (a crawling one), the largest value it may be taking is counted.
constexpr std::chrono::milliseconds SETTLE{3000};

void run_seed(unsigned seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const bool full = full_run();
    const bool trace = std::getenv("TORNELO_WEB_VIEWER_TRACE") != nullptr;
    const int run_ms = full ? 20000 : 4000;
    const int rounds = run_ms / 100;

    // The tags: 1,000 small ones and two to four large ones of 128 KB up to
    // 512 KB (64 KB to 8 MB in a full run), each changing 1-10 times a
    // second: large enough that a form each for the slow readers would be
    // past the bound below. Of some (one at least) a third of the values
    // are a few bytes, each value's size drawn here: a tag that has been
    // large may turn small and large again, and one may begin small.
    const int large = pick(2, 4);
    const int tags = SMALL + large;
    const int crossing_one = pick(0, large - 1);
    std::vector<std::vector<qsizetype>> sizes(static_cast<std::size_t>(large));
    std::vector<int> first_large(static_cast<std::size_t>(large), 0);
    std::vector<int> every_ms(static_cast<std::size_t>(large));
    qint64 large_bytes = 0;  // of each tag its largest form, in all
    qint64 largest = 0;
    for (int l = 0; l < large; ++l) {
        // The first is of 400 KB at least (1 MB in a full run): more than
        // the viewer may have handed a reader past what reached it, so that
        // a crawling reader's stream can say it surely holds its form.
        const int low = l == 0 ? (full ? 1024 : 400) : (full ? 64 : 128);
        const qsizetype size = qsizetype(pick(low, full ? 8 * 1024 : 512)) * 1024;
        const bool crossing = l == crossing_one || pick(0, 2) == 0;
        std::vector<qsizetype>& of = sizes[std::size_t(l)];
        for (int v = 0; v <= rounds; ++v)
            of.push_back(crossing && pick(0, 2) == 0 ? qsizetype(pick(4, SMALL_VALUE)) : size);
        while (first_large[std::size_t(l)] <= rounds && of[std::size_t(first_large[std::size_t(l)])] < size)
            ++first_large[std::size_t(l)];
        every_ms[std::size_t(l)] = 1000 / pick(1, 10);
        large_bytes += size + ENVELOPE;
        largest = std::max<qint64>(largest, size + ENVELOPE);
    }
    // Whether value `v` of large tag `l` makes a large form (more than 64
    // KiB).
    const auto is_large = [&](int l, int v) { return sizes[std::size_t(l)][std::size_t(v)] > 64 * 1024; };
    const auto form_size = [&](int tag, int v) {
        return qint64(sizes[std::size_t(tag - SMALL)][std::size_t(v)]) + ENVELOPE;
    };
    WebViewerLimits limits;
    // Room for two forms of the largest value and up to as much again as
    // the large values take at once: the slow readers pass it, and room is
    // taken back from them.
    limits.max_superseded = 2 * largest + qint64(pick(0, 100)) * large_bytes / 100;
    // Little may wait for a client past the message it is sent and the
    // next: the bound below is tight. A reader that keeps up takes a
    // round's updates long before the next round comes (large values are
    // published half a round after the small ones), and max_lag is wide,
    // so that a loaded machine never makes it look behind.
    limits.max_backlog = 64 * 1024;
    limits.max_lag = std::chrono::seconds(20);
    // Every reader of the mix and the crowd has a place.
    limits.max_clients = 400;

    // The small tags each round changes.
    std::vector<int> changed(std::size_t(rounds) * 100);
    for (int& t : changed)
        t = pick(0, SMALL - 1);

    // The readers, from two to five addresses: a few of each kind. Slow ones
    // read at 150-600 KB/s (from 50 KB/s in a full run), crawling ones at
    // 2-16 KB/s, with receive buffers of 4 KB to 512 KB.
    const int addresses = pick(2, 5);
    const int slowest = full ? 500 : 1500;  // bytes each 10 ms
    const auto slow_pace = [&] { return pick(slowest, 6000); };
    const auto crawl_pace = [&] { return pick(CRAWL_AFTER, CRAWL); };
    const std::vector<int> buffers = {4096, 65536, 131072, 524288};
    std::vector<ClientPlan> plans;
    const auto add = [&](Kind kind, int count) {
        for (int i = 0; i < count; ++i) {
            ClientPlan plan{kind, "127.0.0." + QByteArray::number(2 + pick(0, addresses - 1)),
                            buffers[std::size_t(pick(0, int(buffers.size()) - 1))], {}};
            std::vector<Step>& steps = plan.steps;
            switch (kind) {
            case Kind::KeepsUp:
                // Checked for every update: its receive buffer is the
                // system's own or a large one.
                plan.receive_buffer = pick(0, 1) ? 0 : buffers[std::size_t(pick(2, 3))];
                steps.push_back({Step::Open, 0, 0});
                break;
            case Kind::Slow:
                steps.push_back({Step::Open, 0, slow_pace()});
                break;
            case Kind::Crawling:
                steps.push_back({Step::Open, 0, crawl_pace()});
                break;
            case Kind::Switching: {
                const int slow = pick(0, 2) == 0 ? crawl_pace() : slow_pace();
                steps.push_back({Step::Open, 0, 0});
                bool slow_now = false;
                for (int at = pick(500, 1500); at < run_ms; at += pick(500, 1500)) {
                    slow_now = !slow_now;
                    steps.push_back({Step::Pace, at, slow_now ? slow : 0});
                }
                break;
            }
            case Kind::JoinsAndLeaves: {
                const int join = pick(0, run_ms / 2);
                const int pace = pick(0, 3) == 0 ? 0 : pick(0, 2) == 0 ? crawl_pace() : slow_pace();
                steps.push_back({Step::Open, join, pace});
                if (pick(0, 1))
                    steps.push_back({Step::Close, join + pick(500, run_ms / 2), 0});
                break;
            }
            case Kind::Returning: {
                // The page waits 2 s before it comes back.
                steps.push_back({Step::Open, 0, pick(0, 3) == 0 ? 0 : slow_pace()});
                for (int drop = pick(300, 1000); drop + 2000 <= run_ms - 500; drop += 2000 + pick(300, 1000)) {
                    steps.push_back({Step::Close, drop, 0});
                    steps.push_back({Step::Open, drop + 2000, pick(0, 3) == 0 ? 0 : slow_pace()});
                }
                break;
            }
            case Kind::JoinsFast:
                plan.receive_buffer = pick(0, 1) ? 0 : buffers[std::size_t(pick(2, 3))];
                steps.push_back({Step::Open, pick(run_ms / 3, 2 * run_ms / 3), 0});
                break;
            case Kind::KeepsUpThenCrawls:
                steps.push_back({Step::Open, 0, 0});
                steps.push_back({Step::Pace, pick(run_ms / 4, 3 * run_ms / 4), CRAWL_AFTER});
                break;
            case Kind::Brisk:
                // Fast enough to keep up while it takes a large value over
                // several rounds.
                steps.push_back({Step::Open, 0, pick(10000, 40000)});
                break;
            case Kind::Crowd:
            case Kind::FastAlone:
            case Kind::SlowAlone:
                break;  // drawn apart, below
            }
            plans.push_back(plan);
        }
    };
    add(Kind::KeepsUp, pick(0, 1));
    add(Kind::Slow, pick(2, 4));
    add(Kind::Crawling, pick(1, 3));
    add(Kind::Switching, pick(1, 2));
    add(Kind::JoinsAndLeaves, pick(3, 6));
    add(Kind::Returning, pick(1, 2));
    add(Kind::JoinsFast, pick(0, 1));
    add(Kind::KeepsUpThenCrawls, pick(0, 3));
    add(Kind::Brisk, pick(1, 2));

    // The crowd: crawling readers (1-8 KB/s, small receive buffers, so that
    // they hold what they take for the run) over 8 to 128 addresses of
    // their own, opened in two to four groups; the readers of a group open
    // at once, so that the addresses of a group share the forms they are
    // given, and two addresses of three have a reader in two groups (each
    // address is charged whole every form its readers take). Beside them a
    // reader at full speed and a slow one, each alone on its address.
    const int crowd_addresses = pick(8, 128);
    // Each group opens in a slice of its own of the run's first half, so
    // that groups are mostly given different values.
    std::vector<int> group_at(std::size_t(pick(2, 4)));
    const int groups = int(group_at.size());
    for (int g = 0; g < groups; ++g)
        group_at[std::size_t(g)] = pick(g * run_ms / 2 / groups, (g + 1) * run_ms / 2 / groups - 1);
    for (int a = 0; a < crowd_addresses; ++a) {
        const QByteArray source = "127.1." + QByteArray::number(a / 200) + "." + QByteArray::number(1 + a % 200);
        const int first_group = pick(0, groups - 1);
        const int readers = pick(0, 2) == 0 ? 1 : 2;
        for (int r = 0; r < readers; ++r) {
            const int group = r == 0 ? first_group : (first_group + pick(1, groups - 1)) % groups;
            plans.push_back({Kind::Crowd, source, 4096, {{Step::Open, group_at[std::size_t(group)], pick(10, 80)}}});
        }
    }
    plans.push_back({Kind::FastAlone, "127.2.0.1", pick(0, 1) ? 0 : buffers[std::size_t(pick(2, 3))],
                     {{Step::Open, 0, 0}}});
    plans.push_back({Kind::SlowAlone, "127.2.0.2", buffers[std::size_t(pick(0, int(buffers.size()) - 1))],
                     {{Step::Open, 0, slow_pace()}}});

    TagWebViewerService service(limits);
    std::vector<int> version(std::size_t(tags), 0);
    // When each value of each large tag was published.
    std::vector<std::vector<Clock::time_point>> published(std::size_t(large), {Clock::now()});
    // A large tag's newest value at `at`.
    const auto latest_at = [&](int l, Clock::time_point at) {
        const std::vector<Clock::time_point>& p = published[std::size_t(l)];
        return int(std::upper_bound(p.begin(), p.end(), at) - p.begin()) - 1;
    };
    // A snapshot is written in this order: the large tags first, the
    // largest first, so that a crawling reader's stream soon says which of
    // its forms it is taking.
    Dict initial;
    std::vector<int> by_size(static_cast<std::size_t>(large));
    for (int l = 0; l < large; ++l)
        by_size[std::size_t(l)] = l;
    std::stable_sort(by_size.begin(), by_size.end(), [&](int a, int b) {
        const std::vector<qsizetype>& of_a = sizes[std::size_t(a)];
        const std::vector<qsizetype>& of_b = sizes[std::size_t(b)];
        return *std::max_element(of_a.begin(), of_a.end()) > *std::max_element(of_b.begin(), of_b.end());
    });
    for (const int l : by_size)
        initial.set(tag_name(SMALL + l), large_value(0, sizes[std::size_t(l)][0]));
    for (int t = 0; t < SMALL; ++t)
        initial.set(tag_name(t), Value(0));
    ASSERT_TRUE(service.start(initial, 0, QStringLiteral("127.0.0.1")));
    const int port = service.port();

    Newest newest(tags);
    Made made(large);
    Crowd crowd;
    struct Live {
        const ClientPlan* plan;
        std::size_t step = 0;  // its next step
        std::unique_ptr<Reader> reader;
        std::vector<std::shared_ptr<Session>> sessions;
        bool open = false;  // its schedule has it connected
        int pace = 0;       // its schedule's now
        // Ended by the viewer: when it comes back (2 s after).
        std::optional<Clock::time_point> back_at;
        // Its own pace since it was last set: what it had taken at the
        // samples of the last second, and the most it took in a second.
        std::deque<std::pair<Clock::time_point, long long>> taken;
        double per_second = 0;
        // Reading as fast as it comes since `fast_from`: the longest it was
        // left with an older value of a large tag than the one published,
        // counted from that publish or from when it came.
        Clock::time_point fast_from;
        double stale = 0;
        QString stale_what;
    };
    std::vector<Live> live(static_cast<std::size_t>(plans.size()));
    int closed = 0;  // readers closed since the viewer's count was last asked
    const auto close = [&](Live& l) {
        if (l.reader && !l.sessions.back()->ended)
            ++closed;
        l.reader.reset();
    };
    const auto set_pace = [&](Live& l, int pace) {
        if (l.reader)
            l.reader->set_pace(pace);
        if (pace == 0 && l.pace != 0)
            l.fast_from = Clock::now();
        l.pace = pace;
        l.taken.clear();
        l.per_second = 0;
    };
    const auto connect = [&](Live& l) {
        close(l);
        // Checked for every update of a tag never large: one that had its
        // snapshot before the values changed (one that comes back may be
        // sent the latest of those that changed meanwhile).
        const bool keeps_up =
            (l.plan->kind == Kind::KeepsUp || l.plan->kind == Kind::FastAlone) && l.sessions.empty();
        auto session = std::make_shared<Session>(tags, large, keeps_up, newest, first_large);
        l.sessions.push_back(session);
        l.reader = std::make_unique<Reader>(port, l.plan->source, l.plan->receive_buffer, l.pace, session, newest,
                                            made, l.plan->kind == Kind::Crowd ? &crowd : nullptr);
        ASSERT_FALSE(l.reader->failed()) << "could not connect from " << l.plan->source.constData();
        l.back_at.reset();
        l.taken.clear();
        l.per_second = 0;
        l.fast_from = Clock::now();
    };
    // Takes the steps of each schedule due by `at_ms` into the run.
    const auto follow = [&](int at_ms) {
        for (Live& l : live)
            while (l.step < l.plan->steps.size() && l.plan->steps[l.step].at_ms <= at_ms) {
                const Step& s = l.plan->steps[l.step++];
                if (s.what == Step::Open) {
                    l.open = true;
                    l.pace = s.pace;
                    connect(l);
                } else if (s.what == Step::Pace) {
                    set_pace(l, s.pace);
                } else {
                    l.open = false;
                    l.back_at.reset();
                    close(l);
                }
            }
    };
    for (std::size_t i = 0; i < plans.size(); ++i)
        live[i].plan = &plans[i];
    follow(0);
    // Those that keep up have their snapshot before the values change.
    for (Live& l : live) {
        if (l.reader && l.pace == 0
            && (l.plan->kind == Kind::KeepsUp || l.plan->kind == Kind::KeepsUpThenCrawls
                || l.plan->kind == Kind::FastAlone)) {
            ASSERT_TRUE(test::wait_until([&] {
                return l.sessions.back()->values >= tags || l.sessions.back()->ended;
            }));
        }
    }
    if (trace) {
        std::fprintf(stderr, "seed %u: %d large of", seed, large);
        for (int l = 0; l < large; ++l) {
            const std::vector<qsizetype>& of = sizes[std::size_t(l)];
            std::fprintf(stderr, " %lld B each %d ms (%ld small, the first large %d);",
                         (long long)*std::max_element(of.begin(), of.end()), every_ms[std::size_t(l)],
                         long(std::count_if(of.begin(), of.end(), [](qsizetype b) { return b <= 64 * 1024; })),
                         first_large[std::size_t(l)]);
        }
        std::fprintf(stderr, " max_superseded %lld\n", (long long)limits.max_superseded);
        const long crowd_readers = long(
            std::count_if(plans.begin(), plans.end(), [](const ClientPlan& p) { return p.kind == Kind::Crowd; }));
        std::fprintf(stderr, "  the crowd: %ld readers of %d addresses, groups at", crowd_readers, crowd_addresses);
        for (const int at : group_at)
            std::fprintf(stderr, " %d", at);
        std::fprintf(stderr, " ms\n");
        for (const Live& l : live) {
            if (l.plan->kind == Kind::Crowd)
                continue;
            std::fprintf(stderr, "  client %ld (%s) from %s, buffer %d:", long(&l - live.data()),
                         KIND_NAMES[int(l.plan->kind)], l.plan->source.constData(), l.plan->receive_buffer);
            for (const Step& s : l.plan->steps)
                std::fprintf(stderr, " %s@%d%s", s.what == Step::Open ? "open" : s.what == Step::Pace ? "pace" : "close",
                             s.at_ms,
                             s.what == Step::Close ? "" : QByteArray(" " + QByteArray::number(s.pace * 100) + " B/s").constData());
            std::fprintf(stderr, "\n");
        }
    }

    // The bound the limits state on what the viewer holds by its own count:
    // max_superseded for the replaced forms of large values that clients
    // are still taking, each counted once; beside them the newest form of
    // each tag and, of a large tag, the form the newest replaced; and for
    // each client what may wait for it past the message it is sent and the
    // next (max_backlog, with the note of each), those two (of a large value
    // the one going out is one of those above: a client holds no other),
    // what its socket was handed ahead, which tags it has yet to be sent,
    // and of each large tag which value it was given.
    const qint64 kept = limits.max_superseded + 2 * large_bytes + qint64(SMALL) * SMALL_FORM;
    const qint64 per_client = limits.max_backlog + 2 * (SMALL_VALUE + ENVELOPE + NOTE) + SMALL_FORM + SOCKET_AHEAD
                              + qint64(tags) * 8 + qint64(large) * 2 * NOTE + 1024;
    qint64 peak = 0;
    qint64 peak_bound = 0;
    QString over;  // the first sample past the bound
    QString over_superseded;  // the first moment replaced forms surely held passed max_superseded
    qint64 superseded_peak = 0;  // the most they were seen to take
    // The viewer's slowest answer, and the fastest any reader at full speed
    // took bytes over a twentieth of a second: how fast this machine is now.
    Clock::duration slowest_answer{};
    double fastest = 0;
    const Clock::time_point t0 = Clock::now();
    const auto ms_at = [&](Clock::time_point at) {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(at - t0).count());
    };
    const auto ms = [&] { return ms_at(Clock::now()); };

    // What each connection had come to it at each sample of the last
    // seconds, to judge the viewer's closes by.
    struct Seen {
        std::shared_ptr<Session> session;
        int client;
        Wire wire;
    };
    struct Sample {
        Clock::time_point at;
        std::vector<Seen> seen;
    };
    std::deque<Sample> history;
    // The closes by the viewer not yet judged, oldest first.
    struct Close {
        std::shared_ptr<Session> session;
        int client;
        int pace;
    };
    std::vector<Close> closes;
    int room_closes = 0;
    int fast_closes = 0;  // of the reader at full speed alone on its address
    std::vector<QString> failures;  // of the closes

    // Of large tag `l`, the largest form of its values after `after` up to
    // `upto`; 0 for none.
    const auto largest_between = [&](int l, int after, int upto) {
        qint64 most = 0;
        for (int v = std::max(0, after + 1); v <= upto; ++v)
            if (is_large(l, v))
                most = std::max(most, form_size(SMALL + l, v));
        return most;
    };
    // The large value a connection may be taking at a moment, by what had
    // come to it (`wire`), of the values published by `at`: the one coming
    // in, and whether more of it is to come than the viewer may have handed
    // it already (the viewer surely still held it); else maybe that one
    // still, or one the viewer has handed it none of yet (of a value after
    // the one it was given last): the largest such of the values two newer
    // ones replaced (which the viewer may charge), and of those one replaced.
    struct Holding {
        int tag = -1;  // a large value seen coming, else -1
        int version = -1;
        bool going = false;  // more of it to come than the viewer may have handed
        qint64 unseen_charged = 0;
        qint64 unseen_replaced = 0;
    };
    const auto holding = [&](const Wire& w, Clock::time_point at) {
        Holding h;
        const StreamReader::Progress& c = w.coming;
        if (c.tag >= SMALL && c.version >= 0 && is_large(c.tag - SMALL, c.version)) {
            h.tag = c.tag;
            h.version = c.version;
            h.going = sizes[std::size_t(c.tag - SMALL)][std::size_t(c.version)] - c.got > HANDED_AHEAD;
        }
        if (h.going)
            return h;
        for (int l = 0; l < large; ++l) {
            const int latest = latest_at(l, at);
            const int brought = w.brought[std::size_t(l)];
            h.unseen_charged = std::max(h.unseen_charged, largest_between(l, brought, latest - 2));
            h.unseen_replaced = std::max(h.unseen_replaced, largest_between(l, brought, latest - 1));
        }
        return h;
    };
    // Whether value `v` of large tag `tag` may have been replaced twice by
    // `at` (published values: forms are made of some of them).
    const auto may_be_charged = [&](int tag, int v, Clock::time_point at) {
        return v <= latest_at(tag - SMALL, at) - 2;
    };

    // Where a large value's form lies in a connection's stream, at most:
    // its head before the value, the value, the heads of its frames and
    // its end after.
    const auto form_end = [&](const StreamReader::Start& start) {
        const qint64 bytes = sizes[std::size_t(start.tag - SMALL)][std::size_t(start.version)];
        return start.at + bytes + bytes / 4096 + 128;
    };
    // Where it ends at the least: past the value.
    const auto value_end = [&](const StreamReader::Start& start) {
        return start.at + qint64(sizes[std::size_t(start.tag - SMALL)][std::size_t(start.version)]);
    };

    // Judges the closes seen from `from` on (one round of room taken back)
    // once what may have been on its way to each connection then has come
    // to it (or a while later). The viewer counts against the bound, each
    // once, the replaced large forms clients take but the newest of each
    // tag and the one it replaced, and charges each whole to every address
    // whose clients take it; an address's share is the bound over the
    // addresses charged, and the address furthest beyond its share gives
    // way. So each closed one was taking a value two newer ones replaced
    // (by what had come to it when it ended); its address may have been
    // charged more than its share, and no other address was surely charged
    // more, as the connections' streams reckon it (a connection may have
    // been taking at the closes any value whose form lies from where its
    // stream was shortly before them to what the viewer may have handed it
    // past where it was shortly after; it surely was when that form lies
    // across all of it, and the form is surely charged where two newer
    // forms of its tag were seen begin to come before the closes); and what
    // the connections left may hold, after, leaves no more than one form of
    // the largest value free below the bound. Of a connection whose stream
    // does not say (it ended first, or crawls), what it may hold is the
    // largest value it may be taking unseen besides. `final`: judge now,
    // whatever has come.
    const auto seen_late = [&] { return std::max<Clock::duration>(SEEN_LATE, 10 * slowest_answer); };
    const auto judge = [&](std::size_t from, std::size_t to, bool final) {
        const Clock::duration late = seen_late();
        const Clock::time_point first = closes[from].session->ended_at;
        const Clock::time_point last = closes[to - 1].session->ended_at;
        // The closes came after their readers last found them alive, but
        // for the while the system may take to bring an end (a loaded
        // machine's network work may wait): before `early` none had come.
        Clock::time_point early = first;
        for (std::size_t c = from; c < to; ++c)
            early = std::min(early, closes[c].session->alive_at);
        early -= late;
        std::size_t before = 0;
        while (before + 1 < history.size() && history[before + 1].at < early)
            ++before;
        std::size_t after = before;
        while (after + 1 < history.size() && history[after].at < last + late)
            ++after;
        // Where the streams were before the closes is known only from a
        // sample that early.
        const bool known_before = !history.empty() && history[before].at < early;
        const Clock::time_point at = last + late;
        std::set<const Session*> ended_here;
        for (std::size_t c = from; c < to; ++c)
            ended_here.insert(closes[c].session.get());
        // Of every connection about the closes, where its stream was before
        // and after them.
        struct May {
            int client;
            std::shared_ptr<Session> session;
            qint64 from = -1;
            qint64 to = 0;
            Wire wire;  // the last seen
            bool survives = true;
        };
        std::map<const Session*, May> may;
        const auto note = [&](const std::shared_ptr<Session>& session, int client, const Wire& w, bool first_sample) {
            if ((session->ended && session->ended_at < early) || session->opened > last)
                return;
            May& m = may.emplace(session.get(), May{client, session, -1, 0, w, true}).first->second;
            if (m.from < 0)
                m.from = first_sample ? w.offset : 0;
            m.to = std::max(m.to, w.offset);
            m.wire = w;
        };
        for (std::size_t i = before; i <= after && i < history.size(); ++i)
            for (const Seen& s : history[i].seen)
                note(s.session, s.client, s.wire, i == before && known_before);
        for (std::size_t c = from; c < to; ++c)
            note(closes[c].session, closes[c].client, closes[c].session->at_end, false);
        // What each may have been taking, and whether its stream says all.
        struct Taking {
            std::vector<std::pair<std::pair<int, int>, bool>> values;  // (tag, number), surely all along
            Holding unseen;
        };
        std::map<const Session*, Taking> taking;
        bool settled = true;
        for (auto& [key, m] : may) {
            Session& s = *m.session;
            std::vector<StreamReader::Start> starts;
            Wire now;
            {
                std::lock_guard<std::mutex> lock(s.wire_mutex);
                starts = s.starts;
                now = s.wire;
            }
            const bool gone = s.ended || ended_here.count(key);
            if (gone && s.ended)
                now = s.at_end;
            m.survives = !ended_here.count(key) && !(s.ended && s.ended_at <= at);
            const qint64 reach = m.to + HANDED_AHEAD;
            Taking& t = taking[key];
            for (const StreamReader::Start& start : starts) {
                if (!is_large(start.tag - SMALL, start.version) || start.at - 128 >= reach || form_end(start) <= m.from)
                    continue;
                if (start.version >= latest_at(start.tag - SMALL, at))
                    continue;
                t.values.push_back({{start.tag, start.version}, start.at <= m.from && value_end(start) > reach});
            }
            // Past what came, the viewer may have handed it one more.
            if (now.offset < reach) {
                const bool covered = std::any_of(starts.begin(), starts.end(), [&](const StreamReader::Start& start) {
                    return start.at <= now.offset && value_end(start) >= reach;
                });
                if (!covered) {
                    if (!gone && m.survives && m.session.get() == live[std::size_t(m.client)].sessions.back().get()
                        && live[std::size_t(m.client)].reader)
                        settled = false;
                    t.unseen = holding(now, at);
                }
            }
        }
        if (!settled && !final && Clock::now() < last + SETTLE)
            return false;
        const auto address_of = [&](const May& m) { return plans[std::size_t(m.client)].source; };
        // A form is surely counted, and charged, once two newer forms of its
        // tag were made: seen begin to come before the closes.
        const auto surely_charged = [&](const std::pair<int, int>& value) {
            return made.newer_before(value.first - SMALL, value.second, early, is_large) >= 2;
        };
        // The most each address may have been charged (of each connection
        // the largest form it may have been taking), and the least it surely
        // was by the connections it kept (each form once).
        std::map<QByteArray, double> charge;
        std::map<QByteArray, std::set<std::pair<int, int>>> surely_values;
        for (const auto& [key, t] : taking) {
            const May& m = may.at(key);
            const QByteArray address = address_of(m);
            double most = double(t.unseen.unseen_charged);
            for (const auto& [value, sure] : t.values) {
                if (may_be_charged(value.first, value.second, at))
                    most = std::max(most, double(form_size(value.first, value.second)));
                if (sure && m.survives && surely_charged(value))
                    surely_values[address].insert(value);
            }
            if (most > 0)
                charge[address] += most;
        }
        std::map<QByteArray, double> surely;  // of each form its value's bytes, at least
        for (const auto& [address, values] : surely_values)
            for (const auto& value : values)
                surely[address] += double(sizes[std::size_t(value.first - SMALL)][std::size_t(value.second)]);
        const double share = double(limits.max_superseded) / double(std::max<std::size_t>(1, charge.size()));
        const auto listed = [](const std::map<QByteArray, double>& of) {
            QString out;
            int n = 0;
            for (const auto& [address, bytes] : of)
                if (bytes > 0 && ++n <= 12)
                    out += QStringLiteral(" %1: %2").arg(QString::fromLatin1(address)).arg(qint64(bytes));
            if (n > 12)
                out += QStringLiteral(" and %1 more").arg(n - 12);
            return out.isEmpty() ? QStringLiteral(" none") : out;
        };
        for (std::size_t c = from; c < to; ++c) {
            const Close& close = closes[c];
            const Session& s = *close.session;
            const QByteArray& address = plans[std::size_t(close.client)].source;
            const Holding h = holding(s.at_end, s.ended_at);
            const StreamReader::Progress& coming = s.at_end.coming;
            const QString what =
                QStringLiteral("client %1 (%2, %3 B/s) from %4 closed at %5 ms, taking %6 (%7 of %8 B came), "
                               "may take unseen %9 B; address charged at most %10 of share %11 (%12 addresses:%13)")
                    .arg(close.client)
                    .arg(QString::fromLatin1(KIND_NAMES[int(plans[std::size_t(close.client)].kind)]))
                    .arg(close.pace * 100)
                    .arg(QString::fromLatin1(address))
                    .arg(ms_at(s.ended_at))
                    .arg(coming.tag >= SMALL ? QStringLiteral("%1 value %2 (newest %3)")
                                                   .arg(tag_name(coming.tag))
                                                   .arg(coming.version)
                                                   .arg(latest_at(coming.tag - SMALL, s.ended_at))
                                             : QStringLiteral("no large value"))
                    .arg(coming.got)
                    .arg(coming.tag >= SMALL && coming.version >= 0 ? form_size(coming.tag, coming.version) : 0)
                    .arg(h.unseen_charged)
                    .arg(qint64(charge[address]))
                    .arg(qint64(share))
                    .arg(charge.size())
                    .arg(listed(charge));
            if (trace)
                std::fprintf(stderr, "  %s\n", what.toLocal8Bit().constData());
            // Addresses within a frame's bytes of the furthest beyond count
            // as as far: any of their clients may be the one that gives way.
            QByteArray further;
            for (const auto& [other, bytes] : surely)
                if (other != address && bytes > charge[address] + double(AS_FAR)
                    && (further.isEmpty() || bytes > surely[further]))
                    further = other;
            const bool charged =
                (h.tag >= 0 && may_be_charged(h.tag, h.version, s.ended_at)) || h.unseen_charged > 0;
            if (!charged)
                failures.push_back(QStringLiteral("taking no value two newer ones replaced: ") + what);
            else if (charge[address] <= share)
                failures.push_back(QStringLiteral("its address within its share: ") + what);
            else if (!further.isEmpty())
                failures.push_back(QStringLiteral("%1 surely charged %2, further beyond its share: ")
                                       .arg(QString::fromLatin1(further))
                                       .arg(qint64(surely[further]))
                                   + what);
        }
        // What the connections left may hold, each value once.
        std::set<std::pair<int, int>> values;
        double left = 0;
        for (const auto& [key, t] : taking) {
            if (!may.at(key).survives)
                continue;
            for (const auto& [value, sure] : t.values)
                if (values.insert(value).second)
                    left += double(form_size(value.first, value.second));
            left += double(t.unseen.unseen_replaced);
        }
        const QString burst = QStringLiteral("%1 closed from %2 to %3 ms; the rest may hold %4 of max_superseded %5, "
                                             "largest form %6; surely charged to the addresses left:%7%8")
                                  .arg(to - from)
                                  .arg(ms_at(first))
                                  .arg(ms_at(last))
                                  .arg(qint64(left))
                                  .arg(limits.max_superseded)
                                  .arg(largest)
                                  .arg(listed(surely))
                                  .arg(settled ? QString() : QStringLiteral(" (not all streams said)"));
        if (trace)
            std::fprintf(stderr, "  %s\n", burst.toLocal8Bit().constData());
        if (left + double(largest) < double(limits.max_superseded))
            failures.push_back(QStringLiteral("more closed than the bound needs: ") + burst);
        room_closes += int(to - from);
        for (std::size_t c = from; c < to; ++c)
            if (plans[std::size_t(closes[c].client)].kind == Kind::FastAlone)
                ++fast_closes;
        return true;
    };
    // The closes whose streams say what they were taking (or a while
    // after), judged a round at a time.
    const auto judge_closes = [&](bool all) {
        std::size_t from = 0;
        while (from < closes.size()) {
            std::size_t to = from + 1;
            while (to < closes.size() && closes[to].session->ended_at - closes[to - 1].session->ended_at <= BURST)
                ++to;
            if (!all && Clock::now() < closes[to - 1].session->ended_at + BURST + seen_late())
                break;
            if (!judge(from, to, all))
                break;
            from = to;
        }
        closes.erase(closes.begin(), closes.begin() + std::ptrdiff_t(from));
    };

    const auto sample = [&] {
        const Clock::time_point now = Clock::now();
        Sample taken_now{now, {}};
        for (Live& l : live) {
            if (l.reader && l.sessions.back()->ended) {
                // The viewer ended it: the page comes back 2 s later.
                const std::shared_ptr<Session>& s = l.sessions.back();
                closes.push_back({s, int(&l - live.data()), l.pace});
                std::sort(closes.begin(), closes.end(),
                          [](const Close& a, const Close& b) { return a.session->ended_at < b.session->ended_at; });
                l.reader.reset();
                if (l.open)
                    l.back_at = s->ended_at + std::chrono::seconds(2);
            }
            if (!l.reader && l.open && l.back_at && now >= *l.back_at)
                connect(l);
            if (!l.reader)
                continue;
            const std::shared_ptr<Session>& session = l.sessions.back();
            taken_now.seen.push_back({session, int(&l - live.data()), session->wire_now()});
            const long long bytes = session->bytes;
            if (!l.taken.empty() && l.pace == 0) {
                const auto& [at, before] = l.taken.back();
                const double seconds = std::chrono::duration<double>(now - at).count();
                if (seconds >= 0.05)
                    fastest = std::max(fastest, double(bytes - before) / seconds);
            }
            l.taken.emplace_back(now, bytes);
            if (l.pace == 0) {
                const Session& s = *session;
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
        // The replaced forms the viewer surely held a while ago, each once:
        // at `instant` a connection surely held the large value it was
        // taking before it and still takes now, of which more is to come
        // than the viewer may have handed it (its end, if the viewer ended
        // it since, would have reached it by now); counted where two newer
        // forms of its tag were seen begin to come before. They may take
        // max_superseded at most.
        const Clock::time_point instant = now - seen_late() - std::chrono::milliseconds(50);
        const auto old =
            std::find_if(history.rbegin(), history.rend(), [&](const Sample& h) { return h.at <= instant; });
        if (old != history.rend() && over_superseded.isEmpty()) {
            std::map<const Session*, const Wire*> then;
            for (const Seen& seen : old->seen)
                then[seen.session.get()] = &seen.wire;
            std::set<std::pair<int, int>> values;
            qint64 held = 0;
            for (const Seen& seen : taken_now.seen) {
                const Wire& w = seen.wire;
                const StreamReader::Progress& c = w.coming;
                const auto was = then.find(seen.session.get());
                if (seen.session->ended || w.at < now - std::chrono::milliseconds(50) || was == then.end()
                    || c.tag < SMALL || c.version < 0 || !is_large(c.tag - SMALL, c.version)
                    || sizes[std::size_t(c.tag - SMALL)][std::size_t(c.version)] - c.got <= HANDED_AHEAD
                    || was->second->coming.tag != c.tag || was->second->coming.version != c.version
                    || made.newer_before(c.tag - SMALL, c.version, instant, is_large) < 2)
                    continue;
                // Its form is the value and a few bytes more: the value's
                // bytes, at least.
                if (values.insert({c.tag, c.version}).second)
                    held += sizes[std::size_t(c.tag - SMALL)][std::size_t(c.version)];
            }
            superseded_peak = std::max(superseded_peak, held);
            if (held > limits.max_superseded) {
                over_superseded = QStringLiteral("at %1 ms connections surely held %2 bytes of %3 replaced forms, "
                                                 "past max_superseded %4:")
                                      .arg(ms_at(instant))
                                      .arg(held)
                                      .arg(values.size())
                                      .arg(limits.max_superseded);
                for (const auto& [tag, v] : values)
                    over_superseded += QStringLiteral(" %1 value %2").arg(tag_name(tag)).arg(v);
            }
        }
        history.push_back(std::move(taken_now));
        while (history.size() > 2 && now - history[1].at > SETTLE + 2 * seen_late() + std::chrono::seconds(1))
            history.pop_front();
        judge_closes(false);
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
    // large ones that are due; each round at its time, or at once when the
    // one before ran late.
    std::vector<int> large_due(static_cast<std::size_t>(large), 0);
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 100; ++i) {
            const int t = changed[std::size_t(round) * 100 + std::size_t(i)];
            service.publish(tag_name(t), Value(++version[std::size_t(t)]));
        }
        follow(100 * round);
        sample();
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * round + 50));
        for (int l = 0; l < large; ++l)
            if (100 * round + 50 >= large_due[std::size_t(l)]) {
                const int t = SMALL + l;
                published[std::size_t(l)].push_back(Clock::now());
                const int v = ++version[std::size_t(t)];
                service.publish(tag_name(t), large_value(v, sizes[std::size_t(l)][std::size_t(v)]));
                large_due[std::size_t(l)] += every_ms[std::size_t(l)];
            }
        sample();
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * (round + 1)));
    }

    // Publishing stops. Every client reading as fast as it comes is then
    // given every tag's last value within the time what it is owed takes at
    // the fastest pace such readers took, four times over, beside a
    // constant: two seconds at least, and the viewer's slowest answer many
    // times over. What it is owed: the values it lacks, and what may be
    // ahead of them (a large form going out, and max_backlog). Then each
    // slow one is given them within twice the time they take at its own
    // pace (the most it took in a second), beside the same constant; one
    // whose own pace would not have them within a minute (a crawling one)
    // leaves instead. A connection the viewer ends meanwhile comes back and
    // is owed them from then.
    const auto owed = [&](const Session& s) {
        qint64 bytes = 2 * largest + limits.max_backlog;
        for (int t = 0; t < tags; ++t)
            if (s.last[std::size_t(t)] != version[std::size_t(t)])
                bytes += t < SMALL ? SMALL_FORM : form_size(t, version[std::size_t(t)]);
        return bytes;
    };
    const auto has_last = [&](const Session& s) {
        for (int t = 0; t < tags; ++t)
            if (s.last[std::size_t(t)] != version[std::size_t(t)])
                return false;
        return true;
    };
    const auto grace = [&] { return std::max<Clock::duration>(std::chrono::seconds(2), 20 * slowest_answer); };
    const auto own_pace = [&](const Live& l) { return l.per_second > 0 ? l.per_second : double(l.pace) * 100; };
    struct Due {
        Live* live;
        bool fast;
        const Session* session = nullptr;  // the one it is owed of
        Clock::time_point by;
        double seconds = 0;  // of its pace
        int took_ms = -1;
    };
    const auto await = [&](std::vector<Due>& of) {
        const Clock::time_point from = Clock::now();
        const auto arm = [&](Due& d) {
            const Session& s = *d.live->sessions.back();
            d.session = &s;
            d.seconds = d.fast ? 4 * double(owed(s)) / std::max(fastest, 1.0)
                               : 2 * double(owed(s)) / std::max(own_pace(*d.live), 1.0);
            d.by = std::max(from, s.opened) + grace() + std::chrono::microseconds(qint64(d.seconds * 1e6));
        };
        for (Due& d : of)
            arm(d);
        const auto pending = [&] {
            return std::any_of(of.begin(), of.end(), [&](const Due& d) {
                return d.took_ms < 0 && (Clock::now() < d.by || d.live->back_at);
            });
        };
        while (pending() && Clock::now() - from < test::HANG_GUARD) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sample();
            for (Due& d : of) {
                if (d.took_ms >= 0 || !d.live->reader)
                    continue;
                if (d.session != d.live->sessions.back().get())
                    arm(d);
                if (has_last(*d.live->sessions.back()))
                    d.took_ms = ms_at(Clock::now()) - ms_at(from);
            }
        }
        for (const Due& d : of) {
            const Live& l = *d.live;
            EXPECT_GE(d.took_ms, 0) << "client " << long(&l - live.data()) << " (" << KIND_NAMES[int(l.plan->kind)]
                                    << ", " << l.pace * 100 << " B/s) lacks a last value past its " << d.seconds
                                    << " s; owed " << owed(*l.sessions.back());
        }
    };
    std::vector<Due> dues;
    for (Live& l : live)
        if (l.open && l.pace == 0)
            dues.push_back({&l, true, nullptr, {}, 0, -1});
    await(dues);
    for (Live& l : live)
        if (l.open && l.pace > 0
            && (l.pace <= CRAWL || double(owed(*l.sessions.back())) / own_pace(l) > 60)) {
            l.open = false;
            l.back_at.reset();
            close(l);
        }
    std::vector<Due> slow_dues;
    for (Live& l : live)
        if (l.open && l.pace > 0)
            slow_dues.push_back({&l, false, nullptr, {}, 0, -1});
    await(slow_dues);
    sample();
    judge_closes(true);

    // One that reads as fast as it comes is given each large value within
    // the time the bytes that may be ahead of it and all the large values
    // take at the pace of the fastest such reader, four times over, beside
    // the same constant.
    const double fast_seconds = std::chrono::duration<double>(grace()).count()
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
    for (const QString& failure : failures)
        ADD_FAILURE() << "a close not for room: " << failure.toStdString();
    EXPECT_TRUE(over.isEmpty()) << over.toStdString();
    EXPECT_TRUE(over_superseded.isEmpty()) << over_superseded.toStdString();
    if (trace) {
        std::fprintf(stderr,
                     "seed %u: %zu clients, %d closed for room (%d of them the reader at full speed alone), "
                     "peak held %lld of %lld, replaced forms surely held %lld of %lld, fastest %.0f B/s, "
                     "slowest answer %lld ms, %.1f s allowed\n",
                     seed, plans.size(), room_closes, fast_closes, (long long)peak, (long long)peak_bound,
                     (long long)superseded_peak, (long long)limits.max_superseded, fastest,
                     (long long)std::chrono::duration_cast<std::chrono::milliseconds>(slowest_answer).count(),
                     fast_seconds);
        for (const std::vector<Due>* of : {&dues, &slow_dues})
            for (const Due& d : *of)
                std::fprintf(stderr, "  client %ld (%s, pace %d B/s, took %.0f B/s): last values in %d ms of %.1f s\n",
                             long(d.live - live.data()), KIND_NAMES[int(d.live->plan->kind)], d.live->pace * 100,
                             own_pace(*d.live), d.took_ms, d.seconds);
        long crowd_sessions = 0;
        long long crowd_values = 0;
        for (const Live& l : live)
            for (const auto& s : l.sessions) {
                if (l.plan->kind == Kind::Crowd) {
                    ++crowd_sessions;
                    crowd_values += s->values;
                    continue;
                }
                std::fprintf(stderr,
                             "  client %ld (%s): %ld values, %lld bytes, %ld twice, %ld older, %ld missed; "
                             "stale %.2f s of %.2f (%s)%s\n",
                             long(&l - live.data()), KIND_NAMES[int(l.plan->kind)], s->values.load(),
                             s->bytes.load(), s->twice.load(), s->older.load(), s->missed.load(), l.stale, fast_seconds,
                             l.stale_what.toLocal8Bit().constData(), s->ended ? ", ended by the viewer" : "");
            }
        std::fprintf(stderr, "  the crowd: %ld connections, %lld values\n", crowd_sessions, crowd_values);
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
