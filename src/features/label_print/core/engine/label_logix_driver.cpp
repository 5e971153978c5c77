/*
 * Connects the label engine to a Logix controller through one owned LogixClient, which connect
 * creates and disconnect destroys. Reads and writes need that client and connected_ set, and throw
 * ConnectionError otherwise; ping connects instead. Opening and probing run inside link_step,
 * while most tag requests run inside device_request. A refusal by the controller comes back as a
 * status text, which the single calls turn into a RuntimeError and the batch read drops.
 */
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
// The second member of the type is 0 for the elementary types; STRING is a structure and needs its
// handle there.
const std::array<CipType, 6> kDtypeToCip{{
    {u"bool", u"BOOL", {enip::TypeBool, 0, {}}},
    {u"int", u"INT", {enip::TypeInt, 0, {}}},
    {u"dint", u"DINT", {enip::TypeDint, 0, {}}},
    {u"float", u"REAL", {enip::TypeReal, 0, {}}},
    {u"string", u"STRING", {enip::TypeStruct, enip::kStringHandle, {}}},
    {u"dword", u"UDINT", {enip::TypeUdint, 0, {}}},
}};

// The result points into the constant table, so it stays valid and is not to be freed. The
// comparison is case-sensitive: "dint" is found, "DINT" and an empty text give null.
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

// Defined here because the header only declares LogixClient, and the unique_ptr needs the complete
// type to delete it.
AllenBradleyDriver::~AllenBradleyDriver() = default;

bool AllenBradleyDriver::connect()
{
    // A held client is closed first: each open holds a CIP session and
    // connection, of which a controller has few.
    disconnect();
    comms::logix::LogixClient::Options options;
    options.host = host_;
    client_ = std::make_unique<comms::logix::LogixClient>(options);
    if (!link_step([this] { (void)client_->open(); }))
        return false;
    error_.reset();
    return true;
}

// May be called with no client held, as connect does on first use.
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
    return link_step([this] { (void)client_->probe(); });
}

Value AllenBradleyDriver::read_tag(const QString& address, const QString& data_type)
{
    (void)data_type;  // the controller knows the tag's type
    if (!connected_ || !client_)
        throw ConnectionError();
    const comms::logix::TagReply r = device_request([&] { return client_->read(address); });
    if (!r.ok())
        throw RuntimeError(QStringLiteral("Read failed for '%1': %2").arg(address, r.status) + kHint);
    return r.value;
}

bool AllenBradleyDriver::write_tag(const QString& address, const Value& value, const QString& data_type)
{
    if (!connected_ || !client_)
        throw ConnectionError();
    if (const CipType* t = find_cip(data_type)) {
        // An empty status after the try block means the typed write ended without an answer, which
        // sends control on to the untyped write below. Any answer settles the call: "Success"
        // returns true, and another status throws without a second attempt.
        QString status;
        try {
            status = client_->write(address, value, t->type);
        } catch (const comms::logix::TypedWriteError&) {
            // The value does not fit the type asked for: the tag's own type decides.
        } catch (const comms::DriverFailure& e) {
            fail_request(e);
        }
        if (!status.isEmpty()) {
            if (status != u"Success")
                throw RuntimeError(status);
            return true;
        }
    }
    // Reached when the data type selects no CIP type, or when the value did not fit the one
    // selected.
    const QString status = device_request([&] { return client_->write(address, value); });
    // One arg call fills all four places in a single pass, so a "%1" inside the address or value
    // is not replaced in turn.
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
        device_request([&] { return client_->read(addresses); });
    Dict out;
    // Results are keyed by the tag named in the reply, not by position. A caller finds refused
    // tags by looking for missing keys; if all are refused the map is empty.
    for (const comms::logix::TagReply& r : replies)
        if (r.ok())
            out.set(r.tag, r.value);
    return out;
}

}  // namespace hmi::label
