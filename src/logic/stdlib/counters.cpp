#include "logic/stdlib/counters.h"

#include "logic/stdlib/block_support.h"

namespace hmi::logic::stdlib {

namespace {

enum { kCv, kQ };

class Ctu final : public TableBlock<Ctu, 2, false> {
public:
    static constexpr std::size_t kInputs = 3;
    explicit Ctu(const Library& library) : TableBlock(library)
    {
        set_int(kCv, 0);
        set_bool(kQ, false);
    }
    static const BlockSpec& spec()
    {
        static const BlockSpec s{QStringLiteral("CTU"),
                                 {{QStringLiteral("CU")}, {QStringLiteral("R")}, {QStringLiteral("PV")}},
                                 {QStringLiteral("CV"), QStringLiteral("Q")}};
        return s;
    }
    void step(const BlockArgs& in)
    {
        enum { kCu, kR, kPv };
        const bool cu = fast_truth(*in[kCu]);
        if (fast_truth(*in[kR]))
            set_int(kCv, 0);
        else if (cu && !prev_cu())
            add_to(out(kCv), 1);
        state_ = cu;
        set_bool(kQ, at_least(out(kCv), *in[kPv]));
    }
    // BOOL inputs, an INT preset and the outputs as the block leaves them;
    // an overflow is the general step's fault.
    static constexpr InlineStep kInlineStep = InlineStep::CountUp;
    bool fast_step(const StValue* const* in)
    {
        return inline_steps::count_up(&out(0), state_, *in[0], *in[1], *in[2]);
    }

private:
    // CU of the last call, kept in the instance's spare byte.
    bool prev_cu() const { return state_ != 0; }
};

// The header and two values: one line of the block pool.
static_assert(sizeof(Ctu) <= kPooledBlockSize, "a counter instance grew past one cache line");

class Ctd final : public TableBlock<Ctd, 2, false> {
public:
    static constexpr std::size_t kInputs = 3;
    explicit Ctd(const Library& library) : TableBlock(library)
    {
        set_int(kCv, 0);
        set_bool(kQ, false);
    }
    static const BlockSpec& spec()
    {
        static const BlockSpec s{QStringLiteral("CTD"),
                                 {{QStringLiteral("CD")}, {QStringLiteral("LD")}, {QStringLiteral("PV")}},
                                 {QStringLiteral("CV"), QStringLiteral("Q")}};
        return s;
    }
    void step(const BlockArgs& in)
    {
        enum { kCd, kLd, kPv };
        const bool cd = fast_truth(*in[kCd]);
        if (fast_truth(*in[kLd])) {
            out(kCv) = *in[kPv];
        } else if (cd && !prev_cd()) {
            // max(0, CV - 1): the count stops at zero.
            const StValue down = plus(out(kCv), -1);
            static const StValue zero = StValue::from_int(0);
            out(kCv) = less_than(zero, down) ? down : zero;
        }
        state_ = cd;
        static const StValue zero = StValue::from_int(0);
        set_bool(kQ, at_most(out(kCv), zero));
    }
    // The same kinds as CTU's; a count below zero is the general step's.
    static constexpr InlineStep kInlineStep = InlineStep::CountDown;
    bool fast_step(const StValue* const* in)
    {
        return inline_steps::count_down(&out(0), state_, *in[0], *in[1], *in[2]);
    }

private:
    // CD of the last call, kept in the instance's spare byte.
    bool prev_cd() const { return state_ != 0; }
};

// R_TRIG and F_TRIG: Q for exactly one call per transition.
template <bool Rising>
class Trig final : public TableBlock<Trig<Rising>, 1, false> {
public:
    static constexpr std::size_t kInputs = 1;
    explicit Trig(const Library& library) : TableBlock<Trig<Rising>, 1, false>(library) { this->set_bool(0, false); }
    static const BlockSpec& spec()
    {
        static const BlockSpec s{Rising ? QStringLiteral("R_TRIG") : QStringLiteral("F_TRIG"),
                                 {{QStringLiteral("CLK")}},
                                 {QStringLiteral("Q")}};
        return s;
    }
    void step(const BlockArgs& in)
    {
        const bool clk = fast_truth(*in[0]);
        this->set_bool(0, Rising ? (clk && !prev()) : (!clk && prev()));
        this->state_ = clk;
    }
    static constexpr InlineStep kInlineStep = Rising ? InlineStep::RisingEdge : InlineStep::FallingEdge;
    bool fast_step(const StValue* const* in) { return inline_steps::edge<Rising>(&this->out(0), this->state_, *in[0]); }

private:
    // CLK of the last call, kept in the instance's spare byte.
    bool prev() const { return this->state_ != 0; }
};

}  // namespace

void register_counters(Library& library)
{
    add_block<Ctu>(library);
    add_block<Ctd>(library);
    add_block<Trig<true>>(library);
    add_block<Trig<false>>(library);
}

}  // namespace hmi::logic::stdlib
