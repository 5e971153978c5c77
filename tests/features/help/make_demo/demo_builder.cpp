#include "demo_builder.h"

#include "project/input_widget_records.h"
#include "project/widget_records.h"

namespace hmi::test {

namespace {

// Stable ids, so a rebuilt demo differs from the shipped one only where the
// demo changed.
QString demo_id(int n)
{
    return QStringLiteral("d3e0%1").arg(n, 28, 10, QLatin1Char('0'));
}

struct Canvas {
    List widgets;
    int next = 1;
    int id_base = 0;

    // The new record: a handle that aliases the stored one.
    Dict add(QStringView type, int x, int y, int w, int h, const QString& label, const QString& tag = QString())
    {
        Dict rec = default_widget_record(type);
        rec.set(QStringLiteral("widget_id"), demo_id(id_base + next++));
        rec.set(QStringLiteral("x"), x);
        rec.set(QStringLiteral("y"), y);
        rec.set(QStringLiteral("w"), w);
        rec.set(QStringLiteral("h"), h);
        rec.set(QStringLiteral("label"), label);
        if (!tag.isEmpty())
            rec.set(QStringLiteral("tag_name"), tag);
        widgets.append(Value(rec));
        return rec;
    }
};

// Sets these keys of a widget record.
void with(Dict record, const Dict& keys)
{
    for (const auto& [key, value] : keys)
        record.set(key, value);
}

Value tag(const char* name, const char* type, const char* description, bool internal, bool retentive = false)
{
    Dict d{{QStringLiteral("name"), QString::fromLatin1(name)},
           {QStringLiteral("data_type"), QString::fromLatin1(type)},
           {QStringLiteral("plc_address"), internal ? QString() : QString::fromLatin1(name)},
           {QStringLiteral("array_dim"), 1},
           {QStringLiteral("description"), QString::fromLatin1(description)}};
    if (internal)
        d.set(QStringLiteral("internal"), true);
    if (retentive)
        d.set(QStringLiteral("retentive"), true);
    return Value(d);
}

Dict bindings(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Dict d;
    for (const auto& [var, t] : pairs)
        d.set(QString::fromLatin1(var), QString::fromLatin1(t));
    return d;
}

const char* MAIN_SOURCE = R"(// The pump cell: a start/stop latch, and in Auto the pump fills the tank
// up to the high-level setpoint.
VAR

END_VAR

VAR_IN_OUT
    Level : REAL;
    Setpoint : REAL;
    StartPB : BOOL;
    StopPB : BOOL;
    AutoMode : BOOL;
    PumpRun : BOOL;
    PumpState : INT;
    HighLevel : BOOL;
    InletOpen : BOOL;
    Cycles : DINT;
END_VAR

IF StartPB THEN
    PumpRun := TRUE;
END_IF;
IF StopPB THEN
    PumpRun := FALSE;
END_IF;
IF AutoMode THEN
    PumpRun := Level < Setpoint;
END_IF;
HighLevel := Level >= Setpoint;
InletOpen := PumpRun;
IF PumpRun THEN
    PumpState := 1;
    Cycles := Cycles + 1;
ELSE
    PumpState := 0;
END_IF;
)";

const char* STARTUP_SOURCE = R"(// Runs ONCE when the Runtime starts (Run mode entered),
// before the first scan of Main: a first start gets a setpoint and Auto.

VAR

END_VAR

VAR_IN_OUT
    Setpoint : REAL;
    AutoMode : BOOL;
END_VAR

IF Setpoint <= 0.0 THEN
    Setpoint := 70.0;
    AutoMode := TRUE;
END_IF;
)";

}  // namespace

