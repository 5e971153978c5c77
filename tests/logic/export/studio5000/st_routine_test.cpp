// One Structured Text routine through the whole translation, and its
// Routine element.
#include "logic/export/studio5000/st_routine.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

Value routine(const char* name, const char* source, Dict bindings = {})
{
    return Dict{{q("name"), q(name)}, {q("source"), q(source)}, {q("var_bindings"), Value(bindings)}};
}

template <class Pairs>
QStringList keys(const Pairs& pairs)
{
    QStringList out;
    for (const auto& [k, v] : pairs)
        out.append(k);
    return out;
}

QStringList pair_texts(const std::vector<std::pair<QString, QString>>& pairs)
{
    QStringList out;
    for (const auto& [k, v] : pairs)
        out.append(k + u'=' + v);
    return out;
}

}  // namespace

TEST(BuildStRoutine, LocalsInitialValuesTimersAndCalls)
{
    const StRoutineResult r = build_st_routine(
        routine("Main",
                "VAR\n  Count : DINT := 5;\n  Msg : STRING := 'Hi';\n  Delay : TIME := T#2S;\n  T1 : TON;\n"
                "  T2 : TON;\nEND_VAR\nT1(IN := TRUE, PT := T#500MS);\nT2(IN := T1.Q, PT := Delay);\n"
                "X := T#250MS;\nCALL Sub_A;\nCALL Sub_A;\ncall  pump_b ;\n"),
        q("Soft_PLC"));
    // A timer given a variable preset holds its time and its call's Q too.
    EXPECT_EQ(pair_texts(r.local_tags),
              (QStringList{q("Count=DINT"), q("Msg=STRING"), q("Delay=TIME"), q("T1ACC=DINT"), q("T1EN=BOOL"),
                           q("T2ACC=DINT"), q("T2EN=BOOL"), q("T2RUN=DINT"), q("T2Q=BOOL")}));
    EXPECT_TRUE(r.body.contains(q("T2Q := T2RUN >= (Delay);"))) << r.body.toStdString();
    ASSERT_EQ(keys(r.scalar_initial_values), QStringList{q("Count")}) << r.warnings.join(u'\n').toStdString();
    EXPECT_EQ(r.scalar_initial_values[0].second.type, q("DINT"));
    EXPECT_EQ(r.scalar_initial_values[0].second.value.as_int(), 5);
    EXPECT_EQ(pair_texts(r.string_initial_values), QStringList{q("Msg=Hi")});
    EXPECT_EQ(r.called_routines, (QStringList{q("Sub_A"), q("Sub_A"), q("pump_b")}));
    EXPECT_TRUE(r.body.contains(q("JSR(Sub_A,0);\nJSR(Sub_A,0);\nJSR(pump_b,0);")));
    EXPECT_TRUE(r.body.contains(q("X := 250;")));
    EXPECT_FALSE(r.body.contains(q("VAR")));
    ASSERT_GE(r.warnings.size(), 2);
    EXPECT_EQ(r.warnings[0],
              q("Routine 'Main': initial value of 'Delay' (TIME) isn't exported -- set it on the Studio 5000 tag by hand."));
    EXPECT_EQ(r.warnings.filter(q("'T#<n>MS' TIME literal(s)")).size(), 1);

    const Value direct = routine("Direct", "A := Soft_PLC:A;\nB := Soft_PLC:B.C[2];\n");
    const StRoutineResult d = build_st_routine(direct, q("Soft_PLC"));
    EXPECT_EQ(d.body, q("A := A;\nB := B.C[2];"));
    EXPECT_TRUE(d.warnings.contains(q("Routine 'Direct': 2 direct 'Soft_PLC:' tag reference(s) in the source (not "
                                      "routed through var_bindings) were prefix-stripped in place.")));
    EXPECT_TRUE(build_st_routine(direct, QString()).body.contains(q("Soft_PLC:A")));
}

TEST(BuildStRoutine, SourceThatDoesNotParseIsTranslatedWithOneWarningFirst)
{
    const StRoutineResult r =
        build_st_routine(routine("Bad", "VAR\n  N : INT := 3;\n  N : DINT;\nEND_VAR\nN := ;\nCALL Other;\n"), QString());
    EXPECT_EQ(pair_texts(r.local_tags), QStringList{q("N=INT")});
    ASSERT_FALSE(r.warnings.isEmpty());
    EXPECT_TRUE(r.warnings[0].startsWith(q("Routine 'Bad': Tornelo's own ST parser rejects this source (line ")))
        << r.warnings[0].toStdString();
    EXPECT_TRUE(r.warnings[0].endsWith(q("fix it in Tornelo and re-export.")));
    EXPECT_EQ(r.warnings.filter(q("parser rejects")).size(), 1);
    EXPECT_TRUE(r.scalar_initial_values.empty());
    EXPECT_TRUE(r.body.contains(q("JSR(Other,0);")));
}

