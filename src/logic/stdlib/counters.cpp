#include "logic/stdlib/counters.h"

#include "logic/stdlib/block_support.h"

namespace hmi::logic::stdlib {

namespace {

enum { kCv, kQ };

inline bool bools(const StValue* a, const StValue* b)
{
    return a->kind() == ValueKind::Bool && b->kind() == ValueKind::Bool;
}
inline bool ints(const StValue* a, const StValue* b)
{
    return a->kind() == ValueKind::Int && b->kind() == ValueKind::Int;
}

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
    bool fast_step(const StValue* const* in)
    {
        enum { kCu, kR, kPv };
        StValue& cv = out(kCv);
        if (!bools(in[kCu], in[kR]) || !ints(in[kPv], &cv) || out(kQ).kind() != ValueKind::Bool)
            return false;
        const bool cu = in[kCu]->as_bool();
        std::int64_t n = cv.as_int();
        if (in[kR]->as_bool())
            n = 0;
        else if (cu && !prev_cu() && __builtin_add_overflow(n, 1, &n))
            return false;
        state_ = cu;
        cv.set_int(n);
        set_bool(kQ, n >= in[kPv]->as_int());
        return true;
    }

private:
    // CU of the last call, kept in the instance's spare byte.
    bool prev_cu() const { return state_ != 0; }
};

// The header and two values: with the heap's word in front, one cache line.
static_assert(sizeof(Ctu) <= 56, "a counter instance grew past one cache line");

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
    bool fast_step(const StValue* const* in)
    {
        enum { kCd, kLd, kPv };
        StValue& cv = out(kCv);
        if (!bools(in[kCd], in[kLd]) || !ints(in[kPv], &cv) || out(kQ).kind() != ValueKind::Bool)
            return false;
        const bool cd = in[kCd]->as_bool();
        std::int64_t n = cv.as_int();
        if (in[kLd]->as_bool()) {
            n = in[kPv]->as_int();
        } else if (cd && !prev_cd()) {
            // CV - 1 cannot overflow from an INT at or above zero; below
            // zero the general step decides.
            if (n < 0)
                return false;
            n = n > 0 ? n - 1 : 0;
        }
        state_ = cd;
        cv.set_int(n);
        set_bool(kQ, n <= 0);
        return true;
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
    bool fast_step(const StValue* const* in)
    {
        if (in[0]->kind() != ValueKind::Bool || this->out(0).kind() != ValueKind::Bool)
            return false;
        const bool clk = in[0]->as_bool();
        this->set_bool(0, Rising ? (clk && !prev()) : (!clk && prev()));
        this->state_ = clk;
        return true;
    }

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
