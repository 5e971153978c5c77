// The scan cycle: input refresh, write-back of changed outputs, the one-shot
// STARTUP and SHUTDOWN runs, faults, snapshots.
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::routine;
using test::TagStore;
using test::var;

TEST(EngineScan, OutputsAreWrittenOnlyWhenTheyDifferFromTheirBaseline)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"Main"_s,
                                  u"VAR_INPUT Cmd : INT; END_VAR VAR_OUTPUT Out : INT; Twice : INT; END_VAR\n"
                                  u"VAR_IN_OUT Io : INT; Kept : INT; END_VAR\n"
                                  u"Out := Cmd * 10;\nTwice := Cmd;\nIF Cmd = 3 THEN Io := Io + 1; END_IF;\n"_s,
                                  true,
                                  {{u"Cmd"_s, u"T_Cmd"_s},
                                   {u"Out"_s, u"T_Out"_s},
                                   {u"Twice"_s, u"T_Shared"_s},
                                   {u"Io"_s, u"T_Io"_s},
                                   {u"Kept"_s, u"T_Shared"_s}})},
                     List()),
              QStringList{});
    TagStore tags;
    tags.values.insert(u"T_Cmd"_s, Value(1));
    tags.values.insert(u"T_Io"_s, Value(5));
    tags.values.insert(u"T_Shared"_s, Value(1));
    // First scan: output-only paths have no baseline; VAR_IN_OUT paths read
    // their value, and unchanged they are not written.
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Out=10"_s, u"T_Shared=1"_s}));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{}) << "a steady program causes no writes";
    // Both outputs of one tag change in one scan: written twice, in binding order.
    tags.values.insert(u"T_Cmd"_s, Value(3));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Out=30"_s, u"T_Shared=3"_s, u"T_Io=6"_s}));
    // A read without a value keeps the variable; the VAR_IN_OUT then takes
    // its baseline from what was written.
    tags.values.remove(u"T_Io"_s);
    tags.values.insert(u"T_Cmd"_s, Value(4));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Out=40"_s, u"T_Shared=4"_s}));
    EXPECT_EQ(var(e, u"Io"_s), u"6"_s);
    EXPECT_GE(e.last_scan_ms(), 0.0);
}

// A device whose initial read failed has delivered nothing: the variables
// bound to its tags hold only their starting values, which are no values
// for the device. An output is written back once its tag has delivered a
// value or a routine has stored into it.
TEST(EngineScan, AnOutputIsWrittenOnlyOnceItHasHadAValue)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"Main"_s,
                                  u"VAR_INPUT Go : BOOL; END_VAR\n"
                                  u"VAR_IN_OUT Lo : INT; Hi : INT; Cnt : INT; Arr : ARRAY[1..2] OF INT; END_VAR\n"
                                  u"VAR_OUTPUT Sum : INT; Idle : INT; Flag : BOOL; Zero : INT; Seen : INT; END_VAR\n"
                                  u"Sum := Lo + Hi;\nZero := 0;\nIF Go THEN Flag := TRUE; Cnt := Cnt + 1; "
                                  u"Arr[2] := 5; END_IF;\n"_s,
                                  true,
                                  {{u"Go"_s, u"T_Go"_s},
                                   {u"Lo"_s, u"HR1"_s},
                                   {u"Hi"_s, u"HR2"_s},
                                   {u"Cnt"_s, u"HR3"_s},
                                   {u"Arr[1]"_s, u"HR4"_s},
                                   {u"Arr[2]"_s, u"HR5"_s},
                                   {u"Sum"_s, u"T_Sum"_s},
                                   {u"Idle"_s, u"T_Idle"_s},
                                   {u"Flag"_s, u"T_Flag"_s},
                                   {u"Zero"_s, u"T_Zero"_s},
                                   {u"Seen"_s, u"T_Seen"_s}})},
                     List()),
              QStringList{});
    TagStore tags;
    tags.values.insert(u"T_Go"_s, Value(false));
    tags.values.insert(u"T_Seen"_s, Value(9));
    // What the routine computed is written, a store of the starting value
    // included; an output-only path whose tag has a value is written as
    // before. The registers it only reads, and the outputs it has not
    // stored into, are left alone.
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Sum=0"_s, u"T_Zero=0"_s, u"T_Seen=0"_s}));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{});
    // The device delivers one register: the routine's result follows, the
    // register read is its own baseline.
    tags.values.insert(u"HR1"_s, Value(7));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Sum=7"_s});
    // The routine stores: those outputs come alive; Arr[1] stays untouched
    // although another element of its array was stored into.
    tags.values.insert(u"T_Go"_s, Value(true));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"HR3=1"_s, u"HR5=5"_s, u"T_Flag=True"_s}));
    tags.values.insert(u"T_Go"_s, Value(false));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{});
    for (const char* never : {"HR2", "HR4", "T_Idle"})
        EXPECT_FALSE(tags.values.contains(QString::fromLatin1(never))) << never;
    // A load (Run entry) starts over.
    e.load(List{routine(u"Main"_s, u"VAR_IN_OUT Lo : INT; END_VAR VAR_OUTPUT Idle : INT; END_VAR"_s, true,
                        {{u"Lo"_s, u"HR2"_s}, {u"Idle"_s, u"T_Idle"_s}})},
           List());
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{});
}

