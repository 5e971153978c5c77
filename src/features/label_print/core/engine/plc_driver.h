// The label engine's driver contract, the PLC types it knows and the factory
// that builds a driver from a label project's PLC connection record.
//
// A LabelPlcConfig is a Dict: "plc_type" (a key of PLC_TYPES) and the
// driver's settings under their own names: "host", "port", "rack", "slot",
// "plc_series". Callers take "plc_type" out of a copy and hand the rest to
// create_driver; a driver takes the settings of its type and ignores the
// others.
#pragma once

#include "comms/kit/driver_error.h"
#include "core/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hmi::label {

class EngineContext;

// Created not connected and without an error. connect() never throws for a
// link it cannot open: it gives false and keeps the reason in last_error.
// read_tag and write_tag throw on every failure (write_tag never gives
// false). A transport failure (link lost, time-out, a broken reply) also
// clears connected(), so that a watch or monitor reconnects; a refusal by
// the device keeps the link. Used by one thread at a time.
class PLCDriver {
public:
    PLCDriver(QString host, std::int64_t port) : host_(std::move(host)), port_(port) {}
    virtual ~PLCDriver() = default;
    PLCDriver(const PLCDriver&) = delete;
    PLCDriver& operator=(const PLCDriver&) = delete;

    // True with connected() set; false with the reason in last_error.
    virtual bool connect() = 0;
    // Closes the link; failures while closing are swallowed.
    virtual void disconnect() = 0;
    virtual Value read_tag(const QString& address, const QString& data_type) = 0;
    virtual bool write_tag(const QString& address, const Value& value, const QString& data_type) = 0;
    // A liveness check: true at once while connected, else what connect gives.
    virtual bool ping() { return connected_ || connect(); }

    const QString& host() const noexcept { return host_; }
    std::int64_t port() const noexcept { return port_; }
    bool connected() const noexcept { return connected_; }
    const std::optional<QString>& last_error() const noexcept { return error_; }

protected:
    // Runs one step of opening or checking the link: connected() after it,
    // or false with the reason in last_error.
    template <class F>
    bool link_step(F&& step)
    {
        try {
            step();
        } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
            connected_ = false;
            return false;
        }
        connected_ = true;
        return true;
    }
    // Runs one request of a device-layer client; its failure reaches the
    // caller as a RuntimeError, a transport failure (link lost, time-out, a
    // broken reply) also clearing connected().
    template <class F>
    auto device_request(F&& request)
    {
        try {
            return request();
        } catch (const comms::DriverFailure& e) {
            fail_request(e);
        }
    }
    [[noreturn]] void fail_request(const comms::DriverFailure& e);

    QString host_;
    std::int64_t port_ = 0;
    bool connected_ = false;
    std::optional<QString> error_;
};

// Scoped use of a driver: connects on entry whatever connect gives,
// disconnects on leaving, also by an error.
class ScopedConnection {
public:
    explicit ScopedConnection(PLCDriver& driver) : driver_(driver) { (void)driver_.connect(); }
    ~ScopedConnection() { driver_.disconnect(); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    PLCDriver& driver() const noexcept { return driver_; }

private:
    PLCDriver& driver_;
};

// A driver's settings with the defaults of its type filled in.
struct LabelPlcConfig {
    QString host;
    std::int64_t port = 0;
    std::int64_t rack = 0;
    std::int64_t slot = 1;
    QString plc_series = QStringLiteral("Q");

    // Reads `settings` (without "plc_type") for `plc_type`: port 44818 for
    // "allen_bradley", 102 for "siemens", 5007 for "mitsubishi", 0 for
    // "hmi"; host "hmi" for "hmi". Throws InvalidValueError for a setting
    // of the wrong kind and, except for "hmi", a missing host.
    static LabelPlcConfig from_settings(QStringView plc_type, const Dict& settings);
};

using DriverMaker = std::unique_ptr<PLCDriver> (*)(const LabelPlcConfig& config,
                                                    const std::shared_ptr<const EngineContext>& context);

struct PlcType {
    QStringView key;
    QStringView label;  // names the type to a user
    DriverMaker make;
};

// The four types, in the order offered: "allen_bradley", "siemens",
// "mitsubishi", "hmi". Keys match exactly.
extern const std::array<PlcType, 4> PLC_TYPES;
// Type key -> label, in the same order.
Dict plc_type_labels();

// The driver of `plc_type` built from `settings`, not connected. Throws
// InvalidValueError "Unknown PLC type: KEY" for a key PLC_TYPES lacks, and
// what the settings' reading throws. `context` serves the "hmi" driver's
// in-process provider (null: the tag bridge only).
std::unique_ptr<PLCDriver> create_driver(const QString& plc_type, const Dict& settings,
                                         const std::shared_ptr<const EngineContext>& context = {});

// What builds a driver for the watch, the monitor and the one-off write:
// create_driver unless a test gives its own.
using DriverFactory = std::function<std::unique_ptr<PLCDriver>(const QString& plc_type, const Dict& settings)>;

}  // namespace hmi::label
