#include "comms/enip/enip_codec.h"

#include <QStringList>

#include <cstring>

namespace hmi::comms::enip {

void put_u16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void put_u32(QByteArray& b, std::uint32_t v)
{
    put_u16(b, std::uint16_t(v & 0xFFFF));
    put_u16(b, std::uint16_t(v >> 16));
}

std::uint16_t get_u16(const char* p) noexcept
{
    return std::uint16_t(std::uint8_t(p[0]) | (std::uint16_t(std::uint8_t(p[1])) << 8));
}

std::uint32_t get_u32(const char* p) noexcept
{
    return std::uint32_t(get_u16(p)) | (std::uint32_t(get_u16(p + 2)) << 16);
}

int atomic_size(std::uint16_t type) noexcept
{
    switch (type) {
    case TypeBool:
    case TypeSint:
    case TypeUsint:
        return 1;
    case TypeInt:
    case TypeUint:
        return 2;
    case TypeDint:
    case TypeUdint:
    case TypeReal:
    case TypeDword:
        return 4;
    case TypeLint:
    case TypeUlint:
    case TypeLreal:
        return 8;
    default:
        return 0;
    }
}

QByteArray encode_header(const Header& h)
{
    QByteArray b;
    b.reserve(int(kHeaderSize));
    put_u16(b, h.command);
    put_u16(b, h.length);
    put_u32(b, h.session);
    put_u32(b, h.status);
    put_u32(b, std::uint32_t(h.context & 0xFFFFFFFFu));
    put_u32(b, std::uint32_t(h.context >> 32));
    put_u32(b, h.options);
    return b;
}

Error decode_header(QByteArrayView bytes, Header* out)
{
    if (std::size_t(bytes.size()) < kHeaderSize)
        return Error::fail(QStringLiteral("short encapsulation header (%1 bytes)").arg(bytes.size()));
    const char* p = bytes.data();
    out->command = get_u16(p);
    out->length = get_u16(p + 2);
    out->session = get_u32(p + 4);
    out->status = get_u32(p + 8);
    out->context = std::uint64_t(get_u32(p + 12)) | (std::uint64_t(get_u32(p + 16)) << 32);
    out->options = get_u32(p + 20);
    if (out->length > kMaxFrameData)
        return Error::fail(QStringLiteral("encapsulation length %1 too large").arg(out->length));
    return {};
}

QByteArray encode_frame(Header h, QByteArrayView data)
{
    h.length = std::uint16_t(data.size());
    QByteArray b = encode_header(h);
    b.append(data.data(), data.size());
    return b;
}

QByteArray register_session_data()
{
    QByteArray b;
    put_u16(b, 1);  // protocol version
    put_u16(b, 0);  // options
    return b;
}

QByteArray encode_cpf(const std::vector<CpfItem>& items)
{
    QByteArray b;
    put_u16(b, std::uint16_t(items.size()));
    for (const CpfItem& i : items) {
        put_u16(b, i.type);
        put_u16(b, std::uint16_t(i.data.size()));
        b.append(i.data);
    }
    return b;
}

Error decode_cpf(QByteArrayView bytes, std::vector<CpfItemView>* out)
{
    out->clear();
    if (bytes.size() < 2)
        return Error::fail(QStringLiteral("short item list"));
    const std::uint16_t count = get_u16(bytes.data());
    qsizetype at = 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (bytes.size() - at < 4)
            return Error::fail(QStringLiteral("item %1 of %2 missing").arg(i + 1).arg(count));
        CpfItemView item;
        item.type = get_u16(bytes.data() + at);
        const std::uint16_t len = get_u16(bytes.data() + at + 2);
        at += 4;
        if (bytes.size() - at < len)
            return Error::fail(QStringLiteral("item %1 longer than the data left").arg(i + 1));
        item.data = bytes.sliced(at, len);
        at += len;
        out->push_back(item);
    }
    return {};
}

Error decode_cpf(QByteArrayView bytes, std::vector<CpfItem>* out)
{
    std::vector<CpfItemView> views;
    const Error e = decode_cpf(bytes, &views);
    out->clear();
    for (const CpfItemView& v : views)
        out->push_back(CpfItem{v.type, v.data.toByteArray()});
    return e;
}

