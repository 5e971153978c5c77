// What every built-in function block of the standard library shares: the
// call contract, the member table, and the few value rules the blocks apply
// to their inputs.
//
// The call contract. A call names its inputs; each required input must be
// named in every call, an optional one that a call leaves out takes its
// default in that call, and a block keeps no input of an earlier call. An
// unknown name fails the call first ("update() got an unexpected keyword
// argument 'Foo'"), then a missing required input ("update() missing 1
// required positional argument: 'PT'"); either way before the block's own
// steps run, so no member changes.
//
// Members. A block's members are its outputs, in a fixed order per type;
// they are read and written by exact name, and a write stores the value as
// given. Inputs are no members. The state a block keeps between calls is
// private to it.
//
// Failures inside a step are the standard library's FunctionError, caught at
// the block's update: a type error becomes a fault "Instance(): text", any
// other error a fault with its own text (the engine puts the line in front).
// Inputs convert with the functions' own conversions (numeric_functions.h).
#pragma once

#include "logic/st/st_library.h"
#include "logic/st/st_value.h"
#include "logic/stdlib/block_pool.h"
#include "logic/stdlib/function_support.h"
#include "logic/stdlib/numeric_functions.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace hmi::logic::stdlib {

// One input of a block type: its name and, when it may be left out, its
// default.
struct BlockInput {
    BlockInput(QString name) : name(std::move(name)) {}  // a required input
    BlockInput(QString name, StValue fallback) : name(std::move(name)), required(false), fallback(std::move(fallback)) {}
    QString name;
    bool required = true;
    StValue fallback;
};

// The fixed description of a block type.
struct BlockSpec {
    QString name;
    std::vector<BlockInput> inputs;  // in the order of the block's parameters
    std::vector<QString> outputs;    // member order
};

inline constexpr std::size_t kMaxBlockInputs = 12;
static_assert(kMaxBlockInputs <= std::size_t(FbBinding::kMaxInputs));

// The inputs of one call, one per input of the spec in spec order.
using BlockArgs = FbInputs;

// The contract's texts: "update() got an unexpected keyword argument 'Foo'";
// "update() missing 2 required positional arguments: 'IN' and 'PT'" for the
// missing inputs in the order of the block's inputs.
QString unexpected_input_message(const QString& name);
QString missing_inputs_message(const QStringList& names);

// Binds a call's named inputs to the spec's inputs (defaults for optional
// ones left out). False with the contract's message when a name is unknown
// or a required input is missing.
bool bind_inputs(const BlockSpec& spec, std::span<const FbArgument> args, BlockArgs& out, QString& message);

// Binds the input names of a call site (in call order) to the spec's inputs,
// with the same outcome as bind_inputs for those names: the binding's
// sources, or its error.
void bind_call_site(const BlockSpec& spec, std::span<const QString* const> names, FbBinding& binding);

// The bindings of the last few call sites of one block type. The input
// names of a call site are the same texts at every call (one compiled body
// shares them among its calls), so a call reuses a site's match by comparing
// the texts' data pointers; an entry holds its texts, so their data cannot be
// freed and the address reused by other names. One per block type and
// thread: the instances of a type share it, which keeps it in the cache.
class InputBinding {
public:
    bool bind(const BlockSpec& spec, std::span<const FbArgument> args, BlockArgs& out, QString& message);

private:
    struct Site {
        int count = -1;
        std::array<QString, kMaxBlockInputs> names{};
        std::array<std::uint8_t, kMaxBlockInputs> index{};  // per argument: its input
        std::array<bool, kMaxBlockInputs> given{};          // per input: named by the call
    };
    static constexpr int kSites = 4;
    std::array<Site, kSites> sites_{};
    int next_ = 0;  // the entry a new site replaces
};

// ---------------------------------------------------------------- value rules

