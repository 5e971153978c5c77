// How a soft-PLC engine reaches the project's tags during a pass, and how
// tag values cross into the logic and back.
#pragma once

#include "core/value.h"
#include "logic/st/st_value.h"

#include <QString>

#include <functional>
#include <utility>

namespace hmi::logic {

// The host's tag access, called synchronously inside a pass on the engine's
// thread.
class TagIo {
public:
    virtual ~TagIo() = default;

    // The tag's current value from the host's tag-value cache, or null when
    // the cache has none (an unknown tag, nothing received yet). It answers at
    // once and never waits for a device. The value is stored into the bound
    // variable as it is, so it should already have the runtime form of the
    // variable's type (a BOOL tag a bool, a REAL tag a float ...).
    virtual Value read_tag(const QString& tag) = 0;

    // Delivers a variable's value to the tag, unconverted (a REAL variable
    // gives a float even when the tag is a DINT): converting to the tag's data
    // type and routing the write are the host's job.
    virtual void write_tag(const QString& tag, const Value& value) = 0;
};

// TagIo over two callables (tests, the offline simulation).
class FunctionTagIo final : public TagIo {
public:
    using Reader = std::function<Value(const QString&)>;
    using Writer = std::function<void(const QString&, const Value&)>;

    FunctionTagIo(Reader read, Writer write) : read_(std::move(read)), write_(std::move(write)) {}

    Value read_tag(const QString& tag) override { return read_ ? read_(tag) : Value(); }
    void write_tag(const QString& tag, const Value& value) override
    {
        if (write_)
            write_(tag, value);
    }

private:
    Reader read_;
    Writer write_;
};

// A tag value as a soft-PLC value: null as no value (absent), bools, integers,
// floats as REAL, texts; a list as an array from index 0, a dict as a
// structure of its entries.
StValue st_value_of(const Value& v);
// A soft-PLC value as a tag value: the reverse of st_value_of; a block
// instance becomes its literal text.
Value tag_value_of(const StValue& v);

}  // namespace hmi::logic
