#include "comms/opcua/opcua_server_stack.h"

#include "comms/opcua/opcua_client.h"
#include "core/error_log.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace hmi::comms::ua {

namespace {

using std::chrono::milliseconds;

// Standard node ids of namespace 0.
constexpr std::uint32_t ID_ROOT = 84, ID_OBJECTS = 85, ID_TYPES = 86, ID_VIEWS = 87;
constexpr std::uint32_t ID_SERVER = 2253, ID_SERVER_ARRAY = 2254, ID_NAMESPACE_ARRAY = 2255;
constexpr std::uint32_t ID_SERVER_STATUS = 2256, ID_STATUS_START_TIME = 2257,
                        ID_STATUS_CURRENT_TIME = 2258, ID_STATUS_STATE = 2259;
constexpr std::uint32_t ID_FOLDER_TYPE = 61, ID_BASE_DATA_VARIABLE_TYPE = 63,
                        ID_PROPERTY_TYPE = 68, ID_SERVER_TYPE = 2004,
                        ID_SERVER_STATUS_TYPE = 2138;
constexpr std::uint32_t REF_REFERENCES = 31, REF_NON_HIERARCHICAL = 32, REF_HIERARCHICAL = 33,
                        REF_HAS_CHILD = 34, REF_ORGANIZES = 35, REF_HAS_TYPE_DEFINITION = 40,
                        REF_AGGREGATES = 44, REF_HAS_PROPERTY = 46, REF_HAS_COMPONENT = 47;
constexpr std::uint32_t DT_SERVER_STATUS = 862, DT_SERVER_STATE = 852, DT_UTC_TIME = 294;
constexpr std::uint32_t SERVER_STATUS_ENCODING = 864;

constexpr std::uint8_t ACCESS_READ = 1, ACCESS_WRITE = 2;

// How long a chunk that does not fit may wait for messages that have just
// had their last bytes to be seen waiting (see make_room_for_chunk): well
// beyond the 50 ms a message that was sent at once takes, also on a busy
// machine, and short beside the pace of a slow link's chunks, so that a
// chunk that waits, counted as one that grows, cannot outlast that pace
// and make such a link's request look behind it.
constexpr std::chrono::milliseconds ROOM_WAIT{500};
// The most places one message keeps for the clients it closed.
constexpr std::size_t PLACES = 128;

// Thrown when a chunk waits for room: it is read again on a later pass.
struct NoRoomYet {};

// The parent of each reference type this server uses, for include_subtypes.
std::uint32_t reference_parent(std::uint32_t t)
{
    switch (t) {
    case REF_NON_HIERARCHICAL:
    case REF_HIERARCHICAL: return REF_REFERENCES;
    case REF_HAS_CHILD:
    case REF_ORGANIZES: return REF_HIERARCHICAL;
    case REF_AGGREGATES: return REF_HAS_CHILD;
    case REF_HAS_PROPERTY:
    case REF_HAS_COMPONENT: return REF_AGGREGATES;
    case REF_HAS_TYPE_DEFINITION: return REF_NON_HIERARCHICAL;
    default: return 0;
    }
}

bool known_reference_type(const NodeId& id)
{
    return id.ns == 0 && id.kind == NodeId::Kind::Numeric &&
           (id.numeric == REF_REFERENCES || reference_parent(id.numeric) != 0);
}

bool reference_matches(const NodeId& wanted, bool include_subtypes, const NodeId& actual)
{
    if (wanted.is_null())
        return true;
    if (wanted == actual)
        return true;
    if (!include_subtypes || wanted.ns != 0 || actual.ns != 0 ||
        actual.kind != NodeId::Kind::Numeric)
        return false;
    for (std::uint32_t t = reference_parent(actual.numeric); t != 0; t = reference_parent(t))
        if (t == wanted.numeric)
            return true;
    return false;
}

QString node_key(const NodeId& id)
{
    return id.to_string();
}

NodeId ns0(std::uint32_t id)
{
    return NodeId::make_numeric(id);
}

int ms_until(Clock::time_point t)
{
    const auto left = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 1000 ? 1000 : static_cast<int>(left);
}

Logger& log()
{
    return get_logger(u"comms.OpcUaServer");
}

QByteArray random_bytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return b;
}

// --- lossless conversion -----------------------------------------------------

std::optional<long double> number_of(const Scalar& s)
{
    return std::visit(
        [](const auto& v) -> std::optional<long double> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return std::nullopt;
            else if constexpr (std::is_arithmetic_v<T>)
                return static_cast<long double>(v);
            else
                return std::nullopt;
        },
        s);
}

template <class T>
std::optional<Scalar> integer_in(long double x)
{
    if (!std::isfinite(static_cast<double>(x)) || std::floor(x) != x)
        return std::nullopt;
    if (x < static_cast<long double>(std::numeric_limits<T>::min()) ||
        x > static_cast<long double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return Scalar(std::in_place_type<T>, static_cast<T>(x));
}

std::optional<Scalar> convert_scalar(const Scalar& s, BuiltinType target)
{
    if (static_cast<BuiltinType>(s.index()) == target)
        return s;
    const std::optional<long double> n = number_of(s);
    switch (target) {
    case BuiltinType::Boolean:
        if (n && (*n == 0 || *n == 1))
            return Scalar(*n == 1);
        return std::nullopt;
    case BuiltinType::SByte: return n ? integer_in<std::int8_t>(*n) : std::nullopt;
    case BuiltinType::Byte: return n ? integer_in<std::uint8_t>(*n) : std::nullopt;
    case BuiltinType::Int16: return n ? integer_in<std::int16_t>(*n) : std::nullopt;
    case BuiltinType::UInt16: return n ? integer_in<std::uint16_t>(*n) : std::nullopt;
    case BuiltinType::Int32: return n ? integer_in<std::int32_t>(*n) : std::nullopt;
    case BuiltinType::UInt32: return n ? integer_in<std::uint32_t>(*n) : std::nullopt;
    case BuiltinType::Int64: return n ? integer_in<std::int64_t>(*n) : std::nullopt;
    case BuiltinType::UInt64: return n ? integer_in<std::uint64_t>(*n) : std::nullopt;
    case BuiltinType::Float:
        if (n && static_cast<long double>(static_cast<float>(*n)) == *n)
            return Scalar(static_cast<float>(*n));
        if (const double* d = std::get_if<double>(&s); d && std::isnan(*d))
            return Scalar(static_cast<float>(*d));
        return std::nullopt;
    case BuiltinType::Double:
        if (n && static_cast<long double>(static_cast<double>(*n)) == *n)
            return Scalar(static_cast<double>(*n));
        if (const float* f = std::get_if<float>(&s); f && std::isnan(*f))
            return Scalar(static_cast<double>(*f));
        return std::nullopt;
    default: return std::nullopt;
    }
}

// --- the address space ---------------------------------------------------------

struct Reference {
    NodeId type;
    bool forward = true;
    NodeId target;
};

struct Node {
    NodeId id;
    NodeClass node_class = NodeClass::Object;
    QualifiedName browse_name;
    LocalizedText display_name;
    LocalizedText description;
    NodeId type_definition;
    std::vector<Reference> references;
    // Variables only.
    DataValue value;
    NodeId data_type;
    std::int32_t value_rank = -1;
    std::uint8_t access_level = ACCESS_READ;
    // Monitored items watching the value: (subscription id, item id).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> watchers;
};

// --- connections, sessions, subscriptions --------------------------------------

struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    std::uint32_t peer = 0;  // the client's IPv4 address
    QByteArray in;
    QByteArray out;
    bool hello_done = false;
    bool closing = false;  // close once `out` is sent
    Clock::time_point opened_at = Clock::now();
    // When `out` last became non-empty or had bytes sent.
    Clock::time_point send_progress{};
    // `in` holds requests left unserved while the connection was paused.
    bool held = false;
    // Negotiated in HEL/ACK.
    std::uint32_t receive_buffer = MIN_BUFFER_SIZE;
    std::uint32_t send_buffer = MIN_BUFFER_SIZE;
    std::uint32_t peer_max_message = 0;
    std::uint32_t peer_max_chunks = 0;
    QString endpoint_url;
    // The secure channel.
    std::uint32_t channel_id = 0;
    // Since when the channel has had no activated session: its opening, or
    // the moment its last one was closed, lapsed or was taken up on another
    // channel. A channel is given the same short wait for a session either
    // way, so one whose sessions ended does not hold its place for good.
    Clock::time_point sessionless_since{};
    std::uint32_t token_id = 0;
    std::uint32_t previous_token_id = 0;
    Clock::time_point token_expires{};
    std::uint32_t next_sequence = 1;
    std::optional<std::uint32_t> last_sequence;
    std::uint32_t assembling_request = 0;
    std::unique_ptr<ChunkAssembler> assembler;
    // When the message being assembled last got a chunk: one that gets
    // none for unfinished_timeout is dropped.
    Clock::time_point last_chunk{};
    // When the message being assembled got its first chunk.
    Clock::time_point message_began{};
    // A place the message being assembled left by closing another
    // connection's to make room: the first connection of that client
    // address dialled after `since` to begin a message takes it, as that
    // client dialling again, and may not close this message, which its own
    // gives way to. It is used up once that connection's message is
    // answered; when that connection closes first, its place is left again,
    // from then. Room that a connection in such a place takes from others
    // leaves places in that message too, and a message closed to make room
    // hands its places on to the one that took its room, which holds what
    // they lost now (see make_room_for_chunk). Places live as long as the
    // message that holds them is under way, and bar only it: nothing else
    // follows an address.
    struct Place {
        std::uint32_t address = 0;
        Clock::time_point since{};
        std::uint64_t taken_by = 0;  // a connection id; 0 while free
        // Handed on with the room of a message this one closed: it bars
        // only, and the connection in it does not give way to this message.
        bool handed = false;
    };
    std::vector<Place> places;
    // Since when its next chunk, which did not fit, has waited for room
    // (see make_room_for_chunk); its connection is not read meanwhile.
    std::optional<Clock::time_point> waiting_for_room;
    // The pace of the message being assembled, in the bytes it receives: a
    // step is half its largest chunk's worth of bytes, in however many reads
    // or chunks they come (an honest sender fills its chunks, and on a slow
    // link a chunk comes in many reads); when the last step was, the bytes
    // since, and its longest wait for a step so far. Whether it still grows
    // is judged against that pace, so that a byte now and then is no
    // growth.
    Clock::time_point last_step{};
    std::size_t bytes_since_step = 0;
    std::size_t largest_chunk = 0;
    Clock::duration longest_gap{};
    // When bytes of this connection were last read, and in which pass: a
    // chunk on a slow link arrives in many reads, and any byte keeps its
    // message from counting as stopped.
    Clock::time_point last_input{};
    std::uint64_t last_input_pass = 0;
};

struct MonitoredItem {
    std::uint32_t id = 0;
    std::uint32_t client_handle = 0;
    NodeId node;
    MonitoringMode mode = MonitoringMode::Reporting;
    std::uint32_t queue_size = 1;
    bool discard_oldest = true;
    TimestampsToReturn timestamps = TimestampsToReturn::Both;
    std::deque<DataValue> queue;
    bool pending = false;
};

struct Subscription {
    std::uint32_t id = 0;
    QString session;  // the owning session's key
    double interval_ms = 500;
    std::uint32_t lifetime_count = 0;
    std::uint32_t max_keep_alive = 0;
    std::uint32_t max_notifications = 0;
    bool enabled = true;
    std::map<std::uint32_t, MonitoredItem> items;
    std::vector<std::uint32_t> pending;  // items with queued values, in order of change
    std::uint32_t next_sequence = 1;
    std::deque<NotificationMessage> retransmission;
    std::uint32_t keep_alive_counter = 0;
    std::uint32_t lifetime_counter = 0;
    bool sent_first = false;
    bool late = false;  // values were due with no Publish request waiting
    Clock::time_point next_due{};
};

struct PendingPublish {
    std::uint64_t connection = 0;
    std::uint32_t request_id = 0;
    std::uint32_t request_handle = 0;
    std::vector<StatusCode> ack_results;
};

// A Write whose items wait for the owner's verdict; answered whole once the
// last one has it.
struct PendingWrite {
    std::uint64_t connection = 0;
    std::uint32_t request_id = 0;
    WriteResponse response;      // the results so far, in request order
    std::vector<bool> waiting;   // per item: its verdict is still due
    std::size_t left = 0;        // items still waiting
    Clock::time_point deadline{};
};

struct Session {
    NodeId session_id;
    NodeId token;
    QString name;
    bool activated = false;
    std::uint64_t connection = 0;  // the channel it is bound to; 0 once that closed
    std::uint32_t peer = 0;        // the address of the client that holds it
    milliseconds timeout{0};
    Clock::time_point created = Clock::now();
    Clock::time_point last_seen = created;
    Clock::time_point detached_at{};  // when `connection` became 0
    std::deque<PendingPublish> publishes;
    std::vector<std::uint32_t> subscriptions;  // in creation order
};

// A place in the connection or the session table that holds no activated
// session: one that may give way to a newcomer at a limit.
template <class Key>
struct IdlePlace {
    Key key;
    std::uint32_t peer = 0;     // the client address that holds it
    Clock::time_point since{};  // without an activated session since then
    // A session whose connection has gone: its client is not there to use
    // it, while one still connected may be about to activate its own.
    bool gone = false;
};

// Places of one table, by the client address that holds them.
using PlacesByPeer = std::unordered_map<std::uint32_t, std::size_t>;

// The place among `idle` that gives way to a newcomer from `newcomer_peer`:
// one whose connection has gone before any other; then one of the address
// that holds the most places of the table, of every kind (`held`, the
// newcomer counted), the newcomer's own among equals, so that a flood from
// one address takes its own places before anyone else's and an address
// that holds few is the last to lose one; of those, the one longest without
// an activated session. None when `idle` is empty, and the newcomer is
// refused.
template <class Key>
std::optional<Key> gives_way(const std::vector<IdlePlace<Key>>& idle, PlacesByPeer held,
                             std::uint32_t newcomer_peer)
{
    const auto rank = [&](const IdlePlace<Key>& p) {
        return std::tuple(p.gone, held[p.peer], p.peer == newcomer_peer);
    };
    const IdlePlace<Key>* chosen = nullptr;
    for (const IdlePlace<Key>& p : idle)
        if (!chosen || rank(p) > rank(*chosen) || (rank(p) == rank(*chosen) && p.since < chosen->since))
            chosen = &p;
    return chosen ? std::optional<Key>(chosen->key) : std::nullopt;
}

