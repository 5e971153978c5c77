// What the forms of a large value cost beside slow readers, and who gives
// way for room: a reader that keeps up beside readers that join one after
// another (pinning forms of one value, or of a smaller one beside a larger),
// a fast reader that joins once the bound is reached (alone, or beside one
// that keeps up), one that pauses or comes back beside slow readers of one
// address, readers that keep up and then crawl, slow readers of addresses
// within their share, a value that shrinks while slow readers still take
// its large forms, a tag whose values cross 64 KiB both ways, and crowds
// of many addresses sharing forms beside a reader alone on its address.
// Slow readers may be closed for room, never a reader of an address within
// its share nor one taking the newest form or the one it replaced. Each
// reader numbers the values it is given; each source address is one of
// loopback's (127.0.0.x).
#include "features/webviewer/core/web_viewer_server.h"

#include "support/test_support.h"
#include "viewer_client.h"

#include <gtest/gtest.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace hmi::comms {
namespace {

const QString LOOPBACK = QStringLiteral("127.0.0.1");
const QString BIG = QStringLiteral("big");

// Value `version` of "big": its number, then `size` bytes in all.
Value big_value(int version, qsizetype size)
{
    QString text = QStringLiteral("v%1;").arg(version);
    text += QString(std::max<qsizetype>(0, size - text.size()), QLatin1Char('x'));
    return Value(text);
}

// The number of the value of `tag` that a message holds (an update of it,
// or a snapshot), else -1.
int big_version(const QByteArray& message, const QByteArray& tag = "big")
{
    qsizetype at = message.indexOf("\"" + tag + "\": \"v");
    if (at >= 0) {
        at += tag.size() + 6;
    } else if (message.startsWith("{\"type\": \"update\", \"tag\": \"" + tag + "\"")) {
        at = message.indexOf("\"value\": \"v");
        if (at < 0)
            return -1;
        at += 11;
    } else {
        return -1;
    }
    return message.mid(at, message.indexOf(';', at) - at).toInt();
}

// What one reader was given of "big" (or of `tag`): how often each value,
// and the last; and each value as it came, with when.
struct Versions {
    explicit Versions(QByteArray tag_ = "big") : tag(std::move(tag_)) {}
    const QByteArray tag;
    QMutex mutex;
    std::map<int, int> times;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> arrivals;
    std::atomic<int> last{-1};
    std::atomic<int> older{0};  // values older than one given before

    void take(const QByteArray& message)
    {
        const int v = big_version(message, tag);
        if (v < 0)
            return;
        QMutexLocker lock(&mutex);
        ++times[v];
        arrivals.emplace_back(v, std::chrono::steady_clock::now());
        older += v < last ? 1 : 0;
        last = std::max(last.load(), v);
    }
    // The values given, in the order they came.
    QList<int> given()
    {
        QMutexLocker lock(&mutex);
        QList<int> out;
        for (const auto& [v, at] : arrivals)
            out.append(v);
        return out;
    }
    int twice()
    {
        QMutexLocker lock(&mutex);
        int n = 0;
        for (const auto& [v, count] : times)
            n += count > 1 ? 1 : 0;
        return n;
    }
};

// What each client may hold besides the large forms: its socket's 64 KiB
// ahead, a frame and its notes, with room to spare.
constexpr qint64 PER_CLIENT = 192 * 1024;

// 40 readers at 8 KB/s from four addresses come one every 250 ms while a
// 4 MB tag changes as often, beside one reader that keeps up: each slow
// one takes far longer than a value lasts, and the forms they hold stay
// within max_superseded and the two the viewer keeps, not a form each,
// while the reader that keeps up is given the current value within
// seconds of each change all along, never stuck on one the slow ones
// pinned.
TEST(WebViewerBound, SlowReadersJoiningBesideOneThatKeepsUpHoldTheBound)
{
    WebViewerLimits limits;
    limits.max_superseded = 16 << 20;
    // Wide, so that a loaded machine never makes the fast reader look slow.
    limits.max_lag = std::chrono::seconds(10);
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 4 * 1000 * 1000;
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}, {QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    Versions fast_got;
    test::PacedReader fast(
        port, 0, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return fast_got.last == 0; }));
    constexpr int READERS = 40;
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    qint64 peak = 0;
    for (int i = 0; i < READERS; ++i) {
        service.publish(BIG, big_value(i + 1, VALUE));
        service.publish(QStringLiteral("n"), Value(i));
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.held_bytes());
        // Its link takes a value in a fraction of a second: the wait is
        // only for a loaded machine.
        if (i % 4 == 3) {
            ASSERT_TRUE(test::wait_until([&] { return fast_got.last >= i + 1 || fast.ended(); },
                                         std::chrono::seconds(30)))
                << "after " << i + 1 << " slow readers, the fast one was last given " << fast_got.last;
        }
    }
    // max_superseded, the newest form the viewer keeps and the one it
    // replaced, and what each client holds besides.
    constexpr qint64 BOUND = (16 << 20) + 2 * (VALUE + 64) + (READERS + 1) * PER_CLIENT;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_FALSE(fast.ended());
}

