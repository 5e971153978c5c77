// The PID block against a reference computed here from its equations:
// OUT = Kp*e + Ki*integral + Kd*de/dt, conditional integration, clamping the
// upper limit first, manual tracking.
#include "block_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::B;
using test::BlockHarness;
using test::R;

struct Params {
    double pv, sp, kp, ki = 0, kd = 0, out_min = 0, out_max = 100;
    bool automatic = true;
    double manual = 0;
    bool reset = false;
};

// The controller as written down, one call at a time.
struct Reference {
    double integral = 0;
    std::optional<double> prev_error;
    std::optional<std::int64_t> prev_ms;
    double out = 0;

    static double clamp(double x, double lo, double hi) { return std::max(lo, std::min(hi, x)); }

    void call(const Params& p, std::int64_t now)
    {
        const double e = p.sp - p.pv;
        if (p.reset) {
            integral = 0;
            prev_error.reset();
            prev_ms.reset();
        }
        if (!p.automatic) {
            out = clamp(p.manual, p.out_min, p.out_max);
            integral = p.ki != 0 ? (out - p.kp * e) / p.ki : 0;
            prev_error = e;
            prev_ms = now;
            return;
        }
        const double dt = prev_ms ? std::max(0.0, double(now - *prev_ms) / 1000.0) : 0.0;
        const double d = dt > 0 && prev_error ? (e - *prev_error) / dt : 0.0;
        const double tentative = p.kp * e + p.ki * (integral + e * dt) + p.kd * d;
        if (p.out_min <= tentative && tentative <= p.out_max)
            integral += e * dt;
        out = clamp(p.kp * e + p.ki * integral + p.kd * d, p.out_min, p.out_max);
        prev_error = e;
        prev_ms = now;
    }
};

test::Inputs inputs_of(const Params& p)
{
    return {{u"PV"_s, R(p.pv)},         {u"SP"_s, R(p.sp)},          {u"Kp"_s, R(p.kp)},
            {u"Ki"_s, R(p.ki)},         {u"Kd"_s, R(p.kd)},          {u"OutMin"_s, R(p.out_min)},
            {u"OutMax"_s, R(p.out_max)}, {u"Auto"_s, B(p.automatic)}, {u"ManualOutput"_s, R(p.manual)},
            {u"Reset"_s, B(p.reset)}};
}

// A first-order process driven by the controller: each call the process
// value moves a fifth of the way towards OUT / 2.
void run_loop(std::vector<Params> phases, int calls_per_phase, const char* what)
{
    BlockHarness h;
    Ref<FbInstance> pid = h.make(u"PID"_s);
    Reference ref;
    double pv = 0;
    std::int64_t now = 0;
    int call = 0;
    for (Params p : phases) {
        for (int k = 0; k < calls_per_phase; ++k, ++call) {
            p.pv = pv;
            ASSERT_EQ(h.call(*pid, inputs_of(p)), QString());
            ref.call(p, now);
            const double out = BlockHarness::out(*pid, "OUT").as_real();
            ASSERT_NEAR(out, ref.out, 1e-9) << what << ", call " << call;
            EXPECT_EQ(BlockHarness::out(*pid, "Error").as_real(), p.sp - pv);
            pv += (out / 2 - pv) / 5;
            h.advance_ms(100);
            now += 100;
        }
    }
}

TEST(Pid, StepResponsesFollowTheEquations)
{
    run_loop({{0, 40, 2.0}}, 30, "P only");
    run_loop({{0, 40, 0.5, 0.8}}, 60, "PI");
    run_loop({{0, 40, 1.0, 0.5, 0.2}}, 60, "PID with derivative kick");
    // A set point the output cannot reach: the integral freezes at the limit
    // and integrates again as soon as the tentative output is inside.
    run_loop({{0, 90, 3.0, 2.0, 0, 0, 60}, {0, 10, 3.0, 2.0, 0, 0, 60}}, 40, "anti-windup");
    // Manual to automatic is bumpless; Reset held makes every call a first call.
    Params manual{0, 30, 1.0, 0.5};
    manual.automatic = false;
    manual.manual = 40;
    Params reset{0, 30, 1.0, 0.5};
    reset.reset = true;
    run_loop({manual, {0, 30, 1.0, 0.5}, reset}, 20, "manual, auto, reset");
    run_loop({{0, 30, 1.0, 0.5, 0, 50, 20}}, 10, "crossed limits give OutMin");
}

TEST(Pid, FirstCallAndConversions)
{
    BlockHarness h;
    Ref<FbInstance> pid = h.make(u"PID"_s);
    // The first call has no history: the proportional term alone.
    ASSERT_EQ(h.call(*pid, {{u"PV"_s, test::I(7)}, {u"SP"_s, test::S(" 10 ")}, {u"Kp"_s, B(true)},
                            {u"Ki"_s, R(9)}, {u"Kd"_s, R(9)}}),
              QString());
    EXPECT_EQ(literal_text(BlockHarness::out(*pid, "OUT")), u"3.0"_s);
    // A value that does not convert fails before anything is written.
    EXPECT_EQ(h.call(*pid, {{u"PV"_s, test::S("hot")}, {u"SP"_s, R(1)}, {u"Kp"_s, R(1)}}),
              u"Fault: 'hot' is not a number"_s);
    EXPECT_EQ(literal_text(BlockHarness::out(*pid, "Error")), u"3.0"_s);
    // Optional inputs take their defaults in every call that leaves them out.
    h.advance_ms(1000);
    ASSERT_EQ(h.call(*pid, {{u"PV"_s, R(0)}, {u"SP"_s, R(10)}, {u"Kp"_s, R(1)}, {u"Ki"_s, R(0.5)}}), QString());
    h.advance_ms(1000);
    ASSERT_EQ(h.call(*pid, {{u"PV"_s, R(0)}, {u"SP"_s, R(10)}, {u"Kp"_s, R(1)}}), QString());
    EXPECT_EQ(literal_text(BlockHarness::out(*pid, "OUT")), u"10.0"_s) << "Ki left out integrates with 0.0";
}

