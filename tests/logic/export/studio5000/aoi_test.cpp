// Function blocks as add-on instructions, and the module block and time
// stamp of an export.
#include "logic/export/studio5000/aoi.h"
#include "logic/export/studio5000/local_module.h"
#include "logic/export/studio5000/studio_names.h"

#include "logic/st/parser.h"
#include "text_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::studio5000;

namespace {

// Checks the XML and warnings that turn function blocks into add-on instructions, then the module
// block and time stamp of an export. The first test covers the pieces, parameter attributes and
// body text, and the ones after it run build_aoi() on whole blocks: one compared character by
// character, one without source, one with clashing tag names, and one calling another block. That
// last case first builds a parameter table and a name table from all its blocks, because a call
// can be rewritten only when the called block's parameters are known.
QString q(const char* s) { return QString::fromUtf8(s); }

// Wraps the type in a minimal block and runs the real parser, so the declaration has the form an
// export would see. It is returned by value and outlives the parsed block.
VarDecl decl_of(const char* type)
{
    const FunctionBlockAst fb = parse_function_block(q("FUNCTION_BLOCK F\nVAR_INPUT\n  P : ") + q(type)
                                                     + q(";\nEND_VAR\nEND_FUNCTION_BLOCK\n"));
    return fb.var_input.at(0);
}

}  // namespace

