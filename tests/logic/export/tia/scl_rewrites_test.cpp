// Tag bindings rewired into the tag data block, "#" before locals, the
// standard-function, timer and TIME literal rewrites.
#include "logic/export/tia/scl_rewrites.h"

#include "core/json.h"
#include "logic/export/tia/scl_sanitize.h"

#include "logic/export/studio5000/text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::tia;
using studio5000::AliasTargetIndex;
using studio5000::FlatTag;
using studio5000::UdtGroups;
using studio5000::UdtMember;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(SclRewrites, StandardFunctionCalls)
{
    struct Case {
        const char* in;
        const char* out;
        QStringList warnings;
    };
    const std::vector<Case> cases{
        {"#y := EXPT(#a, EXPT(#b, 2));", "#y := (#a ** EXPT(#b, 2));",
         {q("Routine 'R': 1 EXPT(...) call(s) converted to SCL's native '**' power operator (TIA has no EXPT "
            "function).")}},
        {"#y := EXPT();", "#y := EXPT();",
         {q("Routine 'R': 'EXPT(...)' called with 1 argument(s), expected 2 -- left as-is; TIA Portal has no 'EXPT' "
            "function under that name/shape and will reject this line as exported. Fix it by hand.")}},
        {"#y := EXPT (#x, 2) + expt(#x, 2) + MyEXPT(#x, 2);", "#y := (#x ** 2) + expt(#x, 2) + MyEXPT(#x, 2);",
         {q("Routine 'R': 1 EXPT(...) call(s) converted to SCL's native '**' power operator (TIA has no EXPT "
            "function).")}},
        {"#s := CONCAT(#a, LEFT(#b, 2));", "#s := CONCAT(IN1 := #a, IN2 := LEFT(#b, 2));",
         {q("Routine 'R': 1 CONCAT(...) call(s) rewritten to a keyword-parameter call (Siemens' documented IN1/IN2 "
            "names) instead of positional -- TIA rejected both a plain positional call and the native '+' "
            "operator.")}},
        {"#s := DELETE(#s, 3, 2);", "#s := DELETE(IN := #s, L := 2, P := 3);", {}},
        {"#p := SCALE(#Raw, 0, 27648, 0.0, 100.0);\n#r := SCALE(#Raw, 0, 27648, 0.0);\n#o := SCALE(#x,1,2,3,4);",
         "#p := ((#Raw - 0) * (100.0 - 0.0) / (27648 - 0) + 0.0);\n#r := SCALE(#Raw, 0, 27648, 0.0);\n"
         "#o := ((#x - 1) * (4 - 3) / (2 - 1) + 3);",
         {}},
        {"#y := ABS(#x) + SQRT(#z);", "#y := ABS(#x) + SQRT(#z);", {}},
        {"#y := EXPT(#a, (2);", "#y := EXPT(#a, (2);", {}},  // never closed: as written
    };
    for (const Case& c : cases) {
        QStringList w;
        EXPECT_EQ(rewrite_stdlib_calls(q(c.in), q("R"), w), q(c.out)) << c.in;
        if (!c.warnings.isEmpty()) {
            EXPECT_EQ(w, c.warnings) << c.in;
        }
    }
    QStringList w;
    rewrite_stdlib_calls(q("#r := SCALE(#Raw, 0, 27648, 0.0);\n#o := SCALE(#x,1,2,3,4);"), q("R"), w);
    ASSERT_EQ(w.size(), 2);
    EXPECT_TRUE(w[0].startsWith(q("Routine 'R': 'SCALE(...)' called with 4 argument(s), expected 5")));
    EXPECT_TRUE(w[1].startsWith(q("Routine 'R': 1 SCALE(...) call(s) expanded to an inline")));
}