// The one-shot runs force their own outputs, but never a starting value.
TEST(EngineScan, StartupForcesOnlyOutputsThatHaveHadAValue)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"STARTUP"_s,
                                  u"VAR_OUTPUT Init : INT; Untouched : INT; END_VAR VAR_IN_OUT Io : INT; END_VAR "
                                  u"Init := 3;"_s,
                                  false, {{u"Init"_s, u"T_Init"_s}, {u"Untouched"_s, u"T_U"_s}, {u"Io"_s, u"T_Io"_s}},
                                  u"startup"_s)},
                     List()),
              QStringList{});
    TagStore tags;
    EXPECT_EQ(e.run_startup(tags), QStringList{});
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Init=3"_s});
    tags.values.insert(u"T_Io"_s, Value(4));
    EXPECT_EQ(e.run_startup(tags), QStringList{});
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Init=3"_s, u"T_Io=4"_s}));
}

TEST(EngineScan, InvalidatingATagWritesTheLogicsValueAgain)
{
    LogicEngine e;
    e.load(List{routine(u"Main"_s, u"VAR_OUTPUT Lamp : BOOL; Copy : BOOL; END_VAR Lamp := TRUE; Copy := TRUE;"_s,
                        true, {{u"Lamp"_s, u"T_Lamp"_s}, {u"Copy"_s, u"T_Lamp"_s}})},
           List());
    TagStore tags;
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Lamp=True"_s, u"T_Lamp=True"_s}));
    // Something outside the logic forced the tag off.
    tags.values.insert(u"T_Lamp"_s, Value(false));
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{});
    e.invalidate_output_tag(u"T_Lamp"_s);
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Lamp=True"_s, u"T_Lamp=True"_s}));
}

TEST(EngineScan, ARealCreepingBelowTheToleranceIsWrittenOnceItHasMovedFarEnough)
{
    LogicEngine e;
    e.load(List{routine(u"Main"_s, u"VAR_OUTPUT Level : REAL := 100.0; END_VAR Level := Level + 0.00004;"_s, true,
                        {{u"Level"_s, u"T_Level"_s}})},
           List());
    TagStore tags;
    int written = 0;
    for (int scan = 0; scan < 10; ++scan) {
        e.tick(tags);
        written += int(tags.take_writes().size());
    }
    // Each step is 0.4e-6 of the value: the cache keeps the last value
    // written, so every third step crosses the tolerance against it.
    EXPECT_EQ(written, 4);
    EXPECT_NEAR(tags.values.value(u"T_Level"_s).as_float(), 100.0004, 1e-9);
}

