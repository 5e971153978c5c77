// A client for the tags of a Logix controller by symbolic name, over
// EtherNet/IP (TCP port 44818): one registered session and one class-3 CIP
// connection (Forward Open) to the controller in the given backplane slot.
//
// Reads of several tags go in Multiple Service Packets that fit the
// connection size; a value longer than one reply is read in fragments. Every
// reply carries the status text of the controller's answer ("Success",
// "Connection failure", "Connection lost", or the text of the CIP status).
//
// Failures of the exchange itself (refused, closed, timed out, a reply that
// is not well formed or does not answer its request) are thrown as
// DriverFailure with the kind TransportLost, Timeout or Protocol. After a
// time-out or a reply that does not answer its request the byte stream is no
// longer trusted: the link is closed and the next call opens a new session
// first, so a late reply is never taken for a later request.
//
// Thread-safe: one request is in flight; concurrent callers wait their turn.
// shutdown() may be called from any thread and wakes a blocked request.
#pragma once

#include "comms/enip/enip_codec.h"
#include "comms/kit/driver_error.h"
#include "comms/kit/tcp_link.h"
#include "core/value.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hmi::comms::logix {

struct TagReply {
    QString tag;
    QString status;     // "Success" or the controller's refusal
    Value value;        // atomic values and STRING tags
    QByteArray raw;     // the bytes of any other structure
    bool is_raw = false;
    bool ok() const { return status == u"Success"; }
};

class LogixClient {
public:
    struct Options {
        QString host;
        std::uint16_t port = enip::kPort;
        int slot = 0;
        std::chrono::milliseconds timeout{2000};
        std::uint16_t connection_size = 504;
    };

    explicit LogixClient(Options options);
    ~LogixClient();
    LogixClient(const LogixClient&) = delete;
    LogixClient& operator=(const LogixClient&) = delete;

    // Opens the session and connection and reads the controller's clock;
    // returns the probe's status text. Throws on a failed exchange.
    QString open();
    // Closes the connection and the session (best effort) and the link.
    void close();
    // Wakes a request blocked on another thread; the request then fails as
    // TransportLost and the link is closed by its own thread.
    void shutdown();

    // One reply per tag, in order.
    std::vector<TagReply> read(const QStringList& tags);
    TagReply read(const QString& tag);
    // Writes one value in the tag's own type (learned by reading it once);
    // returns the status text.
    QString write(const QString& tag, const Value& value);

    // Requests that went on the wire so far (for tests and benchmarks).
    int requests_sent() const noexcept { return requests_.load(std::memory_order_relaxed); }

private:
    void ensure_open_locked();
    void open_locked();
    void close_locked(bool polite);
    // One connected request and its reply (Message Router level).
    enip::Reply transact_locked(const QByteArray& request);
    // One unconnected request through the Connection Manager.
    enip::Reply unconnected_locked(const QByteArray& request, bool routed);
    QByteArray exchange_locked(const enip::Header& h, const QByteArray& data, enip::Header* reply_header);
    [[noreturn]] void fail_locked(DriverErrorKind kind, const QString& text, bool reopen);
    TagReply read_one_locked(const QString& tag);
    TagReply reply_of(const QString& tag, const enip::Reply& r, bool* partial, enip::TagData* data);
    TagReply finish_fragments_locked(const QString& tag, enip::TagData data);

    const Options options_;
    std::mutex mutex_;
    TcpLink link_;
    std::uint32_t session_ = 0;
    std::uint32_t ot_id_ = 0;  // the controller's connection id for our requests
    std::uint32_t to_id_ = 0;
    std::uint16_t serial_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint64_t context_ = 0;
    bool connected_ = false;
    QHash<QString, enip::TagData> types_;  // tag -> its type (bytes empty)
    QHash<QString, QByteArray> read_requests_;  // tag -> its encoded Read Tag request
    std::atomic<int> requests_{0};
};

// The value of an atomic reply or a STRING structure; null for others.
Value decode_tag_value(const enip::TagData& data);
// The bytes of `value` in `type` (an atomic type or STRING); false with a text
// when the value does not convert.
bool encode_tag_value(const enip::TagData& type, const Value& value, QByteArray* out, QString* error);

}  // namespace hmi::comms::logix
