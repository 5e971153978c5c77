#include "comms/opcua/opcua_server.h"

#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_value.h"
#include "core/error_log.h"

#include <map>

namespace hmi::comms {

const QString OpcUaServerService::NAMESPACE_URI = QStringLiteral("urn:tornelo:opcua-server:tags");
const QString OpcUaServerService::ENDPOINT_PATH = QStringLiteral("/tornelo/server/");

namespace {

Logger& log()
{
    return get_logger(u"comms.OpcUaServerService");
}

// The node type a declared tag type takes; Null when it gives none.
ua::BuiltinType node_type_of(const QString& data_type)
{
    const QString t = data_type.trimmed().toUpper();
    if (t == QLatin1String("BOOL"))
        return ua::BuiltinType::Boolean;
    if (t == QLatin1String("REAL") || t == QLatin1String("LREAL"))
        return ua::BuiltinType::Double;
    if (t == QLatin1String("STRING"))
        return ua::BuiltinType::String;
    static const char* const integers[] = {"SINT", "INT",  "DINT", "LINT",  "USINT", "UINT",
                                           "UDINT", "ULINT", "BYTE", "WORD", "DWORD", "LWORD",
                                           "DATE_TIME", "TIME"};
    for (const char* i : integers)
        if (t == QLatin1String(i))
            return ua::BuiltinType::Int64;
    return ua::BuiltinType::Null;
}

}  // namespace

// One start's server and its tag tables; immutable once the server runs,
// so update_tag reads them without a lock.
struct OpcUaServerService::Run {
    std::unique_ptr<ua::Server> server;
    std::uint16_t ns = 2;
    std::map<QString, ua::NodeId> node_by_tag;
    std::map<QString, QString> tag_by_node;  // NodeId text -> tag
};

OpcUaServerService::OpcUaServerService(WriteCallback on_write) : on_write_(std::move(on_write)) {}

OpcUaServerService::~OpcUaServerService()
{
    stop();
}

Value OpcUaServerService::zero_of(const QString& data_type)
{
    switch (node_type_of(data_type)) {
    case ua::BuiltinType::Boolean: return Value(false);
    case ua::BuiltinType::Double: return Value(0.0);
    case ua::BuiltinType::String: return Value(QString(""));
    default: return Value(0);
    }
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
            const ua::BuiltinType declared = node_type_of(tag.data_type);
            const Value value = tag.value.is_null() ? zero_of(tag.data_type) : tag.value;
            QString error;
            std::optional<ua::Variant> v = opcua::to_variant(value, {}, &error);
            if (!v)
                throw std::runtime_error(QStringLiteral("tag '%1': %2").arg(tag.name, error).toStdString());
            if (declared != ua::BuiltinType::Null && v->type != declared) {
                std::optional<ua::Variant> converted = ua::convert_losslessly(*v, declared);
                if (!converted) {
                    log().warning("tag '%s': value %s does not fit its type %s; it starts at zero",
                                  tag.name, value.repr(), tag.data_type);
                    converted = opcua::to_variant(zero_of(tag.data_type), {}, &error);
                }
                v = std::move(converted);
            }
            const ua::NodeId id = ua::NodeId::make_string(tag.name, run->ns);
            if (run->node_by_tag.count(tag.name))
                continue;  // named twice: one node
            server.add_variable(folder, id, tag.name, *v, !tag.read_only);
            run->node_by_tag.emplace(tag.name, id);
            run->tag_by_node.emplace(id.to_string(), tag.name);
        }
        // Only the writes the server accepted arrive here: the Value, whole,
        // converted to the node's type.
        std::weak_ptr<Run> weak = run;
        WriteCallback on_write = on_write_;
        server.set_write_hook([weak, on_write](const ua::NodeId& node, const ua::Variant& variant) {
            auto r = weak.lock();
            if (!r)
                return;
            auto it = r->tag_by_node.find(node.to_string());
            if (it == r->tag_by_node.end())
                return;
            QString error;
            std::optional<Value> value = opcua::to_value(variant, &error);
            if (!value)
                return;
            try {
                if (on_write)
                    on_write(it->second, *value);
            } catch (const std::exception& e) {
                log().warning("on_write callback failed for '%s': %s", it->second, e.what());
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
    std::optional<ua::Variant> v = opcua::to_variant(value, {}, &error);
    if (!v) {
        log().warning("update_tag('%s') write failed: %s", tag, error);
        return;
    }
    ua::Server* server = run->server.get();
    // The node's value is set directly, not as a Write: an own update is
    // never taken for a client's write.
    server->post([server, id = it->second, tag, variant = std::move(*v)] {
        const ua::StatusCode s = server->set_value(id, variant);
        if (s.is_bad())
            log().warning("update_tag('%s') write failed: %s", tag, s.name());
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
