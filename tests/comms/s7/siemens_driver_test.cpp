#include "comms/s7/siemens_driver.h"

#include "s7_peer.h"
#include "support/held_subscriber.h"
#include "support/test_support.h"

#include "core/clock.h"

#include <QElapsedTimer>
#include <QSet>
#include <QtEndian>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

using namespace hmi;
using namespace hmi::comms;
using hmi::test::S7Peer;
using hmi::test::wait_until;

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

Settings local_plc()
{
    return Dict{{QStringLiteral("host"), S7Peer::host()},
                {QStringLiteral("rack"), 0},
                {QStringLiteral("slot"), 1}};
}

std::shared_ptr<SiemensDriver> connected_driver()
{
    auto d = std::make_shared<SiemensDriver>();
    EXPECT_TRUE(d->connect(local_plc())) << d->last_error().toStdString();
    return d;
}

// Status changes and the latest value of one address, as the poll thread reports them.
struct Watch {
    std::mutex mutex;
    std::vector<bool> statuses;
    Value latest;
    std::atomic<int> values{0};

    void attach(SiemensDriver& d, const QString& address)
    {
        d.set_connection_status_callback([this](bool up) {
            std::lock_guard lock(mutex);
            statuses.push_back(up);
        });
        d.subscribe(address, [this](const Value& v) {
            std::lock_guard lock(mutex);
            latest = v;
            ++values;
        });
    }
    std::vector<bool> seen()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
    Value value()
    {
        std::lock_guard lock(mutex);
        return latest;
    }
};

}  // namespace

TEST(SiemensDriver, BackOffDoublesUpToTenSeconds)
{
    const double expected_half[] = {0.5, 1.0, 2.0, 4.0, 8.0, 10.0, 10.0};
    const double expected_quarter[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 8.0};
    for (int n = 0; n <= 6; ++n) {
        EXPECT_DOUBLE_EQ(SiemensDriver::poll_pause_s(0.5, n), expected_half[n]) << n;
        EXPECT_DOUBLE_EQ(SiemensDriver::poll_pause_s(0.25, n), expected_quarter[n]) << n;
    }
    EXPECT_DOUBLE_EQ(SiemensDriver::poll_pause_s(1.0, 4), 10.0);
}

TEST(SiemensDriver, NothingHappensBeforeConnect)
{
    auto d = std::make_shared<SiemensDriver>();
    EXPECT_TRUE(d->read_tag(QStringLiteral("DB1.0.REAL")).is_null());
    d->write_tag(QStringLiteral("DB1.0.REAL"), Value(1.5));
    d->stop_polling();
    d->disconnect();
    EXPECT_EQ(d->last_error(), QString());
}