template <std::size_t... I>
bool is_known_request_in(std::uint32_t type_id, std::index_sequence<I...>)
{
    return ((std::variant_alternative_t<I, AnyRequest>::ENCODING_ID == type_id) || ...);
}

// A request this server serves (its body may still fail to decode).
bool is_known_request(std::uint32_t type_id)
{
    return is_known_request_in(type_id, std::make_index_sequence<std::variant_size_v<AnyRequest>>{});
}

}  // namespace

std::optional<Variant> convert_losslessly(const Variant& v, BuiltinType target)
{
    if (v.is_null() || target == BuiltinType::Null)
        return std::nullopt;
    if (v.type == target)
        return v;
    if (!v.is_array) {
        std::optional<Scalar> s = convert_scalar(v.scalar, target);
        if (!s)
            return std::nullopt;
        Variant r;
        r.type = target;
        r.scalar = std::move(*s);
        return r;
    }
    std::vector<Scalar> out;
    out.reserve(v.array.size());
    for (const Scalar& e : v.array) {
        std::optional<Scalar> s = convert_scalar(e, target);
        if (!s)
            return std::nullopt;
        out.push_back(std::move(*s));
    }
    Variant r = Variant::array_of(target, std::move(out));
    r.dimensions = v.dimensions;
    return r;
}

struct Server::Impl {
    explicit Impl(ServerSettings s) : settings(std::move(s)) { build_standard_nodes(); }
    ~Impl() { close_fds(); }

    ServerSettings settings;
    std::vector<QString> namespaces{QStringLiteral("http://opcfoundation.org/UA/"),
                                    QStringLiteral("urn:tornelo:server")};
    std::map<QString, Node> nodes;
    std::uint32_t next_folder_id = 1000;
    WriteHandler write_handler;
    std::weak_ptr<Impl> self;  // for replies that arrive from other threads
    std::map<std::uint64_t, PendingWrite> pending_writes;
    std::uint64_t next_write_id = 1;
    std::size_t pending_write_items = 0;
    DateTime start_time;

    int listen_fd = -1;
    int wake_fd = -1;
    std::uint16_t bound_port = 0;
    std::thread thread;
    std::future<void> finished;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    std::thread::id server_thread;

    std::mutex tasks_mutex;
    std::vector<std::function<void()>> tasks;

    std::map<std::uint64_t, Connection> connections;
    std::uint64_t next_connection_id = 1;
    // Passes of the server loop so far: what judges whether an unfinished
    // message still grows against the others.
    std::uint64_t passes = 0;
    std::uint32_t next_channel_id = 1;
    std::uint32_t next_token_id = 1;
    std::map<QString, Session> sessions;  // by authentication token text
    std::uint32_t next_session_id = 1;
    std::map<std::uint32_t, Subscription> subscriptions;
    std::uint32_t next_subscription_id = 1;
    std::uint32_t next_item_id = 1;
    std::size_t item_count = 0;

    // The refusals and drops that a flood would repeat: each is logged the
    // first time only.
    enum class Refusal : unsigned {
        Connections = 1,
        Sessions = 2,
        SessionsOnConnection = 4,
        NotActivated = 8,
        Stalled = 16,
        SessionsOfPeer = 32,
        ConnectionsOfPeer = 64,
        NoSession = 128,
        ConnectionGaveWay = 256,
        SessionGaveWay = 512,
        MessageWithoutSession = 1024,
        Unfinished = 2048,
        UnfinishedOfPeer = 4096,
        UnfinishedGaveWay = 8192,
        UnfinishedStalled = 16384,
        DecodedTooLarge = 32768,
        ConnectionOfCrowdGaveWay = 65536,
    };
    unsigned refusals_logged = 0;
    bool reading_ended = false;  // read_ended() is under way

    void refused(Refusal kind, const char* text)
    {
        const unsigned bit = static_cast<unsigned>(kind);
        if (refusals_logged & bit)
            return;
        // Marked once written: a line the log held back is said at the next
        // refusal of its kind.
        if (log().warning("%s; later ones are not logged", text))
            refusals_logged |= bit;
    }

    std::atomic<std::size_t> load_connections{0}, load_sessions{0}, load_unsent{0}, load_paused{0},
        load_unfinished{0};

    // ---------------------------------------------------------------- nodes

    Node& add_node(const NodeId& id, NodeClass cls, const QString& name, std::uint16_t ns,
                   const NodeId& type_def)
    {
        Node& n = nodes[node_key(id)];
        n.id = id;
        n.node_class = cls;
        n.browse_name = QualifiedName{ns, name};
        n.display_name = LocalizedText{QString(), name};
        n.type_definition = type_def;
        if (!type_def.is_null())
            n.references.push_back(Reference{ns0(REF_HAS_TYPE_DEFINITION), true, type_def});
        return n;
    }

    void link(const NodeId& parent, std::uint32_t ref, const NodeId& child)
    {
        nodes[node_key(parent)].references.push_back(Reference{ns0(ref), true, child});
        nodes[node_key(child)].references.push_back(Reference{ns0(ref), false, parent});
    }

    Node& add_standard_variable(std::uint32_t id, const QString& name, std::uint32_t parent,
                                std::uint32_t ref, std::uint32_t type_def, const NodeId& data_type,
                                std::int32_t rank)
    {
        Node& n = add_node(ns0(id), NodeClass::Variable, name, 0, ns0(type_def));
        n.data_type = data_type;
        n.value_rank = rank;
        link(ns0(parent), ref, ns0(id));
        return nodes[node_key(ns0(id))];
    }

    void build_standard_nodes()
    {
        add_node(ns0(ID_ROOT), NodeClass::Object, QStringLiteral("Root"), 0, ns0(ID_FOLDER_TYPE));
        add_node(ns0(ID_OBJECTS), NodeClass::Object, QStringLiteral("Objects"), 0, ns0(ID_FOLDER_TYPE));
        add_node(ns0(ID_TYPES), NodeClass::Object, QStringLiteral("Types"), 0, ns0(ID_FOLDER_TYPE));
        add_node(ns0(ID_VIEWS), NodeClass::Object, QStringLiteral("Views"), 0, ns0(ID_FOLDER_TYPE));
        link(ns0(ID_ROOT), REF_ORGANIZES, ns0(ID_OBJECTS));
        link(ns0(ID_ROOT), REF_ORGANIZES, ns0(ID_TYPES));
        link(ns0(ID_ROOT), REF_ORGANIZES, ns0(ID_VIEWS));
        add_node(ns0(ID_SERVER), NodeClass::Object, QStringLiteral("Server"), 0, ns0(ID_SERVER_TYPE));
        link(ns0(ID_OBJECTS), REF_ORGANIZES, ns0(ID_SERVER));
        add_standard_variable(ID_SERVER_ARRAY, QStringLiteral("ServerArray"), ID_SERVER,
                              REF_HAS_PROPERTY, ID_PROPERTY_TYPE, ns0(12), 1);
        add_standard_variable(ID_NAMESPACE_ARRAY, QStringLiteral("NamespaceArray"), ID_SERVER,
                              REF_HAS_PROPERTY, ID_PROPERTY_TYPE, ns0(12), 1);
        add_standard_variable(ID_SERVER_STATUS, QStringLiteral("ServerStatus"), ID_SERVER,
                              REF_HAS_COMPONENT, ID_SERVER_STATUS_TYPE, ns0(DT_SERVER_STATUS), -1);
        add_standard_variable(ID_STATUS_START_TIME, QStringLiteral("StartTime"), ID_SERVER_STATUS,
                              REF_HAS_COMPONENT, ID_BASE_DATA_VARIABLE_TYPE, ns0(DT_UTC_TIME), -1);
        add_standard_variable(ID_STATUS_CURRENT_TIME, QStringLiteral("CurrentTime"), ID_SERVER_STATUS,
                              REF_HAS_COMPONENT, ID_BASE_DATA_VARIABLE_TYPE, ns0(DT_UTC_TIME), -1);
        add_standard_variable(ID_STATUS_STATE, QStringLiteral("State"), ID_SERVER_STATUS,
                              REF_HAS_COMPONENT, ID_BASE_DATA_VARIABLE_TYPE, ns0(DT_SERVER_STATE), -1);
    }

    Node* find(const NodeId& id)
    {
        auto it = nodes.find(node_key(id));
        return it == nodes.end() ? nullptr : &it->second;
    }

    // The value a Read sees: computed for the server's own status nodes.
    DataValue current_value(const Node& n) const
    {
        if (n.id.ns != 0)
            return n.value;
        DataValue dv;
        dv.source_timestamp = dv.server_timestamp = DateTime::now();
        switch (n.id.numeric) {
        case ID_SERVER_ARRAY:
            dv.value = Variant::array_of(BuiltinType::String, {Scalar(namespaces[1])});
            break;
        case ID_NAMESPACE_ARRAY: {
            std::vector<Scalar> uris;
            for (const QString& u : namespaces)
                uris.emplace_back(u);
            dv.value = Variant::array_of(BuiltinType::String, std::move(uris));
            break;
        }
        case ID_SERVER_STATUS: {
            Writer w;
            encode(w, start_time);
            encode(w, DateTime::now());
            w.i32(0);  // Running
            for (int i = 0; i < 4; ++i)
                encode(w, QString());  // product URI, manufacturer, product, version
            encode(w, QString());      // build number
            encode(w, DateTime{});     // build date
            w.u32(0);                  // seconds till shutdown
            encode(w, LocalizedText{});
            ExtensionObject e;
            e.type_id = ns0(SERVER_STATUS_ENCODING);
            e.encoding = ExtensionObject::Encoding::Binary;
            e.body = w.take();
            dv.value = Variant::of(std::move(e));
            break;
        }
        case ID_STATUS_START_TIME: dv.value = Variant::of(start_time); break;
        case ID_STATUS_CURRENT_TIME: dv.value = Variant::of(DateTime::now()); break;
        case ID_STATUS_STATE: dv.value = Variant::of(std::int32_t(0)); break;
        default: dv.value = Variant(); break;
        }
        return dv;
    }

    // ---------------------------------------------------------------- values

    StatusCode set_value(const NodeId& id, const Variant& value)
    {
        Node* n = find(id);
        if (!n || n->node_class != NodeClass::Variable || n->id.ns == 0)
            return status::BadNodeIdUnknown;
        const BuiltinType t = static_cast<BuiltinType>(n->data_type.numeric);
        std::optional<Variant> v = convert_losslessly(value, t);
        if (!v || v->is_array != (n->value_rank >= 1))
            return status::BadTypeMismatch;
        n->value.value = std::move(*v);
        n->value.status.reset();
        n->value.source_timestamp = n->value.server_timestamp = DateTime::now();
        notify(*n);
        return status::Good;
    }

    StatusCode set_unavailable(const NodeId& id, StatusCode why)
    {
        Node* n = find(id);
        if (!n || n->node_class != NodeClass::Variable || n->id.ns == 0)
            return status::BadNodeIdUnknown;
        const bool already = !n->value.value && n->value.status == why;
        n->value.value.reset();
        n->value.status = why;
        n->value.source_timestamp = n->value.server_timestamp = DateTime::now();
        if (!already)
            notify(*n);
        return status::Good;
    }

    void notify(const Node& n)
    {
        for (const auto& [sub_id, item_id] : n.watchers) {
            auto s = subscriptions.find(sub_id);
            if (s == subscriptions.end())
                continue;
            auto it = s->second.items.find(item_id);
            if (it == s->second.items.end())
                continue;
            enqueue(s->second, it->second, n.value);
        }
    }

    static DataValue with_timestamps(DataValue dv, TimestampsToReturn t)
    {
        if (t == TimestampsToReturn::Neither || t == TimestampsToReturn::Server)
            dv.source_timestamp.reset();
        if (t == TimestampsToReturn::Neither || t == TimestampsToReturn::Source)
            dv.server_timestamp.reset();
        return dv;
    }

    void enqueue(Subscription& s, MonitoredItem& item, const DataValue& value)
    {
        if (item.mode == MonitoringMode::Disabled)
            return;
        if (item.queue.size() >= item.queue_size) {
            if (item.discard_oldest)
                item.queue.pop_front();
            else
                item.queue.pop_back();
        }
        item.queue.push_back(with_timestamps(value, item.timestamps));
        if (!item.pending && item.mode == MonitoringMode::Reporting) {
            item.pending = true;
            s.pending.push_back(item.id);
        }
    }

    // ---------------------------------------------------------------- sockets

    void close_fds() noexcept
    {
        for (auto& [id, c] : connections)
            if (c.fd >= 0)
                ::close(c.fd);
        connections.clear();
        if (listen_fd >= 0)
            ::close(listen_fd);
        listen_fd = -1;
        if (wake_fd >= 0)
            ::close(wake_fd);
        wake_fd = -1;
    }

    void wake() noexcept
    {
        if (wake_fd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(wake_fd, &one, sizeof one);
        }
    }

