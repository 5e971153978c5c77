#include "support/tds_responder.h"
#include "support/closed_port.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace hmi::test {

namespace {

// Packet types.
constexpr int kBatch = 0x01;
constexpr int kRpc = 0x03;
constexpr int kReply = 0x04;
constexpr int kAttention = 0x06;
constexpr int kLogin7 = 0x10;
constexpr int kPrelogin = 0x12;

// Done statuses.
constexpr int kDoneMore = 0x01;
constexpr int kDoneError = 0x02;
constexpr int kDoneCount = 0x10;
constexpr int kDoneAttn = 0x20;

// Latin1_General_CI_AS.
const QByteArray kCollation("\x09\x04\xd0\x00\x34", 5);

class Out {
public:
    QByteArray data;
    void u8(int v) { data.append(char(v & 0xff)); }
    void u16(int v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(int(v >> (8 * i)));
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            u8(int(v >> (8 * i)));
    }
    void utf16(const QString& s) { data.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }
    void bvarchar(const QString& s)
    {
        u8(int(s.size()));
        utf16(s);
    }
    void usvarchar(const QString& s)
    {
        u16(int(s.size()));
        utf16(s);
    }
    void bytes(const QByteArray& b) { data.append(b); }
};

class In {
public:
    explicit In(const QByteArray& d) : d_(d) {}
    bool ok() const { return ok_; }
    int pos() const { return pos_; }
    bool at_end() const { return pos_ >= d_.size(); }
    void seek(int p) { pos_ = p; }
    QByteArray take(int n)
    {
        if (n < 0 || pos_ + n > d_.size()) {
            ok_ = false;
            pos_ = int(d_.size());
            return {};
        }
        QByteArray r = d_.mid(pos_, n);
        pos_ += n;
        return r;
    }
    std::uint64_t uint(int n)
    {
        const QByteArray b = take(n);
        std::uint64_t v = 0;
        for (int i = int(b.size()) - 1; i >= 0; --i)
            v = (v << 8) | std::uint8_t(b[i]);
        return v;
    }
    QString utf16(int chars)
    {
        const QByteArray b = take(chars * 2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }

private:
    const QByteArray& d_;
    int pos_ = 0;
    bool ok_ = true;
};

bool write_all(int fd, const QByteArray& b)
{
    const char* p = b.constData();
    qsizetype left = b.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool read_all(int fd, char* p, int n)
{
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, size_t(n), 0);
        if (r <= 0)
            return false;
        p += r;
        n -= int(r);
    }
    return true;
}

// Sends one message as packets of at most `packet_size` bytes, one byte
// every `trickle_ms` when that is not 0.
bool send_message(int fd, int type, const QByteArray& payload, int packet_size, int trickle_ms = 0)
{
    const int room = std::max(512, packet_size) - 8;
    int at = 0;
    int id = 1;
    QByteArray wire;
    do {
        const int n = std::min(room, int(payload.size()) - at);
        const bool last = at + n >= payload.size();
        const int len = n + 8;
        wire.append(char(type));
        wire.append(char(last ? 1 : 0));
        wire.append(char(len >> 8));
        wire.append(char(len & 0xff));
        wire.append('\0');
        wire.append('\0');
        wire.append(char(id++ & 0xff));
        wire.append('\0');
        wire.append(payload.mid(at, n));
        at += n;
    } while (at < payload.size());
    if (trickle_ms <= 0)
        return write_all(fd, wire);
    for (const char c : wire) {
        if (!write_all(fd, QByteArray(1, c)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms));
    }
    return true;
}

// One message sent as it is made: full packets go out as they fill.
class PacketStream {
public:
    PacketStream(int fd, int type, int packet_size) : fd_(fd), type_(type), room_(std::max(512, packet_size) - 8) {}
    bool put(const QByteArray& bytes)
    {
        pending_.append(bytes);
        while (pending_.size() > room_) {
            if (!packet(pending_.left(room_), false))
                return false;
            pending_.remove(0, room_);
        }
        return true;
    }
    bool end() { return packet(pending_, true); }
    // What is pending goes out as a packet that does not end the message.
    bool flush()
    {
        const bool sent = pending_.isEmpty() || packet(pending_, false);
        pending_.clear();
        return sent;
    }

private:
    bool packet(const QByteArray& body, bool last)
    {
        const int len = int(body.size()) + 8;
        QByteArray wire;
        wire.append(char(type_));
        wire.append(char(last ? 1 : 0));
        wire.append(char(len >> 8));
        wire.append(char(len & 0xff));
        wire.append(QByteArray(2, '\0'));
        wire.append(char(id_++ & 0xff));
        wire.append('\0');
        wire.append(body);
        return write_all(fd_, wire);
    }
    int fd_, type_;
    qsizetype room_;
    int id_ = 1;
    QByteArray pending_;
};

void done_token(Out& o, int token, int status, int curcmd, std::uint64_t count)
{
    o.u8(token);
    o.u16(status);
    o.u16(curcmd);
    o.u64(count);
}

void error_token(Out& o, int number, const QString& message)
{
    const QString server = QStringLiteral("responder");
    o.u8(0xAA);
    o.u16(4 + 1 + 1 + 2 + 2 * int(message.size()) + 1 + 2 * int(server.size()) + 1 + 4);
    o.u32(std::uint32_t(number));
    o.u8(1);   // state
    o.u8(16);  // class
    o.usvarchar(message);
    o.bvarchar(server);
    o.bvarchar(QString());
    o.u32(1);
}

void envchange(Out& o, int type, const QString& now, const QString& before)
{
    o.u8(0xE3);
    o.u16(1 + 1 + 2 * int(now.size()) + 1 + 2 * int(before.size()));
    o.u8(type);
    o.bvarchar(now);
    o.bvarchar(before);
}

int decimal_bytes(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

void type_info(Out& o, const TdsResponder::Column& c)
{
    using T = TdsResponder::Type;
    switch (c.type) {
    case T::Int: o.u8(0x26); o.u8(8); break;
    case T::Bit: o.u8(0x68); o.u8(1); break;
    case T::Float: o.u8(0x6D); o.u8(8); break;
    case T::Decimal:
        o.u8(0x6A);
        o.u8(decimal_bytes(c.precision));
        o.u8(c.precision);
        o.u8(c.scale);
        break;
    case T::Money: o.u8(0x6E); o.u8(8); break;
    case T::NVarChar:
        o.u8(0xE7);
        o.u16(8000);
        o.bytes(kCollation);
        break;
    case T::Date: o.u8(0x28); break;
    case T::Time: o.u8(0x29); o.u8(7); break;
    case T::DateTime2: o.u8(0x2A); o.u8(7); break;
    case T::DateTimeOffset: o.u8(0x2B); o.u8(7); break;
    case T::Guid: o.u8(0x24); o.u8(16); break;
    }
}

// The unscaled integer of a decimal text at `scale` digits.
std::int64_t unscaled(const QString& digits, int scale)
{
    QString s = digits.trimmed();
    const bool negative = s.startsWith(u'-');
    if (negative)
        s.remove(0, 1);
    const qsizetype dot = s.indexOf(u'.');
    QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    frac = frac.leftJustified(scale, u'0', true);
    const std::int64_t v = (whole + frac).toLongLong();
    return negative ? -v : v;
}

void put_time(Out& o, const QTime& t)
{
    const std::uint64_t units = std::uint64_t(t.msecsSinceStartOfDay()) * 10000u;
    for (int i = 0; i < 5; ++i)
        o.u8(int(units >> (8 * i)));
}

void put_date(Out& o, const QDate& d)
{
    const std::int64_t days = QDate(1, 1, 1).daysTo(d);
    for (int i = 0; i < 3; ++i)
        o.u8(int(days >> (8 * i)));
}

void value(Out& o, const TdsResponder::Column& c, const QVariant& v)
{
    using T = TdsResponder::Type;
    if (!v.isValid() || v.isNull()) {
        if (c.type == T::NVarChar)
            o.u16(0xFFFF);
        else
            o.u8(0);
        return;
    }
    switch (c.type) {
    case T::Int:
        o.u8(8);
        o.u64(std::uint64_t(v.toLongLong()));
        break;
    case T::Bit:
        o.u8(1);
        o.u8(v.toBool() ? 1 : 0);
        break;
    case T::Float: {
        o.u8(8);
        const double d = v.toDouble();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        o.u64(bits);
        break;
    }
    case T::Decimal: {
        const int n = decimal_bytes(c.precision);
        const std::int64_t u = unscaled(v.toString(), c.scale);
        o.u8(n);
        o.u8(u < 0 ? 0 : 1);
        const std::uint64_t mag = std::uint64_t(u < 0 ? -u : u);
        for (int i = 0; i < n - 1; ++i)
            o.u8(i < 8 ? int(mag >> (8 * i)) : 0);
        break;
    }
    case T::Money: {
        const std::int64_t u = unscaled(v.toString(), 4);
        o.u8(8);
        o.u32(std::uint32_t(std::uint64_t(u) >> 32));
        o.u32(std::uint32_t(std::uint64_t(u) & 0xffffffffu));
        break;
    }
    case T::NVarChar: {
        const QString s = v.toString();
        o.u16(int(s.size()) * 2);
        o.utf16(s);
        break;
    }
    case T::Date:
        o.u8(3);
        put_date(o, v.toDate());
        break;
    case T::Time:
        o.u8(5);
        put_time(o, v.toTime());
        break;
    case T::DateTime2: {
        const QDateTime dt = v.toDateTime();
        o.u8(8);
        put_time(o, dt.time());
        put_date(o, dt.date());
        break;
    }
    case T::DateTimeOffset: {
        const QDateTime dt = v.toDateTime();
        const int offset_min = dt.offsetFromUtc() / 60;
        const QDateTime utc = dt.toUTC();
        o.u8(10);
        put_time(o, utc.time());
        put_date(o, utc.date());
        o.u16(offset_min);
        break;
    }
    case T::Guid: {
        o.u8(16);
        const QUuid id = v.toUuid();
        o.u32(id.data1);
        o.u16(id.data2);
        o.u16(id.data3);
        for (const unsigned char b : id.data4)
            o.u8(b);
        break;
    }
    }
}

QByteArray result_tokens(const TdsResponder::Reply& r, bool rpc)
{
    Out o;
    const int done = rpc ? 0xFF : 0xFD;
    if (r.error_number != 0 || !r.error_message.isEmpty()) {
        error_token(o, r.error_number, r.error_message);
        done_token(o, done, kDoneError | (rpc ? kDoneMore : 0), 0, 0);
    } else if (!r.columns.empty()) {
        o.u8(0x81);
        o.u16(int(r.columns.size()));
        for (const TdsResponder::Column& c : r.columns) {
            o.u32(0);
            o.u16(0x0001);  // nullable
            type_info(o, c);
            o.bvarchar(c.name);
        }
        for (const TdsResponder::Row& row : r.rows) {
            o.u8(0xD1);
            for (size_t i = 0; i < r.columns.size(); ++i)
                value(o, r.columns[i], i < row.size() ? row[i] : QVariant());
        }
        done_token(o, done, kDoneCount | (rpc ? kDoneMore : 0), 0xC1, r.rows.size());
    } else if (r.rowcount >= 0) {
        done_token(o, done, kDoneCount | (rpc ? kDoneMore : 0), 0xC5, std::uint64_t(r.rowcount));
    } else {
        done_token(o, done, rpc ? kDoneMore : 0, 0, 0);
    }
    if (rpc) {
        o.u8(0x79);
        o.u32(0);
        done_token(o, 0xFE, 0, 0xE0, 0);
    }
    return o.data;
}

// One RPC parameter value, or false for a type this responder does not read.
bool read_param(In& in, TdsResponder::Param* p)
{
    const int t = int(in.uint(1));
    p->type = t;
    auto fixed_len = [t]() -> int {
        switch (t) {
        case 0x1F: return 0;
        case 0x30: case 0x32: return 1;
        case 0x34: return 2;
        case 0x38: case 0x3B: case 0x7A: case 0x3A: return 4;
        case 0x7F: case 0x3E: case 0x3C: case 0x3D: return 8;
        default: return -1;
        }
    };
    int len = fixed_len();
    int scale = 0;
    bool chars = false, wide = false;
    QByteArray raw;
    bool null = false;
    if (len >= 0) {
        raw = in.take(len);
        null = t == 0x1F;
    } else {
        switch (t) {
        case 0x24: case 0x26: case 0x68: case 0x6D: case 0x6E: case 0x6F:
            in.uint(1);
            len = int(in.uint(1));
            break;
        case 0x6A: case 0x6C:
            in.uint(1);
            in.uint(1);
            scale = int(in.uint(1));
            len = int(in.uint(1));
            break;
        case 0x28: len = int(in.uint(1)); break;
        case 0x29: case 0x2A: case 0x2B:
            scale = int(in.uint(1));
            len = int(in.uint(1));
            break;
        case 0xA5: case 0xA7: case 0xAD: case 0xAF: case 0xE7: case 0xEF: {
            const int max = int(in.uint(2));
            chars = t != 0xA5 && t != 0xAD;
            wide = t == 0xE7 || t == 0xEF;
            if (chars)
                in.take(5);
            if (max == 0xFFFF) {  // PLP
                const std::uint64_t total = in.uint(8);
                if (total == ~std::uint64_t(0)) {
                    null = true;
                } else {
                    for (;;) {
                        const int chunk = int(in.uint(4));
                        if (chunk == 0 || !in.ok())
                            break;
                        raw.append(in.take(chunk));
                    }
                }
                len = -2;
            } else {
                len = int(in.uint(2));
                if (len == 0xFFFF) {
                    null = true;
                    len = -2;
                }
            }
            break;
        }
        case 0x23: case 0x63: case 0x22: {
            in.uint(4);
            chars = t != 0x22;
            wide = t == 0x63;
            if (chars)
                in.take(5);
            const std::uint32_t n = std::uint32_t(in.uint(4));
            if (n == 0xFFFFFFFFu) {
                null = true;
                len = -2;
            } else {
                len = int(n);
            }
            break;
        }
        default:
            return false;
        }
        if (len >= 0) {
            raw = in.take(len);
            null = len == 0 && !chars;
        }
    }
    if (null) {
        p->value = QVariant();
        return in.ok();
    }
    auto le = [&raw]() {
        std::uint64_t v = 0;
        for (int i = int(raw.size()) - 1; i >= 0; --i)
            v = (v << 8) | std::uint8_t(raw[i]);
        return v;
    };
    switch (t) {
    case 0x30: p->value = qint64(std::uint8_t(raw[0])); break;
    case 0x32: case 0x68: p->value = raw[0] != 0; break;
    case 0x34: p->value = qint64(std::int16_t(le())); break;
    case 0x38: p->value = qint64(std::int32_t(le())); break;
    case 0x7F: p->value = qint64(le()); break;
    case 0x26:
        p->value = raw.size() == 1 ? qint64(std::uint8_t(raw[0]))
                 : raw.size() == 2 ? qint64(std::int16_t(le()))
                 : raw.size() == 4 ? qint64(std::int32_t(le()))
                                   : qint64(le());
        break;
    case 0x3B: case 0x3E: case 0x6D: {
        if (raw.size() == 4) {
            float f = 0;
            std::memcpy(&f, raw.constData(), 4);
            p->value = double(f);
        } else {
            double d = 0;
            std::memcpy(&d, raw.constData(), 8);
            p->value = d;
        }
        break;
    }
    case 0x6A: case 0x6C: {
        std::uint64_t mag = 0;
        for (int i = std::min(int(raw.size()) - 1, 8); i >= 1; --i)
            mag = (mag << 8) | std::uint8_t(raw[i]);
        QString digits = QString::number(mag).rightJustified(scale + 1, u'0');
        if (scale > 0)
            digits.insert(digits.size() - scale, u'.');
        p->value = (raw[0] == 0 ? QStringLiteral("-") : QString()) + digits;
        break;
    }
    default:
        if (chars) {
            p->value = wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2)
                            : QString::fromUtf8(raw);
        } else {
            p->value = raw;
        }
    }
    return in.ok();
}

}  // namespace

