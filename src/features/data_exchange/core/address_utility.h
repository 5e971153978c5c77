// The requests of the Modbus RTU address utility: a device's own slave
// address read (function 03) or written (function 06) at a vendor command
// register, each over a short-lived RTU link of its own (2 s answer time,
// no retries) that is closed again after the one request.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace hmi::data_exchange {

struct AddressUtilitySerial {
    QString serial_port;
    int baudrate = 9600;
    QString parity = QStringLiteral("N");
    int stopbits = 1;
    int bytesize = 8;
};

inline constexpr std::chrono::milliseconds ADDRESS_UTILITY_TIMEOUT{2000};

// A failure whose what() is the text the log line shows after "Error: ".
class AddressUtilityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The register field's text as base-16 (blanks around it and a leading 0x
// allowed). Throws AddressUtilityError quoting the text as typed.
std::int64_t parse_command_register(const QString& text);

// The log line of a read of the device's address at `reg` from `unit`.
QString read_device_address(const AddressUtilitySerial& conn, std::int64_t reg, int unit);

struct AddressWriteOutcome {
    bool ok = false;
    QString line;  // the log line
};
// Writes `new_address` at `reg` to `unit`.
AddressWriteOutcome write_device_address(const AddressUtilitySerial& conn, std::int64_t reg, int unit,
                                         int new_address);

}  // namespace hmi::data_exchange
