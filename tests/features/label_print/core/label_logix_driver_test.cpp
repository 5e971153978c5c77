// The label engine's Logix driver against the Logix test controller: typed
// and untyped writes, single and batch reads, the link rules, the exact
// texts a user sees, and a print watch on a Logix trigger.

#include "features/label_print/core/engine/label_logix_driver.h"

#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"
#include "features/label_print/core/engine/plc_watch.h"
#include "features/label_print/core/engine/zpl.h"
#include "support/logix_peer.h"
#include "support/printer_listener.h"
#include "support/test_support.h"
#include "watch_passes.h"

#include <gtest/gtest.h>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
namespace enip = comms::enip;
using test::LogixPeer;
using test::PrinterListener;

const QString kHint = u"  (check tag name, program scope, and PLC connection)"_s;

class LabelLogixDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(peer.start(&why, LogixPeer::own_host(), enip::kPort)) << why.toStdString();
        peer.set(u"Count"_s, enip::TagData{enip::TypeInt, 0, QByteArray(2, '\0')});
        peer.set_dint(u"Total"_s, 7);
        peer.set_real(u"Speed"_s, 2.5f);
        peer.set_string(u"Name"_s, "LOT-7");
        peer.set_dint(u"Flags"_s, 0);
        LabelPlcConfig c;
        c.host = LogixPeer::own_host();
        c.port = 1234;  // kept, not used
        driver = std::make_unique<AllenBradleyDriver>(c);
        ASSERT_TRUE(driver->connect()) << driver->last_error().value_or(QString()).toStdString();
        peer.clear_log();
    }

    QString error_of(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const RuntimeError& e) {
            return QString::fromUtf8(e.what());
        }
        return u"(no error)"_s;
    }

    LogixPeer peer;
    std::unique_ptr<AllenBradleyDriver> driver;
};

TEST(LabelLogixTypes, TheTableKeysAreExactLowerCase)
{
    EXPECT_EQ(cip_type_for(u"int"_s), u"INT"_s);
    EXPECT_EQ(cip_type_for(u"dint"_s), u"DINT"_s);
    EXPECT_EQ(cip_type_for(u"dword"_s), u"UDINT"_s);
    EXPECT_EQ(cip_type_for(u"float"_s), u"REAL"_s);
    EXPECT_EQ(cip_type_for(u"string"_s), u"STRING"_s);
    EXPECT_EQ(cip_type_for(u"bool"_s), u"BOOL"_s);
    for (const char* other : {"DINT", "Int", "real", ""})
        EXPECT_FALSE(cip_type_for(QString::fromUtf8(other))) << other;
}

TEST_F(LabelLogixDriver, WritesInTheTypeAskedForOrTheTagsOwn)
{
    const struct {
        const char* tag;
        Value value;
        const char* type;
        std::uint16_t sent;
    } cases[] = {
        {"Count", Value(5), "int", enip::TypeInt},
        {"Total", Value(9), "dint", enip::TypeDint},
        {"Total", Value(10), "DINT", enip::TypeDint},  // untyped: the tag's own
        {"Speed", Value(1.25), "real", enip::TypeReal},
        {"Speed", Value(3.5), "", enip::TypeReal},
        {"Name", Value("^XA"), "string", enip::TypeStruct},
        {"Name", Value("LOT-8"), "int", enip::TypeStruct},  // "LOT-8" is no INT: the tag's own type, once
        {"Flags.3", Value(true), "bool", enip::TypeDint},   // a bit goes in its word's type
    };
    for (const auto& c : cases) {
        peer.clear_log();
        EXPECT_TRUE(driver->write_tag(QString::fromUtf8(c.tag), c.value, QString::fromUtf8(c.type))) << c.tag;
        EXPECT_EQ(peer.write_types(), std::vector<std::uint16_t>{c.sent}) << c.tag << " " << c.type;
    }
    EXPECT_EQ(driver->read_tag(u"Total"_s, u"int"_s), Value(10));
    EXPECT_EQ(driver->read_tag(u"Name"_s, u""_s), Value("LOT-8"));
    EXPECT_EQ(driver->read_tag(u"Flags"_s, u""_s), Value(8));
}

TEST_F(LabelLogixDriver, ARefusalGivesItsTextOnceAndKeepsTheLink)
{
    // A typed write the controller refuses: its status alone, not retried.
    int before = peer.requests();
    const QString typed = error_of([&] { driver->write_tag(u"Total"_s, Value(5), u"int"_s); });
    EXPECT_FALSE(typed.isEmpty());
    EXPECT_FALSE(typed.contains(u"Write failed"));
    EXPECT_EQ(peer.requests(), before + 1);
    EXPECT_TRUE(peer.writes().isEmpty());

    // An untyped refusal names the value and the type as given.
    const QString untyped = error_of([&] { driver->write_tag(u"Missing"_s, Value("^XA"), u"STRING"_s); });
    EXPECT_TRUE(untyped.startsWith(u"Write failed for 'Missing' (value='^XA', type=STRING): "_s)) << untyped.toStdString();
    EXPECT_TRUE(untyped.endsWith(kHint)) << untyped.toStdString();
    const QString status = untyped.mid(55, untyped.size() - 55 - kHint.size());
    EXPECT_FALSE(status.isEmpty());
    EXPECT_EQ(error_of([&] { driver->write_tag(u"Missing"_s, Value(2.0), u"real"_s); }),
              u"Write failed for 'Missing' (value=2.0, type=real): "_s + status + kHint);
    EXPECT_EQ(error_of([&] { driver->write_tag(u"Missing"_s, Value(false), u""_s); }),
              u"Write failed for 'Missing' (value=False, type=): "_s + status + kHint);
    EXPECT_EQ(error_of([&] { (void)driver->read_tag(u"Missing"_s, u"int"_s); }),
              u"Read failed for 'Missing': "_s + status + kHint);
    EXPECT_TRUE(driver->connected());
    EXPECT_TRUE(peer.writes().isEmpty());
}

