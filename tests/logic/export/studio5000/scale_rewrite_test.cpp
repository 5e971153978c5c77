#include "logic/export/studio5000/scale_rewrite.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QString s1(const char* stmt)
{
    return q("Routine 'R': '") + q(stmt)
        + q("' wasn't in a simple 'X := SCALE(...);' form and couldn't be auto-converted -- Rockwell's "
            "real SCL instruction operates on a structured tag instance, not a plain expression, so this "
            "will not compile in Studio 5000 as exported; convert it by hand.");
}

QString s2(const char* stmt, int n)
{
    return q("Routine 'R': '") + q(stmt) + q("' has ") + QString::number(n)
        + q(" argument(s), expected 5 (val, inMin, inMax, outMin, outMax) -- not converted; this will "
            "not compile in Studio 5000 as exported, convert it by hand.");
}

// The seven lines of one conversion, each after `indent`.
QString seven(const QString& indent, const QString& inst, const QString& dest, const char* val = "Raw",
              const char* in_min = "0")
{
    const QStringList lines = {inst + q(".In := ") + q(val) + u';', inst + q(".InRawMin := ") + q(in_min) + u';',
                               inst + q(".InRawMax := 100;"), inst + q(".InEUMin := 0.0;"),
                               inst + q(".InEUMax := 10.0;"), q("SCL(") + inst + q(");"),
                               dest + q(" := ") + inst + q(".Out;")};
    return indent + lines.join(u'\n' + indent);
}

}  // namespace

