// Calls of built-in blocks whose inputs are variables and constants run in
// one instruction; every other call, and every call the instruction cannot
// take as it stands, goes through the general call sequence. The two must
// not differ: each case runs one routine twice, compiled with and without
// the one-instruction form, over the same input values and clock, and
// compares every scan's faults and every member of every instance.
#include "st_program.h"

#include "core/clock.h"
#include "logic/st/st_code.h"
#include "logic/stdlib/standard_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::StProgram;

StValue B(bool b) { return StValue::from_bool(b); }
StValue I(std::int64_t i) { return StValue::from_int(i); }
StValue R(double d) { return StValue::from_real(d); }
StValue S(const char* s) { return StValue::from_string(QString::fromUtf8(s)); }

// One scan: the variables set before it and how far the clock moves first.
struct Scan {
    std::vector<std::pair<const char*, StValue>> set;
    int advance_ms = 0;
};

struct Case {
    const char* name;
    const char* source;          // the routine
    std::vector<const char*> instances;  // whose members are compared
    std::vector<Scan> scans;
};

// A program with a library and a clock of its own.
class BlockRun {
public:
    BlockRun(const char* source, bool direct) : clock_(std::make_shared<ManualClock>())
    {
        stdlib::register_standard_library(lib_);
        lib_.set_clock(clock_);
        program_ = std::make_unique<StProgram>(lib_);
        program_->block(u"FUNCTION_BLOCK Count\n"
                        u"VAR_INPUT CU : BOOL; R : BOOL; PV : INT; END_VAR\n"
                        u"VAR_OUTPUT CV : INT; Q : BOOL; END_VAR\n"
                        u"IF R THEN CV := 0; ELSIF CU THEN CV := CV + 1; END_IF;\nQ := CV >= PV;\n"
                        u"END_FUNCTION_BLOCK\n"_s);
        // A built-in block called inside a user block's body.
        program_->block(u"FUNCTION_BLOCK Wrap\n"
                        u"VAR_INPUT Pulse : BOOL; Limit : INT; END_VAR\n"
                        u"VAR_OUTPUT N : INT; END_VAR\n"
                        u"VAR Inner : CTU; END_VAR\n"
                        u"Inner(CU := Pulse, R := FALSE, PV := Limit);\nN := Inner.CV;\n"
                        u"END_FUNCTION_BLOCK\n"_s);
        program_->interpreter().set_direct_block_calls(direct);
        program_->routine(u"Main"_s, QString::fromUtf8(source));
    }

    // The scan's faults, then per instance its members as name=value.
    QStringList scan(const Scan& s, const std::vector<const char*>& instances)
    {
        for (const auto& [name, value] : s.set)
            program_->interpreter().scope().set(QString::fromUtf8(name), value);
        clock_->advance(std::chrono::milliseconds(s.advance_ms));
        QStringList seen = program_->scan();
        for (const char* name : instances) {
            const StValue* v = program_->find(QString::fromUtf8(name));
            if (!v || !v->is_block()) {
                seen << QString::fromUtf8(name) + u" is no instance"_s;
                continue;
            }
            const FbInstance& b = v->as_block();
            for (int i = 0; i < b.member_count(); ++i)
                seen << QString::fromUtf8(name) + u'.' + b.member_name(i) + u'=' + literal_text(b.member(i));
        }
        return seen;
    }

    const QStringList& load_errors() const { return program_->load_errors(); }

private:
    Library lib_;
    std::shared_ptr<ManualClock> clock_;
    std::unique_ptr<StProgram> program_;
};

