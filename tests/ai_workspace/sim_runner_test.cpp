// The offline simulation runner and the simulation tool on the plant project
// with a few routines of their own.
#include "plant_project.h"

#include "ai_workspace/sim_runner.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Builds an enabled routine record in the form the project stores. Each binding pairs a variable
// of the source with the tag it stands for; system_role stays empty for an ordinary routine and is
// "startup" for the one that runs on entering the simulation.
Value routine(const QString& name, const QString& source, std::vector<std::pair<QString, QString>> bindings = {},
              bool is_main = false, const QString& system_role = {})
{
    // Variable names cannot hold the dots of a tag name, so INPUTS__Start_PB in the source is
    // bound to the tag INPUTS.Start_PB.
    Dict b;
    for (const auto& [var, tag] : bindings)
        b.set(var, Value(tag));
    return Value(Dict{{u"name"_s, Value(name)},
                      {u"is_main"_s, Value(is_main)},
                      {u"enabled"_s, Value(true)},
                      {u"source"_s, Value(source)},
                      {u"var_bindings"_s, Value(b)},
                      {u"system_role"_s, Value(system_role)}});
}

// Builds a tag record. device_id is left out altogether when no device is given, which matters
// because the runner does not seed device tags into its store.
Value tag(const QString& name, const QString& type, const Value& initial, const QString& device = {})
{
    Dict t{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"initial_value"_s, initial}};
    if (!device.isEmpty())
        t.set(u"device_id"_s, Value(device));
    return Value(t);
}

// The plant with a device bit that IO_Mapping copies into INPUTS.Start_PB,
// and a copy of that input into HMI_Start, so a scan shows what the logic
// saw; a TON routine from Start_Cmd to Done_Flag; a STARTUP that faults.
Workspace sim_plant()
{
    Dict p = plant_record();
    // No p.set follows for the tags, unlike the routines below: the tests rely on these appends
    // reaching the record through the list itself.
    List tags = p.get(u"tags"_s).as_list();
    tags.append(tag(u"Pump.DI.Bit0"_s, u"BOOL"_s, Value(), u"dev_pump0001"_s));
    tags.append(tag(u"Start_Cmd"_s, u"BOOL"_s, Value(u""_s)));
    tags.append(tag(u"Done_Flag"_s, u"BOOL"_s, Value(u""_s)));
    tags.append(tag(u"Start_Fault"_s, u"DINT"_s, Value(u"0"_s)));
    List routines;
    // The call order counts: IO_Mapping runs first, so the routines after it see the inputs of the
    // same scan.
    routines.append(routine(u"Main"_s, u"CALL IO_Mapping;\nCALL Timing;\nCALL Output_Program;\n"_s, {}, true));
    routines.append(routine(u"IO_Mapping"_s,
                            u"VAR_IN_OUT\n    INPUTS__Start_PB : BOOL;\n    Pump__DI__Bit0 : BOOL;\n"
                            u"    HMI_Start : BOOL;\nEND_VAR\nINPUTS__Start_PB := Pump__DI__Bit0;\n"
                            u"HMI_Start := INPUTS__Start_PB;\n"_s,
                            {{u"INPUTS__Start_PB"_s, u"INPUTS.Start_PB"_s},
                             {u"Pump__DI__Bit0"_s, u"Pump.DI.Bit0"_s},
                             {u"HMI_Start"_s, u"HMI_Start"_s}}));
    // The on-delay timer raises Q once Start_Cmd has stayed true for 1000 ms and drops it when
    // Start_Cmd goes false; Done_Flag follows Q.
    routines.append(routine(u"Timing"_s,
                            u"VAR_INPUT\n    Start_Cmd : BOOL;\nEND_VAR\nVAR_OUTPUT\n    Done_Flag : BOOL;\nEND_VAR\n"
                            u"VAR\n    Tm_Delay : TON;\nEND_VAR\nTm_Delay(IN := Start_Cmd, PT := 1000);\n"
                            u"Done_Flag := Tm_Delay.Q;\n"_s,
                            {{u"Start_Cmd"_s, u"Start_Cmd"_s}, {u"Done_Flag"_s, u"Done_Flag"_s}}));
    // The new list replaces the plant's own routines, so Output_Program, which Main still calls,
    // has to be carried over by name.
    for (const Value& r : p.get(u"logic_routines"_s).as_list()) {
        if (str(r, u"name") == u"Output_Program")
            routines.append(r);
    }
    routines.append(routine(u"STARTUP"_s,
                            u"VAR_OUTPUT\n    Start_Fault : DINT;\nEND_VAR\nVAR\n    Su_Zero : DINT;\nEND_VAR\n"
                            u"Su_Zero := 0;\nStart_Fault := 10 / Su_Zero;\n"_s,
                            {{u"Start_Fault"_s, u"Start_Fault"_s}}, false, u"startup"_s));
    p.set(u"logic_routines"_s, Value(routines));
    return Workspace(p);
}

