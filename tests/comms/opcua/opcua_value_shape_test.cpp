// A server that answers a scalar tag's node with a large array, on loopback:
// the driver refuses the value from its decoded size before it makes a tag
// value of it, says so once in error.log, hands nothing on for that tag, and
// still reads honest values and honest arrays beside it.
#include "comms/opcua/opcua_driver.h"
#include "comms/opcua/opcua_value.h"
#include "core/error_log.h"

#include "support/opcua_scripted_server.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::ua;
using hmi::comms::ua::testing::holding;
using hmi::comms::ua::testing::ScriptedServer;
using hmi::test::wait_until;

namespace {

constexpr int MILLION = 1 << 20;

Variant doubles(int n)
{
    return Variant::array_of(BuiltinType::Double, std::vector<Scalar>(std::size_t(n), Scalar(0.25)));
}

// What the driver handed on for one address: how many values, and how many
// tag values they held in all (a list counts its items).
struct Received {
    std::atomic<int> values{0};
    std::atomic<long long> elements{0};
    void take(const Value& v)
    {
        ++values;
        elements += v.is_list() ? v.as_list().size() : 1;
    }
};

}  // namespace

TEST(OpcUaValueShape, AScalarTagAnsweredWithALargeArrayIsRefusedOnceAndHoldsNothing)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    ScriptedServer server({
        {QStringLiteral("Level"), holding(doubles(MILLION))},            // a REAL tag
        {QStringLiteral("Short"), holding(doubles(11))},                 // an array tag of 10
        {QStringLiteral("Bytes"), holding(Variant::of(QByteArray(MILLION, 'x')))},  // an INT tag
        {QStringLiteral("Wave"), holding(doubles(1000))},                // an array tag of 1000
        {QStringLiteral("Long"), holding(doubles(MILLION))},             // an array tag of a million
        {QStringLiteral("Honest"), holding(Variant::of(1.5))},
    });
    auto driver = std::make_shared<OpcUaDriver>();
    Dict settings;
    settings.set(QStringLiteral("url"), Value(server.url()));
    ASSERT_TRUE(driver->connect(settings)) << driver->last_error().toStdString();
    driver->expect_value_shapes({{QStringLiteral("ns=1;s=Level"), 0},
                                 {QStringLiteral("ns=1;s=Short"), 10},
                                 {QStringLiteral("ns=1;s=Bytes"), 0},
                                 {QStringLiteral("ns=1;s=Wave"), 1000},
                                 {QStringLiteral("ns=1;s=Long"), MILLION},
                                 {QStringLiteral("ns=1;s=Honest"), 0}});

    // The one-shot reads refuse it as the poll does.
    EXPECT_TRUE(driver->read_tag(QStringLiteral("ns=1;s=Level")).is_null());
    EXPECT_EQ(driver->last_error(), u"read ns=1;s=Level: an array of 1048576 elements does not fit a tag of one value");
    const Dict initial = driver->read_tags({QStringLiteral("ns=1;s=Level"), QStringLiteral("ns=1;s=Honest")});
    EXPECT_FALSE(initial.contains(u"ns=1;s=Level"));
    EXPECT_EQ(initial.get(u"ns=1;s=Honest"), Value(1.5));
    // An honest array of the tag's own length still reads whole.
    const Value long_array = driver->read_tag(QStringLiteral("ns=1;s=Long"));
    ASSERT_TRUE(long_array.is_list()) << driver->last_error().toStdString();
    EXPECT_EQ(long_array.as_list().size(), MILLION);

    const QStringList addresses = {QStringLiteral("ns=1;s=Level"), QStringLiteral("ns=1;s=Short"),
                                   QStringLiteral("ns=1;s=Bytes"), QStringLiteral("ns=1;s=Wave"),
                                   QStringLiteral("ns=1;s=Honest")};
    std::map<QString, Received> got;
    for (const QString& a : addresses)
        driver->subscribe(a, [r = &got[a]](const Value& v) { r->take(v); });
    driver->start_polling(addresses, 10);
    // Several cycles, each answering every node the same way.
    ASSERT_TRUE(wait_until([&] { return got[QStringLiteral("ns=1;s=Honest")].values.load() >= 4; }))
        << driver->last_error().toStdString();
    driver->disconnect();

    // Nothing of the refused values was handed on.
    for (const char* refused : {"ns=1;s=Level", "ns=1;s=Short", "ns=1;s=Bytes"}) {
        EXPECT_EQ(got[QString::fromLatin1(refused)].values.load(), 0) << refused;
        EXPECT_EQ(got[QString::fromLatin1(refused)].elements.load(), 0) << refused;
    }
    const Received& wave = got[QStringLiteral("ns=1;s=Wave")];
    EXPECT_GE(wave.values.load(), 1);
    EXPECT_EQ(wave.elements.load(), (long long)wave.values.load() * 1000);

    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    const struct {
        const char* line;
    } said_once[] = {
        {"read ns=1;s=Level: an array of 1048576 elements does not fit a tag of one value"},
        {"read ns=1;s=Short: an array of 11 elements does not fit a tag of at most 10 elements"},
        {"read ns=1;s=Bytes: a byte string of 1048576 bytes does not fit a tag of one value"},
    };
    for (const auto& s : said_once)
        EXPECT_EQ(log.count(QString::fromLatin1(s.line)), 1) << s.line << "\n" << log.toStdString();
}

