// The OPC UA client against a real server (npm node-opcua-server on
// loopback), and against a fake one that misbehaves.
#include "comms/opcua/opcua_client.h"

#include "support/opcua_peer.h"
#include "support/opcua_scripted_server.h"
#include "support/test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace hmi::comms::ua;
using hmi::test::OpcUaPeer;
using hmi::test::wait_until;

namespace {

ReadValueId value_of(const char16_t* node)
{
    return ReadValueId{*NodeId::parse(QString::fromUtf16(node)), ATTRIBUTE_VALUE, {}, {}};
}

class OpcUaClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peer.start())
            GTEST_SKIP() << peer.why().toStdString();
    }

    ClientSettings settings()
    {
        ClientSettings s;
        s.url = peer.url();
        return s;
    }

    OpcUaPeer peer;
};

template <class T>
T scalar_of(const DataValue& dv)
{
    EXPECT_TRUE(dv.value.has_value());
    if (!dv.value)
        return T{};
    EXPECT_FALSE(dv.value->is_array);
    const T* v = std::get_if<T>(&dv.value->scalar);
    EXPECT_NE(v, nullptr) << "variant holds type " << builtin_type_name(dv.value->type);
    return v ? *v : T{};
}

}  // namespace

TEST_F(OpcUaClientTest, ReadsEveryTypeInOneRequest)
{
    Client client(settings());
    client.connect();
    ASSERT_TRUE(client.is_connected());
    const std::vector<ReadValueId> nodes = {
        value_of(u"ns=1;s=Double"), value_of(u"ns=1;s=Int32"),  value_of(u"ns=1;s=Int16"),
        value_of(u"ns=1;s=Float"),  value_of(u"ns=1;s=String"), value_of(u"ns=1;s=Boolean"),
        value_of(u"ns=1;s=Null"),   value_of(u"ns=1;i=5001"),
        value_of(u"ns=1;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63"), value_of(u"ns=1;b=3q2+7w=="),
        value_of(u"ns=1;s=DoubleArray"), value_of(u"ns=1;s=NoSuchNode"),
        value_of(u"ns=1;s=DateTime"), value_of(u"ns=1;s=UInt64"), value_of(u"i=2255"),
    };
    const std::vector<DataValue> r = client.read(nodes);
    ASSERT_EQ(r.size(), nodes.size());
    EXPECT_EQ(scalar_of<double>(r[0]), 3.25);
    EXPECT_EQ(scalar_of<std::int32_t>(r[1]), -123456);
    EXPECT_EQ(scalar_of<std::int16_t>(r[2]), -1234);
    EXPECT_EQ(scalar_of<float>(r[3]), 1.5f);
    EXPECT_EQ(scalar_of<QString>(r[4]), "hello");
    EXPECT_EQ(scalar_of<bool>(r[5]), true);
    EXPECT_TRUE(r[6].status_or_good().is_good()) << r[6].status_or_good().name().toStdString();
    EXPECT_TRUE(!r[6].value || r[6].value->is_null());
    EXPECT_EQ(scalar_of<double>(r[7]), 42.5);
    EXPECT_EQ(scalar_of<std::int32_t>(r[8]), 7);
    EXPECT_EQ(scalar_of<QString>(r[9]), "opaque");
    ASSERT_TRUE(r[10].value && r[10].value->is_array);
    EXPECT_EQ(r[10].value->type, BuiltinType::Double);
    EXPECT_EQ(r[10].value->array, (std::vector<Scalar>{1.5, 2.5, -3.0}));
    EXPECT_EQ(r[11].status_or_good(), status::BadNodeIdUnknown);
    EXPECT_EQ(scalar_of<DateTime>(r[12]).to_iso_string(), "2024-01-02T03:04:05.678Z");
    EXPECT_EQ(scalar_of<std::uint64_t>(r[13]), 4294967298ull);
    // The server's NamespaceArray: a String array.
    ASSERT_TRUE(r[14].value && r[14].value->is_array);
    EXPECT_EQ(r[14].value->type, BuiltinType::String);
    client.disconnect();
    EXPECT_FALSE(client.is_connected());
}

TEST_F(OpcUaClientTest, WritesNeedTheNodesOwnType)
{
    Client client(settings());
    client.connect();
    const NodeId int16 = *NodeId::parse(u"ns=1;s=Int16");
    DataValue as_int64;
    as_int64.value = Variant::of(std::int64_t(77));
    DataValue as_int16;
    as_int16.value = Variant::of(std::int16_t(77));
    as_int16.source_timestamp = DateTime::now();
    DataValue text;
    text.value = Variant::of(QStringLiteral("written"));
    const std::vector<StatusCode> results = client.write(std::vector<WriteValue>{
        {int16, ATTRIBUTE_VALUE, {}, as_int64},
        {int16, ATTRIBUTE_VALUE, {}, as_int16},
        {*NodeId::parse(u"ns=1;s=String"), ATTRIBUTE_VALUE, {}, text},
    });
    ASSERT_EQ(results.size(), 3u);
    // A server refuses a value of another type than its node's.
    EXPECT_EQ(results[0], status::BadTypeMismatch);
    EXPECT_TRUE(results[1].is_good()) << results[1].name().toStdString();
    EXPECT_TRUE(results[2].is_good()) << results[2].name().toStdString();
    const auto back = client.read(std::vector<ReadValueId>{value_of(u"ns=1;s=Int16"), value_of(u"ns=1;s=String")});
    EXPECT_EQ(scalar_of<std::int16_t>(back[0]), 77);
    EXPECT_EQ(scalar_of<QString>(back[1]), "written");
}

