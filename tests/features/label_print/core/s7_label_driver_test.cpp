// The label engine's S7 driver: its address forms, and reads, writes and the
// print watch against a real S7 server (node-snap7) on a loopback address.

#include "features/label_print/core/engine/s7_label_driver.h"

#include "comms/s7/s7_peer.h"
#include "core/json.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/tspl.h"
#include "features/label_print/core/engine/zpl.h"
#include "support/printer_listener.h"
#include "watch_passes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using test::PrinterListener;
using test::S7Peer;

TEST(LabelS7Address, ParsesDataBlockAndAreaForms)
{
    const struct {
        const char* text;
        bool db;
        int area, dbn, start, size;
        const char* type;
        int bit;
    } cases[] = {
        {"  db1,real4 ", true, 0x84, 1, 4, 4, "REAL", 0},
        {"DB1,X0.1", true, 0x84, 1, 0, 1, "X", 1},
        {"DB1,DWORD0", true, 0x84, 1, 0, 4, "DWORD", 0},
        {"DB1,WORD0", true, 0x84, 1, 0, 2, "WORD", 0},
        {"DB3,DINT8", true, 0x84, 3, 8, 4, "DINT", 0},
        {"DB3,INT8", true, 0x84, 3, 8, 2, "INT", 0},
        {"DB1,REAL", true, 0x84, 1, 0, 4, "REAL", 0},
        {"DB1,STRING10", true, 0x84, 1, 10, 256, "STRING", 0},
        {"DB1,INT2,XYZ", true, 0x84, 1, 2, 2, "INT", 0},
        {"DB2,BYTE3", true, 0x84, 2, 3, 1, "BYTE", 0},
        {"M0.0", false, 0x83, 0, 0, 1, "X", 0},
        {"Q1.7", false, 0x82, 0, 1, 1, "X", 7},
        {"I0.0", false, 0x81, 0, 0, 1, "X", 0},
        {"M5", false, 0x83, 0, 5, 1, "X", 0},
        {"E0.0", false, 0x83, 0, 0, 1, "X", 0},
        {"A0.0", false, 0x83, 0, 0, 1, "X", 0},
        {"DB1,X0.9", true, 0x84, 1, 0, 1, "X", 9},
    };
    for (const auto& c : cases) {
        const S7Address a = parse_s7_address(QString::fromUtf8(c.text));
        EXPECT_EQ(a.data_block, c.db) << c.text;
        EXPECT_EQ(a.area, c.area) << c.text;
        EXPECT_EQ(a.db, c.dbn) << c.text;
        EXPECT_EQ(a.start, c.start) << c.text;
        EXPECT_EQ(a.size, c.size) << c.text;
        EXPECT_EQ(a.type, QString::fromUtf8(c.type)) << c.text;
        EXPECT_EQ(a.bit, c.bit) << c.text;
    }
    // Refused are a block without a type, the dotted DBX form, a blank after the comma, word forms
    // of the plain areas, an area letter without a number, and an empty text.
    for (const char* bad : {"DB1", "DB1.DBX0.1", "DB1,DBX0.1", "DB1, REAL4", "MW10", "IW0", "M", ""})
        EXPECT_THROW(parse_s7_address(QString::fromUtf8(bad)), InvalidValueError) << bad;
}

TEST(LabelS7Driver, RefusesWithoutALink)
{
    // Nothing here calls connect, so the test needs no server: the defaults of port, rack and slot
    // come from the settings, and both calls must fail on the missing link alone.
    SiemensDriver d(LabelPlcConfig::from_settings(u"siemens", Dict{{"host", Value("127.0.0.1")}}));
    EXPECT_EQ(d.port(), 102);
    EXPECT_EQ(d.rack(), 0);
    EXPECT_EQ(d.slot(), 1);
    try {
        d.read_tag(u"DB1,INT0"_s, u"int"_s);
        ADD_FAILURE();
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Not connected");
    }
    EXPECT_THROW(d.write_tag(u"DB1,INT0"_s, Value(1), u"int"_s), ConnectionError);
    d.disconnect();
    EXPECT_FALSE(d.connected());
}

std::unique_ptr<SiemensDriver> connected_driver(std::int64_t port = 102)
{
    auto d = std::make_unique<SiemensDriver>(LabelPlcConfig::from_settings(
        u"siemens", Dict{{"host", Value(S7Peer::host())}, {"port", Value(port)}}));
    // Only an expectation, since an ASSERT cannot be used in a function that returns a value; on
    // failure the caller gets a driver without a link and its own checks fail in turn.
    EXPECT_TRUE(d->connect()) << d->last_error().value_or(QString()).toStdString();
    return d;
}

