// Addresses and byte conversions of the raw TCP byte-buffer protocol.
//
// An address names a byte range of the device's flat buffer:
// KIND:OFFSET:LENGTH:TYPE[:BIT], KIND being PB (process bytes, read every
// cycle in one span) or CB (configuration bytes, read once when polling
// starts), in any letter case, matched as a whole ("PB:0:4:REAL",
// "cb:0:1:bool:2"). Numbers on the wire are unsigned 16-bit big-endian.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace hmi::comms::raw {

struct RawTcpAddress {
    QString kind;   // "PB" or "CB"
    qint64 offset = 0;
    qint64 length = 0;  // INT64_MAX stands for any number too large to hold
    QString dtype;  // upper-cased
    std::optional<qint64> bit;
};

// Throws DriverFailure (BadAddress) "Invalid RawTCP tag format: <tag>".
RawTcpAddress parse_raw_tcp_tag(const QString& tag);

// The byte size of a fixed-size type (SINT, INT, DINT, REAL, LREAL); 0 for others.
int raw_tcp_fixed_size(const QString& dtype);

// The value of the bytes read for a tag; null for a type without a decoding
// (DATE_TIME, UDT...). Throws DriverFailure (Protocol) when a fixed-size
// type gets fewer bytes than its size.
Value raw_tcp_decode(const QString& dtype, QByteArrayView raw, std::optional<qint64> bit);

// The types the decoding tells apart, for a caller that decodes one address
// every cycle: the type's name is read once, not at every value.
enum class RawTcpType { Bool, String, Sint, Int, Dint, Real, Lreal, Other };
RawTcpType raw_tcp_type(const QString& dtype);
// raw_tcp_decode for a type read by raw_tcp_type(dtype).
Value raw_tcp_decode(RawTcpType type, const QString& dtype, QByteArrayView raw, std::optional<qint64> bit);

// The payload written for a tag. `existing` holds the tag's current bytes
// for a bit address (empty otherwise). Throws DriverFailure (Refused) when
// the value cannot be encoded.
QByteArray raw_tcp_encode(const QString& dtype, qint64 length, const Value& value, std::optional<qint64> bit,
                          const QByteArray& existing);

// Request frames: 'R' offset length, and 'W' offset length payload.
// Throws DriverFailure (BadAddress) for a number outside 0..65535.
QByteArray raw_tcp_read_request(qint64 offset, qint64 length);
QByteArray raw_tcp_write_request(qint64 offset, const QByteArray& payload);

}  // namespace hmi::comms::raw