TdsResponder::TdsResponder(const char* address)
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("the TDS responder cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

TdsResponder::~TdsResponder()
{
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    accept_thread_.join();
    ::close(listen_fd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    changed_.notify_all();
    for (std::thread& t : threads)
        t.join();
}

std::uint16_t TdsResponder::closed_port()
{
    return held_closed_port();
}

void TdsResponder::set_credentials(const QString& user, const QString& password)
{
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

void TdsResponder::on(const QString& statement, Reply reply)
{
    std::lock_guard lock(mutex_);
    script_[statement] = std::move(reply);
}

void TdsResponder::set_black_hole(bool on)
{
    black_hole_ = on;
}

void TdsResponder::set_login_trickle_ms(int ms)
{
    login_trickle_ms_ = ms;
}

std::int64_t TdsResponder::big_cell_bytes_sent() const
{
    return big_sent_;
}

void TdsResponder::release()
{
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

std::vector<TdsResponder::Login> TdsResponder::logins() const
{
    std::lock_guard lock(mutex_);
    return logins_;
}

std::vector<TdsResponder::Statement> TdsResponder::statements() const
{
    std::lock_guard lock(mutex_);
    return statements_;
}

int TdsResponder::attentions() const
{
    std::lock_guard lock(mutex_);
    return attentions_;
}

int TdsResponder::count(const QString& text) const
{
    std::lock_guard lock(mutex_);
    return int(std::count_if(statements_.begin(), statements_.end(),
                             [&text](const Statement& s) { return s.text == text; }));
}

bool TdsResponder::wait_for(const QString& text, int n, int ms) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::count_if(statements_.begin(), statements_.end(),
                             [&text](const Statement& s) { return s.text == text; }) >= n;
    });
}

bool TdsResponder::wait_for_attention(int n, int ms) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return attentions_ >= n; });
}

