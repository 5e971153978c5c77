#include "logic/export/studio5000/timer_rewrite.h"

#include "text_printers.h"

#include "core/clock.h"
#include "logic/engine/engine.h"
#include "logic/engine/tag_io.h"
#include "logic/stdlib/standard_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QString summary(const char* names, int count, int scan_ms, const char* variable_presets = nullptr)
{
    return q("Routine 'R': ") + QString::number(count) + q(" TON instance(s) (") + q(names)
        + q(") replaced with manual DINT scan accumulators -- Studio 5000 rejects TON as a directly "
            "declarable tag type unless 'IEC 61131-3 compliant timer/counter instructions' is enabled "
            "project-wide, which this export can't guarantee. Requires the exported task to actually "
            "run periodically at the assumed ")
        + QString::number(scan_ms)
        + q("ms rate for the accumulated time to be accurate -- see the MainTask's Rate in the "
            "generated L5X. An accumulator starts from 0 on the scan whose call enables its timer, as the soft "
            "PLC's timer does, and counts one period on each later call that finds it enabled (a BOOL tag named "
            "after the timer with 'EN' holds whether the last call enabled it): a timer called once every scan "
            "runs as in the soft PLC.")
        + (variable_presets
               ? q(" A timer whose preset is a variable (") + q(variable_presets)
                     + q(") takes it at each call, as the soft PLC's timer does: a DINT tag named after it with 'RUN' "
                         "holds the time its enable has been on, which runs on past the preset, a BOOL tag with 'Q' "
                         "the Q its last call gave, and its accumulator the ET that call gave, which its .Q and .ET "
                         "reads read until the next call, so a preset changed before or after the call runs as in "
                         "the soft PLC.")
               : QString());
}

QString not_once(const char* name, const char* why)
{
    return q("Routine 'R': TON instance '") + q(name) + q("' is not called exactly once every scan (") + q(why)
        + q(") -- its accumulator counts one scan period for each call that finds it enabled, where the soft PLC's "
            "timer counts the time that passes, so its .Q and .ET differ from the soft PLC's; call it once a scan, "
            "outside any IF, CASE or loop.");
}

// The statements of a call of `t` that finds its enable on, the call at
// `indent` and the statements `in` deeper.
QString counting(const char* t, const char* preset, const char* indent = "", const char* in = "", int scan = 10)
{
    const QString i = q(indent) + q(in), n = q(t), p = q(preset), s = QString::number(scan);
    return q("IF ") + n + q("EN THEN\n") + i + q("    IF (") + n + q("ACC + ") + s + q(") < (") + p + q(") THEN\n") + i
        + q("        ") + n + q("ACC := ") + n + q("ACC + ") + s + q(";\n") + i + q("    ELSE\n") + i + q("        ") + n
        + q("ACC := ") + p + q(";\n") + i + q("    END_IF;\n") + i + q("END_IF;\n") + i + n + q("EN := TRUE;");
}

// A call of `t` on `enable`.
QString when(const char* enable, const char* t, const char* preset, const char* indent = "")
{
    const QString i = q(indent), n = q(t);
    return q("IF (") + q(enable) + q(") THEN\n") + i + q("    ") + counting(t, preset, indent, "    ") + q("\n") + i
        + q("ELSE\n") + i + q("    ") + n + q("ACC := 0;\n") + i + q("    ") + n + q("EN := FALSE;\n") + i + q("END_IF;");
}

// A call of `t` on FALSE.
QString off(const char* t, const char* indent = "")
{
    return q(t) + q("ACC := 0;\n") + q(indent) + q(t) + q("EN := FALSE;");
}

// The statements of a call of `t` that finds its enable on, where its
// preset may change between calls: on its time `t`RUN, its Q `t`Q, its
// accumulator (the ET) and its enable tag.
QString latched_counting(const char* t, const char* preset, const char* indent = "")
{
    const QString i = q(indent), n = q(t), p = q(preset);
    return q("IF ") + n + q("EN THEN\n") + i + q("    IF ") + n + q("RUN < 2147483637 THEN\n") + i + q("        ") + n
        + q("RUN := ") + n + q("RUN + 10;\n") + i + q("    ELSE\n") + i + q("        ") + n
        + q("RUN := 2147483647;\n") + i + q("    END_IF;\n") + i + q("END_IF;\n") + i + n + q("EN := TRUE;\n") + i + n
        + q("Q := ") + n + q("RUN >= (") + p + q(");\n") + i + q("IF ") + n + q("Q THEN\n") + i + q("    ") + n
        + q("ACC := ") + p + q(";\n") + i + q("ELSE\n") + i + q("    ") + n + q("ACC := ") + n + q("RUN;\n") + i
        + q("END_IF;");
}