TEST(SiemensDriver, PollRequestsCoalesceAcrossSmallGapsAndFillThePdu)
{
    using s7::Transport;
    auto shape = [](const std::vector<std::vector<s7::Item>>& requests) {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : requests) {
            out.emplace_back();
            for (const auto& i : r)
                out.back().push_back("DB" + std::to_string(i.db) + "@" + std::to_string(i.byte_offset) + "x" +
                                     std::to_string(s7::item_byte_length(i)) +
                                     (i.transport == Transport::Byte ? "b" : ""));
        }
        return out;
    };
    using Shape = std::vector<std::vector<std::string>>;
    // A gap is read across while its bytes cost less than another item: the
    // 16 bytes an item takes on the wire, or a twentieth of the reply's room.
    EXPECT_EQ(SiemensDriver::poll_gap_limit(240), 16);
    EXPECT_EQ(SiemensDriver::poll_gap_limit(480), 23);
    EXPECT_EQ(SiemensDriver::poll_gap_limit(960), 47);
    // REALs 16 bytes apart up to the 462 bytes of data a reply of 480 holds.
    QStringList full_reply;
    for (int offset = 0; offset <= 440; offset += 20)
        full_reply << QStringLiteral("DB1.%1.REAL").arg(offset);
    full_reply << "DB1.458.REAL" << "DB1.462.REAL";
    struct Case {
        const char* what;
        QStringList addresses;
        int pdu;
        Shape expected;
    };
    const Case cases[] = {
        // Adjacent, overlapping and nearby addresses of one block are one
        // item of their bytes; another block or a lone address is an item of
        // its own (a lone one read as its own type); the list order does not
        // matter and addresses the driver does not serve are left out.
        {"mixed",
         {"DB1.4.REAL", "DB1.0.REAL", "DB1.8.INT", "DB1.12.DINT", "DB2.0.INT", "DB1.10.BOOL.3", "DB1.10.BOOL.0",
          "DB2.0.REAL", "M0.0", "DB1.0.WORD", "DB1.x.REAL", "DB3.7.BOOL.1"},
         480,
         {{"DB1@0x16b", "DB2@0x4b", "DB3@7x1b"}}},
        {"gap at the limit", {"DB1.0.REAL", "DB1.27.REAL"}, 480, {{"DB1@0x31b"}}},
        {"gap above the limit", {"DB1.0.REAL", "DB1.28.REAL"}, 480, {{"DB1@0x4", "DB1@28x4"}}},
        {"small PDU, gap at its limit", {"DB1.0.INT", "DB1.18.INT"}, 240, {{"DB1@0x20b"}}},
        {"small PDU, gap above its limit", {"DB1.0.INT", "DB1.19.INT"}, 240, {{"DB1@0x2", "DB1@19x2"}}},
        {"other blocks never join", {"DB1.0.INT", "DB2.2.INT", "DB1.4.INT"}, 480, {{"DB1@0x6b", "DB2@2x2"}}},
        {"bits", {"DB1.5.BOOL.7", "DB1.0.BOOL.0", "DB1.30.BOOL.1"}, 480, {{"DB1@0x6b", "DB1@30x1b"}}},
        {"the item ends where one reply's data would", full_reply, 480, {{"DB1@0x462b"}, {"DB1@462x4"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(SiemensDriver::poll_requests(c.addresses, c.pdu)), c.expected) << c.what;

    // 1,000 contiguous REALs: items of at most one reply's data (115 REALs
    // in a PDU of 480), one item per request since two do not fit a reply.
    QStringList reals;
    for (int i = 0; i < 1000; ++i)
        reals << QStringLiteral("DB1.%1.REAL").arg(4 * i);
    const auto big = SiemensDriver::poll_requests(reals, 480);
    ASSERT_EQ(big.size(), 9u);
    EXPECT_EQ(shape({big.front()}), (Shape{{"DB1@0x460b"}}));
    EXPECT_EQ(shape({big.back()}), (Shape{{"DB1@3680x320b"}}));
    // 1,000 REALs 8 bytes apart: as many requests as a block read of their
    // range, 58 REALs to an item.
    QStringList gapped;
    for (int i = 0; i < 1000; ++i)
        gapped << QStringLiteral("DB1.%1.REAL").arg(8 * i);
    const auto wide = SiemensDriver::poll_requests(gapped, 480);
    ASSERT_EQ(wide.size(), 18u);
    EXPECT_EQ(shape({wide.front()}), (Shape{{"DB1@0x460b"}}));
    EXPECT_EQ(shape({wide.back()}), (Shape{{"DB1@7888x108b"}}));
    // Scattered REALs: 20 items to a request.
    QStringList scattered;
    for (int i = 0; i < 50; ++i)
        scattered << QStringLiteral("DB1.%1.REAL").arg(28 * i);
    const auto sparse = SiemensDriver::poll_requests(scattered, 480);
    ASSERT_EQ(sparse.size(), 3u);
    EXPECT_EQ(sparse[0].size(), 20u);
    EXPECT_EQ(sparse[2].size(), 10u);
    // A small PDU holds fewer items: a request of 12 + 12 n bytes.
    EXPECT_EQ(SiemensDriver::poll_requests(scattered, 240).front().size(), 19u);
}

// What one poll cycle of `tags` tells their subscribers, in the order told.
// The subscribers keep their own record, so they outlive this call safely.
std::vector<std::pair<QString, Value>> one_poll_cycle(SiemensDriver& d, ManualClock& clock, const QStringList& tags)
{
    struct Heard {
        std::mutex m;
        std::vector<std::pair<QString, Value>> values;
    };
    const auto heard = std::make_shared<Heard>();
    const QSet<QString> distinct(tags.begin(), tags.end());
    for (const QString& t : distinct)
        d.subscribe(t, [heard, t](const Value& v) {
            std::lock_guard lock(heard->m);
            heard->values.emplace_back(t, v);
        });
    d.start_polling(tags, 500);
    EXPECT_TRUE(clock.wait_for_sleepers(1));
    d.stop_polling();
    std::lock_guard lock(heard->m);
    return heard->values;
}

TEST(S7PeerDriver, PollingReadsEveryTagInFewRequestsEachWithItsOwnValueOrError)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 400}, {2, 8}});
    QByteArray reals(400, '\0');
    for (int i = 0; i < 100; ++i) {
        const float f = 1.5f * float(i);
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        qToBigEndian(bits, reinterpret_cast<uchar*>(reals.data()) + 4 * i);
    }
    ASSERT_TRUE(peer.set(1, 0, reals));
    ASSERT_TRUE(peer.set(2, 0, hex("ff f4 00 01 86 a0 09 00")));
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<SiemensDriver>(clock);
    ASSERT_TRUE(d->connect(local_plc())) << d->last_error().toStdString();

    QStringList tags;
    for (int i = 99; i >= 0; --i)
        tags << QStringLiteral("DB1.%1.REAL").arg(4 * i);
    tags << "DB2.0.INT" << "DB2.2.DINT" << "DB2.6.BOOL.3" << "DB2.6.BOOL.0"
         << "DB1.x.INT"    // malformed
         << "DB9.0.INT"    // no such block
         << "DB1.0.REAL"   // listed twice
         << "DB2.6.REAL";  // runs past the end of DB2: coalesced with the others, then refused alone
    const std::vector<std::pair<QString, Value>> heard = one_poll_cycle(*d, *clock, tags);
    // Request by request as each is read, each in list order: DB1's block
    // with the twice-listed address (told twice), then DB2's addresses, read
    // again alone once their coalesced item was refused.
    ASSERT_EQ(heard.size(), 105u);
    EXPECT_EQ(heard[0], std::make_pair(QStringLiteral("DB1.396.REAL"), Value(148.5)));
    EXPECT_EQ(heard[99], std::make_pair(QStringLiteral("DB1.0.REAL"), Value(0.0)));
    EXPECT_EQ(heard[100], std::make_pair(QStringLiteral("DB1.0.REAL"), Value(0.0)));
    EXPECT_EQ(heard[101], std::make_pair(QStringLiteral("DB2.0.INT"), Value(-12)));
    EXPECT_EQ(heard[102], std::make_pair(QStringLiteral("DB2.2.DINT"), Value(100000)));
    EXPECT_EQ(heard[103], std::make_pair(QStringLiteral("DB2.6.BOOL.3"), Value(true)));
    EXPECT_EQ(heard[104], std::make_pair(QStringLiteral("DB2.6.BOOL.0"), Value(true)));
    EXPECT_TRUE(d->has_answered());
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);
    // Errors are recorded in list order too: the refused REAL has the last
    // word, alone, while the block's other tags got their values.
    EXPECT_EQ(d->last_error(), QStringLiteral("poll cycle (DB2.6.REAL): address out of range of the data block"));
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
}

