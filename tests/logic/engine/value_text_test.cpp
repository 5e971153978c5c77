// _fmt_value: the diagnosis tables' text of every kind of runtime value.
#include "logic/engine/value_text.h"

#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks the text _fmt_value() gives for runtime values, from scalars through arrays and
// structures to block instances, and for the live tag values that have their own overload.
// Containers format their elements by the scalar rules, so the later tests build on the table of
// scalars. Array values are made here from an inclusive integer range, which is empty when the end
// lies below the start. Block instances come from an engine that has loaded and run a small
// program.
StValue ints(int from, int to, std::int64_t lower = 0)
{
    std::vector<StValue> items;
    for (int i = from; i <= to; ++i)
        items.push_back(StValue::from_int(i));
    return StValue::from_array(make_ref<ArrayValue>(std::move(items), lower));
}

StValue real(double x)
{
    return StValue::from_real(x);
}

TEST(FmtValue, ScalarsInTheirShortForms)
{
    // Reals get at most three decimals with trailing zeros cut, so 1234.56789 reads 1234.568 and
    // 2.0 reads 2. A nonzero magnitude below 0.001 switches to an exponent with three decimals.
    // The sign survives on zero and infinity but not on NaN, and an empty string stays empty while
    // a value without content reads None.
    const struct {
        StValue value;
        const char* text;
    } cases[] = {
        {StValue::from_bool(true), "TRUE"},
        {StValue::from_bool(false), "FALSE"},
        {StValue::from_int(1), "1"},
        {StValue::from_int(-42), "-42"},
        {StValue::from_int(1'700'000'000'000), "1700000000000"},  // a DATE_TIME stays its milliseconds
        {real(2.5), "2.5"},
        {real(2.0), "2"},
        {real(1234.56789), "1234.568"},
        {real(0.0), "0"},
        {real(-0.0), "-0"},
        {real(100.0), "100"},
        {real(0.001), "0.001"},
        {real(0.0005), "5.000e-04"},
        {real(0.00099999), "1.000e-03"},  // tested on the value, before rounding
        {real(-0.00000012345), "-1.235e-07"},
        {real(1e-300), "1.000e-300"},
        {real(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {real(-std::numeric_limits<double>::quiet_NaN()), "nan"},
        {real(std::numeric_limits<double>::infinity()), "inf"},
        {real(-std::numeric_limits<double>::infinity()), "-inf"},
        {StValue::from_string(u"abc"_s), "abc"},
        {StValue::from_string(QString()), ""},
        {StValue(), "None"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_fmt_value(c.value).toStdString(), c.text) << c.text;
}

TEST(FmtValue, ArraysShowEightElementsAndCountTheRest)
{
    EXPECT_EQ(_fmt_value(ints(1, 10)), u"[1, 2, 3, 4, 5, 6, 7, 8, \u2026 (10 total)]"_s);
    // Nine elements are already cut: eight are shown and the ninth appears in the total alone.
    // Eight is the longest array written out in full.
    EXPECT_EQ(_fmt_value(ints(1, 9)), u"[1, 2, 3, 4, 5, 6, 7, 8, \u2026 (9 total)]"_s);
    EXPECT_EQ(_fmt_value(ints(1, 8)), u"[1, 2, 3, 4, 5, 6, 7, 8]"_s);
    EXPECT_EQ(_fmt_value(ints(1, 0)), u"[]"_s);
    // The declared lower bound is not shown.
    EXPECT_EQ(_fmt_value(ints(1, 3, 3)), _fmt_value(ints(1, 3)));
    EXPECT_EQ(_fmt_value(StValue::from_array(make_ref<ArrayValue>(std::vector{real(0.0005), real(2.0)}))),
              u"[5.000e-04, 2]"_s);
}

TEST(FmtValue, StructuresInMemberOrderWithNestedValuesCutTheSameWay)
{
    const StValue motor = StValue::from_struct(StructValue::from_pairs(
        {{u"Run"_s, StValue::from_bool(true)}, {u"Speed"_s, real(1.5)}}));
    EXPECT_EQ(_fmt_value(motor), u"{Run=TRUE, Speed=1.5}"_s);
    // Zeta stands before Alpha to show that members are not sorted by name.
    const StValue holder = StValue::from_struct(
        StructValue::from_pairs({{u"Zeta"_s, ints(1, 12)}, {u"Alpha"_s, StValue::from_int(0)}}));
    EXPECT_EQ(_fmt_value(holder), u"{Zeta=[1, 2, 3, 4, 5, 6, 7, 8, \u2026 (12 total)], Alpha=0}"_s);
    std::vector<StValue> motors(10, motor);
    // The limit applies at each level: ten structures show eight, each written in full.
    EXPECT_EQ(_fmt_value(StValue::from_array(make_ref<ArrayValue>(motors))),
              u"["_s + QStringList(8, u"{Run=TRUE, Speed=1.5}"_s).join(u", ") + u", \u2026 (10 total)]"_s);
    EXPECT_EQ(_fmt_value(StValue::from_struct(StructValue::from_pairs({}))), u"{}"_s);
}

TEST(FmtValue, BlockInstancesShowTheirPublicMembersOnly)
{
    LogicEngine engine;
    // The program never calls t or c, so both keep their starting values through the tick, while m
    // runs with Speed 5 and gets Running TRUE.
    ASSERT_EQ(engine.load(List{test::routine(u"Main"_s,
                                             u"VAR t : TON; c : CTU; m : Motor; END_VAR\n"
                                             "m(Speed := 5);\n"_s,
                                             true)},
                          List(),
                          List{test::named_source(u"Motor"_s, u"FUNCTION_BLOCK Motor VAR_INPUT Speed : INT; "
                                                              "END_VAR VAR_OUTPUT Running : BOOL; END_VAR "
                                                              "Running := Speed > 0; END_FUNCTION_BLOCK"_s)}),
              QStringList{});
    test::TagStore tags;
    engine.tick(tags);
    const LogicSnapshot snap = engine.snapshot();
    const StValue* timer = snap.find(u"t");
    ASSERT_TRUE(timer && timer->is_block());
    // The outputs are set by hand on the instance the snapshot holds, which gives known values
    // without waiting for a timer to run. Formatting the same snapshot value afterwards shows
    // them; ET is a plain count of milliseconds, and IN and PT are not listed.
    FbInstance& ton = timer->as_block();
    ton.set_member(ton.find_member(u"Q"), StValue::from_bool(true));
    ton.set_member(ton.find_member(u"ET"), StValue::from_int(1500));
    EXPECT_EQ(_fmt_value(*timer), u"TON(Q=TRUE, ET=1500)"_s);
    EXPECT_EQ(_fmt_value(*snap.find(u"c")), u"CTU(CV=0, Q=FALSE)"_s);  // the block's own member order
    // A user block's variables are its own scope's, even with values in them.
    EXPECT_EQ(_fmt_value(*snap.find(u"m")), u"Motor()"_s);
}

TEST(FmtValue, LiveTagValuesFollowTheSameRules)
{
    EXPECT_EQ(_fmt_value(Value(true)), u"TRUE"_s);
    // The integer 1 must stay 1 and not turn into TRUE, so bool and integer are told apart by the
    // kind of the value.
    EXPECT_EQ(_fmt_value(Value(std::int64_t(1))), u"1"_s);
    EXPECT_EQ(_fmt_value(Value(2.0)), u"2"_s);
    EXPECT_EQ(_fmt_value(Value(-0.0)), u"-0"_s);
    EXPECT_EQ(_fmt_value(Value()), u"None"_s);
    EXPECT_EQ(_fmt_value(Value(u"abc"_s)), u"abc"_s);
    List list;
    for (int i = 1; i <= 10; ++i)
        list.append(Value(std::int64_t(i)));
    // Run was put in before Arr and is printed first: a Dict shows its insertion order, and the
    // list inside it is cut at eight like a runtime array.
    EXPECT_EQ(_fmt_value(Value(Dict{{u"Run"_s, Value(false)}, {u"Arr"_s, Value(list)}})),
              u"{Run=FALSE, Arr=[1, 2, 3, 4, 5, 6, 7, 8, \u2026 (10 total)]}"_s);
}

}  // namespace
}  // namespace hmi::logic
