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
// when the site binds: the site then runs the variant of the step that
// checks only the other inputs (InlineCall).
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

// The kind check of input `I`, unless bit I of `Fixed` says the site
// checked it when it bound.
template <unsigned Fixed, int I>
HMI_ST_INLINE bool fits(const StValue& v, ValueKind k) noexcept
{
    return (Fixed >> I) & 1u ? true : v.kind() == k;
}

// The kinds both counters take: two BOOLs and an INT preset in, an INT
// count and a BOOL Q out.
template <unsigned Fixed>
HMI_ST_INLINE bool counter_kinds(const StValue* out, const StValue& edge, const StValue& set,
                                 const StValue& pv) noexcept
{
    return fits<Fixed, 0>(edge, ValueKind::Bool) && fits<Fixed, 1>(set, ValueKind::Bool) &&
           fits<Fixed, 2>(pv, ValueKind::Int) && out[0].kind() == ValueKind::Int &&
           out[1].kind() == ValueKind::Bool;
}

// CU counts on its rising edge, R resets; Q is CV >= PV.
template <unsigned Fixed = 0>
HMI_ST_INLINE bool count_up(StValue* out, std::uint8_t& last, const StValue& cu, const StValue& r,
                            const StValue& pv) noexcept
{
    StValue& cv = out[0];
    if (!counter_kinds<Fixed>(out, cu, r, pv))
        return false;
    const bool up = cu.as_bool();
    std::int64_t n = cv.as_int();
    if (r.as_bool())
        n = 0;
    else if (up && !last && __builtin_add_overflow(n, 1, &n))
        return false;
    cv.replace_int(n);
    out[1].replace_bool(n >= pv.as_int());
    last = up;
    return true;
}

// CD counts down on its rising edge and stops at zero, LD loads PV; Q is
// CV <= 0.
template <unsigned Fixed = 0>
HMI_ST_INLINE bool count_down(StValue* out, std::uint8_t& last, const StValue& cd, const StValue& ld,
                              const StValue& pv) noexcept
{
    StValue& cv = out[0];
    if (!counter_kinds<Fixed>(out, cd, ld, pv))
        return false;
    const bool down = cd.as_bool();
    std::int64_t n = cv.as_int();
    if (ld.as_bool()) {
        n = pv.as_int();
    } else if (down && !last) {
        // CV - 1 cannot overflow from an INT at or above zero; below zero
        // the general step decides.
        if (n < 0)
            return false;
        n = n > 0 ? n - 1 : 0;
    }
    cv.replace_int(n);
    out[1].replace_bool(n <= 0);
    last = down;
    return true;
}

// Q for exactly one call per rising (or falling) edge of CLK.
template <bool Rising, unsigned Fixed = 0>
HMI_ST_INLINE bool edge(StValue* out, std::uint8_t& last, const StValue& clk) noexcept
{
    if (!fits<Fixed, 0>(clk, ValueKind::Bool) || out[0].kind() != ValueKind::Bool)
        return false;
    const bool now = clk.as_bool();
    out[0].replace_bool(Rising ? (now && !last) : (!now && last));
    last = now;
    return true;
}

}  // namespace inline_steps

// A step and the inputs of a site that are fixed and were checked when it
// bound (bit i: input i): what a direct call site runs. 0 runs none.
class InlineCall {
public:
    constexpr InlineCall() = default;
    // The call of `step` over inputs of which `fixed` are fixed, given the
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
        return InlineCall(std::uint8_t(unsigned(step) << inline_steps::kMaxInputs |
                                       (fixed & ((1u << inline_steps::input_count(step)) - 1))));
    }

    // The step over `in` (the type's order); false where the block's own
    // step decides, and for none.
    HMI_ST_INLINE bool run(StValue* out, std::uint8_t& last, const StValue* const* in) const noexcept
    {
        using namespace inline_steps;
#define HMI_INLINE_COUNT(step, fn, f) \
    case (unsigned(InlineStep::step) << kMaxInputs) | f: \
        return fn<f>(out, last, *in[0], *in[1], *in[2]);
#define HMI_INLINE_EDGE(step, rising, f) \
    case (unsigned(InlineStep::step) << kMaxInputs) | f: \
        return edge<rising, f>(out, last, *in[0]);
        switch (code_) {
            HMI_INLINE_COUNT(CountUp, count_up, 0)
            HMI_INLINE_COUNT(CountUp, count_up, 1)
            HMI_INLINE_COUNT(CountUp, count_up, 2)
            HMI_INLINE_COUNT(CountUp, count_up, 3)
            HMI_INLINE_COUNT(CountUp, count_up, 4)
            HMI_INLINE_COUNT(CountUp, count_up, 5)
            HMI_INLINE_COUNT(CountUp, count_up, 6)
            HMI_INLINE_COUNT(CountUp, count_up, 7)
            HMI_INLINE_COUNT(CountDown, count_down, 0)
            HMI_INLINE_COUNT(CountDown, count_down, 1)
            HMI_INLINE_COUNT(CountDown, count_down, 2)
            HMI_INLINE_COUNT(CountDown, count_down, 3)
            HMI_INLINE_COUNT(CountDown, count_down, 4)
            HMI_INLINE_COUNT(CountDown, count_down, 5)
            HMI_INLINE_COUNT(CountDown, count_down, 6)
            HMI_INLINE_COUNT(CountDown, count_down, 7)
            HMI_INLINE_EDGE(RisingEdge, true, 0)
            HMI_INLINE_EDGE(RisingEdge, true, 1)
            HMI_INLINE_EDGE(FallingEdge, false, 0)
            HMI_INLINE_EDGE(FallingEdge, false, 1)
        default:
            break;
        }
#undef HMI_INLINE_COUNT
#undef HMI_INLINE_EDGE
        return false;
    }

private:
    explicit constexpr InlineCall(std::uint8_t code) : code_(code) {}
    std::uint8_t code_ = 0;
};

}  // namespace hmi::logic
