/*
 * Translates batch requests and replies to and from frame bytes, and device words to and from
 * typed values. A client builds its frame with encode_request(), tests the first nine reply bytes
 * with check_reply_header() and unpacks the data with words_from_bytes() or bits_from_bytes();
 * request_frame_size(), decode_request() and encode_reply() are the answering side of the same
 * layout. The functions share constant tables but no changing state. Multi-byte numbers go low
 * byte first, through explicit shifts or Qt's endian helpers, so the bytes do not depend on the
 * host.
 */
#include "comms/melsec/mc_codec.h"

#include "core/error_log.h"

#include "core/pycompat.h"

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace hmi::comms::melsec {

namespace {

struct DeviceEntry {
    const char* name;
    quint8 code;
    int base;
};

// The Q family's device table: the binary device code and the base its
// numbers are written in on the head-device text. Z has no entry.
constexpr std::array<DeviceEntry, 26> DEVICE_TABLE{{
    {"SM", 0x91, 10},  {"SD", 0xA9, 10},  {"X", 0x9C, 16},   {"Y", 0x9D, 16},   {"M", 0x90, 10},
    {"L", 0x92, 10},   {"F", 0x93, 10},   {"V", 0x94, 10},   {"B", 0xA0, 16},   {"D", 0xA8, 10},
    {"W", 0xB4, 16},   {"TS", 0xC1, 10},  {"TC", 0xC0, 10},  {"TN", 0xC2, 10},  {"STS", 0xC7, 10},
    {"STC", 0xC6, 10}, {"STN", 0xC8, 10}, {"CS", 0xC4, 10},  {"CC", 0xC3, 10},  {"CN", 0xC5, 10},
    {"SB", 0xA1, 16},  {"SW", 0xB5, 16},  {"DX", 0xA2, 16},  {"DY", 0xA3, 16},  {"R", 0xAF, 10},
    {"ZR", 0xB0, 16},
}};

const DeviceEntry* find_device(QStringView device)
{
    for (const DeviceEntry& e : DEVICE_TABLE)
        if (device == QLatin1StringView(e.name))
            return &e;
    return nullptr;
}

// Subheader and access route of every request.
constexpr std::array<char, 7> REQUEST_ROUTE{0x50, 0x00, 0x00, char(0xFF), char(0xFF), 0x03, 0x00};
constexpr std::array<char, 7> REPLY_ROUTE{char(0xD0), 0x00, 0x00, char(0xFF), char(0xFF), 0x03, 0x00};
constexpr quint16 MONITORING_TIMER = 0x0004;

void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

// The caller must make sure that at + 1 lies inside b. The casts to quint8 stop a char such as
// 0xFF from spreading its sign into the high byte.
quint16 get16(QByteArrayView b, qsizetype at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

QByteArray bytes_of_words(const std::vector<qint16>& words)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(words.size()) * 2);
    for (qint16 w : words)
        put16(bytes, quint16(w));
    return bytes;
}

std::vector<qint16> words_of_bytes(const char* p, std::size_t n)
{
    std::vector<qint16> words;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        words.push_back(signed16(quint8(p[i]) | (quint8(p[i + 1]) << 8)));
    return words;
}

[[noreturn]] void bad_value(const QString& text)
{
    throw std::invalid_argument(text.toStdString());
}

std::int64_t whole_of(const Value& v)
{
    const std::optional<std::int64_t> n = py_int(v);
    if (!n)
        bad_value(QStringLiteral("cannot convert %1 to an integer").arg(log_quote(v)));
    return *n;
}

double real_of(const Value& v)
{
    const std::optional<double> d = v.is_string() ? parse_py_float(v.as_string()) : v.to_double();
    if (!d)
        bad_value(QStringLiteral("cannot convert %1 to a real number").arg(log_quote(v)));
    return *d;
}

}  // namespace

std::optional<quint8> mc_device_code(QStringView device)
{
    if (const DeviceEntry* e = find_device(device))
        return e->code;
    return std::nullopt;
}

std::optional<int> mc_device_base(QStringView device)
{
    if (const DeviceEntry* e = find_device(device))
        return e->base;
    return std::nullopt;
}

QString format_for_mc_client(const QString& device, qint64 number, int base)
{
    return device + QString::number(number, base).toUpper();
}

// The body is built first because the length field counts everything after itself. Reading two
// words from D100 gives 50 00 00 FF FF 03 00, length 0C 00, timer 04 00, command 01 04, subcommand
// 00 00, head 64 00 00, device code A8 and points 02 00: 21 bytes. For a write, data must already
// hold one entry per point, since r.points is sent without being compared with it.
QByteArray encode_request(const McRequest& r)
{
    QByteArray body;
    put16(body, MONITORING_TIMER);
    put16(body, r.command);
    put16(body, r.subcommand);
    body.append(char(r.head & 0xFF));
    body.append(char((r.head >> 8) & 0xFF));
    body.append(char((r.head >> 16) & 0xFF));
    body.append(char(r.device_code));
    put16(body, r.points);
    if (r.command == MC_BATCH_WRITE)
        body += r.is_bit() ? bytes_from_bits(r.data) : bytes_from_words(r.data);

    QByteArray frame(REQUEST_ROUTE.data(), qsizetype(REQUEST_ROUTE.size()));
    put16(frame, quint16(body.size()));
    return frame + body;
}

