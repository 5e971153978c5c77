// A small MC protocol 3E server (binary code, batch read and write in word
// and bit units) on a loopback port, for the MELSEC tests and benchmark.
//
// It keeps a memory per device code (65536 points each unless sized) and
// answers like a controller: a request past a device's end gets end code
// 0xC056; `end_code_for` can refuse any request. It can misbehave on demand:
// split every reply into two TCP segments, answer late, accept connections
// and close them at once, stay silent, or close the connection after a
// number of requests.
#pragma once

#include "comms/melsec/mc_codec.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::test {

class MelsecPeer {
public:
    enum class Mode { Normal, Split, AcceptThenClose, Silent };

    MelsecPeer();  // listens on 127.0.0.1 at a free port
    ~MelsecPeer();
    MelsecPeer(const MelsecPeer&) = delete;
    MelsecPeer& operator=(const MelsecPeer&) = delete;

    std::uint16_t port() const noexcept { return port_; }

    // Memory, by device letters as parse_address names them ("D", "M", "X").
    void set_word(const QString& device, qint64 number, qint16 value);
    qint16 word(const QString& device, qint64 number) const;
    void set_bit(const QString& device, qint64 number, bool on);
    bool bit(const QString& device, qint64 number) const;
    // The device's points: requests reaching past them are refused (0xC056).
    void set_device_size(const QString& device, qint64 points);

    void set_mode(Mode m);
    // Each reply waits this long before it is sent.
    void set_reply_delay_ms(int ms);
    // A non-zero result refuses the request with that end code.
    void set_end_code_for(std::function<quint16(const comms::melsec::McRequest&)> f);
    // The connection is closed, unanswered, when this many more requests came in (0: never).
    void close_after_requests(int n);

    // Requests answered or seen, in order, since the last clear.
    std::vector<comms::melsec::McRequest> requests() const;
    std::vector<QByteArray> request_frames() const;
    int request_count() const;
    void clear_requests();
    int connections() const;
    // Waits until exactly n connections are being served (the client has not
    // closed them); false after `ms`.
    bool wait_for_open_connections(int n, int ms) const;
    // Waits until at least n requests came in; false after `ms`.
    bool wait_for_requests(int n, int ms) const;
    // Waits until the word holds the value; false after `ms`.
    bool wait_for_word(const QString& device, qint64 number, qint16 value, int ms) const;

private:
    void serve();
    void serve_one(int fd);
    QByteArray answer(const QByteArray& frame);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<quint8, std::vector<quint16>> memory_;
    std::map<quint8, qint64> sizes_;
    Mode mode_ = Mode::Normal;
    int delay_ms_ = 0;
    int close_after_ = 0;
    std::function<quint16(const comms::melsec::McRequest&)> end_code_for_;
    std::vector<comms::melsec::McRequest> requests_;
    std::vector<QByteArray> frames_;
    int connections_ = 0;
    int open_connections_ = 0;
};

}  // namespace hmi::test