TEST(AoiPieces, TypesParametersAndBodyText)
{
    struct Case {
        const char* type;
        const char* attrs;
    };
    // TIME becomes a DINT, and timers and counters take the controller's structure types, which
    // carry no Radix. Type names are matched with their case: TON turns into TIMER, but ton passes
    // through as written, like the name of a user's block.
    const Case cases[] = {
        {"TIME", " DataType=\"DINT\" Radix=\"Decimal\""},
        {"TON", " DataType=\"TIMER\""},
        {"CTD", " DataType=\"COUNTER\""},
        {"ton", " DataType=\"ton\""},
        {"STRING", " DataType=\"STRING\""},
        {"ARRAY[0..9] OF INT", " DataType=\"INT\" Dimension=\"10\" Radix=\"Decimal\""},
        // Counted from 0 in Studio 5000: index 10 is the eleventh element.
        {"ARRAY[1..10] OF TIME", " DataType=\"DINT\" Dimension=\"11\" Radix=\"Decimal\""},
        {"ARRAY[0..1] OF ARRAY[0..4] OF REAL", " DataType=\"REAL\" Dimension=\"2\" Radix=\"Float\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aoi_param_xml(decl_of(c.type), q("Input")),
                  q("<Parameter Name=\"P\"") + q(c.attrs) + q(" Usage=\"Input\" Required=\"true\" Visible=\"true\"/>"))
            << c.type;
    struct Body {
        const char* source;
        const char* body;
    };
    // The body runs from behind the declarations to END_FUNCTION_BLOCK, and text after that is
    // dropped; either boundary may be missing. Line feeds are stripped at both ends while blank
    // lines inside stay. A carriage return is no line feed, so with CRLF endings the text keeps
    // its leading \r\n and a final \r.
    const Body bodies[] = {
        {"FUNCTION_BLOCK F\nVAR\n X : INT;\nEND_VAR\n\nX := 1;\n\nX := 2;\n\nEND_FUNCTION_BLOCK\nY := 3;", "X := 1;\n\nX := 2;"},
        {"A := 1;\nEND_FUNCTION_BLOCK", "A := 1;"},
        {"VAR\nEND_VAR\nB := 1;\n", "B := 1;"},
        {"\nC := 1;\n", "C := 1;"},
        {"VAR\nEND_VAR\r\nD := 1;\r\nEND_FUNCTION_BLOCK", "\r\nD := 1;\r"},
        {"VAR\nEND_VAR\n(* not END_VAR *)\nE := 1;\nEND_FUNCTION_BLOCK", " *)\nE := 1;"},
        {"END_FUNCTION_BLOCK VAR END_VAR", ""},
    };
    for (const Body& b : bodies)
        EXPECT_EQ(fb_body_text(q(b.source)), q(b.body)) << b.source;
}

TEST(BuildAoi, BlinkAsAnInstructionDefinition)
{
    // Packs several conversions into one block: a parameter with an initial value, a timer whose
    // preset is that parameter, an array starting at 1 and an output fed back into the timer's
    // condition. Once Q is TRUE, the next scan finds Enable AND NOT Q false and resets the timer,
    // so Q is a pulse of one scan.
    const Value fb = Dict{{q("name"), q("Blink")},
                          {q("source"), q("FUNCTION_BLOCK Blink\nVAR_INPUT\n  Enable : BOOL;\n  PT : TIME := T#500MS;\n"
                                          "END_VAR\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nVAR\n  T1 : TON;\n"
                                          "  Hist : ARRAY[1..4] OF REAL;\nEND_VAR\nT1(IN := Enable AND NOT Q, PT := PT);\n"
                                          "Q := T1.Q;\nEND_FUNCTION_BLOCK\n")}};
    const AoiResult r = build_aoi(fb);
    EXPECT_EQ(r.name, q("Blink"));
    // The whole text is compared, so order and whitespace count. In the generated code the first
    // scan with a true condition only sets T1EN; each later one adds 10 to T1RUN. With a preset of
    // 500, T1Q turns TRUE on the 51st such scan, after 50 additions. The limit 2147483637 is the
    // largest DINT less 10: below it the sum cannot overflow, and from there on T1RUN is pinned at
    // 2147483647. T1ACC shows the elapsed time but stops at PT.
    EXPECT_EQ(r.xml,
              q("<AddOnInstructionDefinition Name=\"Blink\" Revision=\"1.0\" ExecutePrescan=\"false\" "
                "ExecutePostscan=\"false\" ExecuteEnableInFalse=\"false\" SoftwareRevision=\"34.00\">\n"
                "<Parameters>\n"
                "<Parameter Name=\"EnableIn\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Input\" Required=\"false\" "
                "Visible=\"false\"/>\n"
                "<Parameter Name=\"EnableOut\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Output\" Required=\"false\" "
                "Visible=\"false\"/>\n"
                "<Parameter Name=\"Enable\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Input\" Required=\"true\" "
                "Visible=\"true\"/>\n"
                "<Parameter Name=\"PT\" DataType=\"DINT\" Radix=\"Decimal\" Usage=\"Input\" Required=\"true\" "
                "Visible=\"true\"/>\n"
                "<Parameter Name=\"Q\" DataType=\"BOOL\" Radix=\"Decimal\" Usage=\"Output\" Required=\"true\" "
                "Visible=\"true\"/>\n"
                "</Parameters>\n<LocalTags>\n"
                "<LocalTag Name=\"T1ACC\" DataType=\"DINT\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>\n"
                "<LocalTag Name=\"T1EN\" DataType=\"BOOL\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>\n"
                // PT a parameter, a preset that may change between calls:
                // the timer keeps its time and its call's Q in tags too.
                "<LocalTag Name=\"T1RUN\" DataType=\"DINT\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>\n"
                "<LocalTag Name=\"T1Q\" DataType=\"BOOL\" Radix=\"Decimal\" ExternalAccess=\"Read/Write\"/>\n"
                "<LocalTag Name=\"Hist\" DataType=\"REAL\" Dimension=\"5\" Radix=\"Float\" ExternalAccess=\"Read/Write\"/>\n"
                "</LocalTags>\n<Routines><Routine Name=\"Logic\" Type=\"ST\"><STContent>\n"
                "<Line Number=\"0\"><![CDATA[IF ( Enable AND NOT Q) THEN]]></Line>\n"
                "<Line Number=\"1\"><![CDATA[    IF T1EN THEN]]></Line>\n"
                "<Line Number=\"2\"><![CDATA[        IF T1RUN < 2147483637 THEN]]></Line>\n"
                "<Line Number=\"3\"><![CDATA[            T1RUN := T1RUN + 10;]]></Line>\n"
                "<Line Number=\"4\"><![CDATA[        ELSE]]></Line>\n"
                "<Line Number=\"5\"><![CDATA[            T1RUN := 2147483647;]]></Line>\n"
                "<Line Number=\"6\"><![CDATA[        END_IF;]]></Line>\n"
                "<Line Number=\"7\"><![CDATA[    END_IF;]]></Line>\n"
                "<Line Number=\"8\"><![CDATA[    T1EN := TRUE;]]></Line>\n"
                "<Line Number=\"9\"><![CDATA[    T1Q := T1RUN >= (PT);]]></Line>\n"
                "<Line Number=\"10\"><![CDATA[    IF T1Q THEN]]></Line>\n"
                "<Line Number=\"11\"><![CDATA[        T1ACC := PT;]]></Line>\n"
                "<Line Number=\"12\"><![CDATA[    ELSE]]></Line>\n"
                "<Line Number=\"13\"><![CDATA[        T1ACC := T1RUN;]]></Line>\n"
                "<Line Number=\"14\"><![CDATA[    END_IF;]]></Line>\n"
                "<Line Number=\"15\"><![CDATA[ELSE]]></Line>\n"
                "<Line Number=\"16\"><![CDATA[    T1RUN := 0;]]></Line>\n"
                "<Line Number=\"17\"><![CDATA[    T1ACC := 0;]]></Line>\n"
                "<Line Number=\"18\"><![CDATA[    T1EN := FALSE;]]></Line>\n"
                "<Line Number=\"19\"><![CDATA[    T1Q := FALSE;]]></Line>\n"
                "<Line Number=\"20\"><![CDATA[END_IF;]]></Line>\n"
                "<Line Number=\"21\"><![CDATA[Q := T1Q;]]></Line>\n"
                "</STContent></Routine></Routines>\n</AddOnInstructionDefinition>"));
    // Must be an ASSERT, since the checks below index both entries. The order is fixed too:
    // initial values first, then timers.
    ASSERT_EQ(r.warnings.size(), 2);
    EXPECT_EQ(r.warnings[0], q("Function block 'Blink': initial values on PT aren't exported to the AOI -- "
                               "set them as the AOI parameter/local tag defaults in Studio 5000."));
    EXPECT_TRUE(r.warnings[1].startsWith(q("Function block 'Blink': 1 TON instance(s) (T1) replaced with manual DINT "
                                           "scan accumulators")));
}

TEST(BuildAoi, UnparsableOrEmptyEntryIsAnEmptyShell)
{
    // The record has no source at all, and its name needs escaping. The XML attribute carries the
    // escaped form, while the warning quotes the name as it is.
    const AoiResult r = build_aoi(Dict{{q("name"), q("A&<B")}});
    EXPECT_TRUE(r.xml.startsWith(q("<AddOnInstructionDefinition Name=\"A&amp;&lt;B\" ")));
    EXPECT_TRUE(r.xml.contains(q("</Parameters>\n<LocalTags>\n\n</LocalTags>\n")));
    EXPECT_TRUE(r.xml.contains(q("<STContent>\n<Line Number=\"0\"><![CDATA[]]></Line>\n</STContent>")));
    // What remains are EnableIn and EnableOut, which are written even when nothing could be
    // parsed.
    EXPECT_EQ(r.xml.count(q("<Parameter ")), 2);
    ASSERT_EQ(r.warnings.size(), 1);
    // The parser's own message sits between the parentheses and is left open, so rewording it does
    // not break this test.
    EXPECT_TRUE(r.warnings[0].startsWith(q("Function block 'A&<B': failed to parse (")));
    EXPECT_TRUE(r.warnings[0].endsWith(q(") -- exported as an empty AOI shell; fix the source in Tornelo and re-export.")));
}

TEST(BuildAoi, ATimersTagsTakeNoNameTheInstructionHasAndStayWithin40Characters)
{
    // A local and a parameter at the timer tags' names, in any letter case,
    // and a timer named with 40 characters (its tags' plain names would
    // pass 40): every parameter and local tag one name, as Studio 5000
    // compares names, of at most 40 characters; the code writes the
    // timers' own tags and never the block's variables, which it only
    // reads.
    const QString long_timer = q("Conveyor_Infeed_Photoeye_Debounce_Timer1");
    // Guards the premise of the test: with a shorter name the suffixes would fit, and the length
    // limit would not be exercised.
    ASSERT_EQ(long_timer.size(), 40);
    // T would naturally get TACC and TEN, which the parameter tacc and the local TEN already
    // occupy. For the long timer, cutting the name to 37 characters and adding ACC gives exactly
    // 40, and a local holds that name as well, so shortening alone does not avoid the clash.
    const Value fb = Dict{
        {q("name"), q("Blink")},
        {q("source"), q("FUNCTION_BLOCK Blink\nVAR_INPUT\n  Enable : BOOL;\n  tacc : DINT;\nEND_VAR\n"
                        "VAR_OUTPUT\n  Q : BOOL;\n  R : BOOL;\nEND_VAR\nVAR\n  T : TON;\n  TEN : BOOL;\n  ")
                          + long_timer + q(" : TON;\n  ") + long_timer.left(37) + q("ACC : DINT;\nEND_VAR\n")
                          + q("T(IN := Enable, PT := T#50MS);\n") + long_timer + q("(IN := NOT Enable, PT := 30);\n")
                          + q("Q := T.Q AND TEN AND tacc > 0;\nR := ") + long_timer + q(".Q;\nEND_FUNCTION_BLOCK\n")}};
    const AoiResult r = build_aoi(fb);
    // Names are read back with an XML parser instead of a text search. On malformed XML the reader
    // reports its end early, and the count after the loop would then come out short.
    QXmlStreamReader xml(r.xml);
    QStringList names;
    QSet<QString> folded;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && (xml.name() == u"LocalTag" || xml.name() == u"Parameter")) {
            const QString name = xml.attributes().value(q("Name")).toString();
            names.append(name);
            EXPECT_LE(name.size(), 40) << name.toStdString();
            EXPECT_TRUE(is_valid_studio_identifier(name)) << name.toStdString();
            // Folding the case makes TACC and tacc the same name, as the controller's software
            // treats them.
            EXPECT_FALSE(folded.contains(name.toCaseFolded())) << "a second tag named " << name.toStdString();
            folded.insert(name.toCaseFolded());
        }
    }
    // EnableIn and EnableOut, the four parameters Enable, tacc, Q and R, the two plain locals, and
    // two tags for each of the two timers. Both presets are constants here, so the timers do
    // without the extra RUN and Q tags that Blink needs.
    EXPECT_EQ(names.size(), 2 + 4 + 2 + 4) << names.join(u' ').toStdString();
    // Cuts away the declarations, so the search below sees the routine's code and what follows it.
    const QString code = r.xml.mid(r.xml.indexOf(q("<STContent>")));
    for (const QString& own : {q("tacc"), q("TEN"), long_timer.left(37) + q("ACC")}) {
        // The word boundary keeps a longer name that merely ends in one of these from matching,
        // and requiring := right after the name lets plain reads pass.
        EXPECT_FALSE(QRegularExpression(q("\\b") + own + q("\\s*:=")).match(code).hasMatch())
            << own.toStdString() << " written in " << code.toStdString();
    }
}

