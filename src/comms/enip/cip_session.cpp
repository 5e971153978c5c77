#include "comms/enip/cip_session.h"

#include "comms/enip/enip_codec.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace hmi::comms::enip {

namespace {

constexpr std::uint16_t kVendor = 0x1337;
constexpr std::uint32_t kOriginatorSerial = 0x54524E4Cu;

QByteArray cm_path()
{
    return logical_path(0x06, 1);
}

QString kind_name(DriverErrorKind kind)
{
    const QLatin1StringView name = error_kind_name(kind);
    return name.isEmpty() ? QStringLiteral("error") : QString(name);
}

}  // namespace

QString error_chain(const std::exception& e)
{
    QStringList texts;
    QString text = QString::fromUtf8(e.what());
    if (text.isEmpty()) {
        const auto* f = dynamic_cast<const DriverFailure*>(&e);
        text = f ? kind_name(f->kind()) : QStringLiteral("error");
    }
    texts << text;
    if (const auto* c = dynamic_cast<const CipCommError*>(&e)) {
        for (const QString& cause : c->causes()) {
            if (texts.size() >= 5 || texts.contains(cause))
                break;
            texts << cause;
        }
    }
    return texts.join(QStringLiteral(" <- "));
}

CipSession::CipSession(QString path, Millis timeout) : port_(kPort), timeout_(timeout)
{
    QStringList parts = path.split(u'/');
    QString host = parts.takeFirst();
    // A trailing ":port" (an IPv6 literal would need brackets, which the
    // adapters' addresses never carry).
    if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0 && host.count(u':') == 1) {
        bool ok = false;
        const uint port = host.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port <= 65535) {
            port_ = std::uint16_t(port);
            host.truncate(colon);
        }
    }
    host_ = host;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        route_.append(char(parts[i].toUInt() & 0x0F));
        route_.append(char(parts[i + 1].toUInt() & 0xFF));
    }
    address_text_ = QStringLiteral("%1:%2").arg(host_).arg(port_);
}

CipSession::CipSession(QString host, std::uint16_t port, QByteArray route, Millis timeout)
    : host_(std::move(host)), port_(port), route_(std::move(route)), timeout_(timeout)
{
    address_text_ = QStringLiteral("%1:%2").arg(host_).arg(port_);
}

CipSession::~CipSession()
{
    close();
}

void CipSession::comm_failure(TcpLink::Status s, const QString& error)
{
    broken_ = true;
    if (s == TcpLink::Status::Closed)
        throw CipCommError(DriverErrorKind::TransportLost, QStringLiteral("socket connection closed by device"));
    throw CipCommError(s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost,
                       QStringLiteral("socket connection broken"), {error});
}

void CipSession::open(Millis connect_timeout)
{
    close();
    broken_ = false;
    // The connect and the registration share one deadline.
    const auto deadline = TcpLink::Clock::now() + connect_timeout;
    QString error;
    auto stopped = [this] {
        if (stopped_.load(std::memory_order_acquire)) {
            link_.close();
            throw CipCommError(DriverErrorKind::TransportLost, QStringLiteral("could not open a session"),
                               {QStringLiteral("the connect was stopped")});
        }
    };
    stopped();
    const TcpLink::Status s = link_.open(host_, port_, connect_timeout, &error);
    // A stop that came while the socket was being made finds it only now.
    stopped();
    if (s != TcpLink::Status::Ok)
        throw CipCommError(s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost,
                           QStringLiteral("could not open a session"),
                           {QStringLiteral("cannot connect to %1").arg(address_text_), error});
    std::uint32_t status = 0;
    Header rh;
    try {
        Header h;
        h.command = RegisterSession;
        h.context = ++context_;
        const QByteArray frame = encode_frame(h, register_session_data());
        QString send_error;
        const TcpLink::Status sent =
            link_.send_all(frame.constData(), std::size_t(frame.size()), deadline, &send_error);
        if (sent != TcpLink::Status::Ok)
            comm_failure(sent, send_error);
        const QByteArrayView reply = receive_message(deadline);
        if (decode_header(reply, &rh))
            throw CipCommError(DriverErrorKind::Protocol, QStringLiteral("session not registered"),
                               {QStringLiteral("the reply is not an encapsulation message")});
        status = rh.status;
    } catch (const CipCommError& e) {
        link_.close();
        std::vector<QString> causes{QString::fromUtf8(e.what())};
        causes.insert(causes.end(), e.causes().begin(), e.causes().end());
        throw CipCommError(e.kind(), QStringLiteral("could not open a session"), std::move(causes));
    }
    if (rh.command != RegisterSession || status != 0 || rh.session == 0) {
        link_.close();
        throw CipCommError(DriverErrorKind::Refused, QStringLiteral("session not registered"),
                           {QStringLiteral("%1 answered RegisterSession with status 0x%2")
                                .arg(address_text_)
                                .arg(status, 4, 16, QLatin1Char('0'))});
    }
    session_ = rh.session;
}

