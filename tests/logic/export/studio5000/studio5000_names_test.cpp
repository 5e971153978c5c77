#include "logic/export/studio5000/export_namespace.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/studio5000/xml_text.h"

#include "project/project_document.h"
#include "text_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace hmi;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

List tags_named(std::initializer_list<const char*> names)
{
    List out;
    for (const char* n : names)
        out.append(Dict{{QStringLiteral("name"), q(n)}});
    return out;
}

}  // namespace

TEST(Studio5000Names, NamingRule)
{
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {q("_Start"), true}, {q("Motor_Run"), true}, {q("M1"), true}, {QString(40, u'A'), true},
        {QString(41, u'A'), false}, {q(""), false}, {q("_"), false}, {q("Start_"), false},
        {q("Motor__Run"), false}, {q("2nd_Motor"), false}, {q("Motor Run"), false},
        {q("Motor.Run"), false}, {q("A[1]"), false}, {QStringLiteral("Gr\u00f6\u00dfe"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_studio_identifier(c.name), c.valid) << c.name.toStdString();
    for (const char* w : {"timer", "Timer", "TIMER", "Q", "r", "Counter", "end_var"})
        EXPECT_TRUE(is_reserved_word(q(w))) << w;
    for (const char* w : {"TIMER1", "SCALE_1", "Timer1", "", "A", "ZZZ", "REAL_TO_STRINGS", "F_TRIGGER", "_Q", "Yes",
                          "ANDX", "Xo", "XORE", "Abr", "ab"})
        EXPECT_FALSE(is_reserved_word(q(w))) << w;
    // All 116 words, in mixed case.
    const char* const all[] = {
        "Abs", "Acs", "Add", "Afi", "And", "Asn", "Atn", "Axis_ref", "Bool", "By", "Call", "Case", "Cd", "Clk",
        "Concat", "Control", "Cos", "Counter", "Cpt", "Ctd", "Ctu", "Ctud", "Cu", "Cv", "Delete", "Dint",
        "Div", "Do", "Else", "Elsif", "End_case", "End_for", "End_if", "End_repeat", "End_var", "End_while",
        "Equ", "Et", "Exit", "Exp", "Expt", "False", "Find", "For", "F_trig", "Geq", "Grt", "If", "In",
        "Insert", "Int", "Jsr", "Ld", "Leq", "Les", "Lim", "Lint", "Ln", "Log", "Lreal", "Meq", "Message",
        "Mid", "Mod", "Mov", "Mul", "Neq", "Nop", "Not", "Of", "Ons", "Or", "Osf", "Osr", "Ote", "Otl", "Otu",
        "Pt", "Pv", "Q", "R", "Real", "Real_to_string", "Repeat", "Ret", "Return", "Rto", "R_trig", "Sbr",
        "Scale", "Scl", "Sin", "Sint", "Sqrt", "String", "String_to_real", "Sub", "Tan", "Then", "Time",
        "Timer", "To", "Tof", "Ton", "Tp", "True", "Trunc", "Until", "Var", "Var_input", "Var_in_out",
        "Var_output", "While", "Xic", "Xio", "Xor"};
    EXPECT_EQ(std::size(all), 116u);
    for (const char* w : all)
        EXPECT_TRUE(is_reserved_word(q(w))) << w;
}

TEST(Studio5000Names, SafeNames)
{
    const QString a40 = QString(39, u'A') + u'B';
    const struct {
        QString name;
        QSet<QString> taken;
        QString want;
    } cases[] = {
        {q(""), {}, q("Tag")},
        {q("___"), {q("Tag")}, q("Tag_1")},
        {q("2nd"), {}, q("N2nd")},
        {q("__Start_"), {}, q("Start")},
        {q("Group__Member"), {}, q("Group_Member")},
        {q("VAR"), {}, q("VAR_1")},
        {q("var"), {q("var_1")}, q("var_2")},
        {QString(39, u'A') + q("_B"), {}, QString(39, u'A')},
        {a40 + q("CD"), {a40}, QString(38, u'A') + q("_1")},
        {QString(37, u'A') + q("_BC"), {QString(37, u'A') + q("_BC")}, QString(37, u'A') + q("_1")},
        {a40, {a40, QString(38, u'A') + q("_1"), QString(38, u'A') + q("_2"), QString(38, u'A') + q("_3"),
               QString(38, u'A') + q("_4"), QString(38, u'A') + q("_5"), QString(38, u'A') + q("_6"),
               QString(38, u'A') + q("_7"), QString(38, u'A') + q("_8"), QString(38, u'A') + q("_9")},
         QString(37, u'A') + q("_10")},
        {q("Y_SCL"), {q("Y_SCL")}, q("Y_SCL_1")},
    };
    for (const auto& c : cases) {
        const QSet<QString> before = c.taken;
        EXPECT_EQ(make_studio_safe_name(c.name, c.taken), c.want) << c.name.toStdString();
        EXPECT_EQ(c.taken, before);
    }
}

TEST(Studio5000Names, StripVarBlocks)
{
    const struct {
        QString source;
        QString body;
        std::vector<Decl> decls;
    } cases[] = {
        {q("VAR\n  a, b : INT;\n  s : STRING[20] := 'x';\nEND_VAR\nX := 1;"), q("\nX := 1;"),
         {{q("a"), q("INT")}, {q("b"), q("INT")}, {q("s"), q("STRING")}}},
        {q("VAR_INPUT\n i : BOOL;\nEND_VAR\nVAR\n t : TON;\nEND_VAR\nY;"), q("\n\nY;"),
         {{q("i"), q("BOOL")}, {q("t"), q("TON")}}},
        {q("VAR\r\n a : dint;\r\nEND_VAR  \r\nX := 1;\r\n"), q("\r\nX := 1;\r\n"), {{q("a"), q("dint")}}},
        {q("VAR\n a : INT;\nEND_VAR;\n b : INT;\nEND_VAR\nZ;"), q("\nZ;"), {{q("a"), q("INT")}, {q("b"), q("INT")}}},
        {q("VAR\n x AT %IX0.0 : BOOL;\n (* c *)\n y : ARRAY[0..3] OF INT;\nEND_VAR"), q(""), {{q("y"), q("ARRAY")}}},
        {q("VAR_TEMP\n a : INT;\nEND_VAR"), q("VAR_TEMP\n a : INT;\nEND_VAR"), {}},
        {q("VAR CONSTANT\n a : INT;\nEND_VAR"), q("VAR CONSTANT\n a : INT;\nEND_VAR"), {}},
        {q("var\n a : INT;\nend_var"), q("var\n a : INT;\nend_var"), {}},
        {q("VAR (* c *)\n a : INT;\nEND_VAR"), q("VAR (* c *)\n a : INT;\nEND_VAR"), {}},
        {q("X := 1;\nY := 2;\n"), q("X := 1;\nY := 2;\n"), {}},
        // An empty block closes at its own END_VAR, keeping the statements
        // before the next block.
        {q("VAR\nEND_VAR\nX := 1;\nVAR\n a : INT;\nEND_VAR\nY;"), q("\nX := 1;\n\nY;"), {{q("a"), q("INT")}}},
        {q("VAR\nEND_VAR"), q(""), {}},
    };
    for (const auto& c : cases) {
        const StrippedSource s = strip_var_blocks(c.source);
        EXPECT_EQ(s.body, c.body) << c.source.toStdString();
        EXPECT_EQ(s.decls, c.decls) << c.source.toStdString();
    }
}

TEST(Studio5000Names, SplitTopLevelCommas)
{
    const struct {
        QString s;
        QStringList parts;
    } cases[] = {
        {q("f(a,b),c"), {q("f(a,b)"), q("c")}},
        {q(" a , b "), {q(" a "), q(" b ")}},
        {q("a,,b"), {q("a"), q(""), q("b")}},
        {q("a,"), {q("a"), q("")}},
        {q("a),b"), {q("a),b")}},
        {q("x[1,2],y"), {q("x[1"), q("2]"), q("y")}},
        {q(""), {q("")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_top_level_commas(c.s), c.parts) << c.s.toStdString();
}

TEST(Studio5000Names, TimePresetToPlain)
{
    EXPECT_EQ(pt_expr_to_plain(q("T#500MS")), q("500"));
    for (const char* s : {"T#500ms", "T#2S", "T#1S500MS", "PresetTag", "500"})
        EXPECT_EQ(pt_expr_to_plain(q(s)), q(s));
}

TEST(ExportNamespace, DominantPrefix)
{
    const struct {
        List tags;
        std::optional<QString> want;
    } cases[] = {
        {tags_named({}), std::nullopt},
        {tags_named({"", ""}), std::nullopt},
        {tags_named({"sim:bool:3", "sim:random:0:100"}), std::nullopt},
        {tags_named({"PLC1:a", "PLC2:b", "PLC1:c", "PLC2:d"}), q("PLC1")},
        {tags_named({"Motor_Run", "PLC1:Start"}), QString()},
        {tags_named({"PLC1:Start", "Motor_Run"}), q("PLC1")},
        {tags_named({"PLC1:a", "b", "c"}), QString()},
        {tags_named({"sim:a", "sim:b", "sim:c", "PLC1:Start"}), q("PLC1")},
        {tags_named({"sim:a", "sim:b", "Start"}), QString()},
        {tags_named({"SIM:x"}), q("SIM")},
        {tags_named({":x", "PLC1:y", ":z"}), QString()},
    };
    for (const auto& c : cases) {
        const auto got = select_export_prefix(c.tags);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.want);
        }
    }
    List with_missing = tags_named({"a", ":x", "PLC:y"});
    with_missing.append(Dict{});
    EXPECT_EQ(real_tags(with_missing, QString()).size(), 2);
    const List plc = real_tags(tags_named({"PLC1:x", "plc:x", "PLC:", "PLC:a"}), q("PLC"));
    ASSERT_EQ(plc.size(), 2);
    EXPECT_EQ(plc[0].as_dict().get(u"name").as_string(), q("PLC:"));
}

TEST(ExportNamespace, StripPrefixAndControllerName)
{
    EXPECT_EQ(strip_prefix(q("PLC1:Motor.Run"), u"PLC1"), q("Motor.Run"));
    EXPECT_EQ(strip_prefix(q("PLC2:Motor.Run"), u"PLC1"), q("PLC2:Motor.Run"));
    EXPECT_EQ(strip_prefix(q("Motor.Run"), u"PLC1"), q("Motor.Run"));
    EXPECT_EQ(strip_prefix(q("PLC1:Motor.Run"), u""), q("PLC1:Motor.Run"));
    EXPECT_EQ(strip_prefix(q("PLC1:"), u"PLC1"), q(""));
    EXPECT_EQ(strip_prefix(q("A:B:C"), u"A"), q("B:C"));
    EXPECT_EQ(strip_prefix(q("PLC12:x"), u"PLC1"), q("PLC12:x"));

    const struct {
        Value nav;
        QString want;
    } cases[] = {
        {q("Line2_PLC:Screen_Nav"), q("Line2_PLC")},
        {Value(), q("Fallback")},
        {q(""), q("Fallback")},
        {q(":Screen_Nav"), q("Fallback")},
        {q("Screen_Nav"), q("Screen_Nav")},
    };
    for (const auto& c : cases) {
        ProjectDocument doc;
        doc.set(u"screen_nav_tag", c.nav);
        EXPECT_EQ(default_controller_name(doc, q("Fallback")), c.want);
    }
}

TEST(AliasTarget, ResolvesAgainstTheExportedTags)
{
    const UdtGroups udts = {
        {q("Group"), {{q("Start"), q("BOOL"), 0, {}}, {q("Level"), q("REAL"), 4, {}}}},
        {q("Motor"), {{q("Run"), q("BOOL"), 0, {}}}},
        {q("MOTOR"), {{q("Speed"), q("REAL"), 0, {}}}},
    };
    const std::vector<FlatTag> flat = {{q("Valve"), q("BOOL"), 0, {}}};
    const struct {
        const char* target;
        bool want;
    } cases[] = {
        {"Local:1:I.Data.3", true}, {"Local:0:C", true}, {"Local:2:O.Data", true},
        {"Local:1:IN", false}, {"local:1:I", false}, {"Local:x:I", false}, {"", false},
        {"PLC1:Valve", false},
        {"Group.Start", true}, {"GROUP.start", true}, {"Group.Level", true}, {"Group.Level[3]", true},
        {"Group.Level[4]", false}, {"Group.Start[0]", false}, {"Group.Stop", false},
        {"Group.Level.Bit", false}, {"Group", false}, {"Group.Level[99999999999999999999]", false},
        {"Valve", true}, {"VALVE", true}, {"Valve[99]", true}, {"Valve.Open", false},
        {"Motor.Speed", false}, {"Group.Member[1][2]", false}, {"Group[1].Member", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alias_target_exists(q(c.target), udts, flat), c.want) << c.target;
}

TEST(XmlText, EscapeAndCdata)
{
    EXPECT_EQ(xml_escape(u"a&b<c>d"), q("a&amp;b&lt;c&gt;d"));
    EXPECT_EQ(xml_escape(u"&amp;"), q("&amp;amp;"));
    // A double quote inside an attribute value would end it.
    EXPECT_EQ(xml_escape(u"say \"hi\" it's"), q("say &quot;hi&quot; it's"));
    EXPECT_EQ(xml_escape(QString()), q(""));
    // Raw tab, LF and CR in an attribute value would read back as spaces.
    EXPECT_EQ(xml_escape(QStringLiteral("a\u0001b\tc\n\r\uFFFF")), QStringLiteral("a?b&#9;c&#10;&#13;?"));
    EXPECT_EQ(xml_escape(QStringLiteral("\U0001F600")), QStringLiteral("\U0001F600"));
    EXPECT_EQ(xml_escape(QString(QChar(0xD800))), q("?"));

    EXPECT_EQ(cdata(QString()), q("<![CDATA[]]>"));
    EXPECT_EQ(cdata(u"a]]>b"), q("<![CDATA[a]]]]><![CDATA[>b]]>"));
    EXPECT_EQ(cdata(QStringLiteral("\u0002x")), q("<![CDATA[?x]]>"));
    // Joining the sections reads the text back.
    static const QRegularExpression section(QStringLiteral("<!\\[CDATA\\[(.*?)\\]\\]>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    for (const char* text : {"x]]>y]]>z", "]]>", "]]]>>", "<a & b>\n"}) {
        const QString wrapped = cdata(q(text));
        QString back;
        int sections = 0;
        for (auto it = section.globalMatch(wrapped); it.hasNext();) {
            back += it.next().captured(1);
            ++sections;
        }
        EXPECT_EQ(back, q(text));
        EXPECT_EQ(sections, q(text).count(QStringLiteral("]]>")) + 1);
    }
}
