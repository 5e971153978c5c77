/*
 * Runs a request as a chain of hops, each with its own socket, timers and parser, all driven by
 * one local event loop. Socket signals push bytes into the parser, which moves through the stages
 * of an HTTP answer and says when it is complete, too large or malformed. Every signal handler
 * ends the wait the same way, by setting a flag and quitting the loop. After the wait the handlers
 * are cut off, the socket is closed, and the parser state and flags are turned into one outcome. A
 * same-origin redirect starts the next hop instead of returning.
 */
#include "ai/ai_http.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace hmi {

namespace {

// The most read off the socket at once, and the most the socket holds
// unread: the answer comes in no faster than it is counted.
constexpr qint64 READ_CHUNK = 256 * 1024;
// The status line and headers of an answer, and of a chunk's trailers.
constexpr qsizetype MAX_HEAD = 64 * 1024;
// Hops count from 0, so five redirects are followed and six requests sent at most; a redirect on
// the sixth goes back to the caller as it is.
constexpr int MAX_REDIRECTS = 5;

QString reason_of(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("connection closed by the service");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("host not found");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("timed out");
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("secure connection refused");
    case QAbstractSocket::NetworkError: return QStringLiteral("network down");
    default: return QStringLiteral("network error ") + QString::number(int(e));
    }
}

// An HTTP/1.1 answer read as its bytes arrive: the head, then a body sized
// by Content-Length, sent in chunks, or ending with the connection.
class AnswerReader {
public:
    AnswerReader(qint64 max_body, bool head_only) : max_body_(max_body), head_only_(head_only) {}

    // Input may be cut anywhere, even inside a line ending: whatever can't be parsed yet stays in
    // in_ until the next call.
    void feed(const QByteArray& bytes)
    {
        in_ += bytes;
        parse();
    }
    // The connection ended: an answer that runs to its end is complete.
    void end_of_stream()
    {
        // Only a body without a declared size may end this way. A sized or chunked body cut short
        // stays unfinished, and http_exchange then reports it as Broken.
        if (stage_ == Stage::ToClose)
            stage_ = Stage::Done;
    }

    bool done() const { return stage_ == Stage::Done; }
    bool too_large() const { return too_large_; }
    bool malformed() const { return malformed_; }
    bool stopped() const { return done() || too_large_ || malformed_; }
    int status() const { return status_; }
    const QByteArray& location() const { return location_; }
    // Moves the body out, so it is called once, after done().
    QByteArray take_body() { return std::move(body_); }

private:
    enum class Stage { Head, Sized, Chunked, ToClose, Done };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    // Moves n bytes of the input into the body, within the bound.
    void take(qsizetype n)
    {
        // Sized and chunked bodies are checked against the bound before their bytes are taken, so
        // this test decides for a body that runs to the close, whose size nobody announced.
        if (body_.size() + n > max_body_) {
            too_large_ = true;
            body_.clear();
            return;
        }
        body_.append(in_.constData(), n);
        in_.remove(0, n);
    }