int TdsResponder::open_connections() const
{
    std::lock_guard lock(mutex_);
    return int(fds_.size());
}

void TdsResponder::accept_loop()
{
    while (!stop_) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            return;
        std::lock_guard lock(mutex_);
        if (stop_) {
            ::close(fd);
            return;
        }
        // A fixed send buffer: what a test counts as sent is what left it.
        const int buffer = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        fds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            serve(fd);
            std::lock_guard inner(mutex_);
            fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
            ::close(fd);
            changed_.notify_all();
        });
    }
}

namespace {

// Reads one whole message (its packets up to end-of-message).
bool read_message(int fd, int* type, QByteArray* payload)
{
    payload->clear();
    for (;;) {
        char h[8];
        if (!read_all(fd, h, 8))
            return false;
        const int len = (std::uint8_t(h[2]) << 8) | std::uint8_t(h[3]);
        if (len < 8)
            return false;
        QByteArray part(len - 8, '\0');
        if (len > 8 && !read_all(fd, part.data(), len - 8))
            return false;
        *type = std::uint8_t(h[0]);
        payload->append(part);
        if (std::uint8_t(h[1]) & 0x01)
            return true;
    }
}

QByteArray prelogin_reply()
{
    // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS.
    const int options = 5;
    const int header = options * 5 + 1;
    const int lens[options] = {6, 1, 1, 4, 1};
    Out o;
    int at = header;
    for (int i = 0; i < options; ++i) {
        o.u8(i);
        o.u8(at >> 8);
        o.u8(at);
        o.u8(lens[i] >> 8);
        o.u8(lens[i]);
        at += lens[i];
    }
    o.u8(0xFF);
    o.bytes(QByteArray("\x0f\x00\x07\xd0\x00\x00", 6));
    o.u8(2);
    o.u8(0);
    o.u32(0);
    o.u8(0);
    return o.data;
}

}  // namespace