void CipSession::close() noexcept
{
    if (link_.is_open() && !broken_ && session_ != 0) {
        // The goodbye of a slow adapter is not waited for beyond one timeout.
        overall_deadline_ = TcpLink::Clock::now() + timeout_;
        try {
            if (connection_size_ != 0) {
                QByteArray path = route_ + logical_path(0x02, 1);
                const QByteArray mr = encode_request(
                    ForwardClose, cm_path(), encode_forward_close_data(serial_, kVendor, kOriginatorSerial, path));
                std::uint32_t status = 0;
                exchange(SendRRData, encode_send_data(10, {{ItemNullAddress, {}}, {ItemUnconnectedData, mr}}),
                         &status, timeout_);
            }
            Header h;
            h.command = UnRegisterSession;
            h.session = session_;
            const QByteArray frame = encode_frame(h, {});
            link_.send_all(frame.constData(), std::size_t(frame.size()), *overall_deadline_, nullptr);
        } catch (const std::exception&) {
            // Closing anyway.
        }
        overall_deadline_.reset();
    }
    link_.close();
    session_ = 0;
    connection_size_ = 0;
}

void CipSession::shutdown() noexcept
{
    stopped_.store(true, std::memory_order_release);
    link_.shutdown();
}

void CipSession::receive_some(qsizetype want, std::chrono::steady_clock::time_point deadline)
{
    const qsizetype at = held_.size();
    const qsizetype max = want > 0 ? std::min(want, receive_chunk_) : receive_chunk_;
    held_.resize(at + max);  // keeps its capacity from one message to the next
    std::size_t got = 0;
    QString error;
    const TcpLink::Status s = link_.recv_some(held_.data() + at, std::size_t(max), &got, deadline, &error);
    held_.resize(at + qsizetype(got));
    if (s != TcpLink::Status::Ok)
        comm_failure(s, error);
}

QByteArrayView CipSession::receive_message(TcpLink::Clock::time_point deadline)
{
    // One deadline for the whole message: an adapter that trickles its
    // bytes is cut off as surely as a silent one.
    if (overall_deadline_)
        deadline = std::min(deadline, *overall_deadline_);
    held_.resize(0);
    while (held_.size() < 4)
        receive_some(0, deadline);
    const qsizetype total = qsizetype(kHeaderSize) + get_u16(held_.constData() + 2);
    while (held_.size() < total)
        receive_some(total - held_.size(), deadline);
    // Bytes past the message answer nothing we asked and are dropped; had a
    // whole stray message arrived in part, the next reply's checks fail.
    return QByteArrayView(held_).first(total);
}