// Three-way comparison of numbers (BOOL, INT, REAL, exact across kinds) and
// of texts (by code point); empty when a NaN leaves them unordered. Any other
// pair is a type error naming the operator and both kinds.
std::optional<int> compare(const StValue& a, const StValue& b, const char* op);
// Two INTs, the common case of the comparisons below, compare inline.
inline bool both_int(const StValue& a, const StValue& b)
{
    return a.kind() == ValueKind::Int && b.kind() == ValueKind::Int;
}
inline bool less_than(const StValue& a, const StValue& b)
{
    if (both_int(a, b))
        return a.as_int() < b.as_int();
    const auto c = compare(a, b, "<");
    return c && *c < 0;
}
inline bool at_least(const StValue& a, const StValue& b)
{
    if (both_int(a, b))
        return a.as_int() >= b.as_int();
    const auto c = compare(a, b, ">=");
    return c && *c >= 0;
}
inline bool at_most(const StValue& a, const StValue& b)
{
    if (both_int(a, b))
        return a.as_int() <= b.as_int();
    const auto c = compare(a, b, "<=");
    return c && *c <= 0;
}
// min(a, b) as the blocks take it: b when b < a, else a.
inline const StValue& smaller(const StValue& a, const StValue& b)
{
    return less_than(b, a) ? b : a;
}
// v + k for an integer k: an integer stays an integer (a fault past 64 bits),
// a REAL stays a REAL; anything else is a type error.
StValue plus(const StValue& v, std::int64_t k);
// v += k by the same rule, in place.
inline void add_to(StValue& v, std::int64_t k)
{
    std::int64_t r;
    if (v.kind() == ValueKind::Int && !__builtin_add_overflow(v.as_int(), k, &r))
        v.set_int(r);
    else
        v = plus(v, k);
}

// The library clock in whole milliseconds.
inline std::int64_t now_ms(const Library& library)
{
    return library.monotonic_ms();
}

// ---------------------------------------------------------------- the base

// A built-in block whose members are the N outputs of its spec, stored in
// order inside the instance. Derived supplies `static const BlockSpec&
// spec()` and `void step(const BlockArgs&)`, which may throw FunctionError; it
// may override update to handle failures its own way. A type that never asks
// the library (its clock) sets UsesLibrary false and keeps no pointer to it:
// the instances of such small types stay small.
template <class Derived, std::size_t N, bool UsesLibrary = true>
class TableBlock : public BuiltinFb {
public:
    static constexpr std::size_t kOutputs = N;

    // Small instances take a line of the block pool each (block_pool.h).
    static void* operator new(std::size_t size)
    {
        return size <= kPooledBlockSize ? allocate_pooled_block() : ::operator new(size);
    }
    static void operator delete(void* p, std::size_t size) noexcept
    {
        if (size <= kPooledBlockSize)
            free_pooled_block(p);
        else
            ::operator delete(p);
    }

    explicit TableBlock(const Library& library)
    {
        if constexpr (UsesLibrary)
            library_ = &library;
        else
            (void)library;
        this->key_ = &Derived::spec();
        if constexpr (requires { Derived::kInlineStep; })
            this->set_inline_step(Derived::kInlineStep, values_.data());
    }

    QString type_name() const override { return Derived::spec().name; }
    const void* type_key() const noexcept override { return &Derived::spec(); }
    int find_member(QStringView name) const override
    {
        const auto& outs = Derived::spec().outputs;
        for (std::size_t i = 0; i < outs.size(); ++i) {
            if (outs[i] == name)
                return int(i);
        }
        return -1;
    }
    int member_count() const override { return int(N); }
    QString member_name(int index) const override { return Derived::spec().outputs[std::size_t(index)]; }
    StValue member(int index) const override { return values_[std::size_t(index)]; }
    void set_member(int index, StValue value) override { values_[std::size_t(index)] = std::move(value); }
    Ref<FbInstance> clone(int depth) const override
    {
        auto copy = make_ref<Derived>(static_cast<const Derived&>(*this));
        for (StValue& v : copy->values_) {
            auto c = deep_copy(v, depth + 1);
            if (!c)
                return {};
            v = std::move(*c);
        }
        return copy;
    }

    FbStatus update(std::span<const FbArgument> args, QString& message) final
    {
        BlockArgs in{};
        const bool bound = bind(args, in, message);
        return static_cast<Derived*>(this)->run(bound ? &in : nullptr, message);
    }

    void bind_site(std::span<const QString* const> names, FbBinding& binding) const final
    {
        bind_call_site(Derived::spec(), names, binding);
        binding.key = type_key();
        binding.step = &bound_step;
    }

    const StValue* input_default(int index) const final
    {
        return &Derived::spec().inputs[std::size_t(index)].fallback;
    }