QString latched_off(const char* t, const char* indent = "")
{
    const QString i = q(indent), n = q(t);
    return n + q("RUN := 0;\n") + i + n + q("ACC := 0;\n") + i + n + q("EN := FALSE;\n") + i + n + q("Q := FALSE;");
}

QString latched_when(const char* enable, const char* t, const char* preset)
{
    return q("IF (") + q(enable) + q(") THEN\n    ") + latched_counting(t, preset, "    ") + q("\nELSE\n    ")
        + latched_off(t, "    ") + q("\nEND_IF;");
}

QString unconverted(const char* stmt, const char* name)
{
    return q("Routine 'R': '") + q(stmt) + q("' calls TON instance '") + q(name)
        + q("' in a form that couldn't be auto-converted (expected '") + q(name)
        + q("(IN:=..., PT:=T#<n>MS);' on one line) -- its .Q and .ET reads now use the accumulator '")
        + q(name) + q("ACC', which this call never advances; convert it by hand.");
}

QString left_as_written(const char* stmt, const char* name)
{
    return q("Routine 'R': '") + q(stmt) + q("' calls TON instance '") + q(name)
        + q("' in a form that couldn't be auto-converted (expected '") + q(name)
        + q("(IN:=..., PT:=<preset>);' on one line) -- left as written, but only its accumulator '") + q(name)
        + q("ACC' is declared, so Studio 5000 will reject this call; convert it by hand.");
}

QString never_called(const char* name)
{
    return q("Routine 'R': TON instance '") + q(name)
        + q("' is never called in this routine -- its .Q and .ET reads now use the accumulator '") + q(name)
        + q("ACC', which nothing advances (its .Q reads as FALSE, its .ET as 0); convert them by hand.");
}

}  // namespace