TEST(LabelS7Driver, ReadsEveryTypeAndAreaFromTheServer)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 64}, {2, 22}, {3, 5}, {4, 2}}, 8);
    // The bytes in order: 3fc00000 at 0 is 1.5 as a REAL, ffffffff at 4 is -1, 8000 at 8 is -32768
    // as a signed word, 0102 at 10 is 258, ff at 12 is 255, and 05 at 13 has bits 0 and 2 set.
    ASSERT_TRUE(peer.set(1, 0, QByteArray::fromHex("3fc00000" "ffffffff" "8000" "0102" "ff" "05")));
    // STRING[20]s whose declared room runs past their DB's end: only the
    // actual length is read.
    ASSERT_TRUE(peer.set(3, 0, QByteArray::fromHex("1403414243")));
    ASSERT_TRUE(peer.set(4, 0, QByteArray::fromHex("1400")));
    // The header says 20 characters of room and 5 in use. The byte c4 starts a UTF-8 sequence that
    // 4f does not continue, so it alone becomes U+FFFD and the O after it is kept.
    ASSERT_TRUE(peer.set(1, 20, QByteArray::fromHex("140548454cc44f")));  // STRING[20] "HEL?O"
    ASSERT_TRUE(peer.set(2, 0, QByteArray::fromHex("1403414243")));       // a DB of one STRING[20]
    ASSERT_TRUE(peer.set(u"MK"_s, 0, QByteArray::fromHex("0100")));
    ASSERT_TRUE(peer.set(u"PA"_s, 1, QByteArray::fromHex("80")));
    ASSERT_TRUE(peer.set(u"PE"_s, 0, QByteArray::fromHex("01")));
    const auto d = connected_driver(1102);  // any port setting still connects on 102
    const struct {
        const char* address;
        Value want;
    } cases[] = {
        {"DB1,REAL0", Value(1.5)},
        {"DB1,DWORD4", Value(-1)},
        {"DB1,DINT4", Value(-1)},
        {"DB1,WORD8", Value(-32768)},
        {"DB1,INT10", Value(258)},
        {"DB1,BYTE12", Value(255)},
        {"DB1,X13.0", Value(true)},
        {"DB1,X13.1", Value(false)},
        {"DB1,X13.2", Value(true)},
        {"DB1,X13.9", Value(false)},
        {"DB1,STRING20", Value(u"HEL\ufffdO"_s)},
        {"DB2,STRING0", Value("ABC")},
        {"DB3,STRING0", Value("ABC")},
        {"DB4,STRING0", Value("")},
        {"M0.0", Value(true)},
        {"E0.0", Value(true)},
        {"M1.0", Value(false)},
        {"Q1.7", Value(true)},
        {"I0.0", Value(true)},
        {"I0.1", Value(false)},
    };
    // Every read passes "bool" as the type, yet numbers and texts come back: the type inside the
    // address decides, not the argument.
    for (const auto& c : cases)
        EXPECT_EQ(d->read_tag(QString::fromUtf8(c.address), u"bool"_s), c.want) << c.address;
    EXPECT_THROW(d->read_tag(u"DB1,X13.-1"_s, u"bool"_s), InvalidValueError);
    EXPECT_THROW(d->read_tag(u"DB9,INT0"_s, u"int"_s), RuntimeError);  // refused: the link stays
    EXPECT_TRUE(d->connected());
    EXPECT_TRUE(d->ping());
}