TEST_F(OpcUaClientTest, LargeReadsSpanChunksAndBatches)
{
    peer.stop();
    ASSERT_TRUE(peer.start(1000)) << peer.why().toStdString();
    ClientSettings s = settings();
    s.max_nodes_per_request = 300;  // 1000 nodes in four requests
    s.transport.receive_buffer_size = 8192;  // responses in several chunks
    s.transport.send_buffer_size = 8192;
    Client client(s);
    client.connect();
    std::vector<ReadValueId> nodes;
    for (int i = 0; i < 1000; ++i)
        nodes.push_back({NodeId::make_string(QStringLiteral("Bench.%1").arg(i), 1), ATTRIBUTE_VALUE, {}, {}});
    const auto r = client.read(nodes);
    ASSERT_EQ(r.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(scalar_of<double>(r[i]), i * 0.5) << i;
}

// A connection left idle past its token lifetime is one the server drops:
// the client opens a new one instead of sending into the dead one.
TEST_F(OpcUaClientTest, IdleConnectionPastItsTokenIsReopened)
{
    ClientSettings s = settings();
    s.requested_token_lifetime_ms = 2500;  // the server's shortest
    Client client(s);
    client.connect();
    ASSERT_TRUE(client.is_connected());
    ASSERT_TRUE(wait_until([&] { return !client.is_connected(); }, hmi::test::HANG_GUARD));
    client.ensure_connected();
    EXPECT_TRUE(client.is_connected());
    EXPECT_EQ(scalar_of<double>(client.read(std::vector<ReadValueId>{value_of(u"ns=1;s=Double")})[0]), 3.25);
    EXPECT_EQ(client.token_renewals(), 0);
}

TEST_F(OpcUaClientTest, ServerLossIsATransportErrorAndReconnectWorks)
{
    Client client(settings());
    client.connect();
    const std::vector<ReadValueId> nodes = {value_of(u"ns=1;s=Double")};
    peer.kill();
    try {
        client.read(nodes);
        FAIL() << "read succeeded without a server";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is_transport()) << e.what();
    }
    EXPECT_FALSE(client.is_connected());
    EXPECT_THROW(client.read(nodes), Error);
    ASSERT_TRUE(peer.restart()) << peer.why().toStdString();
    client.connect();
    EXPECT_EQ(scalar_of<double>(client.read(nodes)[0]), 3.25);
}

TEST(OpcUaClient, ConnectFailuresKeepCredentialsOutOfTheText)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();  // nothing listens there now

    const QString urls[] = {
        QStringLiteral("opc.tcp://operator:s3cret@127.0.0.1:%1/x").arg(port),
        QStringLiteral("opc.tcp://operator:s3cret@@127.0.0.1:%1").arg(port),
        QStringLiteral("http://operator:s3cret@127.0.0.1:%1").arg(port),
        QStringLiteral("opc.tcp://operator:s3cret@"),
    };
    for (const QString& url : urls) {
        ClientSettings s;
        s.url = url;
        Client client(s);
        EXPECT_EQ(client.safe_url().contains(QLatin1String("s3cret")), false);
        try {
            client.connect();
            FAIL() << "connected to nothing";
        } catch (const Error& e) {
            const QString text = QString::fromStdString(e.what());
            EXPECT_FALSE(text.contains(QLatin1String("s3cret"))) << e.what();
            EXPECT_FALSE(text.contains(QLatin1String("operator"))) << e.what();
            EXPECT_TRUE(e.is_transport());
        }
    }
    const auto parsed = EndpointUrl::parse(QStringLiteral("opc.tcp://operator:s3cret@plc.local:4841/ua"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->url, "opc.tcp://plc.local:4841/ua");
    EXPECT_TRUE(parsed->had_credentials);
    EXPECT_EQ(EndpointUrl::parse(QStringLiteral("opc.tcp://[::1]"))->port, 4840);
}

// A fake server that answers the client's Hello with the bytes given; the
// client must fail with a clean error, never hang or crash.
TEST(OpcUaClient, MisbehavingServerFailsCleanly)
{
    const struct {
        const char* what;
        QByteArray answer;
        const char* expected;
    } cases[] = {
        {"chunk larger than agreed", QByteArray::fromHex("41434B46FFFFFF7F"), "more than the agreed"},
        {"unknown message type", QByteArray::fromHex("5858584608000000"), "unknown message type"},
        {"error message", encode_transport_message(ErrorMessage{status::BadTcpEndpointUrlInvalid,
                                                                QStringLiteral("no such endpoint")}),
         "BadTcpEndpointUrlInvalid (no such endpoint)"},
        {"tiny buffers", encode_transport_message(AcknowledgeMessage{0, 100, 100, 0, 0}), "below 8192"},
        {"truncated acknowledge", QByteArray::fromHex("41434B460C00000000000000"), "ends too early"},
        {"closed at once", QByteArray(), "closed by the server"},
    };
    for (const auto& c : cases) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QTcpSocket* peer = nullptr;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
                peer->readAll();
                if (c.answer.isEmpty())
                    peer->disconnectFromHost();
                else
                    peer->write(c.answer);
            });
        });
        ClientSettings s;
        s.url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(server.serverPort());
        s.request_timeout = std::chrono::seconds(10);
        Client client(s);
        std::atomic<bool> done{false};
        QString error;
        std::thread t([&] {
            try {
                client.connect();
            } catch (const Error& e) {
                error = QString::fromStdString(e.what());
            }
            done = true;
        });
        EXPECT_TRUE(wait_until([&] { return done.load(); }, hmi::test::HANG_GUARD)) << c.what;
        t.join();
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << c.what << ": " << error.toStdString();
    }
}

