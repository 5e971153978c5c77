/*
 * Carries one JSON exchange with the tag bridge over a blocking socket, writing and parsing the
 * HTTP text by hand, and maintains the discovery file that tells other processes where the bridge
 * is. A request finds the address and token, sends, collects bytes until the peer closes, and only
 * then looks at status, length and body. Looking up the address turns a missing or broken file
 * into empty text, while the request itself reports failure by throwing.
 */
#include "features/label_print/core/engine/bridge_client.h"

#include "core/json.h"
#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/hmi_tag_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace hmi::label {

namespace {

constexpr QFileDevice::Permissions OWNER_RW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// A null becomes empty text rather than the text form of null, so callers can test for a missing
// value with isEmpty.
QString member_text(const Dict& d, QStringView key)
{
    const Value v = d.get(key);
    if (v.is_null())
        return QString();
    return v.is_string() ? v.as_string() : v.to_text();
}

RuntimeError unreachable(const QString& reason)
{
    return RuntimeError(QStringLiteral("Tornelo / Runtime is not reachable (is it running?): ") + reason);
}

// Zero and negative times give 0, since Qt's wait functions take -1 as no limit at all. 3.0 gives
// 3000; 0.0004 rounds to 0.
int milliseconds(double seconds)
{
    return seconds <= 0 ? 0 : int(std::lround(seconds * 1000));
}

struct Reply {
    int status = 0;
    QByteArray body;
};

// Expects everything received up to the close. In "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}"
// the blank line is found at 34, so the body starts at 38 and is "{}".
Reply parse_reply(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        throw std::runtime_error("the bridge closed the connection before a complete reply");
    const QByteArray status_line = bytes.left(bytes.indexOf("\r\n"));
    const QList<QByteArray> parts = status_line.split(' ');
    bool ok = false;
    // ok turns true only if toInt ran and succeeded, so a short line, a missing "HTTP/" and a
    // status that is no number all end in the throw below.
    const int status = parts.size() >= 2 && parts[0].startsWith("HTTP/") ? parts[1].toInt(&ok) : 0;
    if (!ok)
        throw std::runtime_error("the bridge sent no HTTP status line");
    Reply reply{status, bytes.mid(end + 4)};
    // A Content-Length that the body falls short of: the reply was cut off.
    for (const QByteArray& line : bytes.left(end).split('\n')) {
        // Splitting at "\n" leaves a "\r" on the lines; trimmed() takes it off before the number
        // is read.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            if (ok && reply.body.size() < length)
                throw std::runtime_error("the bridge closed the connection before a complete reply");
            // Bytes beyond the announced length are dropped, so they cannot upset the JSON parser:
            // length 2 with "{}\r\n" leaves "{}".
            if (ok)
                reply.body.truncate(length);
        }
    }
    return reply;
}

// Empty text means there is no usable detail, and bridge_request then puts its own message in
// place. A detail that is not a string is shown in its text form.
QString error_detail(const QByteArray& body)
{
    try {
        const Value parsed = json_parse(body);
        if (parsed.is_dict()) {
            const Value d = parsed.as_dict().get(u"detail");
            if (!d.is_null())
                return d.is_string() ? d.as_string() : d.to_text();
        }
    } catch (const std::exception&) {
        // No JSON: no detail.
    }
    return QString();
}

}  // namespace

QString discovery_path()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"));
    return QDir::toNativeSeparators(
        QDir(QDir(base).filePath(QStringLiteral("Tornelo"))).filePath(QStringLiteral("hmi_tag_bridge.json")));
}

Dict discovered()
{
    try {
        QFile file(discovery_path());
        if (!file.open(QIODevice::ReadOnly))
            return Dict();
        const Value parsed = json_parse(file.readAll());
        return parsed.is_dict() ? parsed.as_dict() : Dict();
    } catch (const std::exception&) {
        return Dict();
    }
}

