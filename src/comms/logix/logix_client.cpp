#include "comms/logix/logix_client.h"

#include "core/pycompat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace hmi::comms::logix {

using namespace hmi::comms::enip;

namespace {

// The longest value read in fragments; more is not a tag a panel shows.
constexpr qsizetype kMaxFragmentedBytes = 1 << 20;
// Reply bytes a read of an unknown tag is assumed to take inside a packet:
// the reply header, a type and an eight-byte value, and its offset.
constexpr int kReplyGuess = 4 + 4 + 8 + 2;
constexpr std::uint16_t kVendor = 0x1337;
// Encoded read requests kept for the tags asked for again and again.
constexpr qsizetype kMaxCachedRequests = 20000;

QByteArray cm_path()
{
    return logical_path(0x06, 1);
}

QByteArray router_path()
{
    return logical_path(0x02, 1);
}

QByteArray count_data(std::uint16_t elements)
{
    QByteArray b;
    put_u16(b, elements);
    return b;
}

}  // namespace

LogixClient::LogixClient(Options options) : options_(std::move(options)) {}

LogixClient::~LogixClient()
{
    std::lock_guard lock(mutex_);
    close_locked(true);
}

QString LogixClient::open()
{
    std::lock_guard lock(mutex_);
    close_locked(true);
    open_locked();
    // The probe: the controller's wall clock (current time in microseconds).
    const Reply r = transact_locked(encode_request(GetAttributeSingle, logical_path(0x8B, 1) + QByteArray("\x30\x0B", 2), {}));
    return status_text(r.general_status, r.extended_status);
}

void LogixClient::close()
{
    std::lock_guard lock(mutex_);
    close_locked(true);
}

void LogixClient::shutdown()
{
    link_.shutdown();
}

void LogixClient::close_locked(bool polite)
{
    if (polite && connected_ && link_.is_open()) {
        try {
            const QByteArray route = backplane_port_segment(std::uint8_t(options_.slot)) + router_path();
            unconnected_locked(encode_request(ForwardClose, cm_path(),
                                              encode_forward_close_data(serial_, kVendor, 0x4C475458u, route)),
                               false);
            Header h;
            h.command = UnRegisterSession;
            h.session = session_;
            const QByteArray frame = encode_frame(h, {});
            link_.send_all(frame.constData(), std::size_t(frame.size()),
                           TcpLink::Clock::now() + options_.timeout, nullptr);
        } catch (const DriverFailure&) {
            // Closing anyway.
        }
    }
    link_.close();
    connected_ = false;
    session_ = 0;
}

[[noreturn]] void LogixClient::fail_locked(DriverErrorKind kind, const QString& text, bool reopen)
{
    if (reopen)
        close_locked(false);
    throw DriverFailure(kind, text);
}

void LogixClient::ensure_open_locked()
{
    if (!connected_ || !link_.is_open())
        open_locked();
}

void LogixClient::open_locked()
{
    link_.close();
    connected_ = false;
    QString error;
    const TcpLink::Status s = link_.open(options_.host, options_.port, options_.timeout, &error);
    if (s != TcpLink::Status::Ok)
        fail_locked(s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost,
                    error, true);
    Header h;
    h.command = RegisterSession;
    Header rh;
    exchange_locked(h, register_session_data(), &rh);
    if (rh.status != 0)
        fail_locked(DriverErrorKind::Refused, QStringLiteral("session refused (status 0x%1)").arg(rh.status, 0, 16), true);
    session_ = rh.session;

    ForwardOpenParams p;
    p.to_connection_id = 0x54490000u + ++serial_;
    p.serial = serial_;
    p.vendor = kVendor;
    p.originator_serial = 0x4C475458u;
    p.connection_size = options_.connection_size;
    p.path = backplane_port_segment(std::uint8_t(options_.slot)) + router_path();
    const Reply r = unconnected_locked(encode_request(ForwardOpen, cm_path(), encode_forward_open_data(p)), false);
    if (r.general_status != 0)
        fail_locked(DriverErrorKind::Refused, status_text(r.general_status, r.extended_status), true);
    ForwardOpenReply fo;
    if (const Error e = decode_forward_open_reply(r.data, &fo))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    ot_id_ = fo.ot_connection_id;
    to_id_ = fo.to_connection_id;
    sequence_ = 0;
    connected_ = true;
}

