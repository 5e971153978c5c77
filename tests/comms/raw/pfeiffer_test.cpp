/*
 * Checks the text codec of the Pfeiffer driver on its own, then the driver against a scripted
 * peer. The codec tests go from reply text to value, from value to its STR, MANT or EXP form, and
 * from tag address to command. The driver tests first give the peer its answers, connect through
 * connected(), and then compare values, the last error and the commands or connections the peer
 * counted. Polled values are collected by Heard, and writes are judged after wait_writes_done,
 * since write_tag returns before the device has replied.
 */
#include "comms/kit/driver_error.h"
#include "comms/raw/pfeiffer_asi35_driver.h"
#include "comms/raw/pfeiffer_codec.h"
#include "heard.h"
#include "support/pfeiffer_peer.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::pfeiffer;
using hmi::test::Heard;
using hmi::test::PfeifferPeer;
using Part = PfeifferPeer::Part;

std::string s(const QString& t)
{
    return t.toStdString();
}

// The timeout is in seconds. A failed connect is reported but does not end the test, so the driver
// comes back in either case.
std::shared_ptr<PfeifferASI35Driver> connected(const PfeifferPeer& peer, Value timeout = Value(2.0))
{
    auto d = std::make_shared<PfeifferASI35Driver>();
    Settings settings;
    settings.set(QStringLiteral("port"), Value(int(peer.port())));
    settings.set(QStringLiteral("timeout"), timeout);
    EXPECT_TRUE(d->connect(settings)) << s(d->last_error());
    return d;
}

TEST(PfeifferCodec, ValueFormsTable)
{
    // A number with a sign and exactly two digits after it is mantissa and exponent, with one
    // trailing letter allowed: 423-09 is 423 * 1e-9. One or three exponent digits, or two trailing
    // letters, leave the reply as text. Control characters are dropped, and the last literal is
    // split so that the 5 is not read as part of the hex escape.
    const std::vector<std::pair<const char*, Value>> decoded = {
        {"423-09", Value(423 * 1e-9)}, {"132-12R", Value(132 * 1e-12)}, {"123+00", Value(123.0)},
        {"0007-03", Value(7 * 1e-3)},  {"12-34x", Value(12 * 1e-34)},   {"64596", Value(64596)},
        {"-12", Value(-12)},           {"+7", Value(7)},               {" 500 ", Value(500)},
        {"12-3", Value("12-3")},       {"123+045", Value("123+045")},  {"12-34xy", Value("12-34xy")},
        {"\x1c" "5\x1f", Value(5)},
    };
    for (const auto& [text, value] : decoded)
        EXPECT_EQ(decode_value(QString::fromLatin1(text)), value) << text;
    // A byte outside ASCII becomes the replacement character instead of failing the decode.
    EXPECT_EQ(decode_value(ascii_text(QByteArray("A\xff"))), Value(QStringLiteral("A\uFFFD")));

    // 1.32e-10 splits into mantissa 1.32 and exponent -10, both as doubles. An integer keeps its
    // plain digits in the STR form.
    const Value le(1.32e-10);
    EXPECT_EQ(apply_output_suffix(le, OutputSuffix::Str), Value("1.32E-10"));
    EXPECT_EQ(apply_output_suffix(le, OutputSuffix::Mant), Value(1.32));
    EXPECT_EQ(apply_output_suffix(le, OutputSuffix::Exp), Value(-10.0));
    EXPECT_EQ(apply_output_suffix(Value(52634), OutputSuffix::Str), Value("52634"));
    EXPECT_EQ(apply_output_suffix(Value(52634), OutputSuffix::Mant), Value(5.2634));
    EXPECT_EQ(apply_output_suffix(Value(52634), OutputSuffix::Exp), Value(4.0));
    // Zero has no decimal logarithm, so its exponent is fixed at 0.
    EXPECT_EQ(apply_output_suffix(Value(0.0), OutputSuffix::Str), Value("0.00E+00"));
    EXPECT_EQ(apply_output_suffix(Value(0), OutputSuffix::Exp), Value(0.0));
    // The mantissa rounds up to 10 here, which has to carry: it becomes 1.0 and the exponent goes
    // from -5 to -4. Without the carry in both forms, MANT and EXP would not describe the same
    // number.
    EXPECT_EQ(apply_output_suffix(Value(9.999999999996e-05), OutputSuffix::Mant), Value(1.0));
    EXPECT_EQ(apply_output_suffix(Value(9.999999999996e-05), OutputSuffix::Exp), Value(-4.0));
    EXPECT_EQ(apply_output_suffix(Value(-4.23e-07), OutputSuffix::Mant), Value(-4.23));
    // Text has no mantissa, so that form is null, while STR hands the text through.
    EXPECT_TRUE(apply_output_suffix(Value("OK"), OutputSuffix::Mant).is_null());
    EXPECT_EQ(apply_output_suffix(Value("OK"), OutputSuffix::Str), Value("OK"));
}

