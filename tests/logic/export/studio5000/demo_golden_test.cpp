// The shipped demo project's routines through the declaration stripper and
// every rewrite pass, in the order an export runs them, against their
// golden bodies.
#include "logic/export/studio5000/bool_simplify.h"
#include "core/pycompat.h"
#include "logic/export/studio5000/dispatch_collapse.h"
#include "logic/export/studio5000/fb_call_rewrite.h"
#include "logic/export/studio5000/scale_rewrite.h"
#include "logic/export/studio5000/string_rewrite.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/timer_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The bodies left once the declaration blocks are gone.
const std::map<QString, QString> kStripped = {
    {"STARTUP",
     R"golden(// Runs ONCE when the Runtime starts (Run mode entered),
// before the first scan of Main: a first start gets a setpoint, Auto and a
// part-filled tank.





IF Setpoint <= 0.0 THEN
    Setpoint := 80.0;
    AutoMode := TRUE;
    Level := 40.0;
END_IF;
)golden"},
    {"SHUTDOWN",
     R"golden(// Runs ONCE when the Runtime exits (Run mode left, Exit Runtime,
// Reboot/Shutdown Device). Use it to put outputs in a safe state.





)golden"},
    {"Main",
     R"golden(// The pump cell. The inlet valve fills tank T1 and pump P1 empties it.
// Auto: the pump starts when the level reaches the high-level setpoint and
// stops 30 % below it. Start and Stop always act: they switch the cell to
// Manual and start or stop the pump. The inlet closes when the tank is full.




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
)golden"},
};

// Maps each routine's name to its source text as stored in the project's JSON. If two routines
// shared a name the later one would win, and the size check in the test would then see one entry
// fewer.
std::map<QString, QString> demo_sources()
{
    QFile f(QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi"));
    // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
    // read gives no bytes, the map stays empty and the caller's size check stops the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    std::map<QString, QString> out;
    const QJsonArray routines = QJsonDocument::fromJson(f.readAll()).object().value(u"logic_routines").toArray();
    for (const auto& r : routines)
        out[r.toObject().value(u"name").toString()] = r.toObject().value(u"source").toString();
    return out;
}

}  // namespace

TEST(DemoGolden, RoutinesAfterEachPass)
{
    const auto sources = demo_sources();
    // Equal sizes here and the lookup of each name below together prove that the project and the
    // golden map hold the same routines.
    ASSERT_EQ(sources.size(), kStripped.size());
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name.toStdString());
        const StrippedSource s = strip_var_blocks(source);
        // Must come before at(), which throws for a missing key and would hide which routine had
        // no golden body.
        ASSERT_TRUE(kStripped.count(name));
        const QString& golden = kStripped.at(name);
        // The empty lines in the golden bodies are part of the comparison: comments and line
        // breaks around the removed declarations have to survive.
        EXPECT_EQ(s.body, golden);
        // The passes get their type knowledge from these sets, as they see only text. `taken`
        // holds every declared name, whatever its type, and goes to the passes that create new
        // tags.
        QSet<QString> timers, bools, strings, taken;
        // Stays empty, as no declaration is entered in it.
        FbInstances fbs;
        for (const Decl& d : s.decls) {
            if (d.type == u"TON")
                timers.insert(d.name);
            if (d.type == u"BOOL")
                bools.insert(d.name);
            if (d.type == u"STRING")
                strings.insert(d.name);
            taken.insert(d.name);
        }
        QStringList warnings;
        // No bare literal, no timer and no block instance: those passes
        // leave the text as it is, final line break included.
        QString body = simplify_bool_literals(s.body, name, warnings);
        EXPECT_EQ(body, golden);
        body = rockwellize_timers(body, timers, 100, name, warnings);
        EXPECT_EQ(body, golden);
        body = rockwellize_fb_calls(body, fbs, List{}, name, warnings);
        EXPECT_EQ(body, golden);
        // The line-by-line passes write LF breaks and no final break, so
        // each one takes one empty line off the end.
        QString lf = golden;
        // Each call changes `lf`, so the calls must stay in step with the passes: one call for
        // each pass that drops a final break, and plain `lf` for those that do not. SHUTDOWN ends
        // in six line breaks, of which the five calls take five. STARTUP ends in one, so the first
        // call takes it and the later ones change nothing.
        const auto next = [&lf] {
            if (lf.endsWith(u'\n'))
                lf.chop(1);
            return lf;
        };
        // From here on the code has one line end form.
        body = hmi::logic::studio5000::detail::join_lf(py_splitlines(body));
        // Splitting into lines and joining them with LF already loses the final break, which is
        // the first of the five.
        EXPECT_EQ(body, next());
        body = rockwellize_string_funcs(body, name, warnings);
        EXPECT_EQ(body, next());
        const ScaleResult scaled = rockwellize_scale(body, name, taken, warnings);
        EXPECT_EQ(scaled.body, next());
        EXPECT_TRUE(scaled.instances.empty());
        const HoistResult hoisted = hoist_string_literal_args(scaled.body, name, taken, warnings);
        // Compared with `lf` itself, because with nothing to hoist this pass gives the text back
        // with its ending untouched. The comparison pass after it does the same.
        EXPECT_EQ(hoisted.body, lf);
        body = simplify_bool_literal_comparisons(hoisted.body, bools, name, warnings);
        EXPECT_EQ(body, lf);
        const StringLiteralResult lits = rockwellize_string_literals(body, strings, name, taken, warnings);
        EXPECT_EQ(lits.body, next());
        // With no aliases, groups or flat tags to work on, the pass can only hand the lines back.
        const DispatchResult collapsed = collapse_indirect_array_dispatch(lits.body, {}, {}, {}, name, warnings);
        EXPECT_EQ(collapsed.body, next());
        EXPECT_TRUE(collapsed.needed_aliases.isEmpty());
        // One list runs through all the passes, so this single check shows that none of them
        // reported anything for this routine.
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