QByteArrayView CipSession::transfer(QByteArrayView frame, std::uint32_t* reply_status, Millis timeout)
{
    if (!link_.is_open() || broken_)
        throw CipCommError(DriverErrorKind::TransportLost, QStringLiteral("session is closed"));
    // The request and its reply share one deadline.
    const auto deadline = TcpLink::Clock::now() + timeout;
    QString error;
    const TcpLink::Status s = link_.send_all(frame.data(), std::size_t(frame.size()), deadline, &error);
    if (s != TcpLink::Status::Ok)
        comm_failure(s, error);
    const QByteArrayView reply = receive_message(deadline);
    Header sent, rh;
    decode_header(frame, &sent);
    if (const Error e = decode_header(reply, &rh)) {
        broken_ = true;
        throw CipCommError(DriverErrorKind::Protocol, e.text);
    }
    if (rh.command != sent.command || rh.session != session_ ||
        (sent.command == SendRRData && rh.context != sent.context)) {
        broken_ = true;
        throw CipCommError(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"));
    }
    *reply_status = rh.status;
    return reply.sliced(qsizetype(kHeaderSize));
}

QByteArray CipSession::exchange(std::uint16_t command, const QByteArray& data, std::uint32_t* reply_status,
                                Millis timeout)
{
    Header h;
    h.command = command;
    h.session = session_;
    h.context = ++context_;
    return transfer(encode_frame(h, data), reply_status, timeout).toByteArray();
}

void CipSession::forward_open()
{
    const QByteArray path = route_ + logical_path(0x02, 1);
    for (const bool large : {true, false}) {
        ForwardOpenParams p;
        p.to_connection_id = 0x45490000u + ++serial_;
        p.serial = serial_;
        p.vendor = kVendor;
        p.originator_serial = kOriginatorSerial;
        p.connection_size = large ? LARGE_CONNECTION_SIZE : CONNECTION_SIZE;
        p.path = path;
        p.large = large;
        const QByteArray mr = encode_request(large ? LargeForwardOpen : ForwardOpen, cm_path(), encode_forward_open_data(p));
        std::uint32_t status = 0;
        const QByteArray body =
            exchange(SendRRData, encode_send_data(10, {{ItemNullAddress, {}}, {ItemUnconnectedData, mr}}), &status, timeout_);
        if (status != 0)
            throw DriverFailure(DriverErrorKind::Protocol, QStringLiteral("encapsulation status 0x%1").arg(status, 0, 16));
        std::vector<CpfItem> items;
        Reply r;
        if (const Error e = decode_send_data(body, &items))
            throw DriverFailure(DriverErrorKind::Protocol, e.text);
        if (items.size() != 2 || items[1].type != ItemUnconnectedData)
            throw DriverFailure(DriverErrorKind::Protocol, QStringLiteral("unexpected reply items"));
        if (const Error e = decode_reply(items[1].data, &r))
            throw DriverFailure(DriverErrorKind::Protocol, e.text);
        if (r.general_status != 0) {
            if (large)
                continue;
            throw DriverFailure(DriverErrorKind::Refused,
                                QStringLiteral("forward open refused: ") + status_text(r.general_status, r.extended_status));
        }
        ForwardOpenReply fo;
        if (const Error e = decode_forward_open_reply(r.data, &fo))
            throw DriverFailure(DriverErrorKind::Protocol, e.text);
        ot_id_ = fo.ot_connection_id;
        to_id_ = fo.to_connection_id;
        sequence_ = 0;
        connection_size_ = p.connection_size;
        return;
    }
}

std::uint16_t CipSession::open_connection()
{
    if (connection_size_ == 0)
        forward_open();
    return connection_size_;
}

namespace {

char* set_u16(char* p, std::uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
    return p + 2;
}

char* set_u32(char* p, std::uint32_t v)
{
    return set_u16(set_u16(p, std::uint16_t(v & 0xFFFF)), std::uint16_t(v >> 16));
}

}  // namespace

ReplyView CipSession::connected_request(QByteArrayView request)
{
    open_connection();
    if (request.isEmpty() || request.size() > 0xFFFF - 28)
        throw DriverFailure(DriverErrorKind::Protocol, QStringLiteral("request of %1 bytes").arg(request.size()));
    // The frame is written in place into a buffer that keeps its capacity:
    // a poll loop sends the same few frames again and again.
    const std::uint16_t seq = ++sequence_;
    const qsizetype data_size = 4 + 2 + 2 + (4 + 4) + (4 + 2) + request.size();
    frame_.resize(qsizetype(kHeaderSize) + data_size);
    char* p = frame_.data();
    p = set_u16(p, SendUnitData);
    p = set_u16(p, std::uint16_t(data_size));
    p = set_u32(p, session_);
    p = set_u32(p, 0);  // status
    const std::uint64_t context = ++context_;
    p = set_u32(set_u32(p, std::uint32_t(context)), std::uint32_t(context >> 32));
    p = set_u32(p, 0);  // options
    p = set_u32(p, 0);  // interface handle: CIP
    p = set_u16(p, 0);  // timeout
    p = set_u16(p, 2);  // items
    p = set_u16(set_u16(p, ItemConnectedAddress), 4);
    p = set_u32(p, ot_id_);
    p = set_u16(set_u16(p, ItemConnectedData), std::uint16_t(2 + request.size()));
    p = set_u16(p, seq);
    std::memcpy(p, request.data(), std::size_t(request.size()));

    std::uint32_t status = 0;
    const QByteArrayView body = transfer(frame_, &status, timeout_);
    if (status != 0)
        throw DriverFailure(DriverErrorKind::Protocol, QStringLiteral("encapsulation status 0x%1").arg(status, 0, 16));
    QByteArrayView mr;
    if (const Error e = decode_connected_reply(body, to_id_, seq, &mr)) {
        broken_ = true;
        throw CipCommError(DriverErrorKind::Protocol, e.text);
    }
    ReplyView r;
    if (const Error e = decode_reply(mr, &r))
        throw DriverFailure(DriverErrorKind::Protocol, e.text);
    if (r.service != (std::uint8_t(request[0]) | kReplyBit)) {
        broken_ = true;
        throw CipCommError(DriverErrorKind::Protocol, QStringLiteral("reply does not answer its request"));
    }
    if (r.general_status == StatusConnectionFailure || r.general_status == StatusConnectionLost)
        connection_size_ = 0;  // the adapter dropped our connection: open a new one next time
    return r;
}

CipReply CipSession::request(std::uint8_t service, std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute,
                             QByteArrayView data, int reply_size)
{
    const ReplyView r = connected_request(encode_request(service, attribute_path(cls, instance, attribute), data));
    CipReply out;
    out.general_status = r.general_status;
    if (r.general_status != 0) {
        out.error = status_text(r.general_status, r.extended_status());
        return out;
    }
    out.value = (reply_size >= 0 ? r.data.first(std::min<qsizetype>(reply_size, r.data.size())) : r.data).toByteArray();
    return out;
}

}  // namespace hmi::comms::enip
