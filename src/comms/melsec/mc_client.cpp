/*
 * Turns batch reads and writes of controller devices into one blocking request and reply over TCP.
 * The four transfer methods build a checked McRequest with request() and pass it to exchange();
 * the reads then test the byte count before the codec unpacks the data. connect() must come first,
 * since it stores the host and port with which exchange() can open the link again by itself. Two
 * fields steer that: reopen_ asks for a new connection before the next request, while broken_
 * blocks requests until connect() is called again.
 */
#include "comms/melsec/mc_client.h"

namespace hmi::comms::melsec {

namespace {

[[noreturn]] void fail(DriverErrorKind kind, const QString& text)
{
    throw DriverFailure(kind, text);
}

// Callers rule out Ok first, because every status but TimedOut, Closed included, becomes
// TransportLost.
DriverErrorKind kind_of(TcpLink::Status s)
{
    return s == TcpLink::Status::TimedOut ? DriverErrorKind::Timeout : DriverErrorKind::TransportLost;
}

}  // namespace

QString closed_connection_text()
{
    return QStringLiteral("PLC closed the connection (no reply) -- is another client already using this SLMP port?");
}

McClient::McClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

void McClient::connect(const QString& host, std::uint16_t port)
{
    host_ = host;
    port_ = port;
    // A new target replaces the state the last one left: a pending reopen is dropped and the block
    // set by close() is lifted.
    reopen_ = false;
    broken_.clear();
    QString error;
    const TcpLink::Status s = link_.open(host, port, timeout_, &error);
    if (s != TcpLink::Status::Ok)
        fail(kind_of(s), error);
}

void McClient::close() noexcept
{
    link_.close();
    broken_ = QStringLiteral("not connected");
}

McRequest McClient::request(quint16 command, quint16 sub, const QString& device, qint64 head, int points) const
{
    const std::optional<quint8> code = mc_device_code(device);
    if (!code)
        fail(DriverErrorKind::BadAddress, QStringLiteral("device %1 has no MC protocol device code").arg(device));
    // encode_request() writes the number in three bytes, so 0xFFFFFF (16777215) is the last that
    // fits; a larger one would lose its top bits and address another device.
    if (head < 0 || head > 0xFFFFFF)
        fail(DriverErrorKind::BadAddress, QStringLiteral("device number %1 is out of range").arg(head));
    const int max_points = sub == MC_BIT_UNITS ? MC_MAX_BIT_POINTS : MC_MAX_WORD_POINTS;
    if (points < 1 || points > max_points)
        fail(DriverErrorKind::BadAddress, QStringLiteral("%1 points are more than one request carries").arg(points));
    McRequest r;
    r.command = command;
    r.subcommand = sub;
    r.head = quint32(head);
    r.device_code = *code;
    r.points = quint16(points);
    return r;
}

QByteArray McClient::exchange(const McRequest& r)
{
    if (!broken_.isEmpty())
        fail(DriverErrorKind::TransportLost, broken_);
    if (reopen_) {
        reopen_ = false;
        QString error;
        const TcpLink::Status s = link_.open(host_, port_, timeout_, &error);
        if (s != TcpLink::Status::Ok) {
            // A failed reopen sets the mark again, so the next request retries instead of using a
            // link that is not open.
            reopen_ = true;
            fail(kind_of(s), QStringLiteral("reconnect: ") + error);
        }
    }
    const QByteArray frame = encode_request(r);
    // One deadline covers the send and both receives, so a reply that trickles in cannot stretch
    // the wait. A reopen above has its own timeout, so such a call may last about twice timeout_.
    const auto deadline = TcpLink::Clock::now() + timeout_;
    ++requests_;
    QString error;
    // A time-out leaves a reply possibly on its way, a lost connection
    // nothing to read from: either way the next request opens a new one.
    auto lost = [&](TcpLink::Status s, const QString& text) {
        link_.close();
        reopen_ = true;
        fail(kind_of(s), text);
    };
    TcpLink::Status s = link_.send_all(frame.constData(), std::size_t(frame.size()), deadline, &error);
    if (s != TcpLink::Status::Ok)
        lost(s, error);

    char header[MC_REPLY_HEADER];
    s = link_.recv_exact(header, sizeof header, deadline, &error);
    if (s == TcpLink::Status::Closed)
        lost(s, closed_connection_text());
    if (s != TcpLink::Status::Ok)
        lost(s, s == TcpLink::Status::TimedOut ? QStringLiteral("no reply within %1 ms").arg(timeout_.count()) : error);
    McReplyHeader h;
    if (const auto bad = check_reply_header(QByteArrayView(header, sizeof header), &h)) {
        // The stream is out of step: what follows cannot be trusted.
        link_.close();
        reopen_ = true;
        fail(DriverErrorKind::Protocol, *bad);
    }
    // The header check has limited the length to 2 to 1922, so the two end code bytes read below
    // exist.
    QByteArray body(h.length, '\0');
    s = link_.recv_exact(body.data(), std::size_t(body.size()), deadline, &error);
    if (s != TcpLink::Status::Ok)
        lost(s, s == TcpLink::Status::TimedOut ? QStringLiteral("no reply within %1 ms").arg(timeout_.count()) : error);

    const quint16 end_code = quint16(quint8(body[0]) | (quint8(body[1]) << 8));
    // Both end code failures come after the whole reply was read, so the stream is still in step
    // and the link stays open for the next request.
    if (end_code == MC_END_UNSUPPORTED)
        fail(DriverErrorKind::TransportLost,
             QStringLiteral("end code 0xC059: the connected module does not support the command"));
    if (end_code != 0)
        throw MelsecProtocolError(end_code, QStringLiteral("PLC refused the request (end code 0x%1)")
                                                .arg(QString::number(end_code, 16).toUpper().rightJustified(4, u'0')));
    return body.sliced(2);
}

std::vector<qint16> McClient::read_words(const QString& device, qint64 head, int points)
{
    const QByteArray data = exchange(request(MC_BATCH_READ, MC_WORD_UNITS, device, head, points));
    // The codec would return fewer words for short data without an error, so the count is tested
    // here first.
    if (data.size() != qsizetype(points) * 2)
        fail(DriverErrorKind::Protocol,
             QStringLiteral("reply holds %1 bytes for %2 words").arg(data.size()).arg(points));
    return words_from_bytes(data);
}

std::vector<quint8> McClient::read_bits(const QString& device, qint64 head, int points)
{
    const QByteArray data = exchange(request(MC_BATCH_READ, MC_BIT_UNITS, device, head, points));
    // Two points share a byte and an odd count is rounded up: 5 points need (5 + 1) / 2 = 3 bytes.
    if (data.size() != (qsizetype(points) + 1) / 2)
        fail(DriverErrorKind::Protocol,
             QStringLiteral("reply holds %1 bytes for %2 points").arg(data.size()).arg(points));
    return bits_from_bytes(data, points);
}

void McClient::write_words(const QString& device, qint64 head, const std::vector<qint16>& words)
{
    McRequest r = request(MC_BATCH_WRITE, MC_WORD_UNITS, device, head, int(words.size()));
    for (qint16 w : words)
        r.data.push_back(quint16(w));
    exchange(r);
}

void McClient::write_bits(const QString& device, qint64 head, const std::vector<quint8>& bits)
{
    McRequest r = request(MC_BATCH_WRITE, MC_BIT_UNITS, device, head, int(bits.size()));
    for (quint8 b : bits)
        r.data.push_back(b ? 1 : 0);
    exchange(r);
}

}  // namespace hmi::comms::melsec
