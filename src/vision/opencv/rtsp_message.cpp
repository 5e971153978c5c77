#include "vision/opencv/rtsp_message.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace hmi::vision {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The characters of a header's name: visible ones but the separators.
bool is_token_char(char c)
{
    return c > ' ' && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

bool is_token(const QByteArray& word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), is_token_char);
}

bool all_digits(const QByteArray& word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), is_digit);
}

// The headers that the relay acts on, or the video library takes one of
// where there are two: one of each in a message.
bool once_only(const QByteArray& name)
{
    for (const char* n : {"content-length", "location", "transport", "cseq", "session", "content-type",
                          "content-base", "range", "authentication-info"})
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// What a value may hold beyond "no control character".
enum class Holds { Text, Digits, NoBlank, Words };

// The headers of an answer that reach the video library, in the relay's
// own spelling: those its RTSP client acts on for a stream over TCP (the
// sequence and session, the transport, the description's type and base,
// the methods the camera offers, the range and RTP state PLAY gives, and
// authentication). Content-Length is the relay's own; Location never
// passes, as the relay follows a redirect itself.
struct PassedHeader {
    const char* name;
    Holds holds;
    int most;  // bytes of the value
};
constexpr PassedHeader PASSED[] = {
    {"CSeq", Holds::Digits, 9},
    {"Session", Holds::Text, 512},
    {"Transport", Holds::Text, 1024},
    {"Content-Type", Holds::Text, 256},
    {"Content-Base", Holds::NoBlank, RtspMessageReader::MAX_LINE},
    {"Public", Holds::Words, 1024},
    {"Range", Holds::Text, 256},
    {"RTP-Info", Holds::Text, RtspMessageReader::MAX_LINE},
    {"WWW-Authenticate", Holds::Text, RtspMessageReader::MAX_LINE},
    {"Authentication-Info", Holds::Text, RtspMessageReader::MAX_LINE},
};

const PassedHeader* passed_header(const QByteArray& name)
{
    for (const PassedHeader& h : PASSED)
        if (name.compare(h.name, Qt::CaseInsensitive) == 0)
            return &h;
    return nullptr;
}

bool value_holds(const QByteArray& value, const PassedHeader& h)
{
    if (value.size() > h.most)
        return false;
    for (const char c : value) {
        if ((std::uint8_t(c) < 0x20) || c == 0x7F)
            return false;
        if (h.holds == Holds::Digits && !is_digit(c))
            return false;
        if (h.holds == Holds::NoBlank && c == ' ')
            return false;
        if (h.holds == Holds::Words && c != ' ' && c != ',' && !is_token_char(c))
            return false;
    }
    return h.holds != Holds::Digits || !value.isEmpty();
}

bool printable(const QByteArray& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7F; });
}

// The first bytes of a camera's text for a reason, control characters
// shown as '?'.
QString printable_prefix(const QByteArray& text)
{
    QByteArray shown = text.left(40);
    for (char& c : shown)
        if (std::uint8_t(c) < 0x20 || std::uint8_t(c) >= 0x7F)
            c = '?';
    return QString::fromLatin1(shown) + (text.size() > shown.size() ? QStringLiteral("…") : QString());
}

QByteArray trimmed_blanks(const QByteArray& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

}  // namespace

