// The label engine's MELSEC driver against the MC protocol 3E test server:
// its address forms, the requests each read and write sends, the link rules,
// and a print watch on a MELSEC trigger.

#include "features/label_print/core/engine/label_melsec_driver.h"

#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/zpl.h"
#include "support/melsec_peer.h"
#include "support/printer_listener.h"
#include "watch_passes.h"

#include <gtest/gtest.h>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using comms::melsec::McRequest;
using test::MelsecPeer;
using test::PrinterListener;

std::unique_ptr<MitsubishiDriver> driver_for(const MelsecPeer& peer)
{
    LabelPlcConfig c;
    c.host = u"127.0.0.1"_s;
    c.port = peer.port();
    return std::make_unique<MitsubishiDriver>(c);
}

McRequest words(const char* device, quint32 head, quint16 points, std::vector<quint16> data = {})
{
    McRequest r;
    r.command = data.empty() ? comms::melsec::MC_BATCH_READ : comms::melsec::MC_BATCH_WRITE;
    r.subcommand = comms::melsec::MC_WORD_UNITS;
    r.device_code = *comms::melsec::mc_device_code(QString::fromLatin1(device));
    r.head = head;
    r.points = points;
    r.data = std::move(data);
    return r;
}

McRequest bits(const char* device, quint32 head, std::vector<quint16> data = {})
{
    McRequest r = words(device, head, 1, std::move(data));
    r.subcommand = comms::melsec::MC_BIT_UNITS;
    return r;
}

TEST(LabelMelsecAddress, ParsesLongestCodeFirstInItsBaseAndRefusesTheRest)
{
    const struct {
        const char* text;
        const char* code;
        std::int64_t number;
        bool bit;
    } cases[] = {
        {"  d100 ", "D", 100, false}, {"X1F", "X", 31, true},    {"W10", "W", 16, false},  {"SD10", "SD", 10, false},
        {"ZR100", "ZR", 100, false},  {"R100", "R", 100, false}, {"SB1F", "SB", 31, true}, {"SW1F", "SW", 31, false},
        {"SM400", "SM", 400, true},   {"M0", "M", 0, true},      {"yA", "Y", 10, true},    {"B10", "B", 16, true},
        {"F7", "F", 7, true},         {"TN3", "TN", 3, false},   {"CN3", "CN", 3, false},
    };
    for (const auto& c : cases) {
        const MelsecDevice d = parse_melsec_device(QString::fromUtf8(c.text));
        EXPECT_EQ(d, (MelsecDevice{QString::fromUtf8(c.code), c.number, c.bit})) << c.text;
    }
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {" q10", "Cannot parse Mitsubishi address: Q10"},
        {"T0", "Cannot parse Mitsubishi address: T0"},
        {"D", "invalid literal for int() with base 10: ''"},
        {"D1F", "invalid literal for int() with base 10: '1F'"},
        {"X1G", "invalid literal for int() with base 16: '1G'"},
        {"X0x1F", "invalid literal for int() with base 16: '0X1F'"},
        {"X-1F", "invalid literal for int() with base 16: '-1F'"},
        {"X1_F", "invalid literal for int() with base 16: '1_F'"},
        {"D+5", "invalid literal for int() with base 10: '+5'"},
        {"D16777216", "invalid literal for int() with base 10: '16777216'"},
    };
    MelsecPeer peer;
    const auto driver = driver_for(peer);
    ASSERT_TRUE(driver->connect()) << driver->last_error().value_or(QString()).toStdString();
    for (const auto& c : refused) {
        try {
            (void)driver->read_tag(QString::fromUtf8(c.text), u"int"_s);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const InvalidValueError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        EXPECT_THROW(driver->write_tag(QString::fromUtf8(c.text), Value(1), u"int"_s), InvalidValueError) << c.text;
    }
    EXPECT_EQ(peer.request_count(), 0);
}

TEST(LabelMelsecDriver, ReadsOneOrTwoWordsLowWordFirst)
{
    MelsecPeer peer;
    peer.set_word(u"D"_s, 100, 0);
    peer.set_word(u"D"_s, 101, 16320);
    peer.set_word(u"D"_s, 200, 2);
    peer.set_word(u"D"_s, 201, 1);
    peer.set_word(u"ZR"_s, 100, -1);
    peer.set_bit(u"X"_s, 31, true);
    const auto d = driver_for(peer);
    ASSERT_TRUE(d->connect());

    const struct {
        const char* address;
        const char* type;
        Value value;
        std::vector<McRequest> requests;
    } cases[] = {
        {"D100", "float", Value(1.5), {words("D", 100, 1), words("D", 100, 2)}},
        {"D200", "dword", Value(65538), {words("D", 200, 1), words("D", 200, 2)}},
        {"D200", "int", Value(2), {words("D", 200, 1)}},
        {"D100", "Float", Value(0), {words("D", 100, 1)}},
        {"ZR100", "int", Value(65535), {words("ZR", 100, 1)}},  // the raw word, unsigned
        {"X1F", "float", Value(true), {bits("X", 31)}},
        {"M5", "bool", Value(false), {bits("M", 5)}},
    };
    for (const auto& c : cases) {
        peer.clear_requests();
        EXPECT_EQ(d->read_tag(QString::fromUtf8(c.address), QString::fromUtf8(c.type)), c.value) << c.address;
        EXPECT_EQ(peer.requests(), c.requests) << c.address << " " << c.type;
    }
}