TEST(BuildAoi, CallsOfAnotherBlockSpeltInTextsStayAsWritten)
{
    // Outer holds the same call twice, once inside a block comment and once as code, with
    // different arguments so that the two can be told apart in the output. The commented call has
    // a line to itself because each source line becomes a CDATA section of its own.
    const std::vector<ParsedFunctionBlock> blocks = {
        parse_function_block_record(q("Inner"), q("FUNCTION_BLOCK Inner\nVAR_INPUT\n  A : DINT;\nEND_VAR\n"
                                                  "VAR_OUTPUT\n  Q : BOOL;\nEND_VAR\nQ := A > 0;\nEND_FUNCTION_BLOCK\n")),
        parse_function_block_record(q("Outer"), q("FUNCTION_BLOCK Outer\nVAR_OUTPUT\n  Q : BOOL;\nEND_VAR\n"
                                                  "VAR\n  U : Inner;\nEND_VAR\n(*\nU(A := 1);\n*)\nU(A := 2);\n"
                                                  "Q := U.Q;\nEND_FUNCTION_BLOCK\n")),
    };
    QStringList warnings;
    // Both tables are built from the full list although only Outer is exported: Inner's parameter
    // order is needed to rewrite the call of U. They are passed by address and must live until
    // build_aoi() returns.
    const FbParameterTable parameters = fb_parameter_table(blocks);
    const AoiNameTable table = aoi_name_table(blocks, {}, warnings);
    const AoiResult r = build_aoi(blocks[1], nullptr, 10, &parameters, &table);
    // The comment is text: the call in it is kept as written; the code's
    // call is made positional.
    EXPECT_TRUE(r.xml.contains(q("<![CDATA[U(A := 1);]]>"))) << r.xml.toStdString();
    // This checks that the named form is gone and leaves the exact positional text open.
    EXPECT_FALSE(r.xml.contains(q("<![CDATA[U(A := 2);]]>"))) << r.xml.toStdString();
}