TEST(SclRewrites, TimerElapsedTimeReadsAndLeftoverTimeLiterals)
{
    const std::vector<std::pair<QString, QString>> t1_t10{{q("T1"), q("TON")}, {q("T10"), q("TON")},
                                                          {q("Cnt"), q("CTU")}};
    QStringList w;
    EXPECT_EQ(wrap_timer_et_reads(q("#x := #T10.ET + #T1.ET; #T1.Q; #T1.et; #Cnt.ET;"), t1_t10, q("R"), w),
              q("#x := TIME_TO_DINT(#T10.ET) + TIME_TO_DINT(#T1.ET); #T1.Q; #T1.et; #Cnt.ET;"));
    EXPECT_EQ(w, QStringList{q("Routine 'R': 2 timer '.ET' read(s) wrapped in TIME_TO_DINT(...) -- Siemens' native "
                               "TON/TOF/TP .ET member is TIME-typed and TIA rejects comparing/using it against a plain "
                               "DInt/Real value directly.")});
    w.clear();
    EXPECT_EQ(wrap_timer_et_reads(q("#x := #T10.ET;"), {{q("T1"), q("TON")}}, q("R"), w), q("#x := #T10.ET;"));
    EXPECT_TRUE(w.isEmpty());

    const QString body = q("#Step_Time := T#86400000MS;\n#T1(IN := #Run, PT := T#500MS);\n#T2(IN := #Run, PT :=\n"
                           "   T#0250MS);\nIF #t > T#007MS THEN #x := T#2S + t#500ms + T#1M30S; END_IF;");
    EXPECT_EQ(strip_leftover_time_literals(body, q("R"), w),
              q("#Step_Time := 86400000;\n#T1(IN := #Run, PT := T#500MS);\n#T2(IN := #Run, PT :=\n   T#0250MS);\n"
                "IF #t > 007 THEN #x := T#2S + t#500ms + T#1M30S; END_IF;"));
    EXPECT_EQ(w, QStringList{q("Routine 'R': 2 'T#<n>MS' TIME literal(s) (not a real TON PT:= argument) were assigned "
                               "to or compared against a plain DInt/Real variable -- stripped to bare millisecond "
                               "integers (TIA rejects comparing/assigning TIME against a non-TIME type directly).")});
    // The text start, no blanks, "=" without ":", ":=" without "PT".
    w.clear();
    EXPECT_EQ(strip_leftover_time_literals(q("T#1MS;PT:=T#2MS;PT=T#3MS;:=T#4MS; PT\t:= \nT#5MS"), q("R"), w),
              q("1;PT:=T#2MS;PT=3;:=4; PT\t:= \nT#5MS"));
    EXPECT_EQ(w.size(), 1);
}

TEST(SclRewrites, LocalsGetTheirPrefixOnceAndNeverAfterAPoint)
{
    EXPECT_EQ(prefix_locals(q("Run_Fwd := Run AND Timer1.Run; // Run"), {q("Run"), q("Run_Fwd"), q("Timer1")}),
              q("#Run_Fwd := #Run AND #Timer1.Run; // Run"));
    // Text in a string literal or a comment names nothing; "$" ends no
    // literal early and escapes nothing, as in the soft PLC.
    EXPECT_EQ(prefix_locals(q("IF Count > 5 THEN Msg := 'Count high'; END_IF; // Count up\n"
                              "(* Count the scans *) /* Count */ Msg := 'Price in US$'; Count := Count + 1;"),
                            {q("Count"), q("Msg")}),
              q("IF #Count > 5 THEN #Msg := 'Count high'; END_IF; // Count up\n"
                "(* Count the scans *) /* Count */ #Msg := 'Price in US$'; #Count := #Count + 1;"));
    // A keyword argument names the called block's parameter.
    EXPECT_EQ(prefix_locals(q("T1(IN := IN, PT := T#5S); V( IN\n=> IN);"), {q("IN"), q("T1"), q("V")}),
              q("#T1(IN := #IN, PT := T#5S); #V( IN\n=> #IN);"));
    EXPECT_EQ(prefix_locals(q("x := 1;"), {}), q("x := 1;"));
}