TEST(LabelMelsecDriver, WritesInOneRequestAndRefusesWhatDoesNotFitBeforeSending)
{
    MelsecPeer peer;
    const auto d = driver_for(peer);
    ASSERT_TRUE(d->connect());
    const struct {
        const char* address;
        Value value;
        const char* type;
        McRequest request;
    } cases[] = {
        {"D100", Value(1.5), "float", words("D", 100, 2, {0, 16320})},
        {"D100", Value("1.5"), "float", words("D", 100, 2, {0, 16320})},
        {"D200", Value(65538), "dword", words("D", 200, 2, {2, 1})},
        {"D300", Value(-1), "int", words("D", 300, 1, {0xFFFF})},
        {"D300", Value(65535), "int", words("D", 300, 1, {0xFFFF})},
        {"W1F", Value(" 12 "), "string", words("W", 31, 1, {12})},
        {"D300", Value(7.9), "int", words("D", 300, 1, {7})},
        {"Y1F", Value("on"), "int", bits("Y", 31, {1})},
        {"M0", Value(), "float", bits("M", 0, {0})},
    };
    for (const auto& c : cases) {
        peer.clear_requests();
        EXPECT_TRUE(d->write_tag(QString::fromUtf8(c.address), c.value, QString::fromUtf8(c.type))) << c.address;
        EXPECT_EQ(peer.requests(), std::vector<McRequest>{c.request}) << c.address << " " << c.type;
    }
    EXPECT_EQ(peer.word(u"D"_s, 101), 16320);

    peer.clear_requests();
    EXPECT_THROW(d->write_tag(u"D1"_s, Value(65536), u"int"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value(-32769), u"int"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value(-1), u"dword"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value(4294967296LL), u"dword"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value("LOT-7"), u"string"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value("abc"), u"float"_s), InvalidValueError);
    EXPECT_THROW(d->write_tag(u"D1"_s, Value(1e39), u"float"_s), OverflowError);
    EXPECT_EQ(peer.request_count(), 0);
    EXPECT_TRUE(d->connected());
}

TEST(LabelMelsecDriver, PingsD0AndALostLinkClearsConnectedWhileARefusalKeepsIt)
{
    MelsecPeer peer;
    const auto d = driver_for(peer);
    try {
        (void)d->read_tag(u"D0"_s, u"int"_s);
        ADD_FAILURE() << "read without a link";
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Not connected");
    }
    EXPECT_THROW(d->write_tag(u"D0"_s, Value(1), u"int"_s), ConnectionError);
    ASSERT_TRUE(d->ping());  // not connected: a connect
    EXPECT_EQ(peer.request_count(), 0);
    ASSERT_TRUE(d->ping());
    EXPECT_EQ(peer.requests(), std::vector<McRequest>{words("D", 0, 1)});

    peer.set_end_code_for([](const McRequest& r) { return r.head == 9 ? quint16(0xC051) : quint16(0); });
    EXPECT_THROW(d->read_tag(u"D9"_s, u"int"_s), RuntimeError);
    EXPECT_TRUE(d->connected());  // a refusal keeps the link

    // Each connect closes the link it held.
    ASSERT_TRUE(d->connect());
    ASSERT_TRUE(d->connect());
    EXPECT_TRUE(peer.wait_for_open_connections(1, 10000));
    EXPECT_EQ(d->read_tag(u"D2"_s, u"int"_s), Value(0));

    peer.close_after_requests(1);
    EXPECT_THROW(d->read_tag(u"D1"_s, u"int"_s), RuntimeError);
    EXPECT_FALSE(d->connected());
    EXPECT_TRUE(d->ping());  // reconnects
    EXPECT_EQ(d->read_tag(u"D1"_s, u"int"_s), Value(0));
    EXPECT_FALSE(d->last_error());

    LabelPlcConfig closed;
    closed.host = u"127.0.0.1"_s;
    closed.port = 1;  // nothing listens there
    MitsubishiDriver nowhere(closed);
    EXPECT_FALSE(nowhere.connect());
    EXPECT_TRUE(nowhere.last_error());
    EXPECT_FALSE(nowhere.connected());
}

TEST(LabelMelsecWatch, ARisingBitPrints)
{
    MelsecPeer peer;
    peer.set_word(u"D"_s, 10, 7);
    peer.set_word(u"D"_s, 11, 3);
    PrinterListener printer;
    test_support::PassCounter passes;
    WatchEnv env;
    env.wait = passes.waiter();
    const Dict plc{{"plc_type", Value("mitsubishi")}, {"host", Value("127.0.0.1")}, {"port", Value(peer.port())}};
    const List tags{Value(Dict{{"name", Value("n")}, {"address", Value("D10")}}),
                    Value(Dict{{"name", Value("lot")}, {"address", Value("D11")}})};
    const Dict printer_conn{{"mode", Value("network")}, {"host", Value("127.0.0.1")}, {"port", Value(printer.port())}};
    const Dict filled{{"lot", Value(3)}, {"n", Value(7)}};
    const QString zpl = generate_zpl(Value(fill_spec(Value(test_support::label()), Value(filled))));
    Watch watch(u"m"_s, plc, Dict{{"address", Value("M100")}}, tags, u"zebra"_s, test_support::label(), printer_conn,
                100, {}, false, env);
    watch.start();
    ASSERT_TRUE(passes.wait_beyond(passes.now() + 2));
    EXPECT_TRUE(printer.jobs().empty());
    peer.set_bit(u"M"_s, 100, true);
    ASSERT_TRUE(printer.wait_for_jobs(1, 20000));
    EXPECT_EQ(printer.jobs()[0], zpl.toUtf8());
    watch.stop();
    EXPECT_TRUE(watch.wait_finished(10s));
}

}  // namespace
}  // namespace hmi::label