std::optional<int> request_frame_size(QByteArrayView bytes)
{
    if (bytes.size() < MC_REPLY_HEADER)
        return std::nullopt;
    if (std::memcmp(bytes.data(), REQUEST_ROUTE.data(), 2) != 0)
        return -1;
    return MC_REPLY_HEADER + get16(bytes, 7);
}

std::optional<McRequest> decode_request(QByteArrayView f)
{
    constexpr qsizetype fixed = MC_REPLY_HEADER + 12;
    if (f.size() < fixed || std::memcmp(f.data(), REQUEST_ROUTE.data(), REQUEST_ROUTE.size()) != 0)
        return std::nullopt;
    // The announced length must match the buffer exactly, so a cut frame and one with extra bytes
    // both give none.
    if (MC_REPLY_HEADER + get16(f, 7) != f.size())
        return std::nullopt;
    McRequest r;
    r.command = get16(f, 11);
    r.subcommand = get16(f, 13);
    r.head = quint32(quint8(f[15])) | (quint32(quint8(f[16])) << 8) | (quint32(quint8(f[17])) << 16);
    r.device_code = quint8(f[18]);
    r.points = get16(f, 19);
    if ((r.command != MC_BATCH_READ && r.command != MC_BATCH_WRITE) ||
        (r.subcommand != MC_WORD_UNITS && r.subcommand != MC_BIT_UNITS))
        return std::nullopt;
    const QByteArrayView data = f.sliced(fixed);
    if (r.command == MC_BATCH_READ)
        return data.isEmpty() ? std::optional<McRequest>(r) : std::nullopt;
    const qsizetype want = r.is_bit() ? (r.points + 1) / 2 : qsizetype(r.points) * 2;
    if (data.size() != want)
        return std::nullopt;
    if (r.is_bit()) {
        // Each point is a nibble of 0 or 1; an odd count leaves the last low nibble 0.
        for (qsizetype i = 0; i < data.size(); ++i) {
            const quint8 b = quint8(data[i]);
            // For the last byte of an odd count, 2 * i + 1 equals points: with 3 points that is i
            // = 1, whose low nibble is padding.
            if ((b >> 4) > 1 || (b & 0x0F) > 1 || (2 * i + 1 == r.points && (b & 0x0F) != 0))
                return std::nullopt;
        }
        for (quint8 v : bits_from_bytes(data, r.points))
            r.data.push_back(v);
    } else {
        for (qint16 w : words_from_bytes(data))
            r.data.push_back(quint16(w));
    }
    return r;
}

QByteArray encode_reply(quint16 end_code, QByteArrayView data, QByteArrayView request)
{
    QByteArray body;
    put16(body, end_code);
    if (end_code == 0) {
        body += data;
    } else {
        // Error information: the request's route (network, PC, module I/O,
        // station) and its command and subcommand.
        QByteArray info(9, '\0');
        // The copies read up to offset 14, so a shorter request leaves all nine bytes zero.
        // Offsets 2 to 6 are the route, 11 to 14 the command and subcommand; the timer between
        // them is skipped.
        if (request.size() >= 15) {
            std::memcpy(info.data(), request.data() + 2, 5);
            std::memcpy(info.data() + 5, request.data() + 11, 4);
        }
        body += info;
    }
    QByteArray frame(REPLY_ROUTE.data(), qsizetype(REPLY_ROUTE.size()));
    put16(frame, quint16(body.size()));
    return frame + body;
}

std::optional<QString> check_reply_header(QByteArrayView header, McReplyHeader* out)
{
    if (header.size() < MC_REPLY_HEADER)
        return QStringLiteral("short reply header");
    if (std::memcmp(header.data(), REPLY_ROUTE.data(), 2) != 0)
        return QStringLiteral("reply with subheader %1 is no 3E binary reply")
            .arg(QString::fromLatin1(header.first(2).toByteArray().toHex(' ')));
    if (std::memcmp(header.data() + 2, REPLY_ROUTE.data() + 2, 5) != 0)
        return QStringLiteral("reply names another station than the request");
    const int length = get16(header, 7);
    if (length < 2 || length > MC_MAX_REPLY_LENGTH)
        return QStringLiteral("reply length %1 is out of range").arg(length);
    // out is written only after every check has passed, so a caller that gets an error text must
    // not use it.
    out->length = length;
    return std::nullopt;
}

std::vector<qint16> words_from_bytes(QByteArrayView data)
{
    return words_of_bytes(data.data(), std::size_t(data.size()));
}

