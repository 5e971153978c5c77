// The OPC UA server (our own stack's server side and the tag service on it)
// against our own client on loopback, and byte by byte where the wire is
// fixed: handshake, refusals, chunking, subscriptions.
#include "comms/opcua/opcua_client.h"
#include "comms/opcua/opcua_server.h"
#include "comms/opcua/opcua_server_stack.h"

#include "support/opcua_peer.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

using namespace hmi::comms::ua;
using hmi::Value;
using hmi::comms::OpcUaServerService;
using Holds = OpcUaServerService::Holds;
using Verdict = OpcUaServerService::WriteVerdict;
using hmi::test::wait_until;

namespace {

// The deadline is counted from the moment of the call, so a connect, an open and each request that
// calls it anew gets its own five seconds instead of sharing one budget.
Deadline soon()
{
    return Clock::now() + std::chrono::seconds(5);
}

// The node id of a tag is its name as a string id in namespace 2, for example "ns=2;s=Speed". The
// name is decoded as UTF-8 so that the tag with an é in its name is found too.
NodeId tag_node(const char* name)
{
    return NodeId::make_string(QString::fromUtf8(name), 2);
}

// Collects what the write callback receives while the test body looks at it. Both sides lock the
// same mutex, so a test may poll get() while writes are still arriving.
struct Writes {
    std::mutex mutex;
    std::vector<std::pair<QString, Value>> items;

    void add(const QString& t, const Value& v)
    {
        std::lock_guard lock(mutex);
        items.emplace_back(t, v);
    }
    // Returns a copy, so the caller compares and indexes without holding the lock, and a later
    // add() cannot move the items under it.
    std::vector<std::pair<QString, Value>> get()
    {
        std::lock_guard lock(mutex);
        return items;
    }
};

class OpcUaServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, and port() tells which one it was. A failed ASSERT
    // here keeps the test body from running against a server that is not there.
    void SetUp() override
    {
        service.set_bind_address(QStringLiteral("127.0.0.1"));
        // Order and contents are relied on below: the browse tests expect the names in this order,
        // Count has no value so that it must read as zero, and the last entry is the read-only
        // one.
        const std::vector<OpcUaServerService::ExposedTag> tags = {
            {QStringLiteral("Speed"), Value(12.5), Holds::Real, false},
            {QStringLiteral("Count"), Value(), Holds::Integer, false},
            {QStringLiteral("Motor 1.Name \u00e9"), Value(QStringLiteral("a")), Holds::Text, false},
            {QStringLiteral("Run"), Value(true), Holds::Bool, false},
            {QStringLiteral("_System.Time"), Value(5), Holds::ByValue, true},
        };
        ASSERT_TRUE(service.start(tags, 0)) << service.last_error().toStdString();
    }

    // The port is asked for on each call, so after the service restarts on another port the same
    // call yields the new address.
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(service.port()); }

    // The client comes back unconnected; the test calls connect() itself, after any restart of the
    // service it wants to make.
    Client client()
    {
        ClientSettings s;
        s.url = url();
        return Client(s);
    }

    // writes and verdict stand before service because members are destroyed in reverse order: the
    // callback inside service refers to both, so service has to go first.
    Writes writes;
    // What the owner makes of a client's write; an accepted value is pushed
    // into the node before the reply, as the session's write path does.
    std::atomic<Verdict> verdict{Verdict::Accepted};
    // Every write that gets this far is recorded before the verdict is looked at, so a write the
    // owner refuses shows up in writes too. Only writes the server turns down by itself leave no
    // trace there.
    OpcUaServerService service{[this](const QString& t, const Value& v, const OpcUaServerService::WriteReply& reply) {
        writes.add(t, v);
        // Loaded once, so that the update and the reply go by the same verdict even if the test
        // changes it meanwhile.
        const Verdict decided = verdict.load();
        if (decided == Verdict::Accepted)
            service.update_tag(t, v);
        reply(decided);
    }};
};