TEST(ScaleRewrite, Table)
{
    const QString long_dest = QString(38, u'D');
    const struct {
        const char* body;
        QSet<QString> taken;
        QString want;
        NewTags instances;
        QStringList warnings;
    } cases[] = {
        {"X := 1;\r\nY := 2;\r\n", {}, q("X := 1;\nY := 2;"), {}, {}},
        {"  Y := SCALE(Raw, 0, 100, 0.0, 10.0);\r\n", {}, seven(q("  "), q("Y_SCL"), q("Y")),
         {{q("Y_SCL"), q("SCALE")}}, {}},
        {"Y := SCALE(Raw, 0, 100, 0.0, 10.0);\nY:=SCALE ( Raw , 0 , 100 , 0.0 , 10.0 ) ;", {q("Y_SCL")},
         seven(q(""), q("Y_SCL_1"), q("Y")) + u'\n' + seven(q(""), q("Y_SCL_2"), q("Y")),
         {{q("Y_SCL_1"), q("SCALE")}, {q("Y_SCL_2"), q("SCALE")}}, {}},
        {"Y_ := SCALE(Raw, 0, 100, 0.0, 10.0);", {}, seven(q(""), q("Y_SCL"), q("Y_")), {{q("Y_SCL"), q("SCALE")}}, {}},
        {"DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD := SCALE(Raw, 0, 100, 0.0, 10.0);",
         {long_dest + q("_S")}, seven(q(""), long_dest + q("_1"), long_dest),
         {{long_dest + q("_1"), q("SCALE")}}, {}},
        // Member and element destinations give legal instance names.
        {"Tank.Level := SCALE(Raw, 0, 100, 0.0, 10.0);\nOut[2] := SCALE(Raw, 0, 100, 0.0, 10.0);", {},
         seven(q(""), q("Tank_Level_SCL"), q("Tank.Level")) + u'\n' + seven(q(""), q("Out_2_SCL"), q("Out[2]")),
         {{q("Tank_Level_SCL"), q("SCALE")}, {q("Out_2_SCL"), q("SCALE")}}, {}},
        {"Y := SCALE(Raw,,100,0.0,10.0);", {}, seven(q(""), q("Y_SCL"), q("Y"), "Raw", ""),
         {{q("Y_SCL"), q("SCALE")}}, {}},
        {"  A := 1; Y := SCALE(Raw, 0, 100, 0.0, 10.0)", {}, q("  A := 1;\n") + seven(q("  "), q("Y_SCL"), q("Y")),
         {{q("Y_SCL"), q("SCALE")}}, {s1("A := 1;")}},
        {"Y := 2 * SCALE(Raw, 0, 100, 0.0, 10.0);", {}, q("Y := 2 * SCALE(Raw, 0, 100, 0.0, 10.0);"), {},
         {s1("Y := 2 * SCALE(Raw, 0, 100, 0.0, 10.0);")}},
        {"IF SCALE(Raw, 0, 100, 0.0, 10.0) > 1 THEN", {}, q("IF SCALE(Raw, 0, 100, 0.0, 10.0) > 1 THEN;"), {},
         {s1("IF SCALE(Raw, 0, 100, 0.0, 10.0) > 1 THEN;")}},
        {"Y := SCALE(ABS(Raw), 0, 100, 0.0, 10.0);", {}, q("Y := SCALE(ABS(Raw), 0, 100, 0.0, 10.0);"), {},
         {s1("Y := SCALE(ABS(Raw), 0, 100, 0.0, 10.0);")}},
        {"0: Y := SCALE(Raw, 0, 100, 0.0, 10.0);", {}, q("0: Y := SCALE(Raw, 0, 100, 0.0, 10.0);"), {},
         {s1("0: Y := SCALE(Raw, 0, 100, 0.0, 10.0);")}},
        {"Y := SCALE(Raw, 0, 100, 0.0);\nZ := SCALE();", {}, q("Y := SCALE(Raw, 0, 100, 0.0);\nZ := SCALE();"), {},
         {s2("Y := SCALE(Raw, 0, 100, 0.0);", 4), s2("Z := SCALE();", 1)}},
        // A ";" in a literal or a comment splits nothing, a comment stays on
        // its line as written, and a call in a comment is no call.
        {"Y := SCALE(Raw, 0, 100, 0.0, 10.0); // x; y", {}, seven(q(""), q("Y_SCL"), q("Y")) + q(" // x; y"),
         {{q("Y_SCL"), q("SCALE")}}, {}},
        {"M := 'a;b'; Y := SCALE(Raw, 0, 100, 0.0, 10.0);", {}, q("M := 'a;b';\n") + seven(q(""), q("Y_SCL"), q("Y")),
         {{q("Y_SCL"), q("SCALE")}}, {s1("M := 'a;b';")}},
        {"Y := SCALE(Raw (* counts, raw *), 0, 100, 0.0, 10.0);", {},
         seven(q(""), q("Y_SCL"), q("Y"), "Raw (* counts, raw *)"), {{q("Y_SCL"), q("SCALE")}}, {}},
        {"(* Y := SCALE(Raw, 0, 100, 0.0, 10.0); x;\n*) Z := SCALE(Raw, 0, 100, 0.0, 10.0);", {},
         q("(* Y := SCALE(Raw, 0, 100, 0.0, 10.0); x;\n*) ") + seven(q(""), q("Z_SCL"), q("Z")),
         {{q("Z_SCL"), q("SCALE")}}, {}},
        // A literal running on past the line's end takes no ";".
        {"Y := SCALE(Raw, 0, 100, 0.0, 10.0); M := 'a\nb';", {},
         seven(q(""), q("Y_SCL"), q("Y")) + q("\nM := 'a\nb';"), {{q("Y_SCL"), q("SCALE")}}, {s1("M := 'a")}},
        {"Y := scale(Raw, 0, 100, 0.0, 10.0);\nZ := MY_SCALE(Raw);", {},
         q("Y := scale(Raw, 0, 100, 0.0, 10.0);\nZ := MY_SCALE(Raw);"), {}, {}},
    };
    for (const auto& c : cases) {
        QStringList warnings;
        QSet<QString> taken = c.taken;
        const ScaleResult r = rockwellize_scale(q(c.body), q("R"), taken, warnings);
        EXPECT_EQ(r.body, c.want) << c.body;
        EXPECT_EQ(r.instances, c.instances) << c.body;
        EXPECT_EQ(warnings, c.warnings) << c.body;
        for (const auto& i : r.instances)
            EXPECT_TRUE(taken.contains(i.first));
    }
}