    bool read_head()
    {
        // Nothing is consumed until the blank line that ends the head is there. Without it the
        // input may grow to MAX_HEAD, then it counts as malformed.
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0) {
            malformed_ = in_.size() > MAX_HEAD;
            return false;
        }
        // Splitting at the line feed leaves a carriage return on each line; the trimmed() calls
        // below remove it.
        const QList<QByteArray> lines = in_.left(end).split('\n');
        in_.remove(0, end + 4);
        const QList<QByteArray> status_line = lines.value(0).trimmed().split(' ');
        bool ok = false;
        // "HTTP/1.1 200 OK" gives 200. If the first word doesn't start with "HTTP/1.", ok stays
        // false and the answer is malformed.
        status_ = status_line.size() >= 2 && status_line[0].startsWith("HTTP/1.") ? status_line[1].toInt(&ok) : 0;
        if (!ok || status_ < 100 || status_ > 999) {
            malformed_ = true;
            return false;
        }
        std::optional<qint64> length;
        bool chunked = false;
        location_.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || *length < 0) {
                    malformed_ = true;
                    return false;
                }
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "location") {
                location_ = value;
            }
        }
        // The stage is still Head here, so parse() reads the next head from the same input: "100
        // Continue" followed by "200 OK" ends with status 200.
        if (status_ < 200)
            return true;  // an interim answer: the real one follows
        // These answers have no body whatever their headers announce, so waiting for one would
        // only end in a time-out.
        if (head_only_ || status_ == 204 || status_ == 304) {
            stage_ = Stage::Done;
        } else if (chunked) {
            // Chunked is tested before the length, so when both headers are present the chunk
            // sizes rule.
            stage_ = Stage::Chunked;
        } else if (length) {
            // A body announced as too large is refused on its head alone, before any of it is
            // copied to body_.
            if (*length > max_body_)
                too_large_ = true;
            left_ = *length;
            stage_ = *length == 0 ? Stage::Done : Stage::Sized;
        } else {
            stage_ = Stage::ToClose;
        }
        return true;
    }

    // One step of a chunked body; false when it waits for more input.
    bool read_chunked()
    {
        // The body "5\r\nhello\r\n0\r\n\r\n" goes Size (5), Data (hello), DataEnd, Size (0),
        // Trailer, and the empty line then sets Done.
        switch (chunk_) {
        case Chunk::Size: {
            const qsizetype end = in_.indexOf("\r\n");
            if (end < 0) {
                malformed_ = in_.size() > MAX_HEAD;
                return false;
            }
            bool ok = false;
            // The size is hexadecimal and may be followed by extensions after a semicolon, which
            // are dropped: "1a;x=y" means 26 bytes.
            const qint64 size = in_.left(end).split(';').value(0).trimmed().toLongLong(&ok, 16);
            in_.remove(0, end + 2);
            if (!ok || size < 0) {
                malformed_ = true;
                return false;
            }
            // Comparing with the room left, rather than adding the size to the body, can't
            // overflow however large the sent size is.
            if (size > max_body_ - body_.size()) {
                too_large_ = true;
                body_.clear();
                return false;
            }
            left_ = size;
            chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
            return true;
        }
        case Chunk::Data: {
            // A chunk may arrive in several pieces: with 100 bytes due and 60 in the input, 60 are
            // taken, left_ becomes 40 and the step waits for more.
            const qsizetype n = qsizetype(std::min<qint64>(left_, in_.size()));
            take(n);
            left_ -= n;
            if (left_ > 0)
                return false;
            chunk_ = Chunk::DataEnd;
            return true;
        }
        case Chunk::DataEnd:
            if (in_.size() < 2)
                return false;
            if (!in_.startsWith("\r\n")) {
                malformed_ = true;
                return false;
            }
            in_.remove(0, 2);
            chunk_ = Chunk::Size;
            return true;
        case Chunk::Trailer: {
            const qsizetype end = in_.indexOf("\r\n");
            if (end < 0) {
                malformed_ = in_.size() > MAX_HEAD;
                return false;
            }
            // Trailer lines are dropped one by one; the empty line is the end of the answer.
            const bool last = end == 0;
            in_.remove(0, end + 2);
            if (last)
                stage_ = Stage::Done;
            return true;
        }
        }
        return false;
    }

    void parse()
    {
        // One feed can hold the head, several chunks and the end, so steps repeat while they
        // report progress. A step that returns false needs more input or has failed.
        while (!stopped()) {
            bool more = false;
            switch (stage_) {
            case Stage::Head: more = read_head(); break;
            case Stage::Sized: {
                const qsizetype n = qsizetype(std::min<qint64>(left_, in_.size()));
                take(n);
                left_ -= n;
                if (left_ == 0)
                    stage_ = Stage::Done;
                more = false;
                break;
            }
            case Stage::Chunked: more = read_chunked(); break;
            case Stage::ToClose: take(in_.size()); break;
            case Stage::Done: break;
            }
            if (!more)
                return;
        }
    }

    qint64 max_body_;
    bool head_only_;
    QByteArray in_;
    Stage stage_ = Stage::Head;
    Chunk chunk_ = Chunk::Size;
    // Bytes still to come of the sized body, or of the current chunk.
    qint64 left_ = 0;
    int status_ = 0;
    QByteArray location_;
    QByteArray body_;
    bool too_large_ = false;
    bool malformed_ = false;
};