    void bind_and_listen()
    {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listen_fd < 0)
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        const int yes = 1;
        ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(settings.port);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!settings.bind_address.isEmpty() &&
            ::inet_pton(AF_INET, settings.bind_address.toLatin1().constData(), &addr.sin_addr) != 1)
            throw std::runtime_error("invalid bind address " + settings.bind_address.toStdString());
        if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            const int err = errno;
            close_fds();
            throw std::runtime_error("cannot listen on port " + std::to_string(settings.port) +
                                     ": " + std::strerror(err));
        }
        if (::listen(listen_fd, 16) != 0) {
            const int err = errno;
            close_fds();
            throw std::runtime_error(std::string("listen: ") + std::strerror(err));
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        bound_port = ntohs(addr.sin_port);
        wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    void run()
    {
        server_thread = std::this_thread::get_id();
        while (!stop_requested.load()) {
            ++passes;
            run_tasks();
            Clock::time_point due = housekeeping();
            std::vector<pollfd> fds;
            std::vector<std::uint64_t> ids;
            fds.push_back({listen_fd, POLLIN, 0});
            fds.push_back({wake_fd, POLLIN, 0});
            for (auto& [id, c] : connections) {
                // A chunk that waits for room is tried again soon.
                if (c.waiting_for_room)
                    due = std::min(due, Clock::now() + milliseconds(2));
                short ev = c.closing || paused(c) || c.waiting_for_room ? 0 : POLLIN;
                if (!c.out.isEmpty())
                    ev |= POLLOUT;
                fds.push_back({c.fd, ev, 0});
                ids.push_back(id);
            }
            publish_load();
            const int n = ::poll(fds.data(), fds.size(), ms_until(due));
            if (n < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t v = 0;
                [[maybe_unused]] const auto r = ::read(wake_fd, &v, sizeof v);
            }
            if (fds[0].revents & POLLIN)
                accept_connections();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                auto it = connections.find(ids[i]);
                if (it == connections.end())
                    continue;
                Connection& c = it->second;
                if (c.fd < 0)
                    continue;  // ended while a new connection was accepted
                const short re = fds[i + 2].revents;
                if (re & (POLLIN | POLLHUP | POLLERR)) {
                    // A paused connection is not read; only its end is seen.
                    if (!paused(c) && !c.waiting_for_room)
                        read_from(c);
                    else if (re & (POLLHUP | POLLERR))
                        drop(c);
                }
                if (c.fd >= 0 && (re & POLLOUT))
                    flush(c);
            }
            // Requests read before a pause are served once it ends, however
            // the answers drained.
            for (auto& [id, c] : connections)
                if (c.held && c.fd >= 0 && !paused(c))
                    process_input(c);
            reap();
        }
        // Shutting down: every client is told nothing more; sockets close.
        for (auto& [id, c] : connections)
            if (c.fd >= 0)
                ::close(c.fd);
        connections.clear();
        sessions.clear();
        subscriptions.clear();
        publish_load();
    }

    bool paused(const Connection& c) const
    {
        return std::size_t(c.out.size()) > settings.max_unsent_output;
    }

    void publish_load() noexcept
    {
        std::size_t unsent = 0, paused_count = 0, unfinished = 0;
        for (const auto& [id, c] : connections) {
            unsent += std::size_t(c.out.size());
            paused_count += paused(c) ? 1 : 0;
            unfinished += c.assembler ? c.assembler->size() : 0;
        }
        load_connections = connections.size();
        load_sessions = sessions.size();
        load_unsent = unsent;
        load_paused = paused_count;
        load_unfinished = unfinished;
    }

    void run_tasks()
    {
        std::vector<std::function<void()>> todo;
        {
            std::lock_guard lock(tasks_mutex);
            todo.swap(tasks);
        }
        for (auto& t : todo)
            t();
    }

    void accept_connections()
    {
        for (;;) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_len,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            const std::uint64_t id = next_connection_id++;
            Connection& c = connections[id];
            c.id = id;
            c.fd = fd;
            c.peer = ntohl(from.sin_addr.s_addr);
            c.receive_buffer = settings.transport.receive_buffer_size;
            make_room_for_connection(c);
        }
    }

    // A new connection at a limit takes the place of another (see
    // connection_to_close), or is refused: its own address's at the limit
    // of one address, then another's at the limit of the table.
    // Connections refused in this same pass are not reaped yet; they do not
    // count. Nor do those whose client has left, which this pass may not
    // have read yet: a client that closes and dials again at once gets its
    // own place back.
    void make_room_for_connection(Connection& c)
    {
        for (const bool of_peer : {true, false}) {
            const std::optional<std::uint32_t> peer = of_peer ? std::optional(c.peer) : std::nullopt;
            const std::size_t limit = of_peer ? settings.max_connections_per_peer : settings.max_connections;
            if (live_connections(peer) <= limit)
                continue;
            read_ended(peer, c.id);
            if (live_connections(peer) <= limit)
                continue;
            if (const std::optional<std::uint64_t> place = connection_to_close(c, of_peer)) {
                Connection& old = connections.at(*place);
                if (has_live_session(old.id))
                    refused(Refusal::ConnectionOfCrowdGaveWay,
                            "a connection was closed to make room for a new one: its address held more than its "
                            "share of the connections, and it an unfinished message");
                else
                    refused(Refusal::ConnectionGaveWay,
                            "a connection was closed to make room for a new one: it held no activated session");
                queue_out(old, encode_transport_message(ErrorMessage{
                                   status::BadTcpNotEnoughResources,
                                   QStringLiteral("closed to make room for a new connection")}));
                drop(old);
                continue;
            }
            if (of_peer) {
                refused(Refusal::ConnectionsOfPeer,
                        "a connection was refused: its client address holds as many as one may");
                send_error(c, status::BadTcpNotEnoughResources,
                           QStringLiteral("too many connections from this address"));
            } else {
                refused(Refusal::Connections, "a connection was refused: the server holds as many as it takes");
                send_error(c, status::BadTcpNotEnoughResources, QStringLiteral("too many connections"));
            }
            return;
        }
    }

    // The connection, other than the new `c`, that gives way to it at a cap:
    // - one that holds no activated session (see gives_way): of c's address
    //   only when `own_address`, else of an address that holds at least as
    //   many connections as c's, so that a crowd dialling again takes
    //   places from itself and not from an address that holds few;
    // - else, at the cap of the table, when c's address holds no more than
    //   its share of it (the table over the addresses that hold
    //   connections, c's counted), one that holds an unfinished message, of
    //   the address that holds the most connections beyond its share: the
    //   one whose message has gone longest without bytes. So a crowd whose
    //   connections hold messages cannot keep another address out. A
    //   connection that holds an activated session and no unfinished
    //   message never gives way.
    std::optional<std::uint64_t> connection_to_close(const Connection& c, bool own_address) const
    {
        const auto counts = [&](const Connection& other) {
            return other.fd >= 0 && !other.closing && (!own_address || other.peer == c.peer);
        };
        PlacesByPeer held;  // the new connection is in the table already
        for (const auto& [id, other] : connections)
            if (counts(other))
                ++held[other.peer];
        std::vector<IdlePlace<std::uint64_t>> idle;
        for (const auto& [id, other] : connections) {
            if (!counts(other) || id == c.id || has_live_session(id) || held[other.peer] < held[c.peer])
                continue;
            idle.push_back({id, other.peer, other.channel_id != 0 ? other.sessionless_since : other.opened_at});
        }
        if (const std::optional<std::uint64_t> chosen = gives_way(idle, held, c.peer); chosen || own_address)
            return chosen;
        const std::size_t share = settings.max_connections / held.size();
        if (held[c.peer] > share)
            return std::nullopt;
        const Clock::time_point now = Clock::now();
        const Connection* chosen = nullptr;
        for (const auto& [id, other] : connections) {
            if (!counts(other) || id == c.id || !other.assembler || other.assembler->empty() ||
                held.at(other.peer) <= share)
                continue;
            if (!chosen || held.at(other.peer) > held.at(chosen->peer) ||
                (held.at(other.peer) == held.at(chosen->peer) && idle_for(other, now) > idle_for(*chosen, now)))
                chosen = &other;
        }
        return chosen ? std::optional(chosen->id) : std::nullopt;
    }

    // Reads, now, the connections (of one client address when one is given,
    // other than `except`) with input or an end waiting, as the loop would
    // next: a CloseSecureChannel or a closed socket ends them.
    void read_ended(std::optional<std::uint32_t> peer, std::uint64_t except)
    {
        // What this reads may itself ask to read the ended connections; the
        // outer call reads them, and no connection is served twice at once.
        if (reading_ended)
            return;
        reading_ended = true;
        const auto done = qScopeGuard([this] { reading_ended = false; });
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        for (const auto& [id, c] : connections) {
            if (id != except && (!peer || c.peer == *peer) && c.fd >= 0 && !c.closing) {
                fds.push_back({c.fd, POLLIN | POLLRDHUP, 0});
                ids.push_back(id);
            }
        }
        if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Connection& c = connections.at(ids[i]);
            const short re = fds[i].revents;
            if (c.fd < 0 || !(re & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
                continue;
            if (!paused(c))
                read_from(c);
            else if (re & (POLLHUP | POLLERR))
                drop(c);
        }
    }

    // The connections that are not being closed, of one client address
    // when one is given.
    std::size_t live_connections(std::optional<std::uint32_t> peer = std::nullopt) const
    {
        return std::size_t(std::count_if(connections.begin(), connections.end(), [peer](const auto& e) {
            return (!peer || e.second.peer == *peer) && e.second.fd >= 0 && !e.second.closing;
        }));
    }

    void read_from(Connection& c)
    {
        char buf[65536];
        const qsizetype enough = qsizetype(c.receive_buffer) * 2 + MESSAGE_HEADER_SIZE;
        while (c.in.size() <= enough) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, n);
                c.last_input = Clock::now();
                c.last_input_pass = passes;
                step_pace(c, std::size_t(n), c.last_input);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                drop(c);
                return;
            }
            break;
        }
        process_input(c);
    }

    // Counts `bytes` read for c toward a step of its message's pace (see
    // Connection::last_step).
    static void step_pace(Connection& c, std::size_t bytes, Clock::time_point now)
    {
        c.bytes_since_step += bytes;
        if (2 * c.bytes_since_step < c.largest_chunk)
            return;
        if (c.assembler && !c.assembler->empty())
            c.longest_gap = std::max(c.longest_gap, now - c.last_step);
        c.last_step = now;
        c.bytes_since_step = 0;
    }

    void flush(Connection& c)
    {
        while (!c.out.isEmpty()) {
            const ssize_t n = ::send(c.fd, c.out.constData(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.remove(0, n);
                c.send_progress = Clock::now();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            drop(c);
            return;
        }
        if (c.closing)
            drop(c);
    }

    void drop(Connection& c)
    {
        if (c.fd >= 0)
            ::close(c.fd);
        c.fd = -1;
        c.closing = true;
        c.out.clear();
        let_go_of_input(c);
    }

    // What a connection that is being closed was sending no longer takes
    // room from the others, nor bars anyone, and the places it took are
    // left again for its address's next connection.
    void let_go_of_input(Connection& c)
    {
        c.in.clear();
        if (c.assembler)
            c.assembler->reset();
        c.waiting_for_room.reset();
        c.places.clear();
        const Clock::time_point now = Clock::now();
        for (auto& [id, r] : connections)
            for (Connection::Place& p : r.places)
                if (p.taken_by == c.id)
                    p = {p.address, now, 0, p.handed};
    }

    // Whether m took a place that r's message left (see Connection::Place).
    static bool dialled_again_for(const Connection& r, const Connection& m, bool own = false)
    {
        return std::any_of(r.places.begin(), r.places.end(),
                           [&](const auto& p) { return p.taken_by == m.id && !(own && p.handed); });
    }

    // c, beginning a message, takes a free place of its address left before
    // it was dialled, one of each message that left one.
    void take_places(Connection& c)
    {
        for (auto& [id, r] : connections) {
            if (id == c.id || dialled_again_for(r, c))
                continue;
            for (Connection::Place& p : r.places) {
                if (p.taken_by == 0 && p.address == c.peer && p.since <= c.opened_at) {
                    p.taken_by = c.id;
                    break;
                }
            }
        }
    }

    // Removes dropped connections and what waited on them.
    void reap()
    {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->second.fd >= 0) {
                ++it;
                continue;
            }
            const std::uint64_t id = it->first;
            std::vector<QString> unactivated;
            for (auto& [key, s] : sessions) {
                std::erase_if(s.publishes, [id](const PendingPublish& p) { return p.connection == id; });
                if (s.connection != id)
                    continue;
                if (!s.activated) {
                    unactivated.push_back(key);  // nobody can take it up again
                    continue;
                }
                s.connection = 0;  // the session may be activated on a new channel
                s.detached_at = Clock::now();
            }
            for (const QString& key : unactivated)
                close_session(key);
            it = connections.erase(it);
        }
    }

    void queue_out(Connection& c, const QByteArray& bytes)
    {
        if (c.fd < 0)
            return;
        // A client that does not read its answers is not given unbounded memory.
        if (c.out.size() + bytes.size() > qsizetype(64) * 1024 * 1024) {
            drop(c);
            return;
        }
        if (c.out.isEmpty())
            c.send_progress = Clock::now();
        c.out.append(bytes);
        flush(c);
    }

    void send_error(Connection& c, StatusCode code, const QString& reason)
    {
        queue_out(c, encode_transport_message(ErrorMessage{code, reason}));
        c.closing = true;
        let_go_of_input(c);
        if (c.fd >= 0 && c.out.isEmpty())
            drop(c);
    }

    // --------------------------------------------------------------- framing

    void process_input(Connection& c)
    {
        c.held = false;
        while (c.fd >= 0 && !c.closing && c.in.size() >= MESSAGE_HEADER_SIZE) {
            if (paused(c)) {
                c.held = true;
                return;
            }
            MessageHeader h;
            try {
                h = decode_message_header(QByteArrayView(c.in).first(MESSAGE_HEADER_SIZE));
            } catch (const DecodeError&) {
                send_error(c, status::BadTcpMessageTypeInvalid, QStringLiteral("unknown message type"));
                return;
            }
            if (h.size > c.receive_buffer) {
                send_error(c, status::BadTcpMessageTooLarge,
                           QStringLiteral("chunk of %1 bytes exceeds the agreed %2")
                               .arg(h.size)
                               .arg(c.receive_buffer));
                return;
            }
            if (c.in.size() < qsizetype(h.size))
                return;
            const QByteArray message = c.in.left(h.size);
            c.in.remove(0, h.size);
            const std::optional<std::uint32_t> sequence = c.last_sequence;
            try {
                handle_message(c, h, message);
            } catch (const NoRoomYet&) {
                // The chunk is read again on the next pass.
                c.in.prepend(message);
                c.last_sequence = sequence;
                c.held = true;
                return;
            } catch (const DecodeError& e) {
                send_error(c, status::BadDecodingError, QString::fromUtf8(e.what()).left(200));
            } catch (const Error& e) {
                send_error(c, e.status(), QString::fromUtf8(e.what()).left(200));
            }
        }
    }

    void handle_message(Connection& c, const MessageHeader& h, const QByteArray& message)
    {
        if (h.type == MessageType::Hello) {
            if (c.hello_done)
                throw Error(Error::Kind::Transport, status::BadTcpMessageTypeInvalid,
                            QStringLiteral("second Hello"));
            handle_hello(c, decode_from_bytes<HelloMessage>(
                                QByteArrayView(message).sliced(MESSAGE_HEADER_SIZE), settings.decode));
            return;
        }
        if (!c.hello_done || (h.type != MessageType::Open && h.type != MessageType::Message &&
                              h.type != MessageType::Close))
            throw Error(Error::Kind::Transport, status::BadTcpMessageTypeInvalid,
                        QStringLiteral("unexpected message before or instead of a secure channel message"));
        const SecureChunk chunk = decode_secure_chunk(message, settings.decode);
        if (chunk.type == MessageType::Open) {
            if (chunk.asymmetric.security_policy_uri != SECURITY_POLICY_NONE.toUtf8())
                throw Error(Error::Kind::Transport, status::BadSecurityPolicyRejected,
                            QStringLiteral("only SecurityPolicy None is offered"));
            if (c.channel_id != 0 && chunk.channel_id != c.channel_id)
                throw Error(Error::Kind::Transport, status::BadTcpSecureChannelUnknown,
                            QStringLiteral("unknown secure channel"));
        } else {
            if (c.channel_id == 0 || chunk.channel_id != c.channel_id)
                throw Error(Error::Kind::Transport, status::BadTcpSecureChannelUnknown,
                            QStringLiteral("unknown secure channel"));
            if (chunk.token_id != c.token_id &&
                (c.previous_token_id == 0 || chunk.token_id != c.previous_token_id))
                throw Error(Error::Kind::Transport, status::BadSecureChannelTokenUnknown,
                            QStringLiteral("unknown security token"));
        }
        if (c.last_sequence && !is_next_sequence_number(*c.last_sequence, chunk.sequence_number))
            throw Error(Error::Kind::Transport, status::BadSequenceNumberInvalid,
                        QStringLiteral("sequence numbers out of order"));
        c.last_sequence = chunk.sequence_number;

        if (!c.assembler)
            c.assembler = std::make_unique<ChunkAssembler>(settings.transport.max_message_size,
                                                           settings.transport.max_chunk_count);
        if (chunk.chunk_type == 'A') {
            c.assembler->reset();
            c.places.clear();
            c.assembling_request = 0;
            return;
        }
        if (!c.assembler->empty() && chunk.request_id != c.assembling_request)
            throw Error(Error::Kind::Transport, status::BadTcpMessageTypeInvalid,
                        QStringLiteral("chunks of two requests interleaved"));
        QByteArray body;
        if (chunk.chunk_type == 'F' && c.assembler->empty()) {
            // A message in one chunk is served at once: nothing is held.
            body = chunk.body.toByteArray();
        } else {
            c.assembling_request = chunk.request_id;
            hold_chunk(c, chunk);
            if (chunk.chunk_type != 'F')
                return;
            c.assembling_request = 0;
            body = c.assembler->take();
            // Answered, it holds no room that anyone could take back, and
            // a place c took is used up: its client got through.
            c.places.clear();
            for (auto& [id, r] : connections)
                std::erase_if(r.places, [&](const Connection::Place& p) { return p.taken_by == c.id; });
        }
        if (chunk.type == MessageType::Close) {
            drop(c);
            return;
        }
        handle_request(c, chunk.type, chunk.request_id, body);
    }

    // Adds a chunk to the message `c` is assembling, within what a
    // connection may hold before it has an activated session, within the
    // bound of its client address and within what every unfinished message
    // may hold together. A client gets a session with small messages, so
    // clients without one cannot make the panel hold much. Past a bound,
    // other unfinished messages give way (see make_room_for_chunk), or c's
    // connection is closed when none may.
    void hold_chunk(Connection& c, const SecureChunk& chunk)
    {
        const bool with_session = has_live_session(c.id);
        const std::size_t own_bound =
            with_session ? settings.transport.max_message_size : settings.max_message_without_session;
        const std::size_t grown = c.assembler->size() + std::size_t(chunk.body.size());
        if (grown > own_bound && !with_session) {
            refused(Refusal::MessageWithoutSession,
                    "a connection was closed: it sent a large message before it had a session");
            throw Error(Error::Kind::Transport, status::BadTcpMessageTooLarge,
                        QStringLiteral("message larger than %1 bytes before a session is activated")
                            .arg(settings.max_message_without_session));
        }
        const Clock::time_point now = Clock::now();
        // As they were, should the chunk wait for room and come again.
        const auto before = std::tuple(c.message_began, c.longest_gap, c.largest_chunk, c.last_chunk);
        if (c.assembler->empty()) {
            // Its first chunk is its first step.
            c.message_began = now;
            c.last_step = now;
            c.bytes_since_step = 0;
            c.longest_gap = {};
            c.largest_chunk = 0;
            take_places(c);
        }
        c.largest_chunk = std::max(c.largest_chunk, std::size_t(chunk.body.size()));
        c.last_chunk = now;
        c.last_input = now;
        c.last_input_pass = passes;
        std::size_t peer_room = 0, room = 0;
        try {
            peer_room = make_room_for_chunk(c, grown, c.peer);
            room = make_room_for_chunk(c, grown, std::nullopt);
        } catch (const NoRoomYet&) {
            std::tie(c.message_began, c.longest_gap, c.largest_chunk, c.last_chunk) = before;
            throw;
        }
        // A chunk that waited for room counts as come now.
        if (c.waiting_for_room)
            c.last_step = now;
        c.waiting_for_room.reset();
        // Its buffer, too, stays within its own bound.
        c.assembler->add(chunk, std::min({room, peer_room, own_bound}));
    }

    // How long the unfinished message of `other` has had no bytes (a chunk
    // held stamps last_input too).
    static Clock::duration idle_for(const Connection& other, Clock::time_point now)
    {
        // One whose chunk waits for room has its next bytes here already.
        return other.waiting_for_room ? Clock::duration{} : now - other.last_input;
    }

    // Whether the unfinished message of `other` has stopped: no bytes for
    // unfinished_stopped_after, seconds, far longer than any pause of a
    // client that is sending, however slow or busy its link.
    bool stopped(const Connection& other, Clock::time_point now) const
    {
        return idle_for(other, now) >= settings.unfinished_stopped_after;
    }

    // Whether the unfinished message of `other` has fallen behind its own
    // pace: no step of it (see Connection::last_step) for four times its
    // longest wait for one so far, at least 50 ms, well beyond the pause of
    // a link that keeps sending, a few milliseconds or tens of them between
    // chunks; and no bytes over eight passes of the server's loop (each of
    // which reads every connection that has bytes waiting), so that a pass
    // slowed by someone else's large request cannot pass for a pause of the
    // sender's own. The pace is judged in time: how many passes other
    // clients made the server run between its chunks says nothing of the
    // sender, and a count of them, made while the server was busy, would
    // have to be matched by as many quiet passes. A client that filled its
    // message and waits is seen so while another's keeps coming in, and so
    // is one that adds a byte now and then; one that sends at a slow pace of
    // its own is judged by it.
    bool behind_its_pace(const Connection& other, Clock::time_point now) const
    {
        constexpr std::uint64_t PASSES = 8;
        constexpr int TIME_FACTOR = 4;
        const Clock::duration at_least = std::max<Clock::duration>(milliseconds(50), TIME_FACTOR * other.longest_gap);
        const Clock::duration idle = other.waiting_for_room ? Clock::duration{} : now - other.last_step;
        return passes - other.last_input_pass >= PASSES && idle >= at_least;
    }

    // The room left for c's unfinished message, in the bound of client
    // address `peer` when one is given, else in the bound of all; when
    // `grown` bytes do not fit, other unfinished messages give way, and past
    // that c is refused (the throw closes it):
    // - a message that has stopped (no bytes for seconds) gives way;
    // - a client dialling again in the place of one that a message closed
    //   (see Connection::Place) cannot take that room back: its messages
    //   close none of that message's, and give way to it (to the message a
    //   place was handed on to, they only close none of its);
    // - else within an address's bound any other message of that address
    //   gives way. Within the bound of all, where an address's share is the
    //   bound over the addresses that hold unfinished messages (c's counted
    //   as it would grow), and what a message holds is the bytes it has
    //   received, one that has fallen behind its own pace gives way when its
    //   address holds more than half its share, and one that keeps its pace
    //   when its address holds more than its share and c's no more than its
    //   own.
    // Of those, a message that stopped or waits goes first, the one longest
    // without bytes; of messages that keep their pace, the one of the
    // address furthest beyond its share, then the largest. When none may
    // give way yet, but one that is not yet behind its pace would once it
    // is, c's chunk waits for that (NoRoomYet), up to ROOM_WAIT: otherwise
    // a request that comes in right behind holders filling the budget would
    // be refused where one that came a moment later is answered. So it
    // waits, too, rather than close a message that keeps its pace, while one
    // that may give way has gone longer without a step than it ever did,
    // and longer without bytes than that message:
    // a holder that has just filled its message is not told from one that
    // grows soon enough for the request that does grow to keep its room.
    std::size_t make_room_for_chunk(Connection& c, std::size_t grown, std::optional<std::uint32_t> peer)
    {
        const std::size_t bound = peer ? settings.max_unfinished_bytes_per_peer : settings.max_unfinished_bytes;
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::size_t others = 0;
            for (const auto& [id, other] : connections) {
                if (id != c.id && other.assembler && (!peer || other.peer == *peer))
                    others += other.assembler->size();
            }
            const std::size_t room = others < bound ? bound - others : 0;
            if (grown <= room)
                return room;
            // What each client address holds of unfinished messages, only
            // once a chunk does not fit (the common chunk needs no map).
            std::unordered_map<std::uint32_t, std::size_t> held{{c.peer, grown}};
            for (const auto& [id, other] : connections) {
                if (id != c.id && other.assembler && (!peer || other.peer == *peer) && other.fd >= 0 &&
                    !other.closing && !other.assembler->empty())
                    held[other.peer] += other.assembler->size();
            }
            const std::size_t share = bound / held.size();
            // How far an address is beyond its share.
            const auto beyond = [&](std::uint32_t p) { return held[p] > share ? held[p] - share : 0; };
            // Whether `other` holds an unfinished message that may be
            // closed at all, in the bound judged.
            const auto holds = [&](std::uint64_t id, const Connection& other) {
                return id != c.id && other.assembler && !other.assembler->empty() && other.fd >= 0 &&
                       !other.closing && (!peer || other.peer == *peer);
            };
            // Whether that message may give way to c's, were it seen waiting
            // or not.
            const auto gives_way = [&](const Connection& other, bool waits) {
                if (stopped(other, now))
                    return true;
                if (dialled_again_for(other, c))
                    return false;
                if (peer || dialled_again_for(c, other, true))
                    return true;
                return waits ? 2 * held[other.peer] > share : held[other.peer] > share && held[c.peer] <= share;
            };
            // Of those that may, one that stopped or waits goes first, the
            // one longest without bytes; of those that keep their pace, the
            // one whose address is furthest beyond its share, then the
            // largest. A request that keeps its pace a little beyond its
            // share is not closed for a small one while a hostile far beyond
            // it grows. Within an address's bound, the one longest without
            // bytes.
            const auto waits = [&](const Connection& m) {
                return peer || stopped(m, now) || behind_its_pace(m, now);
            };
            const auto goes_before = [&](const Connection& a, const Connection& b) {
                if (waits(a) != waits(b))
                    return waits(a);
                if (waits(a) && idle_for(a, now) != idle_for(b, now))
                    return idle_for(a, now) > idle_for(b, now);
                if (!waits(a) && beyond(a.peer) != beyond(b.peer))
                    return beyond(a.peer) > beyond(b.peer);
                return a.assembler->size() > b.assembler->size();
            };
            Connection* chosen = nullptr;
            for (auto& [id, other] : connections) {
                if (!holds(id, other) || !gives_way(other, behind_its_pace(other, now)))
                    continue;
                if (!chosen || goes_before(other, *chosen))
                    chosen = &other;
            }
            // Messages that have just had their last bytes cannot yet be
            // told from ones that grow: while one of them would give way
            // once seen waiting, the chunk waits a little for that rather
            // than being refused, or than closing a message that keeps its
            // pace and had bytes since, while one that has gone longer than
            // it ever did between steps is likely to be found waiting.
            if ((!chosen || !waits(*chosen)) && !peer &&
                (!c.waiting_for_room || now - *c.waiting_for_room < ROOM_WAIT) &&
                std::any_of(connections.begin(), connections.end(), [&](const auto& e) {
                    return holds(e.first, e.second) && !e.second.waiting_for_room && &e.second != chosen &&
                           !behind_its_pace(e.second, now) && gives_way(e.second, true) &&
                           (!chosen || (now - e.second.last_step > e.second.longest_gap &&
                                        idle_for(e.second, now) > idle_for(*chosen, now)));
                })) {
                if (!c.waiting_for_room)
                    c.waiting_for_room = now;
                throw NoRoomYet{};
            }
            if (!chosen) {
                if (peer) {
                    refused(Refusal::UnfinishedOfPeer,
                            "a connection was closed: unfinished messages of its client address held its share");
                    throw Error(Error::Kind::Transport, status::BadTcpNotEnoughResources,
                                QStringLiteral("this address holds as many unfinished messages as one may"));
                }
                refused(Refusal::Unfinished,
                        "a connection was closed: unfinished messages held as much as the server takes, "
                        "and its address more than its share");
                throw Error(Error::Kind::Transport, status::BadTcpNotEnoughResources,
                            QStringLiteral("the server holds as many unfinished messages as it takes"));
            }
            refused(Refusal::UnfinishedGaveWay,
                    "a connection was closed to make room for a growing message: its own had stopped or "
                    "waited, its address held more than its share, or it dialled again in the place of one "
                    "that message closed");
            // Room taken from a message that had not stopped leaves a place
            // for its client dialling again; where the closed one had taken
            // a place of c's, closing it leaves that place again. When c
            // itself took the place of one that a request closed, the room
            // goes to that request in the end, so it leaves a place there
            // too: the clients c closes cannot take it back from the request
            // either by closing it. Only in a request not itself in a place,
            // or holders that close one another's messages would, place by
            // place, bar one another from every message but the honest one.
            // A client whose message had stopped takes nothing back by
            // dialling again. The places the closed message held go with its
            // room to c (and where c is in a place, to that request too): the
            // clients it had closed cannot take back from c what c took from
            // it, and a chain of holders closing one another's messages does
            // not set them free against the request the room went to in the
            // end. Handed on, a place only bars: the client in it keeps its
            // room against c as anyone's would.
            const auto leave = [&](Connection& r, Connection::Place place) {
                if (place.taken_by == r.id || (place.taken_by == 0 && dialled_again_for(r, *chosen) &&
                                               place.address == chosen->peer))
                    return;
                // Of many, the oldest free place goes first.
                if (r.places.size() >= PLACES) {
                    const auto free = std::find_if(r.places.begin(), r.places.end(),
                                                   [](const Connection::Place& p) { return p.taken_by == 0; });
                    r.places.erase(free != r.places.end() ? free : r.places.begin());
                }
                r.places.push_back(place);
            };
            const auto is_root = [&](const Connection& r) {
                return std::none_of(connections.begin(), connections.end(),
                                    [&](const auto& e) { return dialled_again_for(e.second, r); });
            };
            std::vector<Connection::Place> handed = std::move(chosen->places);
            chosen->places.clear();
            for (Connection::Place& place : handed)
                place.handed = true;
            if (!stopped(*chosen, now))
                handed.push_back({chosen->peer, now, 0});
            std::vector<Connection*> to{&c};
            for (auto& [id, r] : connections)
                if (id != chosen->id && id != c.id && dialled_again_for(r, c) && is_root(r))
                    to.push_back(&r);
            for (Connection* r : to)
                for (const Connection::Place& place : handed)
                    leave(*r, place);
            send_error(*chosen, status::BadTcpNotEnoughResources,
                       QStringLiteral("closed to make room for a message that grows"));
        }
    }

    void handle_hello(Connection& c, const HelloMessage& hello)
    {
        if (hello.receive_buffer_size < MIN_BUFFER_SIZE || hello.send_buffer_size < MIN_BUFFER_SIZE)
            throw Error(Error::Kind::Transport, status::BadConnectionRejected,
                        QStringLiteral("buffers below 8192 bytes"));
        if (hello.endpoint_url.size() > 4096)
            throw Error(Error::Kind::Transport, status::BadTcpEndpointUrlInvalid,
                        QStringLiteral("endpoint URL too long"));
        c.receive_buffer = std::min(settings.transport.receive_buffer_size, hello.send_buffer_size);
        c.send_buffer = std::min(settings.transport.send_buffer_size, hello.receive_buffer_size);
        c.peer_max_message = hello.max_message_size;
        c.peer_max_chunks = hello.max_chunk_count;
        c.endpoint_url = hello.endpoint_url;
        c.hello_done = true;
        AcknowledgeMessage ack;
        ack.protocol_version = 0;
        ack.receive_buffer_size = c.receive_buffer;
        ack.send_buffer_size = c.send_buffer;
        ack.max_message_size = settings.transport.max_message_size;
        ack.max_chunk_count = settings.transport.max_chunk_count;
        queue_out(c, encode_transport_message(ack));
    }

    // Sends an encoded response in chunks within what the client takes.
    void send_response(Connection& c, MessageType type, std::uint32_t request_id,
                       const QByteArray& body, std::uint32_t request_handle)
    {
        SecureChunk head;
        head.type = type;
        head.channel_id = c.channel_id;
        head.token_id = c.token_id;
        if (type == MessageType::Open)
            head.asymmetric.security_policy_uri = SECURITY_POLICY_NONE.toUtf8();
        head.request_id = request_id;
        std::vector<QByteArray> chunks;
        try {
            chunks = encode_secure_chunks(head, body, &c.next_sequence, c.send_buffer,
                                          c.peer_max_message, c.peer_max_chunks);
        } catch (const Error&) {
            ServiceFault fault;
            fault.response_header = response_header(request_handle, status::BadResponseTooLarge);
            chunks = encode_secure_chunks(head, encode_message(fault), &c.next_sequence,
                                          c.send_buffer, 0, 0);
        }
        for (const QByteArray& chunk : chunks)
            queue_out(c, chunk);
    }

    static ResponseHeader response_header(std::uint32_t handle, StatusCode result = status::Good)
    {
        ResponseHeader h;
        h.timestamp = DateTime::now();
        h.request_handle = handle;
        h.service_result = result;
        return h;
    }

    template <class Response>
    void respond(Connection& c, std::uint32_t request_id, const Response& r)
    {
        send_response(c, MessageType::Message, request_id, encode_message(r),
                      r.response_header.request_handle);
    }

    void fault(Connection& c, std::uint32_t request_id, std::uint32_t handle, StatusCode code)
    {
        ServiceFault f;
        f.response_header = response_header(handle, code);
        respond(c, request_id, f);
    }

    // ---------------------------------------------------------------- services

    void handle_request(Connection& c, MessageType type, std::uint32_t request_id,
                        const QByteArray& body)
    {
        AnyRequest request;
        try {
            request = decode_request(body, settings.decode);
        } catch (const DecodeError& e) {
            // A request that would decode to more than one message may take
            // is refused as a whole; what of it was decoded is released.
            const bool too_large = dynamic_cast<const DecodeLimitError*>(&e) != nullptr;
            if (too_large) {
                release_freed_memory();
                refused(Refusal::DecodedTooLarge,
                        "a request was refused: it decodes to more memory than one message may take");
            }
            // Answer what we cannot serve by its handle when the header reads.
            Reader r(body, settings.decode);
            std::uint32_t type_id = 0;
            RequestHeader header;
            try {
                type_id = decode_message_type(r);
                decode(r, header);
            } catch (const DecodeError&) {
                throw Error(Error::Kind::Transport, status::BadDecodingError,
                            QStringLiteral("request does not decode"));
            }
            if (type == MessageType::Open)
                throw Error(Error::Kind::Transport, status::BadDecodingError,
                            QStringLiteral("OpenSecureChannel does not decode"));
            StatusCode refusal = status::BadServiceUnsupported;
            if (too_large)
                refusal = status::BadEncodingLimitsExceeded;
            else if (is_known_request(type_id))
                refusal = status::BadDecodingError;
            fault(c, request_id, header.request_handle, refusal);
            return;
        }
        if (type == MessageType::Open) {
            const auto* open = std::get_if<OpenSecureChannelRequest>(&request);
            if (!open)
                throw Error(Error::Kind::Transport, status::BadTcpMessageTypeInvalid,
                            QStringLiteral("Open chunk without OpenSecureChannel"));
            handle_open(c, request_id, *open);
            return;
        }
        if (c.channel_id == 0)
            throw Error(Error::Kind::Transport, status::BadSecureChannelClosed,
                        QStringLiteral("secure channel not open"));
        std::visit([&](const auto& r) { dispatch(c, request_id, r); }, request);
    }

    void handle_open(Connection& c, std::uint32_t request_id, const OpenSecureChannelRequest& r)
    {
        if (r.security_mode != MessageSecurityMode::None)
            throw Error(Error::Kind::Transport, status::BadSecurityModeRejected,
                        QStringLiteral("only MessageSecurityMode None is offered"));
        if (r.request_type == SecurityTokenRequestType::Issue) {
            if (c.channel_id != 0)
                throw Error(Error::Kind::Transport, status::BadTcpSecureChannelUnknown,
                            QStringLiteral("secure channel already open"));
            c.channel_id = next_channel_id++;
            c.sessionless_since = Clock::now();
            if (next_channel_id == 0)
                next_channel_id = 1;
        } else if (c.channel_id == 0) {
            throw Error(Error::Kind::Transport, status::BadTcpSecureChannelUnknown,
                        QStringLiteral("renewal without a secure channel"));
        }
        c.previous_token_id = c.token_id;
        c.token_id = next_token_id++;
        if (next_token_id == 0)
            next_token_id = 1;
        const std::uint32_t lifetime =
            std::clamp(r.requested_lifetime == 0 ? settings.max_token_lifetime_ms : r.requested_lifetime,
                       settings.min_token_lifetime_ms, settings.max_token_lifetime_ms);
        // Clients renew before the end; the token is kept a quarter longer.
        c.token_expires = Clock::now() + milliseconds(std::uint64_t(lifetime) * 5 / 4);
        OpenSecureChannelResponse resp;
        resp.response_header = response_header(r.request_header.request_handle);
        resp.server_protocol_version = 0;
        resp.security_token = ChannelSecurityToken{c.channel_id, c.token_id, DateTime::now(), lifetime};
        resp.server_nonce = QByteArray("");
        send_response(c, MessageType::Open, request_id, encode_message(resp),
                      r.request_header.request_handle);
    }

    void dispatch(Connection& c, std::uint32_t id, const OpenSecureChannelRequest& r)
    {
        fault(c, id, r.request_header.request_handle, status::BadTcpMessageTypeInvalid);
    }

    void dispatch(Connection& c, std::uint32_t, const CloseSecureChannelRequest&)
    {
        drop(c);
    }

    QString endpoint_for(const Connection& c, const QString& dialled) const
    {
        // The host the client dialled can be dialled again; the wildcard
        // address the server listens on cannot.
        QString host;
        if (auto url = EndpointUrl::parse(dialled.isEmpty() ? c.endpoint_url : dialled))
            host = url->host;
        if (host.isEmpty() || host == QLatin1String("0.0.0.0")) {
            sockaddr_in addr{};
            socklen_t len = sizeof addr;
            char text[INET_ADDRSTRLEN] = {};
            if (::getsockname(c.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
                ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text))
                host = QString::fromLatin1(text);
        }
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        return QStringLiteral("opc.tcp://%1:%2%3").arg(host).arg(bound_port).arg(settings.path);
    }

    std::vector<EndpointDescription> endpoints(const Connection& c, const QString& dialled) const
    {
        EndpointDescription e;
        e.endpoint_url = endpoint_for(c, dialled);
        e.server.application_uri = namespaces[1];
        e.server.product_uri = namespaces[1];
        e.server.application_name = LocalizedText{QString(), QStringLiteral("Tornelo")};
        e.server.application_type = ApplicationType::Server;
        e.server.discovery_urls = {e.endpoint_url};
        e.security_mode = MessageSecurityMode::None;
        e.security_policy_uri = SECURITY_POLICY_NONE;
        e.user_identity_tokens = {UserTokenPolicy{QStringLiteral("anonymous"), UserTokenType::Anonymous,
                                                  QString(), QString(), SECURITY_POLICY_NONE}};
        e.transport_profile_uri = TRANSPORT_PROFILE_BINARY;
        e.security_level = 0;
        return {e};
    }

    void dispatch(Connection& c, std::uint32_t id, const GetEndpointsRequest& r)
    {
        GetEndpointsResponse resp;
        resp.response_header = response_header(r.request_header.request_handle);
        resp.endpoints = endpoints(c, r.endpoint_url);
        respond(c, id, resp);
    }

    void dispatch(Connection& c, std::uint32_t id, const CreateSessionRequest& r)
    {
        if (!make_room_for_session(c))
            return fault(c, id, r.request_header.request_handle, status::BadTooManySessions);
        Session s;
        s.session_id = NodeId::make_numeric(next_session_id++, 1);
        QByteArray token = random_bytes(16);
        s.token = NodeId::make_opaque(token, 1);
        s.name = r.session_name.left(256);
        s.connection = c.id;
        s.peer = c.peer;
        // NaN, zero or below: the shortest.
        const double requested = r.requested_session_timeout;
        const double timeout = !(requested >= settings.min_session_timeout_ms)
                                   ? settings.min_session_timeout_ms
                                   : std::min(requested, settings.max_session_timeout_ms);
        s.timeout = milliseconds(static_cast<std::int64_t>(timeout));
        CreateSessionResponse resp;
        resp.response_header = response_header(r.request_header.request_handle);
        resp.session_id = s.session_id;
        resp.authentication_token = s.token;
        resp.revised_session_timeout = timeout;
        resp.server_nonce = random_bytes(32);
        resp.server_endpoints = endpoints(c, r.endpoint_url);
        resp.max_request_message_size = settings.transport.max_message_size;
        sessions.emplace(node_key(s.token), std::move(s));
        respond(c, id, resp);
    }

    // A session that comes to `c` at a limit takes the place of a session
    // that is not activated or whose connection has gone, or is refused
    // (false): one of its own address at the limit of one address, then
    // anyone's at the limit of the table; past the limit of one connection
    // it is always refused. A client gone for good would otherwise hold its
    // place for its whole time-out. Connections whose client has left but
    // that the server has not read yet are read first, as for a new
    // connection, so that a client that dials again at once finds its old
    // session gone with them. `moving_from`: the address of a session taken
    // up from another channel, which adds to c's count and, from another
    // address, to c's address's, but not to the table.
    bool make_room_for_session(const Connection& c, std::optional<std::uint32_t> moving_from = std::nullopt)
    {
        const auto on_this = std::count_if(sessions.begin(), sessions.end(),
                                           [&c](const auto& e) { return e.second.connection == c.id; });
        if (std::size_t(on_this) >= settings.max_sessions_per_connection) {
            refused(Refusal::SessionsOnConnection,
                    "a session was refused: its connection holds as many as one may");
            return false;
        }
        for (const bool of_peer : {true, false}) {
            if (moving_from && (!of_peer || *moving_from == c.peer))
                continue;
            const std::size_t limit = of_peer ? settings.max_sessions_per_peer : settings.max_sessions;
            const auto held = [&] {
                return of_peer ? std::size_t(std::count_if(sessions.begin(), sessions.end(),
                                                           [&c](const auto& e) { return e.second.peer == c.peer; }))
                               : sessions.size();
            };
            if (held() < limit)
                continue;
            read_ended(of_peer ? std::optional(c.peer) : std::nullopt, c.id);
            if (held() < limit)
                continue;
            if (const std::optional<QString> place = idle_session_to_close(c, of_peer)) {
                refused(Refusal::SessionGaveWay,
                        "a session was closed to make room for a new one: it was not activated or its "
                        "connection had gone");
                close_session(*place);
                continue;
            }
            if (of_peer)
                refused(Refusal::SessionsOfPeer, "a session was refused: its client address holds as many as one may");
            else
                refused(Refusal::Sessions, "a session was refused: the server holds as many as it takes");
            return false;
        }
        return true;
    }

    // A session's connection has gone: closed, being closed, or never
    // taken up again since.
    bool connection_gone(const Session& s) const
    {
        if (s.connection == 0)
            return true;
        const auto it = connections.find(s.connection);
        return it == connections.end() || it->second.fd < 0 || it->second.closing;
    }

    // The session that gives way to a new one on `c`: one not activated or
    // whose connection has gone, of c's address only when `own_address`.
    std::optional<QString> idle_session_to_close(const Connection& c, bool own_address) const
    {
        std::vector<IdlePlace<QString>> idle;
        PlacesByPeer held{{c.peer, 1}};  // the new session
        for (const auto& [key, s] : sessions) {
            if (own_address && s.peer != c.peer)
                continue;
            ++held[s.peer];
            const bool gone = connection_gone(s);
            if (!s.activated)
                idle.push_back({key, s.peer, s.created, gone});
            else if (gone)
                // A connection being closed went in this pass.
                idle.push_back({key, s.peer, s.connection == 0 ? s.detached_at : Clock::now(), true});
        }
        return gives_way(idle, std::move(held), c.peer);
    }

    // The session a request names, bound to this channel and activated.
    Session* session_for(Connection& c, std::uint32_t id, const RequestHeader& h)
    {
        auto it = sessions.find(node_key(h.authentication_token));
        if (it == sessions.end() || it->second.connection != c.id) {
            fault(c, id, h.request_handle, status::BadSessionIdInvalid);
            return nullptr;
        }
        if (!it->second.activated) {
            fault(c, id, h.request_handle, status::BadSessionNotActivated);
            return nullptr;
        }
        it->second.last_seen = Clock::now();
        return &it->second;
    }

    void dispatch(Connection& c, std::uint32_t id, const ActivateSessionRequest& r)
    {
        auto it = sessions.find(node_key(r.request_header.authentication_token));
        if (it == sessions.end())
            return fault(c, id, r.request_header.request_handle, status::BadSessionIdInvalid);
        const ExtensionObject& token = r.user_identity_token;
        const bool anonymous =
            token.encoding == ExtensionObject::Encoding::None ||
            token.type_id == NodeId::make_numeric(AnonymousIdentityToken::ENCODING_ID);
        if (!anonymous)
            return fault(c, id, r.request_header.request_handle, status::BadIdentityTokenInvalid);
        // Taken up here, the session counts on this channel and its address
        // as a new one would; refused, it stays where it was.
        if (it->second.connection != c.id) {
            const QString key = it->first;
            if (!make_room_for_session(c, it->second.peer))
                return fault(c, id, r.request_header.request_handle, status::BadTooManySessions);
            // What was read to make room may have closed it.
            it = sessions.find(key);
            if (it == sessions.end())
                return fault(c, id, r.request_header.request_handle, status::BadSessionIdInvalid);
        }
        // Taken up from another channel, the session leaves that one
        // without a session it may need to be closed for.
        const std::uint64_t was_live_on = it->second.activated ? it->second.connection : 0;
        it->second.activated = true;
        it->second.connection = c.id;
        if (was_live_on != c.id)
            session_left(was_live_on);
        it->second.peer = c.peer;
        it->second.last_seen = Clock::now();
        ActivateSessionResponse resp;
        resp.response_header = response_header(r.request_header.request_handle);
        resp.server_nonce = random_bytes(32);
        respond(c, id, resp);
    }

    void close_session(const QString& key)
    {
        auto it = sessions.find(key);
        if (it == sessions.end())
            return;
        const std::uint64_t was_live_on = it->second.activated ? it->second.connection : 0;
        for (std::uint32_t sub : it->second.subscriptions)
            delete_subscription(sub, false);
        sessions.erase(it);
        session_left(was_live_on);
    }

    bool has_live_session(std::uint64_t connection) const
    {
        return std::any_of(sessions.begin(), sessions.end(), [connection](const auto& e) {
            return e.second.activated && e.second.connection == connection;
        });
    }

    // An activated session left the channel of `connection` (0: none): when
    // it was the channel's last, the channel's wait for a session starts.
    void session_left(std::uint64_t connection)
    {
        if (connection == 0)
            return;
        auto it = connections.find(connection);
        if (it != connections.end() && !has_live_session(connection))
            it->second.sessionless_since = Clock::now();
    }

    void dispatch(Connection& c, std::uint32_t id, const CloseSessionRequest& r)
    {
        auto it = sessions.find(node_key(r.request_header.authentication_token));
        if (it == sessions.end() || it->second.connection != c.id)
            return fault(c, id, r.request_header.request_handle, status::BadSessionIdInvalid);
        // Waiting Publish requests are answered before the session goes.
        for (const PendingPublish& p : it->second.publishes)
            if (auto conn = connections.find(p.connection); conn != connections.end())
                fault(conn->second, p.request_id, p.request_handle, status::BadSessionClosed);
        it->second.publishes.clear();
        close_session(it->first);
        CloseSessionResponse resp;
        resp.response_header = response_header(r.request_header.request_handle);
        respond(c, id, resp);
    }

    // Checks the operation count of a request; answers with a fault when it
    // is empty or too large.
    bool operations_ok(Connection& c, std::uint32_t id, std::uint32_t handle, std::size_t n)
    {
        if (n == 0) {
            fault(c, id, handle, status::BadNothingToDo);
            return false;
        }
        if (n > settings.max_operations_per_request) {
            fault(c, id, handle, status::BadTooManyOperations);
            return false;
        }
        return true;
    }

    // The request's handle once its session and its count of `n` operations
    // passed; none when a fault was sent instead.
    template <class Request>
    std::optional<std::uint32_t> operations_for(Connection& c, std::uint32_t id, const Request& r, std::size_t n)
    {
        if (!session_for(c, id, r.request_header))
            return std::nullopt;
        const std::uint32_t handle = r.request_header.request_handle;
        if (!operations_ok(c, id, handle, n))
            return std::nullopt;
        return handle;
    }

    // One answer of `Response` with a result per operation of `ops`, in
    // their order, each `answer(operation)`.
    template <class Response, class Ops, class Answer>
    void respond_each(Connection& c, std::uint32_t id, std::uint32_t handle, const Ops& ops, Answer&& answer)
    {
        Response resp;
        resp.response_header = response_header(handle);
        resp.results.reserve(ops.size());
        for (const auto& op : ops)
            resp.results.push_back(answer(op));
        respond(c, id, resp);
    }

    // --- Read

    DataValue read_attribute(const ReadValueId& rv, TimestampsToReturn ts)
    {
        DataValue dv;
        const Node* n = find(rv.node_id);
        if (!n) {
            dv.status = status::BadNodeIdUnknown;
            return dv;
        }
        const bool variable = n->node_class == NodeClass::Variable;
        if (!rv.index_range.isEmpty() && rv.attribute_id == ATTRIBUTE_VALUE) {
            dv.status = status::BadIndexRangeInvalid;
            return dv;
        }
        switch (rv.attribute_id) {
        case 1: dv.value = Variant::of(n->id); break;
        case 2: dv.value = Variant::of(static_cast<std::int32_t>(n->node_class)); break;
        case 3: dv.value = Variant::of(n->browse_name); break;
        case 4: dv.value = Variant::of(n->display_name); break;
        case 5: dv.value = Variant::of(n->description); break;
        case 6:
        case 7: dv.value = Variant::of(std::uint32_t(0)); break;
        case 12:
            if (variable)
                return bad_attribute();
            dv.value = Variant::of(std::uint8_t(0));
            break;
        case ATTRIBUTE_VALUE:
            if (!variable)
                return bad_attribute();
            return with_timestamps(current_value(*n), ts);
        case ATTRIBUTE_DATA_TYPE:
            if (!variable)
                return bad_attribute();
            dv.value = Variant::of(n->data_type);
            break;
        case 15:
            if (!variable)
                return bad_attribute();
            dv.value = Variant::of(n->value_rank);
            break;
        case 16:
            if (!variable)
                return bad_attribute();
            if (n->value_rank >= 1)
                dv.value = Variant::array_of(BuiltinType::UInt32, {Scalar(std::uint32_t(0))});
            else
                dv.value = Variant();
            break;
        case 17:
        case 18:
            if (!variable)
                return bad_attribute();
            dv.value = Variant::of(n->access_level);
            break;
        case 19:
            if (!variable)
                return bad_attribute();
            dv.value = Variant::of(0.0);
            break;
        case ATTRIBUTE_HISTORIZING:
            if (!variable)
                return bad_attribute();
            dv.value = Variant::of(false);
            break;
        default: return bad_attribute();
        }
        return dv;
    }

    static DataValue bad_attribute()
    {
        DataValue dv;
        dv.status = status::BadAttributeIdInvalid;
        return dv;
    }

    void dispatch(Connection& c, std::uint32_t id, const ReadRequest& r)
    {
        const std::optional<std::uint32_t> handle = operations_for(c, id, r, r.nodes_to_read.size());
        if (!handle)
            return;
        if (r.max_age < 0 || r.timestamps_to_return < TimestampsToReturn::Source ||
            r.timestamps_to_return > TimestampsToReturn::Neither)
            return fault(c, id, *handle, StatusCode{0x802B0000u});
        respond_each<ReadResponse>(c, id, *handle, r.nodes_to_read, [this, &r](const ReadValueId& rv) {
            return read_attribute(rv, r.timestamps_to_return);
        });
    }

    // --- Write

    // The server's own checks of a client write; on Good, *converted holds
    // the value in the node's type.
    StatusCode check_write(const WriteValue& wv, Variant* converted)
    {
        Node* n = find(wv.node_id);
        if (!n)
            return status::BadNodeIdUnknown;
        if (wv.attribute_id != ATTRIBUTE_VALUE) {
            const DataValue probe = read_attribute(ReadValueId{wv.node_id, wv.attribute_id, {}, {}},
                                                   TimestampsToReturn::Neither);
            return probe.status_or_good().is_bad() ? probe.status_or_good() : status::BadNotWritable;
        }
        if (n->node_class != NodeClass::Variable)
            return status::BadAttributeIdInvalid;
        if (!wv.index_range.isEmpty())
            return status::BadWriteNotSupported;
        if (!(n->access_level & ACCESS_WRITE) || n->id.ns == 0)
            return status::BadNotWritable;
        if (!wv.value.value || wv.value.value->is_null())
            return status::BadTypeMismatch;
        std::optional<Variant> v =
            convert_losslessly(*wv.value.value, static_cast<BuiltinType>(n->data_type.numeric));
        if (!v || v->is_array != (n->value_rank >= 1))
            return status::BadTypeMismatch;
        *converted = std::move(*v);
        return status::Good;
    }

    // A client's Write. With a write handler nothing is stored here: each
    // item that passes the checks is asked of the owner, and the answer waits
    // for the verdicts, so the client learns whether the value was taken.
    void dispatch(Connection& c, std::uint32_t id, const WriteRequest& r)
    {
        const std::optional<std::uint32_t> handle = operations_for(c, id, r, r.nodes_to_write.size());
        if (!handle)
            return;
        PendingWrite p;
        p.response.response_header = response_header(*handle);
        p.response.results.reserve(r.nodes_to_write.size());
        p.waiting.assign(r.nodes_to_write.size(), false);
        std::vector<std::pair<std::size_t, Variant>> asked;
        for (std::size_t i = 0; i < r.nodes_to_write.size(); ++i) {
            const WriteValue& wv = r.nodes_to_write[i];
            Variant v;
            StatusCode result = check_write(wv, &v);
            if (result.is_good() && write_handler) {
                p.waiting[i] = true;
                asked.emplace_back(i, std::move(v));
            } else if (result.is_good()) {
                result = set_value(wv.node_id, v);
            }
            p.response.results.push_back(result);
        }
        if (asked.empty())
            return respond(c, id, p.response);
        if (pending_write_items + asked.size() > settings.max_pending_writes)
            return fault(c, id, *handle, status::BadTooManyOperations);
        p.connection = c.id;
        p.request_id = id;
        p.left = asked.size();
        p.deadline = Clock::now() + settings.write_verdict_timeout;
        const std::uint64_t write_id = next_write_id++;
        pending_writes.emplace(write_id, std::move(p));
        pending_write_items += asked.size();
        for (auto& [item, value] : asked) {
            // A structured binding is copied into a plain name: clang 14
            // cannot capture one.
            const auto index = item;
            WriteReply reply = [weak = self, write_id, index](StatusCode verdict) {
                if (auto impl = weak.lock())
                    impl->post_task([raw = impl.get(), write_id, index, verdict] {
                        raw->write_decided(write_id, index, verdict);
                    });
            };
            try {
                write_handler(r.nodes_to_write[index].node_id, value, std::move(reply));
            } catch (...) {
                write_decided(write_id, index, status::BadInternalError);
            }
        }
    }

    void post_task(std::function<void()> task)
    {
        if (!running.load() || stop_requested.load())
            return;
        {
            std::lock_guard lock(tasks_mutex);
            tasks.push_back(std::move(task));
        }
        wake();
    }

    void write_decided(std::uint64_t write_id, std::size_t index, StatusCode verdict)
    {
        auto it = pending_writes.find(write_id);
        if (it == pending_writes.end() || index >= it->second.waiting.size() || !it->second.waiting[index])
            return;
        PendingWrite& p = it->second;
        p.waiting[index] = false;
        p.response.results[index] = verdict;
        --p.left;
        --pending_write_items;
        if (p.left == 0)
            finish_write(it);
    }

    // Answers a Write whose verdicts are all in, on its connection if that
    // is still open.
    void finish_write(std::map<std::uint64_t, PendingWrite>::iterator it)
    {
        PendingWrite& p = it->second;
        if (auto conn = connections.find(p.connection); conn != connections.end() && conn->second.fd >= 0) {
            p.response.response_header.timestamp = DateTime::now();
            respond(conn->second, p.request_id, p.response);
        }
        pending_writes.erase(it);
    }

    // Writes whose verdict did not come in time are answered BadTimeout for
    // the items still waiting.
    // Answers the writes whose verdicts are overdue; lowers `wake` to the
    // deadline of the earliest still waiting, so that one is answered on time.
    void expire_pending_writes(Clock::time_point now, Clock::time_point& wake)
    {
        for (auto it = pending_writes.begin(); it != pending_writes.end();) {
            auto next = std::next(it);
            PendingWrite& p = it->second;
            if (p.deadline <= now) {
                for (std::size_t i = 0; i < p.waiting.size(); ++i)
                    if (p.waiting[i])
                        p.response.results[i] = status::BadTimeout;
                pending_write_items -= p.left;
                finish_write(it);
            } else {
                wake = std::min(wake, p.deadline);
            }
            it = next;
        }
    }

    // --- Browse

    BrowseResult browse_one(const BrowseDescription& d)
    {
        BrowseResult result;
        const Node* n = find(d.node_id);
        if (!n) {
            result.status_code = status::BadNodeIdUnknown;
            return result;
        }
        if (d.browse_direction < BrowseDirection::Forward || d.browse_direction > BrowseDirection::Both) {
            result.status_code = status::BadBrowseDirectionInvalid;
            return result;
        }
        if (!d.reference_type_id.is_null() && !known_reference_type(d.reference_type_id)) {
            result.status_code = status::BadReferenceTypeIdInvalid;
            return result;
        }
        for (const Reference& ref : n->references) {
            if (ref.forward ? d.browse_direction == BrowseDirection::Inverse
                            : d.browse_direction == BrowseDirection::Forward)
                continue;
            if (!reference_matches(d.reference_type_id, d.include_subtypes, ref.type))
                continue;
            const Node* target = find(ref.target);
            const NodeClass cls = target ? target->node_class : NodeClass::ObjectType;
            if (d.node_class_mask != 0 && !(d.node_class_mask & static_cast<std::uint32_t>(cls)))
                continue;
            ReferenceDescription rd;
            const std::uint32_t mask = d.result_mask;
            if (mask & 1)
                rd.reference_type_id = ref.type;
            rd.is_forward = ref.forward;
            rd.node_id.node_id = ref.target;
            if (target) {
                if (mask & 4)
                    rd.node_class = cls;
                if (mask & 8)
                    rd.browse_name = target->browse_name;
                if (mask & 16)
                    rd.display_name = target->display_name;
                if (mask & 32)
                    rd.type_definition.node_id = target->type_definition;
            }
            result.references.push_back(std::move(rd));
        }
        return result;
    }

    void dispatch(Connection& c, std::uint32_t id, const BrowseRequest& r)
    {
        const std::optional<std::uint32_t> handle = operations_for(c, id, r, r.nodes_to_browse.size());
        if (!handle)
            return;
        if (!r.view.view_id.is_null())
            return fault(c, id, *handle, StatusCode{0x80490000u});  // BadViewIdUnknown
        // Every reference fits one answer: no continuation points are made.
        respond_each<BrowseResponse>(c, id, *handle, r.nodes_to_browse,
                                     [this](const BrowseDescription& d) { return browse_one(d); });
    }

    void dispatch(Connection& c, std::uint32_t id, const BrowseNextRequest& r)
    {
        const std::optional<std::uint32_t> handle = operations_for(c, id, r, r.continuation_points.size());
        if (!handle)
            return;
        respond_each<BrowseNextResponse>(c, id, *handle, r.continuation_points, [](const auto&) {
            BrowseResult b;
            b.status_code = status::BadContinuationPointInvalid;
            return b;
        });
    }

    void dispatch(Connection& c, std::uint32_t id, const TranslateBrowsePathsToNodeIdsRequest& r)
    {
        const std::optional<std::uint32_t> handle = operations_for(c, id, r, r.browse_paths.size());
        if (!handle)
            return;
        respond_each<TranslateBrowsePathsToNodeIdsResponse>(c, id, *handle, r.browse_paths,
                                                            [this](const BrowsePath& p) { return translate(p); });
    }

    BrowsePathResult translate(const BrowsePath& p)
    {
        BrowsePathResult result;
        if (!find(p.starting_node)) {
            result.status_code = status::BadNodeIdUnknown;
            return result;
        }
        if (p.relative_path.elements.empty()) {
            result.status_code = status::BadNothingToDo;
            return result;
        }
        std::vector<NodeId> current{p.starting_node};
        for (const RelativePathElement& e : p.relative_path.elements) {
            if (e.target_name.name.isEmpty()) {
                result.status_code = status::BadBrowseNameInvalid;
                return result;
            }
            std::vector<NodeId> next;
            for (const NodeId& from : current) {
                const Node* n = find(from);
                if (!n)
                    continue;
                for (const Reference& ref : n->references) {
                    if (ref.forward == e.is_inverse)
                        continue;
                    const NodeId wanted = e.reference_type_id.is_null() ? ns0(REF_HIERARCHICAL)
                                                                        : e.reference_type_id;
                    if (!reference_matches(wanted, e.include_subtypes, ref.type))
                        continue;
                    const Node* t = find(ref.target);
                    if (t && t->browse_name == e.target_name)
                        next.push_back(t->id);
                }
            }
            if (next.empty()) {
                result.status_code = status::BadNoMatch;
                return result;
            }
            current = std::move(next);
        }
        for (const NodeId& t : current)
            result.targets.push_back(BrowsePathTarget{ExpandedNodeId{t, QString(), 0}, 0xFFFFFFFFu});
        return result;
    }

    // --- Subscriptions

    double revise_interval(double requested) const
    {
        if (!(requested >= settings.min_publishing_interval_ms))
            return settings.min_publishing_interval_ms;
        return std::min(requested, 3'600'000.0);
    }

    void revise_counts(Subscription& s, std::uint32_t lifetime, std::uint32_t keep_alive)
    {
        s.max_keep_alive = keep_alive == 0 ? 10 : std::min<std::uint32_t>(keep_alive, 10'000);
        s.lifetime_count = std::max<std::uint32_t>(lifetime == 0 ? 60 : lifetime, 3 * s.max_keep_alive);
        s.lifetime_count = std::min<std::uint32_t>(s.lifetime_count, 100'000);
    }

    void dispatch(Connection& c, std::uint32_t id, const CreateSubscriptionRequest& r)
    {
        Session* session = session_for(c, id, r.request_header);
        if (!session)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        if (subscriptions.size() >= settings.max_subscriptions)
            return fault(c, id, handle, status::BadTooManySubscriptions);
        Subscription s;
        s.id = next_subscription_id++;
        s.session = node_key(session->token);
        s.interval_ms = revise_interval(r.requested_publishing_interval);
        revise_counts(s, r.requested_lifetime_count, r.requested_max_keep_alive_count);
        s.max_notifications = r.max_notifications_per_publish;
        s.enabled = r.publishing_enabled;
        s.next_due = Clock::now() + milliseconds(static_cast<std::int64_t>(s.interval_ms));
        CreateSubscriptionResponse resp;
        resp.response_header = response_header(handle);
        resp.subscription_id = s.id;
        resp.revised_publishing_interval = s.interval_ms;
        resp.revised_lifetime_count = s.lifetime_count;
        resp.revised_max_keep_alive_count = s.max_keep_alive;
        session->subscriptions.push_back(s.id);
        subscriptions.emplace(s.id, std::move(s));
        respond(c, id, resp);
    }

    // The subscription of this session, or a fault.
    Subscription* subscription_for(Connection& c, std::uint32_t id, const Session& session,
                                   std::uint32_t handle, std::uint32_t sub_id)
    {
        auto it = subscriptions.find(sub_id);
        if (it == subscriptions.end() || it->second.session != node_key(session.token)) {
            fault(c, id, handle, status::BadSubscriptionIdInvalid);
            return nullptr;
        }
        return &it->second;
    }

    // The subscription a request names, of the request's own session; the
    // fault is sent when there is none.
    template <class Request>
    Subscription* request_subscription(Connection& c, std::uint32_t id, const Request& r)
    {
        Session* session = session_for(c, id, r.request_header);
        return session ? subscription_for(c, id, *session, r.request_header.request_handle, r.subscription_id)
                       : nullptr;
    }

    // The subscription a request on monitored items names, once it and the
    // request's count of `n` operations passed; null when a fault was sent
    // instead.
    template <class Request>
    Subscription* item_operations_for(Connection& c, std::uint32_t id, const Request& r, std::size_t n)
    {
        Subscription* s = request_subscription(c, id, r);
        if (!s || !operations_ok(c, id, r.request_header.request_handle, n))
            return nullptr;
        return s;
    }

    // TimestampsToReturn within its range; BadTimestampsToReturnInvalid is
    // sent otherwise.
    bool timestamps_ok(Connection& c, std::uint32_t id, std::uint32_t handle, TimestampsToReturn t)
    {
        if (t >= TimestampsToReturn::Source && t <= TimestampsToReturn::Neither)
            return true;
        fault(c, id, handle, StatusCode{0x802B0000u});
        return false;
    }

    void dispatch(Connection& c, std::uint32_t id, const ModifySubscriptionRequest& r)
    {
        Subscription* s = request_subscription(c, id, r);
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        s->interval_ms = revise_interval(r.requested_publishing_interval);
        revise_counts(*s, r.requested_lifetime_count, r.requested_max_keep_alive_count);
        s->max_notifications = r.max_notifications_per_publish;
        ModifySubscriptionResponse resp;
        resp.response_header = response_header(handle);
        resp.revised_publishing_interval = s->interval_ms;
        resp.revised_lifetime_count = s->lifetime_count;
        resp.revised_max_keep_alive_count = s->max_keep_alive;
        respond(c, id, resp);
    }

    // One status per subscription id of the request: `fn` runs on each that
    // is this session's, the others are BadSubscriptionIdInvalid.
    template <class Response, class Request, class Fn>
    void for_each_subscription(Connection& c, std::uint32_t id, const Request& r, Fn&& fn)
    {
        Session* session = session_for(c, id, r.request_header);
        if (!session)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        if (!operations_ok(c, id, handle, r.subscription_ids.size()))
            return;
        const QString owner = node_key(session->token);
        respond_each<Response>(c, id, handle, r.subscription_ids, [this, &owner, &fn](std::uint32_t sub) -> StatusCode {
            auto it = subscriptions.find(sub);
            if (it == subscriptions.end() || it->second.session != owner)
                return status::BadSubscriptionIdInvalid;
            fn(it->second);
            return status::Good;
        });
    }

    void dispatch(Connection& c, std::uint32_t id, const SetPublishingModeRequest& r)
    {
        for_each_subscription<SetPublishingModeResponse>(
            c, id, r, [&r](Subscription& s) { s.enabled = r.publishing_enabled; });
    }

    void delete_subscription(std::uint32_t sub_id, bool unlink_session)
    {
        auto it = subscriptions.find(sub_id);
        if (it == subscriptions.end())
            return;
        for (const auto& [item_id, item] : it->second.items) {
            if (Node* n = find(item.node))
                std::erase(n->watchers, std::make_pair(sub_id, item_id));
            --item_count;
        }
        if (unlink_session) {
            auto s = sessions.find(it->second.session);
            if (s != sessions.end())
                std::erase(s->second.subscriptions, sub_id);
        }
        subscriptions.erase(it);
    }

    void dispatch(Connection& c, std::uint32_t id, const DeleteSubscriptionsRequest& r)
    {
        for_each_subscription<DeleteSubscriptionsResponse>(
            c, id, r, [this](Subscription& s) { delete_subscription(s.id, true); });
    }

    MonitoredItemCreateResult create_item(Subscription& s, const MonitoredItemCreateRequest& req,
                                          TimestampsToReturn ts)
    {
        MonitoredItemCreateResult result;
        Node* n = find(req.item_to_monitor.node_id);
        if (!n) {
            result.status_code = status::BadNodeIdUnknown;
            return result;
        }
        if (req.item_to_monitor.attribute_id != ATTRIBUTE_VALUE || n->node_class != NodeClass::Variable) {
            result.status_code = status::BadAttributeIdInvalid;
            return result;
        }
        if (!req.item_to_monitor.index_range.isEmpty()) {
            result.status_code = status::BadIndexRangeInvalid;
            return result;
        }
        if (req.monitoring_mode < MonitoringMode::Disabled || req.monitoring_mode > MonitoringMode::Reporting) {
            result.status_code = status::BadMonitoringModeInvalid;
            return result;
        }
        if (item_count >= settings.max_monitored_items) {
            result.status_code = status::BadTooManyMonitoredItems;
            return result;
        }
        MonitoredItem item;
        item.id = next_item_id++;
        item.client_handle = req.requested_parameters.client_handle;
        item.node = n->id;
        item.mode = req.monitoring_mode;
        item.queue_size = std::clamp<std::uint32_t>(req.requested_parameters.queue_size, 1, 100);
        item.discard_oldest = req.requested_parameters.discard_oldest;
        item.timestamps = ts;
        result.status_code = status::Good;
        result.monitored_item_id = item.id;
        // Values are pushed to the items as they change; nothing is sampled.
        result.revised_sampling_interval = req.requested_parameters.sampling_interval < 0
                                               ? s.interval_ms
                                               : req.requested_parameters.sampling_interval;
        result.revised_queue_size = item.queue_size;
        auto placed = s.items.emplace(item.id, std::move(item));
        ++item_count;
        n->watchers.emplace_back(s.id, result.monitored_item_id);
        // Every new item reports the value it starts with.
        enqueue(s, placed.first->second, current_value(*n));
        return result;
    }

    void dispatch(Connection& c, std::uint32_t id, const CreateMonitoredItemsRequest& r)
    {
        Subscription* s = item_operations_for(c, id, r, r.items_to_create.size());
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        if (!timestamps_ok(c, id, handle, r.timestamps_to_return))
            return;
        respond_each<CreateMonitoredItemsResponse>(c, id, handle, r.items_to_create,
                                                   [this, s, &r](const MonitoredItemCreateRequest& req) {
                                                       return create_item(*s, req, r.timestamps_to_return);
                                                   });
    }

    void dispatch(Connection& c, std::uint32_t id, const ModifyMonitoredItemsRequest& r)
    {
        Subscription* s = item_operations_for(c, id, r, r.items_to_modify.size());
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        if (!timestamps_ok(c, id, handle, r.timestamps_to_return))
            return;
        respond_each<ModifyMonitoredItemsResponse>(
            c, id, handle, r.items_to_modify, [s, &r](const MonitoredItemModifyRequest& m) {
                MonitoredItemModifyResult result;
                auto it = s->items.find(m.monitored_item_id);
                if (it == s->items.end()) {
                    result.status_code = status::BadMonitoredItemIdInvalid;
                    return result;
                }
                MonitoredItem& item = it->second;
                item.client_handle = m.requested_parameters.client_handle;
                item.queue_size = std::clamp<std::uint32_t>(m.requested_parameters.queue_size, 1, 100);
                item.discard_oldest = m.requested_parameters.discard_oldest;
                item.timestamps = r.timestamps_to_return;
                while (item.queue.size() > item.queue_size)
                    item.queue.pop_front();
                result.status_code = status::Good;
                result.revised_sampling_interval = m.requested_parameters.sampling_interval < 0
                                                       ? s->interval_ms
                                                       : m.requested_parameters.sampling_interval;
                result.revised_queue_size = item.queue_size;
                return result;
            });
    }

    void dispatch(Connection& c, std::uint32_t id, const SetMonitoringModeRequest& r)
    {
        Subscription* s = item_operations_for(c, id, r, r.monitored_item_ids.size());
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        if (r.monitoring_mode < MonitoringMode::Disabled || r.monitoring_mode > MonitoringMode::Reporting)
            return fault(c, id, handle, status::BadMonitoringModeInvalid);
        respond_each<SetMonitoringModeResponse>(
            c, id, handle, r.monitored_item_ids, [s, &r](std::uint32_t item_id) -> StatusCode {
                auto it = s->items.find(item_id);
                if (it == s->items.end())
                    return status::BadMonitoredItemIdInvalid;
                MonitoredItem& item = it->second;
                item.mode = r.monitoring_mode;
                if (item.mode == MonitoringMode::Disabled) {
                    item.queue.clear();
                    if (item.pending) {
                        item.pending = false;
                        std::erase(s->pending, item_id);
                    }
                } else if (item.mode == MonitoringMode::Reporting && !item.queue.empty() && !item.pending) {
                    item.pending = true;
                    s->pending.push_back(item_id);
                }
                return status::Good;
            });
    }

    void dispatch(Connection& c, std::uint32_t id, const DeleteMonitoredItemsRequest& r)
    {
        Subscription* s = item_operations_for(c, id, r, r.monitored_item_ids.size());
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        respond_each<DeleteMonitoredItemsResponse>(
            c, id, handle, r.monitored_item_ids, [this, s](std::uint32_t item_id) -> StatusCode {
                auto it = s->items.find(item_id);
                if (it == s->items.end())
                    return status::BadMonitoredItemIdInvalid;
                if (Node* n = find(it->second.node))
                    std::erase(n->watchers, std::make_pair(s->id, item_id));
                std::erase(s->pending, item_id);
                s->items.erase(it);
                --item_count;
                return status::Good;
            });
    }

    void dispatch(Connection& c, std::uint32_t id, const PublishRequest& r)
    {
        Session* session = session_for(c, id, r.request_header);
        if (!session)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        PendingPublish p;
        p.connection = c.id;
        p.request_id = id;
        p.request_handle = handle;
        if (r.subscription_acknowledgements.size() > settings.max_operations_per_request)
            return fault(c, id, handle, status::BadTooManyOperations);
        for (const SubscriptionAcknowledgement& ack : r.subscription_acknowledgements) {
            auto it = subscriptions.find(ack.subscription_id);
            if (it == subscriptions.end() || it->second.session != node_key(session->token)) {
                p.ack_results.push_back(status::BadSubscriptionIdInvalid);
                continue;
            }
            const auto n = std::erase_if(it->second.retransmission, [&](const NotificationMessage& m) {
                return m.sequence_number == ack.sequence_number;
            });
            p.ack_results.push_back(n ? status::Good : StatusCode{0x807A0000u});  // BadSequenceNumberUnknown
        }
        if (session->subscriptions.empty())
            return fault(c, id, handle, status::BadNoSubscription);
        if (session->publishes.size() >= settings.max_publish_requests) {
            // The oldest waiting request gives way, as clients expect.
            const PendingPublish old = session->publishes.front();
            session->publishes.pop_front();
            if (auto conn = connections.find(old.connection); conn != connections.end())
                fault(conn->second, old.request_id, old.request_handle, status::BadTooManyPublishRequests);
        }
        session->publishes.push_back(std::move(p));
        // A subscription that had values due and no request to carry them
        // answers at once.
        for (std::uint32_t sub : session->subscriptions) {
            auto it = subscriptions.find(sub);
            if (it != subscriptions.end() && it->second.late && !session->publishes.empty()) {
                it->second.late = false;
                publish(it->second, *session);
            }
        }
    }

    void dispatch(Connection& c, std::uint32_t id, const RepublishRequest& r)
    {
        Subscription* s = request_subscription(c, id, r);
        if (!s)
            return;
        const std::uint32_t handle = r.request_header.request_handle;
        for (const NotificationMessage& m : s->retransmission) {
            if (m.sequence_number == r.retransmit_sequence_number) {
                RepublishResponse resp;
                resp.response_header = response_header(handle);
                resp.notification_message = m;
                return respond(c, id, resp);
            }
        }
        fault(c, id, handle, status::BadMessageNotAvailable);
    }

    // Answers the session's oldest Publish with the subscription's waiting
    // values, or with a keep-alive when there are none.
    void publish(Subscription& s, Session& session)
    {
        while (!session.publishes.empty()) {
            PendingPublish p = std::move(session.publishes.front());
            session.publishes.pop_front();
            auto conn = connections.find(p.connection);
            if (conn == connections.end() || conn->second.fd < 0)
                continue;
            PublishResponse resp;
            resp.response_header = response_header(p.request_handle);
            resp.subscription_id = s.id;
            resp.results = std::move(p.ack_results);
            resp.notification_message.publish_time = DateTime::now();
            if (s.enabled && !s.pending.empty()) {
                DataChangeNotification dcn;
                const std::size_t cap = std::min<std::size_t>(
                    s.max_notifications == 0 ? settings.max_notifications_per_publish : s.max_notifications,
                    settings.max_notifications_per_publish);
                std::size_t used = 0;
                for (; used < s.pending.size() && dcn.monitored_items.size() < cap; ++used) {
                    auto it = s.items.find(s.pending[used]);
                    if (it == s.items.end())
                        continue;
                    MonitoredItem& item = it->second;
                    for (DataValue& dv : item.queue)
                        dcn.monitored_items.push_back(MonitoredItemNotification{item.client_handle, std::move(dv)});
                    item.queue.clear();
                    item.pending = false;
                }
                s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));
                resp.more_notifications = !s.pending.empty();
                resp.notification_message.sequence_number = s.next_sequence++;
                if (s.next_sequence == 0)
                    s.next_sequence = 1;
                resp.notification_message.notification_data.push_back(make_extension_object(dcn));
                s.retransmission.push_back(resp.notification_message);
                if (s.retransmission.size() > settings.max_retransmissions)
                    s.retransmission.pop_front();
            } else {
                // A keep-alive names the sequence number that comes next.
                resp.notification_message.sequence_number = s.next_sequence;
            }
            for (const NotificationMessage& m : s.retransmission)
                resp.available_sequence_numbers.push_back(m.sequence_number);
            s.keep_alive_counter = 0;
            s.lifetime_counter = 0;
            s.sent_first = true;
            respond(conn->second, p.request_id, resp);
            return;
        }
    }

    void tick(Subscription& s)
    {
        const auto interval = milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(s.interval_ms)));
        const auto now = Clock::now();
        s.next_due += interval;
        if (s.next_due <= now)
            s.next_due = now + interval;
        auto sit = sessions.find(s.session);
        if (sit == sessions.end())
            return;
        Session& session = sit->second;
        const bool has_request = !session.publishes.empty();
        const bool has_data = s.enabled && !s.pending.empty();
        if (has_request && (has_data || !s.sent_first || ++s.keep_alive_counter >= s.max_keep_alive)) {
            publish(s, session);
            return;
        }
        if (!has_request && (has_data || !s.sent_first))
            s.late = true;
        if (!has_request && ++s.lifetime_counter > s.lifetime_count)
            delete_subscription(s.id, true);
    }

    // Subscriptions due, lapsed sessions and channels; the next time due.
    Clock::time_point housekeeping()
    {
        const auto now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        std::vector<std::uint32_t> due;
        for (auto& [id, s] : subscriptions)
            if (s.next_due <= now)
                due.push_back(id);
        for (std::uint32_t id : due)
            if (auto it = subscriptions.find(id); it != subscriptions.end())
                tick(it->second);
        for (auto& [id, s] : subscriptions)
            next = std::min(next, s.next_due);
        std::vector<QString> lapsed;
        for (auto& [key, s] : sessions) {
            if (!s.activated) {
                const Clock::time_point deadline = s.created + settings.activation_timeout;
                if (now >= deadline) {
                    refused(Refusal::NotActivated, "a session was closed: it was not activated in time");
                    lapsed.push_back(key);
                    continue;
                }
                next = std::min(next, deadline);
            }
            if (now - s.last_seen > s.timeout && s.publishes.empty())
                lapsed.push_back(key);
        }
        for (const QString& key : lapsed)
            close_session(key);
        expire_pending_writes(now, next);
        for (auto& [id, c] : connections) {
            if (c.fd < 0)
                continue;
            if (c.channel_id == 0 && now - c.opened_at > settings.handshake_timeout) {
                drop(c);
                continue;
            }
            if (c.channel_id != 0 && now > c.token_expires) {
                drop(c);
                continue;
            }
            if (c.channel_id == 0)
                next = std::min(next, c.opened_at + settings.handshake_timeout);
            if (c.channel_id != 0 && !has_live_session(c.id)) {
                const Clock::time_point deadline = c.sessionless_since + settings.session_wait;
                if (now >= deadline) {
                    refused(Refusal::NoSession, "a connection was closed: its channel activated no session in time");
                    drop(c);
                    continue;
                }
                next = std::min(next, deadline);
            }
            // A chunk that waits for room came in time.
            if (c.assembler && !c.assembler->empty() && !c.waiting_for_room) {
                const Clock::time_point deadline = c.last_chunk + settings.unfinished_timeout;
                if (now >= deadline) {
                    refused(Refusal::UnfinishedStalled,
                            "a connection was closed: its unfinished message stopped growing");
                    send_error(c, status::BadTimeout,
                               QStringLiteral("no chunk of the unfinished message for %1 ms")
                                   .arg(settings.unfinished_timeout.count()));
                    continue;
                }
                next = std::min(next, deadline);
            }
            if (!c.out.isEmpty()) {
                const Clock::time_point deadline = c.send_progress + settings.send_timeout;
                if (now >= deadline) {
                    refused(Refusal::Stalled, "a connection was closed: it took none of its answers in time");
                    drop(c);
                    continue;
                }
                next = std::min(next, deadline);
            }
        }
        reap();
        return next;
    }
};

