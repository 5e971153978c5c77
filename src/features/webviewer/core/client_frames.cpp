#include "features/webviewer/core/client_frames.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace hmi::webviewer {

namespace {

enum Opcode : int { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// The code a client's close is refused with, or 0 when it may be returned:
// a body is empty or a code a peer may send (1000-1003, 1007-1014, or
// 3000-4999 for applications) with a UTF-8 reason.
quint16 close_refusal(const QByteArray& payload)
{
    if (payload.isEmpty())
        return 0;
    if (payload.size() == 1)
        return 1002;
    const int code = int(quint8(payload[0])) << 8 | int(quint8(payload[1]));
    const bool sendable = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014)
                          || (code >= 3000 && code <= 4999);
    if (!sendable)
        return 1002;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString reason = utf8.decode(QByteArrayView(payload).sliced(2));  // decoded here, not lazily
    Q_UNUSED(reason);
    return utf8.hasError() ? 1007 : 0;
}

}  // namespace

void ClientFrameReader::read(QByteArray& in, const std::function<bool(const Event&)>& on_event)
{
    qsizetype at = 0;
    const auto byte = [&](qsizetype i) { return quint64(quint8(in[at + i])); };
    const auto fail = [&](quint16 code) {
        in.clear();
        on_event({Event::Fail, QByteArray(), code});
    };
    while (in.size() - at >= 2) {
        const bool fin = byte(0) & 0x80;
        const int opcode = int(byte(0) & 0x0F);
        qsizetype head = 2;
        quint64 length = byte(1) & 0x7F;
        if (length == 126) {
            if (in.size() - at < 4)
                break;
            length = byte(2) << 8 | byte(3);
            head = 4;
        } else if (length == 127) {
            if (in.size() - at < 10)
                break;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = length << 8 | byte(i);
            head = 10;
        }
        const bool control = opcode & 0x8;
        const bool known = control ? (opcode == Close || opcode == Ping || opcode == Pong)
                                   : (opcode == Continuation || opcode == Text || opcode == Binary);
        // A 64-bit length has its top bit clear; one with it set is no
        // length, and would wrap the sums below.
        const bool wide = length >> 63;
        if ((byte(0) & 0x70) || !(byte(1) & 0x80) || !known || wide || (control && (!fin || length > 125))
            || (!control && (opcode == Continuation) != in_message_)) {
            fail(1002);
            return;
        }
        if (!control && length > quint64(max_message_ - message_in_)) {
            fail(1009);
            return;
        }
        if (quint64(in.size() - at) < head + 4 + length)
            break;
        const qsizetype payload_at = at + head + 4;
        if (control) {
            QByteArray payload = in.mid(payload_at, qsizetype(length));
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ in[at + head + (i % 4)]);
            if (opcode == Ping) {
                if (!on_event({Event::Ping, payload, 0})) {
                    in.clear();
                    return;
                }
            } else if (opcode == Close) {
                // The code is returned; a close that is not one a peer may
                // send is answered as the protocol error it is.
                if (const quint16 refused = close_refusal(payload))
                    fail(refused);
                else {
                    in.clear();
                    on_event({Event::Close, payload.left(2), 0});
                }
                return;
            }
        } else {
            message_in_ += qint64(length);
            in_message_ = !fin;
            if (fin)
                message_in_ = 0;
        }
        at = payload_at + qsizetype(length);
    }
    in.remove(0, at);
}

}  // namespace hmi::webviewer