TEST(Pid, NanProcessValueOrSetPointFailsBeforeAnythingChanges)
{
    BlockHarness h;
    Ref<FbInstance> pid = h.make(u"PID"_s);
    ASSERT_EQ(h.call(*pid, {{u"PV"_s, R(20)}, {u"SP"_s, R(50)}, {u"Kp"_s, R(1)}}), QString());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(h.call(*pid, {{u"PV"_s, R(nan)}, {u"SP"_s, R(50)}, {u"Kp"_s, R(1)}}),
              u"TypeError: PV is not a number (NaN)"_s);
    EXPECT_EQ(h.call(*pid, {{u"PV"_s, R(20)}, {u"SP"_s, test::S("nan")}, {u"Kp"_s, R(1)}}),
              u"TypeError: SP is not a number (NaN)"_s);
    // Clamping NaN would have driven the output to a limit.
    EXPECT_EQ(literal_text(BlockHarness::out(*pid, "OUT")), u"30.0"_s);
    EXPECT_EQ(literal_text(BlockHarness::out(*pid, "Error")), u"30.0"_s);
}

// Every input the controller computes with must be finite: a NaN or an
// infinity would otherwise reach the clamp as NaN, which lands on OutMax.
TEST(Pid, NonFiniteInputsFailBeforeAnythingChanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* input;
        double value;
        bool manual;
        const char* fault;
    };
    const Case cases[] = {
        {"PV", nan, false, "TypeError: PV is not a number (NaN)"},
        {"SP", nan, false, "TypeError: SP is not a number (NaN)"},
        {"PV", inf, false, "TypeError: PV is not finite (inf)"},
        {"SP", -inf, false, "TypeError: SP is not finite (-inf)"},
        {"Kp", nan, false, "TypeError: Kp is not a number (NaN)"},
        {"Kp", inf, false, "TypeError: Kp is not finite (inf)"},
        {"Ki", nan, false, "TypeError: Ki is not a number (NaN)"},
        {"Ki", -inf, false, "TypeError: Ki is not finite (-inf)"},
        {"Kd", nan, false, "TypeError: Kd is not a number (NaN)"},
        {"Kd", inf, false, "TypeError: Kd is not finite (inf)"},
        {"OutMin", nan, false, "TypeError: OutMin is not a number (NaN)"},
        {"OutMin", -inf, false, "TypeError: OutMin is not finite (-inf)"},
        {"OutMax", nan, false, "TypeError: OutMax is not a number (NaN)"},
        {"OutMax", inf, false, "TypeError: OutMax is not finite (inf)"},
        {"ManualOutput", nan, true, "TypeError: ManualOutput is not a number (NaN)"},
        {"ManualOutput", inf, true, "TypeError: ManualOutput is not finite (inf)"},
    };
    for (const Case& c : cases) {
        BlockHarness h;
        Ref<FbInstance> pid = h.make(u"PID"_s);
        Params p{20, 50, 1, 0.5, 0.1};
        p.automatic = !c.manual;
        p.manual = 40;
        ASSERT_EQ(h.call(*pid, inputs_of(p)), QString()) << c.input;
        h.advance_ms(100);
        ASSERT_EQ(h.call(*pid, inputs_of(p)), QString()) << c.input;
        const QString out = literal_text(BlockHarness::out(*pid, "OUT"));
        h.advance_ms(100);
        test::Inputs in = inputs_of(p);
        for (auto& [name, value] : in) {
            if (name == QLatin1StringView(c.input))
                value = R(c.value);
        }
        EXPECT_EQ(h.call(*pid, in), QString::fromLatin1(c.fault)) << c.input << " = " << c.value;
        EXPECT_EQ(literal_text(BlockHarness::out(*pid, "OUT")), out) << c.input << " = " << c.value;
        EXPECT_EQ(literal_text(BlockHarness::out(*pid, "Error")), u"30.0"_s) << c.input << " = " << c.value;
        // The history is untouched too: the next good call goes on from the
        // last good one, as a twin that never saw the bad call does.
        BlockHarness twin;
        Ref<FbInstance> ref = twin.make(u"PID"_s);
        ASSERT_EQ(twin.call(*ref, inputs_of(p)), QString());
        twin.advance_ms(100);
        ASSERT_EQ(twin.call(*ref, inputs_of(p)), QString());
        twin.advance_ms(200);
        h.advance_ms(100);
        p.sp = 60;
        ASSERT_EQ(h.call(*pid, inputs_of(p)), QString());
        ASSERT_EQ(twin.call(*ref, inputs_of(p)), QString());
        EXPECT_EQ(literal_text(BlockHarness::out(*pid, "OUT")), literal_text(BlockHarness::out(*ref, "OUT")))
            << c.input << " = " << c.value;
    }
    // A non-finite manual output is not looked at in automatic mode.
    BlockHarness h;
    Ref<FbInstance> pid = h.make(u"PID"_s);
    Params p{20, 50, 1};
    p.manual = nan;
    EXPECT_EQ(h.call(*pid, inputs_of(p)), QString());
}

}  // namespace
}  // namespace hmi::logic
