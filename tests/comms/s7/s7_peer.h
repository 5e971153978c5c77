// A real S7 server on port 102 of a loopback address for the S7 tests
// (node-snap7's S7Server, installed and built on first use by
// scripts/s7-test-peer).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <utility>
#include <vector>

namespace hmi::test {

class S7Peer {
public:
    enum class Start { Running, Unavailable, Failed };

    // The loopback address the peer listens on. Port 102 is fixed by the
    // protocol, so each test process takes its own address in 127.0.0.0/8:
    // test runs of several checkouts on one machine never collide.
    static QString host();

    S7Peer() = default;
    ~S7Peer();
    S7Peer(const S7Peer&) = delete;
    S7Peer& operator=(const S7Peer&) = delete;

    // Starts the server with data blocks of these (number, size) pairs.
    // Unavailable: the peer cannot be installed or built here (why says why);
    // Failed: it is installed but would not start.
    Start start(const std::vector<std::pair<int, int>>& dbs, QString* why);
    // The same with the flag, input and output areas of `area_size` bytes each.
    Start start(const std::vector<std::pair<int, int>>& dbs, int area_size, QString* why);

    QByteArray get(int db, int offset, int length);
    bool set(int db, int offset, const QByteArray& bytes);
    // The same in an area: "MK", "PE" or "PA".
    QByteArray get(const QString& area, int offset, int length);
    bool set(const QString& area, int offset, const QByteArray& bytes);
    // Closes the listener and drops every client; start_listening() opens it again.
    bool stop_listening();
    bool start_listening();
    // Freezes the server process (connections stay open, nothing answers) and thaws it.
    bool freeze();
    bool thaw();

private:
    QString command(const QString& line);

    QProcess proc_;
};

}  // namespace hmi::test

// Starts `peer` or skips the test with the reason the peer is missing.
#define START_S7_PEER_OR_SKIP(peer, ...)                                               \
    do {                                                                               \
        QString why_;                                                                  \
        const auto started_ = (peer).start(__VA_ARGS__, &why_);                        \
        if (started_ == ::hmi::test::S7Peer::Start::Unavailable)                       \
            GTEST_SKIP() << "S7 test server unavailable: " << why_.toStdString();      \
        ASSERT_EQ(started_, ::hmi::test::S7Peer::Start::Running) << why_.toStdString(); \
    } while (0)