QByteArray encode_send_data(std::uint16_t timeout, const std::vector<CpfItem>& items)
{
    QByteArray b;
    put_u32(b, 0);  // interface handle: CIP
    put_u16(b, timeout);
    b.append(encode_cpf(items));
    return b;
}

Error decode_send_data(QByteArrayView bytes, std::vector<CpfItem>* out)
{
    if (bytes.size() < 6)
        return Error::fail(QStringLiteral("short send data"));
    return decode_cpf(bytes.sliced(6), out);
}

// --- EPATH ---------------------------------------------------------------

namespace {

void logical_segment(QByteArray& b, std::uint8_t kind, std::uint32_t v)
{
    if (v <= 0xFF) {
        b.append(char(kind));
        b.append(char(v));
    } else if (v <= 0xFFFF) {
        b.append(char(kind | 1));
        b.append('\0');
        put_u16(b, std::uint16_t(v));
    } else {
        b.append(char(kind | 2));
        b.append('\0');
        put_u32(b, v);
    }
}

}  // namespace

QByteArray logical_path(std::uint16_t cls, std::uint32_t instance)
{
    QByteArray b;
    logical_segment(b, 0x20, cls);
    logical_segment(b, 0x24, instance);
    return b;
}

QByteArray attribute_path(std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute)
{
    QByteArray b = logical_path(cls, instance);
    logical_segment(b, 0x30, attribute);
    return b;
}

Error decode_attribute_path(QByteArrayView path, std::uint16_t* cls, std::uint32_t* instance, std::uint16_t* attribute)
{
    std::uint32_t values[3] = {0, 0, 0};
    int seen = 0;
    qsizetype at = 0;
    while (at < path.size()) {
        const std::uint8_t seg = std::uint8_t(path[at]);
        const int which = (seg & 0x1C) >> 2;  // 0 class, 1 instance, 4 attribute
        const int slot = which == 0 ? 0 : which == 1 ? 1 : which == 4 ? 2 : -1;
        const int format = seg & 0x03;
        if ((seg & 0xE0) != 0x20 || slot < 0 || slot < seen || format > 2)
            return Error::fail(QStringLiteral("not a logical attribute path"));
        const qsizetype need = format == 0 ? 2 : format == 1 ? 4 : 6;
        if (path.size() - at < need)
            return Error::fail(QStringLiteral("logical segment longer than the path"));
        values[slot] = format == 0 ? std::uint8_t(path[at + 1])
                       : format == 1 ? get_u16(path.data() + at + 2)
                                     : get_u32(path.data() + at + 2);
        seen = slot + 1;
        at += need;
    }
    if (seen < 2)
        return Error::fail(QStringLiteral("path names no instance"));
    *cls = std::uint16_t(values[0]);
    *instance = values[1];
    *attribute = std::uint16_t(values[2]);
    return {};
}

QByteArray connection_point_segment(std::uint16_t point)
{
    QByteArray b;
    logical_segment(b, 0x2C, point);
    return b;
}

QByteArray backplane_port_segment(std::uint8_t slot)
{
    QByteArray b;
    b.append('\x01');
    b.append(char(slot));
    return b;
}

Error symbolic_path(const QString& tag, QByteArray* out)
{
    out->clear();
    if (tag.isEmpty())
        return Error::fail(QStringLiteral("empty tag name"));
    // Split at dots outside brackets.
    QStringList parts;
    QString cur;
    int depth = 0;
    for (QChar c : tag) {
        if (c == u'[')
            ++depth;
        else if (c == u']')
            --depth;
        if (c == u'.' && depth == 0) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
        if (depth < 0)
            return Error::fail(QStringLiteral("unbalanced brackets in %1").arg(tag));
    }
    if (depth != 0)
        return Error::fail(QStringLiteral("unbalanced brackets in %1").arg(tag));
    parts << cur;
    for (const QString& part : parts) {
        const qsizetype open = part.indexOf(u'[');
        const QString name = open < 0 ? part : part.left(open);
        const QByteArray ascii = name.toUtf8();
        if (ascii.isEmpty())
            return Error::fail(QStringLiteral("empty name part in %1").arg(tag));
        if (ascii.size() > 255)
            return Error::fail(QStringLiteral("name part longer than 255 bytes in %1").arg(tag));
        out->append('\x91');
        out->append(char(ascii.size()));
        out->append(ascii);
        if (ascii.size() % 2)
            out->append('\0');
        if (open < 0)
            continue;
        if (!part.endsWith(u']'))
            return Error::fail(QStringLiteral("text after an index in %1").arg(tag));
        const QStringList indexes = part.mid(open + 1, part.size() - open - 2).split(u',');
        for (const QString& ix : indexes) {
            bool ok = false;
            const qulonglong v = ix.trimmed().toULongLong(&ok);
            if (!ok || v > 0xFFFFFFFFull)
                return Error::fail(QStringLiteral("bad index \"%1\" in %2").arg(ix, tag));
            logical_segment(*out, 0x28, std::uint32_t(v));
        }
    }
    return {};
}

