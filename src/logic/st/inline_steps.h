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

HMI_ST_INLINE bool is(const StValue& v, ValueKind k) noexcept
{
    return v.kind() == k;
}

// CU counts on its rising edge, R resets; Q is CV >= PV.
HMI_ST_INLINE bool count_up(StValue* out, std::uint8_t& last, const StValue& cu, const StValue& r,
                            const StValue& pv) noexcept
{
    StValue& cv = out[0];
    if (!is(cu, ValueKind::Bool) || !is(r, ValueKind::Bool) || !is(pv, ValueKind::Int) ||
        !is(cv, ValueKind::Int) || !is(out[1], ValueKind::Bool))
        return false;
    const bool up = cu.as_bool();
    std::int64_t n = cv.as_int();
    if (r.as_bool())
        n = 0;
    else if (up && !last && __builtin_add_overflow(n, 1, &n))
        return false;
    cv.set_int(n);
    out[1].set_bool(n >= pv.as_int());
    last = up;
    return true;
}

// CD counts down on its rising edge and stops at zero, LD loads PV; Q is
// CV <= 0.
HMI_ST_INLINE bool count_down(StValue* out, std::uint8_t& last, const StValue& cd, const StValue& ld,
                              const StValue& pv) noexcept
{
    StValue& cv = out[0];
    if (!is(cd, ValueKind::Bool) || !is(ld, ValueKind::Bool) || !is(pv, ValueKind::Int) ||
        !is(cv, ValueKind::Int) || !is(out[1], ValueKind::Bool))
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
    cv.set_int(n);
    out[1].set_bool(n <= 0);
    last = down;
    return true;
}

// Q for exactly one call per rising (or falling) edge of CLK.
template <bool Rising>
HMI_ST_INLINE bool edge(StValue* out, std::uint8_t& last, const StValue& clk) noexcept
{
    if (!is(clk, ValueKind::Bool) || !is(out[0], ValueKind::Bool))
        return false;
    const bool now = clk.as_bool();
    out[0].set_bool(Rising ? (now && !last) : (!now && last));
    last = now;
    return true;
}

// The step of `kind` over inputs in the type's order; false where the
// block's general step decides (and for None).
HMI_ST_INLINE bool run(InlineStep kind, StValue* out, std::uint8_t& last, const StValue* const* in) noexcept
{
    switch (kind) {
    case InlineStep::CountUp:
        return count_up(out, last, *in[0], *in[1], *in[2]);
    case InlineStep::CountDown:
        return count_down(out, last, *in[0], *in[1], *in[2]);
    case InlineStep::RisingEdge:
        return edge<true>(out, last, *in[0]);
    case InlineStep::FallingEdge:
        return edge<false>(out, last, *in[0]);
    case InlineStep::None:
        break;
    }
    return false;
}

}  // namespace inline_steps
}  // namespace hmi::logic