TEST(PfeifferCodec, AddressesToCommands)
{
    struct Case {
        const char* address;
        const char* read;
        const char* write;  // nullptr: refused
    };
    // Without a sign in the address, a read uses '?' and a write '!'; a sign that is given stays.
    // The ASI: prefix is optional and matched in either case, but the command keeps its own case.
    // A form suffix is cut from a read command and stays in a write command. Only '=' commands
    // carry the value, so 1 gives =XX1.
    const Case cases[] = {
        {"ASI:LE", "?LE", "!LE"},          {"ASI:?LE", "?LE", nullptr},     {"ASI:!AC", "!AC", "!AC"},
        {"ASI:=XX", "=XX", "=XX1"},        {"asi:le", "?le", "!le"},        {"ASI:LE:STR", "?LE", "!LE:STR"},
        {"ASI:LE:mant", "?LE", "!LE:mant"}, {"LE", "?LE", "!LE"},           {"ASI:", "?", "!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s(read_command(QString::fromLatin1(c.address), nullptr)), c.read) << c.address;
        if (c.write)
            EXPECT_EQ(s(write_command(QString::fromLatin1(c.address), Value(1))), c.write) << c.address;
        else
            EXPECT_THROW(write_command(QString::fromLatin1(c.address), Value(1)), DriverFailure) << c.address;
    }
    EXPECT_EQ(s(write_command(QStringLiteral("ASI:=XX"), Value(2.5))), "=XX2.5");
    // A whole double keeps its .0 on the wire, and a bool goes out as a word, not as 1.
    EXPECT_EQ(s(write_command(QStringLiteral("ASI:=XX"), Value(100.0))), "=XX100.0");
    EXPECT_EQ(s(write_command(QStringLiteral("ASI:=XX"), Value(true))), "=XXTrue");
}

TEST(PfeifferDriver, RepliesAcknowledgementsAndRejections)
{
    PfeifferPeer peer;
    peer.set_value(QStringLiteral("?LE"), "132-12R");
    // A Part is a run of bytes and the delay in milliseconds before it. An acknowledgement alone,
    // without data, is a complete answer.
    peer.set_answer(QStringLiteral("!AC"), {Part{"\x06", 0}});
    peer.set_value(QStringLiteral("?EM"), "");
    peer.set_answer(QStringLiteral("?LA"), {Part{"42\r", 0}, Part{"\x06", 50}});    // late acknowledgement
    peer.set_answer(QStringLiteral("?NA"), {Part{"43\r", 0}});                       // never acknowledged
    peer.set_answer(QStringLiteral("?XT"), {Part{"7\r\x06junk", 0}});                // surplus dropped
    auto d = connected(peer);
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:LE")), Value(132 * 1e-12));
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:LE:STR")), Value("1.32E-10"));
    // Null here means that the device sent no value. The empty last_error below is what tells this
    // from a failed read.
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:!AC")).is_null());
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:EM")).is_null());
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:LA")), Value(42));
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:NA")), Value(43));
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:XT")), Value(7));
    EXPECT_TRUE(d->last_error().isEmpty()) << s(d->last_error());
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:XX")).is_null());  // bare NAK
    EXPECT_EQ(s(d->last_error()), "read ASI:XX: device rejected command '?XX' (NK)");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Refused);
    // A rejection leaves the connection usable: the next read succeeds, and the peer has still
    // seen a single connection.
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:LE")), Value(132 * 1e-12));
    EXPECT_EQ(peer.connections(), 1);
}