TEST(TimerRewrite, Table)
{
    const struct {
        const char* body;
        QSet<QString> timers;
        QString want;
        QStringList warnings;
    } cases[] = {
        {"A := 1;\r\nB := 2;\r\n", {}, q("A := 1;\r\nB := 2;\r\n"), {}},
        {"    Fill_Timer(IN:=TRUE, PT:=T#2000MS);\r\nIF Fill_Timer.Q THEN\r\n", {q("Fill_Timer")},
         q("    ") + counting("Fill_Timer", "2000", "    ") + q("\nIF (Fill_TimerACC >= 2000) THEN"),
         {summary("Fill_Timer", 1, 10)}},
        {"  T1(IN:= FALSE , PT:=T#500MS);", {q("T1")}, q("  ") + off("T1", "  "), {summary("T1", 1, 10)}},
        // An enable TRUE or FALSE in any letter case, in parentheses or
        // under NOT, as the soft PLC reads it: no IF on the literal.
        {"T1(IN:=(TRUE), PT:=T#500MS);", {q("T1")}, counting("T1", "500"), {summary("T1", 1, 10)}},
        {"T1(IN:=true, PT:=T#500MS); T2(IN := ( True ), PT:=T#500MS);", {q("T1"), q("T2")},
         counting("T1", "500") + q(" ") + counting("T2", "500"), {summary("T1, T2", 2, 10)}},
        {"T1(IN:=false, PT:=PresetMs); T2(IN:=((FALSE)), PT:=5); T3(IN:=NOT fAlSe, PT:=T#500MS); T4(IN:=NOT (TRUE), PT:=7);",
         {q("T1"), q("T2"), q("T3"), q("T4")},
         latched_off("T1") + q(" ") + off("T2") + q(" ") + counting("T3", "500") + q(" ") + off("T4"),
         {summary("T1, T2, T3, T4", 4, 10, "T1")}},
        {"T1(IN:=TRUE, PT:=PresetMs);", {q("T1")}, latched_counting("T1", "PresetMs"), {summary("T1", 1, 10, "T1")}},
        // A variable beside the literal is no literal.
        {"T1(IN:=TRUE AND Run, PT:=5);", {q("T1")}, when("TRUE AND Run", "T1", "5"), {summary("T1", 1, 10)}},
        {"T1(IN:=LIMIT(0, x, 10) > 5,  PT:=500);", {q("T1")}, when("LIMIT(0, x, 10) > 5", "T1", "500"),
         {summary("T1", 1, 10)}},
        // A read above the first call sees what the previous scan's last
        // call left; between two calls the first preset, after the second
        // the second. Two calls count twice a scan: said.
        {"X := T1.Q;\nT1(IN:=TRUE, PT:=T#500MS);\nY := T1.Q AND T1.ET > 3;\nT1(IN:=FALSE, PT:=T#700MS);\nZ := T1.Q;",
         {q("T1")},
         q("X := (T1ACC >= 700);\n") + counting("T1", "500") + q("\nY := (T1ACC >= 500) AND T1ACC > 3;\n") + off("T1")
             + q("\nZ := (T1ACC >= 700);"),
         {summary("T1", 1, 10), not_once("T1", "2 calls in this routine")}},
        // A preset of 0 is reached while the timer is off too: the read asks
        // its enable. A variable preset is taken at the call, and the reads,
        // before it and after, read the Q and the ET the call left, whatever
        // the variable holds by then.
        {"T1(IN:=Go, PT:=0); X := T1.Q; Z := T2.Q; T2(IN:=Go, PT:=Preset); Y := T2.Q AND T2.ET > 5; Preset := 7;",
         {q("T1"), q("T2")},
         when("Go", "T1", "0") + q(" X := (T1EN AND T1ACC >= 0); Z := T2Q; ") + latched_when("Go", "T2", "Preset")
             + q(" Y := T2Q AND T2ACC > 5; Preset := 7;"),
         {summary("T1, T2", 2, 10, "T2")}},
        // An unconverted call of a timer whose reads were rewritten is named.
        {"T1(PT:=T#1S, IN:=TRUE);\nX := T1.Q;", {q("T1")},
         q("T1(PT:=T#1S, IN:=TRUE);\nX := (T1EN AND T1ACC >= 0);"),
         {summary("T1", 1, 10), unconverted("T1(PT:=T#1S, IN:=TRUE);", "T1")}},
        // A timer the body reads but never calls is named too.
        {"IF T2.Q THEN\n  Y := T2.ET;\nEND_IF;", {q("T2")}, q("IF (T2EN AND T2ACC >= 0) THEN\n  Y := T2ACC;\nEND_IF;"),
         {summary("T2", 1, 10), never_called("T2")}},
        // Blanks around the arguments, and presets in seconds, minutes,
        // hours and days.
        {"T1 (IN := TRUE, PT := T#1S);", {q("T1")}, counting("T1", "1000"), {summary("T1", 1, 10)}},
        {"T1( IN := Run , PT := t#1m30s ) ;", {q("T1")}, when(" Run ", "T1", "90000"), {summary("T1", 1, 10)}},
        {"T1(IN:=TRUE, PT:=T#1D2H);", {q("T1")}, counting("T1", "93600000"), {summary("T1", 1, 10)}},
        // A call left as written names an instance the export does not
        // declare: said even when nothing reads the timer.
        {"T1(PT := T#5S, IN := TRUE);", {q("T1")}, q("T1(PT := T#5S, IN := TRUE);"),
         {summary("T1", 1, 10), left_as_written("T1(PT := T#5S, IN := TRUE);", "T1")}},
        {"T1(IN:=TRUE, PT:=T#1.5S);", {q("T1")}, q("T1(IN:=TRUE, PT:=T#1.5S);"),
         {summary("T1", 1, 10), left_as_written("T1(IN:=TRUE, PT:=T#1.5S);", "T1")}},
        // Every call and read of a line, in the order they run: a read in
        // an enable sees what the timer held before that call, one after a
        // call that call's preset; a second timer's call beside the first.
        {"T1(IN:=T1.Q, PT:=T#5MS); Z := T1.ET; T2(IN:=T1.Q, PT:=T#7MS); B1 := T2.Q; T1(IN:=B, PT:=9); B2 := T1.Q;",
         {q("T1"), q("T2")},
         when("(T1ACC >= 9)", "T1", "5") + q(" Z := T1ACC; ") + when("(T1ACC >= 5)", "T2", "7") + q(" B1 := (T2ACC >= 7); ")
             + when("B", "T1", "9") + q(" B2 := (T1ACC >= 9);"),
         {summary("T1, T2", 2, 10), not_once("T1", "2 calls in this routine")}},
        // A call among others whatever stands before it; one in a shape the
        // rewrite does not know is named even after a converted one.
        {"F1(IN:=TRUE, PT:=T#5MS); T1(IN:=TRUE, PT:=T#5MS); X := T1.ET;", {q("T1")},
         q("F1(IN:=TRUE, PT:=T#5MS); ") + counting("T1", "5") + q(" X := T1ACC;"), {summary("T1", 1, 10)}},
        {"  T1(IN:=TRUE, PT:=T#5MS); T2(PT:=T#5MS, IN:=TRUE);", {q("T1"), q("T2")},
         q("  ") + counting("T1", "5", "  ") + q(" T2(PT:=T#5MS, IN:=TRUE);"),
         {summary("T1, T2", 2, 10), left_as_written("T1(IN:=TRUE, PT:=T#5MS); T2(PT:=T#5MS, IN:=TRUE);", "T2")}},
        {"X := T1.QX OR XT1.Q OR t1.q OR T1.PT OR T1.IN;\r\n", {q("T1"), q("b"), q("A")},
         q("X := T1.QX OR XT1.Q OR t1.q OR T1.PT OR T1.IN;"), {summary("A, T1, b", 3, 10)}},
        // A call that does not run on every scan counts only on the scans
        // it runs: under an IF, a CASE or a loop, or after a RETURN that
        // may end the scan's run first. Each timer named; one called once
        // at the top level is not.
        {"IF Run THEN\n    T1(IN := B, PT := 20);\nEND_IF;\nT2(IN := B, PT := 50);\nCASE S OF\n1: T3(IN := B, PT := 5);\n"
         "END_CASE;\nFOR I := 1 TO 3 DO\n    T4(IN := B, PT := 5);\nEND_FOR;\nIF Stop THEN RETURN; END_IF;\n"
         "T5(IN := B, PT := 5);",
         {q("T1"), q("T2"), q("T3"), q("T4"), q("T5")},
         q("IF Run THEN\n    ") + when(" B", "T1", "20", "    ") + q("\nEND_IF;\n") + when(" B", "T2", "50")
             + q("\nCASE S OF\n1: ") + when(" B", "T3", "5") + q("\nEND_CASE;\nFOR I := 1 TO 3 DO\n    ")
             + when(" B", "T4", "5", "    ") + q("\nEND_FOR;\nIF Stop THEN RETURN; END_IF;\n") + when(" B", "T5", "5"),
         {summary("T1, T2, T3, T4, T5", 5, 10), not_once("T1", "a call under an IF, CASE or loop, or after a RETURN"),
          not_once("T3", "a call under an IF, CASE or loop, or after a RETURN"),
          not_once("T4", "a call under an IF, CASE or loop, or after a RETURN"),
          not_once("T5", "a call under an IF, CASE or loop, or after a RETURN")}},
        // Block words in any letter case; a member named like one is none.
        {"while Go do T1(IN := B, PT := 5); end_while; X.If := 1; T2(IN := B, PT := 5);", {q("T1"), q("T2")},
         q("while Go do ") + when(" B", "T1", "5") + q(" end_while; X.If := 1; ") + when(" B", "T2", "5"),
         {summary("T1, T2", 2, 10), not_once("T1", "a call under an IF, CASE or loop, or after a RETURN")}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(rockwellize_timers(q(c.body), c.timers, 10, q("R"), warnings), c.want) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(TimerRewrite, AVariablePresetWithoutTagsForTheCallsQIsNamed)
{
    // Tags chosen for the scope without a RUN and a Q (no routine was read
    // as giving the timer a variable preset): the call counts as a numbered
    // preset's does, and the timer is named, since it runs apart once the
    // preset changes. A name at a RUN or Q tag's name moves that tag.
    const TimerTagTable tags{{q("T1"), TimerTags{q("T1ACC"), q("T1EN"), QString(), QString()}}};
    QStringList warnings;
    EXPECT_EQ(rockwellize_timers(q("T1(IN:=Go, PT:=P1); X := T1.Q;"), {q("T1")}, 10, q("R"), warnings, nullptr,
                                 nullptr, &tags),
              when("Go", "T1", "P1") + q(" X := (T1EN AND T1ACC >= P1);"));
    EXPECT_EQ(warnings,
              (QStringList{summary("T1", 1, 10),
                           q("Routine 'R': TON instance 'T1' takes its preset from 'P1', and the export has no tags here "
                             "for the Q and the time its call gives -- its accumulator stops at the preset of the call "
                             "that reaches it and its .Q compares with the preset as it stands at the read, so it runs "
                             "apart from the soft PLC's once 'P1' changes; give it a number as its preset, or convert "
                             "it by hand.")}));
    warnings.clear();
    const QString out = rockwellize_timers(q("T1Q := 1; T1(IN:=TRUE, PT:=P1);"), {q("T1")}, 10,
                                           q("R"), warnings);
    EXPECT_TRUE(out.contains(q("T1Q_1 := T1RUN >= (P1);"))) << out.toStdString();
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.front().endsWith(
        q("the timer's tags are named otherwise: 'T1' as 'T1ACC', 'T1EN', 'T1RUN' and 'T1Q_1'.")))
        << warnings.front().toStdString();
}

TEST(TimerRewrite, ScanTimeIsWrittenInDecimal)
{
    QStringList warnings;
    EXPECT_EQ(rockwellize_timers(q("T1(IN:=TRUE, PT:=T#500MS);"), {q("T1")}, 25, q("R"), warnings),
              counting("T1", "500", "", "", 25));
    EXPECT_EQ(warnings, QStringList{summary("T1", 1, 25)});
}

TEST(TimerRewrite, ATimerOtherRoutinesCallIsNamedWhereItIsCalled)
{
    // One timer serves every routine: a call here and one in another
    // routine count twice a scan.
    const QSet<QString> others{q("T1")};
    QStringList warnings;
    rockwellize_timers(q("T1(IN := B, PT := 5); T2(IN := B, PT := 5); X := T3.Q;"), {q("T1"), q("T2"), q("T3")}, 10,
                       q("R"), warnings, nullptr, &others);
    EXPECT_EQ(warnings, (QStringList{summary("T1, T2, T3", 3, 10), not_once("T1", "calls in other routines too"),
                                     never_called("T3")}));
}

namespace {

// `body` run as the soft PLC's main routine for `scans` scans of `scan_ms`,
// its variables Go (BOOL) and P1 (DINT) written before each scan as `go`
// and `p1` give them, `locals` its own variables: Q and ET after each scan,
// "Q/ET" each.
QStringList soft_scans(const QString& body, const QString& locals, int scans, int scan_ms,
                       const std::function<bool(int)>& go, const std::function<int(int)>& p1)
{
    using namespace hmi;
    const QString source = q("VAR_IN_OUT\n  Go : BOOL;\n  P1 : DINT;\n  Q : BOOL;\n  ET : DINT;\nEND_VAR\nVAR\n")
        + locals + q("END_VAR\n") + body;
    Dict bindings;
    for (const char* name : {"Go", "P1", "Q", "ET"})
        bindings.set(q(name), Value(q("PLC:") + q(name)));
    const List routines{Dict{{q("routine_id"), Value(std::int64_t(1))},
                             {q("name"), Value(q("R"))},
                             {q("is_main"), Value(true)},
                             {q("source"), Value(source)},
                             {q("var_bindings"), Value(bindings)}}};
    logic::Library lib;
    logic::stdlib::register_standard_library(lib);
    auto clock = std::make_shared<ManualClock>();
    lib.set_clock(clock);
    QHash<QString, Value> values{{q("PLC:Go"), Value(false)},
                                 {q("PLC:P1"), Value(std::int64_t(0))},
                                 {q("PLC:Q"), Value(false)},
                                 {q("PLC:ET"), Value(std::int64_t(0))}};
    logic::FunctionTagIo io([&](const QString& t) { return values.value(t); },
                            [&](const QString& t, const Value& v) { values.insert(t, v); });
    logic::LogicEngine engine(lib);
    const QStringList errors = engine.load(routines, List());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString() << "\n" << source.toStdString();
    QStringList out;
    for (int k = 0; k < scans; ++k) {
        values.insert(q("PLC:Go"), Value(go(k)));
        values.insert(q("PLC:P1"), Value(std::int64_t(p1(k))));
        clock->advance(std::chrono::milliseconds(scan_ms));
        engine.tick(io);
        EXPECT_FALSE(engine.last_errors().get(u"_runtime").is_string()) << source.toStdString();
        out.append(QString::number(values.value(q("PLC:Q")).as_bool()) + u'/'
                   + QString::number(values.value(q("PLC:ET")).to_double().value_or(-1)));
    }
    return out;
}

}  // namespace

TEST(TimerRewrite, APresetInParenthesesOrAnExpressionIsTakenAtEachCallAsTheSoftPlcTakesIt)
{
    // The call and its reads as the soft PLC runs them, and the statements
    // the rewrite makes of them run the same way: Q and ET alike scan for
    // scan while the enable and the preset's variable change, the preset
    // raised and lowered while the timer runs and the expression negative.
    const auto go = [](int k) { return k % 23 < 17; };
    const auto p1 = [](int k) { return k < 30 ? 60 : k < 45 ? 20 : k < 60 ? 90 : -30; };
    for (const char* preset : {"(P1)", "-P1", "P1 + 10", "P1+10", "2 * (P1 - 25)", "-(P1) + 100", "P1 * (-1)", "-5", "(30)"}) {
        SCOPED_TRACE(preset);
        const QString body = q("T1(IN := Go, PT := ") + q(preset) + q(");\nQ := T1.Q;\nET := T1.ET;\n");
        QStringList warnings;
        const QString rewritten = rockwellize_timers(body, {q("T1")}, 10, q("R"), warnings);
        EXPECT_EQ(warnings, QStringList{summary("T1", 1, 10, "T1")}) << rewritten.toStdString();
        EXPECT_TRUE(rewritten.contains(q("T1Q := T1RUN >= (") + q(preset) + q(");"))) << rewritten.toStdString();
        const QStringList soft = soft_scans(body, q("  T1 : TON;\n"), 80, 10, go, p1);
        const QStringList exported = soft_scans(
            rewritten, q("  T1ACC : DINT;\n  T1EN : BOOL;\n  T1RUN : DINT;\n  T1Q : BOOL;\n"), 80, 10, go, p1);
        EXPECT_EQ(exported.join(u' ').toStdString(), soft.join(u' ').toStdString());
    }
}

TEST(TimerRewrite, APresetExpressionTheRewriteDoesNotTakeApartIsLeftAsWrittenAndNamed)
{
    // A call, a member, a TIME literal, a division or a logical operator
    // in the preset, one split over lines, or one that is no expression.
    for (const char* preset : {"ABS(P1)", "Cfg.Delay", "T#1S + P1", "P1 + T#1S", "P1 / 2", "P1 MOD 7", "P1 AND 255",
                               "NOT P1", "P1 +\n10", "P1 +", "(P1", "P1 P2", "()", "- -P1", "P1 - -2", "P1 * -2", "P1 * * 2", "P1[2]"}) {
        SCOPED_TRACE(preset);
        const QString call = q("T1(IN := Go, PT := ") + q(preset) + q(");");
        QStringList warnings;
        EXPECT_EQ(rockwellize_timers(call, {q("T1")}, 10, q("R"), warnings), call);
        const QString line = call.contains(u'\n') ? call.left(call.indexOf(u'\n')) : call;
        EXPECT_EQ(warnings, (QStringList{summary("T1", 1, 10), left_as_written(line.toUtf8().constData(), "T1")}));
    }
}