TEST(BuildStRoutine, BindingsBecomeAliasesOrAreSubstitutedWhenTheTargetIsExported)
{
    const char* src = "VAR_IN_OUT\n  Valve1_Open : BOOL;\n  Gone : DINT;\n  Edge : R_TRIG;\nEND_VAR\n"
                      "// Valve1_Open drives it\nValve1_Open := Gone > 0 AND Edge.Valve1_Open;\nM := 'Valve1_Open';\n";
    const Value r = routine("R", src,
                            Dict{{q("Valve1_Open"), q("Soft_PLC:Valve1.Open")}, {q("Gone"), q("Soft_PLC:Old_Tag")}});
    {
        const StRoutineResult plain = build_st_routine(r, q("Soft_PLC"));
        EXPECT_EQ(pair_texts(plain.alias_tags), (QStringList{q("Valve1_Open=Valve1.Open"), q("Gone=Old_Tag")}));
        EXPECT_EQ(pair_texts(plain.alias_declared_types), (QStringList{q("Valve1_Open=BOOL"), q("Gone=DINT")}));
    }
    const UdtGroups udts{{q("Valve1"), {UdtMember{q("Open"), q("BOOL"), 0, Value()}}}};
    const std::vector<FlatTag> flat;
    StRoutineContext context;
    context.udts = &udts;
    context.flat_tags = &flat;
    const StRoutineResult known = build_st_routine(r, q("Soft_PLC"), kDefaultScanMs, context);
    EXPECT_EQ(pair_texts(known.alias_tags), QStringList{q("Gone=Old_Tag")});
    EXPECT_EQ(pair_texts(known.alias_declared_types), QStringList{q("Gone=DINT")});
    // The comment follows the rename; a member of another name and the
    // string literal do not.
    EXPECT_TRUE(known.body.contains(q("// Valve1.Open drives it\nValve1.Open := Gone > 0 AND Edge.Valve1_Open;\n"
                                      "M := 'Valve1_Open';")))
        << known.body.toStdString();
}

TEST(BuildStRoutine, IllegalNamesAreRenamedThroughoutButNotAfterADotOrInAString)
{
    const StRoutineResult r = build_st_routine(
        routine("R", "VAR\n  Q : BOOL;\n  My__Val : INT := 7;\n  My_Val_ : INT;\n  Edge : R_TRIG;\n  Msg : STRING;\nEND_VAR\n"
                     "My__Val := My_Val_ + 1;\nQ := Edge.Q;\nMsg := 'Q and My__Val';\n"),
        QString());
    EXPECT_EQ(keys(r.local_tags), (QStringList{q("Q_1"), q("My_Val"), q("My_Val_1"), q("Edge"), q("Msg")}));
    ASSERT_EQ(keys(r.scalar_initial_values), QStringList{q("My_Val")});
    EXPECT_TRUE(r.body.contains(q("My_Val := My_Val_1 + 1;\nQ_1 := Edge.Q;"))) << r.body.toStdString();
    EXPECT_EQ(pair_texts(r.string_initial_values), QStringList{q("Msg=Q and My__Val")});
    EXPECT_EQ(r.warnings.filter(q("isn't a legal Studio 5000 tag name")).size(), 3);
    EXPECT_TRUE(r.warnings.contains(q("Routine 'R': local name 'Q' isn't a legal Studio 5000 tag name (reserved "
                                      "word, consecutive/trailing underscore, or over 40 characters) -- renamed to "
                                      "'Q_1' throughout this routine.")));
}

TEST(BuildStRoutine, GeneratedLiteralTagsSkipNamesAnEarlierRoutineUsed)
{
    const Value r = routine("R", "VAR\n  S : STRING;\nEND_VAR\nS := CONCAT('a', S);\n");
    const StRoutineResult first = build_st_routine(r, QString());
    ASSERT_EQ(pair_texts(first.string_initial_values), QStringList{q("Str_Lit_1=a")});
    const QSet<QString> reserved{q("Str_Lit_1")};
    StRoutineContext context;
    context.reserved_names = &reserved;
    const StRoutineResult second = build_st_routine(r, QString(), kDefaultScanMs, context);
    EXPECT_EQ(pair_texts(second.string_initial_values), QStringList{q("Str_Lit_2=a")});
    EXPECT_EQ(second.generated_tags, QStringList{q("Str_Lit_2")});
}

TEST(BuildStRoutineXml, LinesNumberedInCdata)
{
    struct Case {
        const char* body;
        const char* use;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "<Routine Name=\"Main\" Type=\"ST\">\n<STContent>\n<Line Number=\"0\"><![CDATA[]]></Line>\n"
                 "</STContent>\n</Routine>"},
        {"A := 1;\r\n\r\nB := 2;\n", "Target",
         "<Routine Use=\"Target\" Name=\"Main\" Type=\"ST\">\n<STContent>\n<Line Number=\"0\"><![CDATA[A := 1;]]></Line>\n"
         "<Line Number=\"1\"><![CDATA[]]></Line>\n<Line Number=\"2\"><![CDATA[B := 2;]]></Line>\n</STContent>\n</Routine>"},
        {"s := ']]>';", "",
         "<Routine Name=\"Main\" Type=\"ST\">\n<STContent>\n<Line Number=\"0\"><![CDATA[s := ']]]]><![CDATA[>';]]></Line>\n"
         "</STContent>\n</Routine>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_st_routine_xml(q("Main"), q(c.body), q(c.use)), q(c.expected)) << c.body;
    EXPECT_TRUE(build_st_routine_xml(q("A&B"), QString()).startsWith(q("<Routine Name=\"A&amp;B\" Type=\"ST\">")));
}