// Slow readers at 2 KB/s come one every 250 ms while a 160 KB tag changes
// as often, beside a 640 KB one that stays put and a reader that keeps up:
// each takes a form of the smaller one (its first values, in minutes) and
// they pin distinct forms of it. When the larger one changes, the reader
// that keeps up is given its current value within seconds: room for it is
// taken back from the slow ones.
TEST(WebViewerBound, SlowReadersPinningASmallerValueNeverKeepTheLargerFromAReaderThatKeepsUp)
{
    WebViewerLimits limits;
    limits.max_superseded = 2 << 20;
    limits.max_lag = std::chrono::seconds(10);
    TagWebViewerService service(limits);
    constexpr qsizetype SMALLER = 160 * 1000, LARGER = 640 * 1000;
    // "a" comes first in every reader's first values.
    const QString SMALL_ONE = QStringLiteral("a");
    ASSERT_TRUE(service.start(Dict{{SMALL_ONE, big_value(0, SMALLER)}, {BIG, big_value(0, LARGER)}}, 0, LOOPBACK));
    const int port = service.port();
    Versions fast_got;
    test::PacedReader fast(
        port, 0, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return fast_got.last == 0; }));
    constexpr int READERS = 20;
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    qint64 peak = 0;
    for (int i = 0; i < READERS; ++i) {
        service.publish(SMALL_ONE, big_value(i + 1, SMALLER));
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 20, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.held_bytes());
    }
    for (int v = 1; v <= 4; ++v) {
        service.publish(BIG, big_value(v, LARGER));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.held_bytes());
    }
    // Its link takes the value in a fraction of a second; a slow one would
    // first free a form in more than a minute.
    EXPECT_TRUE(test::wait_until([&] { return fast_got.last == 4 || fast.ended(); }, std::chrono::seconds(20)))
        << "the reader that keeps up was last given " << fast_got.last << " of the larger value";
    peak = std::max(peak, service.held_bytes());
    // max_superseded, of each tag the newest form the viewer keeps and the
    // one it replaced, and what each client holds besides.
    constexpr qint64 BOUND = (2 << 20) + 2 * (LARGER + 64) + 2 * (SMALLER + 64) + (READERS + 1) * PER_CLIENT;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_FALSE(fast.ended());
}

// 24 readers at 8 KB/s come one every 250 ms while a 4 MB tag changes as
// often, until the forms they hold reach max_superseded; then a reader
// that keeps up joins. It is given the value current when publishing
// stops, within seconds (its link takes it in a fraction of one), and no
// value twice.
TEST(WebViewerBound, AFastReaderBesideSlowReadersAtTheBoundGetsTheCurrentValueOnce)
{
    WebViewerLimits limits;
    limits.max_superseded = 16 << 20;
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 4 * 1000 * 1000;
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}}, 0, LOOPBACK));
    const int port = service.port();
    constexpr int READERS = 24;
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    int published = 0;
    for (int i = 0; i < READERS; ++i) {
        service.publish(BIG, big_value(++published, VALUE));
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Versions fast_got;
    test::PacedReader fast(
        port, 0, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    for (int i = 0; i < 12; ++i) {
        service.publish(BIG, big_value(++published, VALUE));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(test::wait_until([&] { return fast_got.last == published || fast.ended(); },
                                 std::chrono::seconds(60)))
        << "last given " << fast_got.last << " of " << published;
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_FALSE(fast.ended());
}

// Slow readers at 8 KB/s come one by one beside a reader that keeps up and
// take a 70 KB value in seconds, slowly; then a 1 MB value changes four
// times a second, and each takes a form of it, for minutes. A second
// reader that keeps up, coming then, is given the current value within
// seconds, and no value twice.
TEST(WebViewerBound, AReaderComingBesideSlowReadersThatTookTheirValuesIsGivenTheCurrentValue)
{
    WebViewerLimits limits;
    limits.max_superseded = 4 << 20;
    limits.max_lag = std::chrono::seconds(3);
    TagWebViewerService service(limits);
    constexpr qsizetype FIRST = 70 * 1000, VALUE = 1000 * 1000;
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, FIRST)}}, 0, LOOPBACK));
    const int port = service.port();
    Versions first_got;
    test::PacedReader first(
        port, 0, [&](const QByteArray& m) { first_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(first.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return first_got.last == 0; }));
    constexpr int READERS = 12;
    std::atomic<int> snapshots{0};
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    int published = 0;
    qint64 peak = 0;
    for (int i = 0; i < READERS; ++i) {
        service.publish(BIG, big_value(++published, FIRST));
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 80,
            [&](const QByteArray& m) { snapshots += m.startsWith("{\"type\": \"snapshot\"") ? 1 : 0; },
            "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Each comes to the large value as it changes, once it has its first.
    const auto change = [&] {
        service.publish(BIG, big_value(++published, VALUE));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        peak = std::max(peak, service.held_bytes());
    };
    // (One closed for room has no more to take.)
    const auto settled = [&] {
        return snapshots + std::count_if(readers.begin(), readers.end(), [](const auto& r) { return r->ended(); });
    };
    for (int i = 0; settled() < READERS; ++i) {
        ASSERT_LT(i, 1200) << snapshots << " of the slow readers had their first values";
        change();
    }
    for (int i = 0; i < 8; ++i)
        change();
    Versions second_got;
    test::PacedReader second(
        port, 0, [&](const QByteArray& m) { second_got.take(m); }, "127.0.0.9", 0);
    ASSERT_TRUE(second.upgraded());
    for (int i = 0; i < 4; ++i)
        change();
    // Its link takes the value in a fraction of a second; a slow one would
    // first free a form in two minutes.
    EXPECT_TRUE(test::wait_until([&] { return second_got.last == published || second.ended(); },
                                 std::chrono::seconds(20)))
        << "last given " << second_got.last << " of " << published;
    peak = std::max(peak, service.held_bytes());
    constexpr qint64 BOUND = (4 << 20) + 2 * (VALUE + 64) + (READERS + 2) * PER_CLIENT;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    EXPECT_EQ(second_got.older, 0);
    EXPECT_EQ(second_got.twice(), 0);
    EXPECT_FALSE(second.ended());
    EXPECT_TRUE(test::wait_until([&] { return first_got.last == published; }, std::chrono::seconds(20)));
    EXPECT_EQ(first_got.older, 0);
    EXPECT_EQ(first_got.twice(), 0);
}