// interrupt() ends a wait on a server that never answers at once, well before
// the request time-out.
TEST(OpcUaClient, InterruptEndsAWaitOnASilentServer)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ClientSettings s;
    s.url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(silent.serverPort());
    s.request_timeout = std::chrono::minutes(5);
    Client client(s);
    std::atomic<bool> done{false};
    QString error;
    std::thread t([&] {
        try {
            client.connect();
        } catch (const Error& e) {
            error = QString::fromStdString(e.what());
        }
        done = true;
    });
    ASSERT_TRUE(wait_until([&] { return silent.hasPendingConnections(); }));
    client.interrupt();
    EXPECT_TRUE(wait_until([&] { return done.load(); }, hmi::test::HANG_GUARD));
    t.join();
    EXPECT_TRUE(error.contains(QLatin1String("interrupted"))) << error.toStdString();
}

// A server one second away (every message, Hello included, answered a
// second after it came) connects and reads with the usual two-second
// time-out: each step of the handshake waits for its own answer.
TEST(OpcUaClient, AServerOneSecondAwayConnectsAndReads)
{
    hmi::comms::ua::testing::ScriptedServer server({{QStringLiteral("Far"), hmi::comms::ua::testing::holding(Variant::of(2.5))}});
    server.answer_everything_after(std::chrono::seconds(1));
    ClientSettings s;
    s.url = server.url();
    s.request_timeout = std::chrono::seconds(2);
    Client client(s);
    try {
        client.connect();
    } catch (const Error& e) {
        FAIL() << "connect failed: " << e.what();
    }
    const std::vector<ReadValueId> node = {{NodeId::make_string(QStringLiteral("Far"), 1), ATTRIBUTE_VALUE, {}, {}}};
    EXPECT_EQ(scalar_of<double>(client.read(node).at(0)), 2.5);
}

// A server that takes one node per Read: the client learns it from the
// refusals of its first Read and asks one node at a time from then on.
TEST(OpcUaClient, ReadsAsManyNodesAsTheServerTakes)
{
    hmi::comms::ua::testing::ScriptedServer::Values values;
    std::vector<ReadValueId> nodes;
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("N%1").arg(i);
        values.emplace(name, hmi::comms::ua::testing::holding(Variant::of(i + 0.5)));
        nodes.push_back({NodeId::make_string(name, 1), ATTRIBUTE_VALUE, {}, {}});
    }
    hmi::comms::ua::testing::ScriptedServer server(values);
    server.refuse_reads_over(1, status::BadEncodingLimitsExceeded);
    ClientSettings s;
    s.url = server.url();
    Client client(s);
    client.connect();
    for (int round = 0; round < 3; ++round) {
        const std::vector<DataValue> r = client.read(nodes);
        ASSERT_EQ(r.size(), nodes.size());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(scalar_of<double>(r[std::size_t(i)]), i + 0.5) << i;
    }
    // 16, 8, 4 and 2 nodes refused once, and the pair after the first node
    // (which tells a server that takes one node from a node that spoils
    // every pair); never again.
    EXPECT_EQ(server.refused_reads(), 5);
    EXPECT_EQ(client.read_batch(), 1u);
}

namespace {

namespace scripted = hmi::comms::ua::testing;

// `count` Double nodes "N0", "N1", ... holding i + 0.5, and their ReadValueIds.
struct Nodes {
    explicit Nodes(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("N%1").arg(i);
            values.emplace(name, scripted::holding(Variant::of(i + 0.5)));
            ids.push_back({NodeId::make_string(name, 1), ATTRIBUTE_VALUE, {}, {}});
        }
    }
    scripted::ScriptedServer::Values values;
    std::vector<ReadValueId> ids;
};

}  // namespace