QString bridge_url()
{
    QString url = env(ENV_URL);
    if (url.isEmpty())
        url = member_text(discovered(), u"url");
    // bridge_request joins its path straight onto this, so a slash left here would be doubled by a
    // path that starts with one.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString bridge_token()
{
    // With the URL variable set but no token variable the result is empty; falling back to the
    // file could pair one bridge's address with another's token.
    if (!env(ENV_URL).isEmpty())
        return env(ENV_TOKEN);
    return member_text(discovered(), u"token");
}

bool available(const EngineContext* context)
{
    if (context && context->provider())
        return true;
    // A known URL does not prove that a bridge is running: a file left by a process that has ended
    // counts too, and the request then throws.
    return !bridge_url().isEmpty();
}

// The timeout limits each wait on its own, not the whole exchange: with 3.0, connecting may take 3
// s and each later wait for data another 3 s.
Value bridge_request(const QString& path, const std::optional<Value>& payload, double timeout)
{
    const QString base = bridge_url();
    if (base.isEmpty())
        throw RuntimeError(
            QStringLiteral("HMI project tags need Tornelo (Dev Tool or Runtime) running on this PC \u2014 none found"));
    const QUrl url(base + path);
    // The request is written to a plain TCP socket, so no other scheme, https included, can be
    // served.
    if (url.scheme() != u"http" || url.host().isEmpty())
        throw InvalidValueError(QStringLiteral("unknown url type: ") + py_repr_string(base + path));
    const int port = url.port(80);
    const QByteArray body = payload ? json_dump(*payload, -1) : QByteArray();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // The optional alone picks the method, so a payload holding a null value is still a POST.
    // HTTP/1.0 without keep-alive has the server close after its reply, which the read loop below
    // takes as the end.
    QByteArray request = (payload ? "POST " : "GET ") + target + " HTTP/1.0\r\nHost: " + url.host().toLatin1() + ':' +
                         QByteArray::number(port) + "\r\nX-Bridge-Token: " + bridge_token().toUtf8() + "\r\n";
    if (payload)
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;

    const int wait_ms = milliseconds(timeout);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(port));
    if (!socket.waitForConnected(wait_ms))
        throw unreachable(socket.errorString());
    socket.write(request);
    // write only queues the bytes; with no event loop on the calling thread, these waits are what
    // sends them.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(wait_ms))
            throw unreachable(socket.errorString());
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(wait_ms)) {
            // The wait also fails when the peer closes, the normal end of a reply. Only a time-out
            // throws here; parse_reply judges whether the rest is complete.
            if (socket.error() == QAbstractSocket::SocketTimeoutError)
                throw std::runtime_error("timed out");
            break;
        }
        received += socket.readAll();
    }
    // Bytes that came in together with the close are still buffered when the loop ends.
    received += socket.readAll();

    const Reply reply = parse_reply(received);
    if (reply.status >= 200 && reply.status < 300)
        return json_parse(reply.body);
    const QString detail = error_detail(reply.body);
    if (reply.status == 404)
        throw LookupError(detail.isEmpty() ? QStringLiteral("Unknown HMI tag") : detail);
    throw RuntimeError(detail.isEmpty() ? QStringLiteral("HMI bridge error %1").arg(reply.status) : detail);
}

QByteArray discovery_record(const QString& url, const QString& token, qint64 pid, const QString& project)
{
    Dict record;
    // Stored exactly as given: remove_discovery_if_ours compares without trimming, so it must be
    // passed the same text, trailing slash included.
    record.set(QStringLiteral("url"), Value(url));
    record.set(QStringLiteral("token"), Value(token));
    record.set(QStringLiteral("pid"), Value(pid));
    record.set(QStringLiteral("project"), Value(project));
    return json_dump(Value(record), -1);
}

bool write_discovery(const QString& path, const QByteArray& record, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create the folder of %1").arg(path));
        // The token is a secret: a folder made for it is the user's alone.
        QFile::setPermissions(folder, OWNER_RW | QFileDevice::ExeOwner);
    }
    // Written beside the old file and renamed over it: the file is never
    // seen half written, and its mode is this user's only whatever the old
    // file's was.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".hmi_tag_bridge-XXXXXX")));
    // The mode is set before the token is written. The flush brings out a write error, such as a
    // full disk, while the old file is still in place.
    if (!file.open() || !file.setPermissions(OWNER_RW) || file.write(record) != record.size() || !file.flush())
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.close();
    std::error_code ec;
    // This rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdWString()),
                            std::filesystem::path(path.toStdWString()), ec);
    // Auto-remove is still on here, so a failed rename leaves no temporary file behind.
    if (ec)
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(ec.message())));
    // The file now lives under its final name, so the destructor has nothing to delete under the
    // temporary one.
    file.setAutoRemove(false);
    return true;
}

void remove_discovery_if_ours(const QString& path, const QString& url)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const Value record = json_parse(file.readAll());
        // Closed first because Windows does not delete a file that is still open here.
        file.close();
        // If another HMI has since written its own record, the url differs and its file stays.
        if (record.is_dict() && record.as_dict().get(u"url") == Value(url))
            QFile::remove(path);
    } catch (...) {
        // Another instance's or a broken file: left as it is.
    }
}

}  // namespace hmi::label
