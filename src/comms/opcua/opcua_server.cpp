#include "comms/opcua/opcua_server.h"

#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_value.h"
#include "core/error_log.h"

#include <algorithm>
#include <map>
#include <set>

namespace hmi::comms {

const QString OpcUaServerService::NAMESPACE_URI = QStringLiteral("urn:tornelo:opcua-server:tags");
const QString OpcUaServerService::ENDPOINT_PATH = QStringLiteral("/tornelo/server/");

namespace {

Logger& log()
{
    return get_logger(u"comms.OpcUaServerService");
}

using Holds = OpcUaServerService::Holds;
using WriteVerdict = OpcUaServerService::WriteVerdict;

// The node type of what the project holds; Null: by the value's kind.
ua::BuiltinType node_type_of(Holds holds)
{
    switch (holds) {
    case Holds::Bool: return ua::BuiltinType::Boolean;
    case Holds::Integer: return ua::BuiltinType::Int64;
    case Holds::Real: return ua::BuiltinType::Double;
    case Holds::Text: return ua::BuiltinType::String;
    case Holds::ByValue: break;
    }
    return ua::BuiltinType::Null;
}

// The variant of a value for a node of `type` that holds `elements` (0: one
// value, N: a list of at most N), converted without loss; a String node
// takes any single value as its text. Nullopt, with *error, for a value of
// another shape: the node would refuse it. A node of type Null takes the
// value's own kind and shape.
std::optional<ua::Variant> node_value(const Value& value, ua::BuiltinType type, qsizetype elements,
                                      QString* error)
{
    const bool array = elements > 0;
    if (type != ua::BuiltinType::Null &&
        (value.is_list() != array || (array && value.as_list().size() > elements))) {
        if (error)
            *error = array ? QStringLiteral("%1 is not a list of at most %2 values").arg(log_quote(value)).arg(elements)
                           : QStringLiteral("%1 is not a single value").arg(log_quote(value));
        return std::nullopt;
    }
    if (type == ua::BuiltinType::String && (array || (!value.is_null() && !value.is_container())))
        return opcua::to_variant(value, {ua::BuiltinType::String, array}, error);
    std::optional<ua::Variant> v = opcua::to_variant(value, {}, error);
    if (!v || type == ua::BuiltinType::Null || v->type == type)
        return v;
    std::optional<ua::Variant> converted = ua::convert_losslessly(*v, type);
    if (!converted && error)
        *error = QStringLiteral("%1 does not fit the node's type").arg(log_quote(value));
    return converted;
}

// The starting value of a node whose tag has none yet, or one it cannot
// hold: its type's zero, N zeros for an array of N, so that the node has the
// tag's type and shape from the start. Null for a tag of no declared type.
std::optional<ua::Variant> zero_variant(Holds holds, qsizetype elements)
{
    std::optional<ua::Variant> zero = node_value(OpcUaServerService::zero_of(holds), node_type_of(holds), 0, nullptr);
    if (!zero || elements <= 0)
        return zero;
    return ua::Variant::array_of(zero->type, std::vector<ua::Scalar>(std::size_t(elements), zero->scalar));
}

ua::StatusCode status_of(WriteVerdict verdict)
{
    switch (verdict) {
    case WriteVerdict::Accepted: return ua::status::Good;
    case WriteVerdict::UnknownTag: return ua::status::BadNodeIdUnknown;
    case WriteVerdict::NotWritable: return ua::status::BadNotWritable;
    case WriteVerdict::TypeMismatch: return ua::status::BadTypeMismatch;
    case WriteVerdict::OutOfRange: return ua::status::BadOutOfRange;
    case WriteVerdict::NotDelivered: return ua::status::BadCommunicationError;
    case WriteVerdict::Failed: break;
    }
    return ua::status::BadInternalError;
}

}  // namespace

// One start's server and its tag tables; immutable once the server runs,
// so update_tag reads them without a lock.
struct OpcUaServerService::Run {
    std::unique_ptr<ua::Server> server;
    std::uint16_t ns = 2;
    std::map<QString, ua::NodeId> node_by_tag;
    std::map<QString, Holds> holds;          // by tag
    std::map<QString, qsizetype> elements;   // by tag: 0 one value, N an array of N
    std::map<QString, QString> tag_by_node;  // NodeId text -> tag
    // The tags whose last value the node could not hold, on the server's
    // thread only: a tag that keeps failing is logged once, not at every
    // update.
    std::shared_ptr<std::set<QString>> unservable = std::make_shared<std::set<QString>>();
};

OpcUaServerService::OpcUaServerService(WriteCallback on_write) : on_write_(std::move(on_write)) {}

OpcUaServerService::~OpcUaServerService()
{
    stop();
}

Value OpcUaServerService::zero_of(Holds holds)
{
    switch (holds) {
    case Holds::Bool: return Value(false);
    case Holds::Real: return Value(0.0);
    case Holds::Text: return Value(QString(""));
    case Holds::Integer:
    case Holds::ByValue: break;
    }
    return Value(0);
}

bool OpcUaServerService::start(const std::vector<ExposedTag>& tags, int port)
{
    if (is_running())
        stop();
    {
        std::lock_guard lock(mutex_);
        start_error_.clear();
    }
    auto run = std::make_shared<Run>();
    try {
        if (port < 0 || port > 65535)
            throw std::runtime_error("invalid port " + std::to_string(port));
        ua::ServerSettings settings;
        settings.port = static_cast<std::uint16_t>(port);
        settings.path = ENDPOINT_PATH;
        settings.bind_address = bind_address_;
        run->server = std::make_unique<ua::Server>(settings);
        ua::Server& server = *run->server;
        run->ns = server.add_namespace(NAMESPACE_URI);
        const ua::NodeId folder =
            server.add_folder(ua::NodeId::make_numeric(85), run->ns, QStringLiteral("Tags"));
        for (const ExposedTag& tag : tags) {
            const ua::BuiltinType declared = node_type_of(tag.holds);
            const qsizetype elements = std::max<qsizetype>(tag.elements, 0);
            QString error;
            std::optional<ua::Variant> v = tag.value.is_null() ? zero_variant(tag.holds, elements)
                                                               : node_value(tag.value, declared, elements, &error);
            // A value the node cannot hold: the node keeps the tag's type
            // and shape, and serves no value until the tag has one it can.
            bool unservable = false;
            if (!v && declared != ua::BuiltinType::Null) {
                log().warning("tag '%s': value %s cannot be served (%s); it reads as BadTypeMismatch until its "
                              "value can",
                              tag.name, log_quote(tag.value), error);
                v = zero_variant(tag.holds, elements);
                unservable = true;
            }
            if (!v)
                throw std::runtime_error(QStringLiteral("tag '%1': %2").arg(tag.name, error).toStdString());
            const ua::NodeId id = ua::NodeId::make_string(tag.name, run->ns);
            if (run->node_by_tag.count(tag.name))
                continue;  // named twice: one node
            server.add_variable(folder, id, tag.name, *v, !tag.read_only);
            if (unservable) {
                server.set_unavailable(id, ua::status::BadTypeMismatch);
                run->unservable->insert(tag.name);
            }
            run->node_by_tag.emplace(tag.name, id);
            run->holds.emplace(tag.name, tag.holds);
            run->elements.emplace(tag.name, elements);
            run->tag_by_node.emplace(id.to_string(), tag.name);
        }
        // Only the writes that passed the server's checks arrive here: the
        // Value, whole, converted to the node's type. The client's answer
        // waits for the callback's verdict.
        std::weak_ptr<Run> weak = run;
        WriteCallback on_write = on_write_;
        server.set_write_handler([weak, on_write](const ua::NodeId& node, const ua::Variant& variant,
                                                  const ua::WriteReply& reply) {
            auto r = weak.lock();
            QString tag;
            if (r)
                if (auto it = r->tag_by_node.find(node.to_string()); it != r->tag_by_node.end())
                    tag = it->second;
            if (tag.isNull() || !on_write)
                return reply(ua::status::BadNodeIdUnknown);
            // An array tag takes no more elements than it has.
            const qsizetype elements = r->elements.at(tag);
            std::optional<Value> value = opcua::to_value(variant, nullptr, elements > 0 ? elements : opcua::ANY_ELEMENTS);
            if (!value)
                return reply(ua::status::BadTypeMismatch);
            try {
                on_write(tag, *value, [reply](WriteVerdict verdict) { reply(status_of(verdict)); });
            } catch (const std::exception& e) {
                log().warning("on_write callback failed for '%s': %s", tag, e.what());
                reply(ua::status::BadInternalError);
            }
        });
        server.start();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        log().warning("start failed: %s", text);
        std::lock_guard lock(mutex_);
        start_error_ = text;
        return false;
    }
    std::lock_guard lock(mutex_);
    run_ = std::move(run);
    return true;
}

void OpcUaServerService::stop()
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        run = std::move(run_);
    }
    if (!run)
        return;
    run->server->stop(std::chrono::seconds(STOP_TIMEOUT_S));
    if (run->server->running())
        log().warning("stop() error: %s", "the server did not stop in time");
}