// The shared-name passes read words one at a time where the prefix pass
// still searches with a pattern of the names: both must find the same
// uses, at every kind of edge a word can have (a point before it, a
// longer name around it, a letter or digit of another script beside it,
// a literal's type, a keyword argument, a string or a comment).
TEST(SclRewrites, SharedNamesAreFoundWhereAPatternOfTheNamesFindsThem)
{
    const QStringList names{q("A"), q("A1"), q("Io1"), q("Io10"), q("T"), q("Total")};
    const std::vector<const char*> bodies{
        "A := A1 + Ab + bA + A_1 + _A + 1A + A1A;",
        "Total := x.Total + x . Total + x.\nTotal + Total.x + Total[1] + Total(* c *)+Total;",
        "Io10 := Io1 + Io100 + Io1Io10; T := T#5S + T #5S + DT#2020-01-01-00:00:00;",
        "F(A := 1, A1 => Io1, Io10\n:= A); F(A1 := (A := 2));",
        "'A' \"Io1\" (* Total\n A1 *) // T Io10\nA /* T */ := 'it''s A' + Total;",
        "\u00e9A := A\u00e9 + \u03a9Io1 + Io1\u0663 + \U0001D400T + T\U0001D400 + \u20acA + A\u20ac + \u00b7Total;",
        "A",
        ".A",
        "",
    };
    for (const char* text : bodies) {
        const QString body = q(text);
        QHash<QString, QString> to;
        QSet<QString> used;
        for (const QString& n : names) {
            to.insert(n, u'#' + n);
            if (prefix_locals(body, {n}) != body)
                used.insert(n);
        }
        EXPECT_EQ(replace_names_in_code(body, to), prefix_locals(body, names)) << text;
        EXPECT_EQ(names_in_code(body, QSet<QString>(names.cbegin(), names.cend())), used) << text;
    }
}

TEST(SclRewrites, BindingsBecomeTagDataBlockPaths)
{
    const UdtGroups udts{{q("Conveyor"), {UdtMember{q("Start"), q("BOOL"), 0, Value()}}},
                         {q("Date"), {UdtMember{q("Speed"), q("REAL"), 3, Value()}}}};
    const std::vector<FlatTag> flat{FlatTag{q("Level"), q("REAL"), 0, QString()}};
    QStringList w;
    const SanitizedNames names = sanitize_project_names(udts, flat, w);
    ASSERT_EQ(w.size(), 1);  // Date -> Date_1
    w.clear();
    const AliasTargetIndex index(udts, flat);
    const Value bindings = json_parse(q(R"J({"Start":"PLC:Conveyor.Start","Run":"PLC:conveyor.START",
        "Run_Fwd":"PLC:Level","Spd":"PLC:DATE.speed[2]","Gone":"PLC:Old_Tag","IO":"PLC:Local:1:I.Data.3",
        "IO2":"Local:2:O"})J"));
    const RewiredBody r = rewire_tag_bindings(
        q("Motor := Start; IF Run AND Other.Run THEN x := Run_Fwd + Spd; END_IF; run := Gone + IO; // Start"),
        bindings, q("PLC"), index, names.renames, q("HMI_Tags"), q("Main"), w);
    EXPECT_EQ(r.body, q("Motor := \"HMI_Tags\".Conveyor.Start; IF \"HMI_Tags\".Conveyor.Start AND Other.Run THEN x := "
                        "\"HMI_Tags\".Level + \"HMI_Tags\".Date_1.Speed[2]; END_IF; run := Gone + IO; // Start"));
    EXPECT_EQ(r.resolved, (QSet<QString>{q("Start"), q("Run"), q("Run_Fwd"), q("Spd")}));
    ASSERT_EQ(r.orphaned.size(), 3u);
    EXPECT_EQ(r.orphaned[0], (std::pair{q("Gone"), q("PLC:Old_Tag")}));
    EXPECT_EQ(r.orphaned[1], (std::pair{q("IO"), q("PLC:Local:1:I.Data.3")}));
    EXPECT_EQ(r.orphaned[2], (std::pair{q("IO2"), q("Local:2:O")}));
    ASSERT_EQ(w.size(), 3);
    EXPECT_EQ(w[0], q("Routine 'Main': tag binding 'Gone' -> 'PLC:Old_Tag' doesn't resolve against the exported tag "
                      "list (likely a stale binding after a tag rename/delete in Tornelo) -- declared as a standalone "
                      "internal variable instead; it will never sync with a real project tag until the binding is "
                      "fixed there."));
    EXPECT_EQ(w[1], q("Routine 'Main': tag binding 'IO' -> 'PLC:Local:1:I.Data.3' is a Rockwell-native physical I/O "
                      "address (Studio 5000's own 'Local:<slot>:I/O' convention) -- TIA Portal has no equivalent tag. "
                      "Declared as a standalone internal variable instead; map it to the real TIA I/O tag/address by "
                      "hand after import."));

    w.clear();
    const RewiredBody none = rewire_tag_bindings(q("x := 1;"), Value(), q("PLC"), index, names.renames,
                                                 q("HMI_Tags"), q("Main"), w);
    EXPECT_EQ(none.body, q("x := 1;"));
    EXPECT_TRUE(none.resolved.isEmpty() && none.orphaned.empty() && w.isEmpty());
}

