// The data definitions of an L5X document: literals, STRING values, and
// the DataType and Tag elements.
#include "logic/export/studio5000/l5x_elements.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Covers how a starting value kept as text or number becomes a literal of the tag's type. Text
// that can't be read as a number gives 0 for an integer type rather than no literal; no literal at
// all is the answer for types without a scalar form here, such as STRING.
TEST(ValueLiteral, ReadsEachTypeAsTheControllerTakesIt)
{
    struct Case {
        const char* type;
        Value raw;
        const char* expected;  // null: no literal
        bool infinite = false;
    };
    // REAL text is kept as typed and gets '.0' when it has neither point nor exponent, so '1_000'
    // gives '1_000.0'. Integer types drop the underscore and cut towards zero, so '-2.7' gives -2.
    // The 1e30 row shows that no clamping to the LINT range takes place: the digits are those of
    // the nearest double.
    const Case cases[] = {
        {"REAL", Value("5"), "5.0"},
        {"real", Value("2.50"), "2.50"},
        {"LREAL", Value("1e-3"), "1e-3"},
        {"REAL", Value("  "), "0.0"},
        {"REAL", Value("1_000"), "1_000.0"},
        {"DINT", Value("1_000"), "1000"},
        {"DINT", Value("40.0"), "40"},
        {"INT", Value("-2.7"), "-2"},
        {"DINT", Value("-0.0"), "0"},
        {"DINT", Value("1e3"), "1000"},
        {"LINT", Value("1e30"), "1000000000000000019884624838656"},
        {"DINT", Value("nan"), "0"},
        {"DINT", Value("inf"), "0", true},
        {"SINT", Value("-1e999"), "0", true},
        {"DINT", Value("abc"), "0"},
        {"DINT", Value(), "0"},
        {"DINT", Value(1500.0), "1500"},
        // BOOL as the soft PLC starts the tag.
        {"BOOL", Value("TRUE"), "1"},
        {"BOOL", Value("on"), "1"},
        {"BOOL", Value("0.5"), "1"},
        {"BOOL", Value("false"), "0"},
        {"BOOL", Value("inf"), "1"},
        {"BOOL", Value(true), "1"},
        {"STRING", Value("x"), nullptr},
        {"DATE_TIME", Value("1"), nullptr},
    };
    for (const Case& c : cases) {
        // Starts false for the row, so the check at the end also proves that finite values, nan
        // and unreadable text leave the flag alone. BOOL 'inf' leaves it alone too, since that
        // converts to 1.
        bool infinite = false;
        const std::optional<QString> got = value_literal(q(c.type), c.raw, &infinite);
        // Rows without a literal end here, because there is no value to look at further down.
        if (!c.expected) {
            EXPECT_FALSE(got) << c.type;
            continue;
        }
        // Stops the test when there is no literal, as the next line dereferences it.
        ASSERT_TRUE(got) << c.type << " " << c.raw.to_text().toStdString();
        EXPECT_EQ(*got, q(c.expected)) << c.type << " " << c.raw.to_text().toStdString();
        EXPECT_EQ(infinite, c.infinite) << c.type << " " << c.raw.to_text().toStdString();
    }
}

TEST(ScalarTag, RealsInTheShortestFormAndIntegersTruncated)
{
    struct Case {
        const char* type;
        StValue value;
        const char* text;
    };
    // Reals take the shortest text that reads back as the same number, so 0.1 stays '0.1'. The
    // exponent form begins between 1e15, which is written out with '.0', and 1e16. An integer
    // value in a REAL tag also gets '.0', and minus zero keeps its sign.
    const Case cases[] = {
        {"REAL", StValue::from_real(4.0), "4.0"},
        {"REAL", StValue::from_real(0.1), "0.1"},
        {"LREAL", StValue::from_real(1e16), "1e+16"},
        {"REAL", StValue::from_real(0.00001), "1e-05"},
        {"REAL", StValue::from_real(1e15), "1000000000000000.0"},
        {"REAL", StValue::from_real(-0.0), "-0.0"},
        {"REAL", StValue::from_int(3), "3.0"},
        {"BOOL", StValue::from_bool(true), "1"},
        {"BOOL", StValue::from_bool(false), "0"},
        {"DINT", StValue::from_int(-42), "-42"},
    };
    for (const Case& c : cases) {
        // The radix follows the type and not the value: the REAL row built from the integer 3
        // still expects Float.
        const QString radix = q(c.type) == u"BOOL" || q(c.type) == u"DINT" ? q("Decimal") : q("Float");
        EXPECT_EQ(build_scalar_tag_xml(q("X"), q(c.type), c.value),
                  q("<Tag Name=\"X\" TagType=\"Base\" DataType=\"") + q(c.type)
                      + q("\" Constant=\"false\" ExternalAccess=\"Read/Write\"><Data Format=\"Decorated\"><DataValue "
                          "DataType=\"")
                      + q(c.type) + q("\" Radix=\"") + radix + q("\" Value=\"") + q(c.text) + q("\"/></Data></Tag>"))
            << c.text;
    }
    // The Use attribute goes in front of Name, which is why the start of the element is compared.
    EXPECT_TRUE(build_scalar_tag_xml(q("X"), q("BOOL"), StValue::from_bool(true), q("Target"))
                    .startsWith(q("<Tag Use=\"Target\" Name=\"X\" ")));
}

