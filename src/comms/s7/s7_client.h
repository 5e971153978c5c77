// A client for S7 data-block access over ISO-on-TCP (TCP port 102).
//
// connect() opens TCP, the COTP class 0 connection to the CPU that rack and
// slot select, and negotiates the PDU length with Setup Communication. Then
// each read or write is one Read Var / Write Var request of one item, or a few
// when a byte range is longer than a PDU carries.
//
// Thread-safe: one request is in flight per connection; concurrent callers
// wait their turn. A time-out, a lost connection or a reply that does not
// answer its request closes the connection, since the byte stream can no
// longer be trusted; every later request then fails at once with a link error
// until connect() is called again. A refusal by the controller (an item return
// code) leaves the connection open.
#pragma once

#include "comms/s7/s7_codec.h"
#include "comms/kit/tcp_link.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace hmi::comms {

class S7Client {
public:
    S7Client() = default;
    ~S7Client() = default;
    S7Client(const S7Client&) = delete;
    S7Client& operator=(const S7Client&) = delete;

    // Settings, taken by the next connect(). Defaults: port 102, 2000 ms each.
    void set_port(std::uint16_t port);
    void set_connect_timeout(std::chrono::milliseconds t);
    void set_send_timeout(std::chrono::milliseconds t);
    void set_recv_timeout(std::chrono::milliseconds t);

    s7::Error connect(const QString& host, int rack, int slot);
    bool is_connected() const noexcept { return connected_.load(std::memory_order_acquire); }
    void disconnect();
    // PDU length granted by the controller; 0 while not connected.
    int pdu_length() const noexcept { return pdu_length_.load(std::memory_order_acquire); }

    // One item; its bytes must fit in one reply PDU.
    s7::Error read(const s7::Item& item, QByteArray* out);
    // Several items in one Read Var request; request and reply must fit the
    // negotiated PDU (s7::read_fits). The result is that of the request as a
    // whole; when it is ok, `results` holds each item's bytes or refusal.
    s7::Error read_items(std::span<const s7::Item> items, std::vector<s7::ItemResult>* results);
    s7::Error write(const s7::Item& item, QByteArrayView data);

    // A byte range of a data block, split into as many requests as the PDU needs.
    s7::Error db_read(int db, int start, int size, QByteArray* out);
    s7::Error db_write(int db, int start, QByteArrayView data);
    // One bit, written by the controller itself: the other bits of the byte
    // are never read and written back.
    s7::Error db_write_bit(int db, int byte_offset, int bit, bool value);
    // The same in any area (s7::kAreaMerker, ...); `db` is 0 outside the DB area.
    s7::Error area_read(std::uint8_t area, int db, int start, int size, QByteArray* out);
    s7::Error area_write(std::uint8_t area, int db, int start, QByteArrayView data);
    s7::Error area_write_bit(std::uint8_t area, int db, int byte_offset, int bit, bool value);

private:
    s7::Error read_locked(const s7::Item& item, QByteArray* out);
    s7::Error read_items_locked(std::span<const s7::Item> items, std::vector<s7::ItemResult>* results);
    s7::Error write_locked(const s7::Item& item, QByteArrayView data);
    // Sends one frame and receives one whole TPKT frame; closes the link on failure.
    s7::Error exchange_locked(const QByteArray& request, QByteArray* reply);
    std::uint16_t next_ref_locked();
    void close_locked();

    mutable std::mutex mutex_;  // guards everything below, and one request at a time
    TcpLink link_;
    std::uint16_t port_ = s7::kIsoTcpPort;
    std::chrono::milliseconds connect_timeout_{2000};
    std::chrono::milliseconds send_timeout_{2000};
    std::chrono::milliseconds recv_timeout_{2000};
    std::uint16_t last_ref_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<int> pdu_length_{0};
};

}  // namespace hmi::comms