// Slow readers at 2 KB/s come one every 250 ms while a 256 KB tag changes as
// often, beside a reader that keeps up, until the forms they hold fill the
// room; then a second reader that keeps up comes. It is given the other
// tags, and the current value of the large one, within seconds while the
// slow readers still take theirs, nothing older than was sent before and
// no value twice.
TEST(WebViewerBound, AReaderComingBesideSlowReadersThatHoldTheRoomIsGivenTheCurrentValue)
{
    WebViewerLimits limits;
    limits.max_superseded = 2 << 20;
    limits.max_lag = std::chrono::seconds(10);
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 256 * 1000;
    const QString N = QStringLiteral("n");
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}, {N, Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    Versions first_got;
    test::PacedReader first(
        port, 0, [&](const QByteArray& m) { first_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(first.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return first_got.last == 0; }));
    auto readers = std::make_unique<std::vector<std::unique_ptr<test::PacedReader>>>();
    int published = 0;
    for (int i = 0; i < 12; ++i) {
        service.publish(BIG, big_value(++published, VALUE));
        readers->push_back(std::make_unique<test::PacedReader>(
            port, 20, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers->back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Versions second_got;
    std::atomic<bool> n_given{false};
    test::PacedReader second(
        port, 0,
        [&](const QByteArray& m) {
            second_got.take(m);
            n_given = n_given || m.contains("\"n\": 7") || m.contains("\"tag\": \"n\", \"value\": 7");
        },
        "127.0.0.9", 0);
    ASSERT_TRUE(second.upgraded());
    for (int i = 0; i < 4; ++i) {
        service.publish(BIG, big_value(++published, VALUE));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    service.publish(N, Value(7));
    EXPECT_TRUE(test::wait_until([&] { return n_given.load() || second.ended(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(test::wait_until([&] { return second_got.last == published || second.ended(); },
                                 std::chrono::seconds(20)))
        << "last given " << second_got.last << " of " << published;
    EXPECT_EQ(second_got.older, 0);
    EXPECT_EQ(second_got.twice(), 0);
    EXPECT_FALSE(second.ended());
    EXPECT_TRUE(test::wait_until([&] { return first_got.last == published; }, std::chrono::seconds(20)));
    EXPECT_EQ(first_got.older, 0);
    EXPECT_EQ(first_got.twice(), 0);
}

// A 1 MB tag shrinks to a few bytes while slow readers still take its
// large forms at the bound: a browser that keeps up is sent the small
// value straight, and a page that comes (back) then is given it too, not
// the older large form the slow ones hold.
TEST(WebViewerBound, APageComingBackAfterAValueShrankIsGivenTheNewValue)
{
    WebViewerLimits limits;
    limits.max_superseded = 2 << 20;
    TagWebViewerService service(limits);
    constexpr qsizetype VALUE = 1000 * 1000;
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}}, 0, LOOPBACK));
    const int port = service.port();
    std::vector<std::unique_ptr<test::PacedReader>> readers;
    int published = 0;
    for (int i = 0; i < 6; ++i) {
        service.publish(BIG, big_value(++published, VALUE));
        readers.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(3 + i % 4), 4096));
        ASSERT_TRUE(readers.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Versions fast_got;
    test::PacedReader fast(
        port, 0, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return fast_got.last >= 0; }));
    // Settled: the fast one has taken what it was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    service.publish(BIG, big_value(++published, 16));
    ASSERT_TRUE(test::wait_until([&] { return fast_got.last == published || fast.ended(); }, std::chrono::seconds(30)))
        << fast_got.last;
    Versions page_got;
    test::PacedReader page(
        port, 0, [&](const QByteArray& m) { page_got.take(m); }, "127.0.0.9", 0);
    ASSERT_TRUE(page.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return page_got.last >= 0 || page.ended(); }));
    // Its first value of the tag is the one the other browser was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(page_got.older, 0);
    {
        QMutexLocker lock(&page_got.mutex);
        ASSERT_FALSE(page_got.times.empty());
        EXPECT_EQ(page_got.times.begin()->first, published) << "a returning page was given an older value";
    }
}


