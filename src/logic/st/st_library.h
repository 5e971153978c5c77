// The registry through which Structured Text reaches its standard library:
// functions by upper-case name, built-in function block types by exact name,
// and the monotonic clock that the timers read.
//
// Library::standard() is the process-wide library with every standard entry;
// the standard library (src/logic/stdlib) fills it, one registration function
// per group of entries (register_standard_library there). A test or a tool
// may build a library of its own and register what it needs.
//
// The interpreter resolves every function name of a body to its entry once,
// when the body is compiled; a call then reads the entry's current function,
// so replacing an entry (a simulation's clock-aware NOW) takes effect at the
// next call on every thread. An engine keeps a reference to its library: the
// library must outlive the engines and the block instances made from it.
#pragma once

#include "logic/st/inline_steps.h"
#include "logic/st/st_value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace hmi {
class Clock;
}

namespace hmi::logic {

class Library;

// ---------------------------------------------------------------- functions

enum class FnStatus : std::uint8_t {
    Ok,     // `result` holds the value
    Error,  // `message` says what went wrong; the call faults "NAME(): message"
    Fault,  // `message` is a complete fault text, reported as it stands
};

// A library function: the argument values in order, the result or a message.
using NativeFunction = FnStatus (*)(std::span<const StValue> args, StValue& result,
                                    QString& message);

class FunctionEntry {
public:
    FunctionEntry(QString name, NativeFunction fn) : name_(std::move(name)), fn_(fn) {}
    const QString& name() const noexcept { return name_; }
    NativeFunction function() const noexcept { return fn_.load(std::memory_order_acquire); }

private:
    friend class Library;
    QString name_;
    std::atomic<NativeFunction> fn_;
};

// ---------------------------------------------------------------- built-in blocks

// One named input of a function block call.
struct FbArgument {
    const QString* name;
    const StValue* value;
};

enum class FbStatus : std::uint8_t {
    Ok,
    TypeError,  // a missing or unknown input; the call faults "Inst(): message"
    Fault,      // `message` is a complete fault text
    Skipped,    // (FbStep only) an input it does not take as it is: nothing ran
};

class BuiltinFb;

// The inputs of one call of a built-in block, one per input of its type in
// the type's own order: the call's values, or the defaults of inputs the
// call leaves out.
using FbInputs = std::array<const StValue*, 16>;

// Where one input of a call comes from, for a step that reads its inputs
// where they are: slot s of the caller's variables as 2s + 1, or the address
// of a value that outlives the call (a constant or a default).
using FbSource = std::uintptr_t;

// One step of a built-in block type, reading its inputs where they are: `in`
// holds the address of one value per input of the type, in the type's
// order (the caller's variables, constants and defaults). The same as
// update_bound with the values of a bound call site, as long as every input
// holds a plain value (a BOOL, a number or a text); when one does not
// (absent, an array, a structure, a block), it returns Skipped before
// anything changes and the caller passes the call the general way. A type's
// own function: called without asking the instance which type it is.
using FbStep = FbStatus (*)(BuiltinFb& block, const StValue* const* in, QString& message);

// The step of a call that always takes the general way.
inline FbStatus fb_step_declined(BuiltinFb&, const StValue* const*, QString&)
{
    return FbStatus::Skipped;
}

// The input a source names.
inline const StValue& fb_source_value(const StValue* vars, FbSource from) noexcept
{
    return from & 1 ? vars[from >> 1] : *reinterpret_cast<const StValue*>(from);
}
// Whether a value may be read by a step as it is: the general call sequence
// checks and copies the others.
inline bool fb_plain_input(const StValue& v) noexcept
{
    return v.kind() != ValueKind::Absent && v.kind() < ValueKind::Array;
}

// How the inputs of one call site reach one block type, bound once and then
// reused by every call from that site while the instance there keeps its
// type. `source` holds, per input of the type in its own order, the position
// of the call's argument that gives it, or -1 where the call leaves it out.
// A site whose names do not fit the type keeps the call's error instead, and
// every call from it fails with that error. A type that binds by name at
// every call leaves `by_name` set. `step`, where the type has one, runs a
// call with its inputs read where they are (input_default gives the inputs
// a call leaves out).
struct FbBinding {
    static constexpr int kMaxInputs = int(std::tuple_size<FbInputs>::value);

    const void* key = nullptr;  // the type bound; nullptr: not bound yet
    bool by_name = true;
    FbStatus status = FbStatus::Ok;
    QString message;  // the error of every call, when status is not Ok
    int inputs = 0;
    std::array<std::int16_t, kMaxInputs> source{};
    FbStep step = nullptr;
};

// A built-in block: members by name, and one step of the block per call.
class BuiltinFb : public FbInstance {
public:
    BuiltinFb() noexcept : FbInstance(Origin::Builtin) {}