// --- Message Router ------------------------------------------------------

QByteArray encode_request(std::uint8_t service, QByteArrayView path, QByteArrayView data)
{
    QByteArray b;
    b.append(char(service));
    b.append(char(path.size() / 2));
    b.append(path.data(), path.size());
    if (path.size() % 2)
        b.append('\0');
    b.append(data.data(), data.size());
    return b;
}

Error decode_request(QByteArrayView bytes, Request* out)
{
    if (bytes.size() < 2)
        return Error::fail(QStringLiteral("short request"));
    out->service = std::uint8_t(bytes[0]);
    const qsizetype path_bytes = qsizetype(std::uint8_t(bytes[1])) * 2;
    if (bytes.size() - 2 < path_bytes)
        return Error::fail(QStringLiteral("request path longer than the request"));
    out->path = QByteArray(bytes.data() + 2, path_bytes);
    out->data = QByteArray(bytes.data() + 2 + path_bytes, bytes.size() - 2 - path_bytes);
    return {};
}

Error decode_reply(QByteArrayView bytes, ReplyView* out)
{
    if (bytes.size() < 4)
        return Error::fail(QStringLiteral("short reply (%1 bytes)").arg(bytes.size()));
    out->service = std::uint8_t(bytes[0]);
    if (!(out->service & kReplyBit))
        return Error::fail(QStringLiteral("reply without the reply bit (service 0x%1)").arg(out->service, 2, 16, QLatin1Char('0')));
    out->general_status = std::uint8_t(bytes[2]);
    const qsizetype ext = std::uint8_t(bytes[3]);
    if (bytes.size() - 4 < ext * 2)
        return Error::fail(QStringLiteral("extended status longer than the reply"));
    out->extended = bytes.sliced(4, ext * 2);
    out->data = bytes.sliced(4 + ext * 2);
    return {};
}

std::vector<std::uint16_t> ReplyView::extended_status() const
{
    std::vector<std::uint16_t> out;
    for (qsizetype i = 0; i + 1 < extended.size(); i += 2)
        out.push_back(get_u16(extended.data() + i));
    return out;
}

Error decode_reply(QByteArrayView bytes, Reply* out)
{
    ReplyView v;
    if (const Error e = decode_reply(bytes, &v))
        return e;
    out->service = v.service;
    out->general_status = v.general_status;
    out->extended_status = v.extended_status();
    out->data = v.data.toByteArray();
    return {};
}

QByteArray encode_reply(const Reply& r)
{
    QByteArray b;
    b.append(char(r.service | kReplyBit));
    b.append('\0');
    b.append(char(r.general_status));
    b.append(char(r.extended_status.size()));
    for (std::uint16_t e : r.extended_status)
        put_u16(b, e);
    b.append(r.data);
    return b;
}

