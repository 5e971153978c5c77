// What a WebSocket client sends to the web viewer, read as frames: the
// viewer drops its messages unread, answers its pings and returns its
// close. Pure, with no socket, so that it can be tried on any bytes.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace hmi::webviewer {

// The head of the WebSocket frame at `at` in `in`: its size in bytes (2,
// 4 or 10, before any mask) and the payload length it gives; a size of 0
// while the head is not whole.
struct FrameHead {
    qsizetype size = 0;
    quint64 length = 0;
};
FrameHead frame_head(const QByteArray& in, qsizetype at);

class ClientFrameReader {
public:
    // `max_message`: the largest message (and frame) a client may send.
    explicit ClientFrameReader(qint64 max_message) : max_message_(max_message) {}

    struct Event {
        enum Kind { Ping, Close, Fail } kind;
        QByteArray payload;  // a ping's, unmasked; a close's code (2 bytes or none)
        quint16 code = 0;    // for Fail: the close code to send
    };

    // Reads the whole frames at the start of `in` and removes them (and the
    // room they took: `in` keeps no more than what is left), handing
    // `on_event` what each asks of the viewer as it is read (a list of them
    // would hold many times what a flood of small pings takes). A Close or
    // Fail ends what is read: nothing after it is; so does on_event
    // answering false.
    void read(QByteArray& in, const std::function<bool(const Event&)>& on_event);

private:
    const qint64 max_message_;
    qint64 message_in_ = 0;   // bytes of the message being sent
    bool in_message_ = false; // a message of several frames is under way
    // A text message's UTF-8, checked across its frames: whether the
    // message is text, the continuation bytes its last character still
    // needs, and the range the next one must be in.
    bool text_ = false;
    int utf8_need_ = 0;
    quint8 utf8_low_ = 0x80;
    quint8 utf8_high_ = 0xBF;
    bool valid_utf8(const char* data, qsizetype size, const char* mask);
};

}  // namespace hmi::webviewer
