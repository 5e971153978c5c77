// What one OPC UA message may decode to in memory, end to end on loopback:
// a server's answer to the panel's driver, and a client's Write to the
// panel's own server. Each peer sends a value that is small on the wire and
// huge once decoded (a Variant array of arrays of Booleans); it is refused
// with a Bad status and its reason, nothing of it stays held, and honest
// values on the same connection still go through.
#include "comms/opcua/opcua_driver.h"
#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_value.h"
#include "core/error_log.h"

#include "support/heap_peak.h"
#include "support/opcua_raw_client.h"
#include "support/opcua_scripted_server.h"
#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::comms;
using namespace hmi::comms::ua;
using hmi::comms::ua::testing::holding;
using hmi::comms::ua::testing::RawClient;
using hmi::comms::ua::testing::ScriptedServer;
using hmi::test::heap_in_use;
using hmi::test::HeapPeak;

namespace {

// 2,400 arrays of 1,000 Booleans: 2.4 MB on the wire, over 250 MB as
// Scalars, twice the budget.
Variant nested_booleans()
{
    return hmi::comms::ua::testing::nested_booleans(2400);
}

// The budget plus what is received and taken apart beside it: the message's
// bytes, the buffer they were assembled in, and slack for the rest.
constexpr std::size_t BOUND = std::size_t(DecodeLimits{}.max_decoded_bytes) + 32 * 1024 * 1024;
// What may stay held after a refusal: connections, sessions, caches.
constexpr std::size_t KEPT = 4 * 1024 * 1024;

// What stays held once the peer's thread has let go of the refused message:
// the answer can arrive while that thread still frees its buffers, so this
// waits for the heap to settle below the bound, a hang guard of minutes
// ending the wait, and gives what is held then.
std::size_t held_once_settled(std::size_t before)
{
    QDeadlineTimer guard(std::chrono::minutes(2));
    std::size_t now = heap_in_use();
    while (now >= before + KEPT && !guard.hasExpired()) {
        QThread::msleep(10);
        now = heap_in_use();
    }
    return now > before ? now - before : 0;
}

}  // namespace

