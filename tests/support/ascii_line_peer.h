// A text-line device of our own on a loopback port: it pushes the lines it
// is given to the connected client and records the lines it receives (CR
// terminated), for the ASCII TCP data and command ports.
#pragma once

#include "support/loopback_server.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace hmi::test {

class AsciiLinePeer : public LoopbackServer {
public:
    AsciiLinePeer();  // listens on 127.0.0.1 at a free port
    ~AsciiLinePeer() override;

    // Sends bytes to the current client (queued until one is connected).
    void push(const QByteArray& bytes);
    std::vector<QByteArray> received() const;
    // Waits until at least n lines came in; false after `ms`.
    bool wait_for_lines(std::size_t n, int ms) const;

private:
    void serve_connection(int fd) override;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray outgoing_;
    std::vector<QByteArray> received_;
};

}  // namespace hmi::test