using Clock = std::chrono::steady_clock;

// Publishes "big" every `every` on a thread of its own, beside a small tag
// "n" with the same number, while a test looks on.
class Publisher {
public:
    Publisher(TagWebViewerService& service, qsizetype size, std::chrono::milliseconds every)
        : thread_([this, &service, size, every] {
              Clock::time_point next = Clock::now();
              while (!stop_) {
                  next += every;
                  std::this_thread::sleep_until(next);
                  const int v = published_ + 1;
                  const Value value = big_value(v, size);
                  {
                      QMutexLocker lock(&mutex_);
                      at_.push_back(Clock::now());
                  }
                  service.publish(BIG, value);
                  service.publish(QStringLiteral("n"), Value(v));
                  published_ = v;
              }
          })
    {
    }
    ~Publisher()
    {
        stop_ = true;
        thread_.join();
    }
    int published() const { return published_; }
    // The newest value published by `t` (0: the first).
    int published_by(Clock::time_point t)
    {
        QMutexLocker lock(&mutex_);
        return int(std::upper_bound(at_.begin(), at_.end(), t) - at_.begin());
    }
    Clock::time_point at(int v)
    {
        QMutexLocker lock(&mutex_);
        return v >= 1 && v <= int(at_.size()) ? at_[std::size_t(v - 1)] : Clock::time_point();
    }

private:
    QMutex mutex_;
    std::vector<Clock::time_point> at_;  // of value 1, 2, ...
    std::atomic<int> published_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: it runs on the members above
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// How long a reader at full speed takes a value now, alone with the
// viewer: the longest of three, from its publish to its last byte.
double transfer_time(Publisher& publisher, Versions& got)
{
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        const int next = publisher.published() + 1;
        if (!test::wait_until([&] { return got.last >= next; }, std::chrono::seconds(30)))
            return 30;
        longest = std::max(longest, seconds(Clock::now() - publisher.at(next)));
    }
    return longest;
}

// The time a reader at full speed may take to have the current value: its
// transfer time for the value going out to it and the current one, with
// slack (at least a quarter of a second each), and two seconds.
double allowance(double transfer)
{
    return 2 + 4 * std::max(transfer, 0.25);
}

// Whether `got` comes to hold the value current now within `within`
// seconds (or the reader ends); how long it took goes to `took`.
bool current_within(Publisher& publisher, Versions& got, const test::PacedReader& reader, double within,
                    double& took)
{
    const Clock::time_point from = Clock::now();
    const int current = publisher.published();
    const bool had = test::wait_until([&] { return got.last >= current || reader.ended(); },
                                      std::chrono::milliseconds(qint64(within * 1000)));
    took = seconds(Clock::now() - from);
    return had && !reader.ended();
}

// The viewer's own count, sampled on a thread of its own: the most it held.
class HeldPeak {
public:
    explicit HeldPeak(TagWebViewerService& service)
        : thread_([this, &service] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), service.held_bytes());
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~HeldPeak() { stop(); }
    qint64 stop()
    {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return peak_;
    }

private:
    std::atomic<qint64> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A viewer serving "big" (value 0, `size` bytes) and "n", the viewer's own