// A server that hangs in a step of the handshake after the secure channel
// (CreateSession, say): a disconnect from another thread returns at once,
// and the connect under way fails at once, well before its step's time-out.
TEST(OpcUaClient, ADisconnectDuringAHangingHandshakeStepWaitsForNothing)
{
    Nodes nodes(2);
    scripted::ScriptedServer server(nodes.values);
    server.answer_session_calls_after(std::chrono::minutes(2));
    ClientSettings s;
    s.url = server.url();
    s.request_timeout = std::chrono::minutes(1);
    Client client(s);
    std::atomic<bool> connect_ended{false};
    QString error;
    std::thread connecting([&] {
        try {
            client.connect();
        } catch (const Error& e) {
            error = QString::fromStdString(e.what());
        }
        connect_ended = true;
    });
    // Hello and OpenSecureChannel were answered at once; GetEndpoints hangs.
    ASSERT_TRUE(wait_until([&] { return server.session_calls() >= 1; }));
    std::atomic<bool> disconnected{false};
    std::thread stopping([&] {
        client.disconnect();
        disconnected = true;
    });
    EXPECT_TRUE(wait_until([&] { return disconnected.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(wait_until([&] { return connect_ended.load(); }, std::chrono::seconds(20)));
    stopping.join();
    connecting.join();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(client.is_connected());
}

// A disconnect while the connection is idle closes the session politely, but
// a server that does not answer CloseSession does not hold it for the
// request time-out.
TEST(OpcUaClient, AnIdleDisconnectDoesNotWaitForAServerThatHangsInClosing)
{
    Nodes nodes(2);
    scripted::ScriptedServer server(nodes.values);
    ClientSettings s;
    s.url = server.url();
    s.request_timeout = std::chrono::minutes(1);
    Client client(s);
    client.connect();
    EXPECT_EQ(client.read(nodes.ids).size(), 2u);
    server.answer_session_calls_after(std::chrono::minutes(2));
    const int before = server.session_calls();
    std::atomic<bool> disconnected{false};
    std::thread stopping([&] {
        client.disconnect();
        disconnected = true;
    });
    EXPECT_TRUE(wait_until([&] { return disconnected.load(); }, std::chrono::seconds(20)));
    stopping.join();
    // CloseSession was sent all the same.
    EXPECT_TRUE(wait_until([&] { return server.session_calls() == before + 1; }));
}

// A server busy for a moment refuses two Reads as a whole at a size it has
// answered before: the Reads keep their size, not a smaller one from then
// on. A server that takes fewer nodes after a reconnect is asked as many as
// it takes now, the larger size tried again only after a run of answers.
TEST(OpcUaClient, ARefusalAtASizeAnsweredBeforeDoesNotShrinkTheReadsForGood)
{
    Nodes nodes(16);
    scripted::ScriptedServer server(nodes.values);
    server.refuse_reads_over(8, status::BadTooManyOperations);
    ClientSettings s;
    s.url = server.url();
    Client client(s);
    client.connect();
    const auto read_all = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            const std::vector<DataValue> r = client.read(nodes.ids);
            ASSERT_EQ(r.size(), 16u);
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ(scalar_of<double>(r[std::size_t(i)]), i + 0.5) << i;
        }
    };
    read_all(1);
    EXPECT_EQ(client.read_batch(), 8u);
    server.refuse_next_reads(2, status::BadTimeout);
    read_all(20);
    EXPECT_EQ(client.read_batch(), 8u);

    server.refuse_reads_over(4, status::BadTooManyOperations);
    client.connect();
    const int refused = server.refused_reads();
    read_all(40);
    EXPECT_EQ(client.read_batch(), 4u);
    // 8 refused twice in each of the first two Reads (one refusal says
    // nothing), 6 and 5 once each while the limit is narrowed down, and 5
    // once more after a run of answers (a limit may rise again).
    EXPECT_LE(server.refused_reads() - refused, 7);
}

// A server one second away and a token that lasts six seconds: the token
// falls due between Reads, and its renewal waits for its own answer, apart
// from the Read behind it.
TEST(OpcUaClient, RenewsTheTokenOfAServerOneSecondAway)
{
    Nodes nodes(1);
    scripted::ScriptedServer server(nodes.values);
    server.answer_everything_after(std::chrono::seconds(1));
    ClientSettings s;
    s.url = server.url();
    s.request_timeout = std::chrono::seconds(2);
    s.requested_token_lifetime_ms = 6000;
    Client client(s);
    try {
        client.connect();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(scalar_of<double>(client.read(nodes.ids).at(0)), 0.5);
    } catch (const Error& e) {
        FAIL() << e.what();
    }
    EXPECT_GE(client.token_renewals(), 1);
    EXPECT_TRUE(client.is_connected());
}

// A node that spoils every Read it is in, second in the list: the search that
// finds it answers the first node alone before it, the size it began at
// comes back afterwards, not one node at a time for good, and the node is
// read alone from then on. A server that also takes one node at a time tries
// that size once more, then keeps to one.
TEST(OpcUaClient, ANodeThatSpoilsEveryBatchCostsOnlyTheReadsThatFindIt)
{
    for (const std::size_t most : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE(most);
        Nodes nodes(16);
        scripted::ScriptedServer server(nodes.values);
        server.refuse_reads_of(QStringLiteral("N1"), status::BadInternalError);
        if (most)
            server.refuse_reads_over(most, status::BadTooManyOperations);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        int reads = 0;
        for (int round = 0; round < 4; ++round) {
            const int before = server.reads();
            const std::vector<DataValue> r = client.read(nodes.ids);
            reads = server.reads() - before;
            ASSERT_EQ(r.size(), 16u);
            EXPECT_EQ(r[1].status_or_good().code, status::BadInternalError.code);
            for (int i = 0; i < 16; ++i) {
                if (i != 1) {
                    ASSERT_EQ(scalar_of<double>(r[std::size_t(i)]), i + 0.5) << i;
                }
            }
        }
        // A later round: N0, N1 alone and the rest in one; the refused node
        // is not searched for again. Taking one node at a time, one Read per
        // node.
        EXPECT_EQ(reads, most ? 16 : 3);
    }
}

// Answers larger than this side decodes: the Reads shrink until the answers
// fit, a node too large even alone carries the refusal as its status, and
// the connection stays up throughout.
TEST(OpcUaClient, AnswersTooLargeToDecodeShrinkTheReadsAndFailOnlyTheLargeNode)
{
    scripted::ScriptedServer::Values values;
    std::vector<ReadValueId> ids;
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("N%1").arg(i);
        // About 224 KB decoded each, 1.1 MB for N5.
        values.emplace(name, scripted::holding(scripted::nested_booleans(i == 5 ? 10 : 2)));
        ids.push_back({NodeId::make_string(name, 1), ATTRIBUTE_VALUE, {}, {}});
    }
    scripted::ScriptedServer server(values);
    ClientSettings s;
    s.url = server.url();
    s.decode.max_decoded_bytes = 1 << 20;
    Client client(s);
    client.connect();
    for (int round = 0; round < 2; ++round) {
        const std::vector<DataValue> r = client.read(ids);
        ASSERT_EQ(r.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            if (i == 5) {
                EXPECT_EQ(r[5].status_or_good().code, status::BadEncodingLimitsExceeded.code);
            } else {
                ASSERT_TRUE(r[std::size_t(i)].value.has_value()) << i;
                EXPECT_TRUE(r[std::size_t(i)].value->is_array) << i;
            }
        }
    }
    EXPECT_TRUE(client.is_connected());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_LE(client.read_batch(), 4u);
}

