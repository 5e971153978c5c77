/*
 * Builds the demo project in memory as one ProjectDocument: a tank and pump cell with two screens,
 * a shared master, one popup and the soft PLC code that drives them. Canvas collects widget
 * records, the small helpers fill in their keys, and build_demo_project puts the finished lists
 * into a blank project. The parts meet only by name and number: widgets and routine bindings name
 * tags, buttons name screen and dialog ids, and screens name the master. A renamed tag or changed
 * id therefore has to be followed through widgets, alarms, bindings and the tag list.
 */
#include "demo_builder.h"

#include "project/input_widget_records.h"
#include "project/widget_records.h"

namespace hmi::test {

namespace {

// Stable ids, so a rebuilt demo differs from the shipped one only where the
// demo changed.
QString demo_id(int n)
{
    // The number is padded with zeros to 28 digits, so an id has 32 characters: 101 gives d3e0,
    // then 25 zeros, then 101.
    return QStringLiteral("d3e0%1").arg(n, 28, 10, QLatin1Char('0'));
}

// Collects the widgets of one screen, master or popup and numbers them in the order they are
// added. A widget inserted in the middle shifts the ids of those after it on the same canvas, so
// adding at the end keeps the file's changes small.
struct Canvas {
    List widgets;
    int next = 1;
    // Keeps ids apart between canvases. The bases below are 100 apart, so a canvas has room for
    // 100 widgets: with base 100 the ids run from 101 to 200, and one more would repeat the first
    // id of base 200.
    int id_base = 0;

    // The new record: a handle that aliases the stored one.
    Dict add(QStringView type, int x, int y, int w, int h, const QString& label, const QString& tag = QString())
    {
        // Starting from the type's default record means a caller names only the keys that differ.
        Dict rec = default_widget_record(type);
        rec.set(QStringLiteral("widget_id"), demo_id(id_base + next++));
        rec.set(QStringLiteral("x"), x);
        rec.set(QStringLiteral("y"), y);
        rec.set(QStringLiteral("w"), w);
        rec.set(QStringLiteral("h"), h);
        rec.set(QStringLiteral("label"), label);
        // Without a tag the record keeps whatever tag_name its type's defaults hold, as for
        // titles, captions and screen buttons.
        if (!tag.isEmpty())
            rec.set(QStringLiteral("tag_name"), tag);
        // The record is stored before the callers set their extra keys. That works because rec and
        // the stored value share their data; with a plain copy, later fonts, ranges and button
        // modes would be lost.
        widgets.append(Value(rec));
        return rec;
    }
};

// Sets these keys of a widget record.
void with(Dict record, const Dict& keys)
{
    // Keys that are not listed keep their defaults. The record comes in by value, yet the change
    // reaches the canvas, since the handle still refers to the stored record.
    for (const auto& [key, value] : keys)
        record.set(key, value);
}

// Makes one entry of the project's tag list. An internal tag gets an empty PLC address; any other
// tag would use its own name as the address.
Value tag(const char* name, const char* type, const char* description, bool internal, bool retentive = false)
{
    Dict d{{QStringLiteral("name"), QString::fromLatin1(name)},
           {QStringLiteral("data_type"), QString::fromLatin1(type)},
           {QStringLiteral("plc_address"), internal ? QString() : QString::fromLatin1(name)},
           {QStringLiteral("array_dim"), 1},
           {QStringLiteral("description"), QString::fromLatin1(description)}};
    // The two flags are written only when true, so a plain tag has no such key rather than a false
    // one.
    if (internal)
        d.set(QStringLiteral("internal"), true);
    if (retentive)
        d.set(QStringLiteral("retentive"), true);
    return Value(d);
}

// Maps a routine's VAR_IN_OUT names to project tags, variable first and tag second, for example
// Level to Tank_Level.
Dict bindings(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Dict d;
    for (const auto& [var, t] : pairs)
        d.set(QString::fromLatin1(var), QString::fromLatin1(t));
    return d;
}

// Main runs once per scan and its steps depend on their order. Stop comes after Start, so Stop
// wins when both are pressed. The pump is decided on the level left by the last scan, and
// HighLevel is set last, from the new level. With the pump on, a scan changes the level by 0.2 -
// 0.5 = -0.3. At setpoint 80 the pump thus takes about 100 scans (10 s) down to 50, and the refill
// about 150 scans (15 s). Pressure closes a tenth of its gap each scan: 0.5, 1.05, 1.545 and on
// towards 6.
const char* MAIN_SOURCE = R"(// The pump cell. The inlet valve fills tank T1 and pump P1 empties it.
// Auto: the pump starts when the level reaches the high-level setpoint and
// stops 30 % below it. Start and Stop always act: they switch the cell to
// Manual and start or stop the pump. The inlet closes when the tank is full.
VAR

END_VAR

VAR_IN_OUT
    Level : REAL;
    Pressure : REAL;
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
    AutoMode := FALSE;
    PumpRun := TRUE;
END_IF;
IF StopPB THEN
    AutoMode := FALSE;
    PumpRun := FALSE;
END_IF;
IF AutoMode THEN
    IF Level >= Setpoint THEN
        PumpRun := TRUE;
    ELSIF Level <= Setpoint - 30.0 THEN
        PumpRun := FALSE;
    END_IF;
END_IF;

// 2 % a second in through the valve, 5 % a second out through the pump.
InletOpen := Level < 98.0;
IF InletOpen THEN
    Level := Level + 0.2;
END_IF;
IF PumpRun THEN
    Level := Level - 0.5;
    Pressure := Pressure + (6.0 - Pressure) * 0.1;
    PumpState := 1;
    Cycles := Cycles + 1;
ELSE
    Pressure := Pressure + (0.5 - Pressure) * 0.1;
    PumpState := 0;
END_IF;
Level := LIMIT(0.0, Level, 100.0);
HighLevel := Level >= Setpoint;
)";

// The setpoint tag is retained, so a value above 0 means the cell has run before and its setpoint,
// mode and level are kept. Without the test each start would overwrite the operator's setpoint. A
// setpoint left at 0 counts as a first start too. From 40 the level needs about 200 scans, or 20
// s, to reach 80.
const char* STARTUP_SOURCE = R"(// Runs ONCE when the Runtime starts (Run mode entered),
// before the first scan of Main: a first start gets a setpoint, Auto and a
// part-filled tank.

VAR

END_VAR

VAR_IN_OUT
    Setpoint : REAL;
    AutoMode : BOOL;
    Level : REAL;
END_VAR

IF Setpoint <= 0.0 THEN
    Setpoint := 80.0;
    AutoMode := TRUE;
    Level := 40.0;
END_IF;
)";