Server::Server(ServerSettings settings) : impl_(std::make_shared<Impl>(std::move(settings)))
{
    impl_->self = impl_;
}

Server::~Server()
{
    stop();
}

std::uint16_t Server::add_namespace(const QString& uri)
{
    impl_->namespaces.push_back(uri);
    return static_cast<std::uint16_t>(impl_->namespaces.size() - 1);
}

NodeId Server::add_folder(const NodeId& parent, std::uint16_t ns, const QString& name)
{
    if (!impl_->find(parent))
        throw std::invalid_argument("unknown parent node " + parent.to_string().toStdString());
    const NodeId id = NodeId::make_numeric(impl_->next_folder_id++, ns);
    Node& n = impl_->add_node(id, NodeClass::Object, name, ns, ns0(ID_FOLDER_TYPE));
    n.description = n.display_name;
    impl_->link(parent, REF_ORGANIZES, id);
    return id;
}

void Server::add_variable(const NodeId& parent, const NodeId& id, const QString& name,
                          const Variant& initial, bool writable)
{
    if (!impl_->find(parent))
        throw std::invalid_argument("unknown parent node " + parent.to_string().toStdString());
    if (impl_->find(id))
        throw std::invalid_argument("node " + id.to_string().toStdString() + " exists");
    const int t = static_cast<int>(initial.type);
    if (initial.is_null() || t > static_cast<int>(BuiltinType::LocalizedText))
        throw std::invalid_argument("the value of " + name.toStdString() + " has no OPC UA type");
    Node& n = impl_->add_node(id, NodeClass::Variable, name, id.ns, ns0(ID_BASE_DATA_VARIABLE_TYPE));
    n.description = n.display_name;
    n.value.value = initial;
    n.value.source_timestamp = n.value.server_timestamp = DateTime::now();
    n.data_type = ns0(static_cast<std::uint32_t>(initial.type));
    n.value_rank = initial.is_array ? 1 : -1;
    n.access_level = writable ? (ACCESS_READ | ACCESS_WRITE) : ACCESS_READ;
    impl_->link(parent, REF_HAS_COMPONENT, id);
}