TEST(SclRewrites, TextInStringsAndCommentsIsLeftAloneAndLiteralsTakeSclEscaping)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> calls{
        {"#s := CONCAT('a, b', #x); // EXPT(1, 2)", "#s := CONCAT(IN1 := 'a, b', IN2 := #x); // EXPT(1, 2)"},
        {"#s := 'SCALE(1, 2, 3, 4, 5)'; (* DELETE(#s, 1, 2) *)", "#s := 'SCALE(1, 2, 3, 4, 5)'; (* DELETE(#s, 1, 2) *)"},
        {"#y := EXPT(#a, LEN(')'));", "#y := (#a ** LEN(')'));"},
    };
    for (const Case& c : calls) {
        QStringList w;
        EXPECT_EQ(rewrite_stdlib_calls(q(c.in), q("R"), w), q(c.out)) << c.in;
    }
    QStringList w;
    EXPECT_EQ(strip_leftover_time_literals(q("#x := T#5MS; #m := 'wait T#5MS';"), q("R"), w),
              q("#x := 5; #m := 'wait T#5MS';"));
    EXPECT_EQ(wrap_timer_et_reads(q("#e := #T1.ET; #m := '#T1.ET'; // #T1.ET"), {{q("T1"), q("TON")}}, q("R"), w),
              q("#e := TIME_TO_DINT(#T1.ET); #m := '#T1.ET'; // #T1.ET"));
    EXPECT_EQ(w.filter(q("1 timer '.ET' read(s)")).size(), 1) << w.join(u'\n').toStdString();

    const std::vector<Case> literals{
        {"#m := 'Price in US$'; #n := #n + 1;", "#m := 'Price in US$$'; #n := #n + 1;"},
        {"#m := '$N50$ off';", "#m := '$$N50$$ off';"},
        {"#m := 'two\nlines\tand\r'; // it's", "#m := 'two$Llines$Tand$R'; // it's"},
        {"(* 'a$' *) \"HMI_Tags\".Msg := 'b'; #m := 'open$", "(* 'a$' *) \"HMI_Tags\".Msg := 'b'; #m := 'open$$'"},
        {"#m := '';", "#m := '';"},
    };
    for (const Case& c : literals)
        EXPECT_EQ(scl_escape_literals(q(c.in)), q(c.out)) << c.in;
    EXPECT_EQ(scl_initial_text(q("STRING"), StValue::from_string(q("it's 5$\n"))), q("'it$'s 5$$$L'"));
}

TEST(SclRewrites, RenamedMembersOfAnInstanceFollowIntoItsCallsAndReads)
{
    const QHash<QString, QString> renames{{q("Begin"), q("Begin_1")}, {q("Time"), q("Time_1")}};
    EXPECT_EQ(rename_instance_members(q("V1(Begin := Go, IN := V1.Time, time => T);\nX := V1 . Time + V2.Time;\n"
                                        "M := 'V1.Time'; // V1(Begin := 1)\nV1(Begin := (A), Q => B.Time);"),
                                      q("V1"), renames),
              q("V1(Begin_1 := Go, IN := V1.Time_1, Time_1 => T);\nX := V1 . Time_1 + V2.Time;\n"
                "M := 'V1.Time'; // V1(Begin := 1)\nV1(Begin_1 := (A), Q => B.Time);"));
    EXPECT_EQ(rename_instance_members(q("V1(Begin := 1);"), q("V1"), {}), q("V1(Begin := 1);"));
}