TEST(StrToL5k, EscapesCutsAndFillsToEightyTwoCharacters)
{
    // Padding is one '$00' per unused character, so text and padding together make 82 characters:
    // the four of A'B$ leave 78.
    const auto fill = [](int n) { return q("$00").repeated(n); };
    struct Case {
        QString text;
        QString expected;
        int replaced;
    };
    // The number in front is the count of characters kept, not of the bytes written: A'B$ counts 4
    // although its quote becomes '$27' and its dollar '$$'. Cutting at 82 isn't counted as a
    // replacement, so 83 letters give a length of 82 and 0 replaced.
    const Case cases[] = {
        {QString(), q("[0,'") + fill(82) + q("']"), 0},
        {q("A'B$"), q("[4,'A$27B$$") + fill(78) + q("']"), 0},
        {q("\t\u00e9~\u007f"), q("[4,'$09$E9~$7F") + fill(78) + q("']"), 0},
        {q("\u20ac1"), q("[2,'?1") + fill(80) + q("']"), 1},
        {q("x").repeated(82), q("[82,'") + q("x").repeated(82) + q("']"), 0},
        {q("x").repeated(83), q("[82,'") + q("x").repeated(82) + q("']"), 0},
        {q("y").repeated(100), q("[82,'") + q("y").repeated(82) + q("']"), 0},
        // A character beyond the BMP counts once.
        {q("\U0001F600"), q("[1,'?") + fill(81) + q("']"), 1},
    };
    for (const Case& c : cases) {
        int replaced = 0;
        EXPECT_EQ(str_to_l5k(c.text, &replaced), c.expected) << c.text.toStdString();
        EXPECT_EQ(replaced, c.replaced) << c.text.toStdString();
    }
    QStringList warnings;
    const QString tag = build_string_tag_xml(q("Door"), q("Door & Seal \u20ac"), QString(), warnings);
    // The length 13 is taken before the XML escaping: the ampersand counts as one character
    // although '&amp;' takes five in the file.
    EXPECT_TRUE(tag.contains(q("[13,'Door &amp; Seal ?"))) << tag.toStdString();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], q("STRING tag 'Door': 1 character(s) of its initial value have no Studio 5000 STRING byte "
                             "(above U+00FF) -- written as '?'."));
}