bool same_origin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

QByteArray request_bytes(const QUrl& url, const QByteArray& method, const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: " +
                     url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A POST with an empty body still sends "Content-Length: 0", which tells the server not to
    // wait for one; a GET without a body sends no length.
    if (!body.isEmpty() || (method != "GET" && method != "HEAD"))
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Each socket serves one request. The close also marks the end of an answer that gives no
    // length.
    out += "Connection: close\r\n\r\n";
    return out + body;
}

}  // namespace

HttpResult http_exchange(const QUrl& url, const QByteArray& method, const QByteArray& body,
                         const QList<QPair<QByteArray, QByteArray>>& headers,
                         const std::optional<QSslConfiguration>& tls, const HttpLimits& limits,
                         const std::function<bool()>& aborted)
{
    QEventLoop loop;  // first: it gives a foreign thread its event dispatcher
    // Set once, outside the hop loop, so that redirects share one deadline instead of each getting
    // a new one.
    const QDeadlineTimer whole(limits.deadline);
    HttpResult r;
    QUrl at = url;
    QByteArray verb = method;
    QByteArray payload = body;
    for (int hop = 0;; ++hop) {
        const bool https = at.scheme().toLower() == QLatin1String("https");
        std::unique_ptr<QTcpSocket> socket = https ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(READ_CHUNK);
        AnswerReader reader(limits.max_body, verb == "HEAD");
        bool timed_out = false;
        bool gave_up = false;
        bool got_bytes = false;
        std::optional<QAbstractSocket::SocketError> failure;
        const QByteArray request = request_bytes(at, verb, payload, headers);

        QTimer idle;
        idle.setSingleShot(true);
        QTimer deadline;
        deadline.setSingleShot(true);
        QTimer abort_poll;
        // Ends the wait; the socket is closed once the loop is left.
        bool over = false;
        // The flag is needed besides quit(), because quitting a loop that isn't running yet has no
        // effect; the flag keeps exec() from being entered afterwards.
        const auto stop = [&] {
            over = true;
            loop.quit();
        };
        const auto time_up = [&] {
            timed_out = true;
            stop();
        };
        QObject::connect(&idle, &QTimer::timeout, &loop, time_up);
        QObject::connect(&deadline, &QTimer::timeout, &loop, time_up);
        const auto send = [&] { socket->write(request); };
        // With TLS the request waits for the end of the handshake, not just for the TCP
        // connection.
        if (https)
            QObject::connect(static_cast<QSslSocket*>(socket.get()), &QSslSocket::encrypted, &loop, send);
        else
            QObject::connect(socket.get(), &QTcpSocket::connected, &loop, send);
        // Sending counts as progress too, so a long upload isn't cut off by the idle time while
        // its bytes still go out.
        QObject::connect(socket.get(), &QTcpSocket::bytesWritten, &loop, [&] { idle.start(limits.idle); });
        const auto take_in = [&] {
            while (!reader.stopped() && socket->bytesAvailable() > 0) {
                const QByteArray chunk = socket->read(READ_CHUNK);
                if (chunk.isEmpty())
                    break;
                got_bytes = true;
                reader.feed(chunk);
            }
            idle.start(limits.idle);
            if (reader.stopped())
                stop();
        };
        QObject::connect(socket.get(), &QTcpSocket::readyRead, &loop, take_in);
        // The order matters: the last buffered bytes are read before end_of_stream(), since a
        // reader that is already done takes no more and the tail of the body would be lost.
        QObject::connect(socket.get(), &QTcpSocket::disconnected, &loop, [&] {
            take_in();
            reader.end_of_stream();
            stop();
        });
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError && got_bytes)
                return;  // the end of the connection; disconnected follows
            // The first error is kept, as it is the one that explains the failure.
            if (!failure)
                failure = e;
            stop();
        });
        idle.start(limits.idle);
        // A later hop gets what is left: with a deadline of 60 s and 20 s spent on the first hop,
        // the second has 40 s.
        deadline.start(std::chrono::milliseconds(std::max<qint64>(0, whole.remainingTime())));
        if (https) {
            auto* ssl = static_cast<QSslSocket*>(socket.get());
            // The configuration must be in place before connecting, as the handshake uses it.
            // Without one the socket keeps Qt's default.
            if (tls)
                ssl->setSslConfiguration(*tls);
            ssl->connectToHostEncrypted(at.host(), quint16(at.port(443)));
        } else {
            socket->connectToHost(at.host(), quint16(at.port(80)));
        }
        if (aborted) {
            // A reply that has come in is kept: it is paid for, and its usage
            // must reach the caller even when the stop comes a moment later.
            // So what has reached this PC is read before the stop is obeyed.
            const auto give_up = [&] {
                if (over || gave_up || reader.done() || !aborted())
                    return;
                take_in();
                // The body is empty because waitForReadyRead() emits readyRead, which runs
                // take_in. A wait of 0 ms picks up only what has already arrived.
                while (!reader.stopped() && socket->state() == QAbstractSocket::ConnectedState &&
                       socket->waitForReadyRead(0)) {
                }
                if (!reader.done()) {
                    gave_up = true;
                    stop();
                }
            };
            QObject::connect(&abort_poll, &QTimer::timeout, &loop, give_up);
            abort_poll.start(ABORT_POLL);
            // Asked once right away, so a request that is already unwanted doesn't wait for the
            // first poll.
            give_up();
        }
        if (!over)
            loop.exec();
        idle.stop();
        deadline.stop();
        abort_poll.stop();
        // Must come before abort(), which can emit disconnected: that handler would call
        // end_of_stream() and turn a half-read answer without a length into a complete one.
        QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
        socket->abort();

        // Set for failed exchanges too; it is 0 when no status line was read.
        r.status = reader.status();
        if (reader.too_large()) {
            r.outcome = HttpResult::Outcome::TooLarge;
            r.reason = QStringLiteral("answer too large");
            return r;
        }
        if (reader.done()) {
            r.outcome = HttpResult::Outcome::Answered;
            r.body = reader.take_body();
            const bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 ||
                                  r.status == 308;
            const QUrl next = at.resolved(QUrl::fromEncoded(reader.location()));
            // A redirect elsewhere, or one too many, is the caller's answer
            // to read (an error status).
            if (!redirect || reader.location().isEmpty() || hop >= MAX_REDIRECTS || !same_origin(at, next))
                return r;
            // These go on as a GET without a body, while 307 and 308 repeat the same method and
            // payload.
            if (r.status == 303 || ((r.status == 301 || r.status == 302) && verb == "POST")) {
                verb = "GET";
                payload.clear();
            }
            at = next;
            r = HttpResult();
            continue;
        }
        // The order decides when several things are true: a stop asked for by the caller outranks
        // a time-out, and both outrank a bad or broken answer.
        if (gave_up) {
            r.outcome = HttpResult::Outcome::Aborted;
            r.reason = QStringLiteral("given up");
        } else if (timed_out) {
            r.outcome = HttpResult::Outcome::TimedOut;
            r.reason = QStringLiteral("timed out");
        } else if (reader.malformed()) {
            r.outcome = HttpResult::Outcome::Broken;
            r.reason = QStringLiteral("not an HTTP answer");
        } else if (got_bytes || (failure && *failure == QAbstractSocket::RemoteHostClosedError)) {
            // Once bytes have arrived the service was reached, so any later failure is a broken
            // answer and not an unreachable host.
            r.outcome = HttpResult::Outcome::Broken;
            r.reason = reason_of(QAbstractSocket::RemoteHostClosedError);
        } else if (failure && *failure == QAbstractSocket::SocketTimeoutError) {
            r.outcome = HttpResult::Outcome::TimedOut;
            r.reason = reason_of(*failure);
        } else {
            r.outcome = HttpResult::Outcome::Unreachable;
            // A connection that ended without bytes or a reported error has no failure set and
            // reads "network error -1".
            r.reason = reason_of(failure.value_or(QAbstractSocket::UnknownSocketError));
        }
        return r;
    }
}

}  // namespace hmi