TEST(LabelS7Driver, WritesWithinEachCodingAndRefusesWhatDoesNotFit)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 64}, {2, 22}}, 8);
    ASSERT_TRUE(peer.set(1, 30, QByteArray::fromHex("05")));  // STRING[5] at 30
    ASSERT_TRUE(peer.set(2, 0, QByteArray::fromHex("14")));   // STRING[20]
    // a0 has bits 5 and 7 set. Writing bit 1 later has to give a2, which shows that the other bits
    // of the byte are kept.
    ASSERT_TRUE(peer.set(1, 13, QByteArray::fromHex("a0")));
    const auto d = connected_driver();
    EXPECT_TRUE(d->write_tag(u"DB1,REAL0"_s, Value(1.5), u"float"_s));
    EXPECT_TRUE(d->write_tag(u"DB1,INT4"_s, Value(1.9), u"int"_s));
    EXPECT_TRUE(d->write_tag(u"DB1,DWORD6"_s, Value("-2"), u"int"_s));
    EXPECT_TRUE(d->write_tag(u"DB1,BYTE10"_s, Value(true), u"int"_s));
    EXPECT_TRUE(d->write_tag(u"DB1,X13.1"_s, Value("0"), u"bool"_s));  // a non-empty text is on
    EXPECT_TRUE(d->write_tag(u"DB2,STRING0"_s, Value("^XA"), u"string"_s));
    EXPECT_TRUE(d->write_tag(u"M0.3"_s, Value(1), u"bool"_s));
    EXPECT_TRUE(d->write_tag(u"Q0.0"_s, Value(true), u"bool"_s));
    // 1.9 was cut to 0001, the text "-2" became fffffffe and true became 01. Bytes 11 and 12 were
    // not written and are still zero, so no write ran past its own size.
    EXPECT_EQ(peer.get(1, 0, 14).toHex(), QByteArray("3fc00000" "0001" "fffffffe" "01" "0000" "a2"));
    // The first byte, the declared room of 20, is kept; the write sets the length to 3 and puts
    // the characters behind it.
    EXPECT_EQ(peer.get(2, 0, 5).toHex(), QByteArray("14035e5841"));
    EXPECT_EQ(peer.get(u"MK"_s, 0, 1).toHex(), QByteArray("08"));
    EXPECT_EQ(peer.get(u"PA"_s, 0, 1).toHex(), QByteArray("01"));
    EXPECT_EQ(d->read_tag(u"DB2,STRING0"_s, u"string"_s), Value("^XA"));

    // 40000 is above 32767, the most a signed word holds, and 256 is above the 255 of a byte. Bit
    // 9 is refused for true and false alike. The block at 30 declares room for 5 characters, and
    // "ABCDEF" has 6.
    const struct {
        const char* address;
        Value value;
    } refused[] = {
        {"DB1,WORD4", Value(40000)},
        {"DB1,BYTE10", Value(256)},
        {"DB1,INT4", Value("x")},
        {"DB1,X13.9", Value(true)},
        {"DB1,X13.9", Value(false)},
        {"DB1,STRING30", Value("ABCDEF")},  // longer than the declared maximum
        {"DB2,STRING0", Value(u"Gr\u00fc\u00dfe"_s)},  // an S7 STRING holds bytes, not UTF-8
    };
    for (const auto& c : refused)
        EXPECT_THROW(d->write_tag(QString::fromUtf8(c.address), c.value, u"int"_s), InvalidValueError) << c.address;
    // 1e39 is a valid double but beyond the largest four-byte float, about 3.4e38, so this is an
    // overflow and not an invalid value.
    EXPECT_THROW(d->write_tag(u"DB1,REAL0"_s, Value(1e39), u"float"_s), OverflowError);
    // The same bytes as before the refusals: a value is checked before anything is sent, and a
    // refused write leaves no part of itself behind.
    EXPECT_EQ(peer.get(1, 0, 14).toHex(), QByteArray("3fc00000" "0001" "fffffffe" "01" "0000" "a2"));
    EXPECT_EQ(peer.get(1, 30, 2).toHex(), QByteArray("0500"));
    EXPECT_EQ(peer.get(2, 0, 5).toHex(), QByteArray("14035e5841"));
    EXPECT_TRUE(d->connected());
}

TEST(LabelS7Driver, ALostLinkClearsConnectedAndReconnects)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 8}});
    const auto d = connected_driver();
    ASSERT_TRUE(peer.stop_listening());
    // The driver learns of the lost link from the failing read, which also clears connected. The
    // failed connect then sets last_error, and the next successful one clears it again.
    EXPECT_THROW(d->read_tag(u"DB1,INT0"_s, u"int"_s), RuntimeError);
    EXPECT_FALSE(d->connected());
    EXPECT_FALSE(d->connect());
    EXPECT_TRUE(d->last_error());
    ASSERT_TRUE(peer.start_listening());
    EXPECT_TRUE(d->connect());
    EXPECT_FALSE(d->last_error());
    EXPECT_EQ(d->read_tag(u"DB1,INT0"_s, u"int"_s), Value(0));
}

using test_support::label;
using test_support::PassCounter;