// count sampled beside it, and a reader at full speed of 127.0.0.2.
struct BesideAFastReader {
    BesideAFastReader(const WebViewerLimits& limits, qsizetype size)
        : service(limits),
          started(service.start(Dict{{BIG, big_value(0, size)}, {QStringLiteral("n"), Value(0)}}, 0, LOOPBACK)),
          held(service),
          fast(
              service.port(), 0, [this](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0)
    {
    }
    // Whether it runs and the reader has had its first values.
    bool ready()
    {
        return started && fast.upgraded()
               && test::wait_until([&] { return fast_got.last == 0; }, std::chrono::seconds(30));
    }
    TagWebViewerService service;
    const bool started;
    HeldPeak held;
    Versions fast_got;
    test::PacedReader fast;
};

// Three readers at 8 KB/s of one address join 0.6 s apart beside an 8 MB
// tag changing twice a second and a reader that keeps up. A reader at full
// speed of another address has the current value within its transfer time
// and two seconds: as a newcomer, after a pause of 3 s, and as a page that
// comes back; the reader that kept up all along has it throughout. Room
// is taken back from the slow ones, and what the viewer holds stays within
// max_superseded beside the newest form and the one it replaced.
TEST(WebViewerBound, AReaderAtFullSpeedBesideSlowReadersOfOneAddressHasTheCurrentValue)
{
    WebViewerLimits limits;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    BesideAFastReader beside(limits, VALUE);
    ASSERT_TRUE(beside.ready());
    auto& [service, started, held, fast_got, fast] = beside;
    const int port = service.port();
    Publisher publisher(service, VALUE, std::chrono::milliseconds(500));
    const double within = allowance(transfer_time(publisher, fast_got));
    std::vector<std::unique_ptr<test::PacedReader>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0.3", 4096));
        ASSERT_TRUE(slow.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double took = 0;
    EXPECT_TRUE(current_within(publisher, fast_got, fast, within, took)) << "the one that kept up: " << took << " s";

    Versions newcomer_got;
    auto newcomer = std::make_unique<test::PacedReader>(
        port, 0, [&](const QByteArray& m) { newcomer_got.take(m); }, "127.0.0.4", 0);
    ASSERT_TRUE(newcomer->upgraded());
    EXPECT_TRUE(current_within(publisher, newcomer_got, *newcomer, within, took))
        << "a newcomer: " << took << " s, last given " << newcomer_got.last << " of " << publisher.published();

    newcomer->set_pace(-1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    newcomer->set_pace(0);
    EXPECT_TRUE(current_within(publisher, newcomer_got, *newcomer, within, took))
        << "after a pause: " << took << " s, last given " << newcomer_got.last << " of " << publisher.published();

    newcomer.reset();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Versions page_got;
    test::PacedReader page(
        port, 0, [&](const QByteArray& m) { page_got.take(m); }, "127.0.0.4", 0);
    ASSERT_TRUE(page.upgraded());
    EXPECT_TRUE(current_within(publisher, page_got, page, within, took))
        << "a page come back: " << took << " s, last given " << page_got.last << " of " << publisher.published();
    EXPECT_TRUE(current_within(publisher, fast_got, fast, within, took)) << "the one that kept up: " << took << " s";

    const qint64 peak = held.stop();
    EXPECT_LE(peak, limits.max_superseded + 2 * (VALUE + 64) + 7 * PER_CLIENT) << "peak held " << peak;
    for (Versions* got : {&fast_got, &newcomer_got, &page_got}) {
        EXPECT_EQ(got->older, 0);
        EXPECT_EQ(got->twice(), 0);
    }
    EXPECT_FALSE(fast.ended());
}

// Four readers keep up with an 8 MB tag changing twice a second, then
// crawl at 2 KB/s, each through a value of its own: a reader at full
// speed of another address is never left longer than its transfer time and
// two seconds without the value published that long before.
TEST(WebViewerBound, ReadersThatKeepUpAndThenCrawlLeaveAReaderAtFullSpeedCurrent)
{
    WebViewerLimits limits;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    BesideAFastReader beside(limits, VALUE);
    ASSERT_TRUE(beside.ready());
    auto& [service, started, held, fast_got, fast] = beside;
    const int port = service.port();
    std::vector<std::unique_ptr<Versions>> crawler_got;
    std::vector<std::unique_ptr<test::PacedReader>> crawlers;
    for (int i = 0; i < 4; ++i) {
        crawler_got.push_back(std::make_unique<Versions>());
        Versions* got = crawler_got.back().get();
        crawlers.push_back(std::make_unique<test::PacedReader>(
            port, 0, [got](const QByteArray& m) { got->take(m); }, "127.0.0.3", 65536));
        ASSERT_TRUE(crawlers.back()->upgraded()) << i;
    }
    Publisher publisher(service, VALUE, std::chrono::milliseconds(500));
    const double within = allowance(transfer_time(publisher, fast_got));
    // Each slows down a moment after it had a value whole, two values after
    // the one before it: it then takes the next at 2 KB/s.
    for (std::size_t i = 0; i < crawlers.size(); ++i) {
        const int after = 1 + 2 * int(i);
        ASSERT_TRUE(test::wait_until([&] { return crawler_got[i]->last >= after; }, std::chrono::seconds(30)));
        crawlers[i]->set_pace(20);
    }
    double stalest = 0;
    int had = 0, of = 0;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(8); Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Clock::time_point now = Clock::now();
        const int due = publisher.published_by(now - std::chrono::milliseconds(qint64(within * 1000)));
        const int last = fast_got.last;
        if (last < due && seconds(now - publisher.at(last + 1)) > stalest) {
            stalest = seconds(now - publisher.at(last + 1));
            had = last;
            of = publisher.published();
        }
    }
    EXPECT_EQ(stalest, 0) << "left " << stalest << " s past its " << within << " s with value " << had << " of " << of;
    const qint64 peak = held.stop();
    EXPECT_LE(peak, limits.max_superseded + 2 * (VALUE + 64) + 5 * PER_CLIENT) << "peak held " << peak;
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_FALSE(fast.ended());
}

// Slow readers at 8 KB/s, one of each of four addresses, beside four of one
// more address that pin a form each of a 70 KB tag changing four times a
// second, and a reader at full speed: the bound holds a form for each of
// the four, so they are within their shares and never closed, and have
// their values; room is taken back from the address of four.
TEST(WebViewerBound, SlowReadersOfAddressesWithinTheirShareAreNeverClosed)
{
    WebViewerLimits limits;
    constexpr qsizetype VALUE = 70 * 1000;
    limits.max_superseded = 6 * (VALUE + 64);
    BesideAFastReader beside(limits, VALUE);
    ASSERT_TRUE(beside.ready());
    auto& [service, started, held, fast_got, fast] = beside;
    const int port = service.port();
    Publisher publisher(service, VALUE, std::chrono::milliseconds(250));
    std::vector<std::unique_ptr<Versions>> own_got;
    std::vector<std::unique_ptr<test::PacedReader>> own, crowd;
    for (int i = 0; i < 4; ++i) {
        own_got.push_back(std::make_unique<Versions>());
        Versions* got = own_got.back().get();
        own.push_back(std::make_unique<test::PacedReader>(
            port, 80, [got](const QByteArray& m) { got->take(m); }, "127.0.0." + QByteArray::number(5 + i), 4096));
        ASSERT_TRUE(own.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        crowd.push_back(std::make_unique<test::PacedReader>(
            port, 80, [](const QByteArray&) {}, "127.0.0.3", 4096));
        ASSERT_TRUE(crowd.back()->upgraded()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Each has its first value in about 9 s at its pace; then the current
    // one when it comes back to the tag.
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_TRUE(test::wait_until([&] { return own_got[i]->last >= 1 || own[i]->ended(); },
                                     std::chrono::seconds(60)))
            << "reader " << i << " of its own address";
    const double within = allowance(0.5);
    double took = 0;
    EXPECT_TRUE(current_within(publisher, fast_got, fast, within, took)) << took << " s";
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_FALSE(own[i]->ended()) << "reader " << i << " of its own address was closed";
        EXPECT_EQ(own_got[i]->older, 0);
        EXPECT_EQ(own_got[i]->twice(), 0);
    }
    const qint64 peak = held.stop();
    EXPECT_LE(peak, limits.max_superseded + 2 * (VALUE + 64) + 10 * PER_CLIENT) << "peak held " << peak;
    EXPECT_FALSE(fast.ended());
}


// The values given, as text: "0 1 2 ...".
std::string listed(const QList<int>& values)
{
    std::string out;
    for (const int v : values)
        out += (out.empty() ? "" : " ") + std::to_string(v);
    return out;
}

// Whether each value given is newer than the one before it.
bool in_order(const QList<int>& values)
{
    return std::adjacent_find(values.begin(), values.end(), [](int a, int b) { return a >= b; }) == values.end();
}

// A tag whose values cross 64 KiB both ways reaches a reader that keeps
// up, alone with the viewer (no bound to keep), in order: each value newer
// than the one before, none twice, ending on the latest. (Of such a tag a
// reader may skip a value made while it still took a large one.)
TEST(WebViewerBound, ATagWhoseValuesCrossTheFrameSizeReachesAReaderInOrder)
{
    using std::chrono::milliseconds;
    constexpr qsizetype MB = 1000 * 1000, MIB2 = 2 << 20;
    struct Step {
        qsizetype size;
        milliseconds before;
    };
    struct Mix {
        const char* name;
        int per_10ms;
        qsizetype first;
        std::vector<Step> steps;
    };
    std::vector<Step> every_third;
    for (int i = 1; i <= 30; ++i)
        every_third.push_back({i % 3 == 0 ? 8 : MIB2, milliseconds(250)});
    const Mix mixes[] = {
        {"2 MiB at 4 Hz, every third value a few bytes, read at 4 MB/s", 40000, MIB2, every_third},
        {"1 MB, then 1 MB, 16 B and 16 B at once, read at 1 MB/s", 10000, MB,
         {{MB, milliseconds(0)}, {MB, milliseconds(100)}, {16, milliseconds(0)}, {16, milliseconds(0)}}},
    };
    for (const Mix& mix : mixes) {
        SCOPED_TRACE(mix.name);
        const WebViewerLimits limits;
        TagWebViewerService service(limits);
        ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, mix.first)}}, 0, LOOPBACK));
        HeldPeak held(service);
        Versions got;
        test::PacedReader reader(
            service.port(), mix.per_10ms, [&](const QByteArray& m) { got.take(m); }, "127.0.0.2", 65536);
        ASSERT_TRUE(reader.upgraded());
        ASSERT_TRUE(test::wait_until([&] { return got.last == 0; }, std::chrono::seconds(30)));
        int published = 0;
        for (const Step& step : mix.steps) {
            std::this_thread::sleep_for(step.before);
            service.publish(BIG, big_value(++published, step.size));
        }
        EXPECT_TRUE(test::wait_until([&] { return got.last == published || reader.ended(); }, std::chrono::seconds(60)));
        // Anything given after the latest would come soon after it.
        std::this_thread::sleep_for(milliseconds(500));
        const QList<int> given = got.given();
        EXPECT_TRUE(in_order(given)) << "given " << listed(given);
        EXPECT_EQ(given.back(), published) << "given " << listed(given);
        EXPECT_FALSE(reader.ended());
        const qint64 peak = held.stop();
        EXPECT_LE(peak, limits.max_superseded + 2 * (MIB2 + 64) + PER_CLIENT) << "peak held " << peak;
    }
}

