// A blocking MC protocol 3E client (binary code, Q/L command forms) over one
// TCP connection: batch reads and writes in word and bit units.
//
// Every reply is framed by its own length field, however TCP splits it, and
// checked against the request it answers. 3E frames carry no serial number,
// so a reply that comes after its request timed out would be taken for the
// next request's: after a time-out the connection is closed, and the next
// request opens a new one first. A connection the controller closed or reset
// fails its request, and the next request opens a new one as well.
//
// Errors are DriverFailure: MelsecProtocolError (kind Refused) for a
// non-zero end code, except 0xC059 (the module does not support the
// command), which fails as a lost connection; TransportLost or Timeout for
// the socket; BadAddress for a device without a device code (Z).
//
// Not thread-safe: the owner keeps one request in flight.
#pragma once

#include "comms/kit/driver_error.h"
#include "comms/kit/tcp_link.h"
#include "comms/melsec/mc_codec.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

namespace hmi::comms::melsec {

// The controller answered with a non-zero end code.
class MelsecProtocolError : public DriverFailure {
public:
    MelsecProtocolError(quint16 end_code, const QString& what)
        : DriverFailure(DriverErrorKind::Refused, what), end_code_(end_code)
    {
    }
    quint16 end_code() const noexcept { return end_code_; }

private:
    quint16 end_code_;
};

// What a closed connection reads as: some controllers serve one MC client
// per port and close a second connection at once.
QString closed_connection_text();

class McClient {
public:
    explicit McClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // Opens the TCP connection; no MC request is sent. Throws DriverFailure.
    void connect(const QString& host, std::uint16_t port);
    void close() noexcept;
    bool is_open() const noexcept { return link_.is_open(); }

    // The points of `device` from `head` on (device letters as parse_address
    // names them). Throws DriverFailure.
    std::vector<qint16> read_words(const QString& device, qint64 head, int points);
    std::vector<quint8> read_bits(const QString& device, qint64 head, int points);
    void write_words(const QString& device, qint64 head, const std::vector<qint16>& words);
    void write_bits(const QString& device, qint64 head, const std::vector<quint8>& bits);

    // Requests sent since construction (for the benchmark's count).
    std::uint64_t requests() const noexcept { return requests_; }

private:
    // Sends one request and returns the data of its reply.
    QByteArray exchange(const McRequest& r);
    McRequest request(quint16 command, quint16 sub, const QString& device, qint64 head, int points) const;

    std::chrono::milliseconds timeout_;
    TcpLink link_;
    QString host_;
    std::uint16_t port_ = 0;
    bool reopen_ = false;   // the last request timed out or lost its link: open anew before the next
    QString broken_;        // closed by the owner: every request fails with this
    std::uint64_t requests_ = 0;
};

}  // namespace hmi::comms::melsec