namespace {

// One cycle of Reads of every node: each value is checked (`bad` fails with
// its own status, the rest hold their values), and the sizes of the Reads the
// server saw in it are returned.
std::vector<std::size_t> read_cycle(Client& client, scripted::ScriptedServer& server, const Nodes& nodes,
                                    int bad = -1)
{
    const std::size_t before = server.read_sizes().size();
    const std::vector<DataValue> r = client.read(nodes.ids);
    EXPECT_EQ(r.size(), nodes.ids.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (int(i) == bad)
            EXPECT_EQ(r[i].status_or_good().code, status::BadInternalError.code);
        else
            EXPECT_EQ(scalar_of<double>(r[i]), double(i) + 0.5) << i;
    }
    const std::vector<std::size_t> sizes = server.read_sizes();
    return {sizes.begin() + std::ptrdiff_t(before), sizes.end()};
}

// The cycles read, from `cycle` (the last one's Reads) on, until a cycle is
// one Read of every node again (at most 200); `cycle` is left the last one.
int cycles_until_one_read(Client& client, scripted::ScriptedServer& server, const Nodes& nodes,
                          std::vector<std::size_t>& cycle)
{
    int cycles = 0;
    while (cycle.size() != 1 && cycles < 200) {
        cycle = read_cycle(client, server, nodes);
        ++cycles;
    }
    return cycles;
}

}  // namespace

// A server that takes 8 nodes a Read and then only 3, with a node among 40
// that it refuses even alone: that node is read alone and fails only its own
// value, and once the limit drops the others are read 3 at a time, never one
// by one for good; without the bad node too, 3 at a time and not 2.
TEST(OpcUaClient, ALimitThatDropsBesideABadNodeSettlesAtTheNewLimit)
{
    for (const int bad : {20, -1}) {
        SCOPED_TRACE(bad);
        Nodes nodes(40);
        scripted::ScriptedServer server(nodes.values);
        if (bad >= 0)
            server.refuse_reads_of(QStringLiteral("N%1").arg(bad), status::BadInternalError);
        server.refuse_reads_over(8, status::BadTooManyOperations);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        std::vector<std::size_t> cycle;
        for (int i = 0; i < 6; ++i)
            cycle = read_cycle(client, server, nodes, bad);
        EXPECT_EQ(client.read_batch(), 8u);
        // 20 nodes, N20, 19 nodes: 3 + 1 + 3 Reads.
        EXPECT_LE(cycle.size(), 7u);

        server.refuse_reads_over(3, status::BadTooManyOperations);
        for (int i = 0; i < 12; ++i)
            cycle = read_cycle(client, server, nodes, bad);
        EXPECT_EQ(client.read_batch(), 3u);
        ASSERT_FALSE(cycle.empty());
        EXPECT_EQ(*std::max_element(cycle.begin(), cycle.end()), 3u);
        // 7 + 1 + 7 Reads.
        EXPECT_LE(cycle.size(), 15u);
    }
}

// A node that spoils every Read of several nodes it is in, answered alone:
// it is read alone, and the others in Reads as large as the server takes.
TEST(OpcUaClient, ANodeThatSpoilsEveryReadOfSeveralLeavesTheOthersAtTheLimit)
{
    for (const int spoiler : {20, 21, 0, 39}) {
        SCOPED_TRACE(spoiler);
        Nodes nodes(40);
        scripted::ScriptedServer server(nodes.values);
        server.refuse_batches_with(QStringLiteral("N%1").arg(spoiler), status::BadInternalError);
        server.refuse_reads_over(8, status::BadTooManyOperations);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        std::vector<std::size_t> cycle;
        for (int i = 0; i < 8; ++i)
            cycle = read_cycle(client, server, nodes);
        ASSERT_FALSE(cycle.empty());
        EXPECT_EQ(*std::max_element(cycle.begin(), cycle.end()), 8u);
        // The spoiler alone, the 39 others 8 at a time around it (a
        // neighbour of it may be read alone as well).
        EXPECT_LE(cycle.size(), 8u);
        EXPECT_EQ(client.read_batch(), 8u);
    }
}

