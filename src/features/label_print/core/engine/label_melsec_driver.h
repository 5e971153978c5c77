// The label engine's driver for Mitsubishi MELSEC controllers (PLC type
// "mitsubishi"), on the MC protocol 3E client of the device layer. Not the
// HMI's own MELSEC device driver: each call reads or writes one device, and
// addresses are the label designer's short forms ("D100", "M0", "X1F").
#pragma once

#include "features/label_print/core/engine/plc_driver.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace hmi::comms::melsec {
class McClient;
}

namespace hmi::label {

struct MelsecDevice {
    QString code;        // one of the fifteen codes the driver knows
    std::int64_t number = 0;
    bool bit = false;    // a bit device
    bool operator==(const MelsecDevice&) const = default;
};

// Upper-cased and trimmed; the longest code first (ZR before R, SD before
// D). X, Y, B, W, SB and SW are numbered in hexadecimal, the rest in decimal.
// The number is digits of its base alone (no sign, prefix or separator).
// Throws InvalidValueError; sends nothing.
MelsecDevice parse_melsec_device(const QString& address);

class MitsubishiDriver : public PLCDriver {
public:
    // Connects on `config.port` (5007 unless set); `config.plc_series` is
    // kept for the user's eyes and changes nothing.
    explicit MitsubishiDriver(const LabelPlcConfig& config);
    ~MitsubishiDriver() override;

    bool connect() override;
    void disconnect() override;
    // One word at D0.
    bool ping() override;
    // A bit device gives a bool (one point, whatever the type). A word device
    // gives its word, unsigned; "float" and "dword" read two words, low word
    // first, as a single-precision number or an unsigned double word.
    Value read_tag(const QString& address, const QString& data_type) override;
    // One request: the bit, one word, or two words low first ("float",
    // "dword"). A value out of range is refused before sending.
    bool write_tag(const QString& address, const Value& value, const QString& data_type) override;

    const QString& plc_series() const noexcept { return plc_series_; }

private:
    QString plc_series_;
    std::unique_ptr<comms::melsec::McClient> client_;
};

}  // namespace hmi::label