// Five readers at 1 KB/s of five addresses hold five 8 MB values (default
// limits: the bound holds four). A reader at 8 MB/s alone on its address
// is taking a newer one when yet another is made for a newcomer and the
// value then turns to 16 bytes: it is never closed (it takes the newest
// form, or the one that newest replaced), ends on the small latest value
// within its transfer times and two seconds, and is given no value older
// than one it had, nor one twice.
TEST(WebViewerBound, AValueTurningSmallAtTheBoundLeavesAReaderThatKeepsUpOnTheLatest)
{
    const WebViewerLimits limits;
    constexpr qsizetype VALUE = 8 * 1000 * 1000;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}}, 0, LOOPBACK));
    const int port = service.port();
    HeldPeak held(service);
    Versions fast_got;
    test::PacedReader fast(
        port, 80000, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
    ASSERT_TRUE(fast.upgraded());
    ASSERT_TRUE(test::wait_until([&] { return fast_got.last == 0; }, std::chrono::seconds(60)));
    std::vector<std::unique_ptr<test::PacedReader>> slow;
    int published = 0;
    double transfer = 0;
    const auto open_slow = [&] {
        slow.push_back(std::make_unique<test::PacedReader>(
            port, 10, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(11 + slow.size()), 4096));
        return slow.back()->upgraded();
    };
    for (int i = 1; i <= 5; ++i) {
        const Clock::time_point at = Clock::now();
        service.publish(BIG, big_value(++published, VALUE));
        ASSERT_TRUE(test::wait_until([&] { return fast_got.last == published; }, std::chrono::seconds(60)));
        transfer = std::max(transfer, seconds(Clock::now() - at));
        ASSERT_TRUE(open_slow()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // It takes the next value for about a second: meanwhile a newer one is
    // made for a newcomer, and the value turns small.
    service.publish(BIG, big_value(++published, VALUE));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.publish(BIG, big_value(++published, VALUE));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(open_slow());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    service.publish(BIG, big_value(++published, 16));
    // The value it takes and the small one after it.
    const double within = allowance(transfer);
    const Clock::time_point from = Clock::now();
    EXPECT_TRUE(test::wait_until([&] { return fast_got.last == published || fast.ended(); },
                                 std::chrono::milliseconds(qint64(within * 1000))))
        << "after " << seconds(Clock::now() - from) << " s of " << within << " s, given " << listed(fast_got.given());
    // Anything given after the latest would come soon after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QList<int> given = fast_got.given();
    EXPECT_TRUE(in_order(given)) << "given " << listed(given);
    EXPECT_EQ(given.back(), published) << "given " << listed(given);
    EXPECT_FALSE(fast.ended());
    const qint64 peak = held.stop();
    EXPECT_LE(peak, limits.max_superseded + 2 * (VALUE + 64) + 7 * PER_CLIENT) << "peak held " << peak;
}

// Twelve readers at 1 KB/s of twelve addresses open in three groups of
// four, each group sharing one copy of a 1 MB value changing twice a
// second, beside an honest reader at 200 KB/s alone on its address; the
// bound holds two and a half such values, the crowd three. A crowd that
// shares its forms is charged them whole, as a reader alone is: the honest
// one is never closed, and each value it is given is at most two seconds
// older than the one current when it came to the tag (so it has that within
// its transfer time and two seconds). It comes to the tag when the viewer
// hands its last frame of the value before, which the buffers between
// them hold a fifth of a value's transfer ahead of its reading.
TEST(WebViewerBound, ACrowdSharingOldValuesNeverShutsOutAnHonestReaderAlone)
{
    WebViewerLimits limits;
    constexpr qsizetype VALUE = 1000 * 1000;
    limits.max_superseded = 5 * VALUE / 2;
    TagWebViewerService service(limits);
    ASSERT_TRUE(service.start(Dict{{BIG, big_value(0, VALUE)}, {QStringLiteral("n"), Value(0)}}, 0, LOOPBACK));
    const int port = service.port();
    HeldPeak held(service);
    Publisher publisher(service, VALUE, std::chrono::milliseconds(500));
    Versions honest_got;
    const Clock::time_point opened = Clock::now();
    test::PacedReader honest(
        port, 2000, [&](const QByteArray& m) { honest_got.take(m); }, "127.0.0.2", 4096);
    ASSERT_TRUE(honest.upgraded());
    std::vector<std::unique_ptr<test::PacedReader>> crowd;
    for (int group = 0; group < 3; ++group) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int i = 0; i < 4; ++i) {
            crowd.push_back(std::make_unique<test::PacedReader>(
                port, 10, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(11 + crowd.size()), 4096));
            ASSERT_TRUE(crowd.back()->upgraded()) << group << " " << i;
        }
    }
    // Long enough for it to take three values or more, at its pace.
    std::this_thread::sleep_for(std::chrono::seconds(14));
    EXPECT_FALSE(honest.ended()) << "the honest reader was closed";
    std::vector<std::pair<int, Clock::time_point>> arrivals;
    {
        QMutexLocker lock(&honest_got.mutex);
        arrivals = honest_got.arrivals;
    }
    EXPECT_GE(arrivals.size(), 3u);
    Clock::time_point came = opened;
    for (const auto& [v, at] : arrivals) {
        const auto ahead = std::chrono::duration_cast<Clock::duration>((at - came) / 5);
        const int due = publisher.published_by(came - ahead - std::chrono::seconds(2));
        EXPECT_GE(v, due) << "given value " << v << " " << seconds(at - came) << " s after it came to the tag, "
                          << seconds(came - opened) << " s in";
        came = at;
    }
    EXPECT_EQ(honest_got.older, 0);
    EXPECT_EQ(honest_got.twice(), 0);
    const qint64 peak = held.stop();
    EXPECT_LE(peak, limits.max_superseded + 2 * (VALUE + 64) + 14 * PER_CLIENT) << "peak held " << peak;
}