const QByteArray* RtspMessage::header(const char* name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

QByteArray* RtspMessage::header(const char* name)
{
    return const_cast<QByteArray*>(static_cast<const RtspMessage*>(this)->header(name));
}

QByteArray RtspMessage::written() const
{
    QByteArray out = first + ' ' + second;
    if (!third.isEmpty())
        out += ' ' + third;
    out += "\r\n";
    for (const auto& [n, v] : headers) {
        if (request) {
            out += n + ": " + v + "\r\n";
        } else if (const PassedHeader* h = passed_header(n)) {
            out += QByteArray(h->name) + ": " + v + "\r\n";
        }
    }
    if (content_length)
        out += "Content-Length: " + QByteArray::number(*content_length) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

RtspMessageReader::RtspMessageReader(Role role, QString who, int max_head_bytes, std::int64_t max_body_bytes,
                                     QString who_request)
    : role_(role),
      who_(std::move(who)),
      who_request_(who_request.isEmpty() ? who_ : std::move(who_request)),
      max_head_bytes_(max_head_bytes),
      max_body_bytes_(max_body_bytes)
{
}

void RtspMessageReader::reset()
{
    in_ = In::Start;
    line_.clear();
    cr_ = false;
    head_bytes_ = 0;
    lines_ = 0;
    message_ = {};
    body_read_ = 0;
    packet_.clear();
    error_.clear();
}

bool RtspMessageReader::fail(const QString& why)
{
    if (error_.isEmpty())
        error_ = why;
    return false;
}

bool RtspMessageReader::feed(const char* data, std::size_t n, const OnMessage& on_message, const OnPacket& on_packet)
{
    if (!error_.isEmpty())
        return false;
    std::size_t i = 0;
    while (i < n) {
        switch (in_) {
        case In::Start:
            if (data[i] == '$') {
                in_ = In::Packet;
                packet_.clear();
            } else {
                in_ = In::Head;
                message_ = {};
                line_.clear();
                cr_ = false;
                head_bytes_ = 0;
                lines_ = 0;
            }
            break;
        case In::Packet: {
            // '$', the channel, the length in two bytes, then that many.
            const auto whole = [&] {
                return packet_.size() < 4
                           ? std::size_t(4)
                           : 4 + ((std::size_t(std::uint8_t(packet_[2])) << 8) | std::uint8_t(packet_[3]));
            };
            const std::size_t k = std::min(whole() - std::size_t(packet_.size()), n - i);
            packet_.append(data + i, qsizetype(k));
            i += k;
            if (packet_.size() >= 4 && std::size_t(packet_.size()) == whole()) {
                in_ = In::Start;
                const QByteArray packet = std::exchange(packet_, {});
                if (!on_packet(packet))
                    return false;
            }
            break;
        }
        case In::Body: {
            const std::size_t k =
                std::size_t(std::min<std::int64_t>(*message_.content_length - body_read_, std::int64_t(n - i)));
            // Nothing is done with the body of a camera's own request.
            if (!(role_ == Role::Answers && message_.request))
                message_.body.append(data + i, qsizetype(k));
            body_read_ += std::int64_t(k);
            i += k;
            if (body_read_ == *message_.content_length) {
                in_ = In::Start;
                RtspMessage message = std::exchange(message_, {});
                if (!on_message(message))
                    return false;
            }
            break;
        }
        case In::Head: {
            const char c = data[i++];
            if (++head_bytes_ > max_head_bytes_)
                return fail(QStringLiteral("the head of %1 is longer than %2 bytes").arg(who()).arg(max_head_bytes_));
            if (c == '\0')
                return fail(QStringLiteral("%1 holds a NUL byte").arg(who()));
            if (cr_ && c != '\n')
                return fail(QStringLiteral("%1 holds a CR that does not end its line").arg(who()));
            cr_ = c == '\r';
            if (c == '\r')
                break;
            if (c == '\n') {
                if (!end_of_line(on_message))
                    return false;
                break;
            }
            if (line_.size() >= MAX_LINE)
                return fail(QStringLiteral("a line of %1 is longer than %2 bytes").arg(who()).arg(MAX_LINE));
            line_.append(c);
            break;
        }
        }
    }
    return true;
}

bool RtspMessageReader::end_of_line(const OnMessage& on_message)
{
    const QByteArray line = std::exchange(line_, {});
    if (lines_++ == 0)
        return take_first_line(line);
    if (!line.isEmpty())
        return take_header(line);
    // The head ends; the body follows, by its length.
    if (message_.content_length.value_or(0) > 0) {
        in_ = In::Body;
        body_read_ = 0;
        return true;
    }
    in_ = In::Start;
    RtspMessage message = std::exchange(message_, {});
    return on_message(message);
}

bool RtspMessageReader::take_first_line(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    if (role_ == Role::Answers) {
        // "RTSP/1.0 200 OK": the version, three digits, the reason.
        const qsizetype space = line.indexOf(' ');
        const QByteArray version = line.left(space);
        const QByteArray code = space < 0 ? QByteArray() : line.mid(space + 1, 3);
        const bool version_ok = version.startsWith("RTSP/") && version.size() >= 8 &&
                                all_digits(version.mid(5).split('.').value(0)) &&
                                all_digits(version.mid(5).split('.').value(1)) && version.count('.') == 1;
        const bool code_ok = all_digits(code) && code.size() == 3 && code[0] >= '1' && code[0] <= '5' &&
                             (line.size() == space + 4 || line[space + 4] == ' ');
        // A request of the sender's own, read by the same rules as any.
        if (words.size() == 3 && is_token(words[0]) && words[2].startsWith("RTSP/")) {
            message_.request = true;
            return take_request_line(words);
        }
        if (space < 0 || !version_ok || !code_ok)
            return fail(QStringLiteral("%1 does not start with a status line").arg(who_));
        message_.first = version;
        message_.second = code;
        message_.status = code.toInt();
        message_.third = trimmed_blanks(line.mid(space + 4));
        if (!printable(message_.third))
            return fail(QStringLiteral("%1 holds a control character in its status line").arg(who_));
        return true;
    }
    message_.request = true;
    return take_request_line(words);
}

bool RtspMessageReader::take_request_line(const QList<QByteArray>& words)
{
    // "DESCRIBE rtsp://... RTSP/1.0": a method, an address, the version.
    if (words.size() != 3 || !is_token(words[0]) || words[1].isEmpty() || !words[2].startsWith("RTSP/"))
        return fail(QStringLiteral("%1 does not start with a request line").arg(who()));
    for (const char c : words[1])
        if (c <= ' ' || c == 0x7F)
            return fail(QStringLiteral("%1 does not start with a request line").arg(who()));
    message_.first = words[0];
    message_.second = words[1];
    message_.third = words[2];
    return true;
}

bool RtspMessageReader::take_header(const QByteArray& line)
{
    if (lines_ - 1 > MAX_HEADERS)
        return fail(QStringLiteral("%1 has more than %2 header lines").arg(who()).arg(MAX_HEADERS));
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    if (colon < 0 || !is_token(name))
        return fail(QStringLiteral("%1 holds a line that is not a header (\"Name: value\")").arg(who()));
    // A reader that finds '$' at the start of a line inside a head takes it
    // for an interleaved packet and skips as many bytes as follow: what it
    // reads after them is not what was read here.
    if (name.startsWith('$'))
        return fail(QStringLiteral("%1 holds a header line that starts with '$'").arg(who()));
    const QByteArray value = trimmed_blanks(line.mid(colon + 1));
    // What is passed on of an answer holds what its header may hold.
    if (role_ == Role::Answers && !message_.request)
        if (const PassedHeader* h = passed_header(name); h && !value_holds(value, *h))
            return fail(QStringLiteral("%1 holds a %2 header that is not a valid one (\"%3\", %4 bytes)")
                            .arg(who(), QLatin1String(h->name), printable_prefix(value))
                            .arg(value.size()));
    if (once_only(name) && (message_.header(name.constData()) ||
                            (name.compare("content-length", Qt::CaseInsensitive) == 0 && message_.content_length)))
        return fail(QStringLiteral("%1 holds the header %2 twice").arg(who(), QString::fromLatin1(name)));
    if (name.compare("content-length", Qt::CaseInsensitive) != 0) {
        message_.headers.emplace_back(name, value);
        return true;
    }
    if (!all_digits(value))
        return fail(QStringLiteral("an RTSP message declares the length %1").arg(QString::fromLatin1(value.left(40))));
    // Past 18 digits it may not fit: larger than any limit either way.
    const bool fits = value.size() <= 18;
    const std::int64_t length = fits ? value.toLongLong() : 0;
    if (!fits || length > max_body_bytes_)
        return fail(QStringLiteral("an RTSP message of %1 bytes is larger than the limit of %2 bytes")
                        .arg(QString::fromLatin1(value.left(40)))
                        .arg(max_body_bytes_));
    message_.content_length = length;
    return true;
}

}  // namespace hmi::vision