    FbStatus update_bound(const FbBinding& binding, const StValue* args, QString& message) final
    {
        if (binding.status != FbStatus::Ok) {
            message = binding.message;
            return static_cast<Derived*>(this)->run(nullptr, message);
        }
        // The type key is the block type's description: no guarded static
        // to ask at each call.
        const auto& inputs = static_cast<const BlockSpec*>(this->key_)->inputs;
        BlockArgs in;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const int k = binding.source[i];
            in[i] = k >= 0 ? &args[k] : &inputs[i].fallback;
        }
        return static_cast<Derived*>(this)->run(&in, message);
    }

    // A call whose inputs are read where the caller keeps them: the type's
    // step inline, with no virtual call on the way. A type whose fast step
    // is one of inline_steps.h names it (kInlineStep), and the interpreter
    // then runs it in line at a direct call site. A type that states its
    // number of inputs (kInputs) may also have a fast step for the kinds its
    // inputs and outputs usually hold (`bool fast_step(const StValue* const*
    // in)`, which checks the kind of every input, changes nothing and
    // returns false for any other kind, so it never takes a value the
    // general sequence would check or copy); the general step, out of line,
    // takes every call it declines.
    static FbStatus bound_step(BuiltinFb& block, const StValue* const* in, QString& message)
    {
        if constexpr (requires(Derived& d, const StValue* const* v) { d.fast_step(v); }) {
            if (static_cast<Derived&>(block).fast_step(in)) [[likely]]
                return FbStatus::Ok;
        }
        return general_step(block, in, message);
    }
    [[gnu::noinline]] static FbStatus general_step(BuiltinFb& block, const StValue* const* in, QString& message)
    {
        BlockArgs args;
        const std::size_t n = input_count();
        for (std::size_t i = 0; i < n; ++i) {
            // Constants and defaults are always plain; a variable may not be.
            if (!fb_plain_input(*in[i])) [[unlikely]]
                return FbStatus::Skipped;
            args[i] = in[i];
        }
        return static_cast<Derived&>(block).run(&args, message);
    }
    static std::size_t input_count()
    {
        if constexpr (requires { Derived::kInputs; })
            return Derived::kInputs;
        else
            return Derived::spec().inputs.size();
    }

    // One call: the bound inputs, or null when the call's inputs did not fit
    // (`message` says why). Derived may hide this to handle failures its own
    // way.
    FbStatus run(const BlockArgs* in, QString& message)
    {
        if (!in)
            return FbStatus::TypeError;
        try {
            static_cast<Derived*>(this)->step(*in);
            return FbStatus::Ok;
        } catch (const FunctionError& e) {
            message = e.message();
            return e.kind() == FunctionError::Kind::Type ? FbStatus::TypeError : FbStatus::Fault;
        }
    }

protected:
    StValue& out(int index) { return values_[std::size_t(index)]; }
    const StValue& out(int index) const { return values_[std::size_t(index)]; }
    void set_bool(int index, bool b) { values_[std::size_t(index)].set_bool(b); }
    void set_int(int index, std::int64_t i) { values_[std::size_t(index)].set_int(i); }
    void set_real(int index, double d) { values_[std::size_t(index)].set_real(d); }
    const Library& library() const
        requires UsesLibrary
    {
        return *library_;
    }
    static bool bind(std::span<const FbArgument> args, BlockArgs& in, QString& message)
    {
        thread_local InputBinding binding;
        return binding.bind(Derived::spec(), args, in, message);
    }

private:
    struct NoLibrary {};
    [[no_unique_address]] std::conditional_t<UsesLibrary, const Library*, NoLibrary> library_{};
    std::array<StValue, N> values_;
};

// Registers the factory of a block type derived from TableBlock.
template <class Block>
void add_block(Library& library)
{
    if (Block::spec().inputs.size() > kMaxBlockInputs || Block::spec().outputs.size() != Block::kOutputs ||
        Block::input_count() != Block::spec().inputs.size())
        throw std::logic_error("a block type's spec does not match its class");
    library.add_block_type(Block::spec().name,
                           [](const Library& lib) -> Ref<FbInstance> { return make_ref<Block>(lib); });
}

}  // namespace hmi::logic::stdlib