// A reader at full speed alone on its address beside 256 readers at 8 KB/s
// of 128 addresses, opened in bursts of 16 addresses that share forms and
// opened again as they are closed for room (pages that come back), each
// burst right after two changes of the tag it comes to first, so that it
// makes a newer form while the fast reader may still be taking its own:
// the crowd takes the fast reader's 4 MB value, or a smaller large tag
// that comes before it. The fast reader is never closed, and always has
// the value published its transfer time and two seconds before.
TEST(WebViewerBound, AReaderAtFullSpeedBesideACrowdOfManyAddressesIsNeverClosed)
{
    constexpr qsizetype VALUE = 4 * 1000 * 1000, SMALLER = 2 * 1000 * 1000;
    const QString SMALLER_TAG = QStringLiteral("a");
    for (const bool smaller : {false, true}) {
        SCOPED_TRACE(smaller ? "the crowd takes a smaller large tag" : "the crowd takes the value");
        WebViewerLimits limits;
        limits.max_clients = 300;
        // Room for a few forms of the smaller tag only: the crowd's pass it.
        limits.max_superseded = 12 << 20;
        TagWebViewerService service(limits);
        // The smaller tag comes first in every reader's first values.
        Dict tags;
        if (smaller)
            tags.set(SMALLER_TAG, big_value(0, SMALLER));
        tags.set(BIG, big_value(0, VALUE));
        ASSERT_TRUE(service.start(tags, 0, LOOPBACK));
        const int port = service.port();
        HeldPeak held(service);
        Versions fast_got;
        test::PacedReader fast(
            port, 0, [&](const QByteArray& m) { fast_got.take(m); }, "127.0.0.2", 0);
        ASSERT_TRUE(fast.upgraded());
        ASSERT_TRUE(test::wait_until([&] { return fast_got.last == 0; }, std::chrono::seconds(30)));
        // When each value of "big" was published (value v at [v - 1]).
        std::vector<Clock::time_point> published_at;
        int smaller_published = 0;
        const auto publish_big = [&] {
            const Value value = big_value(int(published_at.size()) + 1, VALUE);
            published_at.push_back(Clock::now());
            service.publish(BIG, value);
        };
        // Its transfer time alone with the viewer: the longest of three.
        double transfer = 0;
        for (int i = 0; i < 3; ++i) {
            publish_big();
            const int v = int(published_at.size());
            ASSERT_TRUE(test::wait_until([&] { return fast_got.last == v; }, std::chrono::seconds(30)));
            transfer = std::max(transfer, seconds(Clock::now() - published_at.back()));
        }
        const double within = allowance(transfer);
        // The tag the crowd comes to first changes last, once the fast
        // reader has taken the other: it is taking the first of the two
        // changes as a burst comes.
        const auto change_twice = [&] {
            publish_big();
            publish_big();
            if (!smaller)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (int i = 0; i < 2; ++i)
                service.publish(SMALLER_TAG, big_value(++smaller_published, SMALLER));
        };
        constexpr int CROWD = 256, ADDRESSES = 128, BURST = 16;
        std::vector<std::unique_ptr<test::PacedReader>> crowd(CROWD);
        const auto open = [&](int i) {
            crowd[std::size_t(i)] = std::make_unique<test::PacedReader>(
                port, 80, [](const QByteArray&) {}, "127.0.0." + QByteArray::number(11 + i % ADDRESSES), 4096);
        };
        for (int i = 0; i < CROWD; ++i) {
            if (i % BURST == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                change_twice();
            }
            open(i);
        }
        double stalest = 0;
        int had = 0, of = 0;
        int reopened = 0;
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            change_twice();
            for (int i = 0, n = 0; i < CROWD && n < BURST; ++i)
                if (crowd[std::size_t(i)]->ended()) {
                    open(i);
                    ++n;
                    ++reopened;
                }
            const Clock::time_point due = Clock::now() - std::chrono::milliseconds(qint64(within * 1000));
            const int last = fast_got.last;
            if (last < int(published_at.size()) && published_at[std::size_t(last)] < due
                && seconds(due - published_at[std::size_t(last)]) > stalest) {
                stalest = seconds(due - published_at[std::size_t(last)]);
                had = last;
                of = int(published_at.size());
            }
            if (fast.ended())
                break;
        }
        EXPECT_FALSE(fast.ended()) << "the reader at full speed was closed (" << reopened << " crowd pages reopened)";
        EXPECT_EQ(stalest, 0) << "value " << had + 1 << " of " << of << " published " << stalest << " s more than its "
                              << within << " s before it had it";
        EXPECT_EQ(fast_got.older, 0);
        EXPECT_EQ(fast_got.twice(), 0);
        const qint64 peak = held.stop();
        const qint64 kept = 2 * (VALUE + 64) + (smaller ? 2 * (SMALLER + 64) : 0);
        EXPECT_LE(peak, limits.max_superseded + kept + (CROWD + 1) * PER_CLIENT) << "peak held " << peak;
    }
}

}  // namespace
}  // namespace hmi::comms
