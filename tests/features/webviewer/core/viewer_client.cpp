/*
 * Gives the tests their client side of a connection to 127.0.0.1. One WebSocket client is driven
 * by Qt signals and waited on from the test's thread; the other does its handshake with blocking
 * calls in the constructor and then reads on its own thread until told to stop. Plain HTTP
 * requests are sent and collected within one call, and small helpers find a port and a browser.
 */
#include "viewer_client.h"

#include "support/half_heads.h"
#include "support/test_support.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace hmi::test {

// The handlers are connected before open(), so neither an early message nor a failed attempt is
// missed. They capture this, so the object must stay where it was built.
ViewerClient::ViewerClient(int port, const QString& origin) : socket_(std::make_unique<QWebSocket>(origin))
{
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived,
                     [this](const QString& message) { messages_.append(message); });
    QObject::connect(socket_.get(), &QWebSocket::disconnected, [this] { closed_ = true; });
    socket_->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
}

// A disconnect also ends the wait, so a refused connection returns false without using up the
// timeout.
bool ViewerClient::wait_connected()
{
    return wait_until([this] { return connected() || closed_; }) && connected();
}

// Counts the messages kept since the connection began, not those that come after the call.
bool ViewerClient::wait_messages(qsizetype count)
{
    return wait_until([this, count] { return messages_.size() >= count; });
}

bool ViewerClient::wait_closed()
{
    return wait_until([this] { return closed_; });
}

PacedReader::PacedReader(int port, int per_10ms, std::function<void(const QByteArray&)> on_message,
                         const QByteArray& source, int receive_buffer)
    : on_message_(std::move(on_message)), pace_(per_10ms)
{
    fd_ = connect_from(source, port, receive_buffer);
    const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // MSG_NOSIGNAL makes a send to a closed peer return an error where SIGPIPE would end the test
    // process. On failure no thread is started, ended() is true and upgraded() stays false.
    if (fd_ < 0 || ::send(fd_, handshake.constData(), size_t(handshake.size()), MSG_NOSIGNAL) != handshake.size()) {
        ended_ = true;
        return;
    }
    QByteArray head;
    // Reads one byte at a time to stop right after the blank line: frames may follow the head at
    // once, and a larger read would swallow bytes that run() has to parse.
    while (!head.endsWith("\r\n\r\n") && head.size() < 4096) {
        pollfd p{fd_, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, HANG_GUARD_MS) <= 0 || ::recv(fd_, &c, 1, 0) != 1)
            break;
        head.append(c);
    }
    if (!head.startsWith("HTTP/1.1 101 ")) {
        ended_ = true;
        return;
    }
    upgraded_ = true;
    thread_ = std::thread([this] { run(); });
}

// The thread is joined before the descriptor is closed, else it could read from a number the
// system has already given to another socket.
PacedReader::~PacedReader()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void PacedReader::run()
{
    if (read_viewer_messages(fd_, pace_, stop_, false, on_message_))
        ended_ = true;
}

HttpAnswer http_request(int port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    bool failed = false;
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { failed = true; });
    // A failed connection gives the default answer, with status 0.
    if (!wait_until([&] { return socket.state() == QAbstractSocket::ConnectedState || failed; }) || failed)
        return {};
    socket.write(request);
    // The answer ends where its Content-Length says, or with the connection
    // (a peer that keeps the connection open, as a browser's debugging port
    // does, is not waited on past its answer).
    const auto complete = [&] {
        // With the blank line at offset 40 and a Content-Length of 5, the answer is complete at 40
        // + 4 + 5 = 49 bytes. Without that header it is never complete, and the wait lasts until
        // the peer closes or the time runs out.
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        for (const QByteArray& line : received.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                return received.size() - (end + 4) >= line.mid(colon + 1).trimmed().toLongLong();
        }
        return false;
    };
    wait_until([&] { return closed || complete(); });
    received += socket.readAll();
    HttpAnswer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.head = received.left(end);
    // Without a blank line end is -1 and end + 4 would be 3, so the test keeps a piece of an
    // unfinished head out of the body.
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404" and so on, so the second part is the
    // code.
    const QList<QByteArray> status = answer.head.split(' ');
    if (status.size() > 1)
        answer.status = status[1].toInt();
    return answer;
}

HttpAnswer http_get(int port, const QByteArray& path)
{
    return http_request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
}

// Port 0 lets the system choose. The probe stops listening on return, which frees the port for the
// caller but does not reserve it.
int free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The names are tried in order on the PATH, and the first one found wins.
QString find_browser()
{
    for (const char* name : {"chromium", "chromium-browser"})
        if (const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name)); !path.isEmpty())
            return path;
    return QString();
}

}  // namespace hmi::test