TEST(S7PeerDriver, TagsReadAcrossGapsKeepTheirOwnValuesAndErrors)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 40}});
    // 2.5 at 0, -7 at 8, 123456 at 20, bit 2 of byte 30, 258 at 36; the
    // bytes between them are not zero, so reading a gap as a value would show.
    QByteArray bytes(40, '\x5a');
    bytes.replace(0, 4, hex("40 20 00 00"));
    bytes.replace(8, 2, hex("ff f9"));
    bytes.replace(20, 4, hex("00 01 e2 40"));
    bytes.replace(30, 1, hex("04"));
    bytes.replace(36, 2, hex("01 02"));
    ASSERT_TRUE(peer.set(1, 0, bytes));
    // The last REAL runs past the block's end.
    const QStringList tags{"DB1.38.REAL", "DB1.0.REAL", "DB1.8.INT", "DB1.20.DINT",
                           "DB1.30.BOOL.2", "DB1.30.BOOL.3", "DB1.36.INT"};
    using Shape = std::vector<std::vector<s7::Item>>;
    const Shape plan = SiemensDriver::poll_requests(tags, 480);
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].size(), 1u);
    EXPECT_EQ(plan[0][0].byte_offset, 0);
    EXPECT_EQ(s7::item_byte_length(plan[0][0]), 42);

    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<SiemensDriver>(clock);
    ASSERT_TRUE(d->connect(local_plc())) << d->last_error().toStdString();
    const std::vector<std::pair<QString, Value>> heard = one_poll_cycle(*d, *clock, tags);
    // The item is refused as a whole, then each address read alone: only
    // the REAL beyond the end goes without a value.
    const std::vector<std::pair<QString, Value>> expected{
        {"DB1.0.REAL", Value(2.5)},       {"DB1.8.INT", Value(-7)},        {"DB1.20.DINT", Value(123456)},
        {"DB1.30.BOOL.2", Value(true)},  {"DB1.30.BOOL.3", Value(false)}, {"DB1.36.INT", Value(258)}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(d->last_error(), QStringLiteral("poll cycle (DB1.38.REAL): address out of range of the data block"));
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::BadAddress);
}

