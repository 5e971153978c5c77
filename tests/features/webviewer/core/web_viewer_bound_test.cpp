// What the forms of a large value cost beside slow readers, whatever path
// made them: a reader that keeps up beside readers that join one after
// another (pinning forms of one value, or of a smaller one beside a larger),
// a fast reader that joins once the bound is reached (alone, or beside one
// that keeps up), and a value that shrinks while slow readers still take
// its large forms. Each reader numbers the values it is given; each source
// address is one of loopback's (127.0.0.x).
#include "features/webviewer/core/web_viewer_server.h"

#include "support/test_support.h"
#include "viewer_client.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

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

// The number of the value of "big" that a message holds (an update of it,
// or a snapshot), else -1.
int big_version(const QByteArray& message)
{
    qsizetype at = message.indexOf("\"big\": \"v");
    if (at >= 0) {
        at += 9;
    } else if (message.startsWith("{\"type\": \"update\", \"tag\": \"big\"")) {
        at = message.indexOf("\"value\": \"v");
        if (at < 0)
            return -1;
        at += 11;
    } else {
        return -1;
    }
    return message.mid(at, message.indexOf(';', at) - at).toInt();
}

// What one reader was given of "big": how often each value, and the last.
struct Versions {
    QMutex mutex;
    std::map<int, int> times;
    std::atomic<int> last{-1};
    std::atomic<int> older{0};  // values older than one given before

    void take(const QByteArray& message)
    {
        const int v = big_version(message);
        if (v < 0)
            return;
        QMutexLocker lock(&mutex);
        ++times[v];
        older += v < last ? 1 : 0;
        last = std::max(last.load(), v);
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
// within max_superseded and the one the viewer keeps, not a form each,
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
    // max_superseded, the form the viewer keeps and one being made, and
    // what each client holds besides.
    constexpr qint64 BOUND = (16 << 20) + 2 * (VALUE + 64) + (READERS + 1) * PER_CLIENT;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_FALSE(fast.ended());
    for (const auto& reader : readers)
        EXPECT_FALSE(reader->ended());
}

// Slow readers at 2 KB/s come one every 250 ms while a 160 KB tag changes
// as often, beside a 640 KB one that stays put and a reader that keeps up:
// each takes a form of the smaller one (its first values, in minutes) and
// they pin distinct forms of it, but only so many that one more of the
// larger still fits. When the larger one changes, the reader that keeps up
// is given its current value within seconds.
TEST(WebViewerBound, SlowReadersPinningASmallerValueLeaveRoomForTheLargest)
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
    // max_superseded, the form of each tag the viewer keeps and one being
    // made, and what each client holds besides.
    constexpr qint64 BOUND = (2 << 20) + 2 * (LARGER + 64) + (SMALLER + 64) + (READERS + 1) * PER_CLIENT;
    EXPECT_LE(peak, BOUND) << "peak held " << peak;
    EXPECT_EQ(fast_got.older, 0);
    EXPECT_EQ(fast_got.twice(), 0);
    EXPECT_FALSE(fast.ended());
    for (const auto& reader : readers)
        EXPECT_FALSE(reader->ended());
}

// 24 readers at 8 KB/s come one every 250 ms while a 4 MB tag changes as
// often, until the forms they hold reach max_superseded; then a reader
// that keeps up joins. It is given the value current when publishing
// stops, within seconds (its link takes it in a fraction of one), and no
// value twice, however often the slow ones leave it only an older form.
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
    for (const auto& reader : readers)
        EXPECT_FALSE(reader->ended());
}

// Slow readers at 8 KB/s come one by one beside a reader that keeps up and
// take a 70 KB value in seconds, slowly; then a 1 MB value changes four
// times a second, and each takes a form of it, for minutes. A second
// reader that keeps up, coming then, is given the current value within
// seconds, and no value twice: the slow ones, once shown slow, leave room
// for it to show it keeps up.
TEST(WebViewerBound, AReaderComingBesideSlowReadersShownSlowIsGivenTheCurrentValue)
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
    for (int i = 0; snapshots < READERS; ++i) {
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
    for (const auto& reader : readers)
        EXPECT_FALSE(reader->ended());
}

// Slow readers at 2 KB/s come one every 250 ms while a 256 KB tag changes as
// often, beside a reader that keeps up, until the forms they hold fill the
// room; then a second reader that keeps up comes. It is given the other
// tags at once, and of the large one nothing older than was sent before
// and no value twice; once the slow readers leave, the current value
// within seconds.
TEST(WebViewerBound, AReaderComingBesideSlowReadersThatHoldTheRoomIsGivenTheValueWhenTheyLetGo)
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
    readers.reset();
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

}  // namespace
}  // namespace hmi::comms