TEST(EngineScan, AFailingTagCallCostsOnlyItsBindingAndAFailedWriteIsRetried)
{
    LogicEngine e;
    e.load(List{routine(u"Main"_s,
                        u"VAR_INPUT A : INT; B : INT; END_VAR VAR_OUTPUT X : INT; Y : INT; END_VAR X := A + 1; Y := B + 1;"_s,
                        true,
                        {{u"A"_s, u"T_A"_s}, {u"B"_s, u"T_B"_s}, {u"X"_s, u"T_X"_s}, {u"Y"_s, u"T_Y"_s}})},
           List());
    TagStore tags;
    tags.values.insert(u"T_A"_s, Value(1));
    tags.values.insert(u"T_B"_s, Value(2));
    tags.failing_reads << u"T_A"_s;
    tags.failing_writes << u"T_Y"_s;
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_X=1"_s});
    EXPECT_EQ(e.last_errors().get(u"_runtime"_s).as_string(),
              u"read 'A' <- 'T_A': cache unavailable; write-back 'Y' -> 'T_Y': device refused the write"_s);
    tags.failing_reads.clear();
    tags.failing_writes.clear();
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_X=2"_s, u"T_Y=3"_s})) << "the failed write is made again";
    EXPECT_FALSE(e.last_errors().contains(u"_runtime"_s));
}

TEST(EngineScan, FaultsAreKeptPerPassAndTheScanGoesOn)
{
    LogicEngine e;
    e.load(List{routine(u"Main"_s, u"VAR n : INT; z : INT; END_VAR\nn := n + 1;\nIF n < 3 THEN\n  z := 1 / 0;\nEND_IF;\n"
                                   u"n := n;\nz := Nope;\n"_s,
                        true),
                routine(u"START"_s, u"VAR s : INT; END_VAR\ns := 1 / 0;\n"_s, false, {}, u"startup"_s)},
           List());
    TagStore tags;
    EXPECT_EQ(e.run_startup(tags), QStringList{u"[START] line 2: Division by zero"_s});
    e.tick(tags);
    const Dict errors = e.last_errors();
    EXPECT_EQ(errors.keys(), (QStringList{u"_startup"_s, u"_runtime"_s}));
    EXPECT_EQ(errors.get(u"_runtime"_s).as_string(),
              u"[Main] line 4: Division by zero; [Main] line 7: Unknown variable 'Nope'"_s);
    e.tick(tags);
    e.tick(tags);
    EXPECT_EQ(e.last_errors().get(u"_runtime"_s).as_string(), u"[Main] line 7: Unknown variable 'Nope'"_s);
    EXPECT_EQ(var(e, u"n"_s), u"3"_s);
}

TEST(EngineScan, StartupWritesItsOwnOutputsAlwaysAndCalledOnesWhenChanged)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"STARTUP"_s, u"VAR_OUTPUT Init : INT; END_VAR Init := 5;\nCALL Prep;\n"_s, false,
                                  {{u"Init"_s, u"T_Init"_s}}, u"startup"_s),
                          routine(u"Prep"_s, u"VAR_OUTPUT P : INT; END_VAR VAR_IN_OUT Q : INT; END_VAR P := 2;"_s, false,
                                  {{u"P"_s, u"T_P"_s}, {u"Q"_s, u"T_Q"_s}}),
                          routine(u"Main"_s, u"VAR_OUTPUT M : INT; END_VAR M := Init + P;"_s, true, {{u"M"_s, u"T_M"_s}}),
                          routine(u"SHUTDOWN"_s, u"Init := 0;"_s, false, {{u"Init"_s, u"T_Init"_s}}, u"shutdown"_s)},
                     List()),
              QStringList{});
    TagStore tags;
    tags.values.insert(u"T_Init"_s, Value(5));
    tags.values.insert(u"T_Q"_s, Value(0));
    // The first STARTUP after a load: its own output is written although the
    // tag holds the value already, the called routine's output-only path has
    // no baseline, and Q read unchanged is not written.
    EXPECT_EQ(e.run_startup(tags), QStringList{});
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_Init=5"_s, u"T_P=2"_s}));
    EXPECT_EQ(e.run_startup(tags), QStringList{});
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Init=5"_s});
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_M=7"_s}) << "what STARTUP wrote is every pass's baseline";
    EXPECT_EQ(e.run_shutdown(tags), QStringList{});
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Init=0"_s});
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_M=2"_s}) << "SHUTDOWN's outputs are not in the cyclic set";
}