TEST(S7PeerDriver, RoundTripsRealIntAndDint)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 32}});
    auto d = connected_driver();

    d->write_tag(QStringLiteral("DB1.0.REAL"), Value(12.5));
    EXPECT_EQ(peer.get(1, 0, 4), hex("41 48 00 00"));
    EXPECT_EQ(d->read_tag(QStringLiteral("db1.0.real")), Value(12.5));
    d->write_tag(QStringLiteral("db1.0.real"), Value(QStringLiteral("-0.75")));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.0.REAL")), Value(-0.75));

    d->write_tag(QStringLiteral("DB1.4.INT"), Value(12.9));
    EXPECT_EQ(peer.get(1, 4, 2), hex("00 0c"));
    d->write_tag(QStringLiteral("DB1.4.INT"), Value(-12.9));
    EXPECT_EQ(peer.get(1, 4, 2), hex("ff f4"));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.4.INT")), Value(-12));

    d->write_tag(QStringLiteral("DB1.6.DINT"), Value(-100000));
    EXPECT_EQ(peer.get(1, 6, 4), hex("ff fe 79 60"));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.6.DINT")), Value(-100000));
    ASSERT_TRUE(peer.set(1, 6, hex("7f ff ff ff")));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.6.DINT")), Value(2147483647));
    // Parts after the type (or the bit) are ignored.
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.4.INT.7")), Value(-12));
    EXPECT_EQ(d->last_error(), QString());

    // Out of range: a write error, and nothing stored.
    d->write_tag(QStringLiteral("DB1.4.INT"), Value(40000));
    EXPECT_EQ(d->last_error(), QStringLiteral("write DB1.4.INT: 40000 is outside the INT range -32768..32767"));
    EXPECT_EQ(peer.get(1, 4, 2), hex("ff f4"));
    d->write_tag(QStringLiteral("DB1.6.DINT"), Value(2147483648LL));
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("write DB1.6.DINT: 2147483648 is outside")));
    d->write_tag(QStringLiteral("DB1.0.REAL"), Value(1e39));
    EXPECT_EQ(d->last_error(), QStringLiteral("write DB1.0.REAL: 1e+39 is too large for a REAL"));
    EXPECT_EQ(peer.get(1, 0, 4), hex("bf 40 00 00"));
}