QString status_text(std::uint8_t general, const std::vector<std::uint16_t>& extended)
{
    QString t;
    switch (general) {
    case 0x00: t = QStringLiteral("Success"); break;
    case 0x01: t = QStringLiteral("Connection failure"); break;
    case 0x02: t = QStringLiteral("Resource unavailable"); break;
    case 0x03: t = QStringLiteral("Invalid parameter value"); break;
    case 0x04: t = QStringLiteral("Path segment error"); break;
    case 0x05: t = QStringLiteral("Path destination unknown"); break;
    case 0x06: t = QStringLiteral("Partial transfer"); break;
    case 0x07: t = QStringLiteral("Connection lost"); break;
    case 0x08: t = QStringLiteral("Service not supported"); break;
    case 0x09: t = QStringLiteral("Invalid attribute value"); break;
    case 0x0A: t = QStringLiteral("Attribute list error"); break;
    case 0x0B: t = QStringLiteral("Already in requested mode/state"); break;
    case 0x0C: t = QStringLiteral("Object state conflict"); break;
    case 0x0E: t = QStringLiteral("Attribute not settable"); break;
    case 0x0F: t = QStringLiteral("Privilege violation"); break;
    case 0x10: t = QStringLiteral("Device state conflict"); break;
    case 0x11: t = QStringLiteral("Reply data too large"); break;
    case 0x13: t = QStringLiteral("Not enough data"); break;
    case 0x14: t = QStringLiteral("Attribute not supported"); break;
    case 0x15: t = QStringLiteral("Too much data"); break;
    case 0x1E: t = QStringLiteral("Embedded service error"); break;
    case 0x1F: t = QStringLiteral("Vendor specific error"); break;
    case 0x20: t = QStringLiteral("Invalid parameter"); break;
    case 0x26: t = QStringLiteral("Invalid path size"); break;
    default: t = QStringLiteral("General status 0x%1").arg(general, 2, 16, QLatin1Char('0')); break;
    }
    if (general != 0 && general != 0x01 && general != 0x07 && !extended.empty()) {
        QStringList ext;
        for (std::uint16_t e : extended)
            ext << QStringLiteral("0x%1").arg(e, 4, 16, QLatin1Char('0'));
        t += QStringLiteral(" (extended status %1)").arg(ext.join(u' '));
    }
    return t;
}

QByteArray encode_multiple_data(const std::vector<QByteArray>& requests)
{
    QByteArray b;
    put_u16(b, std::uint16_t(requests.size()));
    std::size_t offset = 2 + 2 * requests.size();
    for (const QByteArray& r : requests) {
        put_u16(b, std::uint16_t(offset));
        offset += std::size_t(r.size());
    }
    for (const QByteArray& r : requests)
        b.append(r);
    return b;
}

Error decode_multiple_data(QByteArrayView data, std::vector<QByteArrayView>* out)
{
    out->clear();
    if (data.size() < 2)
        return Error::fail(QStringLiteral("short multiple service data"));
    const std::uint16_t count = get_u16(data.data());
    const qsizetype table_end = 2 + 2 * qsizetype(count);
    if (data.size() < table_end)
        return Error::fail(QStringLiteral("%1 offsets do not fit the data").arg(count));
    for (std::uint16_t i = 0; i < count; ++i) {
        const qsizetype begin = get_u16(data.data() + 2 + 2 * i);
        const qsizetype end = i + 1 < count ? qsizetype(get_u16(data.data() + 4 + 2 * i)) : data.size();
        if (begin < table_end || end > data.size() || end < begin)
            return Error::fail(QStringLiteral("offset %1 of %2 outside the data").arg(i + 1).arg(count));
        out->push_back(data.sliced(begin, end - begin));
    }
    return {};
}

Error decode_multiple_data(QByteArrayView data, std::vector<QByteArray>* out)
{
    std::vector<QByteArrayView> views;
    const Error e = decode_multiple_data(data, &views);
    out->clear();
    for (QByteArrayView v : views)
        out->push_back(v.toByteArray());
    return e;
}

QByteArray encode_unconnected_send(QByteArrayView request, QByteArrayView route)
{
    QByteArray b;
    b.append('\x0A');  // priority and tick time: 1,024 ms ticks
    b.append('\x05');  // time-out ticks: about 5 s
    put_u16(b, std::uint16_t(request.size()));
    b.append(request.data(), request.size());
    if (request.size() % 2)
        b.append('\0');
    b.append(char(route.size() / 2));
    b.append('\0');
    b.append(route.data(), route.size());
    return b;
}

