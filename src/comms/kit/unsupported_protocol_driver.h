// UnsupportedProtocolDriver: stands in for the driver of a Data Exchange
// protocol that this version does not build yet. It never connects; its
// connect records "Protocol '<key>' is not supported yet in this version."
#pragma once

#include "comms/kit/base_driver.h"

namespace hmi::comms {

class UnsupportedProtocolDriver : public BaseDriver {
public:
    explicit UnsupportedProtocolDriver(QString protocol, std::shared_ptr<const Clock> clock = {});

    const QString& protocol() const noexcept { return protocol_; }

    // Records the refusal and answers false.
    bool connect(const Settings& settings) override;
    void disconnect() override {}
    Value read_tag(const QString&) override { return Value(); }
    WriteAck write_tag(const QString&, const Value&) override
    {
        return WriteAck::not_connected(QStringLiteral("not connected"));
    }
    void start_polling(const QStringList&, int) override {}
    using BaseDriver::start_polling;
    void stop_polling() override {}

    // The text of a connect attempt with an unsupported protocol key.
    static QString refusal(const QString& protocol);

private:
    const QString protocol_;
};

}  // namespace hmi::comms