// A server that takes 8 nodes a Read, then 3, then any number: the Reads
// follow the limit down and back up, to one Read of all 40 nodes a cycle,
// not 3 nodes a Read for good.
TEST(OpcUaClient, ALimitThatRisesAgainIsFollowedBackUp)
{
    Nodes nodes(40);
    scripted::ScriptedServer server(nodes.values);
    server.refuse_reads_over(8, status::BadTooManyOperations);
    ClientSettings s;
    s.url = server.url();
    Client client(s);
    client.connect();
    std::vector<std::size_t> cycle;
    for (int i = 0; i < 8; ++i)
        cycle = read_cycle(client, server, nodes);
    EXPECT_EQ(client.read_batch(), 8u);
    server.refuse_reads_over(3, status::BadTooManyOperations);
    for (int i = 0; i < 12; ++i)
        cycle = read_cycle(client, server, nodes);
    EXPECT_EQ(client.read_batch(), 3u);

    server.refuse_reads_over(0, status::BadTooManyOperations);
    const int cycles = cycles_until_one_read(client, server, nodes, cycle);
    ASSERT_EQ(cycle, std::vector<std::size_t>{40}) << "after " << cycles << " cycles";
    // From 3 up in a few doublings, each after a run of answers.
    EXPECT_LE(cycles, 80);
}

// A server that refuses a tenth of all Reads by chance, whatever their size
// and with whatever status: each refusal costs a Read or two, the Reads keep
// their size, and hardly a node is read alone (each such refusal is a tag's
// failure).
TEST(OpcUaClient, RandomRefusalsKeepTheReadsNearTheUnrefusedCount)
{
    const struct {
        std::size_t limit;
        StatusCode status;
        double unrefused;  // Reads a cycle
    } cases[] = {
        {0, status::BadTooManyOperations, 1},
        {0, status::BadInternalError, 1},
        {8, status::BadTooManyOperations, 5},
        {8, status::BadTimeout, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << " " << c.status.name().toStdString());
        Nodes nodes(40);
        scripted::ScriptedServer server(nodes.values);
        server.refuse_reads_over(c.limit, status::BadTooManyOperations);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        for (int i = 0; i < 10; ++i)
            read_cycle(client, server, nodes);
        server.refuse_reads_at_random(10, c.status);
        const int cycles = 300;
        const std::size_t before = server.read_sizes().size();
        int failed = 0;
        for (int i = 0; i < cycles; ++i) {
            const std::vector<DataValue> r = client.read(nodes.ids);
            ASSERT_EQ(r.size(), nodes.ids.size());
            for (std::size_t k = 0; k < r.size(); ++k) {
                if (!r[k].value) {
                    ++failed;
                    continue;
                }
                ASSERT_EQ(std::get<double>(r[k].value->scalar), double(k) + 0.5);
            }
        }
        const std::vector<std::size_t> sizes = server.read_sizes();
            const std::size_t reads = sizes.size() - before;
        const auto alone = std::count(sizes.begin() + std::ptrdiff_t(before), sizes.end(), std::size_t(1));
        EXPECT_LE(double(reads) / cycles, c.unrefused * 1.3 + 0.3) << reads << " Reads";
        EXPECT_LE(std::size_t(alone), reads / 20) << alone << " Reads of one node in " << reads;
        // A value fails only when its node is refused alone twice in a row,
        // or once it is read alone.
        EXPECT_LE(failed, 10);
    }
}

// Two nodes that spoil a Read only together (either one among others is
// answered): the Read that holds both is read in two parts from then on, and
// the others as many as the server takes, not the size shrunk for good.
TEST(OpcUaClient, TwoNodesThatSpoilAReadOnlyTogetherAreReadApart)
{
    const struct {
        int a, b;
    } pairs[] = {{28, 31}, {29, 30}, {0, 11}, {50, 59}, {12, 40}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(::testing::Message() << p.a << " " << p.b);
        Nodes nodes(60);
        scripted::ScriptedServer server(nodes.values);
        server.refuse_reads_over(12, status::BadTooManyOperations);
        server.refuse_reads_of_both(QStringLiteral("N%1").arg(p.a), QStringLiteral("N%1").arg(p.b),
                                    status::BadInternalError);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        for (int i = 0; i < 20; ++i)
            read_cycle(client, server, nodes);
        std::size_t reads = 0, full = 0;
        for (int i = 0; i < 40; ++i) {
            const std::vector<std::size_t> cycle = read_cycle(client, server, nodes);
            reads += cycle.size();
            full += std::size_t(std::count(cycle.begin(), cycle.end(), std::size_t(12)));
        }
        // 5 Reads of 12, one of them in two parts; now and then the two are
        // tried together again, and a larger size is tried.
        EXPECT_LE(reads, 40u * 6 + 20) << reads << " Reads in 40 cycles";
        EXPECT_GE(full, 40u * 4 - 8) << full << " Reads of 12 nodes in 40 cycles";
    }
}

