// The tag address of a generic EtherNet/IP device and the value codec of its
// assembly bytes.
//
// An address names a byte range of one of the device's three assemblies and
// how those bytes read: "EI:" region ":" offset ":" length ":" type, with an
// optional ":" bit, for example "EI:IN:0:4:REAL" or "EI:OUT:0:1:BOOL:2".
// Regions: IN (the Input assembly, read-only), OUT (Output), CFG
// (Configuration). Types: SINT, INT, DINT (signed, little-endian), REAL,
// LREAL (IEEE little-endian), BOOL (the field's first byte, or one bit of
// it) and STRING (UTF-8, zero-padded to the field's length). A numeric type
// always takes its own width from the offset, whatever the length says; any
// other type name reads as null and writes `length` zero bytes.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace hmi::comms::enip {

struct EipAddress {
    QString region;  // "IN", "OUT" or "CFG"
    std::int64_t offset = 0;
    std::int64_t length = 0;
    QString type;  // upper-cased, not checked against the known types
    std::optional<std::int64_t> bit;
};

// The address of `tag`: "EI", region and type in any letter case, unsigned
// decimal numbers (leading zeros allowed; a number too large for 64 bits is
// kept as the largest one). Nothing may surround it. Throws DriverFailure
// (BadAddress) "Invalid EtherNet/IP tag format: <tag>".
EipAddress parse_eip_tag(const QString& tag);

// The width a numeric type takes (1, 2, 4, 4, 8); 0 for BOOL, STRING and
// unknown types.
int eip_numeric_width(const QString& type) noexcept;

// The bytes a write of this address stores from its offset on: 1 for BOOL,
// the numeric width, else the length.
std::int64_t eip_stored_width(const EipAddress& a) noexcept;

// The value of a field's bytes: bool, text, integer or float; null for an
// unknown type. Throws std::runtime_error when a numeric field has fewer
// bytes than its type's width.
Value decode_eip_value(const QString& type, QByteArrayView raw, std::optional<std::int64_t> bit);

// The bytes to store from the field's offset for `value`: one byte for BOOL
// (from `existing`'s first byte when a bit is named), exactly `length` bytes
// for STRING and unknown types, the width for numeric types. Throws
// std::runtime_error for a value that does not fit the type (no rounding,
// wrapping or clamping of integers; REAL beyond the single range).
QByteArray encode_eip_value(const QString& type, std::int64_t length, const Value& value,
                            std::optional<std::int64_t> bit, QByteArrayView existing = {});

}  // namespace hmi::comms::enip
