// A byte-buffer device of our own on a loopback port, for the raw TCP
// driver's tests: it answers read requests ('R' offset length) with the
// count and the bytes of its 65536-byte buffer and write requests ('W'
// offset length payload) with one acknowledgement byte. It records every
// request frame, can answer writes with another byte, swallow requests
// without answering, or cut the answer to a read short.
#pragma once

#include "support/loopback_server.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::test {

class RawTcpPeer : public LoopbackServer {
public:
    RawTcpPeer();  // listens on 127.0.0.1 at a free port
    ~RawTcpPeer();

    void set_bytes(int offset, const QByteArray& bytes);
    QByteArray bytes(int offset, int n) const;
    // The byte that answers every later write (0x01 acknowledges).
    void set_write_ack(char ack);
    // The next n requests are read and left unanswered.
    void swallow_requests(int n);
    // Read answers carry at most this many payload bytes (-1: all).
    void set_read_limit(int n);

    std::vector<QByteArray> requests() const;
    void clear_requests();
    // Waits until at least n requests came in; false after `ms`.
    bool wait_for_requests(int n, int ms) const;

private:
    void serve_connection(int fd) override;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray memory_;
    char ack_ = '\x01';
    int swallow_ = 0;
    int read_limit_ = -1;
    std::vector<QByteArray> requests_;
};

}  // namespace hmi::test
