// An explicit-messaging session with an EtherNet/IP adapter: one TCP
// connection, one registered session and one class-3 CIP connection to the
// adapter's Message Router, over which attribute requests go as connected
// messages.
//
// The CIP connection opens on the first request: a Large Forward Open of
// 4000 bytes, and when the adapter refuses that, a Forward Open of 500.
//
// Replies are framed by the encapsulation header's Length: the receive
// takes at most 256 bytes per call (another bound may be set), learns the
// Length once 4 bytes are held and stops when the message is complete, so an
// adapter that closes the connection halfway through a reply fails the
// request at once instead of leaving it waiting.
//
// Failures of the socket (refused, reset, closed, timed out) and replies
// that do not answer their request are thrown as CipCommError: after one,
// the byte stream is not trusted and the session must not be used again.
// Other failures (a refused Forward Open, an encapsulation error status, a
// reply that does not decode) are DriverFailure and leave the session usable.
//
// Not thread-safe: the owner serialises requests. shutdown() may be called
// from any thread to wake a request blocked on the socket.
#pragma once

#include "comms/enip/enip_codec.h"
#include "comms/kit/driver_error.h"
#include "comms/kit/tcp_link.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace hmi::comms::enip {

// A failure of the session's byte stream; `causes` are the reasons behind
// the text, nearest first (the address that could not be reached, the
// operating system's reason).
class CipCommError : public DriverFailure {
public:
    CipCommError(DriverErrorKind kind, const QString& text, std::vector<QString> causes = {})
        : DriverFailure(kind, text), causes_(std::move(causes))
    {
    }
    const std::vector<QString>& causes() const noexcept { return causes_; }

private:
    std::vector<QString> causes_;
};

// One line of an error and its causes: at most five texts joined by " <- ";
// an error with an empty text counts by its kind's name.
QString error_chain(const std::exception& e);

// The answer of one request: the reply's data, and the adapter's refusal
// (empty on success).
struct CipReply {
    QByteArray value;
    QString error;
    std::uint8_t general_status = 0;
    bool ok() const noexcept { return error.isEmpty(); }
};

class CipSession {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr std::uint16_t LARGE_CONNECTION_SIZE = 4000;
    static constexpr std::uint16_t CONNECTION_SIZE = 500;

    // `path`: an IPv4 address or host name, optionally ":" a TCP port
    // (44818 by default) and "/"-separated port and link numbers of a route.
    // `timeout` bounds every request of an open session, its reply included.
    CipSession(QString path, Millis timeout);
    // `route`: the port segments in front of the Message Router (the
    // backplane and slot of a controller's processor).
    CipSession(QString host, std::uint16_t port, QByteArray route, Millis timeout);
    ~CipSession();
    CipSession(const CipSession&) = delete;
    CipSession& operator=(const CipSession&) = delete;

    // Connects and registers the session, both within `connect_timeout`.
    // Throws CipCommError: "session not registered" when the
    // adapter refuses the registration, "could not open a session" with the
    // causes for a connection that failed.
    void open(Millis connect_timeout);
    // Forward Close and UnRegisterSession when possible, then the socket;
    // never throws.
    void close() noexcept;
    // Shuts the socket down in both directions; a request or an open blocked
    // on it fails at once, and the session never opens again. Any thread.
    void shutdown() noexcept;
    // The byte stream is not trusted any more (a reply the owner could not
    // make sense of): requests fail until the session is opened again.
    void discard() noexcept { broken_ = true; }
    // Open, registered and not failed at the socket level: requests may go.
    bool usable() const noexcept { return link_.is_open() && !broken_ && session_ != 0; }
    // The longest receive from the socket (256 bytes unless set).
    void set_receive_chunk(qsizetype bytes) noexcept { receive_chunk_ = std::max<qsizetype>(bytes, 1); }

    // The CIP connection, opened when there is none; its size.
    std::uint16_t open_connection();
    // One connected Message Router request (service, path, data, as encoded)
    // and its reply, as views into the session's receive buffer that stay
    // valid until the next request. Opens the CIP connection first when there
    // is none. A reply whose connection id, sequence count or service does
    // not answer the request is a CipCommError.
    ReplyView connected_request(QByteArrayView request);

    // One connected request for an attribute; the reply's value, at most
    // `reply_size` bytes when that is not negative.
    CipReply request(std::uint8_t service, std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute,
                     QByteArrayView data, int reply_size = -1);

    // The size of the open CIP connection (0 before the first request).
    std::uint16_t connection_size() const noexcept { return connection_size_; }

private:
    void forward_open();
    // Sends one whole frame and receives its reply; the reply's data (a view
    // into held_) and its encapsulation status.
    QByteArrayView transfer(QByteArrayView frame, std::uint32_t* reply_status, Millis timeout);
    // One encapsulated request and its reply; the reply's data.
    QByteArray exchange(std::uint16_t command, const QByteArray& data, std::uint32_t* reply_status, Millis timeout);
    // One whole message in held_, complete before the deadline.
    QByteArrayView receive_message(TcpLink::Clock::time_point deadline);
    // One receive of at most receive_chunk_ bytes, and at most `want` once
    // the message's length is known (want > 0).
    void receive_some(qsizetype want, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void comm_failure(TcpLink::Status s, const QString& error);

    QString host_;
    std::uint16_t port_;
    QByteArray route_;
    QString address_text_;
    Millis timeout_;
    TcpLink link_;
    std::uint32_t session_ = 0;
    std::uint64_t context_ = 0;
    std::uint32_t ot_id_ = 0;
    std::uint32_t to_id_ = 0;
    std::uint16_t serial_ = 0;
    std::uint16_t sequence_ = 0;
    std::uint16_t connection_size_ = 0;
    bool broken_ = false;
    std::atomic<bool> stopped_{false};  // shutdown() was called
    qsizetype receive_chunk_ = 256;
    QByteArray held_;   // the message being received
    QByteArray frame_;  // the connected request being sent
    std::optional<TcpLink::Clock::time_point> overall_deadline_;  // while closing
};

}  // namespace hmi::comms::enip
