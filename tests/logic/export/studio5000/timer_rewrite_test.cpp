#include "logic/export/studio5000/timer_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QString summary(const char* names, int count, int scan_ms)
{
    return q("Routine 'R': ") + QString::number(count) + q(" TON instance(s) (") + q(names)
        + q(") replaced with manual DINT scan accumulators -- Studio 5000 rejects TON as a directly "
            "declarable tag type unless 'IEC 61131-3 compliant timer/counter instructions' is enabled "
            "project-wide, which this export can't guarantee. Requires the exported task to actually "
            "run periodically at the assumed ")
        + QString::number(scan_ms)
        + q("ms rate for the accumulated time to be accurate -- see the MainTask's Rate in the "
            "generated L5X. An accumulator counts the scan that enables its timer as a whole period, where the "
            "soft PLC's timer starts from 0 on that scan: its .Q turns TRUE one scan sooner and its .ET reads one "
            "period more while it runs (and with a preset of 0 its .Q reads TRUE while it is off).");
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
        + q("ACC', which nothing advances (its .Q reads as always TRUE); convert them by hand.");
}

const char* kCount500 =
    "IF (T1ACC + 10) < (500) THEN\n    T1ACC := T1ACC + 10;\nELSE\n    T1ACC := 500;\nEND_IF;";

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
         q("    IF (Fill_TimerACC + 10) < (2000) THEN\n        Fill_TimerACC := Fill_TimerACC + 10;\n"
           "    ELSE\n        Fill_TimerACC := 2000;\n    END_IF;\nIF (Fill_TimerACC >= 2000) THEN"),
         {summary("Fill_Timer", 1, 10)}},
        {"  T1(IN:= FALSE , PT:=T#500MS);", {q("T1")}, q("  T1ACC := 0;"), {summary("T1", 1, 10)}},
        // An enable TRUE or FALSE in any letter case, in parentheses or
        // under NOT, as the soft PLC reads it: no IF on the literal.
        {"T1(IN:=(TRUE), PT:=T#500MS);", {q("T1")}, q(kCount500), {summary("T1", 1, 10)}},
        {"T1(IN:=true, PT:=T#500MS); T2(IN := ( True ), PT:=T#500MS);", {q("T1"), q("T2")},
         q(kCount500) + q(" ") + QString(q(kCount500)).replace(q("T1ACC"), q("T2ACC")), {summary("T1, T2", 2, 10)}},
        {"T1(IN:=false, PT:=PresetMs); T2(IN:=((FALSE)), PT:=5); T3(IN:=NOT fAlSe, PT:=T#500MS); T4(IN:=NOT (TRUE), PT:=7);",
         {q("T1"), q("T2"), q("T3"), q("T4")},
         q("T1ACC := 0; T2ACC := 0; ") + QString(q(kCount500)).replace(q("T1ACC"), q("T3ACC")) + q(" T4ACC := 0;"),
         {summary("T1, T2, T3, T4", 4, 10)}},
        // A variable beside the literal is no literal.
        {"T1(IN:=TRUE AND Run, PT:=5);", {q("T1")},
         q("IF (TRUE AND Run) THEN\n    IF (T1ACC + 10) < (5) THEN\n        T1ACC := T1ACC + 10;\n    ELSE\n"
           "        T1ACC := 5;\n    END_IF;\nELSE\n    T1ACC := 0;\nEND_IF;"),
         {summary("T1", 1, 10)}},
        {"T1(IN:=LIMIT(0, x, 10) > 5,  PT:=500);", {q("T1")},
         q("IF (LIMIT(0, x, 10) > 5) THEN\n    IF (T1ACC + 10) < (500) THEN\n        T1ACC := T1ACC + 10;\n"
           "    ELSE\n        T1ACC := 500;\n    END_IF;\nELSE\n    T1ACC := 0;\nEND_IF;"),
         {summary("T1", 1, 10)}},
        // A read above the first call sees what the previous scan's last
        // call left; between two calls the first preset, after the second
        // the second.
        {"X := T1.Q;\nT1(IN:=TRUE, PT:=T#500MS);\nY := T1.Q AND T1.ET > 3;\nT1(IN:=FALSE, PT:=T#700MS);\nZ := T1.Q;",
         {q("T1")},
         q("X := (T1ACC >= 700);\n") + q(kCount500)
             + q("\nY := (T1ACC >= 500) AND T1ACC > 3;\nT1ACC := 0;\nZ := (T1ACC >= 700);"),
         {summary("T1", 1, 10)}},
        // An unconverted call of a timer whose reads were rewritten is named.
        {"T1(PT:=T#1S, IN:=TRUE);\nX := T1.Q;", {q("T1")},
         q("T1(PT:=T#1S, IN:=TRUE);\nX := (T1ACC >= 0);"),
         {summary("T1", 1, 10), unconverted("T1(PT:=T#1S, IN:=TRUE);", "T1")}},
        // A timer the body reads but never calls is named too.
        {"IF T2.Q THEN\n  Y := T2.ET;\nEND_IF;", {q("T2")}, q("IF (T2ACC >= 0) THEN\n  Y := T2ACC;\nEND_IF;"),
         {summary("T2", 1, 10), never_called("T2")}},
        // Blanks around the arguments, and presets in seconds, minutes,
        // hours and days.
        {"T1 (IN := TRUE, PT := T#1S);", {q("T1")},
         q("IF (T1ACC + 10) < (1000) THEN\n    T1ACC := T1ACC + 10;\nELSE\n    T1ACC := 1000;\nEND_IF;"),
         {summary("T1", 1, 10)}},
        {"T1( IN := Run , PT := t#1m30s ) ;", {q("T1")},
         q("IF ( Run ) THEN\n    IF (T1ACC + 10) < (90000) THEN\n        T1ACC := T1ACC + 10;\n    ELSE\n"
           "        T1ACC := 90000;\n    END_IF;\nELSE\n    T1ACC := 0;\nEND_IF;"),
         {summary("T1", 1, 10)}},
        {"T1(IN:=TRUE, PT:=T#1D2H);", {q("T1")},
         q("IF (T1ACC + 10) < (93600000) THEN\n    T1ACC := T1ACC + 10;\nELSE\n    T1ACC := 93600000;\nEND_IF;"),
         {summary("T1", 1, 10)}},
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
         q("IF ((T1ACC >= 9)) THEN\n    IF (T1ACC + 10) < (5) THEN\n        T1ACC := T1ACC + 10;\n    ELSE\n"
           "        T1ACC := 5;\n    END_IF;\nELSE\n    T1ACC := 0;\nEND_IF; Z := T1ACC; "
           "IF ((T1ACC >= 5)) THEN\n    IF (T2ACC + 10) < (7) THEN\n        T2ACC := T2ACC + 10;\n    ELSE\n"
           "        T2ACC := 7;\n    END_IF;\nELSE\n    T2ACC := 0;\nEND_IF; B1 := (T2ACC >= 7); "
           "IF (B) THEN\n    IF (T1ACC + 10) < (9) THEN\n        T1ACC := T1ACC + 10;\n    ELSE\n"
           "        T1ACC := 9;\n    END_IF;\nELSE\n    T1ACC := 0;\nEND_IF; B2 := (T1ACC >= 9);"),
         {summary("T1, T2", 2, 10)}},
        // A call among others whatever stands before it; one in a shape the
        // rewrite does not know is named even after a converted one.
        {"F1(IN:=TRUE, PT:=T#5MS); T1(IN:=TRUE, PT:=T#5MS); X := T1.ET;", {q("T1")},
         q("F1(IN:=TRUE, PT:=T#5MS); IF (T1ACC + 10) < (5) THEN\n    T1ACC := T1ACC + 10;\nELSE\n    T1ACC := 5;\n"
           "END_IF; X := T1ACC;"),
         {summary("T1", 1, 10)}},
        {"  T1(IN:=TRUE, PT:=T#5MS); T2(PT:=T#5MS, IN:=TRUE);", {q("T1"), q("T2")},
         q("  IF (T1ACC + 10) < (5) THEN\n      T1ACC := T1ACC + 10;\n  ELSE\n      T1ACC := 5;\n  END_IF; "
           "T2(PT:=T#5MS, IN:=TRUE);"),
         {summary("T1, T2", 2, 10), left_as_written("T1(IN:=TRUE, PT:=T#5MS); T2(PT:=T#5MS, IN:=TRUE);", "T2")}},
        {"X := T1.QX OR XT1.Q OR t1.q OR T1.PT OR T1.IN;\r\n", {q("T1"), q("b"), q("A")},
         q("X := T1.QX OR XT1.Q OR t1.q OR T1.PT OR T1.IN;"), {summary("A, T1, b", 3, 10)}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        EXPECT_EQ(rockwellize_timers(q(c.body), c.timers, 10, q("R"), warnings), c.want) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
    }
}

TEST(TimerRewrite, ScanTimeIsWrittenInDecimal)
{
    QStringList warnings;
    EXPECT_EQ(rockwellize_timers(q("T1(IN:=TRUE, PT:=T#500MS);"), {q("T1")}, 25, q("R"), warnings),
              q("IF (T1ACC + 25) < (500) THEN\n    T1ACC := T1ACC + 25;\nELSE\n    T1ACC := 500;\nEND_IF;"));
    EXPECT_EQ(warnings, QStringList{summary("T1", 1, 25)});
}
