// The label engine's driver for Allen-Bradley ControlLogix and CompactLogix
// controllers (PLC type "allen_bradley"), on the Logix client of the device
// layer. Not the HMI's own Logix device driver: tags are symbolic names and
// each call is one request.
#pragma once

#include "features/label_print/core/engine/plc_driver.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace hmi::comms::logix {
class LogixClient;
}

namespace hmi::label {

// The CIP type name a write's data type selects: "bool" BOOL, "int" INT,
// "dint" DINT, "float" REAL, "string" STRING, "dword" UDINT. Keys are
// matched exactly (lower case); any other text selects none.
std::optional<QString> cip_type_for(const QString& data_type);

class AllenBradleyDriver : public PLCDriver {
public:
    // Always the EtherNet/IP port 44818 on the host; `config.port` is kept
    // but not used.
    explicit AllenBradleyDriver(const LabelPlcConfig& config);
    ~AllenBradleyDriver() override;

    // Opens a session and a connection and reads the controller's clock.
    bool connect() override;
    void disconnect() override;
    // The clock read again over the held connection.
    bool ping() override;
    // The value as the controller has it; the data type is not looked at.
    Value read_tag(const QString& address, const QString& data_type) override;
    // In the CIP type the data type selects, else (or when the value does not
    // fit that type) in the tag's own type.
    bool write_tag(const QString& address, const Value& value, const QString& data_type) override;
    // One read of every address (packed into Multiple Service Packets); a tag
    // the controller refuses is left out.
    Dict read_tags_batch(const QStringList& addresses);

private:
    std::unique_ptr<comms::logix::LogixClient> client_;
};

}  // namespace hmi::label