QByteArray LogixClient::exchange_locked(const Header& h0, const QByteArray& data, Header* rh)
{
    Header h = h0;
    h.session = session_;
    h.context = ++context_;
    const QByteArray frame = encode_frame(h, data);
    const auto deadline = TcpLink::Clock::now() + options_.timeout;
    QString error;
    requests_.fetch_add(1, std::memory_order_relaxed);
    auto check = [&](TcpLink::Status s) {
        if (s == TcpLink::Status::Ok)
            return;
        fail_locked(s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost,
                    error, true);
    };
    check(link_.send_all(frame.constData(), std::size_t(frame.size()), deadline, &error));
    char head[kHeaderSize];
    check(link_.recv_exact(head, kHeaderSize, deadline, &error));
    if (const Error e = decode_header(QByteArrayView(head, kHeaderSize), rh))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    QByteArray body(rh->length, Qt::Uninitialized);
    if (rh->length)
        check(link_.recv_exact(body.data(), std::size_t(body.size()), deadline, &error));
    if (rh->command != h.command || (h.command != RegisterSession && rh->session != session_) ||
        (h.command != SendUnitData && rh->context != h.context))
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"), true);
    return body;
}

Reply LogixClient::unconnected_locked(const QByteArray& request, bool routed)
{
    const QByteArray mr = routed ? encode_request(UnconnectedSend, cm_path(),
                                                  encode_unconnected_send(request, backplane_port_segment(std::uint8_t(options_.slot))))
                                 : request;
    Header h;
    h.command = SendRRData;
    Header rh;
    const QByteArray body = exchange_locked(h, encode_send_data(10, {{ItemNullAddress, {}}, {ItemUnconnectedData, mr}}), &rh);
    if (rh.status != 0)
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("encapsulation status 0x%1").arg(rh.status, 0, 16), true);
    std::vector<CpfItem> items;
    if (const Error e = decode_send_data(body, &items))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    if (items.size() != 2 || items[1].type != ItemUnconnectedData)
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("unexpected reply items"), true);
    Reply r;
    if (const Error e = decode_reply(items[1].data, &r))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    if (r.service != (std::uint8_t(request[0]) | kReplyBit))
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"), true);
    return r;
}

Reply LogixClient::transact_locked(const QByteArray& request)
{
    ensure_open_locked();
    const std::uint16_t seq = ++sequence_;
    Header h;
    h.command = SendUnitData;
    Header rh;
    const QByteArray body = exchange_locked(h, encode_connected_send(ot_id_, seq, request), &rh);
    if (rh.status != 0)
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("encapsulation status 0x%1").arg(rh.status, 0, 16), true);
    QByteArray mr;
    if (const Error e = decode_connected_reply(body, to_id_, seq, &mr))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    Reply r;
    if (const Error e = decode_reply(mr, &r))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    if (r.service != (std::uint8_t(request[0]) | kReplyBit))
        fail_locked(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"), true);
    if (r.general_status == StatusConnectionFailure || r.general_status == StatusConnectionLost)
        connected_ = false;  // the controller dropped our connection: open a new one next time
    return r;
}

TagReply LogixClient::reply_of(const QString& tag, const Reply& r, bool* partial, TagData* data)
{
    TagReply out;
    out.tag = tag;
    *partial = r.general_status == StatusPartialTransfer;
    if (r.general_status != 0 && !*partial) {
        out.status = status_text(r.general_status, r.extended_status);
        return out;
    }
    if (const Error e = decode_read_data(r.data, data))
        fail_locked(DriverErrorKind::Protocol, e.text, true);
    if (const auto known = types_.constFind(tag);
        known == types_.constEnd() || known->type != data->type || known->handle != data->handle)
        types_.insert(tag, TagData{data->type, data->handle, {}});
    out.status = QStringLiteral("Success");
    if (*partial)
        return out;
    out.value = decode_tag_value(*data);
    if (out.value.is_null()) {
        out.raw = data->bytes;
        out.is_raw = true;
    }
    return out;
}

TagReply LogixClient::finish_fragments_locked(const QString& tag, TagData data)
{
    QByteArray path;
    if (const Error e = symbolic_path(tag, &path))
        return TagReply{tag, e.text, {}, {}, false};
    for (;;) {
        QByteArray args = count_data(1);
        put_u32(args, std::uint32_t(data.bytes.size()));
        const Reply r = transact_locked(encode_request(ReadTagFragmented, path, args));
        bool partial = false;
        TagData more;
        TagReply out = reply_of(tag, r, &partial, &more);
        if (!out.ok())
            return out;
        if (more.type != data.type || more.handle != data.handle)
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("fragment of another type"), true);
        if (partial && more.bytes.isEmpty())
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("empty fragment"), true);
        data.bytes += more.bytes;
        if (data.bytes.size() > kMaxFragmentedBytes)
            fail_locked(DriverErrorKind::Protocol, QStringLiteral("value longer than %1 bytes").arg(kMaxFragmentedBytes), true);
        if (!partial) {
            out.value = decode_tag_value(data);
            out.is_raw = out.value.is_null();
            if (out.is_raw)
                out.raw = data.bytes;
            return out;
        }
    }
}