ProjectDocument build_demo_project()
{
    ProjectDocument doc = blank_project(List());

    // The master: a title bar with the screen buttons.
    Canvas master{List(), 1, 100};
    {
        Dict title = master.add(u"StaticLabel", 10, 0, 430, 40, QStringLiteral("Tornelo Demo Cell"));
        title.set(QStringLiteral("font_size"), 16);
        title.set(QStringLiteral("font_bold"), true);
        title.set(QStringLiteral("text_align_h"), QStringLiteral("Left"));
        int x = 455;
        for (const auto& [id, name] : {std::pair{1, "Overview"}, std::pair{2, "Pump Station"}}) {
            Dict b = master.add(u"PushButton", x, 5, 135, 30, QString::fromLatin1(name));
            b.set(QStringLiteral("button_mode"), BUTTON_MODE_SCREEN.toString());
            b.set(QStringLiteral("target_screen_id"), id);
            x += 140;
        }
    }

    // Overview: the tank, the pump and the line.
    Canvas overview{List(), 1, 200};
    const Dict percent{{QStringLiteral("tag_min"), 0.0}, {QStringLiteral("tag_max"), 100.0},
                       {QStringLiteral("units"), QStringLiteral("%")}, {QStringLiteral("decimals"), 1}};
    with(overview.add(u"TankWidget", 35, 60, 140, 220, QStringLiteral("Tank T1"), QStringLiteral("Tank_Level")), percent);
    with(overview.add(u"NumericDisplay", 35, 300, 140, 60, QStringLiteral("Level"), QStringLiteral("Tank_Level")), percent);
    overview.add(u"Indicator", 35, 370, 140, 40, QStringLiteral("High level"), QStringLiteral("High_Level"));
    overview.add(u"PipeWidget", 175, 240, 140, 24, QString(), QStringLiteral("Pump_Run"));
    overview.add(u"ValveWidget", 315, 210, 80, 80, QStringLiteral("Inlet valve"), QStringLiteral("Inlet_Open"));
    overview.add(u"MotorWidget", 420, 190, 120, 120, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));
    with(overview.add(u"Gauge", 560, 60, 160, 160, QStringLiteral("Line pressure"), QStringLiteral("Line_Pressure")),
         {{QStringLiteral("tag_min"), 0.0}, {QStringLiteral("tag_max"), 10.0}, {QStringLiteral("units"), QStringLiteral("bar")}});
    overview.add(u"StaticLabel", 560, 240, 160, 25, QStringLiteral("Scans with the pump on"));
    with(overview.add(u"NumericDisplay", 560, 270, 160, 60, QStringLiteral("Pump scans"), QStringLiteral("Pump_Cycles")),
         {{QStringLiteral("decimals"), 0}});
    with(overview.add(u"PushButton", 420, 330, 120, 40, QStringLiteral("Pump P1\u2026")),
         {{QStringLiteral("button_mode"), BUTTON_MODE_DIALOG.toString()}, {QStringLiteral("target_dialog_id"), 1}});

    // Pump Station: what the operator sets.
    Canvas station{List(), 1, 300};
    const Dict momentary{{QStringLiteral("button_mode"), BUTTON_MODE_MOMENTARY.toString()}};
    with(station.add(u"PushButton", 35, 70, 140, 60, QStringLiteral("Start"), QStringLiteral("Start_PB")), momentary);
    with(station.add(u"PushButton", 35, 145, 140, 60, QStringLiteral("Stop"), QStringLiteral("Stop_PB")), momentary);
    station.add(u"ToggleSwitchWidget", 35, 230, 140, 60, QStringLiteral("Auto"), QStringLiteral("Auto_Mode"));
    with(station.add(u"SliderWidget", 210, 70, 300, 70, QStringLiteral("High-level setpoint"), QStringLiteral("Level_SP")),
         percent);
    with(station.add(u"NumericDisplay", 530, 70, 160, 60, QStringLiteral("Setpoint"), QStringLiteral("Level_SP")), percent);
    station.add(u"Indicator", 210, 170, 140, 40, QStringLiteral("Pump running"), QStringLiteral("Pump_Run"));
    station.add(u"MotorWidget", 380, 160, 110, 110, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));
    station.add(u"ConveyorWidget", 210, 300, 480, 50, QStringLiteral("Outfeed"), QStringLiteral("Pump_Run"));
    with(station.add(u"NumericDisplay", 530, 160, 160, 60, QStringLiteral("Level"), QStringLiteral("Tank_Level")), percent);


    // The pump's popup: its state, start and stop, and a close button.
    Canvas popup{List(), 1, 400};
    popup.add(u"MotorWidget", 20, 20, 120, 120, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));
    with(popup.add(u"PushButton", 170, 20, 160, 50, QStringLiteral("Start"), QStringLiteral("Start_PB")), momentary);
    with(popup.add(u"PushButton", 170, 85, 160, 50, QStringLiteral("Stop"), QStringLiteral("Stop_PB")), momentary);
    with(popup.add(u"PushButton", 170, 180, 160, 40, QStringLiteral("Close")),
         {{QStringLiteral("button_mode"), BUTTON_MODE_CLOSE_DIALOG.toString()}});
    doc.set(u"dialogs", List{Value(Dict{{QStringLiteral("dialog_id"), 1},
                                        {QStringLiteral("name"), QStringLiteral("Pump P1")},
                                        {QStringLiteral("width"), 360},
                                        {QStringLiteral("height"), 240},
                                        {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), popup.widgets}}}})});

    doc.set(u"masters", List{Value(Dict{{QStringLiteral("master_id"), 1},
                                        {QStringLiteral("name"), QStringLiteral("Cell Frame")},
                                        {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), master.widgets}}}})});
    const auto screen = [](int id, const char* name, const Canvas& c) {
        return Value(Dict{{QStringLiteral("screen_id"), id},
                          {QStringLiteral("name"), QString::fromLatin1(name)},
                          {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), c.widgets}}},
                          {QStringLiteral("master_id"), 1}});
    };
    doc.set(u"screens", List{screen(1, "Overview", overview), screen(2, "Pump Station", station)});

    doc.set(u"tags", List{
                         tag("Tank_Level", "REAL", "Tank T1 level, % (simulated)", false),
                         tag("Line_Pressure", "REAL", "Line pressure, bar (simulated)", false),
                         tag("Start_PB", "BOOL", "Start button", true),
                         tag("Stop_PB", "BOOL", "Stop button", true),
                         tag("Auto_Mode", "BOOL", "Auto: the pump follows the level", true, true),
                         tag("Level_SP", "REAL", "High-level setpoint, %", true, true),
                         tag("Pump_Run", "BOOL", "Pump P1 running", true),
                         tag("Pump_State", "INT", "Pump P1: 0 stopped, 1 running, 2 fault", true),
                         tag("High_Level", "BOOL", "Tank at or above the setpoint", true),
                         tag("Inlet_Open", "BOOL", "Inlet valve open", true),
                         tag("Pump_Cycles", "DINT", "Scans with the pump running", true, true),
                     });

    // The simulator is the main connection: the level rises and falls over a
    // minute, the pressure over twenty seconds.
    doc.set(u"plc_connection",
            Dict{{QStringLiteral("driver_type"), QStringLiteral("simulator")},
                 {QStringLiteral("kwargs"),
                  Dict{{QStringLiteral("sim_tag_map"),
                        Dict{{QStringLiteral("Tank_Level"), QStringLiteral("sim:sine:5:95:60")},
                             {QStringLiteral("Line_Pressure"), QStringLiteral("sim:sine:2:8:20")}}}}},
                 {QStringLiteral("imported_file_path"), QString()},
                 {QStringLiteral("plc_name"), QStringLiteral("Demo simulator")}});

    List routines = doc.list(u"logic_routines");
    for (Value& r : routines) {
        Dict rec = r.as_dict();
        if (rec.get(u"is_main").is_bool() && rec.get(u"is_main").as_bool()) {
            rec.set(QStringLiteral("source"), QString::fromUtf8(MAIN_SOURCE));
            rec.set(QStringLiteral("var_bindings"),
                    bindings({{"Level", "Tank_Level"}, {"Setpoint", "Level_SP"}, {"StartPB", "Start_PB"},
                              {"StopPB", "Stop_PB"}, {"AutoMode", "Auto_Mode"}, {"PumpRun", "Pump_Run"},
                              {"PumpState", "Pump_State"}, {"HighLevel", "High_Level"}, {"InletOpen", "Inlet_Open"},
                              {"Cycles", "Pump_Cycles"}}));
        } else if (rec.get(u"system_role") == Value(QStringLiteral("startup"))) {
            rec.set(QStringLiteral("source"), QString::fromUtf8(STARTUP_SOURCE));
            rec.set(QStringLiteral("var_bindings"), bindings({{"Setpoint", "Level_SP"}, {"AutoMode", "Auto_Mode"}}));
        }
    }
    doc.set(u"logic_routines", routines);
    doc.set(u"logic_scan_ms", 100);
    return doc;
}

}  // namespace hmi::test