TEST(OpcUaDecodedSize, AServersAnswerPastTheBudgetFailsTheReadWithItsReason)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    ScriptedServer server({
        {QStringLiteral("Nested"), holding(nested_booleans())},
        {QStringLiteral("Honest"), holding(Variant::of(1.5))},
        {QStringLiteral("Large"), holding(Variant::array_of(BuiltinType::Double, std::vector<Scalar>(200'000, Scalar(0.25))))},
    });
    // Megabytes are made, sent and taken apart for each answer: on a loaded
    // machine that takes far longer than a request's usual wait, and the
    // refusal asserted here must come from the budget, never from that wait
    // running out. Each request waits as long as a hang guard.
    ClientSettings client;
    client.request_timeout = hmi::test::HANG_GUARD;
    OpcUaDriver driver(client);
    Dict settings;
    settings.set(QStringLiteral("url"), Value(server.url()));
    ASSERT_TRUE(driver.connect(settings)) << driver.last_error().toStdString();

    const std::size_t before = heap_in_use();
    {
        HeapPeak peak;
        EXPECT_TRUE(driver.read_tag(QStringLiteral("ns=1;s=Nested")).is_null());
        EXPECT_LT(peak.above_start(), BOUND) << "heap grew by " << peak.above_start() / 1024 << " KiB";
    }
    EXPECT_TRUE(driver.last_error().startsWith(
        u"read ns=1;s=Nested: message decodes to more than 134217728 bytes in memory"))
        << driver.last_error().toStdString();
    EXPECT_EQ(driver.last_error_kind(), DriverErrorKind::Protocol);
    {
        const std::size_t held = held_once_settled(before);
        EXPECT_LT(held, KEPT) << "held after the refusal: " << held / 1024 << " KiB";
    }

    // Honest values, a large one too, are read on as before; read together
    // with the value too large, they are read again one by one and only that
    // one fails.
    EXPECT_EQ(driver.read_tag(QStringLiteral("ns=1;s=Honest")), Value(1.5));
    const Dict both = driver.read_tags({QStringLiteral("ns=1;s=Nested"), QStringLiteral("ns=1;s=Honest")});
    EXPECT_EQ(both.get(u"ns=1;s=Honest"), Value(1.5));
    EXPECT_FALSE(both.contains(u"ns=1;s=Nested"));
    EXPECT_EQ(driver.last_error(), u"read ns=1;s=Nested: BadEncodingLimitsExceeded");
    const Value large = driver.read_tag(QStringLiteral("ns=1;s=Large"));
    ASSERT_TRUE(large.is_list()) << driver.last_error().toStdString();
    EXPECT_EQ(large.as_list().size(), 200'000);
    driver.disconnect();
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_TRUE(log.contains(u"read ns=1;s=Nested: message decodes to more than 134217728 bytes in memory"))
        << log.toStdString();
}

TEST(OpcUaDecodedSize, AClientsWritePastTheBudgetIsAnsweredBadAndTheSessionGoesOn)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    ServerSettings settings;
    settings.port = 0;
    settings.bind_address = QStringLiteral("127.0.0.1");
    Server server(settings);
    const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:test"));
    const NodeId folder = server.add_folder(NodeId::make_numeric(85), ns, QStringLiteral("F"));
    const NodeId level = NodeId::make_string(QStringLiteral("Level"), ns);
    server.add_variable(folder, level, QStringLiteral("Level"), Variant::of(0.0f), true);
    server.start();

    RawClient client(server.port());
    client.open_channel();
    const NodeId token = client.new_session();
    const auto write = [&](Variant value) {
        WriteRequest w;
        w.request_header.authentication_token = token;
        w.request_header.request_handle = 42;
        w.nodes_to_write = {WriteValue{level, ATTRIBUTE_VALUE, {}, holding(std::move(value))}};
        return client.call(encode_message(w));
    };

    const std::size_t before = heap_in_use();
    QByteArray answer;
    {
        HeapPeak peak;
        answer = write(nested_booleans());
        EXPECT_LT(peak.above_start(), BOUND) << "heap grew by " << peak.above_start() / 1024 << " KiB";
    }
    Reader r(answer);
    EXPECT_EQ(decode_message_type(r), ServiceFault::ENCODING_ID);
    ResponseHeader header;
    decode(r, header);
    EXPECT_EQ(header.request_handle, 42u);
    EXPECT_EQ(header.service_result, status::BadEncodingLimitsExceeded);
    {
        const std::size_t held = held_once_settled(before);
        EXPECT_LT(held, KEPT) << "held after the refusal: " << held / 1024 << " KiB";
    }

    // The same session writes an honest value at once.
    const auto ok = decode_message<WriteResponse>(write(Variant::of(2.5f)));
    ASSERT_EQ(ok.results.size(), 1u);
    EXPECT_EQ(ok.results[0], status::Good);
    // A second refusal is answered the same way and not logged again.
    EXPECT_EQ(RawClient::result_of(write(nested_booleans())), status::BadEncodingLimitsExceeded);
    server.stop();
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(u"a request was refused: it decodes to more memory than one message may take"), 1)
        << log.toStdString();
}

// A ByteString becomes a list of byte values, each a whole Value: one
// variant becomes at most as many values, over its array and its byte
// strings, as one array may hold on the wire.
TEST(OpcUaDecodedSize, AValueBecomesAtMostAMillionTagValues)
{
    constexpr int MOST = 1 << 20;
    const auto bytes = [](int n) { return Scalar(QByteArray(n, 'x')); };
    const struct {
        const char* what;
        Variant value;
        bool converts;
    } cases[] = {
        {"a ByteString of the most bytes", Variant::of(QByteArray(MOST, 'x')), true},
        {"one byte more", Variant::of(QByteArray(MOST + 1, 'x')), false},
        {"two ByteStrings of more in all", Variant::array_of(BuiltinType::ByteString, {bytes(MOST / 2), bytes(MOST / 2)}), false},
        {"an array of the most elements", Variant::array_of(BuiltinType::Int32, std::vector<Scalar>(MOST, Scalar(7))), true},
    };
    for (const auto& c : cases) {
        QString error;
        const auto v = opcua::to_value(c.value, &error);
        EXPECT_EQ(v.has_value(), c.converts) << c.what;
        if (!c.converts) {
            EXPECT_EQ(error, u"a value of more than 1048576 elements and bytes in all is not supported") << c.what;
        }
    }
}