void OpcUaServerService::update_tag(const QString& tag, const Value& value)
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        run = run_;
    }
    if (!run)
        return;
    auto it = run->node_by_tag.find(tag);
    if (it == run->node_by_tag.end())
        return;
    QString error;
    std::optional<ua::Variant> v = node_value(value, node_type_of(run->holds.at(tag)), run->elements.at(tag), &error);
    ua::Server* server = run->server.get();
    // The node's value is set directly, not as a Write: an own update is
    // never taken for a client's write. A value the node cannot hold is
    // not served at all: the node's last value would be read as Good while
    // the tag holds another.
    server->post([server, unservable = run->unservable, id = it->second, tag, variant = std::move(v), error] {
        const ua::StatusCode s = variant ? server->set_value(id, *variant) : ua::status::BadTypeMismatch;
        if (s.is_good()) {
            unservable->erase(tag);
            return;
        }
        server->set_unavailable(id, ua::status::BadTypeMismatch);
        if (unservable->insert(tag).second)
            log().warning("update_tag('%s'): the value cannot be served (%s); the tag reads as BadTypeMismatch "
                          "until its value can",
                          tag, variant ? s.name() : error);
    });
}

bool OpcUaServerService::is_running() const
{
    std::lock_guard lock(mutex_);
    return run_ && run_->server->running();
}

QString OpcUaServerService::last_error() const
{
    std::lock_guard lock(mutex_);
    return start_error_;
}

int OpcUaServerService::port() const
{
    std::lock_guard lock(mutex_);
    return run_ ? run_->server->port() : 0;
}

}  // namespace hmi::comms