Error decode_unconnected_send(QByteArrayView data, UnconnectedSendData* out)
{
    if (data.size() < 4)
        return Error::fail(QStringLiteral("short unconnected send"));
    const qsizetype len = get_u16(data.data() + 2);
    const qsizetype padded = len + (len % 2);
    if (data.size() - 4 < padded + 2)
        return Error::fail(QStringLiteral("embedded request longer than the data"));
    out->request = QByteArray(data.data() + 4, len);
    const qsizetype route_at = 4 + padded;
    const qsizetype route_bytes = qsizetype(std::uint8_t(data[route_at])) * 2;
    if (data.size() - route_at - 2 < route_bytes)
        return Error::fail(QStringLiteral("route longer than the data"));
    out->route = QByteArray(data.data() + route_at + 2, route_bytes);
    return {};
}

// --- Forward Open / Close --------------------------------------------------

namespace {

// Network connection parameters of the standard form: point-to-point,
// scheduled priority, variable size, `size` bytes.
std::uint16_t connection_parameters(std::uint16_t size)
{
    return std::uint16_t(0x4200 | (size & 0x01FF));
}

}  // namespace

QByteArray encode_forward_open_data(const ForwardOpenParams& p)
{
    QByteArray b;
    b.append('\x0A');
    b.append('\x05');
    put_u32(b, p.ot_connection_id);
    put_u32(b, p.to_connection_id);
    put_u16(b, p.serial);
    put_u16(b, p.vendor);
    put_u32(b, p.originator_serial);
    b.append(char(p.timeout_multiplier));
    b.append(3, '\0');
    for (int direction = 0; direction < 2; ++direction) {
        put_u32(b, p.rpi_us);
        if (p.large)
            put_u32(b, 0x42000000u | p.connection_size);
        else
            put_u16(b, connection_parameters(p.connection_size));
    }
    b.append('\xA3');  // transport class 3, application trigger, server
    b.append(char(p.path.size() / 2));
    b.append(p.path);
    return b;
}

Error decode_forward_open_data(QByteArrayView data, ForwardOpenParams* out, bool large)
{
    const qsizetype fixed = large ? 40 : 36;
    if (data.size() < fixed)
        return Error::fail(QStringLiteral("short forward open"));
    const char* d = data.data();
    out->ot_connection_id = get_u32(d + 2);
    out->to_connection_id = get_u32(d + 6);
    out->serial = get_u16(d + 10);
    out->vendor = get_u16(d + 12);
    out->originator_serial = get_u32(d + 14);
    out->timeout_multiplier = std::uint8_t(d[18]);
    out->rpi_us = get_u32(d + 22);
    out->large = large;
    out->connection_size = large ? get_u16(d + 26) : std::uint16_t(get_u16(d + 26) & 0x01FF);
    const qsizetype path_bytes = qsizetype(std::uint8_t(d[fixed - 1])) * 2;
    if (data.size() - fixed < path_bytes)
        return Error::fail(QStringLiteral("connection path longer than the data"));
    out->path = QByteArray(d + fixed, path_bytes);
    return {};
}

QByteArray encode_forward_open_reply(const ForwardOpenReply& r)
{
    QByteArray b;
    put_u32(b, r.ot_connection_id);
    put_u32(b, r.to_connection_id);
    put_u16(b, r.serial);
    put_u16(b, r.vendor);
    put_u32(b, r.originator_serial);
    put_u32(b, 2000000);  // actual packet intervals
    put_u32(b, 2000000);
    b.append('\0');  // application reply size
    b.append('\0');
    return b;
}

Error decode_forward_open_reply(QByteArrayView data, ForwardOpenReply* out)
{
    if (data.size() < 26)
        return Error::fail(QStringLiteral("short forward open reply (%1 bytes)").arg(data.size()));
    const char* d = data.data();
    out->ot_connection_id = get_u32(d);
    out->to_connection_id = get_u32(d + 4);
    out->serial = get_u16(d + 8);
    out->vendor = get_u16(d + 10);
    out->originator_serial = get_u32(d + 12);
    const qsizetype app = qsizetype(std::uint8_t(d[24])) * 2;
    if (data.size() - 26 < app)
        return Error::fail(QStringLiteral("application reply longer than the data"));
    return {};
}

QByteArray encode_connected_send(std::uint32_t ot_connection_id, std::uint16_t sequence, QByteArrayView request)
{
    QByteArray addr;
    put_u32(addr, ot_connection_id);
    QByteArray payload;
    put_u16(payload, sequence);
    payload.append(request.data(), request.size());
    return encode_send_data(0, {{ItemConnectedAddress, addr}, {ItemConnectedData, payload}});
}

