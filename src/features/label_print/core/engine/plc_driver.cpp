/*
 * Turns a PLC type key and a settings record into a driver that is built but not yet connected.
 * create_driver finds the key in PLC_TYPES, has LabelPlcConfig::from_settings fill in the type's
 * defaults, and passes the result to that row's maker function. The same table feeds
 * plc_type_labels, so a type's key, label and maker stay together. fail_request is the shared end
 * of a failed device request and decides whether the link still counts as open.
 */
#include "features/label_print/core/engine/plc_driver.h"

#include "core/error_log.h"

#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/hmi_tag_driver.h"
#include "features/label_print/core/engine/label_logix_driver.h"
#include "features/label_print/core/engine/label_melsec_driver.h"
#include "features/label_print/core/engine/s7_label_driver.h"

namespace hmi::label {

namespace {

// A missing or null setting takes the fallback, but a value that is present and unreadable as an
// integer throws, so a mistyped port is reported instead of being replaced by the default.
std::int64_t int_setting(const Dict& settings, QStringView key, std::int64_t fallback)
{
    const Value v = settings.get(key);
    if (v.is_null())
        return fallback;
    if (const auto n = py_int(v))
        return *n;
    throw InvalidValueError(QStringLiteral("PLC setting '%1' is not an integer: %2").arg(key, log_quote(v)));
}

std::unique_ptr<PLCDriver> make_logix(const LabelPlcConfig& c, const std::shared_ptr<const EngineContext>&)
{
    return std::make_unique<AllenBradleyDriver>(c);
}

std::unique_ptr<PLCDriver> make_s7(const LabelPlcConfig& c, const std::shared_ptr<const EngineContext>&)
{
    return std::make_unique<SiemensDriver>(c);
}

std::unique_ptr<PLCDriver> make_melsec(const LabelPlcConfig& c, const std::shared_ptr<const EngineContext>&)
{
    return std::make_unique<MitsubishiDriver>(c);
}

std::unique_ptr<PLCDriver> make_hmi(const LabelPlcConfig& c, const std::shared_ptr<const EngineContext>& context)
{
    return std::make_unique<HmiTagDriver>(context, c.host, static_cast<int>(c.port));
}

}  // namespace

// Kinds outside these three leave connected_ set, so the next request goes out on the same link.
// error_ is not touched here: the reason travels in the thrown RuntimeError.
void PLCDriver::fail_request(const comms::DriverFailure& e)
{
    const comms::DriverErrorKind k = e.kind();
    if (k == comms::DriverErrorKind::TransportLost || k == comms::DriverErrorKind::Timeout ||
        k == comms::DriverErrorKind::Protocol)
        connected_ = false;
    throw RuntimeError(QString::fromUtf8(e.what()));
}

const std::array<PlcType, 4> PLC_TYPES{{
    {u"allen_bradley", u"Allen Bradley (EtherNet/IP)", &make_logix},
    {u"siemens", u"Siemens S7 (Snap7)", &make_s7},
    {u"mitsubishi", u"Mitsubishi MELSEC", &make_melsec},
    {u"hmi", u"HMI project tags", &make_hmi},
}};

Dict plc_type_labels()
{
    Dict out;
    for (const PlcType& t : PLC_TYPES)
        out.set(t.key.toString(), Value(t.label));
    return out;
}

LabelPlcConfig LabelPlcConfig::from_settings(QStringView plc_type, const Dict& settings)
{
    LabelPlcConfig c;
    const bool hmi = plc_type == u"hmi";
    const Value host = settings.get(u"host");
    if (host.is_null()) {
        if (!hmi)
            throw InvalidValueError(QStringLiteral("PLC setting 'host' is required"));
        c.host = QStringLiteral("hmi");
    } else {
        c.host = host.to_text();
    }
    std::int64_t port = 0;
    if (plc_type == u"allen_bradley")
        port = 44818;
    else if (plc_type == u"siemens")
        port = 102;
    else if (plc_type == u"mitsubishi")
        port = 5007;
    c.port = int_setting(settings, u"port", port);
    // Rack and slot are read for this type alone, so a malformed "slot" in another type's record
    // does not throw.
    if (plc_type == u"siemens") {
        c.rack = int_setting(settings, u"rack", 0);
        c.slot = int_setting(settings, u"slot", 1);
    }
    if (const Value series = settings.get(u"plc_series"); plc_type == u"mitsubishi" && !series.is_null())
        c.plc_series = series.to_text();
    return c;
}

std::unique_ptr<PLCDriver> create_driver(const QString& plc_type, const Dict& settings,
                                         const std::shared_ptr<const EngineContext>& context)
{
    // The settings are read after the key has matched, so an unknown type is reported before any
    // fault in its settings.
    for (const PlcType& t : PLC_TYPES)
        if (t.key == plc_type)
            return t.make(LabelPlcConfig::from_settings(plc_type, settings), context);
    throw InvalidValueError(QStringLiteral("Unknown PLC type: ") + plc_type);
}

}  // namespace hmi::label