TagReply LogixClient::read_one_locked(const QString& tag)
{
    QByteArray path;
    if (const Error e = symbolic_path(tag, &path))
        throw DriverFailure(DriverErrorKind::BadAddress, e.text);
    const Reply r = transact_locked(encode_request(ReadTag, path, count_data(1)));
    bool partial = false;
    TagData data;
    TagReply out = reply_of(tag, r, &partial, &data);
    if (partial)
        return finish_fragments_locked(tag, data);
    return out;
}

TagReply LogixClient::read(const QString& tag)
{
    std::lock_guard lock(mutex_);
    return read_one_locked(tag);
}

std::vector<TagReply> LogixClient::read(const QStringList& tags)
{
    std::lock_guard lock(mutex_);
    std::vector<TagReply> out(std::size_t(tags.size()));
    std::vector<QByteArray> requests(std::size_t(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        // A poll loop asks for the same tags every cycle: encode each once.
        if (const auto cached = read_requests_.constFind(tags[i]); cached != read_requests_.constEnd()) {
            requests[std::size_t(i)] = *cached;
            continue;
        }
        QByteArray path;
        if (const Error e = symbolic_path(tags[i], &path))
            throw DriverFailure(DriverErrorKind::BadAddress, tags[i] + QStringLiteral(": ") + e.text);
        requests[std::size_t(i)] = encode_request(ReadTag, path, count_data(1));
        if (read_requests_.size() >= kMaxCachedRequests)
            read_requests_.clear();
        read_requests_.insert(tags[i], requests[std::size_t(i)]);
    }
    // The packet around the requests: service, path, count.
    const int budget = options_.connection_size - 2 - 6 - 2;
    qsizetype i = 0;
    while (i < tags.size()) {
        std::vector<qsizetype> chunk;
        int req_bytes = 0;
        int reply_bytes = 0;
        for (qsizetype j = i; j < tags.size(); ++j) {
            const int req = int(requests[std::size_t(j)].size()) + 2;
            const auto known = types_.constFind(tags[j]);
            const int reply = known == types_.constEnd() || atomic_size(known->type) == 0
                                  ? (known != types_.constEnd() && known->handle == kStringHandle ? 4 + 4 + 88 + 2 : kReplyGuess)
                                  : 4 + 2 + atomic_size(known->type) + 2;
            if (!chunk.empty() && (req_bytes + req > budget || reply_bytes + reply > budget))
                break;
            chunk.push_back(j);
            req_bytes += req;
            reply_bytes += reply;
        }
        if (chunk.size() == 1) {
            out[std::size_t(chunk[0])] = read_one_locked(tags[chunk[0]]);
            ++i;
            continue;
        }
        std::vector<QByteArray> parts;
        for (qsizetype j : chunk)
            parts.push_back(requests[std::size_t(j)]);
        const Reply r = transact_locked(encode_request(MultipleServicePacket, router_path(), encode_multiple_data(parts)));
        if (r.general_status != 0 && r.general_status != StatusGeneralError) {
            const QString status = status_text(r.general_status, r.extended_status);
            for (qsizetype j : chunk)
                out[std::size_t(j)] = TagReply{tags[j], status, {}, {}, false};
            i += qsizetype(chunk.size());
            continue;
        }
        std::vector<QByteArray> replies;
        if (const Error e = decode_multiple_data(r.data, &replies))
            fail_locked(DriverErrorKind::Protocol, e.text, true);
        if (replies.size() != chunk.size())
            fail_locked(DriverErrorKind::Protocol,
                        QStringLiteral("%1 replies to %2 requests").arg(replies.size()).arg(chunk.size()), true);
        std::vector<std::pair<qsizetype, TagData>> fragmented;
        for (std::size_t k = 0; k < chunk.size(); ++k) {
            Reply one;
            if (const Error e = decode_reply(replies[k], &one))
                fail_locked(DriverErrorKind::Protocol, e.text, true);
            if (one.service != (ReadTag | kReplyBit))
                fail_locked(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"), true);
            bool partial = false;
            TagData data;
            out[std::size_t(chunk[k])] = reply_of(tags[chunk[k]], one, &partial, &data);
            if (partial)
                fragmented.emplace_back(chunk[k], data);
        }
        for (auto& f : fragmented)
            out[std::size_t(f.first)] = finish_fragments_locked(tags[f.first], f.second);
        i += qsizetype(chunk.size());
    }
    return out;
}

QString LogixClient::write(const QString& tag, const Value& value)
{
    std::lock_guard lock(mutex_);
    QByteArray path;
    if (const Error e = symbolic_path(tag, &path))
        throw DriverFailure(DriverErrorKind::BadAddress, e.text);
    auto known = types_.constFind(tag);
    if (known == types_.constEnd()) {
        const TagReply probe = read_one_locked(tag);
        if (!probe.ok())
            return probe.status;
        known = types_.constFind(tag);
    }
    TagData data = *known;
    QString error;
    if (!encode_tag_value(data, value, &data.bytes, &error))
        throw DriverFailure(DriverErrorKind::Refused, error);
    const Reply r = transact_locked(encode_request(WriteTag, path, encode_write_data(data, 1)));
    return status_text(r.general_status, r.extended_status);
}

Value decode_tag_value(const TagData& d)
{
    const char* p = d.bytes.constData();
    const int need = atomic_size(d.type);
    if (d.type == TypeStruct) {
        if (d.handle != kStringHandle || d.bytes.size() < 4)
            return {};
        const qint64 len = std::clamp<qint64>(std::int32_t(get_u32(p)), 0, d.bytes.size() - 4);
        return Value(decode_utf8_replace(QByteArrayView(p + 4, len)));
    }
    if (need == 0 || d.bytes.size() < need)
        return {};
    switch (d.type) {
    case TypeBool: return Value(p[0] != 0);
    case TypeSint: return Value(int(std::int8_t(p[0])));
    case TypeUsint: return Value(int(std::uint8_t(p[0])));
    case TypeInt: return Value(int(std::int16_t(get_u16(p))));
    case TypeUint: return Value(int(get_u16(p)));
    case TypeDint: return Value(int(std::int32_t(get_u32(p))));
    case TypeUdint:
    case TypeDword: return Value(static_cast<long long>(get_u32(p)));
    case TypeLint:
    case TypeUlint: {
        const std::uint64_t v = std::uint64_t(get_u32(p)) | (std::uint64_t(get_u32(p + 4)) << 32);
        if (d.type == TypeUlint && v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Value(double(v));
        return Value(static_cast<long long>(std::int64_t(v)));
    }
    case TypeReal: {
        const std::uint32_t bits = get_u32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return Value(double(f));
    }
    case TypeLreal: {
        const std::uint64_t bits = std::uint64_t(get_u32(p)) | (std::uint64_t(get_u32(p + 4)) << 32);
        double f;
        std::memcpy(&f, &bits, 8);
        return Value(f);
    }
    default: return {};
    }
}

bool encode_tag_value(const TagData& type, const Value& value, QByteArray* out, QString* error)
{
    out->clear();
    if (type.type == TypeStruct) {
        if (type.handle != kStringHandle) {
            *error = QStringLiteral("structures cannot be written as one value");
            return false;
        }
        const QByteArray text = value.to_text().toUtf8();
        if (text.size() > kStringCapacity) {
            *error = QStringLiteral("text longer than %1 bytes").arg(kStringCapacity);
            return false;
        }
        put_u32(*out, std::uint32_t(text.size()));
        out->append(text);
        out->append(kStringCapacity - text.size(), '\0');
        return true;
    }
    const int size = atomic_size(type.type);
    if (size == 0) {
        *error = QStringLiteral("unsupported data type 0x%1").arg(type.type, 4, 16, QLatin1Char('0'));
        return false;
    }
    if (type.type == TypeReal || type.type == TypeLreal) {
        const std::optional<double> d = value.is_bool() ? std::optional<double>(value.as_bool() ? 1.0 : 0.0)
                                        : value.is_string() ? parse_py_float(value.as_string())
                                                            : value.to_double();
        if (!d) {
            *error = QStringLiteral("cannot convert %1 to a number").arg(value.repr());
            return false;
        }
        if (type.type == TypeReal) {
            const float f = float(*d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put_u32(*out, bits);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &*d, 8);
            put_u32(*out, std::uint32_t(bits));
            put_u32(*out, std::uint32_t(bits >> 32));
        }
        return true;
    }
    const std::optional<std::int64_t> v = py_int(value);
    if (!v) {
        *error = QStringLiteral("cannot convert %1 to an integer").arg(value.repr());
        return false;
    }
    const std::uint64_t u = std::uint64_t(*v);
    if (type.type == TypeBool) {
        out->append(char(*v != 0 ? 1 : 0));
        return true;
    }
    for (int i = 0; i < size; ++i)
        out->append(char((u >> (8 * i)) & 0xFF));
    return true;
}

}  // namespace hmi::comms::logix