TEST_F(LabelLogixDriver, ABatchIsOneReadAndLeavesFailingTagsOut)
{
    EXPECT_EQ(Value(driver->read_tags_batch({u"Total"_s})), Value(Dict{{"Total", Value(7)}}));
    peer.clear_log();
    const Dict got = driver->read_tags_batch({u"Total"_s, u"Missing"_s, u"Speed"_s, u"Total"_s});
    EXPECT_EQ(Value(got), Value(Dict{{"Total", Value(7)}, {"Speed", Value(2.5)}}));
    EXPECT_EQ(peer.reads(), (std::vector<QStringList>{{u"Total"_s, u"Missing"_s, u"Speed"_s, u"Total"_s}}));
}

TEST_F(LabelLogixDriver, AReconnectLeavesOneSessionAndConnectionOpen)
{
    ASSERT_TRUE(driver->connect());
    ASSERT_TRUE(driver->connect());
    EXPECT_TRUE(test::wait_until([&] { return peer.open_sessions() == 1; })) << peer.open_sessions();
    EXPECT_EQ(peer.open_connections(), 1);
    const int before = peer.requests();
    EXPECT_TRUE(driver->ping());  // one clock read over the held connection
    EXPECT_EQ(peer.requests(), before + 1);
    driver->disconnect();
    EXPECT_TRUE(test::wait_until([&] { return peer.open_sessions() == 0; })) << peer.open_sessions();
    EXPECT_EQ(peer.open_connections(), 0);
    try {
        (void)driver->read_tag(u"Total"_s, u""_s);
        ADD_FAILURE() << "read without a link";
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Not connected");
    }
    EXPECT_THROW(driver->read_tags_batch({u"Total"_s}), ConnectionError);
}

TEST_F(LabelLogixDriver, AStoppedControllerClearsConnectedAndTheNextConnectSucceeds)
{
    peer.stop();
    EXPECT_THROW(driver->read_tag(u"Total"_s, u""_s), RuntimeError);
    EXPECT_FALSE(driver->connected());
    EXPECT_FALSE(driver->ping());
    EXPECT_TRUE(driver->last_error());
    QString why;
    ASSERT_TRUE(peer.start(&why, LogixPeer::own_host(), enip::kPort)) << why.toStdString();
    peer.set_dint(u"Total"_s, 8);
    EXPECT_TRUE(driver->ping());
    EXPECT_FALSE(driver->last_error());
    EXPECT_EQ(driver->read_tag(u"Total"_s, u""_s), Value(8));
}

TEST(LabelLogixWatch, ARisingTriggerPrintsAndAMisspeltTagShowsInTheStatus)
{
    LogixPeer peer;
    QString why;
    ASSERT_TRUE(peer.start(&why, LogixPeer::own_host(), enip::kPort)) << why.toStdString();
    peer.set_bool(u"Print"_s, false);
    peer.set_string(u"Lot"_s, "LOT-7");
    peer.set_dint(u"N"_s, 7);
    PrinterListener printer;
    test_support::PassCounter passes;
    WatchEnv env;
    env.wait = passes.waiter();
    const Dict plc{{"plc_type", Value("allen_bradley")}, {"host", Value(LogixPeer::own_host())}};
    const Dict printer_conn{{"mode", Value("network")}, {"host", Value("127.0.0.1")}, {"port", Value(printer.port())}};
    const Dict filled{{"lot", Value("LOT-7")}, {"n", Value(7)}};
    const QString zpl = generate_zpl(Value(fill_spec(Value(test_support::label()), Value(filled))));
    const List tags{Value(Dict{{"name", Value("lot")}, {"address", Value("Lot")}}),
                    Value(Dict{{"name", Value("n")}, {"address", Value("N")}})};
    Watch watch(u"ab"_s, plc, Dict{{"address", Value("Print")}}, tags, u"zebra"_s, test_support::label(),
                printer_conn, 100, {}, false, env);
    watch.start();
    ASSERT_TRUE(passes.wait_beyond(passes.now() + 2));
    EXPECT_TRUE(printer.jobs().empty());
    peer.set_bool(u"Print"_s, true);
    ASSERT_TRUE(printer.wait_for_jobs(1, 20000));
    EXPECT_EQ(printer.jobs()[0], zpl.toUtf8());
    watch.stop();
    EXPECT_TRUE(watch.wait_finished(10s));

    // The same watch with a misspelt data tag: the controller's text in the status.
    const List misspelt{Value(Dict{{"name", Value("lot")}, {"address", Value("Lott")}})};
    Watch wrong(u"ab2"_s, plc, Dict{{"address", Value("Print")}}, misspelt, u"zebra"_s, test_support::label(),
                printer_conn, 100, {}, false, env);
    peer.set_bool(u"Print"_s, false);
    wrong.start();
    ASSERT_TRUE(passes.wait_beyond(passes.now() + 2));
    peer.set_bool(u"Print"_s, true);
    const bool shown = test::wait_until([&] {
        return wrong.status().get(u"last_error").to_text().startsWith(u"Read failed for 'Lott': ");
    });
    EXPECT_TRUE(shown) << wrong.status().get(u"last_error").to_text().toStdString();
    EXPECT_TRUE(wrong.status().get(u"last_error").to_text().endsWith(kHint));
    wrong.stop();
    EXPECT_TRUE(wrong.wait_finished(10s));
    EXPECT_EQ(printer.jobs().size(), 1u);
}

}  // namespace
}  // namespace hmi::label