TEST(SimRunner, SeedsTheStoreByDataType)
{
    // One row: the data type, the initial value as a project may hold it, and the value the store
    // must start with.
    struct Case {
        const char* type;
        Value initial;
        Value seeded;
    };
    // The rows fix the edge cases. Fractions are cut toward zero, so "-7.9" gives -7 and not -8.
    // Text that is no number, infinite, or beyond the range of a double such as "1e400" gives 0
    // instead of an error. For BOOL, "on" and "yes" count as false.
    const std::vector<Case> cases{
        {"BOOL", Value(u"1"_s), Value(true)},       {"BOOL", Value(u"TRUE"_s), Value(true)},
        {"BOOL", Value(u"on"_s), Value(false)},     {"BOOL", Value(u"yes"_s), Value(false)},
        {"BOOL", Value(), Value(false)},            {"INT", Value(u"7.9"_s), Value(7)},
        {"INT", Value(u"-7.9"_s), Value(-7)},       {"DINT", Value(u"abc"_s), Value(0)},
        {"DINT", Value(u"inf"_s), Value(0)},        {"DINT", Value(u"nan"_s), Value(0)},
        {"DINT", Value(u"1e400"_s), Value(0)},      {"DINT", Value(u""_s), Value(0)},
        {"REAL", Value(u"abc"_s), Value(0.0)},      {"REAL", Value(u"2.5"_s), Value(2.5)},
        {"LREAL", Value(u""_s), Value(0.0)},        {"STRING", Value(u"Hi"_s), Value(u"Hi"_s)},
        {"STRING", Value(), Value(u""_s)},
    };
    for (const Case& c : cases) {
        const Value got = sim_seed_value(QString::fromUtf8(c.type), c.initial);
        EXPECT_EQ(got, c.seeded) << c.type << " " << c.initial.repr().toStdString() << " gave "
                                 << got.repr().toStdString();
        // The type is checked apart from the value, so an integer 0 cannot pass for the 0.0 of a
        // REAL or the false of a BOOL should the two compare equal.
        EXPECT_EQ(got.type(), c.seeded.type()) << c.type << " " << c.initial.repr().toStdString();
    }
    const Workspace ws = sim_plant();
    SimRunner runner(ws);
    EXPECT_EQ(runner.store().value(u"Run_Hours"_s), Value(0));
    EXPECT_FALSE(runner.store().contains(u"Pump.Speed"_s)) << "device tags are not seeded";
    // Reading a device tag that has no value yet gives null; it does not throw.
    EXPECT_TRUE(runner.read(u"Pump.Speed"_s).is_null());
}