TEST(DataTypeAndTags, ElementsInTheirAttributeOrder)
{
    const std::vector<UdtMember> motor{{q("Speed"), q("DINT"), 0, Value()},
                                       {q("Run"), q("Bool"), 0, Value()},
                                       {q("Hist"), q("REAL"), 10, Value()},
                                       {q("Label"), q("STRING"), 0, Value()}};
    // The type name is written in the case given, 'Bool', yet its radix is still found. A STRING
    // member has no Radix attribute, and dimension 0 marks a member that is no array.
    EXPECT_EQ(build_datatype_xml(q("Motor"), motor),
              q("<DataType Name=\"Motor\" Family=\"NoFamily\" Class=\"User\">\n<Members>\n"
                "<Member Name=\"Speed\" DataType=\"DINT\" Dimension=\"0\" Radix=\"Decimal\" Hidden=\"false\" "
                "ExternalAccess=\"Read/Write\"/>\n"
                "<Member Name=\"Run\" DataType=\"Bool\" Dimension=\"0\" Radix=\"Decimal\" Hidden=\"false\" "
                "ExternalAccess=\"Read/Write\"/>\n"
                "<Member Name=\"Hist\" DataType=\"REAL\" Dimension=\"10\" Radix=\"Float\" Hidden=\"false\" "
                "ExternalAccess=\"Read/Write\"/>\n"
                "<Member Name=\"Label\" DataType=\"STRING\" Dimension=\"0\" Hidden=\"false\" "
                "ExternalAccess=\"Read/Write\"/>\n</Members>\n</DataType>"));
    QStringList warnings;
    // No member has a starting value, so there is nothing to write and the result is empty instead
    // of a structure full of zeros.
    EXPECT_EQ(build_udt_initial_data_xml(q("Motor"), motor, warnings), QString());
    std::vector<UdtMember> valued = motor;
    valued[0].initial_value = Value("1500.0");
    valued[3].initial_value = Value("text");
    // One starting value is enough to bring in the structure. Run, which has none, is then written
    // as 0, while the array Hist and the STRING Label are left out, although Label has been given
    // a value.
    EXPECT_EQ(build_udt_initial_data_xml(q("Motor"), valued, warnings),
              q("<Data Format=\"Decorated\">\n<Structure DataType=\"Motor\">\n"
                "<DataValueMember Name=\"Speed\" DataType=\"DINT\" Radix=\"Decimal\" Value=\"1500\"/>\n"
                "<DataValueMember Name=\"Run\" DataType=\"Bool\" Radix=\"Decimal\" Value=\"0\"/>\n"
                "</Structure>\n</Data>"));
    valued[0].initial_value = Value("inf");
    EXPECT_TRUE(build_udt_initial_data_xml(q("Motor"), valued, warnings).contains(q("Value=\"0\"")));
    // The list is shared by the calls since its declaration, so this comparison also proves that
    // the earlier ones added no warning.
    EXPECT_EQ(warnings, QStringList{q("UDT 'Motor.Speed': initial value 'inf' is infinite and has no DINT form -- "
                                      "exported as 0.")});
    EXPECT_EQ(build_base_tag_xml(q("Motor"), q("Motor")),
              q("<Tag Name=\"Motor\" TagType=\"Base\" DataType=\"Motor\" Constant=\"false\" "
                "ExternalAccess=\"Read/Write\"></Tag>"));
    // A ']]>' in the description would end the CDATA section early, so it is split over two
    // sections: the first ends after ']]' and the second begins with '>'.
    EXPECT_EQ(build_base_tag_xml(q("Hist"), q("REAL"), 4, q("a]]>b"), QString(), q("Target")),
              q("<Tag Use=\"Target\" Name=\"Hist\" TagType=\"Base\" DataType=\"REAL\" Dimensions=\"4\" "
                "Constant=\"false\" ExternalAccess=\"Read/Write\"><Description><![CDATA[a]]]]><![CDATA[>b]]>"
                "</Description></Tag>"));
    EXPECT_EQ(build_alias_tag_xml(q("Run_Cmd"), q("Motor.Run")),
              q("<Tag Name=\"Run_Cmd\" TagType=\"Alias\" AliasFor=\"Motor.Run\" ExternalAccess=\"Read/Write\"/>"));
    // A timer's preset rounded as the soft PLC rounds it.
    EXPECT_EQ(build_instance_tag_xml(q("T1"), q("TON"), Value(1500.7)),
              q("<Tag Name=\"T1\" TagType=\"Base\" DataType=\"TIMER\" Constant=\"false\" ExternalAccess=\"Read/Write\">\n"
                "<Data Format=\"Decorated\">\n<Structure DataType=\"TIMER\">\n"
                "<DataValueMember Name=\"PRE\" DataType=\"DINT\" Value=\"1501\"/>\n</Structure>\n</Data>\n</Tag>"));
    // A preset of 0 writes no Data element, so the tag closes itself. R_TRIG below has no preset
    // to set, and the 5 passed for it leaves no trace.
    EXPECT_EQ(build_instance_tag_xml(q("C1"), q("CTU"), Value(0)),
              q("<Tag Name=\"C1\" TagType=\"Base\" DataType=\"COUNTER\" Constant=\"false\" ExternalAccess=\"Read/Write\"/>"));
    EXPECT_EQ(build_instance_tag_xml(q("E"), q("R_TRIG"), Value(5)),
              q("<Tag Name=\"E\" TagType=\"Base\" DataType=\"FBD_ONESHOT\" Constant=\"false\" "
                "ExternalAccess=\"Read/Write\"/>"));
}
