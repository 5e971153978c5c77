// One direction of an RTSP connection read message by message, by rules of
// our own that leave no room for a second reading: every message starts
// with its first line (a status line from the camera, or a request line of
// its own; a request line from the video library), has at most MAX_HEADERS
// header lines of the form "Name: value", each at most MAX_LINE bytes and
// all together within max_head_bytes, declares at most one Content-Length
// of digits within max_part_bytes, holds no NUL byte and no CR that does
// not end its line and no header line that starts with '$', and its body
// is read whole. The value of an answer's header that is passed on holds
// what that header may hold (no control character, within its length;
// digits for CSeq). Between messages, an interleaved packet ('$', a
// channel byte, a 16-bit length) is read whole. What breaks a rule ends
// the reading with the reason. A message is passed on only in the plain
// form written() gives, so that whoever reads it next reads what was read
// here and nothing else.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::vision {

struct RtspMessage {
    // A status line's parts ("RTSP/1.0", 200, "OK"), or a request line's
    // ("DESCRIBE", "rtsp://...", "RTSP/1.0").
    QByteArray first;
    QByteArray second;
    QByteArray third;
    int status = 0;
    // A request line came first (from the camera: a request of its own,
    // whose body is read and not kept).
    bool request = false;
    // The header lines as read (name, value without the blanks around it),
    // Content-Length not among them.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<std::int64_t> content_length;
    QByteArray body;

    // The value of the header `name` (any letter case), or null.
    const QByteArray* header(const char* name) const;
    QByteArray* header(const char* name);
    // The first line, the headers, the Content-Length and the body, each
    // line ending in CRLF. Of an answer's headers, only those from a closed
    // list (CSeq, Session, Transport, Content-Type, Content-Base, Public,
    // Range, RTP-Info, WWW-Authenticate, Authentication-Info), named as
    // the list spells them; a request's as read.
    QByteArray written() const;
};

class RtspMessageReader {
public:
    static constexpr int MAX_HEADERS = 64;
    // The video library keeps this much of a line: a longer one it would
    // read cut short.
    static constexpr int MAX_LINE = 4095;

    // Answers: answers, and requests of the sender's own; Requests:
    // requests only.
    enum class Role { Answers, Requests };
    // `who` names the sender's message in the reasons ("the camera's RTSP
    // answer"), `who_request` a request of an answering sender's own.
    RtspMessageReader(Role role, QString who, int max_head_bytes, std::int64_t max_body_bytes,
                      QString who_request = {});

    // Called with each whole message, or each whole packet (its 4 bytes of
    // framing included); returning false ends the reading.
    using OnMessage = std::function<bool(RtspMessage&)>;
    using OnPacket = std::function<bool(const QByteArray&)>;
    // Reads the next `n` bytes; false once they break a rule (the reason
    // in error()) or a handler returned false.
    bool feed(const char* data, std::size_t n, const OnMessage& on_message, const OnPacket& on_packet);
    QString error() const { return error_; }
    // Forgets what was read, as for a new connection.
    void reset();

private:
    bool fail(const QString& why);
    bool end_of_line(const OnMessage& on_message);
    bool take_first_line(const QByteArray& line);
    bool take_header(const QByteArray& line);
    bool take_request_line(const QList<QByteArray>& words);
    // The name of the message under way in the reasons.
    const QString& who() const { return message_.request ? who_request_ : who_; }

    const Role role_;
    const QString who_;
    const QString who_request_;
    const int max_head_bytes_;
    const std::int64_t max_body_bytes_;
    enum class In { Start, Head, Body, Packet };
    In in_ = In::Start;
    QByteArray line_;
    bool cr_ = false;  // the last byte was a CR
    int head_bytes_ = 0;
    int lines_ = 0;
    RtspMessage message_;
    std::int64_t body_read_ = 0;
    QByteArray packet_;
    QString error_;
};

}  // namespace hmi::vision