TEST(SimRunner, FlasherConnectionTagsAndClock)
{
    const Workspace ws = sim_plant();
    // Built with false as second argument, the runner reports Pump.Connected as false until the
    // test forces it.
    SimRunner runner(ws, false);
    runner.enter();
    struct At {
        double advance;
        bool flasher;
    };
    // The advances add up: the reads fall at 0, 499, 500, 999 and 1000 ms. The flasher is on for
    // the first 500 ms of each second and off for the rest, and the pairs sit on both sides of
    // each change.
    for (const At& at : {At{0, true}, At{499, true}, At{1, false}, At{499, false}, At{1, true}}) {
        runner.tick(at.advance);
        EXPECT_EQ(runner.read(u"_1Hz_Flasher"_s), Value(at.flasher)) << runner.elapsed_ms();
    }
    EXPECT_EQ(runner.elapsed_ms(), 1000);
    EXPECT_EQ(runner.read(u"Pump.Connected"_s), Value(false));
    runner.set(Dict{{u"Pump.Connected"_s, Value(true)}});
    EXPECT_EQ(runner.read(u"Pump.Connected"_s), Value(true));
    runner.release({u"Pump.Connected"_s});
    EXPECT_EQ(runner.read(u"Pump.Connected"_s), Value(true)) << "the store keeps the forced value";

    // Without a time a scan takes 50 ms: 1000 + 4 * 50 = 1200.
    runner.scan(4);
    EXPECT_EQ(runner.elapsed_ms(), 1200);
    // The second argument is the time for the whole call, not for each scan: three scans add 1000
    // ms, not 3000.
    runner.scan(3, 1000);
    EXPECT_EQ(runner.elapsed_ms(), 2200);
    runner.tick(0);
    EXPECT_EQ(runner.elapsed_ms(), 2200);
    runner.scan(2, -100);
    EXPECT_EQ(runner.elapsed_ms(), 2200) << "a negative wait lets no time pass";
    EXPECT_THROW(runner.scan(0, 100), std::invalid_argument);

    // The condition is tested after each 50 ms scan and the limit is compared with the time
    // already passed, so a limit of 120 ends at 150. A condition that holds at once still costs
    // one scan, while a limit of 0 runs none and reports false even though the condition would
    // hold.
    EXPECT_EQ(runner.run_until([] { return false; }, 120), std::make_pair(false, std::int64_t{150}));
    EXPECT_EQ(runner.run_until([] { return true; }, 10000), std::make_pair(true, std::int64_t{50}));
    EXPECT_EQ(runner.run_until([] { return true; }, 0), std::make_pair(false, std::int64_t{0}));
    int hooks = 0;
    EXPECT_EQ(runner.run_until([] { return false; }, 10000, [&](SimRunner&) { ++hooks; }),
              std::make_pair(false, std::int64_t{10000}));
    // The hook runs once per scan: 10000 / 50 = 200.
    EXPECT_EQ(hooks, 200);
    runner.leave();
    // The clock exists only between enter() and leave(); asking for it afterwards throws.
    EXPECT_THROW(runner.elapsed_ms(), std::logic_error);
}

TEST(SimRunner, ForcesReachTheLogicThroughTheDeviceFeed)
{
    const Workspace ws = sim_plant();
    SimRunner runner(ws);
    runner.enter();
    runner.scan(1);
    EXPECT_EQ(runner.read(u"HMI_Start"_s), Value(false));
    // IO_Mapping overwrites INPUTS.Start_PB from the device bit in every scan, so forcing the
    // input alone would not show the logic a pressed button. The runner therefore also derives a
    // value for the bit behind it, which derived() lists.
    runner.set(Dict{{u"INPUTS.Start_PB"_s, Value(true)}});
    EXPECT_EQ(runner.derived().value(u"Pump.DI.Bit0"_s), Value(true));
    runner.scan(2);
    EXPECT_EQ(runner.read(u"INPUTS.Start_PB"_s), Value(true)) << "IO_Mapping copies the device bit back";
    EXPECT_EQ(runner.read(u"HMI_Start"_s), Value(true)) << "the logic saw the forced input";

    // A force wins over what the logic writes; after release the written value shows.
    runner.set(Dict{{u"HMI_Start"_s, Value(u"5"_s)}});
    runner.scan(1);
    EXPECT_EQ(runner.read(u"HMI_Start"_s), Value(u"5"_s)) << "a forced value keeps its form";
    // Not_Forced has no force on it; releasing such a name does no harm.
    runner.release({u"HMI_Start"_s, u"Not_Forced"_s});
    EXPECT_EQ(runner.read(u"HMI_Start"_s), Value(true)) << "the store holds what the logic wrote meanwhile";
    // The derived value of the device bit goes together with the force it came from.
    runner.release({u"INPUTS.Start_PB"_s});
    EXPECT_TRUE(runner.derived().isEmpty());

    try {
        // Entries are applied in order and not undone on failure. The first two names are
        // accepted, and the third raises the error, so a caller that catches it still has the
        // earlier forces in place.
        runner.set(Dict{{u"_Sys_Flag"_s, Value(1)}, {u"X.Reconnect"_s, Value(true)}, {u"Nope"_s, Value(1)}});
        ADD_FAILURE() << "unknown tag accepted";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), u"no tag Nope"_s);
    }
    EXPECT_EQ(runner.read(u"_Sys_Flag"_s), Value(1)) << "entries before the unknown one stay forced";
}

