// Projects built from briefs running in the soft PLC: the sample "machine"
// scanned through its modes, its sequence, its alarms and SHUTDOWN, and
// awkward briefs that must still load and run or stop with a message.
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "logic/codegen/st_names.h"

#include "built_plc.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using namespace Qt::Literals::StringLiterals;

BuildResult build_json(const QString& sections)
{
    return build_project(
        json_parse(uR"({"project": {"project_name": "Cell"}, "tags": {"case_style": "Title_Snake"}, )"_s + sections
                   + u'}'),
        u""_s);
}

// The machine cell: inputs arrive on the RIO 1 bits through IO_Mapping,
// outputs leave on its coils.
class BriefMachinePlc : public ::testing::Test {
protected:
    void SetUp() override
    {
        built = build_project(load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/machine")), u""_s);
        const QStringList errors = plc.load(built);
        ASSERT_EQ(errors, QStringList{}) << errors.join(u"\n"_s).toStdString();
        plc.connect(u"RIO_1"_s);
    }
    // The routines read what IO_Mapping copied in the scan before: two
    // scans carry a changed input through to the coils.
    void settle()
    {
        plc.scan();
        plc.scan();
    }
    // Power-up with the door closed, air and the motor feedback on; the
    // alarms latched before the inputs first arrived are reset.
    void power_up()
    {
        for (const int bit : {2, 3, 5, 7, 8})
            input(bit, true);
        input(9, true);
        ASSERT_EQ(plc.engine.run_startup(plc.tags), QStringList{});
        settle();
        plc.press(u"HMI_CMD.Reset"_s);
        plc.scan();
        ASSERT_FALSE(plc.on(u"STATUS.Any_Alarm"_s));
    }
    // Digital input n of the cell (the I/O list's order).
    void input(int bit, bool on) { plc.set(u"RIO_1.DI.Bit"_s + QString::number(bit), on); }
    bool coil(int bit) const { return plc.on(u"RIO_1.DO.Bit"_s + QString::number(bit)); }
    QStringList outputs_on() const
    {
        QStringList out;
        for (const char* m : {"Pusher_Extend", "Pusher_Retract", "Motor_Run", "Clamp_1_Close", "Clamp_2_Close"})
            if (plc.on(u"OUTPUTS."_s + QString::fromLatin1(m)))
                out << QString::fromLatin1(m);
        return out;
    }

    BuildResult built;
    test::BuiltPlc plc;
};

TEST_F(BriefMachinePlc, StartupSelectsManualAndTheFirstScreen)
{
    plc.set(u"HMI.Screen_No"_s, 4);
    plc.set(u"STATUS.Auto_Mode"_s, true);
    EXPECT_EQ(plc.engine.run_startup(plc.tags), QStringList{});
    EXPECT_EQ(plc.number(u"HMI.Screen_No"_s), 1);
    EXPECT_TRUE(plc.on(u"STATUS.Man_Mode"_s));
    EXPECT_FALSE(plc.on(u"STATUS.Auto_Mode"_s));
    plc.scan();
    EXPECT_EQ(plc.number(u"STATUS.Mode_No"_s), 1);
}

TEST_F(BriefMachinePlc, OutputsFollowTheSequenceInAutoAndAlarmsStopIt)
{
    power_up();
    EXPECT_TRUE(plc.on(u"STATUS.Ready"_s));
    plc.press(u"HMI_CMD.Auto_Mode"_s);
    EXPECT_TRUE(plc.on(u"STATUS.Auto_Mode"_s));
    EXPECT_EQ(plc.number(u"STATUS.Mode_No"_s), 2);

    // Warm up starts on Ready in AUTO: its step runs the motor for 5 s.
    settle();
    EXPECT_EQ(plc.number(u"Warm_Up.Step"_s), 10);
    settle();
    EXPECT_EQ(outputs_on(), QStringList{u"Motor_Run"_s});
    EXPECT_TRUE(coil(2));

    // Start: step 10 of the cycle requests the clamp; SEQ_OUT and the
    // ladder pass it on to the coil.
    plc.press(u"HMI_CMD.Start"_s);
    settle();
    settle();
    EXPECT_EQ(plc.number(u"Cycle.Step"_s), 10);
    EXPECT_TRUE(plc.on(u"Cycle_STEP.Clamp"_s));
    EXPECT_TRUE(plc.on(u"SEQ_OUT.Clamp_1_Close"_s));
    EXPECT_EQ(outputs_on(), (QStringList{u"Motor_Run"_s, u"Clamp_1_Close"_s}));
    EXPECT_TRUE(coil(3));

    // The clamp never reports closed: its movement timeout (1 s) raises the
    // alarm, Alarm_Stop sends the sequences to Idle and the outputs drop.
    plc.scan(0.6);
    EXPECT_FALSE(plc.on(u"ALARMS.Clamp_Extend_Timeout"_s));
    plc.scan(0.6);
    settle();
    EXPECT_TRUE(plc.on(u"ALARMS.Clamp_Extend_Timeout"_s));
    EXPECT_TRUE(plc.on(u"STATUS.Any_Alarm"_s));
    EXPECT_TRUE(plc.on(u"STATUS.Alarm_Stop"_s));
    EXPECT_EQ(plc.number(u"Active_Alarm_ID"_s), 7);
    settle();
    EXPECT_EQ(plc.number(u"Cycle.Step"_s), 0);
    // Warm up starts on a level (Ready), which still holds: the stop keeps
    // it in Idle all the same, and its motor stops.
    EXPECT_EQ(plc.number(u"Warm_Up.Step"_s), 0);
    settle();
    EXPECT_EQ(plc.number(u"Warm_Up.Step"_s), 0);
    EXPECT_FALSE(plc.on(u"OUTPUTS.Clamp_1_Close"_s));
    EXPECT_FALSE(plc.on(u"OUTPUTS.Motor_Run"_s));
    EXPECT_FALSE(coil(3));
    EXPECT_FALSE(coil(2));

    // A lower alarm takes the banner's id; the latch holds after the cause.
    input(9, false);
    settle();
    plc.scan();
    EXPECT_TRUE(plc.on(u"ALARMS.Air_Pressure_Low"_s));
    EXPECT_EQ(plc.number(u"Active_Alarm_ID"_s), 1);
    input(9, true);
    settle();
    EXPECT_EQ(plc.number(u"Active_Alarm_ID"_s), 1);

    // RESET clears every alarm.
    plc.press(u"HMI_CMD.Reset"_s);
    plc.scan();
    EXPECT_FALSE(plc.on(u"ALARMS.Air_Pressure_Low"_s));
    EXPECT_FALSE(plc.on(u"ALARMS.Clamp_Extend_Timeout"_s));
    EXPECT_FALSE(plc.on(u"STATUS.Any_Alarm"_s));
    EXPECT_EQ(plc.number(u"Active_Alarm_ID"_s), 0);
}

TEST_F(BriefMachinePlc, ManualCommandsActOnlyInManualAndShutdownSwitchesEverythingOff)
{
    power_up();
    plc.press(u"HMI_CMD.Auto_Mode"_s);
    plc.set(u"MAN_CMD.Pusher_Extend"_s, true);
    settle();
    EXPECT_FALSE(plc.on(u"MAN_CMD.Pusher_Extend"_s));
    EXPECT_FALSE(plc.on(u"OUTPUTS.Pusher_Extend"_s));

    plc.press(u"HMI_CMD.Man_Mode"_s);
    EXPECT_TRUE(plc.on(u"STATUS.Man_Mode"_s));
    plc.set(u"MAN_CMD.Motor_Run"_s, true);
    plc.set(u"MAN_CMD.Pusher_Extend"_s, true);
    settle();
    EXPECT_EQ(outputs_on(), (QStringList{u"Pusher_Extend"_s, u"Motor_Run"_s}));
    EXPECT_TRUE(coil(0));
    // The pusher's sides exclude each other: retract drops extend.
    plc.set(u"MAN_CMD.Pusher_Retract"_s, true);
    settle();
    EXPECT_FALSE(plc.on(u"MAN_CMD.Pusher_Extend"_s));
    EXPECT_EQ(outputs_on(), (QStringList{u"Pusher_Retract"_s, u"Motor_Run"_s}));
    // The manual interlock: the door opens, the commands drop.
    input(8, false);
    settle();
    settle();
    EXPECT_EQ(outputs_on(), QStringList{});

    input(8, true);
    settle();
    plc.set(u"MAN_CMD.Motor_Run"_s, true);
    settle();
    ASSERT_EQ(outputs_on(), QStringList{u"Motor_Run"_s});
    ASSERT_TRUE(coil(2));
    EXPECT_EQ(plc.engine.run_shutdown(plc.tags), QStringList{});
    EXPECT_EQ(outputs_on(), QStringList{});
    for (int bit = 0; bit < 5; ++bit)
        EXPECT_FALSE(coil(bit)) << bit;
}

// The AUTO request of an output reaches the coil; a raw word follows an
// analog output's engineering value.
TEST(BriefBuiltPlc, AnalogOutputScaling)
{
    const BuildResult r = build_json(uR"("io": {"io_list": [{"kind": "AO", "tag": "Speed"}]})"_s);
    test::BuiltPlc plc;
    ASSERT_EQ(plc.load(r), QStringList{});
    plc.set(u"OUTPUTS_ANALOG.Speed"_s, 50.0);
    plc.scan();
    EXPECT_EQ(plc.number(u"AO_RAW.Speed"_s), 13824);
}

TEST(BriefBuiltPlc, AwkwardBriefsLoadAndRun)
{
    // A sequence named with a leading digit is called by its kept name.
    {
        const BuildResult r = build_json(uR"(
            "io": {"io_list": [{"kind": "DO", "tag": "Fill valve"}, {"kind": "DI", "tag": "Full"}]},
            "sequences": {"items": [{"name": "2nd fill", "start_condition": "HMI_CMD.Start",
                                     "steps": [{"name": "Fill", "actions": "Fill_Valve ON",
                                                "transition": "Full"}]}]})"_s);
        QString main;
        for (const Value& rt : r.project.get(u"logic_routines").as_list())
            if (rt.as_dict().get(u"is_main").truthy())
                main = rt.as_dict().get(u"source").to_text();
        EXPECT_TRUE(main.contains(u"\nCALL _2nd_Fill;\n"_s)) << main.toStdString();
        test::BuiltPlc plc;
        ASSERT_EQ(plc.load(r), QStringList{});
        ASSERT_EQ(plc.engine.run_startup(plc.tags), QStringList{});
        plc.scan();
        plc.press(u"HMI_CMD.Auto_Mode"_s);
        plc.press(u"HMI_CMD.Start"_s);
        for (int i = 0; i < 4 && !plc.on(u"OUTPUTS.Fill_Valve"_s); ++i)
            plc.scan();
        EXPECT_TRUE(plc.on(u"OUTPUTS.Fill_Valve"_s));
        EXPECT_EQ(plc.number(u"_2nd_Fill.Step"_s), 10);
    }
    // Start conditions and an interlock that read ALARMS, SEQ_OUT and a
    // sequence's group: Alarms still latches and resets, Seq_Outputs still
    // requests, SHUTDOWN still switches off, though Permissives and
    // Actuators, which run first, only read those groups.
    {
        const BuildResult r = build_json(uR"(
            "io": {"io_list": [{"kind": "DO", "tag": "Pump"}, {"kind": "DI", "tag": "Air ok"},
                               {"kind": "DI", "tag": "Running"}]},
            "control": {"start_conditions": "NOT ALARMS.Air_Low AND Cycle.Step = 0"},
            "alarms": {"items": [{"message": "Air low", "trigger": "NOT Air_Ok"}]},
            "actuators": {"items": [{"name": "Pump", "out_a": "Pump", "fb_a": "Running", "timeout_s": 5,
                                     "manual_interlock": "NOT ALARMS.Air_Low"}]},
            "sequences": {"items": [{"name": "Cycle", "start_condition": "HMI_CMD.Start",
                                     "steps": [{"name": "Run", "actions": "Pump ON", "transition": "Running",
                                                "timeout_s": 2}]}]})"_s);
        for (const QString& t : r.report.todo)
            EXPECT_FALSE(t.contains(u"Air_Low"_s)) << t.toStdString();
        test::BuiltPlc plc;
        ASSERT_EQ(plc.load(r), QStringList{});
        ASSERT_EQ(plc.engine.run_startup(plc.tags), QStringList{});
        plc.scan();
        EXPECT_TRUE(plc.on(u"ALARMS.Air_Low"_s));
        plc.set(u"INPUTS.Air_Ok"_s, true);
        plc.press(u"HMI_CMD.Reset"_s);
        EXPECT_FALSE(plc.on(u"ALARMS.Air_Low"_s));
        plc.scan();
        EXPECT_TRUE(plc.on(u"STATUS.Ready"_s));
        plc.press(u"HMI_CMD.Auto_Mode"_s);
        plc.press(u"HMI_CMD.Start"_s);
        for (int i = 0; i < 4 && !plc.on(u"OUTPUTS.Pump"_s); ++i)
            plc.scan();
        EXPECT_TRUE(plc.on(u"SEQ_OUT.Pump"_s));
        EXPECT_TRUE(plc.on(u"OUTPUTS.Pump"_s));
        // The step times out: the sequence's alarm id, then RESET writes it
        // back to 0.
        plc.scan(2.5);
        plc.scan();
        plc.scan();
        EXPECT_TRUE(plc.on(u"ALARMS.Cycle_Step_Timeout"_s));
        plc.press(u"HMI_CMD.Reset"_s);
        plc.scan();
        EXPECT_EQ(plc.number(u"Cycle.Alarm_ID"_s), 0);
        EXPECT_EQ(plc.engine.run_shutdown(plc.tags), QStringList{});
        EXPECT_FALSE(plc.on(u"OUTPUTS.Pump"_s));
    }
    // A device whose name begins with a digit: its connection flag is read
    // under a name the grammar takes.
    {
        const BuildResult r = build_json(uR"(
            "io": {"devices": [{"name": "2nd RIO", "protocol": "Modbus RTU", "address": "COM2"}],
                   "io_list": [{"kind": "DI", "device": "2nd RIO", "tag": "Go"}]})"_s);
        test::BuiltPlc plc;
        const QStringList errors = plc.load(r);
        ASSERT_EQ(errors, QStringList{}) << errors.join(u"\n"_s).toStdString();
        plc.scan();
        plc.scan();
        EXPECT_TRUE(plc.on(u"STATUS.Any_Alarm"_s));
    }
    // Two actuators of one name: two blocks, two sets of locals.
    {
        const BuildResult r = build_json(uR"(
            "io": {"io_list": [{"kind": "DO", "tag": "A"}, {"kind": "DO", "tag": "B"}]},
            "actuators": {"items": [{"name": "Gate", "out_a": "A", "out_b": "B"},
                                    {"name": "Gate", "out_a": "B", "out_b": "A"}]})"_s);
        test::BuiltPlc plc;
        ASSERT_EQ(plc.load(r), QStringList{});
        ASSERT_EQ(plc.engine.run_startup(plc.tags), QStringList{});
        plc.scan();
        plc.set(u"MAN_CMD.A"_s, true);
        plc.scan();
        plc.scan();
        EXPECT_TRUE(plc.on(u"OUTPUTS.A"_s));
    }
}

TEST(BriefBuiltPlc, EqualRawLimitsStopTheBuildNamingTheRow)
{
    const auto message = [](const QString& io_list) {
        try {
            build_json(u"\"io\": {\"io_list\": ["_s + io_list + u"]}"_s);
        } catch (const logic::codegen::CodegenError& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    // The number counts analog rows; the text "0" is a given limit.
    EXPECT_EQ(message(uR"({"kind": "DI", "tag": "Start"}, {"kind": "AI", "tag": "Level"},
                         {"kind": "AI", "tag": "Tank temp", "raw_min": "0", "raw_max": "0"})"_s),
              u"Analog Input #2: Raw Max must be different from Raw Min. (brief I/O row 'Tank temp', tag "
              u"INPUTS_ANALOG.Tank_Temp)"_s);
    EXPECT_EQ(message(uR"({"kind": "AO", "tag": "Speed", "eng_min": 5, "eng_max": 5})"_s),
              u"Analog Input #1: Raw Max must be different from Raw Min. (brief I/O row 'Speed', tag "
              u"OUTPUTS_ANALOG.Speed)"_s);
}

}  // namespace
}  // namespace hmi::brief
