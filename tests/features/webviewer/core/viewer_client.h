// Loopback peers of the web viewer's tests: a WebSocket client that keeps
// every message, one on a raw socket that reads at a pace of its own, and a
// raw HTTP request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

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

// A WebSocket client on a raw socket from `source` (a loopback address),
// read on a thread of its own: at most `per_10ms` bytes each 10 ms (0: as
// fast as it comes), through a receive buffer of `receive_buffer` bytes
// when one is given, so that its pace, not the system's buffers, sets what
// it takes. Each whole text message is handed to `on_message` on that
// thread; a close from the viewer, or the end of the connection, ends it.
class PacedReader {
public:
    PacedReader(int port, int per_10ms, std::function<void(const QByteArray&)> on_message,
                const QByteArray& source = "127.0.0.1", int receive_buffer = 4096);
    ~PacedReader();
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;
    bool upgraded() const { return upgraded_; }
    // The viewer closed it or ended the connection.
    bool ended() const { return ended_; }
    // Its pace from now on: bytes each 10 ms, 0 as fast as it comes, -1
    // nothing (paused).
    void set_pace(int per_10ms) { pace_ = per_10ms; }

private:
    void run();

    int fd_ = -1;
    std::function<void(const QByteArray&)> on_message_;
    std::atomic<int> pace_{0};
    std::atomic<bool> upgraded_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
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