TEST(S7PeerDriver, BoolSetAndClearKeepTheOtherBits)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{2, 8}});
    ASSERT_TRUE(peer.set(2, 4, hex("01")));
    auto d = connected_driver();

    d->write_tag(QStringLiteral("DB2.4.BOOL.3"), Value(true));
    EXPECT_EQ(peer.get(2, 4, 1), hex("09"));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB2.4.BOOL.3")), Value(true));
    d->write_tag(QStringLiteral("DB2.4.BOOL.3"), Value(0));
    EXPECT_EQ(peer.get(2, 4, 1), hex("01"));
    EXPECT_EQ(d->read_tag(QStringLiteral("db2.4.bool.3")), Value(false));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB2.4.BOOL.0")), Value(true));

    // A bit number above 7 reads false; setting it is refused, clearing it changes nothing.
    ASSERT_TRUE(peer.set(2, 4, hex("ff")));
    EXPECT_EQ(d->read_tag(QStringLiteral("DB2.4.BOOL.9")), Value(false));
    d->write_tag(QStringLiteral("DB2.4.BOOL.9"), Value(false));
    EXPECT_EQ(d->last_error(), QString());
    d->write_tag(QStringLiteral("DB2.4.BOOL.9"), Value(true));
    EXPECT_EQ(d->last_error(), QStringLiteral("write DB2.4.BOOL.9: bit number 9 is outside 0..7"));
    EXPECT_EQ(peer.get(2, 3, 3), hex("00 ff 00"));
}

TEST(S7PeerDriver, AddressesTheDriverDoesNotServeOrCannotRead)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 8}});
    auto d = connected_driver();
    ASSERT_TRUE(peer.set(1, 0, hex("11 22 33 44 55 66 77 88")));

    // Not served: no value, nothing written, nothing recorded.
    for (const char* a : {"DB1.0.BOOL", "DB1.0.WORD", "DB1.0.LREAL", "DB1.0.STRING", "M0.0", "MW10", "DB1.DBW2"}) {
        EXPECT_TRUE(d->read_tag(QString::fromLatin1(a)).is_null()) << a;
        d->write_tag(QString::fromLatin1(a), Value(0));
    }
    EXPECT_EQ(d->last_error(), QString());
    EXPECT_EQ(peer.get(1, 0, 8), hex("11 22 33 44 55 66 77 88"));

    struct Case {
        const char* address;
        const char* error;
    };
    const Case cases[] = {
        {"DB1.DBX0.0", "read DB1.DBX0.0: 'DBX0' is not an integer"},
        {"DBX.0.INT", "read DBX.0.INT: 'X' is not an integer"},
        {"DB1.0.BOOL.-1", "read DB1.0.BOOL.-1: negative bit number -1"},
        {"DB1.6.REAL", "read DB1.6.REAL: address out of range of the data block"},
        {"DB9.0.INT", "read DB9.0.INT: data block does not exist in the CPU"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(d->read_tag(QString::fromLatin1(c.address)).is_null()) << c.address;
        EXPECT_EQ(d->last_error(), QString::fromLatin1(c.error));
    }
    // A refused request leaves the connection working.
    EXPECT_EQ(d->read_tag(QStringLiteral("DB1.0.INT")), Value(0x1122));
}

TEST(S7PeerDriver, UnreachableControllerFailsWithinTheTimeout)
{
    // Nothing listens on port 102 of the test address: refused at once.
    auto d = std::make_shared<SiemensDriver>();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(d->connect(local_plc()));
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_TRUE(d->last_error().startsWith(QStringLiteral("connect: "))) << d->last_error().toStdString();
    // The failed client stays: reads fail with an error instead of silently.
    EXPECT_TRUE(d->read_tag(QStringLiteral("DB1.0.REAL")).is_null());
    EXPECT_EQ(d->last_error(), QStringLiteral("read DB1.0.REAL: not connected"));

    // A listener that never answers: given up after the 2 s receive time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(S7Peer::host()), 102));
    t.restart();
    EXPECT_FALSE(d->connect(local_plc()));
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 3500);
    EXPECT_EQ(d->last_error(), QStringLiteral("connect: no reply within 2000 ms"));
}