// A channel and an activated session by hand, for the services our client
// does not use.
class RawSession {
public:
    // Goes through the whole opening sequence: TCP connection, secure channel, CreateSession,
    // ActivateSession. Any step that fails throws out of the constructor, so a RawSession that
    // exists is ready for service calls. Smaller limits can be passed to force answers into
    // several chunks.
    explicit RawSession(std::uint16_t port, TransportLimits limits = {})
        : channel_(link_, ChannelSettings{limits, 600'000, {}})
    {
        link_.connect(QStringLiteral("127.0.0.1"), port, soon());
        channel_.open(QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(port), soon());
        CreateSessionRequest create;
        create.session_name = QStringLiteral("test");
        create.requested_session_timeout = 60'000;
        const auto created = call<CreateSessionResponse>(create);
        // The token has to be stored before ActivateSession is sent, since call() copies token_
        // into each request header. CreateSession itself goes out with the null token, as there is
        // no session yet.
        token_ = created.authentication_token;
        endpoints_ = created.server_endpoints;
        ActivateSessionRequest activate;
        activate.user_identity_token = make_extension_object(AnonymousIdentityToken{QStringLiteral("anonymous")});
        call<ActivateSessionResponse>(activate);
    }

    // Takes the request by value because it fills in the header: the session's token and a handle
    // that counts up from 1. The reply's type is read first; a ServiceFault becomes a thrown Error
    // that carries the service result, and anything else is decoded as Response.
    template <class Response, class Request>
    Response call(Request r)
    {
        r.request_header.authentication_token = token_;
        r.request_header.request_handle = ++handle_;
        const QByteArray reply = channel_.request(encode_message(r), soon());
        Reader rd(reply);
        const std::uint32_t type = decode_message_type(rd);
        if (type == ServiceFault::ENCODING_ID) {
            ServiceFault f;
            // The reader already stands behind the type id, so the fault is decoded from there.
            // The normal path below starts again from the beginning of the reply instead.
            decode(rd, f);
            throw Error(Error::Kind::Service, f.response_header.service_result,
                        f.response_header.service_result.name());
        }
        return decode_message<Response>(reply);
    }

    // Sends the body exactly as given, without stamping a token or handle, so a test can send a
    // damaged request or a foreign token. The reply is decoded as a ServiceFault, so this is only
    // for requests that must be refused as a whole.
    StatusCode fault_of(const QByteArray& body)
    {
        const QByteArray reply = channel_.request(body, soon());
        return decode_message<ServiceFault>(reply).response_header.service_result;
    }

    const NodeId& token() const { return token_; }
    const std::vector<EndpointDescription>& endpoints() const { return endpoints_; }

private:
    // link_ must stay before channel_: the channel is constructed on a reference to the link, and
    // destruction in reverse order takes the channel down first.
    TcpLink link_;
    SecureChannel channel_;
    NodeId token_;
    std::vector<EndpointDescription> endpoints_;
    std::uint32_t handle_ = 0;
};

// Keeps the order of the references, which the tests compare, and drops the namespace index of
// each name.
std::vector<QString> names_of(const BrowseResult& r)
{
    std::vector<QString> out;
    for (const ReferenceDescription& d : r.references)
        out.push_back(d.browse_name.name);
    return out;
}

// Browses a single node, so the answer is the first and only result; at(0) throws if the server
// sends none.
BrowseResult browse(RawSession& s, const NodeId& node)
{
    BrowseRequest r;
    BrowseDescription d;
    d.node_id = node;
    d.reference_type_id = NodeId::make_numeric(33);  // hierarchical
    r.nodes_to_browse = {d};
    return s.call<BrowseResponse>(r).results.at(0);
}

// Attribute numbers are those of the OPC UA standard; the ones used most here are 13 for Value, 14
// for DataType and 15 for ValueRank.
ReadValueId attr(const NodeId& n, std::uint32_t a)
{
    return ReadValueId{n, a, {}, {}};
}

// Addresses the Value attribute unless told otherwise; passing another number, such as 4 for
// DisplayName, makes a write that the server has to refuse.
WriteValue write_of(const NodeId& n, Variant v, std::uint32_t a = ATTRIBUTE_VALUE)
{
    WriteValue w;
    w.node_id = n;
    w.attribute_id = a;
    w.value.value = std::move(v);
    return w;
}

}  // namespace

TEST_F(OpcUaServerTest, ExposesTagsUnderObjectsTagsInCreationOrder)
{
    RawSession s(service.port());
    // 85 is the standard's Objects folder, the fixed point from which everything else is found.
    const BrowseResult objects = browse(s, NodeId::make_numeric(85));
    EXPECT_EQ(names_of(objects), (std::vector<QString>{QStringLiteral("Server"), QStringLiteral("Tags")}));
    // The folder's id is taken from the browse result and not written down, because the tests fix
    // only its namespace and that it is numeric.
    const NodeId folder = objects.references.at(1).node_id.node_id;
    EXPECT_EQ(folder.ns, 2);
    EXPECT_EQ(folder.kind, NodeId::Kind::Numeric);
    const BrowseResult tags = browse(s, folder);
    // An ASSERT, since the lines after it index into the references and have nothing to look at if
    // some are missing.
    ASSERT_EQ(tags.references.size(), 5u);
    EXPECT_EQ(names_of(tags).at(2), QStringLiteral("Motor 1.Name \u00e9"));
    EXPECT_EQ(tags.references.at(0).node_id.node_id.to_string(), QStringLiteral("ns=2;s=Speed"));
    EXPECT_EQ(tags.references.at(0).reference_type_id, NodeId::make_numeric(47));  // HasComponent
    EXPECT_EQ(tags.references.at(0).type_definition.node_id, NodeId::make_numeric(63));

    // The path Objects/Tags/Speed translates to the tag's node.
    TranslateBrowsePathsToNodeIdsRequest t;
    BrowsePath p;
    p.starting_node = NodeId::make_numeric(85);
    // Each step leaves the reference type null, which stands for any reference, goes forward and
    // not inverse, and gives the name with its namespace. The names are in namespace 2 although
    // the walk starts at a node of namespace 0.
    p.relative_path.elements = {RelativePathElement{{}, false, true, QualifiedName{2, QStringLiteral("Tags")}},
                                RelativePathElement{{}, false, true, QualifiedName{2, QStringLiteral("Speed")}}};
    t.browse_paths = {p};
    const auto tr = s.call<TranslateBrowsePathsToNodeIdsResponse>(t);
    ASSERT_EQ(tr.results.at(0).targets.size(), 1u);
    EXPECT_EQ(tr.results.at(0).targets.at(0).target_id.node_id, tag_node("Speed"));

    // The endpoint names the host the client dialled, not the wildcard.
    ASSERT_EQ(s.endpoints().size(), 1u);
    EXPECT_EQ(s.endpoints().at(0).endpoint_url, url());
    EXPECT_EQ(s.endpoints().at(0).security_policy_uri, SECURITY_POLICY_NONE);
}

// Results are matched by position: r[i] answers the i-th entry of reads. A new read belongs at the
// end of the list, or the indices below have to move with it.
TEST_F(OpcUaServerTest, ReadsTheAttributeTableAndTypesByDeclaredType)
{
    Client c = client();
    c.connect();
    const NodeId speed = tag_node("Speed");
    // The last two entries are meant to fail: a node that does not exist, and attribute 12,
    // EventNotifier, which a Variable does not have. 2255 is the server's namespace array.
    const std::vector<ReadValueId> reads = {
        attr(speed, 1),  attr(speed, 2),  attr(speed, 3),  attr(speed, 4),
        attr(speed, 13), attr(speed, 14), attr(speed, 15), attr(speed, 17),
        attr(speed, 18), attr(speed, 20), attr(tag_node("Count"), 13), attr(tag_node("Count"), 14),
        attr(tag_node("_System.Time"), 17), attr(NodeId::make_numeric(2255), 13),
        attr(tag_node("Nope"), 13), attr(speed, 12),
    };
    // An unknown node or attribute fails only its own entry. The call as a whole succeeds, so the
    // fourteen good reads still come back beside the two bad ones.
    const std::vector<DataValue> r = c.read(reads);
    EXPECT_EQ(std::get<NodeId>(r[0].value->scalar), speed);
    EXPECT_EQ(std::get<std::int32_t>(r[1].value->scalar), 2);  // Variable
    EXPECT_EQ(std::get<QualifiedName>(r[2].value->scalar), (QualifiedName{2, QStringLiteral("Speed")}));
    EXPECT_EQ(std::get<LocalizedText>(r[3].value->scalar).text, QStringLiteral("Speed"));
    // A REAL stays a Double: 12.5 is not cut to 12.
    EXPECT_EQ(std::get<double>(r[4].value->scalar), 12.5);
    EXPECT_EQ(std::get<NodeId>(r[5].value->scalar), NodeId::make_numeric(11));
    // A ValueRank of -1 means a scalar.
    EXPECT_EQ(std::get<std::int32_t>(r[6].value->scalar), -1);
    // Access level is a bit set: 1 for reading plus 2 for writing gives 3. The system tag further
    // down has only the read bit and so reads 1.
    EXPECT_EQ(std::get<std::uint8_t>(r[7].value->scalar), 3);
    EXPECT_EQ(std::get<std::uint8_t>(r[8].value->scalar), 3);
    EXPECT_EQ(std::get<bool>(r[9].value->scalar), false);
    // A tag without a value yet is its declared type's zero.
    EXPECT_EQ(std::get<std::int64_t>(r[10].value->scalar), 0);
    EXPECT_EQ(std::get<NodeId>(r[11].value->scalar), NodeId::make_numeric(8));
    EXPECT_EQ(std::get<std::uint8_t>(r[12].value->scalar), 1);  // read only
    ASSERT_TRUE(r[13].value && r[13].value->is_array);
    // Entry 2 of the array is the tag service's own namespace, which is what makes the fixed 2 in
    // tag_node() right.
    EXPECT_EQ(std::get<QString>(r[13].value->array.at(2)), OpcUaServerService::NAMESPACE_URI);
    EXPECT_EQ(r[14].status_or_good(), status::BadNodeIdUnknown);
    EXPECT_EQ(r[15].status_or_good(), status::BadAttributeIdInvalid);
}

// Tells apart the writes the server settles by itself from those it hands to the owner. The
// verdict stays Accepted throughout, so each refusal here comes from the server's own checks on
// node, attribute, range and type.
TEST_F(OpcUaServerTest, ClientWritesReachTheCallbackOnlyWhenAccepted)
{
    Client c = client();
    c.connect();
    const NodeId speed = tag_node("Speed");
    // Accepted: converted to the node's type (Int32 3 to Double 3.0).
    std::vector<StatusCode> r = c.write(std::vector<WriteValue>{write_of(speed, Variant::of(std::int32_t(3)))});
    EXPECT_EQ(r.at(0), status::Good);
    ASSERT_TRUE(wait_until([&] { return writes.get().size() == 1; }));
    EXPECT_EQ(writes.get().at(0).first, QStringLiteral("Speed"));
    // The callback sees the value after conversion, a Double 3.0, not the Int32 3 that was sent.
    EXPECT_EQ(writes.get().at(0).second, Value(3.0));

    // Refused, and none of them reach the callback.
    WriteValue ranged = write_of(speed, Variant::of(4.0));
    // An index range asks for a write to part of a value. The value 4.0 would fit the node, so the
    // range alone is the reason for the refusal.
    ranged.index_range = QStringLiteral("0");
    // Carries no value at all. That is a type mismatch and does not reset the node to its zero.
    WriteValue empty;
    empty.node_id = speed;
    // The six items go in one request, and the statuses must come back in the same order. For
    // instance the third, 12.5 into an integer node, gives BadTypeMismatch because the fraction
    // would be lost.
    r = c.write(std::vector<WriteValue>{
        write_of(speed, Variant::of(LocalizedText{{}, QStringLiteral("x")}), 4),  // DisplayName
        ranged,
        write_of(tag_node("Count"), Variant::of(12.5)),          // would lose .5
        write_of(tag_node("_System.Time"), Variant::of(std::int64_t(1))),
        write_of(tag_node("Run"), Variant::of(QStringLiteral("yes"))),
        empty,
    });
    EXPECT_EQ(r, (std::vector<StatusCode>{status::BadNotWritable, status::BadWriteNotSupported,
                                          status::BadTypeMismatch, status::BadNotWritable,
                                          status::BadTypeMismatch, status::BadTypeMismatch}));

    // Three nodes, one foreign: two callbacks, in request order.
    r = c.write(std::vector<WriteValue>{write_of(tag_node("Count"), Variant::of(std::int64_t(7))),
                                        write_of(tag_node("Nope"), Variant::of(1.0)),
                                        write_of(tag_node("Motor 1.Name \u00e9"), Variant::of(QStringLiteral("b")))});
    EXPECT_EQ(r, (std::vector<StatusCode>{status::Good, status::BadNodeIdUnknown, status::Good}));
    // One write from the start plus two from this request makes three. Since Count is then found
    // at index 1, directly after Speed, none of the six refused items can have got through.
    ASSERT_TRUE(wait_until([&] { return writes.get().size() == 3; }));
    EXPECT_EQ(writes.get().at(1), std::make_pair(QStringLiteral("Count"), Value(7)));
    EXPECT_EQ(writes.get().at(2), std::make_pair(QStringLiteral("Motor 1.Name \u00e9"), Value(QStringLiteral("b"))));
}

// The client learns what the owner made of its write; a refused write
// leaves the node as it was, an accepted one reads back at once.
TEST_F(OpcUaServerTest, ClientIsToldTheOwnersVerdictAndARefusalStoresNothing)
{
    Client c = client();
    c.connect();
    const NodeId count = tag_node("Count");
    // Pairs each refusing verdict with the status code the client must receive for it.
    const std::pair<Verdict, StatusCode> refusals[] = {
        {Verdict::UnknownTag, status::BadNodeIdUnknown},   {Verdict::NotWritable, status::BadNotWritable},
        {Verdict::TypeMismatch, status::BadTypeMismatch},  {Verdict::OutOfRange, status::BadOutOfRange},
        {Verdict::NotDelivered, status::BadCommunicationError}, {Verdict::Failed, status::BadInternalError},
    };
    for (const auto& [refusal, expected] : refusals) {
        // Set before the write goes out, because the callback loads it while the write is being
        // handled.
        verdict = refusal;
        EXPECT_EQ(c.write(std::vector<WriteValue>{write_of(count, Variant::of(std::int64_t(1000)))}).at(0), expected);
        // Count was never given a value, so it reads zero, and it must still read zero after each
        // refusal although 1000 was a value the node could hold.
        EXPECT_EQ(c.read(std::vector<ReadValueId>{attr(count, 13)}).at(0).value->scalar, Scalar(std::int64_t(0)));
    }
    verdict = Verdict::Accepted;
    EXPECT_EQ(c.write(std::vector<WriteValue>{write_of(count, Variant::of(std::int64_t(1000)))}).at(0), status::Good);
    EXPECT_EQ(c.read(std::vector<ReadValueId>{attr(count, 13)}).at(0).value->scalar, Scalar(std::int64_t(1000)));
    // All six refusals and the accepted write are on record, seven in all: these values fit the
    // node, so the server passed them on and it was the owner who said no.
    EXPECT_EQ(writes.get().size(), std::size(refusals) + 1);
}

// The stack answers a Write only when every item has its owner's verdict, and
// one that never comes times out; its owner's queue of waiting writes is
// bounded.
TEST(OpcUaServerStack, AWriteWaitsForTheVerdictsOfAllItsItems)
{
    ServerSettings settings;
    settings.port = 0;
    settings.bind_address = QStringLiteral("127.0.0.1");
    // Short enough to wait out at the end of the test, where a write gets no verdict. It also
    // bounds the first write: both of its verdicts must be given within these two seconds, so
    // nothing slow belongs between the wait for the handler and the last reply.
    settings.write_verdict_timeout = std::chrono::seconds(2);
    // Exactly the number of items that the first write leaves waiting, so that one just fits and a
    // request with three does not.
    settings.max_pending_writes = 2;
    Server server(settings);
    // The index comes from the server and is used for all node ids below, so the test does not
    // depend on which number it is.
    const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:test"));
    const NodeId folder = server.add_folder(NodeId::make_numeric(85), ns, QStringLiteral("F"));
    const NodeId a = NodeId::make_string(QStringLiteral("A"), ns), b = NodeId::make_string(QStringLiteral("B"), ns);
    server.add_variable(folder, a, QStringLiteral("A"), Variant::of(std::int64_t(0)), true);
    server.add_variable(folder, b, QStringLiteral("B"), Variant::of(std::int64_t(0)), true);
    std::mutex mutex;
    std::vector<WriteReply> replies;
    // The handler only puts the reply object aside and returns. The verdicts are given later by
    // the test, which is what allows it to watch the request while it is still open.
    server.set_write_handler([&](const NodeId&, const Variant&, WriteReply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    });
    server.start();
    ClientSettings cs;
    cs.url = QStringLiteral("opc.tcp://127.0.0.1:%1/").arg(server.port());
    // The client must outlast the server's two seconds, or its own time-out would end the call
    // before BadTimeout could arrive.
    cs.request_timeout = std::chrono::seconds(20);  // beyond the verdict's time-out
    Client c(cs);
    c.connect();
    const auto asked = [&] {
        std::lock_guard lock(mutex);
        return replies.size();
    };

    // Runs on a thread of its own because write() blocks until the server answers, and the server
    // answers only after the verdicts given below.
    auto pending = std::async(std::launch::async, [&] {
        return c.write(std::vector<WriteValue>{write_of(a, Variant::of(std::int64_t(1))),
                                               write_of(NodeId::make_string(QStringLiteral("Nope"), ns),
                                                        Variant::of(std::int64_t(1))),
                                               write_of(b, Variant::of(std::int64_t(2)))});
    });
    // Three items were sent but only two reach the handler: the server refuses the unknown node
    // itself, and that one takes no place among the waiting writes.
    ASSERT_TRUE(wait_until([&] { return asked() == 2; }));
    // A wait of zero only asks for the state; timeout means that the client has no answer yet.
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The second item asked about, B, is answered first. One verdict is not enough to complete the
    // request, as the check after the repeated reply shows.
    replies[1](status::BadOutOfRange);
    replies[1](status::Good);  // a second reply is ignored
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The reply is copied into the thread and the thread is joined, so the last verdict has been
    // given before the test goes on to wait for the answer.
    std::thread([r = replies[0]] { r(status::Good); }).join();  // from any thread
    ASSERT_TRUE(wait_until([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // The results stand in request order, though B's verdict came before A's. B keeps
    // BadOutOfRange, so the later Good for it had no effect.
    EXPECT_EQ(pending.get(), (std::vector<StatusCode>{status::Good, status::BadNodeIdUnknown, status::BadOutOfRange}));
    // The handler stored nothing, so neither did the server.
    EXPECT_EQ(c.read(std::vector<ReadValueId>{attr(a, 13), attr(b, 13)}).at(1).value->scalar,
              Scalar(std::int64_t(0)));

    // More items than may wait at once: refused whole (our client would
    // split the request and try again).
    RawSession raw(server.port());
    WriteRequest three;
    // The limit counts items and not nodes: A appears twice and both count, which makes three
    // against a limit of two.
    three.nodes_to_write = {write_of(a, Variant::of(std::int64_t(1))), write_of(a, Variant::of(std::int64_t(1))),
                            write_of(b, Variant::of(std::int64_t(1)))};
    try {
        raw.call<WriteResponse>(three);
        ADD_FAILURE() << "three waiting writes were taken";
    } catch (const Error& e) {
        // The whole request fails with a service fault, which call() turns into this exception.
        // There are no results for single items to look at.
        EXPECT_EQ(e.status(), status::BadTooManyOperations);
    }
    // Still the two from the first write, so not even the items that would have fitted were handed
    // to the handler.
    EXPECT_EQ(asked(), 2u);
    // No verdict in time.
    EXPECT_EQ(c.write(std::vector<WriteValue>{write_of(a, Variant::of(std::int64_t(3)))}).at(0), status::BadTimeout);
    // The handler refers to mutex and replies, which go out of scope before server does, so the
    // server is stopped while both still exist.
    server.stop();
}

// The owner's side of the traffic: update_tag() changes what clients read but must not come back
// through the write callback, or the owner would take its own values for a client's.
TEST_F(OpcUaServerTest, OwnUpdatesSetTheNodeAndNeverComeBackAsWrites)
{
    Client c = client();
    c.connect();
    service.update_tag(QStringLiteral("Speed"), Value(7));  // an integer into a Double node
    service.update_tag(QStringLiteral("Count"), Value(12.5));  // does not fit: logged, served as Bad
    // A name that was never exposed. The call has to pass without disturbing the tags around it.
    service.update_tag(QStringLiteral("Unknown"), Value(1));
    const NodeId speed = tag_node("Speed");
    // Polls instead of reading once, so the test does not depend on the new value being visible
    // the moment update_tag() returns. The integer 7 must arrive as the Double 7.0.
    ASSERT_TRUE(wait_until([&] {
        const auto r = c.read(std::vector<ReadValueId>{attr(speed, 13)});
        return r.at(0).value && r.at(0).value->scalar == Scalar(7.0);
    }));
    // A value its node cannot hold is not served: the zero is not the tag's.
    const DataValue count = c.read(std::vector<ReadValueId>{attr(tag_node("Count"), 13)}).at(0);
    EXPECT_EQ(count.status_or_good(), status::BadTypeMismatch);
    EXPECT_FALSE(count.value.has_value());
    // A client write equal to the value just pushed is still a client write.
    EXPECT_EQ(c.write(std::vector<WriteValue>{write_of(speed, Variant::of(7.0))}).at(0), status::Good);
    // Exactly one entry: the client's write. The three updates pushed above have left none, and
    // the write was not dropped for being equal to the value already there.
    ASSERT_TRUE(wait_until([&] { return writes.get().size() == 1; }));
    EXPECT_EQ(writes.get().at(0).second, Value(7.0));
    // A tag held as text shows any single value as its text.
    const NodeId name = tag_node("Motor 1.Name \u00e9");
    // The tag is declared as text, so the integer 70000 is turned into the string "70000" and not
    // refused as a mismatch.
    service.update_tag(QStringLiteral("Motor 1.Name \u00e9"), Value(70000));
    EXPECT_TRUE(wait_until([&] {
        const auto r = c.read(std::vector<ReadValueId>{attr(name, 13)});
        return r.at(0).value && r.at(0).value->scalar == Scalar(QStringLiteral("70000"));
    }));
}

// Uses the raw session to drive the publish loop by hand, so that the test can count notifications
// and tell which item each came from.
TEST_F(OpcUaServerTest, SubscriptionReceivesEveryUpdateOfThreeTags)
{
    RawSession s(service.port());
    CreateSubscriptionRequest cs;
    // The interval is in milliseconds and the two counts are in intervals. As requested, an idle
    // subscription sends a keep-alive after 50 times 20 ms, one second, and expires after 500
    // times 20 ms, ten seconds, without a Publish.
    cs.requested_publishing_interval = 20;
    cs.requested_max_keep_alive_count = 50;
    cs.requested_lifetime_count = 500;
    const auto sub = s.call<CreateSubscriptionResponse>(cs);
    CreateMonitoredItemsRequest cm;
    cm.subscription_id = sub.subscription_id;
    const char* names[] = {"Speed", "Count", "Run"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        MonitoredItemCreateRequest item;
        item.item_to_monitor = attr(tag_node(names[i]), 13);
        // The client handle is what notifications carry in place of the node: 100 is Speed, 101 is
        // Count, 102 is Run. It is also the key into seen.
        item.requested_parameters.client_handle = 100 + i;
        // Room for more than one value between two publishes. With a queue of one, two quick
        // updates of Speed could arrive as the last one only.
        item.requested_parameters.queue_size = 10;
        cm.items_to_create.push_back(item);
    }
    const auto items = s.call<CreateMonitoredItemsResponse>(cm);
    for (const auto& r : items.results)
        EXPECT_EQ(r.status_code, status::Good);

    // Grows over the whole test and is never cleared, so the numbers passed to collect() are
    // totals since the subscription began, not new values per call.
    std::map<std::uint32_t, std::vector<Variant>> seen;
    std::vector<SubscriptionAcknowledgement> acks;
    // Publishes until the wanted total has been seen or five seconds are over. Running out of time
    // is not reported here; the comparisons after the call then fail for lack of values. An answer
    // without notification data is a keep-alive and simply leads to the next Publish.
    auto collect = [&](std::size_t want) {
        const auto until = Clock::now() + std::chrono::seconds(5);
        std::size_t total = 0;
        while (total < want && Clock::now() < until) {
            PublishRequest p;
            // Messages received in one round are acknowledged with the next Publish. The list is
            // emptied once sent, so a sequence number is not acknowledged twice.
            p.subscription_acknowledgements = acks;
            const auto resp = s.call<PublishResponse>(p);
            acks.clear();
            for (const ExtensionObject& e : resp.notification_message.notification_data) {
                ASSERT_EQ(e.type_id, NodeId::make_numeric(DataChangeNotification::ENCODING_ID));
                const auto dcn = decode_from_bytes<DataChangeNotification>(e.body);
                for (const auto& n : dcn.monitored_items)
                    seen[n.client_handle].push_back(*n.value.value);
                acks.push_back({resp.subscription_id, resp.notification_message.sequence_number});
            }
            // Counted afresh over all handles after each answer, since one message can hold values
            // of several items.
            total = 0;
            for (const auto& [h, v] : seen)
                total += v.size();
        }
    };
    collect(3);  // the starting values
    EXPECT_EQ(seen[100].at(0), Variant::of(12.5));
    EXPECT_EQ(seen[101].at(0), Variant::of(std::int64_t(0)));
    EXPECT_EQ(seen[102].at(0), Variant::of(true));

    service.update_tag(QStringLiteral("Speed"), Value(1.5));
    service.update_tag(QStringLiteral("Speed"), Value(2.5));
    service.update_tag(QStringLiteral("Count"), Value(4));
    service.update_tag(QStringLiteral("Run"), Value(false));
    // The three starting values plus four updates. Speed accounts for two of them, and both 1.5
    // and 2.5 must be there, in that order.
    collect(7);
    EXPECT_EQ(seen[100], (std::vector<Variant>{Variant::of(12.5), Variant::of(1.5), Variant::of(2.5)}));
    EXPECT_EQ(seen[101].back(), Variant::of(std::int64_t(4)));
    EXPECT_EQ(seen[102].back(), Variant::of(false));

    // A disabled item reports nothing; modified, it takes its new handle.
    SetMonitoringModeRequest sm;
    sm.subscription_id = sub.subscription_id;
    sm.monitoring_mode = MonitoringMode::Disabled;
    // The first id is the item on Count; 999 is an id the server never gave out. The bad id must
    // not keep the good one from being switched.
    sm.monitored_item_ids = {items.results.at(1).monitored_item_id, 999};
    EXPECT_EQ(s.call<SetMonitoringModeResponse>(sm).results,
              (std::vector<StatusCode>{status::Good, status::BadMonitoredItemIdInvalid}));
    ModifyMonitoredItemsRequest mm;
    mm.subscription_id = sub.subscription_id;
    MonitoredItemModifyRequest change;
    change.monitored_item_id = items.results.at(2).monitored_item_id;
    // From here on Run reports under 200 in place of 102, while the id the server gave the item
    // stays the same.
    change.requested_parameters.client_handle = 200;
    change.requested_parameters.queue_size = 5000;
    mm.items_to_modify = {change};
    const auto modified = s.call<ModifyMonitoredItemsResponse>(mm);
    EXPECT_EQ(modified.results.at(0).status_code, status::Good);
    EXPECT_EQ(modified.results.at(0).revised_queue_size, 100u);  // capped
    service.update_tag(QStringLiteral("Count"), Value(8));
    service.update_tag(QStringLiteral("Run"), Value(true));
    // Two updates but only one more value, seven plus one: Count is disabled and only Run reports.
    collect(8);
    EXPECT_EQ(seen[101].back(), Variant::of(std::int64_t(4)));
    // Exactly one value under the new handle, so the modification by itself did not send the
    // current value again.
    EXPECT_EQ(seen[200], std::vector<Variant>{Variant::of(true)});

    // Republish of a message never sent is refused; deleting works once.
    RepublishRequest rp;
    rp.subscription_id = sub.subscription_id;
    rp.retransmit_sequence_number = 999;
    try {
        s.call<RepublishResponse>(rp);
        ADD_FAILURE() << "Republish of an unknown message succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), status::BadMessageNotAvailable);
    }
    DeleteSubscriptionsRequest del;
    // The same id twice in one request: the first deletes the subscription, and the second already
    // finds it gone.
    del.subscription_ids = {sub.subscription_id, sub.subscription_id};
    EXPECT_EQ(s.call<DeleteSubscriptionsResponse>(del).results,
              (std::vector<StatusCode>{status::Good, status::BadSubscriptionIdInvalid}));
}

// Covers the service's life cycle: a start that fails, calls on a service that is not running, a
// restart with another set of tags, and the state after stop().
TEST_F(OpcUaServerTest, SecondServiceOnThePortFailsAndRestartMovesPorts)
{
    OpcUaServerService second([](const QString&, const Value&, const OpcUaServerService::WriteReply&) {});
    second.set_bind_address(QStringLiteral("127.0.0.1"));
    // The fixture's service is already listening on this port, so start() returns false and leaves
    // its reason in last_error().
    EXPECT_FALSE(second.start({{QStringLiteral("A"), Value(1), Holds::ByValue, false}}, service.port()));
    EXPECT_TRUE(second.last_error().contains(QStringLiteral("cannot listen on port")))
        << second.last_error().toStdString();
    EXPECT_FALSE(second.is_running());
    second.update_tag(QStringLiteral("A"), Value(2));  // harmless
    // Stopping must be possible after a failed start, and more than once.
    second.stop();
    second.stop();

    const int old_port = service.port();
    // start() is called on a service that is still running, without stop() in between. It replaces
    // both the tags and the port.
    ASSERT_TRUE(service.start({{QStringLiteral("B"), Value(1), Holds::ByValue, false}}, 0));
    EXPECT_NE(service.port(), old_port);
    Client c = client();
    c.connect();
    EXPECT_EQ(c.read(std::vector<ReadValueId>{attr(tag_node("B"), 13)}).at(0).value->scalar,
              Scalar(std::int64_t(1)));
    // The old tags are gone with the restart; the new server knows only B.
    EXPECT_EQ(c.read(std::vector<ReadValueId>{attr(tag_node("Speed"), 13)}).at(0).status_or_good(),
              status::BadNodeIdUnknown);
    service.stop();
    EXPECT_FALSE(service.is_running());
    // A stopped service reports port 0, not the last port it had.
    EXPECT_EQ(service.port(), 0);
}

TEST(OpcUaServerService, AValueWithoutAnOpcUaTypeFailsTheStart)
{
    OpcUaServerService s([](const QString&, const Value&, const OpcUaServerService::WriteReply&) {});
    s.set_bind_address(QStringLiteral("127.0.0.1"));
    // With ByValue the node's type is derived from the value, and a dictionary has no type to
    // offer. The start fails as a whole, and the same object must be able to start later with a
    // list it can serve.
    EXPECT_FALSE(s.start({{QStringLiteral("Map"), Value(hmi::Dict{}), Holds::ByValue, false}}, 0));
    EXPECT_FALSE(s.last_error().isEmpty());
    // An empty folder is a valid server.
    EXPECT_TRUE(s.start({}, 0));
}

// An array tag is an array node of its type and length from the start, its
// zeros while it has no value, and reads the values pushed into it; a scalar
// tag stays a scalar. A value its node cannot hold is never served: the node
// reads Bad with no value, not its last value or its zero as Good, until the
// tag has one it can.
TEST(OpcUaServerService, AnArrayTagIsAnArrayNodeAndAValueItsNodeCannotHoldReadsBad)
{
    constexpr qsizetype BIG = 1'000'000;
    OpcUaServerService service([](const QString&, const Value&, const OpcUaServerService::WriteReply& reply) {
        reply(Verdict::Accepted);
    });
    service.set_bind_address(QStringLiteral("127.0.0.1"));
    // The fifth field is the length of an array tag; an entry without it is a scalar. Odd starts
    // with 12.5 in an integer node, and Short with two values where four are declared.
    ASSERT_TRUE(service.start({{QStringLiteral("U"), Value(), Holds::Real, false, 10},
                               {QStringLiteral("Big"), Value(), Holds::Real, false, BIG},
                               {QStringLiteral("Flags"), Value(), Holds::Bool, false, 3},
                               {QStringLiteral("Count"), Value(), Holds::Integer, false},
                               {QStringLiteral("Odd"), Value(12.5), Holds::Integer, false},
                               {QStringLiteral("Short"), Value(hmi::List{Value(1.5), Value(2)}), Holds::Real, false, 4}},
                              0))
        << service.last_error().toStdString();
    ClientSettings settings;
    settings.url = QStringLiteral("opc.tcp://127.0.0.1:%1/tornelo/server/").arg(service.port());
    // A million Doubles take a while to encode and decode in a sanitizer build.
    settings.request_timeout = std::chrono::seconds(60);
    Client c(settings);
    c.connect();
    const auto read = [&](const char* tag, std::uint32_t attribute = ATTRIBUTE_VALUE) {
        return c.read(std::vector<ReadValueId>{attr(tag_node(tag), attribute)}).at(0);
    };
    // Yields an empty list for anything but an array of Doubles. A Bad answer, a scalar or another
    // element type thus compares unequal to the expected numbers and does not throw.
    const auto doubles = [](const DataValue& dv) {
        std::vector<double> out;
        if (dv.value && dv.value->is_array && dv.value->type == BuiltinType::Double)
            for (const Scalar& e : dv.value->array)
                out.push_back(std::get<double>(e));
        return out;
    };

    // From the start: arrays of their type and length, of zeros.
    const DataValue u = read("U");
    EXPECT_TRUE(u.status_or_good().is_good());
    EXPECT_EQ(doubles(u), std::vector<double>(10, 0.0));
    EXPECT_EQ(std::get<std::int32_t>(read("U", 15).value->scalar), 1);  // ValueRank: one dimension
    EXPECT_EQ(std::get<NodeId>(read("U", 14).value->scalar), NodeId::make_numeric(11));  // Double
    const DataValue big = read("Big");
    ASSERT_TRUE(big.value && big.value->is_array);
    EXPECT_EQ(big.value->array.size(), std::size_t(BIG));
    const DataValue flags = read("Flags");
    ASSERT_TRUE(flags.value && flags.value->is_array);
    EXPECT_EQ(flags.value->type, BuiltinType::Boolean);
    EXPECT_EQ(flags.value->array.size(), 3u);
    // A list shorter than the declared length is served as it is, two values, and is not filled up
    // with zeros to four.
    EXPECT_EQ(doubles(read("Short")), (std::vector<double>{1.5, 2.0}));
    // A scalar tag as ever: its type's zero.
    const DataValue count = read("Count");
    ASSERT_TRUE(count.value && !count.value->is_array);
    EXPECT_EQ(std::get<std::int64_t>(count.value->scalar), 0);
    // A value that its node cannot hold at the start: Bad, not a zero.
    const DataValue odd = read("Odd");
    EXPECT_EQ(odd.status_or_good(), status::BadTypeMismatch);
    EXPECT_FALSE(odd.value.has_value());
    // Only the Value attribute is Bad. The node still answers for its shape, and it remains a
    // scalar.
    EXPECT_EQ(std::get<std::int32_t>(read("Odd", 15).value->scalar), -1);

    // The values pushed in are read.
    hmi::List values;
    // Gives 0.5, 1.5 and so on up to 9.5. Halves are exact in a Double, so the lists can be
    // compared for equality.
    for (int i = 0; i < 10; ++i)
        values.append(Value(i + 0.5));
    service.update_tag(QStringLiteral("U"), Value(values));
    std::vector<double> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(i + 0.5);
    EXPECT_TRUE(wait_until([&] { return doubles(read("U")) == expected; }));
    // Odd has been Bad since the start because of 12.5. The first value that fits, 7, must clear
    // that state.
    service.update_tag(QStringLiteral("Odd"), Value(7));
    EXPECT_TRUE(wait_until([&] {
        const DataValue dv = read("Odd");
        return dv.status_or_good().is_good() && dv.value && dv.value->scalar == Scalar(std::int64_t(7));
    }));

    // Values the nodes cannot hold: a single value or a longer list for the
    // array, a list or a fraction for the integer. Each reads Bad without a
    // value, and a value that fits is served again.
    struct Unservable {
        const char* tag;
        Value value;
        const char* what;
    };
    hmi::List longer;
    // Eleven values, one more than U was declared to hold.
    for (int i = 0; i < 11; ++i)
        longer.append(Value(double(i)));
    for (const Unservable& k : {Unservable{"U", Value(3.0), "a single value"},
                                Unservable{"U", Value(longer), "eleven values"},
                                Unservable{"Odd", Value(hmi::List{Value(1), Value(2)}), "a list"},
                                Unservable{"Odd", Value(2.5), "a fraction"}}) {
        SCOPED_TRACE(std::string(k.tag) + ": " + k.what);
        service.update_tag(QString::fromLatin1(k.tag), k.value);
        EXPECT_TRUE(wait_until([&] {
            const DataValue dv = read(k.tag);
            // Both parts count: the status says why, and the missing value keeps a client from
            // taking an old number for a current one.
            return dv.status_or_good() == status::BadTypeMismatch && !dv.value;
        }));
        // Both tags get a good value again after each case, and the wait below sees the changed
        // one recover. The next case therefore starts from Good, and its Bad can only come from
        // its own value.
        service.update_tag(QStringLiteral("U"), Value(values));
        service.update_tag(QStringLiteral("Odd"), Value(7));
        EXPECT_TRUE(wait_until([&] { return read(k.tag).status_or_good().is_good(); }));
    }
    EXPECT_EQ(doubles(read("U")), expected);
    c.disconnect();
    service.stop();
}

// --- the wire, byte by byte ---------------------------------------------------

class OpcUaServerWireTest : public OpcUaServerTest {
protected:
    // Sends raw bytes and returns the first whole message that comes back
    // (empty when the server closed the connection).
    QByteArray exchange(TcpLink& link, const QByteArray& bytes)
    {
        // Works below the client classes, on the bare connection, so that a test can send bytes
        // that no proper client would produce.
        link.send(bytes, soon());
        // Each message starts with eight bytes: three for the type, one for the chunk kind and a
        // 32-bit size. The size counts these eight bytes as well, so what remains to be read is
        // size minus 8.
        char head[8];
        link.receive(head, 8, soon());
        const MessageHeader h = decode_message_header(QByteArrayView(head, 8));
        QByteArray m(head, 8);
        // Growing the array keeps the header already in it, so the result is the complete message
        // as it came over the wire.
        m.resize(h.size);
        link.receive(m.data() + 8, h.size - 8, soon());
        return m;
    }

    // Opens only the TCP connection and sends no Hello, so the caller decides what the server's
    // first bytes are.
    std::unique_ptr<TcpLink> connected()
    {
        auto link = std::make_unique<TcpLink>();
        link->connect(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(service.port()), soon());
        return link;
    }

    // Checks that the message is an error in a single final chunk, then decodes what follows the
    // eight header bytes.
    static StatusCode error_of(const QByteArray& m)
    {
        EXPECT_EQ(m.left(4), QByteArray("ERRF"));
        return decode_from_bytes<ErrorMessage>(QByteArrayView(m).sliced(8)).error;
    }
};

TEST_F(OpcUaServerWireTest, HandshakeNegotiatesTheSmallerBuffers)
{
    TcpLink link;
    link.connect(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(service.port()), soon());
    // After the protocol version come the client's receive buffer, 8192, and its send buffer,
    // 16384. They differ on purpose, so that a server which mixes up the two directions is
    // noticed.
    HelloMessage hello{0, 8192, 16384, 0, 0, url()};
    const QByteArray ack = exchange(link, encode_transport_message(hello));
    ASSERT_EQ(ack.left(4), QByteArray("ACKF"));
    // Eight bytes of header and five 32-bit fields: 8 + 20 = 28.
    EXPECT_EQ(ack.size(), 28);
    const auto a = decode_from_bytes<AcknowledgeMessage>(QByteArrayView(ack).sliced(8));
    EXPECT_EQ(a.protocol_version, 0u);
    // The names are from the server's side and therefore crossed: its receive size answers the
    // client's send size, 16384, and its send size answers the client's receive size, 8192.
    EXPECT_EQ(a.receive_buffer_size, 16384u);  // what the client sends at most
    EXPECT_EQ(a.send_buffer_size, 8192u);      // what the client takes
}

TEST_F(OpcUaServerWireTest, RefusesBadHandshakesWithAnErrorMessage)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        StatusCode expected;
    };
    // A valid Hello whose size field is then overwritten. The field is little-endian, so 00 00 10
    // 00 reads as 0x00100000, or 1,048,576. The claimed bytes are never sent, so the server has to
    // refuse on the header alone.
    QByteArray huge_hello = encode_transport_message(HelloMessage{0, 65536, 65536, 0, 0, url()});
    huge_hello[4] = '\x00';
    huge_hello[5] = '\x00';
    huge_hello[6] = '\x10';  // 1 MiB claimed
    huge_hello[7] = '\x00';
    const Case cases[] = {
        {"buffers below 8192", encode_transport_message(HelloMessage{0, 1024, 1024, 0, 0, url()}),
         status::BadConnectionRejected},
        {"a message before Hello", QByteArray("MSGF\x10\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16),
         status::BadTcpMessageTypeInvalid},
        {"an unknown message type", QByteArray("XYZF\x08\x00\x00\x00", 8), status::BadTcpMessageTypeInvalid},
        {"a chunk over the buffer", huge_hello, status::BadTcpMessageTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, so that each one meets the server at the very start of
        // the handshake.
        auto link = connected();
        EXPECT_EQ(error_of(exchange(*link, c.bytes)), c.expected);
    }
}

TEST_F(OpcUaServerWireTest, OpensOnlyPolicyNoneAndAnswersUnknownServicesWithAFault)
{
    {
        auto link = connected();
        // A proper Hello has to come first, or the refusal would be about the order of messages
        // and not about the security policy.
        exchange(*link, encode_transport_message(HelloMessage{0, 65536, 65536, 0, 0, url()}));
        SecureChunk head;
        head.type = MessageType::Open;
        // The policy name is the only thing wrong here; the server must refuse it by name and
        // needs no certificate for that.
        head.asymmetric.security_policy_uri = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
        std::uint32_t seq = 1;
        const auto chunks = encode_secure_chunks(head, encode_message(OpenSecureChannelRequest{}), &seq, 65536, 0, 0);
        EXPECT_EQ(error_of(exchange(*link, chunks.at(0))), status::BadSecurityPolicyRejected);
    }
    RawSession s(static_cast<std::uint16_t>(service.port()));
    // FindServers (422) is not served here.
    Writer w;
    // The request is written out by hand: type id, request header, then its three fields. A length
    // of -1 is the null string or null array in the binary encoding.
    encode(w, NodeId::make_numeric(422));
    RequestHeader h;
    h.authentication_token = s.token();
    h.request_handle = 77;
    encode(w, h);
    w.i32(-1);
    w.i32(-1);
    w.i32(-1);
    // The fault ends only this request. The same session goes on to send the next two, so the
    // channel has to stay open.
    EXPECT_EQ(s.fault_of(w.take()), status::BadServiceUnsupported);
    // A request served here whose body is cut short is answered as such.
    BrowseRequest cut;
    cut.request_header.authentication_token = s.token();
    cut.nodes_to_browse = {BrowseDescription{}};
    QByteArray body = encode_message(cut);
    // Cuts only the end of the body. The type and the header with the token stay whole, so the
    // server knows what was asked and can answer with a fault.
    body.chop(3);
    EXPECT_EQ(s.fault_of(body), status::BadDecodingError);
    // A session token nobody was given.
    ReadRequest r;
    r.nodes_to_read = {attr(tag_node("Speed"), 13)};
    // The channel is the one on which a live session was activated, but the session is looked up
    // by the token in the request, and this token belongs to none.
    r.request_header.authentication_token = NodeId::make_numeric(5);
    EXPECT_EQ(s.fault_of(encode_message(r)), status::BadSessionIdInvalid);
}

TEST_F(OpcUaServerWireTest, LargeAnswersTravelInChunksWithinTheAgreedSize)
{
    // 500 reads of the namespace array: an answer of several 8 KiB chunks.
    TransportLimits small;
    // Both directions are set to the smallest buffer the server agrees to, so the large answer has
    // to be split.
    small.receive_buffer_size = 8192;
    small.send_buffer_size = 8192;
    RawSession s(static_cast<std::uint16_t>(service.port()), small);
    ReadRequest r;
    for (int i = 0; i < 500; ++i)
        r.nodes_to_read.push_back(attr(NodeId::make_numeric(2255), 13));
    const auto resp = s.call<ReadResponse>(r);
    ASSERT_EQ(resp.results.size(), 500u);
    EXPECT_TRUE(resp.results.back().value->is_array);
    // Encodes the decoded answer once more to measure it. Above 5 times 8192, that is 40,960
    // bytes, it cannot have fitted in five chunks; without this check the test might pass on an
    // answer that was never split.
    EXPECT_GT(encode_message(resp).size(), 5 * 8192);
}

// The rule behind client writes and pushed values: a conversion happens only if the result stands
// for exactly the same value, and otherwise the function returns nothing.
TEST(OpcUaServerConversion, ConvertsOnlyWithoutLoss)
{
    EXPECT_EQ(convert_losslessly(Variant::of(std::int32_t(5)), BuiltinType::Int64), Variant::of(std::int64_t(5)));
    EXPECT_EQ(convert_losslessly(Variant::of(2.0), BuiltinType::Int64), Variant::of(std::int64_t(2)));
    EXPECT_EQ(convert_losslessly(Variant::of(std::int64_t(1)), BuiltinType::Boolean), Variant::of(true));
    EXPECT_EQ(convert_losslessly(Variant::of(std::int64_t(3)), BuiltinType::Double), Variant::of(3.0));
    EXPECT_FALSE(convert_losslessly(Variant::of(12.5), BuiltinType::Int64));
    EXPECT_FALSE(convert_losslessly(Variant::of(std::int64_t(2)), BuiltinType::Boolean));
    // 2^53 + 1 is 9,007,199,254,740,993, the first whole number a Double cannot hold; it would
    // become ...992.
    EXPECT_FALSE(convert_losslessly(Variant::of(std::int64_t((1LL << 53) + 1)), BuiltinType::Double));
    EXPECT_FALSE(convert_losslessly(Variant::of(std::int64_t(300)), BuiltinType::Byte));
    // Not symmetric: the integer 1 may become true, as shown above, but true does not become an
    // integer. Text is not parsed into a number either.
    EXPECT_FALSE(convert_losslessly(Variant::of(true), BuiltinType::Int64));
    EXPECT_FALSE(convert_losslessly(Variant::of(QStringLiteral("1")), BuiltinType::Int64));
    // An empty variant has nothing to convert, and so a write without a value ends as a type
    // mismatch.
    EXPECT_FALSE(convert_losslessly(Variant(), BuiltinType::Double));
}

// --- an independent client ------------------------------------------------------

namespace {

// The npm client of tests/peers/opcua_client_check.mjs, line by line.
class NpmClient {
public:
    bool start(const QString& npm_dir, const QString& url)
    {
        // Standard error is kept apart so that messages from node do not get mixed into the JSON
        // lines on standard output; errors() reads them separately.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("node"),
                       {QStringLiteral(TORNELO_SOURCE_DIR "/tests/peers/opcua_client_check.mjs"), npm_dir, url,
                        QStringLiteral("Speed"), QStringLiteral("Count"), QStringLiteral("Run")});
        // False when node cannot be started within ten seconds, for example because it is not
        // installed.
        return process_.waitForStarted(10'000);
    }
    ~NpmClient()
    {
        // Closes the child's standard input first and gives it time to end by itself; it is killed
        // only if it still runs after that.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(hmi::test::HANG_GUARD_MS))
            process_.kill();
    }
    // The first line not taken yet that holds `key`.
    std::optional<QJsonObject> take(const char* key)
    {
        std::optional<QJsonObject> found;
        wait_until(
            [&] {
                // Output arrives in arbitrary pieces. It is gathered in buffer_ and cut at line
                // ends, and an unfinished line stays there until its rest has come, even into a
                // later take().
                buffer_ += process_.readAllStandardOutput();
                qsizetype nl;
                while ((nl = buffer_.indexOf('\n')) >= 0) {
                    const QJsonDocument d = QJsonDocument::fromJson(buffer_.left(nl));
                    buffer_.remove(0, nl + 1);
                    // Lines that are not a JSON object are dropped.
                    if (d.isObject())
                        lines_.push_back(d.object());
                }
                for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                    if (it->contains(QLatin1String(key))) {
                        found = *it;
                        // The line is handed out once. Lines with other keys stay in their order
                        // for a later take(), so a change that arrives while the test waits for a
                        // write result is not lost. Returning at once matters, as erasing has made
                        // the iterator invalid.
                        lines_.erase(it);
                        return true;
                    }
                }
                return false;
            },
            hmi::test::HANG_GUARD);
        // Empty when no such line came before the guard time ran out.
        return found;
    }
    void send(const QByteArray& line) { process_.write(line + '\n'); }
    // Takes what has been written to standard error so far and keeps the last 600 characters,
    // enough for the end of a stack trace in a failure message.
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()).right(600); }

private:
    QProcess process_;
    QByteArray buffer_;
    std::vector<QJsonObject> lines_;
};

}  // namespace

// Our client and server could share the same misreading of the protocol and still agree with each
// other. A client from another code base shows whether the server is understood outside.
TEST_F(OpcUaServerTest, AnIndependentClientBrowsesReadsSubscribesAndWrites)
{
    hmi::test::OpcUaPeer npm;
    // Without the npm packages the test is skipped and gives the reason; it does not count as
    // failed.
    if (!npm.install())
        GTEST_SKIP() << npm.why().toStdString();
    NpmClient peer;
    ASSERT_TRUE(peer.start(npm.npm_dir(), url()));
    const auto browse = peer.take("browse");
    ASSERT_TRUE(browse) << peer.errors().toStdString();
    EXPECT_EQ(browse->value(QLatin1String("browse")).toArray().toVariantList(),
              (QVariantList{"Speed", "Count", "Motor 1.Name \u00e9", "Run", "_System.Time"}));
    const auto read = peer.take("read");
    ASSERT_TRUE(read) << peer.errors().toStdString();
    const QJsonObject attrs = read->value(QLatin1String("read")).toObject();
    EXPECT_EQ(attrs.value(QLatin1String("NodeId")).toString(), QStringLiteral("ns=2;s=Speed"));
    EXPECT_EQ(attrs.value(QLatin1String("Value")).toDouble(), 12.5);
    EXPECT_EQ(attrs.value(QLatin1String("DataType")).toString(), QStringLiteral("ns=0;i=11"));
    EXPECT_EQ(attrs.value(QLatin1String("ValueRank")).toInt(), -1);
    EXPECT_EQ(attrs.value(QLatin1String("AccessLevel")).toInt(), 3);

    // The updates must wait for this line. Pushed earlier, they could be over before the client is
    // listening.
    ASSERT_TRUE(peer.take("subscribed")) << peer.errors().toStdString();
    service.update_tag(QStringLiteral("Speed"), Value(1.5));
    service.update_tag(QStringLiteral("Count"), Value(4));
    service.update_tag(QStringLiteral("Run"), Value(false));
    // Keyed by tag name because the three changes may arrive in any order.
    std::map<QString, QJsonValue> changes;
    for (int i = 0; i < 3; ++i) {
        const auto c = peer.take("change");
        ASSERT_TRUE(c) << peer.errors().toStdString();
        const QJsonArray pair = c->value(QLatin1String("change")).toArray();
        changes[pair.at(0).toString()] = pair.at(1);
    }
    EXPECT_EQ(changes[QStringLiteral("Speed")].toDouble(), 1.5);
    EXPECT_EQ(changes[QStringLiteral("Run")].toBool(), false);
    EXPECT_TRUE(changes.count(QStringLiteral("Count")));

    peer.send("write Speed Double 9.25");
    auto w = peer.take("write");
    ASSERT_TRUE(w) << peer.errors().toStdString();
    EXPECT_EQ(w->value(QLatin1String("write")).toString(), QStringLiteral("Good"));
    // A write the owner refuses: the independent client reads its reason.
    verdict = Verdict::OutOfRange;
    // 1e300 is an ordinary Double, so it passes the server's type check and goes to the owner,
    // whose verdict is what the client must see.
    peer.send("write Speed Double 1e300");
    w = peer.take("write");
    ASSERT_TRUE(w) << peer.errors().toStdString();
    EXPECT_EQ(w->value(QLatin1String("write")).toString(), QStringLiteral("BadOutOfRange"));
    // Back to accepting, so that the two BadNotWritable answers that follow can only come from the
    // server's own checks.
    verdict = Verdict::Accepted;
    peer.send("writeattr Speed");
    w = peer.take("write");
    ASSERT_TRUE(w) << peer.errors().toStdString();
    EXPECT_EQ(w->value(QLatin1String("write")).toString(), QStringLiteral("BadNotWritable"));
    peer.send("write _System.Time Double 3");
    w = peer.take("write");
    ASSERT_TRUE(w) << peer.errors().toStdString();
    EXPECT_EQ(w->value(QLatin1String("write")).toString(), QStringLiteral("BadNotWritable"));
    ASSERT_TRUE(wait_until([&] { return !writes.get().empty(); }));
    // Two entries: the accepted 9.25 and the refused 1e300, which is recorded because the callback
    // notes a write before it decides. The write to another attribute and the one to the read-only
    // tag never got to the owner.
    EXPECT_EQ(writes.get(), (std::vector<std::pair<QString, Value>>{{QStringLiteral("Speed"), Value(9.25)},
                                                                     {QStringLiteral("Speed"), Value(1e300)}}));
}