void Server::set_write_handler(WriteHandler handler)
{
    impl_->write_handler = std::move(handler);
}

void Server::start()
{
    Impl& d = *impl_;
    if (d.running.load())
        return;
    d.bind_and_listen();
    const ServerSettings& s = d.settings;
    log().info("listening on port %d: at most %d connections and %d sessions (%d per connection), "
               "%d connections and %d sessions from one client address; a channel activates a "
               "session within %d ms, a session is activated within %d ms and kept %d to %d ms; "
               "a connection with more than %d bytes of answers unsent is not read, and is closed "
               "when they make no progress for %d ms; a message is at most %d bytes before its "
               "connection has a session, and unfinished messages at most %d bytes together and %d "
               "from one client address, each dropped after %d ms without a chunk and, after %d ms "
               "without bytes, counted as stopped, giving way to one that grows",
               d.bound_port, s.max_connections, s.max_sessions, s.max_sessions_per_connection,
               s.max_connections_per_peer, s.max_sessions_per_peer, s.session_wait.count(),
               s.activation_timeout.count(), s.min_session_timeout_ms, s.max_session_timeout_ms,
               s.max_unsent_output, s.send_timeout.count(), s.max_message_without_session,
               s.max_unfinished_bytes, s.max_unfinished_bytes_per_peer, s.unfinished_timeout.count(),
               s.unfinished_stopped_after.count());
    d.start_time = DateTime::now();
    d.stop_requested = false;
    d.running = true;
    auto done = std::make_shared<std::promise<void>>();
    d.finished = done->get_future();
    std::shared_ptr<Impl> keep = impl_;
    d.thread = std::thread([keep, done] {
        keep->run();
        keep->running = false;
        done->set_value();
    });
}