// A routine in the shape the designers generate, through every pass: each
// pass finds its own construct, and later passes see what earlier ones wrote.
TEST(DemoGolden, GeneratedRoutineThroughEveryPass)
{
    // Almost every line is bait for some pass: the timer call and its Q, the literal IF and AND
    // (TRUE), the block call with an output read after it, CONCAT with a text, SCALE, a BOOL
    // compared with 1, and a text assigned to a STRING. There is no CASE, so the dispatch pass has
    // nothing to collapse.
    const QString source = q(
        "VAR\n  Fill_Timer : TON;\n  M1 : Motor_Ctl;\n  Msg, Out : STRING;\n  Start, Lamp : BOOL;\nEND_VAR\n"
        "Fill_Timer(IN:=TRUE, PT:=T#2000MS);\n"
        "IF (TRUE) THEN\n    M1(Start := Start AND (TRUE), Stop := FALSE);\n    Lamp := M1.Running;\nEND_IF;\n"
        "IF Fill_Timer.Q THEN\n    Out := CONCAT(Msg, ' done');\nEND_IF;\n"
        "Y := SCALE(Raw, 0, 100, 0.0, 10.0);\n"
        "IF (Start = 1) THEN\n    Msg := 'Ready';\nEND_IF;\n");
    List blocks;
    // The order of the declarations in this source sets the argument order of the rewritten call:
    // Start, Stop, Running, Fault.
    blocks.append(Dict{{QStringLiteral("name"), q("Motor_Ctl")},
                       {QStringLiteral("source"),
                        q("FUNCTION_BLOCK Motor_Ctl\nVAR_INPUT\n  Start, Stop : BOOL;\nEND_VAR\n"
                          "VAR_OUTPUT\n  Running, Fault : BOOL;\nEND_VAR\nRunning := Start;\nEND_FUNCTION_BLOCK\n")}});
    const StrippedSource s = strip_var_blocks(source);
    QSet<QString> taken;
    for (const Decl& d : s.decls)
        taken.insert(d.name);
    QStringList warnings;
    // EN is set after the IF, so starting from FALSE and 0 the first run only arms the timer.
    // Nineteen runs then bring ACC to 1900; on the next, 1900 + 100 is not below 2000, so the ELSE
    // sets exactly 2000 and ACC never passes the preset.
    const QString timer_block = q("IF Fill_TimerEN THEN\n    IF (Fill_TimerACC + 100) < (2000) THEN\n"
                                  "        Fill_TimerACC := Fill_TimerACC + 100;\n    ELSE\n        Fill_TimerACC := 2000;\n"
                                  "    END_IF;\nEND_IF;\nFill_TimerEN := TRUE;\n");
    // The literals first, while the code is as the soft PLC parses it.
    QString body = simplify_bool_literals(s.body, q("R"), warnings);
    // The 100 passed here is the step that the generated code adds to ACC on each run.
    body = rockwellize_timers(body, {q("Fill_Timer")}, 100, q("R"), warnings);
    // M1's call has already left its IF (TRUE), and the read of Fill_Timer.Q has become a
    // comparison of ACC with the preset.
    EXPECT_EQ(body, q("\n") + timer_block
                        + q("M1(Start := Start, Stop := FALSE);\nLamp := M1.Running;\n"
                            "IF (Fill_TimerACC >= 2000) THEN\n    Out := CONCAT(Msg, ' done');\nEND_IF;\n"
                            "Y := SCALE(Raw, 0, 100, 0.0, 10.0);\nIF (Start = 1) THEN\n    Msg := 'Ready';\nEND_IF;"));
    // The call turns positional, with the instance first. 'Lamp := M1.Running;' is absorbed, so
    // Lamp itself becomes the output argument; Fault is not read anywhere, so its place is filled
    // by M1.Fault.
    body = rockwellize_fb_calls(body, {{q("M1"), q("Motor_Ctl")}}, blocks, q("R"), warnings);
    EXPECT_EQ(body, q("\n") + timer_block
                        + q("Motor_Ctl(M1,Start,FALSE,Lamp,M1.Fault);\nIF (Fill_TimerACC >= 2000) THEN\n"
                            "    Out := CONCAT(Msg, ' done');\nEND_IF;\nY := SCALE(Raw, 0, 100, 0.0, 10.0);\n"
                            "IF (Start = 1) THEN\n    Msg := 'Ready';\nEND_IF;"));
    // CONCAT takes its destination as a last argument in the final text, and the text ' done' it
    // was given is replaced by a tag in the hoisting step below.
    body = rockwellize_string_funcs(body, q("R"), warnings);
    const ScaleResult scaled = rockwellize_scale(body, q("R"), taken, warnings);
    const HoistResult hoisted = hoist_string_literal_args(scaled.body, q("R"), taken, warnings);
    // The parentheses go with the comparison: 'IF (Start = 1) THEN' ends up as 'IF Start THEN'.
    body = simplify_bool_literal_comparisons(hoisted.body, {q("Start"), q("Lamp")}, q("R"), warnings);
    const StringLiteralResult lits =
        rockwellize_string_literals(body, {q("Msg"), q("Out")}, q("R"), taken, warnings);
    const DispatchResult done = collapse_indirect_array_dispatch(lits.body, {}, {}, {}, q("R"), warnings);
    EXPECT_EQ(done.body, q("\n") + timer_block
                             + q("Motor_Ctl(M1,Start,FALSE,Lamp,M1.Fault);\nIF (Fill_TimerACC >= 2000) THEN\n"
                                 "    CONCAT(Msg,Str_Lit_1,Out);\nEND_IF;\n"
                                 "Y_SCL.In := Raw;\nY_SCL.InRawMin := 0;\nY_SCL.InRawMax := 100;\nY_SCL.InEUMin := 0.0;\n"
                                 "Y_SCL.InEUMax := 10.0;\nSCL(Y_SCL);\nY := Y_SCL.Out;\nIF Start THEN\n"
                                 "    COP(Str_Lit_2,Msg,1);\nEND_IF;"));
    // The instance takes its name from the assigned variable Y.
    EXPECT_EQ(scaled.instances, (NewTags{{q("Y_SCL"), q("SCALE")}}));
    EXPECT_EQ(hoisted.new_tags, (NewTags{{q("Str_Lit_1"), q("STRING")}}));
    // The tag's value is the text without its quotes but with its leading space. The next tag is
    // Str_Lit_2, so the two literal passes do not claim the same name.
    EXPECT_EQ(hoisted.initial_values, (InitialValues{{q("Str_Lit_1"), q(" done")}}));
    // The branch keeps its assignment: Msg holds the text only once it runs.
    EXPECT_EQ(lits.initial_values, (InitialValues{{q("Str_Lit_2"), q("Ready")}}));
    // One report per pass that changed something.
    EXPECT_EQ(warnings.size(), 7) << warnings.join(u'\n').toStdString();
}
