/*
 * Carries out one Modbus RTU request per call to read or change a device's own address. Both
 * request functions build a OneRequestLink on the stack: its constructor opens the serial port and
 * its destructor closes it, so no link outlives a call and calls share no state. A port that
 * cannot be had leaves as an AddressUtilityError, while an error answer from the device comes back
 * as text for the log line. Callers therefore need to handle both ways of failing.
 */
#include "features/data_exchange/core/address_utility.h"

#include "comms/modbus/modbus_client.h"

#include <algorithm>
#include <memory>

namespace hmi::data_exchange {

namespace {

const char* const kPortOpenError =
    "Could not open the serial port -- if this device is currently Connected in this dialog, click Disconnect "
    "first (only one connection can hold the port at a time).";

// The client of one request: opened here, closed when it goes out of scope.
class OneRequestLink {
public:
    explicit OneRequestLink(const AddressUtilitySerial& conn)
    {
        comms::ModbusRtuParams params;
        params.device = conn.serial_port;
        params.baudrate = conn.baudrate;
        params.parity = conn.parity;
        params.stop_bits = conn.stopbits;
        params.data_bits = conn.bytesize;
        // An empty or unknown port is refused when the client is made: the
        // same failure as a port that does not open.
        try {
            client_ = comms::ModbusClient::rtu(params, ADDRESS_UTILITY_TIMEOUT);
        } catch (const comms::ModbusRequestError&) {
            throw AddressUtilityError(kPortOpenError);
        }
        // A throw here leaves the constructor unfinished, so the destructor and its close() do not
        // run; the client_ member is still released.
        if (!client_->open())
            throw AddressUtilityError(kPortOpenError);
    }
    ~OneRequestLink() { client_->close(); }
    // A copy would share the client, and the first of the two to go out of scope would close the
    // port under the other.
    OneRequestLink(const OneRequestLink&) = delete;
    OneRequestLink& operator=(const OneRequestLink&) = delete;

    comms::ModbusClient& client() { return *client_; }

private:
    std::shared_ptr<comms::ModbusClient> client_;
};

}  // namespace

std::int64_t parse_command_register(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(u"0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    // The digits are checked one by one because toULongLong in base 16 takes more than digits,
    // such as a sign or a second 0x. "0x1F" becomes "1F" and gives 31; "0x0x1F" is refused at its
    // remaining x.
    bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    const qulonglong value = ok ? digits.toULongLong(&ok, 16) : 0;
    // The number conversion clears ok on more than 64 bits. The second test refuses values with
    // the top bit set, which would turn negative in the cast; 7FFFFFFFFFFFFFFF is the largest
    // accepted.
    if (!ok || value > qulonglong(INT64_MAX))
        throw AddressUtilityError(("'" + text + "' isn't a valid hex register address.").toStdString());
    return std::int64_t(value);
}

QString read_device_address(const AddressUtilitySerial& conn, std::int64_t reg, int unit)
{
    OneRequestLink link(conn);
    const comms::ModbusResponse r = link.client().read(comms::ModbusTable::HoldingRegisters, unit, reg, 1);
    if (r.is_error())
        return QStringLiteral("Read failed: ") + r.text;
    // Without this test, front() below would be undefined on an answer that is no error but holds
    // no register.
    if (r.registers.empty())
        return QStringLiteral("Read failed: the device answered without a register value");
    return QStringLiteral("Current device address = ") + QString::number(r.registers.front());
}

AddressWriteOutcome write_device_address(const AddressUtilitySerial& conn, std::int64_t reg, int unit,
                                         int new_address)
{
    OneRequestLink link(conn);
    const comms::ModbusResponse r = link.client().write_register(unit, reg, new_address);
    if (r.is_error())
        return {false, QStringLiteral("Write failed: ") + r.text};
    return {true, QStringLiteral("Write OK -- device address set to ") + QString::number(new_address) +
                      QStringLiteral(". This device's Unit ID field has been updated to match. Some devices need a "
                                     "power cycle before responding to the new address.")};
}

}  // namespace hmi::data_exchange