TEST(PfeifferDriver, WritesGoInOrderAndARequestIsRefused)
{
    PfeifferPeer peer;
    peer.set_answer(QStringLiteral("=XX1"), {Part{"\x06", 0}});
    peer.set_answer(QStringLiteral("!AC"), {Part{"\x06", 0}});
    auto d = connected(peer);
    // taken() says that the write was accepted, not that the device carried it out.
    EXPECT_TRUE(d->write_tag(QStringLiteral("ASI:=XX"), Value(1)).taken());
    // The value 9 does not appear in the command, as '!' commands carry none.
    EXPECT_TRUE(d->write_tag(QStringLiteral("ASI:AC"), Value(9)).taken());
    EXPECT_EQ(d->write_tag(QStringLiteral("ASI:?LE"), Value(1)).kind, WriteAck::Kind::Refused);
    EXPECT_EQ(s(d->last_error()),
              "write ASI:?LE: cannot write a Request ('?') command -- use an '!' or '=' tag instead");
    ASSERT_TRUE(d->wait_writes_done(5000));
    // The refused '?' write is absent, so it was stopped before anything was sent.
    EXPECT_EQ(peer.commands(), (std::vector<QString>{"=XX1", "!AC"}));
    // The device's NAK comes after the write was taken, so it shows in last_error and not in the
    // acknowledgement.
    EXPECT_TRUE(d->write_tag(QStringLiteral("ASI:!ZZ"), Value(1)).taken());
    ASSERT_TRUE(d->wait_writes_done(5000));
    EXPECT_EQ(s(d->last_error()), "write ASI:!ZZ: device rejected command '!ZZ' (NK)");
    d->disconnect();
    EXPECT_EQ(d->write_tag(QStringLiteral("ASI:AC"), Value(1)).kind, WriteAck::Kind::NotConnected);
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:LE")).is_null());
}

TEST(PfeifferDriver, OneCommandPerCycleForAllItsForms)
{
    PfeifferPeer peer;
    peer.set_value(QStringLiteral("?LE"), "132-12R");
    auto d = connected(peer);
    Heard heard;
    // Three forms of one quantity, which share the single command ?LE.
    const QStringList tags{QStringLiteral("ASI:LE"), QStringLiteral("ASI:LE:MANT"), QStringLiteral("ASI:LE:EXP")};
    heard.listen(*d, tags);
    d->start_polling(tags, 20);
    ASSERT_TRUE(heard.wait(tags[2], 2));
    d->stop_polling();
    EXPECT_EQ(heard.of(tags[1]).front(), Value(1.32));
    EXPECT_EQ(heard.of(tags[2]).front(), Value(-10.0));
    const auto sent = peer.commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), QStringLiteral("?LE")), qsizetype(sent.size()));
    // One command has to serve all three tags. With 2 values heard for the first tag, at most 3
    // commands may have gone out, the extra one for a cycle cut off by the stop; a command per
    // form would have made about 6.
    EXPECT_LE(sent.size(), heard.of(tags[0]).size() + 1);
    EXPECT_TRUE(d->has_answered());
    d->disconnect();
}

TEST(PfeifferDriver, SilenceDropsTheConnectionAndTheLateReplyIsNotTaken)
{
    PfeifferPeer peer;
    // The reply comes after 400 ms, while the driver below gives up after 200 ms.
    peer.set_answer(QStringLiteral("?LE"), {Part{"111-11\r\x06", 400}});  // later than the time-out
    peer.set_value(QStringLiteral("?OK"), "5");
    auto d = connected(peer, Value(0.2));
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:LE")).is_null());
    EXPECT_EQ(s(d->last_error()), "read ASI:LE: no response within 0.2s");
    EXPECT_EQ(d->last_error_kind(), DriverErrorKind::Timeout);
    // Waiting until the late reply has left makes the next read meaningful: on a kept connection,
    // 111-11 could be taken as the answer to ?OK.
    ASSERT_TRUE(peer.wait_for_answers(1, 5000));  // the late reply went out
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:OK")), Value(5));
    // The second connection was opened by the read itself; the test does not call connect again.
    EXPECT_EQ(peer.connections(), 2);
}

TEST(PfeifferDriver, EndlessReplyIsCutAtItsCap)
{
    PfeifferPeer peer;
    // The reply has no carriage return, so the cap is what ends the read, not the time-out. The
    // read that follows must not pick up the surplus digits.
    peer.set_answer(QStringLiteral("?LE"), {Part{QByteArray(PfeifferASI35Driver::MAX_REPLY_BYTES + 10, '1'), 0}});
    peer.set_value(QStringLiteral("?OK"), "5");
    auto d = connected(peer);
    EXPECT_TRUE(d->read_tag(QStringLiteral("ASI:LE")).is_null());
    EXPECT_TRUE(d->last_error().contains(u"8192")) << s(d->last_error());
    EXPECT_EQ(d->read_tag(QStringLiteral("ASI:OK")), Value(5));
}

TEST(PfeifferDriver, ConnectWhereNothingListens)
{
    std::uint16_t port = 0;
    {
        // The peer lives just long enough to obtain a port number, and is gone before the driver
        // tries it.
        PfeifferPeer gone;
        port = gone.port();
    }
    auto d = std::make_shared<PfeifferASI35Driver>();
    Settings settings;
    settings.set(QStringLiteral("port"), Value(int(port)));
    EXPECT_FALSE(d->connect(settings));
    EXPECT_TRUE(d->last_error().startsWith(u"connect: ")) << s(d->last_error());
}

}  // namespace