TEST(SimRunner, ReportsStartupFaultsAndRefusesBrokenLogic)
{
    const Workspace ws = sim_plant();
    SimRunner runner(ws);
    runner.enter();
    // Read before any scan: entering the simulation has already run STARTUP, and its fault is kept
    // under "_startup", apart from "_runtime".
    const Dict faults = runner.faults();
    ASSERT_TRUE(faults.contains(u"_startup"_s)) << json_dump_string(Value(faults), -1).toStdString();
    EXPECT_TRUE(str(Value(faults), u"_startup").contains(u"Division by zero"_s));
    EXPECT_FALSE(faults.contains(u"_runtime"_s));

    // A deep copy, so the broken routines do not reach the project that ws and the first runner
    // use.
    Dict p = ws.p.deep_copy();
    List routines = p.get(u"logic_routines"_s).as_list();
    // Eight broken routines, so that there are more errors than the six the refusal quotes; the
    // check for at least 7 errors makes sure the cut is really tested.
    for (int i = 0; i < 8; ++i)
        routines.append(routine(u"Bad_"_s + QString::number(i), u"X := ;"_s));
    p.set(u"logic_routines"_s, Value(routines));
    const Workspace broken(p);
    const QStringList errors = broken.compile_errors();
    ASSERT_GE(errors.size(), 7);
    try {
        // The constructor itself refuses, before enter() could run any logic.
        SimRunner refused(broken);
        ADD_FAILURE() << "broken logic accepted";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.message(), u"Logic does not compile: "_s + errors.mid(0, 6).join(u" | "));
    }
}

TEST(SimRunner, StopCheckEndsALongUntilStep)
{
    const Workspace ws = sim_plant();
    SimRunner runner(ws);
    runner.enter();
    int scans = 0;
    // The hook below counts scans and this check reads the count, so the run ends after three
    // scans, at 3 * 50 = 150 ms, far short of its limit of an hour.
    runner.set_stop_check([&] { return scans >= 3; });
    const auto [met, after] = runner.run_until([] { return false; }, 3'600'000, [&](SimRunner&) { ++scans; });
    EXPECT_FALSE(met);
    EXPECT_EQ(after, 150);
    EXPECT_TRUE(runner.stopped());
    // The stop lasts: later scans return without moving the clock.
    runner.scan(10);
    EXPECT_EQ(runner.elapsed_ms(), 150);
}

// ---- the simulation tool

List steps(std::initializer_list<Value> items)
{
    return List(items);
}

