// The steps of the smallest standard blocks (the counters and the edge
// detectors), for the kinds their inputs and outputs usually hold.
//
// A program calls these blocks by the thousand in every scan, and each
// call does a few instructions of work: the interpreter runs these steps in
// line at a direct call site, with no call through the block's step, and
// the blocks' own steps are the same functions. Each one checks the kind of
// every input and output first and returns false, having changed nothing,
// for any kind it does not take (and for an overflow): the block's general
// step then decides, with its conversions and faults.
//
// `out` is the block's outputs in member order; `last` is the input the
// block saw at its last call (its edge state), kept in the instance. Each
// step stores `last` after the outputs: a byte store may alias anything,
// and the outputs' kinds would have to be read again after it.
//
// An input that is the same value at every call of a site (a constant, or
// the default of an input the call leaves out) has its kind checked once,
// when the site binds, and the site keeps its value: the site then runs the
// variant of the step that reads and checks only the other inputs
// (InlineCall).
#pragma once

#include "logic/st/st_value.h"

#include <cstdint>

namespace hmi::logic {

// Which of these steps a built-in block type runs, if any.
enum class InlineStep : std::uint8_t {
    None,
    CountUp,      // CTU: CU, R, PV -> CV, Q
    CountDown,    // CTD: CD, LD, PV -> CV, Q
    RisingEdge,   // R_TRIG: CLK -> Q
    FallingEdge,  // F_TRIG: CLK -> Q
};

namespace inline_steps {

// The kind each input of a step takes, in the type's order.
inline constexpr int kMaxInputs = 3;
constexpr int input_count(InlineStep step)
{
    return step == InlineStep::CountUp || step == InlineStep::CountDown ? 3 : (step == InlineStep::None ? 0 : 1);
}
constexpr ValueKind input_kind(InlineStep step, int input)
{
    return (step == InlineStep::CountUp || step == InlineStep::CountDown) && input == 2 ? ValueKind::Int
                                                                                      : ValueKind::Bool;
}

// The kinds both counters leave in their outputs: an INT count and a BOOL Q.
HMI_ST_INLINE bool counter_outputs(const StValue* out) noexcept
{
    return out[0].kind() == ValueKind::Int && out[1].kind() == ValueKind::Bool;
}

// CU counts on its rising edge, R resets; Q is CV >= PV. Over inputs
// already read, the outputs' kinds already checked; false on an overflow,
// with nothing changed.
HMI_ST_INLINE bool count_up_of(StValue* out, std::uint8_t& last, bool up, bool reset, std::int64_t pv) noexcept
{
    std::int64_t n = out[0].as_int();
    if (reset)
        n = 0;
    else if (up && !last && __builtin_add_overflow(n, 1, &n))
        return false;
    out[0].replace_int(n);
    out[1].replace_bool(n >= pv);
    last = up;
    return true;
}

// CD counts down on its rising edge and stops at zero, LD loads PV; Q is
// CV <= 0. As count_up_of; false for a count below zero.
HMI_ST_INLINE bool count_down_of(StValue* out, std::uint8_t& last, bool down, bool load, std::int64_t pv) noexcept
{
    std::int64_t n = out[0].as_int();
    if (load) {
        n = pv;
    } else if (down && !last) {
        // CV - 1 cannot overflow from an INT at or above zero; below zero
        // the general step decides.
        if (n < 0)
            return false;
        n = n > 0 ? n - 1 : 0;
    }
    out[0].replace_int(n);
    out[1].replace_bool(n <= 0);
    last = down;
    return true;
}

// Q for exactly one call per rising (or falling) edge of CLK, the output's
// kind already checked.
template <bool Rising>
HMI_ST_INLINE void edge_of(StValue* out, std::uint8_t& last, bool now) noexcept
{
    out[0].replace_bool(Rising ? (now && !last) : (!now && last));
    last = now;
}

// The steps over the values where the block's caller keeps them.
HMI_ST_INLINE bool count_up(StValue* out, std::uint8_t& last, const StValue& cu, const StValue& r,
                            const StValue& pv) noexcept
{
    return cu.kind() == ValueKind::Bool && r.kind() == ValueKind::Bool && pv.kind() == ValueKind::Int &&
           counter_outputs(out) && count_up_of(out, last, cu.as_bool(), r.as_bool(), pv.as_int());
}
HMI_ST_INLINE bool count_down(StValue* out, std::uint8_t& last, const StValue& cd, const StValue& ld,
                              const StValue& pv) noexcept
{
    return cd.kind() == ValueKind::Bool && ld.kind() == ValueKind::Bool && pv.kind() == ValueKind::Int &&
           counter_outputs(out) && count_down_of(out, last, cd.as_bool(), ld.as_bool(), pv.as_int());
}
template <bool Rising>
HMI_ST_INLINE bool edge(StValue* out, std::uint8_t& last, const StValue& clk) noexcept
{
    if (clk.kind() != ValueKind::Bool || out[0].kind() != ValueKind::Bool)
        return false;
    edge_of<Rising>(out, last, clk.as_bool());
    return true;
}

}  // namespace inline_steps

// Where a direct call site finds an input of its step: a variable, as its
// byte offset from the variables the call runs over, so that a site called
// over another instance's variables needs nothing worked out again; or a
// value fixed at the site (a constant, or the default of an input the call
// leaves out), as the number it holds, a BOOL as 0 or 1. A fixed INT that
// needs more than 32 bits has no such form: its site leaves every call to
// the block's own step.
using InlineInput = std::int32_t;

namespace inline_steps {

// Input `I` of a site as a number, with its kind checked unless bit I of
// `Fixed` says the site holds it as a value, checked when it bound.
template <unsigned Fixed, int I, ValueKind Kind>
HMI_ST_INLINE bool read(const StValue* vars, const InlineInput* in, std::int64_t& v) noexcept
{
    if constexpr ((Fixed >> I) & 1u) {
        v = in[I];
        return true;
    } else {
        const StValue& x = *reinterpret_cast<const StValue*>(reinterpret_cast<const char*>(vars) + in[I]);
        if (x.kind() != Kind)
            return false;
        v = Kind == ValueKind::Bool ? std::int64_t(x.as_bool()) : x.as_int();
        return true;
    }
}

template <unsigned Fixed>
HMI_ST_INLINE bool count_up_at(StValue* out, std::uint8_t& last, const StValue* vars, const InlineInput* in) noexcept
{
    std::int64_t cu, r, pv;
    return read<Fixed, 0, ValueKind::Bool>(vars, in, cu) && read<Fixed, 1, ValueKind::Bool>(vars, in, r) &&
           read<Fixed, 2, ValueKind::Int>(vars, in, pv) && counter_outputs(out) &&
           count_up_of(out, last, cu != 0, r != 0, pv);
}

template <unsigned Fixed>
HMI_ST_INLINE bool count_down_at(StValue* out, std::uint8_t& last, const StValue* vars,
                                 const InlineInput* in) noexcept
{
    std::int64_t cd, ld, pv;
    return read<Fixed, 0, ValueKind::Bool>(vars, in, cd) && read<Fixed, 1, ValueKind::Bool>(vars, in, ld) &&
           read<Fixed, 2, ValueKind::Int>(vars, in, pv) && counter_outputs(out) &&
           count_down_of(out, last, cd != 0, ld != 0, pv);
}

template <bool Rising, unsigned Fixed>
HMI_ST_INLINE bool edge_at(StValue* out, std::uint8_t& last, const StValue* vars, const InlineInput* in) noexcept
{
    std::int64_t clk;
    if (!read<Fixed, 0, ValueKind::Bool>(vars, in, clk) || out[0].kind() != ValueKind::Bool)
        return false;
    edge_of<Rising>(out, last, clk != 0);
    return true;
}

// The step of `Step` over a site's inputs, `Fixed` those it holds as values.
template <InlineStep Step, unsigned Fixed>
HMI_ST_INLINE bool run_at(StValue* out, std::uint8_t& last, const StValue* vars, const InlineInput* in) noexcept
{
    if constexpr (Step == InlineStep::CountUp)
        return count_up_at<Fixed>(out, last, vars, in);
    else if constexpr (Step == InlineStep::CountDown)
        return count_down_at<Fixed>(out, last, vars, in);
    else
        return edge_at<Step == InlineStep::RisingEdge, Fixed>(out, last, vars, in);
}

}  // namespace inline_steps

// Every step with every set of its inputs that a site may hold as values,
// as X(step, fixed).
#define HMI_INLINE_STEP_VARIANTS(X)                                                                 \
    X(CountUp, 0) X(CountUp, 1) X(CountUp, 2) X(CountUp, 3) X(CountUp, 4) X(CountUp, 5) X(CountUp, 6) \
    X(CountUp, 7) X(CountDown, 0) X(CountDown, 1) X(CountDown, 2) X(CountDown, 3) X(CountDown, 4)   \
    X(CountDown, 5) X(CountDown, 6) X(CountDown, 7) X(RisingEdge, 0) X(RisingEdge, 1)               \
    X(FallingEdge, 0) X(FallingEdge, 1)

// The calls the most common sites make, which have an instruction of their
// own, as X(step, fixed): a counter whose count input is a variable and
// whose preset is fixed.
#define HMI_INLINE_STEP_OPS(X) X(CountUp, 4) X(CountUp, 6) X(CountDown, 4) X(CountDown, 6)

// A step and which of a site's inputs it holds as values (bit i: input i):
// what a direct call site runs. The default runs none.
class InlineCall {
public:
    constexpr InlineCall() = default;
    // The call of `step` at a site whose inputs `fixed` are fixed, with the
    // kinds of those; none when a fixed input has a kind the step does not
    // take (the block's own step then decides every call).
    static constexpr InlineCall of(InlineStep step, unsigned fixed, const ValueKind* fixed_kinds)
    {
        if (step == InlineStep::None)
            return {};
        for (int i = 0; i < inline_steps::input_count(step); ++i) {
            if ((fixed >> i) & 1u && fixed_kinds[i] != inline_steps::input_kind(step, i))
                return {};
        }
        return InlineCall(code_of(step, fixed & ((1u << inline_steps::input_count(step)) - 1)));
    }
    // One number per step and set of fixed inputs; 0 for none.
    static constexpr std::uint8_t code_of(InlineStep step, unsigned fixed)
    {
        return std::uint8_t(unsigned(step) << inline_steps::kMaxInputs | fixed);
    }
    constexpr bool runs() const noexcept { return code_ != 0; }
    constexpr std::uint8_t code() const noexcept { return code_; }

    // The step over the variables at `vars` and the site's inputs `in`
    // (the type's order); false where the block's own step decides, and
    // for none.
    HMI_ST_INLINE bool run(StValue* out, std::uint8_t& last, const StValue* vars,
                           const InlineInput* in) const noexcept
    {
        switch (code_) {
#define HMI_INLINE_STEP_CASE(step, fixed)            \
    case code_of(InlineStep::step, fixed):           \
        return inline_steps::run_at<InlineStep::step, fixed>(out, last, vars, in);
            HMI_INLINE_STEP_VARIANTS(HMI_INLINE_STEP_CASE)
#undef HMI_INLINE_STEP_CASE
        default:
            return false;
        }
    }

private:
    explicit constexpr InlineCall(std::uint8_t code) : code_(code) {}
    std::uint8_t code_ = 0;
};

}  // namespace hmi::logic