// Two loops reading through one client at once (the polling and the initial
// read), their calls taking turns: a server that takes 8 nodes a Read sees
// each loop's own search, a few refusals each, not a flood of Reads of the
// whole list as each loop's call drops the other's search.
TEST(OpcUaClient, TwoLoopsTakingTurnsDoNotResetEachOthersSearch)
{
    Nodes nodes(40);
    scripted::ScriptedServer server(nodes.values);
    server.refuse_reads_over(8, status::BadTooManyOperations);
    ClientSettings s;
    s.url = server.url();
    Client client(s);
    client.connect();
    // Where each loop is in its list; the initial read goes through once,
    // the polling cycle after cycle.
    std::size_t polled = 0, initial = 0;
    int cycles = 0;
    const std::span<const ReadValueId> all(nodes.ids);
    for (int turn = 0; turn < 400 && cycles < 10; ++turn) {
        const bool poll = turn % 2 == 0 || initial == all.size();
        std::size_t& at = poll ? polled : initial;
        const ReadPart part = client.read_part(all.subspan(at), poll ? Client::ReadLoop::Main
                                                                      : Client::ReadLoop::Initial);
        for (std::size_t k = 0; k < part.values.size(); ++k)
            ASSERT_EQ(scalar_of<double>(part.values[k]), double(at + k) + 0.5);
        at += part.values.size();
        if (poll && polled == all.size()) {
            polled = 0;
            ++cycles;
        }
    }
    EXPECT_EQ(initial, all.size());
    ASSERT_EQ(cycles, 10) << server.refused_reads() << " Reads refused";
    EXPECT_EQ(client.read_batch(Client::ReadLoop::Main), 8u);
    EXPECT_LE(client.read_batch(Client::ReadLoop::Initial), 8u);
    // Each loop's own search (40, 20, 10 and the like, 4 or 5 refusals),
    // and a larger size tried now and then as the size grows back.
    EXPECT_LE(server.refused_reads(), 12);
}

// Two threads reading other nodes through one client as the same kind of
// loop (two initial reads at once, a poll thread that is ending beside the
// one that replaced it, two writes looking at their nodes), their calls
// taking turns one by one: each thread's search is its own, a few refusals
// each, not a flood of Reads that each drop the other's search.
TEST(OpcUaClient, TwoThreadsTakingTurnsInOneKindOfLoopDoNotResetEachOthersSearch)
{
    for (const Client::ReadLoop loop : {Client::ReadLoop::Main, Client::ReadLoop::Initial, Client::ReadLoop::Aside}) {
        SCOPED_TRACE(int(loop));
        Nodes nodes(80);
        scripted::ScriptedServer server(nodes.values);
        server.refuse_reads_over(8, status::BadTooManyOperations);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        // Whose turn it is; each thread reads its 40 nodes 5 times over, at
        // most 200 calls.
        std::mutex turn_mutex;
        std::condition_variable turn_changed;
        int turn = 0;
        std::atomic<int> cycles[2] = {0, 0};
        const auto reader = [&](int me) {
            const std::span<const ReadValueId> mine = std::span<const ReadValueId>(nodes.ids).subspan(
                std::size_t(me) * 40, 40);
            std::size_t at = 0;
            for (int call = 0; call < 200; ++call) {
                std::unique_lock lock(turn_mutex);
                turn_changed.wait(lock, [&] { return turn == me; });
                if (cycles[me] < 5) {
                    const ReadPart part = client.read_part(mine.subspan(at), loop);
                    for (std::size_t k = 0; k < part.values.size(); ++k)
                        EXPECT_EQ(scalar_of<double>(part.values[k]), double(std::size_t(me) * 40 + at + k) + 0.5);
                    at += part.values.size();
                    if (at == mine.size()) {
                        at = 0;
                        ++cycles[me];
                    }
                }
                turn = 1 - me;
                turn_changed.notify_all();
            }
        };
        std::thread other(reader, 1);
        reader(0);
        other.join();
        EXPECT_EQ(cycles[0], 5);
        EXPECT_EQ(cycles[1], 5);
        // Each thread's own search (40, 20, 10 and the like, 4 or 5 refusals).
        EXPECT_LE(server.refused_reads(), 12);
    }
}

// A server that answers Reads of more than 8 nodes only after the client's
// time-out, and smaller ones at once: each time-out of a Read never answered
// at its size halves the Reads (the client connects again at once), so the
// first cycle is read whole after Reads of 40, 20 and 10 nodes time out; a
// larger size is tried rarely; once the server answers large Reads in time
// again, the Reads grow back to one of all 40.
TEST(OpcUaClient, ReadsThatTimeOutAreMadeSmallerAndGrowBackOnceAnsweredInTime)
{
    Nodes nodes(40);
    scripted::ScriptedServer server(nodes.values);
    server.answer_reads_over_after(8, std::chrono::minutes(1));
    ClientSettings s;
    s.url = server.url();
    s.request_timeout = std::chrono::seconds(2);
    Client client(s);
    client.connect();
    int failed = 0;
    std::vector<std::size_t> cycle;
    while (cycle.empty() && failed < 3) {
        try {
            cycle = read_cycle(client, server, nodes);
        } catch (const Error& e) {
            ++failed;
            client.connect();
        }
    }
    ASSERT_FALSE(cycle.empty()) << "no cycle read whole";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(server.abandoned_reads(), 3);
    EXPECT_LE(client.read_batch(), 8u);
    for (int i = 0; i < 20; ++i)
        cycle = read_cycle(client, server, nodes);
    EXPECT_EQ(client.read_batch(), 8u);
    // 8 nodes tried and taken, 9 tried twice in 100 Reads.
    EXPECT_LE(server.abandoned_reads(), 5);

    server.answer_reads_over_after(0, std::chrono::milliseconds(0));
    const int cycles = cycles_until_one_read(client, server, nodes, cycle);
    ASSERT_EQ(cycle, std::vector<std::size_t>{40}) << "after " << cycles << " cycles";
    EXPECT_LE(cycles, 80);
}

