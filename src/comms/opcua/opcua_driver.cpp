#include "comms/opcua/opcua_driver.h"

#include "comms/kit/driver_registry.h"
#include "core/error_log.h"
#include "core/pycompat.h"

#include <cmath>
#include <cstdio>

namespace hmi::comms {

using ua::Error;

namespace {

void print_line(const QString& line)
{
    std::fputs(qUtf8Printable(QStringLiteral("[OPC-UA] ") + line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString text_of(const std::exception& e)
{
    return QString::fromStdString(e.what());
}

// The kind of a bad status code, of a node or of a whole service.
DriverErrorKind status_kind(ua::StatusCode s)
{
    const std::uint32_t c = s.code & 0xFFFF0000u;
    namespace st = ua::status;
    if (c == st::BadNodeIdUnknown.code || c == st::BadNodeIdInvalid.code || c == st::BadAttributeIdInvalid.code
        || c == st::BadTcpEndpointUrlInvalid.code)
        return DriverErrorKind::BadAddress;
    if (c == st::BadNotSupported.code || c == st::BadServiceUnsupported.code || c == st::BadWriteNotSupported.code
        || c == st::BadProtocolVersionUnsupported.code)
        return DriverErrorKind::Unsupported;
    if (c == st::BadTimeout.code || c == st::BadRequestTimeout.code)
        return DriverErrorKind::Timeout;
    if (c == st::BadDecodingError.code || c == st::BadUnknownResponse.code || c == st::BadEncodingLimitsExceeded.code
        || c == st::BadTcpMessageTypeInvalid.code || c == st::BadTcpMessageTooLarge.code)
        return DriverErrorKind::Protocol;
    return DriverErrorKind::Refused;
}

// The kind of an exception of the client stack (or of anything else).
DriverErrorKind exception_kind(const std::exception& e)
{
    const auto* ua_error = dynamic_cast<const ua::Error*>(&e);
    if (!ua_error)
        return DriverErrorKind::Other;
    const DriverErrorKind kind = status_kind(ua_error->status());
    // A failed link is lost transport unless its status says more.
    if (ua_error->is_transport() && kind == DriverErrorKind::Refused)
        return DriverErrorKind::TransportLost;
    return kind;
}

}  // namespace

OpcUaDriver::OpcUaDriver(ua::ClientSettings client_defaults, std::shared_ptr<const Clock> clock)
    : BaseDriver(QStringLiteral("OpcUaDriver"), std::move(clock)),
      client_defaults_(std::move(client_defaults))
{
}

OpcUaDriver::~OpcUaDriver()
{
    _stop_poll_thread();
    std::shared_ptr<ua::Client> client;
    {
        std::lock_guard lock(client_mutex_);
        client = std::move(_client);
    }
    if (client)
        client->disconnect();
}

std::shared_ptr<ua::Client> OpcUaDriver::client() const
{
    std::lock_guard lock(client_mutex_);
    return _client;
}

double OpcUaDriver::backoff_seconds(double interval_s, int failed_cycles)
{
    return poll_pause_s(interval_s, failed_cycles, MAX_POLL_BACKOFF_S);
}

bool OpcUaDriver::report(DriverErrorKind kind, const char* op, const QString& tag, const QString& text, bool print)
{
    if (print)
        print_line(QStringLiteral("%1_tag %2: %3").arg(QLatin1String(op), tag, text));
    return _set_last_error(kind, QStringLiteral("%1 %2: %3").arg(QLatin1String(op), tag, text));
}

void OpcUaDriver::expect_value_shapes(const ValueShapes& elements_by_address)
{
    std::lock_guard lock(shapes_mutex_);
    for (auto it = elements_by_address.cbegin(); it != elements_by_address.cend(); ++it)
        shapes_.insert(it.key(), it.value() < 0 ? opcua::ANY_ELEMENTS : it.value());
}

std::optional<Value> OpcUaDriver::value_of(const QString& tag, const ua::Variant& v, bool print)
{
    qsizetype most = opcua::ANY_ELEMENTS;
    {
        std::lock_guard lock(shapes_mutex_);
        most = shapes_.value(tag, opcua::ANY_ELEMENTS);
    }
    QString error;
    std::optional<Value> value = opcua::to_value(v, &error, most);
    if (value) {
        if (any_refused_.load(std::memory_order_acquire)) {
            std::lock_guard lock(shapes_mutex_);
            // A value that fits ends the refusal: the next one is said again.
            if (refused_.remove(tag) && refused_.isEmpty())
                any_refused_.store(false, std::memory_order_release);
        }
        return value;
    }
    // A peer that answers the same refused value every cycle is heard once
    // per address. The address is marked only when error.log took its line:
    // one that was not written (before set-up, or held back in a flood) is
    // said again at the next refusal.
    bool said = false;
    {
        std::lock_guard lock(shapes_mutex_);
        said = refused_.contains(tag);
    }
    if (said) {
        _store_last_error(DriverErrorKind::Unsupported, QStringLiteral("read %1: %2").arg(tag, error));
    } else if (report(DriverErrorKind::Unsupported, "read", tag, error, print)) {
        std::lock_guard lock(shapes_mutex_);
        refused_.insert(tag);
        any_refused_.store(true, std::memory_order_release);
    }
    return std::nullopt;
}

bool OpcUaDriver::connect(const Settings& settings)
{
    ua::ClientSettings s = client_defaults_;
    s.url = settings.get(u"url", Value(QString::fromLatin1(DEFAULT_URL))).to_text();
    if (s.request_timeout.count() <= 0)
        s.request_timeout = std::chrono::milliseconds(REQUEST_TIMEOUT_MS);

    auto client = std::make_shared<ua::Client>(s);
    std::shared_ptr<ua::Client> old;
    {
        std::lock_guard lock(client_mutex_);
        old = std::exchange(_client, client);
    }
    if (old)
        old->disconnect();
    try {
        client->connect();
        return true;
    } catch (const std::exception& e) {
        const QString text = text_of(e);
        print_line(QStringLiteral("connect error: ") + text);
        _set_last_error(exception_kind(e), QStringLiteral("connect: ") + text);
        {
            std::lock_guard lock(client_mutex_);
            if (_client == client)
                _client.reset();
        }
        client->disconnect();
        return false;
    }
}

void OpcUaDriver::disconnect()
{
    stop_polling();
    std::shared_ptr<ua::Client> client;
    {
        std::lock_guard lock(client_mutex_);
        client = std::move(_client);
    }
    if (client)
        client->disconnect();
}

std::shared_ptr<ua::Client> OpcUaDriver::connected_client()
{
    std::shared_ptr<ua::Client> client = this->client();
    if (client)
        client->ensure_connected();
    return client;
}

Value OpcUaDriver::read_tag(const QString& tag)
{
    QString error;
    const auto node = ua::NodeId::parse(tag, &error);
    try {
        std::shared_ptr<ua::Client> client = this->client();
        if (!client)
            return Value();
        if (!node) {
            report(DriverErrorKind::BadAddress, "read", tag, error, true);
            return Value();
        }
        client->ensure_connected();
        const std::vector<ua::ReadValueId> read = {{*node, ua::ATTRIBUTE_VALUE, {}, {}}};
        const ua::DataValue dv = std::move(client->read(read).at(0));
        const ua::StatusCode status = dv.status_or_good();
        if (status.is_bad()) {
            report(status_kind(status), "read", tag, status.name(), true);
            return Value();
        }
        if (!dv.value || dv.value->is_null())
            return Value();
        auto value = value_of(tag, *dv.value, true);
        if (!value)
            return Value();
        return std::move(*value);
    } catch (const std::exception& e) {
        report(exception_kind(e), "read", tag, text_of(e), true);
        return Value();
    }
}

std::optional<opcua::NodeValueType> OpcUaDriver::node_type(ua::Client& client, const QString& tag,
                                                           const ua::NodeId& node, QString* error,
                                                           DriverErrorKind* error_kind)
{
    {
        std::lock_guard lock(types_mutex_);
        const auto it = types_.constFind(tag);
        if (it != types_.constEnd())
            return *it;
    }
    // The value the node holds tells its type; a node that holds no value yet
    // has its DataType attribute.
    const std::vector<ua::ReadValueId> reads = {{node, ua::ATTRIBUTE_VALUE, {}, {}},
                                                {node, ua::ATTRIBUTE_DATA_TYPE, {}, {}}};
    const std::vector<ua::DataValue> r = client.read(reads, ua::Client::ReadLoop::Aside);
    if (r[0].status_or_good().is_bad()) {
        *error = r[0].status_or_good().name();
        *error_kind = status_kind(r[0].status_or_good());
        return std::nullopt;
    }
    opcua::NodeValueType t;
    if (r[0].value && !r[0].value->is_null()) {
        t.type = r[0].value->type;
        t.is_array = r[0].value->is_array;
    } else if (r[1].status_or_good().is_good() && r[1].value && !r[1].value->is_array) {
        if (const auto* id = std::get_if<ua::NodeId>(&r[1].value->scalar))
            t.type = opcua::builtin_type_of_data_type(*id);
    }
    if (t.type != ua::BuiltinType::Null) {
        std::lock_guard lock(types_mutex_);
        types_.insert(tag, t);
    }
    return t;
}

WriteAck OpcUaDriver::write_tag(const QString& tag, const Value& value)
{
    QString error;
    const auto node = ua::NodeId::parse(tag, &error);
    // Records the failure and answers it as the refusal.
    const auto refuse = [&](DriverErrorKind kind, const QString& text) {
        report(kind, "write", tag, text, true);
        return WriteAck::refused(QStringLiteral("write %1: %2").arg(tag, text));
    };
    try {
        std::shared_ptr<ua::Client> client = this->client();
        if (!client)
            return WriteAck::not_connected(QStringLiteral("not connected"));
        if (!node)
            return refuse(DriverErrorKind::BadAddress, error);
        client->ensure_connected();
        DriverErrorKind type_error_kind = DriverErrorKind::Refused;
        const auto type = node_type(*client, tag, *node, &error, &type_error_kind);
        if (!type)
            return refuse(type_error_kind, error);
        auto variant = opcua::to_variant(value, *type, &error);
        if (!variant)
            return refuse(DriverErrorKind::Unsupported, error);
        ua::WriteValue w;
        w.node_id = *node;
        w.attribute_id = ua::ATTRIBUTE_VALUE;
        w.value.value = std::move(*variant);
        w.value.source_timestamp = ua::DateTime::now();
        const ua::StatusCode status = client->write(std::vector<ua::WriteValue>{w}).at(0);
        if (status.is_bad()) {
            if ((status.code & 0xFFFF0000u) == ua::status::BadTypeMismatch.code) {
                // The node's type changed since it was learned.
                std::lock_guard lock(types_mutex_);
                types_.remove(tag);
            }
            return refuse(status_kind(status), status.name());
        }
        return WriteAck::sent();
    } catch (const std::exception& e) {
        return refuse(exception_kind(e), text_of(e));
    }
}

Dict OpcUaDriver::read_tags(const QStringList& tags)
{
    Dict result;
    std::shared_ptr<ua::Client> client = this->client();
    if (!client || tags.isEmpty())
        return result;
    std::vector<ua::ReadValueId> reads;
    std::vector<qsizetype> index;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        QString error;
        const auto node = ua::NodeId::parse(tags[i], &error);
        if (!node) {
            report(DriverErrorKind::BadAddress, "read", tags[i], error, true);
            continue;
        }
        reads.push_back({*node, ua::ATTRIBUTE_VALUE, {}, {}});
        index.push_back(i);
    }
    if (reads.empty())
        return result;
    const double budget = initial_read_budget_s();
    const auto deadline = Clock::add(clock().now(), Clock::from_seconds(budget));
    // Without a poll loop, each value also reaches the address's subscribers
    // as its request is answered: a long read of a slow server shows what it
    // has read while it runs. (A poll loop hands on its own values.)
    const bool hand_on = !_polling();
    bool answered = false;
    int refused_before_answer = 0;
    std::size_t done = 0;
    try {
        client->ensure_connected();
        while (done < reads.size()) {
            if (clock().now() > deadline) {
                _set_last_error(DriverErrorKind::Timeout,
                                QStringLiteral("initial read: stopped after %1s, %2 tag(s) not read")
                                    .arg(format_fixed(budget, 0))
                                    .arg(reads.size() - done));
                break;
            }
            // Its own Read size and search: the poll loop, which may run
            // beside it on the same client, keeps its own.
            const ua::ReadPart part = client->read_part(std::span(reads).subspan(done), ua::Client::ReadLoop::Initial);
            if (part.refused && !answered) {
                // One node refused alone may be that node's own fault; a
                // second before anything was answered says that the server
                // refuses Reads, and the rest would fail the same way.
                const ua::StatusCode status = part.values.front().status_or_good();
                report(status_kind(status), "read", tags[index[done]], status.name(), true);
                if (++refused_before_answer >= 2)
                    break;
                ++done;
                continue;
            }
            answered = answered || !part.values.empty();
            for (const ua::DataValue& dv : part.values) {
                const QString& tag = tags[index[done++]];
                const ua::StatusCode status = dv.status_or_good();
                if (status.is_bad()) {
                    report(status_kind(status), "read", tag, status.name(), true);
                    continue;
                }
                if (!dv.value || dv.value->is_null())
                    continue;
                if (auto v = value_of(tag, *dv.value, true)) {
                    if (hand_on)
                        _notify(tag, *v);
                    result.set(tag, std::move(*v));
                }
            }
        }
    } catch (const std::exception& e) {
        // One failure for all: the rest would fail the same way.
        report(exception_kind(e), "read", tags[index[std::min(done, index.size() - 1)]], text_of(e), true);
    }
    return result;
}

void OpcUaDriver::start_polling(const QStringList& tags, int interval_ms)
{
    // The address list is compiled once: NodeIds parsed, subscribers resolved.
    auto entries = std::make_shared<std::vector<PollEntry>>();
    entries->reserve(static_cast<std::size_t>(tags.size()));
    for (const QString& tag : tags) {
        PollEntry e;
        e.address = tag;
        e.node = ua::NodeId::parse(tag, &e.parse_error);
        e.slot = _subscriber_slot(tag);
        entries->push_back(std::move(e));
    }
    auto reads = std::make_shared<std::vector<ua::ReadValueId>>();
    auto read_index = std::make_shared<std::vector<int>>();
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if ((*entries)[i].node) {
            reads->push_back({*(*entries)[i].node, ua::ATTRIBUTE_VALUE, {}, {}});
            read_index->push_back(static_cast<int>(i));
        }
    }
    PollSchedule schedule;
    schedule.interval_s = interval_ms / 1000.0;
    schedule.has_addresses = !entries->empty();
    // Where the next cycle begins: only this run's poll thread touches it.
    auto start = std::make_shared<std::size_t>(0);
    _start_polling_schedule(schedule, [this, entries, reads, read_index, start](PollRun& run) {
        if (entries->empty())
            return CycleOutcome::idle();
        return CycleOutcome::tried(poll_cycle(run, *entries, *reads, *read_index, *start));
    });
}

void OpcUaDriver::stop_polling()
{
    _stop_poll_thread();
}

bool OpcUaDriver::poll_cycle(PollRun& run, const std::vector<PollEntry>& entries,
                             const std::vector<ua::ReadValueId>& reads, const std::vector<int>& read_index,
                             std::size_t& start)
{
    for (const PollEntry& e : entries) {
        if (!e.node)
            report(DriverErrorKind::BadAddress, "read", e.address, e.parse_error, false);
    }
    std::shared_ptr<ua::Client> client = this->client();
    if (!client || reads.empty())
        return false;
    const std::size_t count = reads.size();
    if (start >= count)
        start = 0;
    bool any_success = false;
    bool answered = false;
    std::size_t read = 0;  // nodes of this cycle read so far, from `start` on
    try {
        client->ensure_connected();
        while (read < count && run.running()) {
            const std::size_t at = (start + read) % count;
            // The nodes from `at` to the end of the list, or to `start` once
            // the cycle has wrapped around.
            const std::size_t len = std::min(count - read, count - at);
            const ua::ReadPart part = client->read_part(std::span(reads).subspan(at, len));
            if (!run.running())
                break;  // stopped while the request was under way: it tells nothing more
            if (part.refused && !answered) {
                // The server refuses a Read of one node before answering any
                // of this cycle: it refuses Reads, and the rest of the cycle
                // would fail the same way, a round trip each. The next cycle
                // begins after this node.
                const ua::StatusCode status = part.values.front().status_or_good();
                report(status_kind(status), "read", entries[read_index[at]].address, status.name(), false);
                start = (at + 1) % count;
                return false;
            }
            answered = answered || !part.values.empty();
            // Each request's values reach their tags as it is answered: a
            // long cycle of a slow server hands on what it has read.
            for (std::size_t k = 0; k < part.values.size(); ++k) {
                const PollEntry& e = entries[read_index[at + k]];
                const ua::DataValue& dv = part.values[k];
                const ua::StatusCode status = dv.status_or_good();
                if (status.is_bad()) {
                    report(status_kind(status), "read", e.address, status.name(), false);
                    continue;
                }
                if (!dv.value || dv.value->is_null())
                    continue;
                auto v = value_of(e.address, *dv.value, false);
                if (!v)
                    continue;
                _notify(e.slot, *v);
                any_success = true;
            }
            read += part.values.size();
        }
    } catch (const Error& e) {
        // The whole cycle shares one connection: once it failed, the rest of
        // the cycle fails with it.
        if (run.running())
            report(exception_kind(e), "read", entries[read_index[(start + read) % count]].address, text_of(e), false);
        return any_success;
    }
    return any_success;
}

void register_opcua_drivers(DriverRegistry& registry)
{
    DriverEntry e{QStringLiteral("opcua"),
                  [](std::shared_ptr<const Clock> clock) -> std::shared_ptr<BaseDriver> {
                      return std::make_shared<OpcUaDriver>(ua::ClientSettings{}, std::move(clock));
                  },
                  {{{QStringLiteral("url"), QStringLiteral("url"), Value("opc.tcp://192.168.1.1:4840")}}, {}}};
    e.initial_read = true;
    registry.add(std::move(e));
}

}  // namespace hmi::comms