const Case kCases[] = {
    {"CtuCountsResetsAndConvertsItsInputs",
     "VAR c : CTU; cu : BOOL; r : BOOL; pv : INT; END_VAR\nc(CU := cu, R := r, PV := pv);\n",
     {"c"},
     {{{{"cu", B(false)}, {"r", B(false)}, {"pv", I(2)}}},
      {{{"cu", B(true)}}},
      {{{"cu", B(true)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}},
      {{{"cu", I(0)}, {"pv", R(1.5)}}},
      {{{"cu", R(2.5)}}},
      {{{"r", I(3)}}},
      {{{"r", B(false)}, {"pv", S("ten")}}},
      {{{"cu", B(false)}, {"pv", I(-1)}}}}},
    {"CtuWithConstantInputsAndAnOverflow",
     "VAR c : CTU; cu : BOOL; big : BOOL; END_VAR\n"
     "IF big THEN c.CV := 9223372036854775807; END_IF;\nc(CU := cu, R := FALSE, PV := 3);\n",
     {"c"},
     {{{{"cu", B(true)}}},
      {{{"cu", B(false)}, {"big", B(true)}}},
      {{{"cu", B(true)}, {"big", B(false)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}}}},
    {"MembersWrittenWithOtherKinds",
     // The fast steps take only the kinds the blocks leave in their outputs;
     // a REAL, a text or a negative count written into a member, or an INT
     // as a count input, must come out as the general step makes it.
     "VAR c : CTU; d : CTD; up : R_TRIG; cu : BOOL; w : INT; END_VAR\n"
     "CASE w OF 1: c.CV := 2.5; d.CV := 1.5; up.Q := 3; 2: c.Q := 'x'; d.Q := 7; up.Q := 'y';"
     " 3: c.CV := 'n'; d.CV := -4; END_CASE;\n"
     "c(CU := cu, R := FALSE, PV := 4);\nd(CD := cu, LD := FALSE, PV := 4);\nup(CLK := cu);\n",
     {"c", "d", "up"},
     {{{{"cu", B(true)}, {"w", I(0)}}},
      {{{"cu", B(false)}, {"w", I(1)}}},
      {{{"cu", B(true)}, {"w", I(0)}}},
      {{{"cu", B(false)}, {"w", I(2)}}},
      {{{"cu", B(true)}, {"w", I(0)}}},
      {{{"cu", B(false)}, {"w", I(3)}}},
      {{{"cu", B(true)}, {"w", I(0)}}},
      {{{"cu", I(0)}}},
      {{{"cu", I(5)}}}}},
    {"CtdLoadsCountsDownAndStopsAtZero",
     "VAR c : CTD; cd : BOOL; ld : BOOL; pv : INT; END_VAR\nc(CD := cd, LD := ld, PV := pv);\n",
     {"c"},
     {{{{"cd", B(false)}, {"ld", B(true)}, {"pv", I(2)}}},
      {{{"ld", B(false)}, {"cd", B(true)}}},
      {{{"cd", B(false)}}},
      {{{"cd", B(true)}}},
      {{{"cd", B(false)}}},
      {{{"cd", B(true)}}},
      {{{"ld", B(true)}, {"pv", R(4.5)}}},
      {{{"ld", B(false)}, {"cd", B(false)}}},
      {{{"cd", B(true)}}},
      {{{"ld", B(true)}, {"pv", S("x")}}},
      {{{"ld", B(false)}, {"cd", B(false)}}},
      {{{"cd", B(true)}}}}},
    {"TriggersFireOnceperEdge",
     "VAR up : R_TRIG; down : F_TRIG; clk : BOOL; END_VAR\nup(CLK := clk);\ndown(CLK := clk);\n",
     {"up", "down"},
     {{{{"clk", B(false)}}},
      {{{"clk", B(true)}}},
      {{{"clk", B(true)}}},
      {{{"clk", B(false)}}},
      {{{"clk", I(7)}}},
      {{{"clk", R(0.0)}}},
      {{{"clk", S("")}}},
      {{{"clk", S("on")}}}}},
    {"ConstantInputsOfOtherKinds",
     // A constant's kind is checked once, when the site binds: one the fast
     // steps do not take sends every call of that site the general way.
     "VAR c : CTU; d : CTD; e : CTU; up : R_TRIG; cu : BOOL; END_VAR\n"
     "c(CU := cu, R := 0, PV := 2.5);\nd(CD := cu, LD := 1, PV := 'x');\ne(CU := TRUE, R := cu, PV := 1);\n"
     "up(CLK := 1);\n",
     {"c", "d", "e", "up"},
     {{{{"cu", B(true)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}},
      {{{"cu", B(false)}}}}},
    {"CountersAndTriggersCalledTwiceUnderConditionsAndCopied",
     // Two calls of one instance in a scan, one of them in a branch; and a
     // copy of a counter, whose calls must not count on the original.
     "VAR c : CTU; d : CTD; up : R_TRIG; dn : F_TRIG; k : CTU; a : BOOL; b : BOOL; r : BOOL; ld : BOOL;"
     " copy : BOOL; END_VAR\n"
     "c(CU := a, R := r, PV := 3);\nIF b THEN c(CU := b, R := FALSE, PV := 2); END_IF;\n"
     "d(CD := a, LD := ld, PV := 2);\nd(CD := b, LD := FALSE, PV := 2);\n"
     "up(CLK := a);\nIF a THEN up(CLK := b); END_IF;\ndn(CLK := a);\ndn(CLK := b);\n"
     "IF copy THEN k := c; END_IF;\nk(CU := b, R := FALSE, PV := 1);\n",
     {"c", "d", "up", "dn", "k"},
     {{{{"a", B(true)}, {"b", B(false)}, {"r", B(false)}, {"ld", B(true)}, {"copy", B(false)}}},
      {{{"a", B(false)}, {"b", B(true)}, {"ld", B(false)}}},
      {{{"a", B(true)}, {"b", B(true)}}},
      {{{"a", B(false)}, {"b", B(false)}, {"copy", B(true)}}},
      {{{"a", B(true)}, {"b", B(true)}, {"copy", B(false)}}},
      {{{"a", B(false)}, {"b", B(false)}, {"r", B(true)}}},
      {{{"a", B(true)}, {"b", B(false)}, {"r", B(false)}, {"ld", B(true)}}},
      {{{"a", B(false)}, {"b", B(true)}, {"ld", B(false)}}}}},
    {"TimersFollowTheClock",
     "VAR on : TON; off : TOF; pulse : TP; in : BOOL; pt : TIME; END_VAR\n"
     "on(IN := in, PT := pt);\noff(IN := in, PT := pt);\npulse(IN := in, PT := pt);\n",
     {"on", "off", "pulse"},
     {{{{"in", B(false)}, {"pt", I(100)}}},
      {{{"in", B(true)}}, 10},
      {{}, 60},
      {{}, 60},
      {{{"in", B(false)}}, 30},
      {{}, 50},
      {{}, 50},
      {{{"in", B(true)}, {"pt", R(25.5)}}, 5},
      {{}, 30},
      {{{"pt", S("long")}}, 10},
      {{{"in", B(false)}, {"pt", I(40)}}, 10},
      {{}, 100}}},
    {"PidTakesDefaultsForInputsLeftOut",
     "VAR p : PID; pv : REAL; sp : REAL; kp : REAL; ki : REAL; END_VAR\n"
     "p(PV := pv, SP := sp, Kp := kp);\np(PV := pv, SP := sp, Kp := kp, Ki := ki, OutMax := 50.0);\n",
     {"p"},
     {{{{"pv", R(10.0)}, {"sp", R(20.0)}, {"kp", R(2.0)}, {"ki", R(0.5)}}, 100},
      {{{"pv", R(15.0)}}, 100},
      {{{"pv", I(18)}}, 100},
      {{{"kp", R(std::numeric_limits<double>::quiet_NaN())}}, 100},
      {{{"kp", S("fast")}}, 100},
      {{{"kp", R(1.0)}}, 100}}},
    {"CallsTheGeneralSequenceDecidesAlike",
     // An input that is a block instance or an array, a variable no
     // declaration made, names that do not fit, a name given twice, and a
     // user block at a call site.
     "VAR c : CTU; d : CTU; e : CTU; f : CTU; g : CTU; u : Count; cu : BOOL; arr : ARRAY[0..1] OF INT; END_VAR\n"
     "c(CU := cu, R := FALSE, PV := arr);\n"
     "d(CU := c, R := FALSE, PV := 1);\n"
     "e(CU := nosuch, R := FALSE, PV := 1);\n"
     "f(CU := cu, X := FALSE, PV := 1);\n"
     "f(CU := cu);\n"
     "g(CU := FALSE, CU := cu, R := FALSE, PV := 2);\n"
     "u(CU := cu, R := FALSE, PV := 2);\n",
     {"c", "d", "e", "f", "g", "u"},
     {{{{"cu", B(true)}}}, {{{"cu", B(false)}}}, {{{"cu", B(true)}}}}},
    {"GeneralCallsInsideLoopsAndBranchesResumeAlike",
     // The general sequence of a direct call lies apart from the call: a
     // fault there must still skip only its statement, inside a loop too.
     "VAR c : CTU; d : CTU; cu : BOOL; n : INT; i : INT; arr : ARRAY[0..1] OF INT; END_VAR\n"
     "n := 0;\nFOR i := 1 TO 3 DO\n  IF cu THEN\n    c(CU := nosuch, R := FALSE, PV := 1);\n  ELSE\n"
     "    c(CU := cu, R := FALSE, PV := arr);\n  END_IF;\n  d(CU := cu, R := FALSE, PV := 2);\n  n := n + 1;\n"
     "END_FOR;\nd(CU := FALSE, R := FALSE, PV := n);\n",
     {"c", "d"},
     {{{{"cu", B(true)}}}, {{{"cu", B(false)}}}, {{{"cu", B(true)}}}}},
    {"InstancesThatAreNoBuiltInBlock",
     "VAR c : CTU; t : TON; n : INT; cu : BOOL; swap : BOOL; END_VAR\n"
     "IF swap THEN c := t; END_IF;\n"
     "c(CU := cu, R := FALSE, PV := 2);\n"
     "n(CU := cu, R := FALSE, PV := 2);\n",
     {"c", "t"},
     {{{{"cu", B(true)}}}, {{{"cu", B(false)}, {"swap", B(true)}}}, {{{"cu", B(true)}}}}},
    {"FixedInputsAtAndPastWhatASiteHolds",
     // A site keeps a constant of up to 32 bits; a larger one leaves the
     // call to the block's own step. A load shows the preset taken, and a
     // count below zero is the block's own step's to make.
     "VAR a : CTD; b : CTD; c : CTD; d : CTD; e : CTU; f : CTU; ld : BOOL; cu : BOOL; END_VAR\n"
     "a(CD := cu, LD := ld, PV := 2147483647);\nb(CD := cu, LD := ld, PV := 2147483648);\n"
     "c(CD := cu, LD := ld, PV := -2147483648);\nd(CD := cu, LD := ld, PV := -5000000000);\n"
     "e(CU := cu, R := ld, PV := 4294967296);\nf(CU := cu, R := ld, PV := -1);\n",
     {"a", "b", "c", "d", "e", "f"},
     {{{{"ld", B(true)}, {"cu", B(false)}}},
      {{{"ld", B(false)}, {"cu", B(true)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}},
      {{{"cu", B(false)}}},
      {{{"cu", B(true)}}}}},
    {"ASiteThatMeetsAnotherInlineType",
     "VAR up : R_TRIG; dn : F_TRIG; clk : BOOL; swap : BOOL; END_VAR\n"
     "IF swap THEN up := dn; END_IF;\nup(CLK := clk);\ndn(CLK := clk);\n",
     {"up", "dn"},
     {{{{"clk", B(true)}, {"swap", B(false)}}},
      {{{"clk", B(false)}}},
      {{{"clk", B(true)}, {"swap", B(true)}}},
      {{{"clk", B(false)}, {"swap", B(false)}}},
      {{{"clk", B(true)}}}}},
    {"BlocksInsideAUserBlock",
     "VAR w : Wrap; p : BOOL; END_VAR\nw(Pulse := p, Limit := 5);\n",
     {"w"},
     {{{{"p", B(true)}}}, {{{"p", B(false)}}}, {{{"p", B(true)}}}, {{{"p", B(false)}}}, {{{"p", B(true)}}}}},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class DirectBlockCalls : public testing::TestWithParam<Case> {};

TEST_P(DirectBlockCalls, BehaveAsTheGeneralCallSequence)
{
    const Case& c = GetParam();
    BlockRun direct(c.source, true);
    BlockRun general(c.source, false);
    ASSERT_EQ(direct.load_errors(), QStringList{});
    ASSERT_EQ(general.load_errors(), QStringList{});
    for (std::size_t k = 0; k < c.scans.size(); ++k) {
        const QStringList expected = general.scan(c.scans[k], c.instances);
        EXPECT_EQ(direct.scan(c.scans[k], c.instances), expected) << "scan " << k;
    }
}

// One call site in a user block's body runs over each instance's own
// variables in turn: each inner counter reads its own instance's inputs.
TEST(DirectBlockCallsInAUserBlock, ReadTheInputsOfTheInstanceRunning)
{
    BlockRun run("VAR w : Wrap; x : Wrap; p : BOOL; q : BOOL; END_VAR\n"
                 "w(Pulse := p, Limit := 5);\nx(Pulse := q, Limit := 2);\n",
                 true);
    ASSERT_EQ(run.load_errors(), QStringList{});
    QStringList last;
    for (const bool p : {true, false, true, false, true})
        last = run.scan({{{"p", B(p)}, {"q", B(false)}}}, {"w", "x"});
    EXPECT_EQ(last, (QStringList{u"w.Pulse=True"_s, u"w.Limit=5"_s, u"w.N=3"_s, u"w.Inner=<CTU instance>"_s,
                                 u"x.Pulse=False"_s, u"x.Limit=2"_s, u"x.N=0"_s, u"x.Inner=<CTU instance>"_s}));
}

// A run of counter calls reads one site after another: two share a cache
// line.
TEST(DirectBlockCallSites, AnInlineStepsSiteTakesHalfACacheLine)
{
    EXPECT_EQ(sizeof(FbInlineSite), 32u);
    EXPECT_EQ(alignof(FbInlineSite), 32u);
}

INSTANTIATE_TEST_SUITE_P(Table, DirectBlockCalls, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hmi::logic
