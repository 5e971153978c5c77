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

// Whether the frame's payload, unmasked, goes on as UTF-8 (no overlong
// forms, no surrogates, nothing past U+10FFFF).
bool ClientFrameReader::valid_utf8(const char* data, qsizetype size, const char* mask)
{
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 b = quint8(data[i] ^ mask[i % 4]);
        if (utf8_need_ > 0) {
            if (b < utf8_low_ || b > utf8_high_)
                return false;
            --utf8_need_;
            utf8_low_ = 0x80;
            utf8_high_ = 0xBF;
            continue;
        }
        if (b < 0x80)
            continue;
        if (b >= 0xC2 && b <= 0xDF) {
            utf8_need_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            utf8_need_ = 2;
            if (b == 0xE0)
                utf8_low_ = 0xA0;
            else if (b == 0xED)
                utf8_high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            utf8_need_ = 3;
            if (b == 0xF0)
                utf8_low_ = 0x90;
            else if (b == 0xF4)
                utf8_high_ = 0x8F;
        } else {
            return false;
        }
    }
    return true;
}

FrameHead frame_head(const QByteArray& in, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return quint64(quint8(in[at + i])); };
    if (in.size() - at < 2)
        return {};
    quint64 length = byte(1) & 0x7F;
    if (length == 126) {
        if (in.size() - at < 4)
            return {};
        return {4, byte(2) << 8 | byte(3)};
    }
    if (length == 127) {
        if (in.size() - at < 10)
            return {};
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = length << 8 | byte(i);
        return {10, length};
    }
    return {2, length};
}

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
        const FrameHead frame = frame_head(in, at);
        if (frame.size == 0)
            break;
        const qsizetype head = frame.size;
        const quint64 length = frame.length;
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
            // Its messages are dropped unread, but a text that is not UTF-8
            // is refused as a browser's would be.
            if (opcode != Continuation)
                text_ = opcode == Text;
            if (text_ && (!valid_utf8(in.constData() + payload_at, qsizetype(length), in.constData() + at + head)
                          || (fin && utf8_need_ > 0))) {
                fail(1007);
                return;
            }
            message_in_ += qint64(length);
            in_message_ = !fin;
            if (fin)
                message_in_ = 0;
        }
        at = payload_at + qsizetype(length);
    }
    in.remove(0, at);
    // What is left is at most a frame still arriving: the room that a burst
    // needed is handed back, or a client that sent much once would keep it.
    if (in.isEmpty())
        in = QByteArray();
    else if (in.capacity() > 2 * in.size() + 1024)
        in.squeeze();
}

}  // namespace hmi::webviewer
