/*
 * Runs a McClient against a MelsecPeer on loopback and checks both ends: the values the client
 * returns and what the peer received or stored. Each test starts its own peer, so no state passes
 * between tests; within a test, the peer's mode, delay or end code must be set before the request
 * it is to affect. Failures are compared by DriverErrorKind, which separates a refusal from a lost
 * connection, a timeout and a bad address.
 */
#include "comms/melsec/mc_client.h"
#include "support/melsec_peer.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi::comms::melsec;
using hmi::comms::DriverErrorKind;
using hmi::comms::DriverFailure;
using hmi::test::MelsecPeer;

const QString D = QStringLiteral("D");
const QString M = QStringLiteral("M");

// None means that f threw no DriverFailure, so a test expecting a failure then fails on the
// comparison. An exception of another type passes through, and text is written in the failing case
// alone.
DriverErrorKind kind_of_failure(const std::function<void()>& f, QString* text = nullptr)
{
    try {
        f();
    } catch (const DriverFailure& e) {
        if (text)
            *text = QString::fromUtf8(e.what());
        return e.kind();
    }
    return DriverErrorKind::None;
}

TEST(McClient, ReadsAndWritesWordsAndBitsWithTheReferenceFrames)
{
    MelsecPeer peer;
    peer.set_word(D, 100, 0x1995);
    peer.set_word(D, 101, 0x1202);
    peer.set_word(D, 102, 0x1130);
    McClient c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_EQ(c.read_words(D, 100, 3), (std::vector<qint16>{0x1995, 0x1202, 0x1130}));
    ASSERT_EQ(peer.request_frames().size(), 1u);
    // The 0c 00 counts the 12 bytes after it: timer 2, command 2, subcommand 2, head number 3,
    // device code 1, points 2. Numbers go low byte first, so D100 is 64 00 00.
    EXPECT_EQ(peer.request_frames()[0].toHex(' '), QByteArray("50 00 00 ff ff 03 00 0c 00 04 00 01 04 00 00 64 00 00 a8 03 00"));

    c.write_bits(M, 10, {1, 0, 1});
    // Starting at M9 catches a head number off by one: M9 was never written and gives 0, then M10
    // to M12 give 1, 0, 1.
    EXPECT_EQ(c.read_bits(M, 9, 4), (std::vector<quint8>{0, 1, 0, 1}));
    c.write_words(D, 200, {-1, 7});
    EXPECT_EQ(peer.word(D, 200), -1);
    EXPECT_EQ(peer.word(D, 201), 7);
}

TEST(McClient, RepliesSplitAcrossSegmentsAreFramedByTheirLength)
{
    MelsecPeer peer;
    peer.set_mode(MelsecPeer::Mode::Split);
    peer.set_word(D, 0, 11);
    peer.set_word(D, 1, 22);
    McClient c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    // Repeating on one connection shows that no bytes of a split reply stay behind to shift the
    // next.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.read_words(D, 0, 2), (std::vector<qint16>{11, 22}));
}

TEST(McClient, EndCodesAndDevicesItCannotAddress)
{
    MelsecPeer peer;
    peer.set_device_size(D, 1000);
    McClient c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    try {
        // The device ends at D999, so two words from D999 run past it, while two from D998 just
        // fit.
        c.read_words(D, 999, 2);
        FAIL() << "no refusal";
    } catch (const MelsecProtocolError& e) {
        EXPECT_EQ(e.end_code(), 0xC056);
        EXPECT_EQ(e.kind(), DriverErrorKind::Refused);
        EXPECT_STREQ(e.what(), "PLC refused the request (end code 0xC056)");
    }
    // A refusal leaves the connection usable.
    EXPECT_EQ(c.read_words(D, 998, 2).size(), 2u);

    peer.set_end_code_for([](const McRequest&) { return quint16(0xC059); });
    // This end code counts as a lost connection, unlike the refusal above.
    EXPECT_EQ(kind_of_failure([&] { c.read_words(D, 0, 1); }), DriverErrorKind::TransportLost);
    peer.set_end_code_for({});

    const int sent = peer.request_count();
    EXPECT_EQ(kind_of_failure([&] { c.read_words(QStringLiteral("Z"), 0, 1); }), DriverErrorKind::BadAddress);
    EXPECT_EQ(peer.request_count(), sent);  // nothing went out
}

TEST(McClient, APeerThatClosesAtOnceIsALostConnection)
{
    MelsecPeer peer;
    peer.set_mode(MelsecPeer::Mode::AcceptThenClose);
    McClient c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    QString text;
    const auto kind = kind_of_failure([&] { c.read_words(D, 100, 1); }, &text);
    EXPECT_TRUE(kind == DriverErrorKind::TransportLost) << int(kind);
    // A reset may come before the close is seen; either reads as lost.
    if (!text.contains(QStringLiteral("reset"))) {
        EXPECT_EQ(text, closed_connection_text());
    }
    // and so is the next, which dials again
    EXPECT_EQ(kind_of_failure([&] { c.read_words(D, 100, 1); }), DriverErrorKind::TransportLost);
}

TEST(McClient, AConnectionThePlcClosedIsOpenedAgainByTheNextRequest)
{
    MelsecPeer peer;
    peer.set_word(D, 100, 41);
    McClient c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_EQ(c.read_words(D, 100, 1), std::vector<qint16>{41});
    peer.close_after_requests(1);
    EXPECT_EQ(kind_of_failure([&] { c.read_words(D, 100, 1); }), DriverErrorKind::TransportLost);
    peer.set_word(D, 100, 42);
    EXPECT_EQ(c.read_words(D, 100, 1), std::vector<qint16>{42});
    EXPECT_EQ(peer.connections(), 2);
}

TEST(McClient, ALateReplyNeverAnswersTheNextRequest)
{
    MelsecPeer peer;
    peer.set_word(D, 0, 1);
    peer.set_word(D, 5, 5);
    peer.set_reply_delay_ms(400);
    McClient c(std::chrono::milliseconds(100));
    c.connect(QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_EQ(kind_of_failure([&] { c.read_words(D, 0, 1); }), DriverErrorKind::Timeout);
    peer.set_reply_delay_ms(0);
    // The reply to D0 arrives on the old connection; D5 reads its own value.
    EXPECT_EQ(c.read_words(D, 5, 1), std::vector<qint16>{5});
    // Two connections show that the timeout dropped the first. A reply frame holds no request
    // number, so on a kept connection the late reply could pass for the answer to D5.
    EXPECT_EQ(peer.connections(), 2);

    peer.set_mode(MelsecPeer::Mode::Silent);
    EXPECT_EQ(kind_of_failure([&] { c.read_words(D, 5, 1); }), DriverErrorKind::Timeout);
}

}  // namespace