// The high nibble holds the earlier point: bytes 10 10 with three points give 1, 0, 1. Data that
// ends early gives fewer entries than points, so a caller that needs them all checks the size
// first, as read_bits() does.
std::vector<quint8> bits_from_bytes(QByteArrayView data, int points)
{
    std::vector<quint8> bits;
    bits.reserve(std::size_t(std::max(points, 0)));
    for (int i = 0; i < points && i / 2 < data.size(); ++i) {
        const quint8 b = quint8(data[i / 2]);
        bits.push_back(((i % 2 == 0 ? b >> 4 : b) & 0x0F) != 0 ? 1 : 0);
    }
    return bits;
}

QByteArray bytes_from_words(const std::vector<quint16>& words)
{
    QByteArray out;
    out.reserve(qsizetype(words.size()) * 2);
    for (quint16 w : words)
        put16(out, w);
    return out;
}

QByteArray bytes_from_bits(const std::vector<quint16>& bits)
{
    QByteArray out(qsizetype((bits.size() + 1) / 2), '\0');
    // The bytes start as zero, so only set points need work: 1, 0, 1 becomes 10 10, with the last
    // low nibble left as padding.
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] != 0)
            out[qsizetype(i / 2)] = char(quint8(out[qsizetype(i / 2)]) | (i % 2 == 0 ? 0x10 : 0x01));
    return out;
}

// Going through unsigned types keeps the low 16 bits of negative numbers too: -1 masks to 0xFFFF
// and comes back as -1, while 65536 gives 0.
qint16 signed16(std::int64_t w) noexcept
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<std::uint64_t>(w) & 0xFFFF));
}

// The words are laid out again as little-endian bytes, so the first word forms the low half: words
// 1, 1 as DINT give 0x00010001, which is 65537. A type name that matches none of the three is read
// as INT from the first word, and further words are ignored.
Value decode_words(const std::vector<qint16>& words, const QString& word_type)
{
    const QByteArray bytes = bytes_of_words(words);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    auto need = [&](int n) {
        if (words.size() != std::size_t(n))
            bad_value(QStringLiteral("%1 takes %2 words, got %3").arg(word_type).arg(n).arg(words.size()));
    };
    if (word_type == u"DINT") {
        need(2);
        return Value(static_cast<std::int64_t>(qFromLittleEndian<qint32>(p)));
    }
    if (word_type == u"REAL") {
        need(2);
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules: the
        // words 0, 16256 form 0x3F800000, which is 1.0.
        std::memcpy(&f, &bits, sizeof f);
        return Value(static_cast<double>(f));
    }
    if (word_type == u"LREAL") {
        need(4);
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Value(d);
    }
    if (words.empty())
        bad_value(QStringLiteral("no word read"));
    return Value(static_cast<std::int64_t>(words.front()));
}

QString decode_string(const std::vector<qint16>& words)
{
    QByteArray bytes = bytes_of_words(words);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.append(quint8(c) > 0x7F ? QChar(0xFFFD) : QChar(quint8(c)));
    return text;
}

std::vector<qint16> encode_string(const Value& value, int n_words)
{
    const QString text = value.to_text();
    QByteArray bytes;
    // One byte is held back for the NUL: 3 words make 6 bytes, of which 5 may be text, so ABCDEFG
    // is stored as ABCDE. A word count of zero or less gives an empty result.
    const qsizetype keep = std::max(0, 2 * n_words - 1);
    for (QChar c : text) {
        if (bytes.size() >= keep)
            break;
        // The loop sees UTF-16 units, so a character outside the basic plane becomes two question
        // marks.
        bytes.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    bytes.resize(qsizetype(std::max(0, 2 * n_words)), '\0');
    return words_of_bytes(bytes.constData(), std::size_t(bytes.size()));
}

std::vector<qint16> encode_words(const Value& value, const QString& word_type)
{
    uchar buf[8];
    if (word_type == u"DINT") {
        const std::int64_t v = whole_of(value);
        // The range is tested in 64 bits because the cast below would wrap silently. In range, -2
        // becomes 0xFFFFFFFE and so the words -2, -1.
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            bad_value(QStringLiteral("%1 is outside the DINT range -2147483648..2147483647").arg(v));
        qToLittleEndian(static_cast<qint32>(v), buf);
        return words_of_bytes(reinterpret_cast<const char*>(buf), 4);
    }
    if (word_type == u"REAL") {
        const double d = real_of(value);
        // Only finite values are tested, so infinity and NaN go through as REAL bit patterns. A
        // finite double beyond the float range must be refused before the cast, whose result would
        // be undefined.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            bad_value(QStringLiteral("%1 is too large for a REAL").arg(float_repr(d)));
        const auto f = static_cast<float>(d);
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        qToLittleEndian(bits, buf);
        return words_of_bytes(reinterpret_cast<const char*>(buf), 4);
    }
    if (word_type == u"LREAL") {
        const double d = real_of(value);
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        qToLittleEndian(bits, buf);
        return words_of_bytes(reinterpret_cast<const char*>(buf), 8);
    }
    return {signed16(whole_of(value))};
}

}  // namespace hmi::comms::melsec