// A server that refuses every Read of more than one node, from the start or
// after it answered larger ones: the larger sizes tried as the Reads grow
// back, and a short list's nodes read apart that go back among the others,
// thin out as they keep being refused, so that the refused Reads are a small
// share of all, and every value comes every cycle.
TEST(OpcUaClient, LargerReadsRefusedAgainAndAgainAreTriedEverMoreRarely)
{
    const struct {
        int nodes;
        bool larger_answered_first;
        int cycles;
    } cases[] = {{40, false, 300}, {40, true, 300}, {3, true, 500}, {2, true, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nodes << " nodes"
                                          << (c.larger_answered_first ? ", any number answered first" : ""));
        Nodes nodes(c.nodes);
        scripted::ScriptedServer server(nodes.values);
        ClientSettings s;
        s.url = server.url();
        Client client(s);
        client.connect();
        if (c.larger_answered_first) {
            for (int i = 0; i < 5; ++i)
                read_cycle(client, server, nodes);
        }
        server.refuse_reads_over(1, status::BadTooManyOperations);
        for (int i = 0; i < 5; ++i)
            read_cycle(client, server, nodes);
        const int reads = server.reads();
        const int refused = server.refused_reads();
        for (int i = 0; i < c.cycles; ++i)
            read_cycle(client, server, nodes);
        const int all = server.reads() - reads;
        EXPECT_LE(server.refused_reads() - refused, all / 40) << server.refused_reads() - refused << " of " << all;
    }
}

// A loop that starts beside another one settled in its back-off (the
// initial read beside the polling, say) takes up the back-off where the
// settled loop is: against a server that takes 8 nodes a Read, the larger
// size refused again and again is tried no sooner by the new loop than by
// the settled one, whether the new loop reads other nodes or the same; and
// against one that takes one node a Read, the nodes of a short list that
// spoil the Reads each time they go back among the others, or have just
// gone back, stay apart as long in the new loop as in the settled one. Two
// clients alike, each with a server of its own, settle alike: one loop goes
// on, a new loop of the other takes over; the new loop sees no more refused
// Reads than the one that went on.
TEST(OpcUaClient, ALoopThatJoinsAnotherInItsBackOffKeepsItsPace)
{
    const struct {
        const char* what;
        int nodes;         // of the settled loop; the new one reads as many
        bool other_nodes;  // the new loop reads nodes of its own
        std::size_t limit;
        int settle;  // cycles of the settled loop before the new one starts
        int cycles;  // measured
        bool answered_first = false;  // every node in one Read before the limit
    } cases[] = {
        {"limit 8, other nodes", 40, true, 8, 150, 120},
        {"limit 8, the same nodes", 40, false, 8, 150, 120},
        {"limit 1, the same nodes", 3, false, 1, 400, 400},
        {"limit 1 after Reads of all, the same nodes", 3, false, 1, 400, 400, true},
        // Its nodes go back one after another after 506 cycles.
        {"limit 1 after Reads of all, nodes just gone back", 3, false, 1, 507, 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Nodes nodes(c.other_nodes ? 2 * c.nodes : c.nodes);
        const std::span<const ReadValueId> all(nodes.ids);
        const std::span<const ReadValueId> settled = all.first(std::size_t(c.nodes));
        const std::span<const ReadValueId> joining = all.last(std::size_t(c.nodes));
        // The refused Reads of `cycles` cycles of a loop, every value checked.
        const auto refused_in = [&](Client& client, scripted::ScriptedServer& server,
                                    std::span<const ReadValueId> list, Client::ReadLoop loop, int cycles) {
            const std::size_t first = std::size_t(list.data() - all.data());
            const int before = server.refused_reads();
            for (int i = 0; i < cycles; ++i) {
                const std::vector<DataValue> r = client.read(list, loop);
                EXPECT_EQ(r.size(), list.size());
                for (std::size_t k = 0; k < r.size(); ++k)
                    EXPECT_EQ(scalar_of<double>(r[k]), double(first + k) + 0.5) << k;
            }
            return server.refused_reads() - before;
        };
        int refused[2] = {};
        for (const bool join : {false, true}) {
            scripted::ScriptedServer server(nodes.values);
            ClientSettings s;
            s.url = server.url();
            Client client(s);
            client.connect();
            if (c.answered_first)
                refused_in(client, server, settled, Client::ReadLoop::Main, 5);
            server.refuse_reads_over(c.limit, status::BadTooManyOperations);
            refused_in(client, server, settled, Client::ReadLoop::Main, c.settle);
            refused[join] = join ? refused_in(client, server, joining, Client::ReadLoop::Initial, c.cycles)
                                 : refused_in(client, server, settled, Client::ReadLoop::Main, c.cycles);
            // (Nodes read apart keep the Reads' size where they were.)
            if (join && !c.answered_first) {
                EXPECT_EQ(client.read_batch(Client::ReadLoop::Initial), c.limit);
            }
        }
        EXPECT_LE(refused[1], refused[0]) << "the new loop's first " << c.cycles
                                          << " cycles against the settled loop's next: refused Reads";
    }
}
