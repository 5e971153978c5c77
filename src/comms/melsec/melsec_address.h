// The address text of a tag in a Mitsubishi MELSEC device, for the label
// importers (and the MC protocol driver to come).
//
// Two forms: a device and number with an optional ":TYPE" ("D100",
// "D100:DINT", "D100:STRING[20]", "M0", "X17"), or one bit of a word
// ("D100.3", the bit in hexadecimal). Numbers are written in the
// controller's own notation: X, Y, B, W, SB, SW, DX and DY in hexadecimal,
// the others in decimal, and X and Y in octal on the iQ-F (FX5) series
// (`xy_octal`). A MelsecAddress holds the true number.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace hmi::comms::melsec {

// The STRING length when an address gives none.
inline constexpr int DEFAULT_STRING_LENGTH = 32;

// An address text that cannot be used; what() is ready to show as it stands.
class InvalidAddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MelsecAddress {
    QString device;              // full upper-case name ("TS" for "T")
    qint64 number = 0;           // the true number, whatever base it was written in
    bool is_bit = false;         // a bit device
    QString word_type = QStringLiteral("INT");  // INT, DINT, REAL, LREAL, STRING
    std::optional<int> bit;      // the bit of a word-bit address
    int length = 0;              // STRING length in characters, else 0

    // 16-bit words one value takes.
    int words() const;
    bool operator==(const MelsecAddress&) const = default;
};

bool is_bit_device(QStringView device);
// 8, 10 or 16: the base the device's numbers are written in.
int device_base(QStringView device, bool xy_octal);
// Throws InvalidAddressError.
MelsecAddress parse_address(const QString& addr, bool xy_octal = false);
// The inverse of parse_address.
QString format_address(const MelsecAddress& a, bool xy_octal = false);
// Element `index` of an array starting at `a`: bit devices step by one
// point, word devices by the element's words.
MelsecAddress offset_address(const MelsecAddress& a, qint64 index);

}  // namespace hmi::comms::melsec