TEST(Simulate, ProvesATimerAndReportsEachStep)
{
    const Workspace ws = sim_plant();
    const QString before = ws.result_json();
    // The steps share one clock. Step 0 has no duration and runs two scans, to 100 ms. Step 1
    // waits 1000 ms, to 1100, and the timer is done. Step 2 waits for a change that does not come
    // and gives up after the default 10000 ms, at 11100. Step 3 drops Start_Cmd, so its condition
    // fails for the 300 ms given as text, to 11400. Step 4 asks for 5000 scans but gets 2000,
    // adding 100000 ms, to 111400.
    const Dict out = ws.simulate(
        steps({Value(Dict{{u"set"_s, Value(Dict{{u"Start_Cmd"_s, Value(true)}})}, {u"note"_s, Value(u"start"_s)}}),
               Value(Dict{{u"wait_ms"_s, Value(1000)}, {u"note"_s, Value(u""_s)}}),
               Value(Dict{{u"until"_s, Value(Dict{{u"Done_Flag"_s, Value(0)}})}}),
               Value(Dict{{u"set"_s, Value(Dict{{u"Start_Cmd"_s, Value(false)}})},
                          {u"until"_s, Value(Dict{{u"Done_Flag"_s, Value(1)}})},
                          {u"max_ms"_s, Value(u"300"_s)}}),
               Value(Dict{{u"scans"_s, Value(5000)}})}),
        List{Value(u"Done_Flag"_s), Value(u""_s)});
    // Compared as text, so the order of the keys is fixed too. An empty note is left out of its
    // result, an empty watch name is reported as null instead of refused, and the startup fault is
    // repeated in each step.
    EXPECT_EQ(json_dump_string(Value(out), -1).toStdString(),
              QString(u"{\"results\": ["
              u"{\"step\": 0, \"note\": \"start\", \"values\": {\"Done_Flag\": false, \"\": null}, "
              u"\"sim_time_ms\": 100, \"faults\": {\"_startup\": \"[STARTUP] line 8: Division by zero\"}}, "
              u"{\"step\": 1, \"values\": {\"Done_Flag\": true, \"\": null}, \"sim_time_ms\": 1100, "
              u"\"faults\": {\"_startup\": \"[STARTUP] line 8: Division by zero\"}}, "
              u"{\"step\": 2, \"until_met\": false, \"after_ms\": 10000, \"values\": {\"Done_Flag\": true, \"\": null}, "
              u"\"sim_time_ms\": 11100, \"faults\": {\"_startup\": \"[STARTUP] line 8: Division by zero\"}}, "
              u"{\"step\": 3, \"until_met\": false, \"after_ms\": 300, \"values\": {\"Done_Flag\": false, \"\": null}, "
              u"\"sim_time_ms\": 11400, \"faults\": {\"_startup\": \"[STARTUP] line 8: Division by zero\"}}, "
              u"{\"step\": 4, \"values\": {\"Done_Flag\": false, \"\": null}, \"sim_time_ms\": 111400, "
              u"\"faults\": {\"_startup\": \"[STARTUP] line 8: Division by zero\"}}]}"_s).toStdString());
    EXPECT_EQ(ws.result_json(), before) << "the simulation changes nothing in the project";
}