TEST(LabelS7Watch, ARisingBitPrintsAndTheCommandLinesReachTheStrings)
{
    S7Peer peer;
    START_S7_PEER_OR_SKIP(peer, {{1, 64}, {3, 42}}, 8);
    ASSERT_TRUE(peer.set(1, 2, QByteArray::fromHex("0a05") + "LOT-7"));  // STRING[10]
    ASSERT_TRUE(peer.set(1, 20, QByteArray::fromHex("0007")));
    ASSERT_TRUE(peer.set(3, 0, QByteArray::fromHex("28")));              // STRING[40]
    PrinterListener printer;
    PassCounter passes;  // the zebra watch's
    PassCounter tsc_passes;
    WatchEnv env;
    // Each watch gets its own counter, so that waiting for passes of one cannot be satisfied by
    // passes of the other.
    env.wait = passes.waiter();
    WatchEnv tsc_env;
    tsc_env.wait = tsc_passes.waiter();
    const Dict plc{{"plc_type", Value("siemens")}, {"host", Value(S7Peer::host())}};
    const List tags{Value(Dict{{"name", Value("lot")}, {"address", Value("DB1,STRING2")}}),
                    Value(Dict{{"name", Value("n")}, {"address", Value("DB1,INT20")}})};
    const Dict printer_conn{{"mode", Value("network")}, {"host", Value("127.0.0.1")}, {"port", Value(printer.port())}};
    // The expected job is built with the same generator from the values the two tags hold on the
    // server, LOT-7 in the string at 2 and 7 in the word at 20; the watch has to read both to
    // match it.
    const QString zpl = generate_zpl(Value(fill_spec(Value(label()), Value(Dict{{"lot", Value("LOT-7")},
                                                                                 {"n", Value(7)}}))));
    const QString tspl = generate_tspl(Value(fill_spec(Value(label()), Value(Dict{{"lot", Value("LOT-7")},
                                                                                   {"n", Value(7)}}))));
    Watch zebra(u"z"_s, plc, Dict{{"address", Value("DB1,X0.0")}}, tags, u"zebra"_s, label(), printer_conn, 100,
                List{Value("DB3,STRING0")}, false, env);
    Watch tsc(u"t"_s, plc, Dict{{"address", Value("M0.0")}}, tags, u"tsc"_s, label(), printer_conn, 100, {}, false,
              tsc_env);
    zebra.start();
    tsc.start();
    // Both watches must first have seen their trigger off. A bit that was already on at the first
    // read would not show a rising edge.
    ASSERT_TRUE(passes.wait_beyond(passes.now() + 2));
    ASSERT_TRUE(tsc_passes.wait_beyond(tsc_passes.now() + 2));
    EXPECT_TRUE(printer.jobs().empty());  // both triggers read off

    ASSERT_TRUE(peer.set(1, 0, QByteArray::fromHex("01")));
    ASSERT_TRUE(printer.wait_for_jobs(1, 20000));
    EXPECT_EQ(printer.jobs()[0], zpl.toUtf8());
    ASSERT_TRUE(passes.wait_beyond(passes.now()));  // the pass that printed has ended
    ASSERT_TRUE(peer.set(u"MK"_s, 0, QByteArray::fromHex("01")));
    ASSERT_TRUE(printer.wait_for_jobs(2, 20000));
    EXPECT_EQ(printer.jobs()[1], tspl.toUtf8());
    // The first command line went into the STRING[40], its header kept.
    const QByteArray first = zpl.split(u'\n').front().toUtf8();
    // Two header bytes come before the text: 0x28, the declared room of 40, and the length of the
    // line.
    const QByteArray stored = peer.get(3, 0, 2 + first.size());
    EXPECT_EQ(stored, QByteArray(1, '\x28') + char(first.size()) + first);

    // The server goes away and comes back: the next edge prints.
    ASSERT_TRUE(peer.set(1, 0, QByteArray::fromHex("00")));
    int seen = passes.now();
    // The fall of the bit must be read while the server is still there; otherwise the 1 set after
    // the outage would look like the old one and print nothing.
    ASSERT_TRUE(passes.wait_beyond(seen + 3));
    ASSERT_TRUE(peer.stop_listening());
    seen = passes.now();
    ASSERT_TRUE(passes.wait_beyond(seen + 2));
    EXPECT_FALSE(zebra.status().get(u"last_error").is_null());
    ASSERT_TRUE(peer.start_listening());
    ASSERT_TRUE(peer.set(1, 0, QByteArray::fromHex("01")));
    ASSERT_TRUE(printer.wait_for_jobs(3, 30000));
    EXPECT_EQ(printer.jobs()[2], zpl.toUtf8());
    // Counted once its command lines are written, in the same pass.
    ASSERT_TRUE(passes.wait_beyond(passes.now() + 2));
    // Three jobs reached the printer, but one of them was printed by the other watch.
    EXPECT_EQ(zebra.status().get(u"print_count"), Value(2));
    EXPECT_EQ(zebra.status().get(u"last_error"), Value());
    zebra.stop();
    tsc.stop();
    EXPECT_TRUE(zebra.wait_finished(10s));
    EXPECT_TRUE(tsc.wait_finished(10s));
}

}  // namespace
}  // namespace hmi::label