void Server::stop(std::chrono::milliseconds wait) noexcept
{
    Impl& d = *impl_;
    if (!d.thread.joinable())
        return;
    d.stop_requested = true;
    d.wake();
    if (d.finished.wait_for(wait) == std::future_status::ready) {
        d.thread.join();
        d.close_fds();
    } else {
        // The thread keeps its own reference to the state and ends later.
        d.thread.detach();
    }
    d.running = false;
    std::lock_guard lock(d.tasks_mutex);
    d.tasks.clear();
}

bool Server::running() const noexcept
{
    return impl_->running.load();
}

std::uint16_t Server::port() const noexcept
{
    return impl_->bound_port;
}

ServerLoad Server::load() const noexcept
{
    const Impl& d = *impl_;
    return ServerLoad{d.load_connections.load(), d.load_sessions.load(), d.load_unsent.load(),
                      d.load_paused.load(), d.load_unfinished.load()};
}

void Server::post(std::function<void()> task)
{
    impl_->post_task(std::move(task));
}

StatusCode Server::set_value(const NodeId& id, const Variant& value)
{
    return impl_->set_value(id, value);
}

StatusCode Server::set_unavailable(const NodeId& id, StatusCode why)
{
    return impl_->set_unavailable(id, why);
}

std::optional<Variant> Server::value_of(const NodeId& id) const
{
    const Node* n = impl_->find(id);
    if (!n || n->node_class != NodeClass::Variable)
        return std::nullopt;
    return n->value.value;
}

}  // namespace hmi::comms::ua