// A caption above a display: what it shows and its unit.
void caption(Canvas& c, int x, int y, int w, const QString& text)
{
    Dict label = c.add(u"StaticLabel", x, y, w, 26, text);
    label.set(QStringLiteral("font_size"), 11);
    label.set(QStringLiteral("text_align_h"), QStringLiteral("Left"));
}

// A line of explanation for the operator.
void note(Canvas& c, int x, int y, int w, const QString& text)
{
    Dict label = c.add(u"StaticLabel", x, y, w, 28, text);
    label.set(QStringLiteral("font_size"), 10);
    label.set(QStringLiteral("text_align_h"), QStringLiteral("Left"));
    label.set(QStringLiteral("text_color"), QStringLiteral("#3a4a6a"));
}

}  // namespace

// Starts from a blank project, which already holds the logic routines, and replaces its grid,
// dialogs, masters, screens, tags, connection and routine sources. Each canvas is filled before
// its widget list goes into the document.
ProjectDocument build_demo_project()
{
    ProjectDocument doc = blank_project(List());

    // The screens fill a 1280 x 800 panel in Run mode: 35 x 27 zones of
    // 35 x 25 px from (40, 26), under the screen bar and clear of the power
    // button in the bottom-right corner.
    doc.set(u"screen_grid", Dict{{QStringLiteral("zone_cols"), 35},
                                 {QStringLiteral("zone_rows"), 27},
                                 {QStringLiteral("zone_w"), 35},
                                 {QStringLiteral("zone_h"), 25},
                                 {QStringLiteral("auto_display_sizing"), false},
                                 {QStringLiteral("manual_scale"), 1.0},
                                 {QStringLiteral("hmi_model_name"), QString()}});

    // The master: a title bar with the screen buttons.
    Canvas master{List(), 1, 100};
    {
        // As wide as the zone grid, 35 x 35 = 1225 px, so the bar ends at x = 1265. The banner and
        // the screen buttons sit inside its height.
        Dict title = master.add(u"StaticLabel", 40, 26, 1225, 50, QStringLiteral("Tornelo Demo Cell"));
        title.set(QStringLiteral("font_size"), 18);
        title.set(QStringLiteral("font_bold"), true);
        title.set(QStringLiteral("text_align_h"), QStringLiteral("Left"));
        title.set(QStringLiteral("text_color"), QStringLiteral("#ffffff"));
        title.set(QStringLiteral("show_frame"), true);
        title.set(QStringLiteral("color_default"), QStringLiteral("#2a3f63"));
        int x = 935;
        // The numbers are the screen_id values given to the screens further down. std::pair turns
        // both literals into const char*, so the two pairs share one type, as the braced list
        // requires.
        for (const auto& [id, name] : {std::pair{1, "Overview"}, std::pair{2, "Pump Station"}}) {
            Dict b = master.add(u"PushButton", x, 32, 150, 38, QString::fromLatin1(name));
            b.set(QStringLiteral("button_mode"), BUTTON_MODE_SCREEN.toString());
            b.set(QStringLiteral("target_screen_id"), id);
            // 150 px of button and a 10 px gap: the buttons start at 935 and 1095, the second
            // ending at 1245 within the title bar.
            x += 160;
        }
        // On every screen: a warning that flashes while the tank is at or
        // above its high-level setpoint; a tap lists the occurrences.
        Dict banner = master.add(u"AlarmBannerWidget", 880, 31, 48, 40, QStringLiteral("Tank Alarms"));
        // The demo test finds this widget by its type and compares the message with the first log
        // entry, so a new wording has to be changed there too.
        banner.set(QStringLiteral("alarms"),
                   List{Value(Dict{{QStringLiteral("tag"), QStringLiteral("High_Level")},
                                   {QStringLiteral("condition"), QStringLiteral("1")},
                                   {QStringLiteral("message"), QStringLiteral("Tank T1 high level")},
                                   {QStringLiteral("priority"), QStringLiteral("High")},
                                   {QStringLiteral("group"), QStringLiteral("Tank T1")}})});
    }

    // Shared ranges, laid over the widget defaults by with(), so that displays of one value agree
    // on scale and decimals.
    const Dict percent{{QStringLiteral("tag_min"), 0.0}, {QStringLiteral("tag_max"), 100.0},
                       {QStringLiteral("units"), QStringLiteral("%")}, {QStringLiteral("decimals"), 1}};
    // Main moves the pressure between 0.5 and 6 bar, which leaves the upper part of the 0 to 10
    // scale free.
    const Dict bar{{QStringLiteral("tag_min"), 0.0}, {QStringLiteral("tag_max"), 10.0},
                   {QStringLiteral("units"), QStringLiteral("bar")}, {QStringLiteral("decimals"), 1}};
    // The upper end is the largest DINT, matching the type of Pump_Cycles.
    const Dict count{{QStringLiteral("tag_min"), 0.0}, {QStringLiteral("tag_max"), 2147483647.0},
                     {QStringLiteral("decimals"), 0}};

    // Overview: the tank, the valve that fills it and the pump that empties it.
    Canvas overview{List(), 1, 200};
    with(overview.add(u"TankWidget", 60, 130, 220, 340, QStringLiteral("Tank T1"), QStringLiteral("Tank_Level")),
         percent);
    caption(overview, 60, 490, 220, QStringLiteral("Tank level (%)"));
    with(overview.add(u"NumericDisplay", 60, 520, 220, 60, QStringLiteral("Tank level"), QStringLiteral("Tank_Level")),
         percent);
    overview.add(u"Indicator", 60, 600, 220, 44, QStringLiteral("High level"), QStringLiteral("High_Level"));

    overview.add(u"ValveWidget", 360, 130, 110, 110, QStringLiteral("Inlet valve"), QStringLiteral("Inlet_Open"));
    overview.add(u"Indicator", 340, 260, 200, 44, QStringLiteral("Inlet open"), QStringLiteral("Inlet_Open"));
    // The pipe runs from the tank's right edge (60 + 220 = 280) to the pump's left edge at 520,
    // and the second one starts at the pump's right edge, 670. Moving the tank or the pump means
    // moving the pipes as well.
    overview.add(u"PipeWidget", 280, 420, 240, 26, QString(), QStringLiteral("Pump_Run"));
    overview.add(u"MotorWidget", 520, 360, 150, 150, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));
    // The target is the dialog_id of the popup built below.
    with(overview.add(u"PushButton", 520, 530, 150, 50, QStringLiteral("Pump P1\u2026")),
         {{QStringLiteral("button_mode"), BUTTON_MODE_DIALOG.toString()}, {QStringLiteral("target_dialog_id"), 1}});
    overview.add(u"PipeWidget", 670, 420, 120, 26, QString(), QStringLiteral("Pump_Run"));

    with(overview.add(u"Gauge", 800, 130, 240, 240, QStringLiteral("Line pressure"), QStringLiteral("Line_Pressure")),
         bar);
    caption(overview, 800, 390, 240, QStringLiteral("Line pressure (bar)"));
    with(overview.add(u"NumericDisplay", 800, 420, 240, 60, QStringLiteral("Line pressure"),
                      QStringLiteral("Line_Pressure")),
         bar);
    // The tag counts scans, not seconds: 600 stands for one minute of pumping. The caption holds
    // only while the scan time stays at 100 ms.
    caption(overview, 800, 500, 240, QStringLiteral("Pump run time (scans of 0.1 s)"));
    with(overview.add(u"NumericDisplay", 800, 530, 240, 60, QStringLiteral("Pump run time"),
                      QStringLiteral("Pump_Cycles")),
         count);

    overview.add(u"Indicator", 1080, 130, 170, 44, QStringLiteral("Auto mode"), QStringLiteral("Auto_Mode"));
    overview.add(u"Indicator", 1080, 190, 170, 44, QStringLiteral("Pump running"), QStringLiteral("Pump_Run"));
    note(overview, 60, 650, 1100, QStringLiteral("The valve fills the tank and the pump empties it. In Auto the pump "
                                                "starts at the setpoint and stops 30 % below it."));
    note(overview, 60, 676, 1100, QStringLiteral("Pump Station sets the setpoint and starts or stops the pump by hand."));
    // The tank level's history: sampled in the background, so it keeps
    // growing while Pump Station is shown. Its right edge lines up with the
    // lamps above, clear of the screen's edge.
    with(overview.add(u"TrendChart", 1060, 250, 190, 380, QStringLiteral("Tank level"), QStringLiteral("Tank_Level")),
         {{QStringLiteral("time_span_sec"), 120.0},
          {QStringLiteral("sample_interval_ms"), 250},
          {QStringLiteral("x_samples"), 480},
          {QStringLiteral("history_multiplier"), 2.0},
          {QStringLiteral("y_min"), 0.0},
          {QStringLiteral("y_max"), 100.0},
          {QStringLiteral("y_label"), QStringLiteral("%")},
          {QStringLiteral("curves"),
           List{Value(Dict{{QStringLiteral("tag_name"), QStringLiteral("Tank_Level")},
                           {QStringLiteral("label"), QStringLiteral("Level")},
                           {QStringLiteral("color"), QStringLiteral("#1a56b0")},
                           {QStringLiteral("visible"), true}})}}});

    // Pump Station: what the operator sets.
    Canvas station{List(), 1, 300};
    // Start and Stop have to drop back to false on release. Main reads them on every scan, and
    // either one left true would keep clearing AutoMode, so Auto could not be switched on again.
    const Dict momentary{{QStringLiteral("button_mode"), BUTTON_MODE_MOMENTARY.toString()}};
    caption(station, 60, 100, 200, QStringLiteral("Pump P1"));
    with(station.add(u"PushButton", 60, 130, 200, 70, QStringLiteral("Start"), QStringLiteral("Start_PB")), momentary);
    with(station.add(u"PushButton", 60, 215, 200, 70, QStringLiteral("Stop"), QStringLiteral("Stop_PB")), momentary);
    caption(station, 60, 305, 200, QStringLiteral("Auto mode"));
    // The switch and Main both write this tag. Main only ever clears it, so after a Start or Stop
    // this switch is the way back to Auto.
    station.add(u"ToggleSwitchWidget", 60, 335, 200, 60, QStringLiteral("Auto"), QStringLiteral("Auto_Mode"));
    // One sentence split over two labels to fit the width; the second sits one label height (28
    // px) lower.
    note(station, 60, 410, 520, QStringLiteral("Start or Stop switches the cell to Manual. In Auto the pump"));
    note(station, 60, 438, 520, QStringLiteral("follows the level; switch Auto on again to hand it back."));

    station.add(u"Indicator", 320, 130, 220, 44, QStringLiteral("Auto mode"), QStringLiteral("Auto_Mode"));
    station.add(u"Indicator", 320, 190, 220, 44, QStringLiteral("Pump running"), QStringLiteral("Pump_Run"));
    station.add(u"Indicator", 320, 250, 220, 44, QStringLiteral("Inlet open"), QStringLiteral("Inlet_Open"));
    station.add(u"MotorWidget", 600, 130, 160, 160, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));

    caption(station, 820, 100, 420, QStringLiteral("High-level setpoint (%)"));
    with(station.add(u"SliderWidget", 820, 130, 420, 80, QStringLiteral("High-level setpoint"),
                     QStringLiteral("Level_SP")),
         percent);
    caption(station, 820, 230, 200, QStringLiteral("Setpoint (%)"));
    with(station.add(u"NumericDisplay", 820, 260, 200, 60, QStringLiteral("Setpoint"), QStringLiteral("Level_SP")),
         percent);
    caption(station, 1040, 230, 200, QStringLiteral("Tank level (%)"));
    with(station.add(u"NumericDisplay", 1040, 260, 200, 60, QStringLiteral("Tank level"), QStringLiteral("Tank_Level")),
         percent);
    with(station.add(u"TankWidget", 1040, 340, 200, 300, QStringLiteral("Tank T1"), QStringLiteral("Tank_Level")),
         percent);

    // The pump's popup: a window of its own over the screen, with a title
    // band, its state, start and stop, and a close button.
    Canvas popup{List(), 1, 400};
    {
        // Popup positions count from the dialog's own corner, not the panel's. The band has the
        // dialog's full width of 380, and the lowest row ends at 230 of its 250 px height.
        Dict title = popup.add(u"StaticLabel", 0, 0, 380, 36, QStringLiteral("Pump P1"));
        title.set(QStringLiteral("font_size"), 13);
        title.set(QStringLiteral("font_bold"), true);
        title.set(QStringLiteral("text_color"), QStringLiteral("#ffffff"));
        title.set(QStringLiteral("show_frame"), true);
        title.set(QStringLiteral("color_default"), QStringLiteral("#2a3f63"));
    }
    popup.add(u"MotorWidget", 20, 56, 120, 120, QStringLiteral("Pump P1"), QStringLiteral("Pump_State"));
    popup.add(u"Indicator", 20, 190, 120, 40, QStringLiteral("Running"), QStringLiteral("Pump_Run"));
    // These buttons write the same tags as those on Pump Station, so Main needs no extra logic for
    // the popup.
    with(popup.add(u"PushButton", 170, 56, 190, 50, QStringLiteral("Start"), QStringLiteral("Start_PB")), momentary);
    with(popup.add(u"PushButton", 170, 120, 190, 50, QStringLiteral("Stop"), QStringLiteral("Stop_PB")), momentary);
    with(popup.add(u"PushButton", 170, 190, 190, 40, QStringLiteral("Close")),
         {{QStringLiteral("button_mode"), BUTTON_MODE_CLOSE_DIALOG.toString()}});
    doc.set(u"dialogs", List{Value(Dict{{QStringLiteral("dialog_id"), 1},
                                        {QStringLiteral("name"), QStringLiteral("Pump P1")},
                                        {QStringLiteral("width"), 380},
                                        {QStringLiteral("height"), 250},
                                        {QStringLiteral("canvas"),
                                         Dict{{QStringLiteral("widgets"), popup.widgets},
                                              {QStringLiteral("background_color"), QStringLiteral("#e6ecf7")}}}})});

    // Both screens refer to this master_id, which is how the title bar, the screen buttons and the
    // alarm banner appear on each.
    doc.set(u"masters", List{Value(Dict{{QStringLiteral("master_id"), 1},
                                        {QStringLiteral("name"), QStringLiteral("Cell Frame")},
                                        {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), master.widgets}}}})});
    const auto screen = [](int id, const char* name, const Canvas& c) {
        return Value(Dict{{QStringLiteral("screen_id"), id},
                          {QStringLiteral("name"), QString::fromLatin1(name)},
                          {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), c.widgets},
                                                          {QStringLiteral("background_color"), QStringLiteral("#f0f2f7")}}},
                          {QStringLiteral("master_id"), 1}});
    };
    doc.set(u"screens", List{screen(1, "Overview", overview), screen(2, "Pump Station", station)});

    // Main binds each of these tags once, and the types have to match its VAR_IN_OUT block. Four
    // are retained: level, mode, setpoint and run count, the setpoint being what the startup
    // routine tests. The run count is a DINT because an INT would end at 32767 scans, about 55
    // minutes of pumping.
    doc.set(u"tags", List{
                         tag("Tank_Level", "REAL", "Tank T1 level, %", true, true),
                         tag("Line_Pressure", "REAL", "Line pressure after pump P1, bar", true),
                         tag("Start_PB", "BOOL", "Start button: starts the pump, switches to Manual", true),
                         tag("Stop_PB", "BOOL", "Stop button: stops the pump, switches to Manual", true),
                         tag("Auto_Mode", "BOOL", "Auto: the pump follows the level", true, true),
                         tag("Level_SP", "REAL", "High-level setpoint, %", true, true),
                         tag("Pump_Run", "BOOL", "Pump P1 running", true),
                         tag("Pump_State", "INT", "Pump P1: 0 stopped, 1 running, 2 fault", true),
                         tag("High_Level", "BOOL", "Tank at or above the setpoint", true),
                         tag("Inlet_Open", "BOOL", "Inlet valve open", true),
                         tag("Pump_Cycles", "DINT", "Scans with the pump running (0.1 s each)", true, true),
                     });

    // The simulator is the main connection, so the demo needs no device;
    // the soft PLC computes the whole cell.
    doc.set(u"plc_connection",
            Dict{{QStringLiteral("driver_type"), QStringLiteral("simulator")},
                 {QStringLiteral("kwargs"), Dict{{QStringLiteral("sim_tag_map"), Dict()}}},
                 {QStringLiteral("imported_file_path"), QString()},
                 {QStringLiteral("plc_name"), QStringLiteral("Demo simulator")}});

    // The routines come from the blank project and are found by flag or role, not by name. Their
    // other keys stay as they are, and so does any routine that is neither Main nor startup.
    List routines = doc.list(u"logic_routines");
    for (Value& r : routines) {
        Dict rec = r.as_dict();
        // The type is checked first, so a record whose is_main is not a bool goes on to the
        // startup test instead of being read as one.
        if (rec.get(u"is_main").is_bool() && rec.get(u"is_main").as_bool()) {
            rec.set(QStringLiteral("source"), QString::fromUtf8(MAIN_SOURCE));
            // Every variable in the source's VAR_IN_OUT block has its pair here; a variable added
            // to the source needs one too.
            rec.set(QStringLiteral("var_bindings"),
                    bindings({{"Level", "Tank_Level"}, {"Pressure", "Line_Pressure"}, {"Setpoint", "Level_SP"},
                              {"StartPB", "Start_PB"}, {"StopPB", "Stop_PB"}, {"AutoMode", "Auto_Mode"},
                              {"PumpRun", "Pump_Run"}, {"PumpState", "Pump_State"}, {"HighLevel", "High_Level"},
                              {"InletOpen", "Inlet_Open"}, {"Cycles", "Pump_Cycles"}}));
        } else if (rec.get(u"system_role") == Value(QStringLiteral("startup"))) {
            rec.set(QStringLiteral("source"), QString::fromUtf8(STARTUP_SOURCE));
            rec.set(QStringLiteral("var_bindings"),
                    bindings({{"Setpoint", "Level_SP"}, {"AutoMode", "Auto_Mode"}, {"Level", "Tank_Level"}}));
        }
    }
    // Puts the edited list back into the document, after both routines have been filled in.
    doc.set(u"logic_routines", routines);
    // The amounts in Main are per scan and assume ten scans a second: 0.2 a scan is 2 % a second.
    // Another scan time would change the speed of the cell and make the run time caption wrong.
    doc.set(u"logic_scan_ms", 100);
    return doc;
}

}  // namespace hmi::test