TEST(Simulate, LimitsAndRefusals)
{
    const Workspace ws = sim_plant();
    List many;
    for (int i = 0; i < 101; ++i)
        many.append(Value(Dict{{u"scans"_s, Value(1)}}));
    const List results = ws.simulate(many, List()).get(u"results"_s).as_list();
    // The step past the hundredth is dropped without an error. The last report stands at 100 * 50
    // = 5000 ms, as the state carries on from step to step.
    ASSERT_EQ(results.size(), 100);
    EXPECT_EQ(results[99].as_dict().get(u"sim_time_ms"_s), Value(5000));
    EXPECT_EQ(ws.simulate(List(), List()).get(u"results"_s).as_list().size(), 0);

    // Expects a ToolError with exactly this message; an exception of another type is not caught
    // here and fails the test.
    const auto refused = [&](const List& s, const List& watch, const QString& message) {
        try {
            ws.simulate(s, watch);
            ADD_FAILURE() << "accepted; expected " << message.toStdString();
        } catch (const ToolError& e) {
            EXPECT_EQ(e.message(), message);
        }
    };
    // Watched names are checked even when there are no steps to run.
    refused(List(), List{Value(u"Nope"_s)}, u"watch: no tag Nope"_s);
    // Steps are numbered from 0, so the fourth one is "step 3"; the three empty steps before it
    // are valid.
    refused(steps({Value(Dict()), Value(Dict()), Value(Dict()), Value(Dict{{u"set"_s, Value(Dict{{u"Nope"_s, Value(1)}})}})}),
            List(), u"step 3: no tag Nope"_s);
    refused(steps({Value(Dict{{u"until"_s, Value(Dict{{u"Ghost"_s, Value(1)}})}})}), List(),
            u"step 0: until: no tag Ghost"_s);
    // Malformed arguments raise std::invalid_argument, not the ToolError used for unknown tags:
    // here a text that is no whole number, a step that is not a dictionary, and a "set" that is a
    // list.
    EXPECT_THROW(ws.simulate(steps({Value(Dict{{u"scans"_s, Value(u"2.5"_s)}})}), List()), std::invalid_argument);
    EXPECT_THROW(ws.simulate(steps({Value(List())}), List()), std::invalid_argument);
    EXPECT_THROW(ws.simulate(steps({Value(Dict{{u"set"_s, Value(List{Value(1)})}})}), List()), std::invalid_argument);

    // scans held between 1 and 2000; texts and fractions made whole.
    const auto time_of = [&](const Value& scans) {
        // At 50 ms a scan, the time reported for the single step shows how many scans it ran: 0
        // and -4 are raised to one scan, and the number 2.9 is cut to two, giving 100 ms.
        return ws.simulate(steps({Value(Dict{{u"scans"_s, scans}})}), List())
            .get(u"results"_s).as_list()[0].as_dict().get(u"sim_time_ms"_s).as_int();
    };
    EXPECT_EQ(time_of(Value(0)), 50);
    EXPECT_EQ(time_of(Value(-4)), 50);
    EXPECT_EQ(time_of(Value(u"3"_s)), 150);
    EXPECT_EQ(time_of(Value(2.9)), 100);
}

TEST(Simulate, OfflineDevicesAndTheComputingTimeLimit)
{
    const Workspace ws = sim_plant();
    const Dict offline = ws.simulate(steps({Value(Dict())}), List{Value(u"Pump.Connected"_s)}, false);
    EXPECT_EQ(offline.get(u"results"_s).as_list()[0].as_dict().get(u"values"_s).as_dict().get(u"Pump.Connected"_s),
              Value(false));

    // A wall clock that has passed the limit after the first step's first
    // scans: the until step ends early, the report ends with "stopped".
    SimulateControl control;
    int reads = 0;
    control.wall_seconds = [&] { return ++reads > 5 ? 31.0 : 0.0; };
    // Nothing sets Start_Cmd, so Done_Flag stays false, and with such a large max_ms it is the
    // clock that ends the step.
    const List results =
        ws.simulate(steps({Value(Dict{{u"until"_s, Value(Dict{{u"Done_Flag"_s, Value(true)}})}, {u"max_ms"_s, Value(1'000'000'000)}}),
                           Value(Dict())}),
                    List(), true, control)
            .get(u"results"_s)
            .as_list();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].as_dict().get(u"until_met"_s), Value(false));
    // A bound instead of an exact time, so the test does not depend on how often the tool reads
    // the clock.
    EXPECT_LT(results[0].as_dict().get(u"after_ms"_s).as_int(), 1000);
    EXPECT_EQ(json_dump_string(results[1], -1), u"{\"stopped\": \"30 s computing-time limit\"}"_s);

    SimulateControl stop;
    stop.stop_requested = [] { return true; };
    const List stopped = ws.simulate(steps({Value(Dict{{u"scans"_s, Value(100)}}), Value(Dict())}), List(), true, stop)
                             .get(u"results"_s)
                             .as_list();
    ASSERT_EQ(stopped.size(), 2);
    // A stop requested from the outset lets no scan run, yet the first step still gets its report;
    // the "stopped" entry then takes the place of the second.
    EXPECT_EQ(stopped[0].as_dict().get(u"sim_time_ms"_s), Value(0));
    EXPECT_TRUE(stopped[1].as_dict().contains(u"stopped"_s));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
