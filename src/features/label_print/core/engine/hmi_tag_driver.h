// The label engine's driver for the PLC type "hmi": the tags of the HMI
// project that embeds or launched the label engine. In process it reads
// through the provider the HMI registers in the engine context; in another
// process (or once the provider is gone) through the tag bridge.
//
// The label project exchange with a running HMI (its tag list, its label
// print's status, storing or removing its label project) sits beside it.
#pragma once

#include "core/value.h"
#include "features/label_print/core/engine/plc_driver.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace hmi::label {

// The in-process tag access of the HMI. `read` throws NotFoundError for a
// tag the HMI does not know; `write` may return before the value is applied;
// `list` may be empty.
struct LabelTagProvider {
    std::function<Value(const QString& name)> read;
    std::function<void(const QString& name, const Value& value)> write;
    std::function<List()> list;
};

// What the label engine shares within one process: the provider slot. A
// reader takes the slot's record whole, never a mix of two.
class EngineContext {
public:
    // A null `read` empties the slot; otherwise the record replaces any
    // earlier one whole.
    void set_provider(std::function<Value(const QString&)> read, std::function<void(const QString&, const Value&)> write,
                      std::function<List()> list_tags = {});
    std::shared_ptr<const LabelTagProvider> provider() const { return provider_.load(); }

private:
    std::atomic<std::shared_ptr<const LabelTagProvider>> provider_;
};

class HmiTagDriver : public PLCDriver {
public:
    // `context`: where the provider is registered (null: the bridge only).
    explicit HmiTagDriver(std::shared_ptr<const EngineContext> context, QString host = QStringLiteral("hmi"),
                          int port = 0);

    // With a provider: connected at once. Else GET "/ping"; a failure
    // leaves it not connected with the reason as last_error.
    bool connect() override;
    void disconnect() override { connected_ = false; }
    // The tag's value; InvalidValueError "No HMI tag selected" for an empty
    // name, NotFoundError "Unknown HMI tag 'NAME'" for an unknown one on
    // either transport. A bridge that fails (RuntimeError) leaves the driver
    // not connected.
    Value read_tag(const QString& address, const QString& data_type = QString()) override;
    // In process: name -> value in the given order (the first unknown name
    // ends it). Over the bridge: the "/read" reply as it came ("values",
    // "unknown").
    Dict read_tags(const QStringList& names);
    bool write_tag(const QString& address, const Value& value, const QString& data_type = QString()) override;

private:
    std::shared_ptr<const LabelTagProvider> provider() const;
    const std::shared_ptr<const EngineContext> context_;
};

// {"project", "tags"}: in process (with a list callable) the project is the
// empty text.
Dict list_tags(const EngineContext* context);
// The running HMI's label print status ("project", "assigned", "name",
// "from_file", "running", "print_count", "last_error"); always the bridge.
Dict get_label_project();
Dict send_label_project(const QString& name, const Dict& project);
Dict remove_label_project();

}  // namespace hmi::label