// The shape is told from the decoded variant before any element is made a
// tag value; addresses no tag type speaks for take what they are sent, as
// before.
TEST(OpcUaValueShape, EachShapeFitsOrIsRefusedWithItsReason)
{
    const struct {
        const char* what;
        Variant value;
        qsizetype most;
        const char* error;  // null: converts
    } cases[] = {
        {"a scalar for a scalar tag", Variant::of(2.5), 0, nullptr},
        {"a text for a STRING tag", Variant::of(QStringLiteral("abc")), 0, nullptr},
        {"an empty array for a scalar tag", doubles(0), 0, "an array of 0 elements does not fit a tag of one value"},
        {"an array of the tag's length", doubles(10), 10, nullptr},
        {"a scalar for an element of an array", Variant::of(2.5), 10, nullptr},
        {"an empty byte string for a scalar tag", Variant::of(QByteArray("")), 0,
         "a byte string of 0 bytes does not fit a tag of one value"},
        {"a byte string within an array tag", Variant::of(QByteArray(10, 'x')), 10, nullptr},
        {"a byte string past an array tag", Variant::of(QByteArray(11, 'x')), 10,
         "a byte string of 11 bytes does not fit a tag of at most 10 elements"},
        {"byte strings as elements", Variant::array_of(BuiltinType::ByteString, {Scalar(QByteArray("ab"))}), 10,
         "an array of byte strings does not fit a tag of at most 10 elements"},
        {"any shape where no type says", doubles(MILLION), opcua::ANY_ELEMENTS, nullptr},
    };
    for (const auto& c : cases) {
        QString error;
        const auto v = opcua::to_value(c.value, &error, c.most);
        EXPECT_EQ(v.has_value(), c.error == nullptr) << c.what;
        if (c.error) {
            EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.what;
        }
    }
}

// Many refused addresses at once: the log holds some of their lines back
// in the burst, and an address whose line was held back is said when it is
// refused again, not taken as said.
TEST(OpcUaValueShape, ARefusalTheLogHeldBackIsSaidAtALaterRefusal)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    constexpr int kTags = hmi::LOG_SUBJECT_NEW_LINES_BURST + hmi::LOG_BURST_RECORDS + 2;
    ScriptedServer::Values values;
    QStringList addresses;
    BaseDriver::ValueShapes shapes;
    for (int i = 0; i < kTags; ++i) {
        const QString name = QStringLiteral("Level%1").arg(i);
        values.emplace(name, holding(doubles(2)));
        addresses << QStringLiteral("ns=1;s=") + name;
        shapes.insert(addresses.back(), 0);
    }
    ScriptedServer server(std::move(values));
    auto driver = std::make_shared<OpcUaDriver>();
    Dict settings;
    settings.set(QStringLiteral("url"), Value(server.url()));
    ASSERT_TRUE(driver->connect(settings)) << driver->last_error().toStdString();
    driver->expect_value_shapes(shapes);
    const QString log_path = logs.filePath(QStringLiteral("error.log"));
    auto said = [&](const QString& address) {
        return QString::fromUtf8(hmi::test::read_file(log_path))
            .count(QStringLiteral("] read %1: an array of 2 elements does not fit a tag of one value\n").arg(address));
    };
    driver->start_polling(addresses, 10);
    // Every address is said on a line of its own (not only quoted in the
    // count of what was held back), the ones held back in the first burst
    // after the log has room for them again.
    for (const QString& a : addresses)
        EXPECT_TRUE(wait_until([&] { return said(a) >= 1; })) << a.toStdString();
    driver->disconnect();
    for (const QString& a : addresses)
        EXPECT_EQ(said(a), 1) << a.toStdString();
    hmi::detail::reset_logging_for_tests();
}