TEST(LocalModule, OnlyTheVerifiedControllerHasABlock)
{
    const QString b = build_local_module_xml(q("1769-L18ER-BB1B"), 34, 12);
    const QStringList lines = b.split(u'\n');
    // An ASSERT because the checks below use fixed indexes up to 58.
    ASSERT_EQ(lines.size(), 96);
    EXPECT_EQ(lines.first(), q("<Modules>"));
    EXPECT_EQ(lines.last(), q("</Modules>"));
    EXPECT_EQ(lines[2], q(">"));
    EXPECT_EQ(lines[23], q("\t\t,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,1000,0,0,0,0,0,0]]]>"));
    EXPECT_EQ(lines[27], q("<DataValueMember Name=\"Pt00FilterOffOn\" DataType=\"INT\" Radix=\"Decimal\" Value=\"1000\"/>"));
    EXPECT_EQ(lines[58], q("<DataValueMember Name=\"Pt15FilterOnOff\" DataType=\"INT\" Radix=\"Decimal\" Value=\"1000\"/>"));
    // The comma keeps the two counts apart: in the XML members 1000 follows a quotation mark, so
    // each form is counted on its own, and the two must agree on 32.
    EXPECT_EQ(b.count(q(",1000")), 32);  // every filter in the L5K list
    EXPECT_EQ(b.count(q("Value=\"1000\"")), 32);
    // Changing any one argument gives an empty string instead of a near match, and the catalogue
    // number is compared with its case.
    EXPECT_EQ(build_local_module_xml(q("1769-L18ER-BB1B"), 34, 11), QString());
    EXPECT_EQ(build_local_module_xml(q("1769-L18ER-BB1B"), 33, 12), QString());
    EXPECT_EQ(build_local_module_xml(q("1769-l18er-bb1b"), 34, 12), QString());
}

TEST(LocalModule, TimeStampInEnglishWithLeadingZeros)
{
    // Passing a fixed time makes the result repeatable. Day, hour, minute and second are padded to
    // two digits, so day 2 at 8:05:09 reads 02 08:05:09.
    EXPECT_EQ(now_str(QDateTime(QDate(2025, 12, 2), QTime(8, 5, 9))), q("Tue Dec 02 08:05:09 2025"));
    EXPECT_EQ(now_str(QDateTime(QDate(2026, 3, 29), QTime(23, 59, 0))), q("Sun Mar 29 23:59:00 2026"));
}