    // type_key(), without a virtual call where the type stored its key: the
    // interpreter asks it at every call.
    const void* call_key() const noexcept { return key_ ? key_ : type_key(); }
    // The key the type stored when built, or null.
    const void* stored_key() const noexcept { return key_; }
    // Runs one step with the given inputs; outputs are read as members after.
    virtual FbStatus update(std::span<const FbArgument> args, QString& message) = 0;

    // Binds the input names of a call site, in call order, for this block's
    // type. The default binds by name: calls then go through update.
    virtual void bind_site(std::span<const QString* const> names, FbBinding& binding) const
    {
        (void)names;
        binding = FbBinding{};
        binding.key = type_key();
    }
    // One step with the argument values of a call site bound by bind_site
    // (`args` in call order); the same as update with those names, without
    // matching the names again.
    virtual FbStatus update_bound(const FbBinding& binding, const StValue* args, QString& message)
    {
        (void)binding;
        (void)args;
        (void)message;
        return FbStatus::Fault;  // only reached for a type that bound its sites
    }
    // The default of an input of this block's type (in the type's order)
    // for a call that leaves it out; it lives as long as the library. Only
    // asked by callers of a binding's step.
    virtual const StValue* input_default(int index) const
    {
        (void)index;
        return nullptr;
    }

    // The step of inline_steps.h that this block's type runs, if any, over
    // its outputs (which follow the header) and its byte of state.
    InlineStep inline_step() const noexcept { return inline_step_; }
    StValue* inline_outputs() noexcept
    {
        return reinterpret_cast<StValue*>(reinterpret_cast<char*>(this) + sizeof(BuiltinFb));
    }
    std::uint8_t& inline_state() noexcept { return state_; }

protected:
    // For a type whose step is one of inline_steps.h: which one, given
    // where the instance keeps its outputs (in member order). A type whose
    // outputs do not follow the header keeps None.
    void set_inline_step(InlineStep step, const StValue* outputs) noexcept
    {
        if (outputs == inline_outputs())
            inline_step_ = step;
    }

    // A byte of state the type may keep between calls: it lies in the
    // padding of the instance's header, so it costs the instance no room.
    std::uint8_t state_ = 0;

private:
    InlineStep inline_step_ = InlineStep::None;  // in the header's padding too

protected:
    // type_key() of a type that knows it when built; null: ask type_key().
    const void* key_ = nullptr;
};

// Makes a fresh instance of a block type in its initial state.
using FbFactory = Ref<FbInstance> (*)(const Library& library);

// ---------------------------------------------------------------- the library

class Library {
public:
    // An empty library: no function, no block type, the steady clock.
    Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The process-wide library with every standard function and block,
    // filled on first use (defined by the standard library).
    static Library& standard();

    // The entry of a function, by its upper-case name; nullptr when there is
    // none. Entries live as long as the library.
    const FunctionEntry* find_function(QStringView upper_name) const;
    // Adds a function, or replaces the function of an existing entry in one
    // atomic step (compiled code keeps the entry and sees the new function).
    void set_function(const QString& upper_name, NativeFunction fn);

    // Every function name, in the order first added.
    std::vector<QString> function_names() const;

    // Built-in block types, by exact name.
    bool has_block_type(QStringView name) const;
    // A fresh instance, or empty when the type is unknown.
    Ref<FbInstance> create_block(QStringView name) const;
    // Adds a type, or replaces the factory of a type already there (which
    // keeps its place in block_type_names).
    void add_block_type(const QString& name, FbFactory factory);
    // Every block type name, in the order first added.
    std::vector<QString> block_type_names() const;

    // The clock the timers read. Replacing it takes effect at the next read;
    // a replaced clock is kept alive until the library goes.
    void set_clock(std::shared_ptr<const Clock> clock);
    const Clock& clock() const noexcept { return *clock_.load(std::memory_order_acquire); }
    // The current clock, shared (for a clock that stands in front of it).
    std::shared_ptr<const Clock> shared_clock() const;
    // Whole milliseconds of the clock (truncated).
    std::int64_t monotonic_ms() const;

private:
    mutable std::mutex mutex_;  // guards the maps and clocks_ while they change
    std::map<QString, std::unique_ptr<FunctionEntry>> functions_;
    std::vector<QString> function_order_;
    std::map<QString, FbFactory> blocks_;
    std::vector<QString> block_order_;
    std::vector<std::shared_ptr<const Clock>> clocks_;
    std::atomic<const Clock*> clock_;
};

}  // namespace hmi::logic
