/*
 * Holds the instruction palette of the Structured Text editor: tables of functions, function
 * blocks and statements, with help texts and the text each entry inserts. catalogue_tables fills
 * the raw tables, catalogue_problem compares their names with the runtime library's, and
 * build_insert_templates derives the insertable statements after the check has passed. The result
 * is built once, on first use, and shared read-only through instruction_catalogue, with
 * catalogue_error telling why it is empty. The remaining functions are independent of that state:
 * they describe a project's own function blocks, word the palette rows and tooltips, and plan
 * where inserted text and its selection go.
 */
#include "logic/editing/instruction_catalogue.h"

#include "logic/st/parser.h"
#include "logic/stdlib/datetime_functions.h"
#include "logic/stdlib/numeric_functions.h"
#include "logic/stdlib/standard_library.h"
#include "logic/stdlib/string_functions.h"

#include <QSet>

namespace hmi::logic {

namespace {

QString L(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// One row of the help table as plain pointers to string literals, which live as long as the
// program, so the table allocates nothing until catalogue_tables turns the rows into HTML.
struct HelpRow {
    // Key of the finished help text. It has to equal the name of a palette entry letter for letter
    // ("MC_Power", not "MC_POWER"), because catalogue_problem compares the two sets of names
    // exactly.
    const char* name;
    const char* syntax;
    // Goes into the help page as markup, so a literal angle bracket or ampersand is written as an
    // entity, as LINE_VALUE's row does for its greater-than sign.
    const char* description;
    // May span several lines: help_html sets it as preformatted text, where line breaks and
    // leading blanks are kept, so the indentation in the literal is what the reader sees.
    const char* example;
};

constexpr char kRuntimeOnly[] = " HMI runtime only -- not translated by the Studio 5000 / TIA Portal exports.";

// Descriptions may carry inline markup; syntax lines and examples carry none.
const HelpRow kHelp[] = {
    {"LEN", "LEN(IN : STRING) : INT", "Returns the number of characters in a STRING.", "N := LEN('Hello');\n// N = 5"},
    {"CONCAT", "CONCAT(a : STRING, b : STRING) : STRING",
     "Joins <b>b</b> to the end of <b>a</b> and returns the combined STRING.",
     "Msg := CONCAT('Pump ', 'running');\n// Msg = 'Pump running'"},
    {"MID", "MID(IN : STRING, start : INT, length : INT) : STRING",
     "Returns <b>length</b> characters of <b>IN</b> starting at the 1-based position <b>start</b>. Characters past "
     "the end of IN are simply not there, so the result may be shorter.",
     "Part := MID('ABCDEF', 2, 3);\n// Part = 'BCD'"},
    {"LEFT", "LEFT(IN : STRING, length : INT) : STRING",
     "Returns the first <b>length</b> characters of <b>IN</b> (all of IN when it is shorter, '' for a length of 0 "
     "or less).",
     "Code := LEFT('AB-1234', 2);\n// Code = 'AB'"},
    {"RIGHT", "RIGHT(IN : STRING, length : INT) : STRING",
     "Returns the last <b>length</b> characters of <b>IN</b> (all of IN when it is shorter, '' for a length of 0 "
     "or less).",
     "Num := RIGHT('AB-1234', 4);\n// Num = '1234'"},
    {"FIND", "FIND(IN : STRING, sub : STRING) : INT",
     "Returns the 1-based position of the first occurrence of <b>sub</b> in <b>IN</b>, or 0 when it does not occur.",
     "Pos := FIND('Tank-A', '-');\n// Pos = 5"},
    {"DELETE", "DELETE(IN : STRING, start : INT, length : INT) : STRING",
     "Removes <b>length</b> characters from <b>IN</b> starting at the 1-based position <b>start</b>, returning "
     "what's left. Argument order here matches this table's own MID(IN, start, length) -- note the IEC 61131-3 "
     "standard itself orders DELETE's arguments as (IN, length, position) instead.",
     "Rest := DELETE('ABCDEF', 2, 3);\n// Rest = 'AEF'"},
    {"LINE_VALUE", "LINE_VALUE(IN : STRING, label : STRING [, index : INT]) : STRING",
     "For multi-line text (e.g. a device status dump): finds the first occurrence of <b>label</b> and returns the "
     "rest of THAT line, with spaces trimmed. With <b>index</b> &gt; 0, returns only the Nth space-separated word of "
     "it instead (1-based). Returns '' when the label or word isn't found (never faults) -- check for '' before "
     "STRING_TO_REAL. The label is case-sensitive; include the ':' so it can only match one line.",
     "Temp := LINE_VALUE(Status, 'Temp:');\n// Status line 'Temp: 21.5 C' gives Temp = '21.5 C'\n"
     "Val := LINE_VALUE(Status, 'Temp:', 1);\n// Val = '21.5'"},
    {"SINT_TO_STRING", "SINT_TO_STRING(v : SINT) : STRING", "Returns the decimal text of the integer <b>v</b>.",
     "S := SINT_TO_STRING(-12);\n// S = '-12'"},
    {"INT_TO_STRING", "INT_TO_STRING(v : INT) : STRING", "Returns the decimal text of the integer <b>v</b>.",
     "S := INT_TO_STRING(42);\n// S = '42'"},
    {"DINT_TO_STRING", "DINT_TO_STRING(v : DINT) : STRING", "Returns the decimal text of the integer <b>v</b>.",
     "S := DINT_TO_STRING(100000);\n// S = '100000'"},
    {"REAL_TO_STRING", "REAL_TO_STRING(v : REAL) : STRING",
     "Returns the shortest text that reads back as <b>v</b>: whole numbers without a decimal point, others with as "
     "few digits as identify the value.",
     "S := REAL_TO_STRING(2.5);\n// S = '2.5'"},
    {"REAL_TO_STRING_FIX", "REAL_TO_STRING_FIX(v : REAL [, decimals : INT]) : STRING",
     "Converts a REAL to text with exactly <b>decimals</b> places (default 2, range 0..15), rounding half-up. Always "
     "the same number of decimals, so logged values line up.",
     "S := REAL_TO_STRING_FIX(3.14159, 2);\n// S = '3.14'"},
    {"REAL_TO_STRING_SCI", "REAL_TO_STRING_SCI(v : REAL [, decimals : INT]) : STRING",
     "Converts a REAL to scientific notation: a mantissa from 1 to below 10 with <b>decimals</b> places (default 2, "
     "range 0..15), rounded half-up, then E and the exponent.",
     "S := REAL_TO_STRING_SCI(12345.0, 2);\n// S = '1.23E+04'"},
    {"BOOL_TO_STRING", "BOOL_TO_STRING(v : BOOL) : STRING", "Returns 'TRUE' or 'FALSE' for <b>v</b>.",
     "S := BOOL_TO_STRING(Running);\n// S = 'TRUE' while Running is TRUE"},
    {"STRING_TO_INT", "STRING_TO_INT(s : STRING) : INT",
     "Reads the number written in <b>s</b> (blanks around it ignored) and cuts off any fraction. Text that is no "
     "number faults the scan.",
     "N := STRING_TO_INT(' 42.7 ');\n// N = 42"},
    {"STRING_TO_DINT", "STRING_TO_DINT(s : STRING) : DINT",
     "Reads the number written in <b>s</b> (blanks around it ignored) and cuts off any fraction. Text that is no "
     "number faults the scan.",
     "N := STRING_TO_DINT('-70000');\n// N = -70000"},
    {"STRING_TO_REAL", "STRING_TO_REAL(s : STRING) : REAL",
     "Reads the number written in <b>s</b> (blanks around it ignored). Text that is no number faults the scan.",
     "R := STRING_TO_REAL('21.5');\n// R = 21.5"},
    {"EXPT", "EXPT(base : REAL, exponent : REAL) : REAL", "Returns <b>base</b> raised to the power <b>exponent</b>.",
     "R := EXPT(2.0, 10.0);\n// R = 1024.0"},
    {"ABS", "ABS(x) : (same type as x)", "Returns the absolute value of <b>x</b>, of the same type as x.",
     "D := ABS(-7);\n// D = 7"},
    {"SQRT", "SQRT(x : REAL) : REAL", "Returns the square root of <b>x</b>; a negative x faults the scan.",
     "R := SQRT(16.0);\n// R = 4.0"},
    {"LN", "LN(x : REAL) : REAL", "Returns the natural logarithm of <b>x</b> (x must be above 0).",
     "R := LN(2.718281828);\n// R = 1.0 (about)"},
    {"LOG", "LOG(x : REAL) : REAL", "Returns the base-10 logarithm of <b>x</b> (x must be above 0).",
     "R := LOG(1000.0);\n// R = 3.0"},
    {"EXP", "EXP(x : REAL) : REAL", "Returns <i>e</i> raised to the power <b>x</b>.", "R := EXP(0.0);\n// R = 1.0"},
    {"MIN", "MIN(a, b) : (same type as a/b)", "Returns the smaller of <b>a</b> and <b>b</b>.",
     "Low := MIN(Level1, Level2);\n// MIN(3, 8) = 3"},
    {"MAX", "MAX(a, b) : (same type as a/b)", "Returns the larger of <b>a</b> and <b>b</b>.",
     "High := MAX(Level1, Level2);\n// MAX(3, 8) = 8"},
    {"LIMIT", "LIMIT(mn, val, mx) : (same type as val)",
     "Returns <b>val</b> clamped to the range <b>mn</b> .. <b>mx</b>: mn when val is below it, mx when val is above "
     "it, else val.",
     "Speed := LIMIT(0.0, Setpoint, 100.0);\n// LIMIT(0, 120, 100) = 100"},
    {"SCALE", "SCALE(val, inMin, inMax, outMin, outMax) : REAL",
     "Maps <b>val</b> linearly from the range <b>inMin</b> .. <b>inMax</b> to <b>outMin</b> .. <b>outMax</b> "
     "(not clamped). inMin equal to inMax faults the scan.",
     "Level := SCALE(RawInput, 0, 27648, 0.0, 100.0);\n// RawInput 13824 gives Level = 50.0"},
    {"TRUNC", "TRUNC(x : REAL) : DINT", "Returns <b>x</b> with its fraction cut off, toward zero.",
     "D := TRUNC(-2.7);\n// D = -2"},
    {"SIN", "SIN(x : REAL) : REAL", "Returns the sine of <b>x</b>, an angle in radians.", "R := SIN(0.0);\n// R = 0.0"},
    {"COS", "COS(x : REAL) : REAL", "Returns the cosine of <b>x</b>, an angle in radians.",
     "R := COS(0.0);\n// R = 1.0"},
    {"TAN", "TAN(x : REAL) : REAL", "Returns the tangent of <b>x</b>, an angle in radians.",
     "R := TAN(0.0);\n// R = 0.0"},
    {"ASIN", "ASIN(x : REAL) : REAL", "Returns the arc sine of <b>x</b> (-1 .. 1) in radians.",
     "R := ASIN(1.0);\n// R = 1.5708 (about)"},
    {"ACOS", "ACOS(x : REAL) : REAL", "Returns the arc cosine of <b>x</b> (-1 .. 1) in radians.",
     "R := ACOS(1.0);\n// R = 0.0"},
    {"ATAN", "ATAN(x : REAL) : REAL", "Returns the arc tangent of <b>x</b> in radians.",
     "R := ATAN(1.0);\n// R = 0.7854 (about)"},
    {"ATAN2", "ATAN2(y : REAL, x : REAL) : REAL",
     "Returns the angle in radians of the point (<b>x</b>, <b>y</b>), from -&pi; to &pi;, using the signs of both "
     "to pick the quadrant.",
     "R := ATAN2(1.0, -1.0);\n// R = 2.3562 (about)"},
    {"NOW", "NOW() : DT", "Returns the current local date and time of the panel.",
     "Stamp := NOW();\n// Stamp holds the date and time of this scan"},
    {"MAKE_DT", "MAKE_DT(year, month, day, hour, minute, second : INT) : DT",
     "Builds a DT value from its calendar fields.", "Start := MAKE_DT(2024, 2, 29, 13, 5, 0);\n// 29/02/2024 13:05:00"},
    {"DT_TO_STRING", "DT_TO_STRING(dt : DT) : STRING", "Returns <b>dt</b> as text in the form DD/MM/YYYY HH:MM:SS.",
     "S := DT_TO_STRING(NOW());\n// S = '29/02/2024 13:05:09'"},
    {"STRING_TO_DT", "STRING_TO_DT(s : STRING) : DT",
     "Reads a date and time from <b>s</b>: 2024-02-29 13:05:09, 29/02/2024 13:05, DT#2024-02-29-13:05:09 or NOW. "
     "Text that is no date faults the scan.",
     "D := STRING_TO_DT('2024-02-29 13:05:09');\n// D = 29/02/2024 13:05:09"},
    {"DT_YEAR", "DT_YEAR(dt : DT) : INT", "Returns the year of <b>dt</b>.", "Y := DT_YEAR(NOW());\n// Y = 2024"},
    {"DT_MONTH", "DT_MONTH(dt : DT) : INT", "Returns the month of <b>dt</b>, 1 .. 12.",
     "M := DT_MONTH(NOW());\n// M = 2 in February"},
    {"DT_DAY", "DT_DAY(dt : DT) : INT", "Returns the day of the month of <b>dt</b>, 1 .. 31.",
     "D := DT_DAY(NOW());\n// D = 29 on the 29th"},
    {"DT_HOUR", "DT_HOUR(dt : DT) : INT", "Returns the hour of <b>dt</b>, 0 .. 23.",
     "H := DT_HOUR(NOW());\n// H = 13 at 13:05"},
    {"DT_MINUTE", "DT_MINUTE(dt : DT) : INT", "Returns the minute of <b>dt</b>, 0 .. 59.",
     "M := DT_MINUTE(NOW());\n// M = 5 at 13:05"},
    {"DT_SECOND", "DT_SECOND(dt : DT) : INT", "Returns the second of <b>dt</b>, 0 .. 59.",
     "S := DT_SECOND(NOW());\n// S = 9 at 13:05:09"},
    {"DT_WEEKDAY", "DT_WEEKDAY(dt : DT) : INT", "Returns the day of the week of <b>dt</b>: 0 = Sunday .. 6 = Saturday.",
     "W := DT_WEEKDAY(NOW());\n// W = 4 on a Thursday"},
    {"TON", "TON_Instance(IN := bool, PT := time)",
     "On-delay timer. Once declared as a VAR of type TON, an instance's <b>Q</b> output goes TRUE <b>PT</b> "
     "milliseconds after <b>IN</b> goes TRUE, and drops immediately the instant IN drops. <b>ET</b> holds the "
     "elapsed time, clamped at PT.",
     "VAR\n    MyTimer : TON;\nEND_VAR\n\nMyTimer(IN := StartButton, PT := T#5000MS);\nIF MyTimer.Q THEN\n"
     "    Running := TRUE;\nEND_IF;"},
    {"TOF", "TOF_Instance(IN := bool, PT := time)",
     "Off-delay timer. <b>Q</b> goes TRUE at once with <b>IN</b> and stays TRUE for <b>PT</b> milliseconds after IN "
     "drops. <b>ET</b> holds the time since IN dropped, clamped at PT.",
     "VAR\n    FanRunOn : TOF;\nEND_VAR\n\nFanRunOn(IN := HeaterOn, PT := T#30S);\nFan := FanRunOn.Q;"},
    {"TP", "TP_Instance(IN := bool, PT := time)",
     "Pulse timer. A rising <b>IN</b> makes <b>Q</b> TRUE for exactly <b>PT</b> milliseconds, whatever IN does "
     "meanwhile. <b>ET</b> holds the time since the pulse began.",
     "VAR\n    Pulse : TP;\nEND_VAR\n\nPulse(IN := PushButton, PT := T#500MS);\nHorn := Pulse.Q;"},
    {"CTU", "CTU_Instance(CU := bool, R := bool, PV := int)",
     "Up counter. Each rising edge of <b>CU</b> adds 1 to <b>CV</b>; <b>R</b> sets CV back to 0. <b>Q</b> is TRUE "
     "while CV has reached <b>PV</b>.",
     "VAR\n    Parts : CTU;\nEND_VAR\n\nParts(CU := PartSensor, R := ResetButton, PV := 10);\nBoxFull := Parts.Q;"},
    {"CTD", "CTD_Instance(CD := bool, LD := bool, PV := int)",
     "Down counter. <b>LD</b> loads <b>CV</b> with <b>PV</b>; each rising edge of <b>CD</b> takes 1 off CV. "
     "<b>Q</b> is TRUE while CV is 0 or less.",
     "VAR\n    Left : CTD;\nEND_VAR\n\nLeft(CD := PartOut, LD := Refill, PV := 50);\nEmpty := Left.Q;"},
    {"R_TRIG", "R_TRIG_Instance(CLK := bool)",
     "Rising edge detector. <b>Q</b> is TRUE for the one call in which <b>CLK</b> went from FALSE to TRUE.",
     "VAR\n    StartEdge : R_TRIG;\nEND_VAR\n\nStartEdge(CLK := StartButton);\nIF StartEdge.Q THEN\n"
     "    Count := Count + 1;\nEND_IF;"},
    {"F_TRIG", "F_TRIG_Instance(CLK := bool)",
     "Falling edge detector. <b>Q</b> is TRUE for the one call in which <b>CLK</b> went from TRUE to FALSE.",
     "VAR\n    StopEdge : F_TRIG;\nEND_VAR\n\nStopEdge(CLK := Running);\nIF StopEdge.Q THEN\n"
     "    Stops := Stops + 1;\nEND_IF;"},
    {"PID", "PID_Instance(PV :=, SP :=, Kp :=, Ki :=, Kd :=, OutMin :=, OutMax :=, Auto :=, ManualOutput :=, "
            "Reset :=) -- outputs .OUT, .Error",
     "PID controller. <b>OUT</b> = Kp &times; Error + Ki &times; &int;Error dt + Kd &times; dError/dt with "
     "<b>Error</b> = SP - PV, clamped to <b>OutMin</b> .. <b>OutMax</b>; the integral stops growing while the output "
     "is at a limit. With <b>Auto</b> FALSE, OUT follows <b>ManualOutput</b> and switching back is bumpless; "
     "<b>Reset</b> clears the integral.",
     "VAR\n    LevelCtl : PID;\nEND_VAR\n\nLevelCtl(PV := TankLevel, SP := 75.0, Kp := 1.0, Ki := 0.1, Kd := 0.0,\n"
     "         OutMin := 0.0, OutMax := 100.0);\nValveOut := LevelCtl.OUT;"},
    {"MC_Power", "MC_Power_Instance(Axis := AxisRef, Enable := bool)",
     "Switches the drive of <b>Axis</b> on while <b>Enable</b> is TRUE. <b>Status</b> is TRUE while the axis is "
     "powered; <b>Error</b> and <b>ErrorID</b> report a refusal.",
     "VAR\n    Axis1 : AXIS_REF;\n    Power1 : MC_Power;\nEND_VAR\n\nPower1(Axis := Axis1, Enable := DriveOn);\n"
     "Ready := Power1.Status;"},
    {"MC_Reset", "MC_Reset_Instance(Axis := AxisRef, Execute := bool)",
     "A rising <b>Execute</b> clears the error state of <b>Axis</b>. <b>Done</b> reports success, <b>Error</b> and "
     "<b>ErrorID</b> a failure.",
     "VAR\n    Axis1 : AXIS_REF;\n    Reset1 : MC_Reset;\nEND_VAR\n\nReset1(Axis := Axis1, Execute := AckButton);"},
    {"MC_Home", "MC_Home_Instance(Axis := AxisRef, Execute := bool)",
     "A rising <b>Execute</b> homes <b>Axis</b>. <b>Busy</b> while it runs, then <b>Done</b>; "
     "<b>CommandAborted</b> when another command took over, <b>Error</b> and <b>ErrorID</b> on failure.",
     "VAR\n    Axis1 : AXIS_REF;\n    Home1 : MC_Home;\nEND_VAR\n\nHome1(Axis := Axis1, Execute := HomeButton);\n"
     "Homed := Home1.Done;"},
    {"MC_MoveAbsolute",
     "MC_MoveAbsolute_Instance(Axis := AxisRef, Execute := bool, Position := real, Velocity := real, Acceleration "
     ":= real, Deceleration := real)",
     "A rising <b>Execute</b> moves <b>Axis</b> to the absolute <b>Position</b> with the given <b>Velocity</b>, "
     "<b>Acceleration</b> and <b>Deceleration</b>. <b>Done</b> when it is there; <b>Busy</b>, "
     "<b>CommandAborted</b>, <b>Error</b> and <b>ErrorID</b> as for every motion block.",
     "VAR\n    Axis1 : AXIS_REF;\n    MoveAbs : MC_MoveAbsolute;\nEND_VAR\n\nMoveAbs(Axis := Axis1, Execute := Go, "
     "Position := 250.0, Velocity := 50.0,\n        Acceleration := 100.0, Deceleration := 100.0);"},
    {"MC_MoveRelative",
     "MC_MoveRelative_Instance(Axis := AxisRef, Execute := bool, Position := real, Velocity := real, Acceleration "
     ":= real, Deceleration := real)",
     "A rising <b>Execute</b> moves <b>Axis</b> by the distance <b>Position</b> from where it stands, with the "
     "given <b>Velocity</b>, <b>Acceleration</b> and <b>Deceleration</b>. <b>Done</b> when the move ends.",
     "VAR\n    Axis1 : AXIS_REF;\n    Step1 : MC_MoveRelative;\nEND_VAR\n\nStep1(Axis := Axis1, Execute := Jog, "
     "Position := 10.0, Velocity := 20.0,\n      Acceleration := 50.0, Deceleration := 50.0);"},
    {"MC_MoveVelocity",
     "MC_MoveVelocity_Instance(Axis := AxisRef, Execute := bool, Velocity := real, Acceleration := real, "
     "Deceleration := real)",
     "A rising <b>Execute</b> runs <b>Axis</b> at a constant <b>Velocity</b> until another command takes over. "
     "<b>InVelocity</b> is TRUE once the speed is reached.",
     "VAR\n    Axis1 : AXIS_REF;\n    Run1 : MC_MoveVelocity;\nEND_VAR\n\nRun1(Axis := Axis1, Execute := Start, "
     "Velocity := 30.0,\n     Acceleration := 10.0, Deceleration := 10.0);\nAtSpeed := Run1.InVelocity;"},
    {"MC_Stop", "MC_Stop_Instance(Axis := AxisRef, Execute := bool, Deceleration := real)",
     "A rising <b>Execute</b> brings <b>Axis</b> to a stop with the given <b>Deceleration</b>, aborting the move in "
     "progress. <b>Done</b> once the axis stands still.",
     "VAR\n    Axis1 : AXIS_REF;\n    Stop1 : MC_Stop;\nEND_VAR\n\nStop1(Axis := Axis1, Execute := StopButton, "
     "Deceleration := 200.0);"},
    {"SQL_READ",
     "SQL_READ_Instance(Execute := bool, Conn := string, Query := string, Dest := var, P1 := value, P2 := value, "
     "...)",
     "A rising <b>Execute</b> runs <b>Query</b> on the project's SQL connection <b>Conn</b> without stopping the "
     "scan; the ? marks take <b>P1</b>, <b>P2</b>, ... in order. <b>Busy</b> while it runs; then <b>Done</b> with "
     "the first cell in <b>Value</b> and the number of rows in <b>RowCount</b>, or <b>Error</b> with "
     "<b>ErrorMsg</b>. A <b>Dest</b> structure or array is filled from the rows.",
     "VAR\n    ReadQty : SQL_READ;\nEND_VAR\n\nReadQty(Execute := Cond, Conn := 'MES',\n"
     "        Query := 'SELECT Qty FROM Orders WHERE OrderID = ?', P1 := OrderID);\nIF ReadQty.Done THEN\n"
     "    Qty := ReadQty.Value;\nEND_IF;"},
    {"SQL_WRITE",
     "SQL_WRITE_Instance(Execute := bool, Conn := string, Query := string, P1 := value, P2 := value, ...)",
     "A rising <b>Execute</b> runs the statement <b>Query</b> on the SQL connection <b>Conn</b> without stopping the "
     "scan; the ? marks take <b>P1</b>, <b>P2</b>, ... in order. <b>Done</b> with <b>RowsAffected</b>, or "
     "<b>Error</b> with <b>ErrorMsg</b>.",
     "VAR\n    SaveResult : SQL_WRITE;\nEND_VAR\n\nSaveResult(Execute := Cond, Conn := 'MES',\n"
     "           Query := 'INSERT INTO Results (Serial, Pass) VALUES (?, ?)',\n"
     "           P1 := Serial, P2 := Passed);"},
    {"IF", "IF cond THEN ... ELSIF cond THEN ... ELSE ... END_IF;",
     "Runs the first branch whose <b>cond</b> is TRUE; ELSIF branches are tried in order, and ELSE runs when no "
     "condition held. ELSIF and ELSE are optional.",
     "IF HighLevel THEN\n    Pump := FALSE;\nELSIF LowLevel THEN\n    Pump := TRUE;\nELSE\n"
     "    Alarm := FALSE;\nEND_IF;"},
    {"CASE", "CASE expr OF label1: ... label2, label3: ... ELSE ... END_CASE;",
     "Runs the branch whose label matches <b>expr</b>'s current value (labels are literal integers, TRUE, or FALSE "
     "-- comma-separate several labels to share one branch). ELSE runs if nothing matched.",
     "CASE Step OF\n    1:\n        Valve1 := TRUE;\n    2, 3:\n        Valve2 := TRUE;\n    ELSE\n"
     "        Valve1 := FALSE;\n        Valve2 := FALSE;\nEND_CASE;"},
    {"FOR", "FOR var := start TO stop BY step DO ... END_FOR;",
     "Runs the loop body once per value of <b>var</b> from <b>start</b> to <b>stop</b> inclusive, incrementing by "
     "<b>BY</b> each time (BY is optional, defaults to 1).",
     "FOR I := 1 TO 10 DO\n    Total := Total + I;\nEND_FOR;"},
    {"WHILE", "WHILE cond DO ... END_WHILE;",
     "Runs the loop body again and again as long as <b>cond</b> is TRUE; the condition is tested before each "
     "pass, so the body may not run at all.",
     "WHILE NOT Found DO\n    Idx := Idx + 1;\n    Found := Idx = 10;\nEND_WHILE;"},
};

// Rows whose description gets the export note. The names are compared with HelpRow::name by
// content and case, and catalogue_problem does not look at this list, so a function renamed in
// kHelp has to be renamed here too to keep its note.
const char* const kRuntimeOnlyNames[] = {"LINE_VALUE", "REAL_TO_STRING_FIX", "REAL_TO_STRING_SCI", "NOW"};

QSet<QString> name_set(const QStringList& names)
{
    return QSet<QString>(names.begin(), names.end());
}

// Collects entry names over the groups of one kind ("func", "fb" or "stmt"), so the heading a
// function is sorted under does not matter to the check. With `any` set the kind is ignored and
// the names of the whole palette come back, which is what the help texts are compared with.
QSet<QString> names_of_kind(const InstructionCatalogue& c, QStringView kind, bool any = false)
{
    QSet<QString> out;
    for (const CatalogueGroup& g : c.groups)
        if (any || g.kind == kind)
            for (const CatalogueEntry& e : g.entries)
                out.insert(e.name);
    return out;
}

// Works for a Qt map whose iterators offer key(), whatever its value type, since the tables
// compared hold strings in one case and InsertPairs in another. The loop is written with iterators
// because a range-based for over a QHash yields the values and not the keys.
template <typename Map>
QSet<QString> keys_of(const Map& map)
{
    QSet<QString> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key());
    return out;
}

}  // namespace

// Gathers the names the runtime library lists, which is the yardstick of catalogue_problem.
// String, math and date functions go into one list because the palette marks all of them "func";
// function blocks stay apart. A name added to one of these library tables therefore needs a
// palette entry, a help row, and a return type or, for a block, argument values; until it has them
// the whole catalogue stays empty.
LibraryNames standard_library_names()
{
    LibraryNames names;
    for (QStringView n : stdlib::STRING_FUNCS)
        names.functions.append(n.toString());
    for (QStringView n : stdlib::MATH_FUNCS)
        names.functions.append(n.toString());
    for (QStringView n : stdlib::DATETIME_FUNCS)
        names.functions.append(n.toString());
    for (QStringView n : stdlib::FB_TYPES)
        names.fb_types.append(n.toString());
    return names;
}

// Leaves insert_templates empty, as those are derived after the check. The tables are joined by
// instruction name alone: a function appears in a group, in `returns` and in kHelp, a block in a
// group, in `args` and in kHelp, a statement in a group, in statement_templates and in kHelp.
InstructionCatalogue catalogue_tables()
{
    InstructionCatalogue c;
    // Adds one heading with its entries; both are appended, so they keep the order written here.
    // The kind string steers what happens later: which library list the names are checked against,
    // how the insert text is formed, and how row and tooltip are worded.
    auto group = [&](const char* name, const char* kind, std::initializer_list<std::pair<const char*, const char*>> e) {
        CatalogueGroup g{L(name), L(kind), {}};
        for (const auto& entry : e)
            g.entries.push_back({L(entry.first), L(entry.second)});
        c.groups.push_back(std::move(g));
    };
    // For a "func" entry the second text does double duty: it is shown in the row and also becomes
    // the argument list of the inserted call, so LEN with "s" is inserted as "INT := LEN(s);".
    // Optional arguments named here are inserted as well.
    group("String", "func",
          {{"LEN", "s"}, {"CONCAT", "a, b"}, {"MID", "s, start, length"}, {"LEFT", "s, length"},
           {"RIGHT", "s, length"}, {"FIND", "s, sub"}, {"DELETE", "s, start, length"},
           {"LINE_VALUE", "s, label, index"}});
    group("Conversion", "func",
          {{"SINT_TO_STRING", "v"}, {"INT_TO_STRING", "v"}, {"DINT_TO_STRING", "v"}, {"REAL_TO_STRING", "v"},
           {"REAL_TO_STRING_FIX", "v, decimals"}, {"REAL_TO_STRING_SCI", "v, decimals"}, {"BOOL_TO_STRING", "v"},
           {"STRING_TO_INT", "s"}, {"STRING_TO_DINT", "s"}, {"STRING_TO_REAL", "s"}});
    group("Math", "func",
          {{"EXPT", "base, exponent"}, {"ABS", "x"}, {"SQRT", "x"}, {"LN", "x"}, {"LOG", "x"}, {"EXP", "x"},
           {"MIN", "a, b"}, {"MAX", "a, b"}, {"LIMIT", "mn, val, mx"}, {"SCALE", "val, inMin, inMax, outMin, outMax"},
           {"TRUNC", "x"}});
    group("Trigonometry", "func",
          {{"SIN", "x"}, {"COS", "x"}, {"TAN", "x"}, {"ASIN", "x"}, {"ACOS", "x"}, {"ATAN", "x"}, {"ATAN2", "y, x"}});
    // NOW takes no arguments, and its empty hint gives "NOW()" in the row and "DT := NOW();" as
    // inserted text.
    group("Date & Time", "func",
          {{"NOW", ""}, {"MAKE_DT", "year, month, day, hour, minute, second"}, {"DT_TO_STRING", "dt"},
           {"STRING_TO_DT", "s"}, {"DT_YEAR", "dt"}, {"DT_MONTH", "dt"}, {"DT_DAY", "dt"}, {"DT_HOUR", "dt"},
           {"DT_MINUTE", "dt"}, {"DT_SECOND", "dt"}, {"DT_WEEKDAY", "dt"}});
    // For an "fb" entry the hint is for display alone. The inserted call takes its arguments from
    // `args` below, so a pin added here does not reach the inserted text until it is added there
    // as well.
    group("Timers", "fb", {{"TON", "IN:=, PT:="}, {"TOF", "IN:=, PT:="}, {"TP", "IN:=, PT:="}});
    group("Counters", "fb", {{"CTU", "CU:=, R:=, PV:="}, {"CTD", "CD:=, LD:=, PV:="}});
    group("Edge Detection", "fb", {{"R_TRIG", "CLK:="}, {"F_TRIG", "CLK:="}});
    group("Control", "fb", {{"PID", "PV:=, SP:=, Kp:=, Ki:=, Kd:=, OutMin:=, OutMax:="}});
    group("Motion", "fb",
          {{"MC_Power", "Axis:=, Enable:="}, {"MC_Reset", "Axis:=, Execute:="}, {"MC_Home", "Axis:=, Execute:="},
           {"MC_MoveAbsolute", "Axis:=, Execute:=, Position:=, Velocity:=, Acceleration:=, Deceleration:="},
           {"MC_MoveRelative", "Axis:=, Execute:=, Position:=, Velocity:=, Acceleration:=, Deceleration:="},
           {"MC_MoveVelocity", "Axis:=, Execute:=, Velocity:=, Acceleration:=, Deceleration:="},
           {"MC_Stop", "Axis:=, Execute:=, Deceleration:="}});
    group("Database", "fb",
          {{"SQL_READ", "Execute:=, Conn:=, Query:=, Dest:=, P1:=, P2:=, ..."},
           {"SQL_WRITE", "Execute:=, Conn:=, Query:=, P1:=, P2:=, ..."}});
    // A statement's hint is the complete row text, keyword included, because palette_display_text
    // shows it without putting the name in front.
    group("Statements", "stmt",
          {{"IF", "IF ... THEN ... ELSIF ... ELSE ... END_IF"}, {"CASE", "CASE ... OF ... ELSE ... END_CASE"},
           {"FOR", "FOR ... TO ... BY ... END_FOR"}, {"WHILE", "WHILE ... DO ... END_WHILE"}});

    // ABS, MIN, MAX and LIMIT take the type of their arguments; REAL is
    // the placeholder the user types over.
    const std::pair<const char*, const char*> returns[] = {
        {"LEN", "INT"},        {"CONCAT", "STRING"},   {"MID", "STRING"},      {"LEFT", "STRING"},
        {"RIGHT", "STRING"},   {"FIND", "INT"},        {"DELETE", "STRING"},   {"LINE_VALUE", "STRING"},
        {"SINT_TO_STRING", "STRING"}, {"INT_TO_STRING", "STRING"}, {"DINT_TO_STRING", "STRING"},
        {"REAL_TO_STRING", "STRING"}, {"REAL_TO_STRING_FIX", "STRING"}, {"REAL_TO_STRING_SCI", "STRING"},
        {"BOOL_TO_STRING", "STRING"}, {"STRING_TO_INT", "INT"}, {"STRING_TO_DINT", "DINT"},
        {"STRING_TO_REAL", "REAL"}, {"EXPT", "REAL"},  {"ABS", "REAL"},        {"SQRT", "REAL"},
        {"LN", "REAL"},        {"LOG", "REAL"},        {"EXP", "REAL"},        {"MIN", "REAL"},
        {"MAX", "REAL"},       {"LIMIT", "REAL"},      {"SCALE", "REAL"},      {"TRUNC", "DINT"},
        {"SIN", "REAL"},       {"COS", "REAL"},        {"TAN", "REAL"},        {"ASIN", "REAL"},
        {"ACOS", "REAL"},      {"ATAN", "REAL"},       {"ATAN2", "REAL"},      {"NOW", "DT"},
        {"MAKE_DT", "DT"},     {"DT_TO_STRING", "STRING"}, {"STRING_TO_DT", "DT"}, {"DT_YEAR", "INT"},
        {"DT_MONTH", "INT"},   {"DT_DAY", "INT"},      {"DT_HOUR", "INT"},     {"DT_MINUTE", "INT"},
        {"DT_SECOND", "INT"},  {"DT_WEEKDAY", "INT"},
    };
    // The return type is more than information: build_insert_templates writes it on the left of
    // ":=" as the word to be typed over, so a function without one would be inserted with nothing
    // to assign to.
    for (const auto& [name, type] : returns)
        c.func_return_types.insert(L(name), L(type));

    // Absolute and relative moves take the same pins, so they share one argument text; the
    // velocity move has no Position and is spelled out on its own.
    const QString move = L("Axis := AxisRef, Execute := Cond, Position := 0.0, Velocity := 0.0, Acceleration := 0.0, "
                           "Deceleration := 0.0");
    const std::pair<const char*, QString> args[] = {
        {"TON", L("IN := Cond, PT := T#1000MS")},
        {"TOF", L("IN := Cond, PT := T#1000MS")},
        {"TP", L("IN := Cond, PT := T#500MS")},
        {"CTU", L("CU := Pulse, R := Reset, PV := 10")},
        {"CTD", L("CD := Pulse, LD := Load, PV := 10")},
        {"R_TRIG", L("CLK := Cond")},
        {"F_TRIG", L("CLK := Cond")},
        {"PID", L("PV := TankLevel, SP := 75.0, Kp := 1.0, Ki := 0.1, Kd := 0.0, OutMin := 0.0, OutMax := 100.0")},
        {"MC_Power", L("Axis := AxisRef, Enable := Cond")},
        {"MC_Reset", L("Axis := AxisRef, Execute := Cond")},
        {"MC_Home", L("Axis := AxisRef, Execute := Cond")},
        {"MC_MoveAbsolute", move},
        {"MC_MoveRelative", move},
        {"MC_MoveVelocity", L("Axis := AxisRef, Execute := Cond, Velocity := 0.0, Acceleration := 0.0, "
                              "Deceleration := 0.0")},
        {"MC_Stop", L("Axis := AxisRef, Execute := Cond, Deceleration := 0.0")},
        {"SQL_READ", L("Execute := Cond, Conn := 'MES', Query := 'SELECT Qty FROM Orders WHERE OrderID = ?', "
                       "P1 := OrderID")},
        {"SQL_WRITE", L("Execute := Cond, Conn := 'MES', Query := 'INSERT INTO Results (Serial, Pass) VALUES (?, ?)', "
                        "P1 := Serial, P2 := Passed")},
    };
    for (const auto& [name, values] : args)
        c.fb_arg_values.insert(L(name), values);

    // Pairs the skeleton with the word to select in it. plan_palette_insertion selects the first
    // occurrence, so for IF it is the condition at offset 3 and not the one after ELSIF. The lines
    // holding four blanks give each branch an indented place to type in.
    c.statement_templates.insert(
        L("IF"), {L("IF Cond THEN\n    \nELSIF Cond THEN\n    \nELSE\n    \nEND_IF;"), L("Cond")});
    c.statement_templates.insert(L("CASE"), {L("CASE Expr OF\n    1:\n        \n    ELSE\n        \nEND_CASE;"), L("Expr")});
    c.statement_templates.insert(L("FOR"), {L("FOR Idx := 1 TO 10 BY 1 DO\n    \nEND_FOR;"), L("Idx")});
    c.statement_templates.insert(L("WHILE"), {L("WHILE Cond DO\n    \nEND_WHILE;"), L("Cond")});

    for (const HelpRow& row : kHelp) {
        QString description = L(row.description);
        // qstrcmp compares the characters; the two literals may have different addresses even when
        // they spell the same name. The note is added before help_html runs so that it lands
        // inside the description block.
        for (const char* n : kRuntimeOnlyNames)
            if (qstrcmp(n, row.name) == 0)
                description += L(kRuntimeOnly);
        c.help_text.insert(L(row.name), help_html(L(row.syntax), description, L(row.example)));
    }
    return c;
}

// Works out what each palette entry inserts and which word is then selected. It expects tables
// that passed catalogue_problem: value() answers a missing key with an empty result, so an
// unmatched function would get an insert text beginning with " := " instead of an error.
QHash<QString, InsertPair> build_insert_templates(const InstructionCatalogue& tables)
{
    QHash<QString, InsertPair> out;
    const QString inst = QString::fromUtf16(FB_PLACEHOLDER);
    for (const CatalogueGroup& g : tables.groups) {
        for (const CatalogueEntry& e : g.entries) {
            if (g.kind == u"func") {
                // SINT_TO_STRING gives "STRING := SINT_TO_STRING(v);" with "STRING" to select. The
                // type name occurs twice there, and the first occurrence, the assignment target,
                // is the one plan_palette_insertion finds.
                const QString r = tables.func_return_types.value(e.name);
                out.insert(e.name, {r + QStringLiteral(" := ") + e.name + u'(' + e.hint + QStringLiteral(");"), r});
            } else if (g.kind == u"fb") {
                out.insert(e.name, {inst + u'(' + tables.fb_arg_values.value(e.name) + QStringLiteral(");"), inst});
            } else {
                // What is neither "func" nor "fb" is taken for a statement, so a new kind of group
                // needs a branch of its own before this one.
                out.insert(e.name, tables.statement_templates.value(e.name));
            }
        }
    }
    return out;
}

// Compares the tables with the library in a fixed order and returns the message of the first
// mismatch, or nullopt when they agree. Sets are compared for equality, so a name missing here and
// a name the library does not have are both reported. The palette is tested before the tables
// keyed by it, so a new library function first shows up as a palette mismatch.
std::optional<QString> catalogue_problem(const InstructionCatalogue& c, const LibraryNames& library)
{
    const QSet<QString> functions = name_set(library.functions);
    const QSet<QString> blocks = name_set(library.fb_types);
    if (names_of_kind(c, u"func") != functions)
        return L("ST function palette is out of sync with hmi.logic.stdlib.STRING_FUNCS/MATH_FUNCS");
    if (names_of_kind(c, u"fb") != blocks)
        return L("ST function palette is out of sync with hmi.logic.stdlib.FB_TYPES");
    if (keys_of(c.func_return_types) != functions)
        return L("_FUNC_RETURN_TYPES is out of sync with hmi.logic.stdlib.STRING_FUNCS/MATH_FUNCS");
    if (keys_of(c.fb_arg_values) != blocks)
        return L("_FB_ARG_VALUES is out of sync with hmi.logic.stdlib.FB_TYPES");
    // Statements are not in the library lists, so the palette and its skeletons are checked
    // against each other.
    if (keys_of(c.statement_templates) != names_of_kind(c, u"stmt"))
        return L("ST statement palette is out of sync with _STATEMENT_TEMPLATES");
    // Help is compared with functions, blocks and statements together, so an entry without help
    // and help without an entry both fail.
    if (keys_of(c.help_text) != names_of_kind(c, u"", true))
        return L("ST instruction Help content is out of sync with RAW_ST_FUNCTION_GROUPS");
    return std::nullopt;
}

namespace {

// Holds one of two states: a filled catalogue with an empty error, or an empty catalogue with the
// message of the check. Code that reads the catalogue without asking for the error sees an empty
// palette.
struct CheckedCatalogue {
    InstructionCatalogue catalogue;
    QString error;
};

// Builds and checks the catalogue on the first call and hands out the same object afterwards. The
// language serializes the initialization of a local static, so threads that call at the same
// moment wait for one build; after that the object is const and is read without a lock.
const CheckedCatalogue& checked_catalogue()
{
    static const CheckedCatalogue checked = [] {
        CheckedCatalogue out;
        InstructionCatalogue tables = catalogue_tables();
        if (const std::optional<QString> problem = catalogue_problem(tables, standard_library_names())) {
            // Nothing of a catalogue that disagrees with the library is offered.
            out.error = *problem;
            return out;
        }
        // Runs after the check because the templates are looked up by name in the tables just
        // compared, and before the move because it reads those tables.
        tables.insert_templates = build_insert_templates(tables);
        out.catalogue = std::move(tables);
        return out;
    }();
    return checked;
}

}  // namespace

const InstructionCatalogue& instruction_catalogue()
{
    return checked_catalogue().catalogue;
}

// Empty when the tables agree with the library. Asking for the error builds the catalogue as well
// if that has not happened yet, so it may be called before or after instruction_catalogue.
const QString& catalogue_error()
{
    return checked_catalogue().error;
}

// Joins the parts without escaping them, so the caller decides what is markup: syntax and example
// need angle brackets and ampersands written as entities, while the description may carry tags.
// Styles are inline on the elements, so the fragment needs no style sheet from the view that shows
// it.
QString help_html(const QString& syntax, const QString& description, const QString& example)
{
    return QStringLiteral("<div style='font-family:Consolas,monospace;font-size:10.5pt;color:#1550c0;font-weight:bold'>")
           + syntax + QStringLiteral("</div><div style='margin-top:10px'>") + description
           + QStringLiteral("</div><div style='margin-top:10px;font-weight:bold'>Example:</div><pre style='background:"
                            "#f0f2f7;color:#1e2d4a;padding:8px;border-radius:4px;font-family:Consolas,monospace'>")
           + example + QStringLiteral("</pre>");
}

// Picks a sample argument for an input of the given type, used for project blocks, which have no
// entry in fb_arg_values. Arrays, structures and other non-scalar types get the identifier
// "Value", a name for the user to replace, since no literal is written for them here.
QString dummy_arg_value(const TypeSpec& type)
{
    const auto* scalar = node_cast<ScalarType>(&type);
    if (!scalar)
        return QStringLiteral("Value");
    switch (scalar->type) {
    case Scalar::Bool: return QStringLiteral("Cond");
    case Scalar::Int:
    case Scalar::Dint: return QStringLiteral("0");
    case Scalar::Real:
    case Scalar::Lreal: return QStringLiteral("0.0");
    case Scalar::String: return QStringLiteral("''");
    case Scalar::Time: return QStringLiteral("T#0MS");
    case Scalar::Dt: return QStringLiteral("NOW()");
    }
    // Reached for a scalar type that has no case above; "0" serves as its sample.
    return QStringLiteral("0");
}

// Builds the palette row of one project function block from its source, in the same shape as a
// library block: hint, insert text and word to select. A block with BOOL input Run, REAL input
// Speed and output Ok gets the hint "Run:=, Speed:=" and the call "(Run := Cond, Speed := 0.0);"
// after the placeholder, followed by the note on reading Ok.
std::optional<ProjectFbRow> project_fb_row(const Value& function_block)
{
    // Stays empty when the value is no map or has no text under "source"; the empty text then goes
    // to the parser like any other, so there is one place that decides whether the block is
    // listed.
    QString source;
    if (function_block.is_dict()) {
        const Value* s = function_block.as_dict().find(u"source");
        if (s && s->is_string())
            source = s->as_string();
    }
    // Declared outside the try block because the rest of the function reads it. ParseError alone
    // is caught here, so another exception from the parser reaches the caller.
    FunctionBlockAst ast;
    try {
        ast = parse_function_block(source);
    } catch (const ParseError&) {
        return std::nullopt;  // being edited: simply not listed
    }
    ProjectFbRow row;
    row.name = ast.name;
    QStringList hints;
    QStringList values;
    for (const VarDecl& d : ast.var_input) {
        hints.append(d.name + QStringLiteral(":="));
        // Inputs are passed by name, in declared order. An input without a type gets "Value" too,
        // the same as a non-scalar one.
        values.append(d.name + QStringLiteral(" := ") + (d.type_spec ? dummy_arg_value(*d.type_spec) : QStringLiteral("Value")));
    }
    row.hint = hints.join(QStringLiteral(", "));
    const QString inst = QString::fromUtf16(FB_PLACEHOLDER);
    row.pair.insert_text = inst + u'(' + values.join(QStringLiteral(", ")) + QStringLiteral(");");
    // The outputs are listed in a line comment below the call, so the insertion stays one
    // statement. A block without outputs gets no comment line.
    if (!ast.var_output.empty()) {
        QStringList outputs;
        for (const VarDecl& d : ast.var_output)
            outputs.append(d.name);
        row.pair.insert_text += QStringLiteral("\n// read output(s) via <instance>.<name>: ") + outputs.join(QStringLiteral(", "));
    }
    row.pair.placeholder = inst;
    return row;
}

// Functions and blocks read like a call, "  TON(IN:=, PT:=)", while a statement shows its hint
// alone, which begins with the keyword already. The two leading blanks are part of the text, so
// code that reads a name back from a row has to strip them.
QString palette_display_text(const QString& kind, const CatalogueEntry& entry)
{
    if (kind == u"func" || kind == u"fb")
        return QStringLiteral("  ") + entry.name + u'(' + entry.hint + u')';
    return QStringLiteral("  ") + entry.hint;
}

// Words the tooltip by kind. `return_type` is used for functions and ignored otherwise, so a
// caller may pass an empty one for blocks and statements. The insert text closes the tooltip in
// full, and the placeholder is named before it so the user knows which word will be selected.
QString palette_tooltip(const QString& kind, const CatalogueEntry& entry, const InsertPair& pair,
                        const QString& return_type)
{
    if (kind == u"func")
        return entry.name + u'(' + entry.hint + QStringLiteral(") -> ") + return_type
               + QStringLiteral("\nDouble-click or drag to insert a complete statement with dummy arguments, \"")
               + pair.placeholder + QStringLiteral("\" selected:\n\n") + pair.insert_text;
    // A block call needs an instance, which the insertion does not declare, hence the reminder
    // with a sample declaration.
    if (kind == u"fb")
        return entry.name + QStringLiteral(" function block -- needs its own instance declared elsewhere (e.g. \"MyTimer : ")
               + entry.name + QStringLiteral(";\" in a VAR block).\nDouble-click or drag to insert a complete call with "
                                             "dummy argument values, instance name (")
               + pair.placeholder + QStringLiteral(") selected:\n\n") + pair.insert_text;
    return entry.name + QStringLiteral(" statement -- includes every optional clause (delete the ones you don't need).\n"
                                       "Double-click or drag to insert the skeleton with \"")
           + pair.placeholder + QStringLiteral("\" selected, ready to replace:\n\n") + pair.insert_text;
}

// Takes name, insert text and placeholder from one ProjectFbRow, so it needs no catalogue entry.
// Its wording follows the library blocks' tooltip, down to the reminder to declare an instance.
QString project_fb_tooltip(const ProjectFbRow& row)
{
    return row.name + QString::fromUtf8(" -- your own Function Block (Logic Editor's \"Function Blocks\u2026\" manager) -- "
                                        "needs its own instance declared elsewhere (e.g. \"MyInst : ")
           + row.name + QStringLiteral(";\" in a VAR block).\nDouble-click or drag to insert a call with dummy argument "
                                       "values, instance name (")
           + row.pair.placeholder + QStringLiteral(") selected:\n\n") + row.pair.insert_text;
}

// Prepares an insertion without touching the editor: the indented text and the range to select,
// both for the caller to apply. `start` is the position where the text will go, and `line_text`
// supplies the indentation. Positions count UTF-16 units, as QString does.
PaletteInsertion plan_palette_insertion(const InsertPair& pair, QStringView line_text, qsizetype start)
{
    qsizetype indent_len = 0;
    // Measures the leading white space, tabs included; it is then copied as it is instead of being
    // counted in columns, so continuation lines match the current line exactly. A line of nothing
    // but blanks is taken as indentation in full.
    while (indent_len < line_text.size() && line_text.at(indent_len).isSpace())
        ++indent_len;
    const QString indent = line_text.left(indent_len).toString();

    PaletteInsertion out;
    const QStringList lines = pair.insert_text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Lines after the first get the indentation behind their line break; the first goes in at
        // `start` as it is. The template's own blanks follow the prefix: four in the current line
        // and four in the template put the body of an IF at eight.
        if (i > 0)
            out.text += u'\n' + indent;
        out.text += lines.at(i);
    }
    // Without a placeholder, or with one that does not occur in the text, the selection fields
    // keep their initial values.
    if (!pair.placeholder.isEmpty()) {
        const qsizetype raw = pair.insert_text.indexOf(pair.placeholder);
        if (raw >= 0) {
            const qsizetype newlines = pair.insert_text.left(raw).count(u'\n');
            // `raw` is an offset in the text before indentation, and each line break in front of
            // it added one indentation. With start 100, an indentation of 4 and the text "A", a
            // line break and "Cond", raw is 2 and the selection runs from 100 + 2 + 1 * 4 = 106 to
            // 110.
            out.select_start = start + raw + newlines * indent.size();
            out.select_end = out.select_start + pair.placeholder.size();
        }
    }
    return out;
}

}  // namespace hmi::logic
