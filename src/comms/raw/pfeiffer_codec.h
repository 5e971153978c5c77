// Addresses and reply values of the ASCII command set of Pfeiffer ASI 35
// and the other 3G leak detectors.
//
// An address is "ASI:" (any letter case) and a mnemonic; a read address may
// end with ":STR", ":MANT" or ":EXP" for the value as formatted text, its
// mantissa or its exponent. A read sends "?" + mnemonic unless the mnemonic
// starts with "?", "!" or "="; a write sends "!" + mnemonic, or for "="
// the mnemonic followed by the value's text.
#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace hmi::comms::pfeiffer {

inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;

enum class OutputSuffix { None, Str, Mant, Exp };

// The text after the "ASI:" prefix, or the whole address.
QString split_tag(const QString& tag);
// The mnemonic without its output suffix, and the suffix.
std::pair<QString, OutputSuffix> split_output_suffix(const QString& mnemonic);
// The read command for an address ("?LE", "!AC"...).
QString read_command(const QString& tag, OutputSuffix* suffix);
// The write command for an address and value. Throws DriverFailure
// (BadAddress) for a Request ('?') address.
QString write_command(const QString& tag, const Value& value);

// The reply bytes as text: bytes above 0x7F become U+FFFD.
QString ascii_text(const QByteArray& bytes);
// A reply's value: a compressed-format real ("132-12R"), an integer, or
// the stripped text.
Value decode_value(const QString& text);
std::pair<double, int> mantissa_exponent(double value);
QString format_as_string(const Value& value);
Value apply_output_suffix(const Value& value, OutputSuffix suffix);

}  // namespace hmi::comms::pfeiffer