void TdsResponder::serve(int fd)
{
    int packet_size = 4096;
    int type = 0;
    QByteArray msg;
    while (!stop_ && read_message(fd, &type, &msg)) {
        if (black_hole_)
            continue;
        if (type == kPrelogin) {
            if (!send_message(fd, kReply, prelogin_reply(), packet_size))
                return;
        } else if (type == kLogin7) {
            In in(msg);
            in.seek(4);
            const std::uint32_t version = std::uint32_t(in.uint(4));
            const int asked = int(in.uint(4));
            auto field = [&msg](int at) {
                In f(msg);
                f.seek(at);
                const int off = int(f.uint(2));
                const int n = int(f.uint(2));
                f.seek(off);
                return f.take(n * 2);
            };
            auto text = [](const QByteArray& b) {
                return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
            };
            Login login;
            login.user = text(field(40));
            QByteArray pw = field(44);
            for (char& c : pw) {
                auto b = std::uint8_t(std::uint8_t(c) ^ 0xA5);
                c = char(std::uint8_t((b >> 4) | (b << 4)));
            }
            login.password = text(pw);
            login.app = text(field(48));
            login.server = text(field(52));
            login.database = text(field(68));
            bool accepted = false;
            {
                std::lock_guard lock(mutex_);
                logins_.push_back(login);
                accepted = user_.isEmpty() || (login.user == user_ && login.password == password_);
            }
            changed_.notify_all();
            Out o;
            if (!accepted) {
                error_token(o, 18456, QStringLiteral("Login failed for user '%1'.").arg(login.user));
                done_token(o, 0xFD, kDoneError, 0, 0);
                send_message(fd, kReply, o.data, packet_size);
                return;
            }
            if (asked >= 512 && asked <= 32767)
                packet_size = asked;
            envchange(o, 1, login.database.isEmpty() ? QStringLiteral("master") : login.database,
                      QStringLiteral("master"));
            o.u8(0xE3);  // collation
            o.u16(1 + 1 + 5 + 1);
            o.u8(7);
            o.u8(5);
            o.bytes(kCollation);
            o.u8(0);
            envchange(o, 4, QString::number(packet_size), QString::number(packet_size));
            const QString prog = QStringLiteral("Responder");
            o.u8(0xAD);
            o.u16(1 + 4 + 1 + 2 * int(prog.size()) + 4);
            o.u8(1);
            const std::uint32_t v = std::min<std::uint32_t>(version, 0x74000004u);
            o.u8(int(v >> 24));
            o.u8(int(v >> 16));
            o.u8(int(v >> 8));
            o.u8(int(v));
            o.bvarchar(prog);
            o.bytes(QByteArray("\x0f\x00\x07\xd0", 4));
            done_token(o, 0xFD, 0, 0, 0);
            if (!send_message(fd, kReply, o.data, packet_size, login_trickle_ms_))
                return;
        } else if (type == kAttention) {
            {
                std::lock_guard lock(mutex_);
                ++attentions_;
            }
            changed_.notify_all();
            Out o;
            done_token(o, 0xFD, kDoneAttn, 0, 0);
            if (!send_message(fd, kReply, o.data, packet_size))
                return;
        } else if (type == kBatch || type == kRpc) {
            if (!answer(fd, msg, type, packet_size))
                return;
        }
    }
}