Error decode_connected_reply(QByteArrayView body, std::uint32_t to_connection_id, std::uint16_t sequence,
                             QByteArrayView* reply)
{
    // Two items exactly, parsed in place: this runs for every connected reply.
    if (body.size() < 6 + 2)
        return Error::fail(QStringLiteral("short send data"));
    QByteArrayView items = body.sliced(6);
    CpfItemView item[2];
    qsizetype at = 2;
    const bool two = get_u16(items.data()) == 2;
    for (CpfItemView& i : item) {
        if (!two || items.size() - at < 4)
            return Error::fail(QStringLiteral("reply does not answer its request"));
        i.type = get_u16(items.data() + at);
        const std::uint16_t len = get_u16(items.data() + at + 2);
        at += 4;
        if (items.size() - at < len)
            return Error::fail(QStringLiteral("item longer than the data left"));
        i.data = items.sliced(at, len);
        at += len;
    }
    if (item[0].type != ItemConnectedAddress || item[0].data.size() != 4 ||
        get_u32(item[0].data.data()) != to_connection_id || item[1].type != ItemConnectedData ||
        item[1].data.size() < 2 || get_u16(item[1].data.data()) != sequence)
        return Error::fail(QStringLiteral("reply does not answer its request"));
    *reply = item[1].data.sliced(2);
    return {};
}

Error decode_connected_reply(QByteArrayView body, std::uint32_t to_connection_id, std::uint16_t sequence,
                             QByteArray* reply)
{
    QByteArrayView v;
    if (const Error e = decode_connected_reply(body, to_connection_id, sequence, &v))
        return e;
    *reply = v.toByteArray();
    return {};
}

QByteArray encode_forward_close_data(std::uint16_t serial, std::uint16_t vendor, std::uint32_t originator_serial,
                                     QByteArrayView path)
{
    QByteArray b;
    b.append('\x0A');
    b.append('\x05');
    put_u16(b, serial);
    put_u16(b, vendor);
    put_u32(b, originator_serial);
    b.append(char(path.size() / 2));
    b.append('\0');
    b.append(path.data(), path.size());
    return b;
}

// --- Logix tag services ------------------------------------------------------

Error decode_read_data(QByteArrayView data, TagDataView* out)
{
    if (data.size() < 2)
        return Error::fail(QStringLiteral("read reply without a type"));
    out->type = get_u16(data.data());
    qsizetype at = 2;
    out->handle = 0;
    if (out->type == TypeStruct) {
        if (data.size() < 4)
            return Error::fail(QStringLiteral("structure reply without a handle"));
        out->handle = get_u16(data.data() + 2);
        at = 4;
    }
    out->bytes = data.sliced(at);
    return {};
}

Error decode_read_data(QByteArrayView data, TagData* out)
{
    TagDataView v;
    if (const Error e = decode_read_data(data, &v))
        return e;
    *out = TagData{v.type, v.handle, v.bytes.toByteArray()};
    return {};
}

QByteArray encode_read_data(const TagData& d)
{
    QByteArray b;
    put_u16(b, d.type);
    if (d.type == TypeStruct)
        put_u16(b, d.handle);
    b.append(d.bytes);
    return b;
}

QByteArray encode_write_data(const TagData& d, std::uint16_t elements)
{
    QByteArray b;
    put_u16(b, d.type);
    if (d.type == TypeStruct)
        put_u16(b, d.handle);
    put_u16(b, elements);
    b.append(d.bytes);
    return b;
}

Error decode_write_data(QByteArrayView data, TagData* out, std::uint16_t* elements)
{
    if (data.size() < 4)
        return Error::fail(QStringLiteral("short write data"));
    out->type = get_u16(data.data());
    qsizetype at = 2;
    out->handle = 0;
    if (out->type == TypeStruct) {
        if (data.size() < 6)
            return Error::fail(QStringLiteral("short structure write data"));
        out->handle = get_u16(data.data() + 2);
        at = 4;
    }
    *elements = get_u16(data.data() + at);
    at += 2;
    out->bytes = QByteArray(data.data() + at, data.size() - at);
    return {};
}

}  // namespace hmi::comms::enip
