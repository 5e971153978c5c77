// Loopback peers of the web viewer's tests: a WebSocket client that keeps
// every message, and a raw HTTP request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <memory>

namespace hmi::test {

class ViewerClient {
public:
    explicit ViewerClient(int port, const QString& origin = QString());
    bool wait_connected();
    bool wait_messages(qsizetype count);
    bool wait_closed();
    const QStringList& messages() const { return messages_; }
    bool connected() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    QWebSocket& socket() { return *socket_; }

private:
    std::unique_ptr<QWebSocket> socket_;
    QStringList messages_;
    bool closed_ = false;
};

struct HttpAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends `request` as it stands and reads until the server closes.
HttpAnswer http_request(int port, const QByteArray& request);
HttpAnswer http_get(int port, const QByteArray& path);

// A loopback port free at the moment.
int free_port();
// Chromium's program, empty when it is not installed.
QString find_browser();

}  // namespace hmi::test
