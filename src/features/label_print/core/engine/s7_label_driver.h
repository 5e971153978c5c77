// The label engine's driver for Siemens S7 controllers (PLC type "siemens"),
// on the S7 client of the device layer. Not the HMI's own S7 device driver:
// addresses here are the label designer's short forms.
//
// Addresses: "DB<n>,<TYPE><byte>[.<bit>]" with TYPE one of REAL, DWORD,
// DINT, WORD, INT, BYTE, X, STRING (tried in that order, case-insensitive),
// or an area bit "<area><byte>[.<bit>]" where the area letter is M, Q or I
// (any other letter, E and A among them, is a Merker bit). The address alone
// decides what is read and how; the data type given is not looked at.
#pragma once

#include "features/label_print/core/engine/plc_driver.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace hmi::comms {
class S7Client;
namespace s7 {
struct Error;
}
}

namespace hmi::label {

struct S7Address {
    bool data_block = false;  // "DB" addresses; else an area bit
    std::uint8_t area = 0;    // the S7 area code (0x84 for a data block)
    int db = 0;               // 0 for an area address
    int start = 0;
    int size = 0;             // bytes of the value (a STRING: 256, header included)
    QString type;             // REAL DWORD DINT WORD INT BYTE X STRING
    int bit = 0;
};

// Throws InvalidValueError for an address it cannot read; sends nothing.
S7Address parse_s7_address(const QString& address);

class SiemensDriver : public PLCDriver {
public:
    // Always TCP port 102; `config.port` is kept but not used.
    explicit SiemensDriver(const LabelPlcConfig& config);
    ~SiemensDriver() override;

    bool connect() override;
    void disconnect() override;
    // The client's own state: no request goes out while connected.
    bool ping() override;
    // REAL a float, DWORD/DINT/WORD/INT signed, BYTE 0..255, X a bool,
    // STRING a text (its actual length, at most the declared maximum and
    // 254, read after its two header bytes; nothing more when 0).
    // ConnectionError "Not connected" without a link.
    Value read_tag(const QString& address, const QString& data_type) override;
    // STRING: an S7 string within the declared maximum (the header's first
    // byte is never written). An S7 STRING is a byte string: text outside
    // ASCII is refused with InvalidValueError. X: the bit alone, written by
    // the controller.
    bool write_tag(const QString& address, const Value& value, const QString& data_type) override;

    std::int64_t rack() const noexcept { return rack_; }
    std::int64_t slot() const noexcept { return slot_; }

private:
    QByteArray read_bytes(const S7Address& a, int start, int size);
    // Raises a failed request's error; the link is kept only while the
    // client still has it (a refusal), so a lost one is reconnected.
    void check(const comms::s7::Error& e);
    std::int64_t rack_ = 0;
    std::int64_t slot_ = 1;
    std::unique_ptr<comms::S7Client> client_;
};

}  // namespace hmi::label