bool TdsResponder::answer(int fd, const QByteArray& request, int type, int packet_size)
{
    In in(request);
    const int headers = int(in.uint(4));
    in.seek(headers);
    Statement st;
    st.rpc = type == kRpc;
    if (type == kBatch) {
        st.text = in.utf16(int(request.size() - headers) / 2);
    } else {
        const int n = int(in.uint(2));
        QString proc = n == 0xFFFF ? QStringLiteral("#%1").arg(in.uint(2)) : in.utf16(n);
        in.uint(2);  // option flags
        std::vector<Param> all;
        while (!in.at_end() && in.ok()) {
            Param p;
            p.name = in.utf16(int(in.uint(1)));
            in.uint(1);  // status
            if (!read_param(in, &p))
                break;
            all.push_back(p);
        }
        if (proc == u"#10" || proc.compare(u"sp_executesql", Qt::CaseInsensitive) == 0) {
            if (!all.empty())
                st.text = all[0].value.toString();
            if (all.size() > 1)
                st.declaration = all[1].value.toString();
            if (all.size() > 2)
                st.params.assign(all.begin() + 2, all.end());
        } else {
            st.text = proc;
            st.params = all;
        }
    }
    Reply reply;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        statements_.push_back(st);
        const auto it = script_.find(st.text);
        if (it != script_.end())
            reply = it->second;
        generation = release_generation_;
    }
    changed_.notify_all();

    if (reply.hold) {
        // Held until released, or until the client gives up on it.
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return stop_ || release_generation_ != generation; }))
                    break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                int t = 0;
                QByteArray msg;
                if (!read_message(fd, &t, &msg))
                    return false;
                if (t == kAttention && reply.ignore_attention) {
                    {
                        std::lock_guard lock(mutex_);
                        ++attentions_;
                    }
                    changed_.notify_all();
                } else if (t == kAttention) {
                    {
                        std::lock_guard lock(mutex_);
                        ++attentions_;
                    }
                    changed_.notify_all();
                    Out o;
                    done_token(o, 0xFD, kDoneAttn, 0, 0);
                    return send_message(fd, kReply, o.data, packet_size);
                }
            }
        }
        if (stop_)
            return false;
    }
    if (reply.big_cell_bytes > 0 || reply.endless)
        return send_big_cell(fd, reply, st.rpc, packet_size);
    return send_message(fd, kReply, result_tokens(reply, st.rpc), packet_size, reply.trickle_ms);
}