TEST(EngineScan, StartupKeepsVariablesBoundToOneTagInStep)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"STARTUP"_s, u"VAR_OUTPUT Out_B : INT; END_VAR Out_B := 7;\nCALL Use;\n"_s, false,
                                  {{u"Out_B"_s, u"T_Shared"_s}}, u"startup"_s),
                          routine(u"Use"_s, u"VAR_INPUT In_A : INT; END_VAR VAR seen : INT; END_VAR seen := In_A;"_s,
                                  false, {{u"In_A"_s, u"T_Shared"_s}})},
                     List()),
              QStringList{u"No routine is marked as Main -- Logic Engine will not run."_s});
    TagStore tags;
    tags.values.insert(u"T_Shared"_s, Value(0));
    EXPECT_EQ(e.run_startup(tags), QStringList{});
    EXPECT_EQ(var(e, u"seen"_s), u"7"_s) << "In_A took Out_B's value before the CALL";
    EXPECT_EQ(var(e, u"In_A"_s), u"7"_s);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Shared=7"_s});
}

TEST(EngineScan, SnapshotsAreOneLevelCopies)
{
    LogicEngine e;
    e.load(List{routine(u"Main"_s, u"VAR n : INT; a : ARRAY[0..1] OF INT; END_VAR n := n + 1; a[0] := n;"_s, true)},
           List());
    TagStore tags;
    e.tick(tags);
    LogicSnapshot s = e.snapshot();
    ASSERT_EQ(s.entries().size(), 2u);
    const_cast<StValue&>(*s.find(u"n"_s)).set_int(99);
    e.tick(tags);
    EXPECT_EQ(var(e, u"n"_s), u"2"_s);
    EXPECT_EQ(literal_text(*s.find(u"a"_s)), u"[2, 0]"_s) << "the array is the engine's own";

    // Brought up to date, the snapshot holds what a new one would: in place
    // while the variables are the same, made anew after a load of others.
    e.update_snapshot(s);
    EXPECT_EQ(literal_text(*s.find(u"n"_s)), u"2"_s);
    e.load(List{routine(u"Main"_s, u"VAR m : INT; n : INT; END_VAR m := 5;"_s, true)}, List());
    e.tick(tags);
    e.update_snapshot(s);
    ASSERT_EQ(s.entries().size(), 2u);
    EXPECT_EQ(s.entries()[0].first, u"m"_s);
    EXPECT_EQ(literal_text(*s.find(u"m"_s)), u"5"_s);
    e.stop();
    e.update_snapshot(s);
    EXPECT_TRUE(s.empty());
}

TEST(EngineScan, ARoutineNamedWithBlanksIsCalledByItsUnderscoreForm)
{
    LogicEngine e;
    ASSERT_EQ(e.load(List{routine(u"Main"_s, u"VAR_OUTPUT M : INT; END_VAR CALL Fill_Tank;\nCALL Drain_Tank;\nM := F + D;"_s,
                                  true, {{u"M"_s, u"T_M"_s}}),
                          routine(u"Fill Tank"_s, u"VAR F : INT; END_VAR F := F + 1;"_s, false),
                          // A routine bearing the "_" name itself is the one called.
                          routine(u"Drain  Tank"_s, u"D := 100;"_s, false),
                          routine(u"Drain_Tank"_s, u"VAR D : INT; END_VAR D := 10;"_s, false)},
                     List()),
              QStringList{});
    TagStore tags;
    e.tick(tags);
    e.tick(tags);
    EXPECT_FALSE(e.last_errors().contains(u"_runtime"_s)) << e.last_errors().get(u"_runtime"_s).to_text().toStdString();
    EXPECT_EQ(var(e, u"F"_s), u"2"_s);
    EXPECT_EQ(tags.take_writes(), (QStringList{u"T_M=11"_s, u"T_M=12"_s}));
}

}  // namespace
}  // namespace hmi::logic
