#include "features/label_print/core/engine/label_logix_driver.h"

#include "comms/logix/logix_client.h"
#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"

#include <array>

namespace hmi::label {

namespace {

namespace enip = comms::enip;

struct CipType {
    QStringView key;
    QStringView name;
    enip::TagData type;
};
const std::array<CipType, 6> kDtypeToCip{{
    {u"bool", u"BOOL", {enip::TypeBool, 0, {}}},
    {u"int", u"INT", {enip::TypeInt, 0, {}}},
    {u"dint", u"DINT", {enip::TypeDint, 0, {}}},
    {u"float", u"REAL", {enip::TypeReal, 0, {}}},
    {u"string", u"STRING", {enip::TypeStruct, enip::kStringHandle, {}}},
    {u"dword", u"UDINT", {enip::TypeUdint, 0, {}}},
}};

const CipType* find_cip(const QString& data_type)
{
    for (const CipType& t : kDtypeToCip)
        if (data_type == t.key)
            return &t;
    return nullptr;
}

const QString kHint = QStringLiteral("  (check tag name, program scope, and PLC connection)");

}  // namespace

std::optional<QString> cip_type_for(const QString& data_type)
{
    if (const CipType* t = find_cip(data_type))
        return t->name.toString();
    return std::nullopt;
}

AllenBradleyDriver::AllenBradleyDriver(const LabelPlcConfig& config) : PLCDriver(config.host, config.port) {}

AllenBradleyDriver::~AllenBradleyDriver() = default;

bool AllenBradleyDriver::connect()
{
    // A held client is closed first: each open holds a CIP session and
    // connection, of which a controller has few.
    disconnect();
    comms::logix::LogixClient::Options options;
    options.host = host_;
    client_ = std::make_unique<comms::logix::LogixClient>(options);
    try {
        (void)client_->open();
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        connected_ = false;
        return false;
    }
    connected_ = true;
    error_.reset();
    return true;
}

void AllenBradleyDriver::disconnect()
{
    if (client_)
        client_->close();
    client_.reset();
    connected_ = false;
}

bool AllenBradleyDriver::ping()
{
    if (!connected_ || !client_)
        return connect();
    try {
        (void)client_->probe();
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        connected_ = false;
        return false;
    }
    connected_ = true;
    return true;
}

// A failed exchange (link lost, time-out, a broken reply) ends the link so
// that the watch reconnects; a refusal by the controller keeps it.
template <class F>
auto AllenBradleyDriver::request(F&& f)
{
    try {
        return f(*client_);
    } catch (const comms::logix::TypedWriteError&) {
        throw;
    } catch (const comms::DriverFailure& e) {
        const auto k = e.kind();
        if (k == comms::DriverErrorKind::TransportLost || k == comms::DriverErrorKind::Timeout ||
            k == comms::DriverErrorKind::Protocol)
            connected_ = false;
        throw RuntimeError(QString::fromUtf8(e.what()));
    }
}

Value AllenBradleyDriver::read_tag(const QString& address, const QString& data_type)
{
    (void)data_type;  // the controller knows the tag's type
    if (!connected_ || !client_)
        throw ConnectionError();
    const comms::logix::TagReply r = request([&](comms::logix::LogixClient& c) { return c.read(address); });
    if (!r.ok())
        throw RuntimeError(QStringLiteral("Read failed for '%1': %2").arg(address, r.status) + kHint);
    return r.value;
}

bool AllenBradleyDriver::write_tag(const QString& address, const Value& value, const QString& data_type)
{
    if (!connected_ || !client_)
        throw ConnectionError();
    if (const CipType* t = find_cip(data_type)) {
        try {
            const QString status =
                request([&](comms::logix::LogixClient& c) { return c.write(address, value, t->type); });
            if (status != u"Success")
                throw RuntimeError(status);
            return true;
        } catch (const comms::logix::TypedWriteError&) {
            // The value does not fit the type asked for: the tag's own type decides.
        }
    }
    const QString status = request([&](comms::logix::LogixClient& c) { return c.write(address, value); });
    if (status != u"Success")
        throw RuntimeError(QStringLiteral("Write failed for '%1' (value=%2, type=%3): %4")
                               .arg(address, py_repr(value), data_type, status) +
                           kHint);
    return true;
}

Dict AllenBradleyDriver::read_tags_batch(const QStringList& addresses)
{
    if (!connected_ || !client_)
        throw ConnectionError();
    const std::vector<comms::logix::TagReply> replies =
        request([&](comms::logix::LogixClient& c) { return c.read(addresses); });
    Dict out;
    for (const comms::logix::TagReply& r : replies)
        if (r.ok())
            out.set(r.tag, r.value);
    return out;
}

}  // namespace hmi::label