bool TdsResponder::send_big_cell(int fd, const Reply& reply, bool rpc, int packet_size)
{
    PacketStream out(fd, kReply, packet_size);
    Out head;
    head.u8(0x81);
    head.u16(1);
    head.u32(0);
    head.u16(0x0001);
    if (reply.big_cell_binary) {
        head.u8(0xA5);
        head.u16(0xFFFF);  // VARBINARY(MAX)
    } else {
        head.u8(0xE7);
        head.u16(0xFFFF);  // NVARCHAR(MAX): the cell comes in chunks
        head.bytes(kCollation);
    }
    head.bvarchar(QStringLiteral("v"));
    head.u8(0xD1);
    head.u64(reply.endless ? 0xFFFFFFFFFFFFFFFEull : std::uint64_t(reply.big_cell_bytes));
    if (!out.put(head.data))
        return false;
    QByteArray chunk;
    const QString unit = reply.big_cell_text.isEmpty() ? QStringLiteral("x") : reply.big_cell_text;
    while (chunk.size() < 32 * 1024) {
        Out u;
        u.utf16(unit);
        chunk += u.data;
    }
    std::int64_t left = reply.big_cell_bytes;
    while (!stop_ && (reply.endless || left > 0)) {
        const qsizetype n = reply.endless ? chunk.size() : qsizetype(std::min<std::int64_t>(left, chunk.size()));
        Out c;
        c.u32(std::uint32_t(n));
        c.bytes(chunk.left(n));
        if (!out.put(c.data))
            return false;
        big_sent_ += n;
        left -= n;
    }
    if (reply.never_end_after_cell) {
        // The cell and its row end; the reply does not.
        Out end_of_cell;
        end_of_cell.u32(0);
        if (!out.put(end_of_cell.data) || !out.flush())
            return false;
        for (;;) {  // reads (and ignores) what comes until the client closes
            char sink[4096];
            const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
            if (got <= 0 || stop_)
                return false;
        }
    }
    Out tail;
    tail.u32(0);
    done_token(tail, rpc ? 0xFF : 0xFD, kDoneCount | (rpc ? kDoneMore : 0), 0xC1, 1);
    if (rpc) {
        tail.u8(0x79);
        tail.u32(0);
        done_token(tail, 0xFE, 0, 0xE0, 0);
    }
    return out.put(tail.data) && out.end();
}

}  // namespace hmi::test