TEST(S7PeerDriver, CyclesWithoutAnyValueBackOff)
{
    // The connect fails, but the client stays; addresses the driver does not
    // serve make no request, so every cycle fails without an error.
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<SiemensDriver>(clock);
    EXPECT_FALSE(d->connect(local_plc()));
    const QString connect_error = d->last_error();
    std::vector<bool> statuses;
    std::mutex m;
    d->set_connection_status_callback([&](bool up) {
        std::lock_guard lock(m);
        statuses.push_back(up);
    });
    d->start_polling({QStringLiteral("DB1.0.WORD"), QStringLiteral("M0.0")}, 500);
    const double expected[] = {1.0, 2.0, 4.0, 8.0, 10.0, 10.0, 10.0};
    for (double pause : expected) {
        // The loop has run its cycle and sleeps towards a deadline still ahead.
        std::optional<Clock::time_point> next;
        ASSERT_TRUE(wait_until([&] {
            next = clock->next_deadline();
            return next && *next > clock->now();
        }));
        EXPECT_DOUBLE_EQ(std::chrono::duration<double>(*next - clock->now()).count(), pause);
        clock->advance(*next - clock->now());
    }
    d->stop_polling();
    EXPECT_GE(d->consecutive_failed_cycles(), 6);
    std::lock_guard lock(m);
    EXPECT_EQ(statuses, std::vector<bool>{false});
    EXPECT_EQ(d->last_error(), connect_error);
}

TEST(S7PeerDriver, PollsThroughLossAndRecoveryOfTheServer)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 32}});
    ASSERT_TRUE(peer.set(1, 0, hex("41 48 00 00")));
    auto d = connected_driver();
    Watch w;
    w.attach(*d, QStringLiteral("DB1.0.REAL"));
    const QStringList polled{QStringLiteral("DB1.0.REAL"), QStringLiteral("DB1.4.REAL"), QStringLiteral("DB1.8.DINT"),
                             QStringLiteral("DB1.12.INT"), QStringLiteral("DB1.14.BOOL.0")};
    d->start_polling(polled, 20);
    // The cycle is noted after its values are delivered.
    ASSERT_TRUE(wait_until([&] { return w.value() == Value(12.5) && d->has_answered(); }));

    // The server stops answering with the connection open: one request waits
    // out the time-out, and from then on each cycle ends at its first address
    // instead of trying (and recording) every other one.
    ASSERT_TRUE(peer.freeze());
    ASSERT_TRUE(wait_until([&] { return !w.seen().empty(); }, hmi::test::HANG_GUARD));
    EXPECT_FALSE(d->is_connected());
    EXPECT_EQ(w.seen(), std::vector<bool>{false});
    // The failed request records its text for each of its addresses.
    EXPECT_EQ(d->last_error(), QStringLiteral("poll cycle (DB1.14.BOOL.0): not connected"));
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::TransportLost);

    // Back again: the owner connects anew and the running poll loop picks it up.
    ASSERT_TRUE(peer.thaw());
    ASSERT_TRUE(peer.set(1, 0, hex("c1 20 00 00")));
    ASSERT_TRUE(d->connect(local_plc())) << d->last_error().toStdString();
    ASSERT_TRUE(wait_until([&] { return w.seen().size() == 2 && w.value() == Value(-10.0); },
                           hmi::test::HANG_GUARD));
    EXPECT_TRUE(d->is_connected());
    EXPECT_EQ(w.seen(), (std::vector<bool>{false, true}));
    EXPECT_EQ(d->consecutive_failed_cycles(), 0);

    d->disconnect();
    EXPECT_TRUE(wait_until([&] { return !d->poll_thread_alive(); }));
}

// The poll thread is not joined: a cycle being handed out when disconnect
// gives up waiting must not reach a subscriber once it has returned.
TEST(S7PeerDriver, NothingIsHandedOutOnceDisconnectHasReturned)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 8}});
    ASSERT_TRUE(peer.set(1, 0, hex("00 2a 00 07")));
    auto clock = std::make_shared<ManualClock>();
    auto d = std::make_shared<SiemensDriver>(clock);
    ASSERT_TRUE(d->connect(local_plc())) << d->last_error().toStdString();
    hmi::test::HeldSubscriber probe;
    d->subscribe(QStringLiteral("DB1.0.INT"), probe.holder());
    d->subscribe(QStringLiteral("DB1.2.INT"), probe.counter());
    d->set_connection_status_callback(probe.status_counter());
    probe.arm();
    d->start_polling({QStringLiteral("DB1.0.INT"), QStringLiteral("DB1.2.INT")}, 500);
    ASSERT_TRUE(probe.wait_held());
    // disconnect waits 2 s for the poll thread, then gives up on it.
    EXPECT_EQ(probe.disconnect_while_held(*d, std::chrono::milliseconds(2500)), 0);
}
