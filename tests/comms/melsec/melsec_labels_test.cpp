/*
 * Checks the import of PLC labels from GX Works3 XML and from CSV into tags, with the labels that
 * could not be taken listed beside them. A bad label is skipped with its reason and the rest still
 * import, while a file that is no label list at all throws LabelImportError. The helpers turn tags
 * and skips into lines of text, so one comparison covers their content and their order. The
 * numbering of X devices, octal or hex, comes from the PLC type in the XML unless the caller sets
 * it.
 */
#include "comms/melsec/melsec_labels.h"

#include "core/record.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::comms::melsec;

QString fixture(const char* name)
{
    return hmi::test::data_path(QStringLiteral("melsec/") + QString::fromLatin1(name));
}

// "name @ address [dim]" per tag, for compact comparisons.
QStringList lines(const MelsecLabelImport& r)
{
    QStringList out;
    for (const Value& t : r.tags)
        out << QStringLiteral("%1 %2 @ %3 [%4]")
                   .arg(str(t, u"name"), str(t, u"data_type"), str(t, u"plc_address"))
                   .arg(integer(t, u"array_dim"));
    return out;
}

// The part before the colon is the label's name for XML and the record number for CSV.
QStringList skips(const MelsecLabelImport& r)
{
    QStringList out;
    for (const auto& [where, reason] : r.skipped)
        out << where + QStringLiteral(": ") + reason;
    return out;
}

// Returns the message as a copy, since the exception is gone once the handler ends. "no error"
// stands for a normal return; exceptions of other types pass through.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const LabelImportError& e) {
        return e.what();
    }
    return "no error";
}

TEST(GxWorks3Labels, Utf16ExportOfAnFx5Project)
{
    const MelsecLabelImport r = parse_gxworks3_xml(fixture("labels_fx5.xml"));
    EXPECT_EQ(r.plc_type, "FX5U-32MT/ES");
    // An array becomes one tag per element, named with the bounds from the file and carrying the
    // full size. Temps runs from 1 to 3 and steps by the two words of a REAL: D300, D302, D304.
    EXPECT_EQ(lines(r), QStringList({
                            "Speed INT @ D100 [1]",
                            "Total DINT @ D200:DINT [1]",
                            "Temps[1] REAL @ D300:REAL [3]",
                            "Temps[2] REAL @ D302:REAL [3]",
                            "Temps[3] REAL @ D304:REAL [3]",
                            "Title STRING @ D500:STRING[20] [1]",
                            "Inputs[0] BOOL @ X6 [3]",  // octal X on an FX5
                            "Inputs[1] BOOL @ X7 [3]",
                            "Inputs[2] BOOL @ X10 [3]",
                        }));
    EXPECT_EQ(str(r.tags[0], u"description"), "Line speed in mm/s");
    EXPECT_EQ(skips(r),
              QStringList({
                  "Scratch: no device assigned in GX Works3 (set the label's Assign (Device/Label) column, e.g. D100)",
                  "Pump: structures / FB instances are not supported",
                  "Wide: data type 'wstring' not supported (use BOOL/INT/WORD/DINT/DWORD/REAL/LREAL/STRING)",
                  "Grid: only 1-dimensional arrays of elementary types are supported",
              }));

    // An explicit numbering overrides the file's PLC type.
    EXPECT_EQ(lines(parse_gxworks3_xml(fixture("labels_fx5.xml"), false))[8], "Inputs[2] BOOL @ X8 [3]");
}

TEST(GxWorks3Labels, OtherPlcTypesNumberXInHex)
{
    const MelsecLabelImport r = parse_gxworks3_xml(fixture("labels_iqr.xml"));
    EXPECT_EQ(r.plc_type, "R04CPU");
    // A type that is not an FX5 reads X numbers as hex, so X1F is valid here. The check ignores
    // case, and an empty type counts as not FX5.
    EXPECT_FALSE(is_fx5(r.plc_type));
    EXPECT_EQ(lines(r), QStringList({"Door BOOL @ X1F [1]", "Count INT @ D10 [1]"}));
    EXPECT_TRUE(is_fx5("fx5uj"));
    EXPECT_FALSE(is_fx5(""));
}

TEST(GxWorks3Labels, LabelsOneByOne)
{
    // Imports a single label and joins tags and skips, so an expected list shows which of the two
    // it became, or neither.
    auto one = [](const QString& variable) {
        const QByteArray xml = QStringLiteral("<project xmlns=\"http://www.plcopen.org/xml/tc6_0201\"><globalVars>%1"
                                              "</globalVars></project>")
                                   .arg(variable)
                                   .toUtf8();
        const MelsecLabelImport r = parse_gxworks3_xml_bytes(xml);
        return lines(r) + skips(r);
    };
    auto label = [](const char* type, const char* address) {
        return QStringLiteral("<variable name=\"L\" address=\"%2\"><type>%1</type></variable>")
            .arg(QString::fromLatin1(type), QString::fromLatin1(address));
    };
    // A missing length and a length of 0 both give the default of 32, whereas one above 255 is
    // refused rather than cut.
    EXPECT_EQ(one(label("<string/>", "D500")), QStringList({"L STRING @ D500:STRING[32] [1]"}));
    EXPECT_EQ(one(label("<string length=\"0\"/>", "D500")), QStringList({"L STRING @ D500:STRING[32] [1]"}));
    EXPECT_EQ(one(label("<string length=\"300\"/>", "D500")),
              QStringList({"L: STRING length 300 out of range (1-255)"}));
    // Just the first 18 characters of the reason are compared, enough for "no device assigned";
    // the hint after it is checked in the FX5 test.
    EXPECT_EQ(one(label("<INT/>", "")).value(0).section(": ", 1).left(18), "no device assigned");
    // IEC-style addresses are translated to device names: %IX0.7 becomes X7 and %MW100 becomes
    // D100. %IW0 leads to X0, a bit device, which an INT label cannot use.
    EXPECT_EQ(one(label("<BOOL/>", "%IX0.7")), QStringList({"L BOOL @ X7 [1]"}));
    EXPECT_EQ(one(label("<INT/>", "%MW100")), QStringList({"L INT @ D100 [1]"}));
    EXPECT_EQ(one(label("<INT/>", "%IW0")),
              QStringList({"L: INT label on bit device 'X0' is not supported -- use a word device (D, W, R\u2026)"}));
    // Bounds in reverse order make an empty array: no tag, and no skip either.
    EXPECT_EQ(one(label("<array><dimension lower=\"3\" upper=\"1\"/><baseType><INT/></baseType></array>", "D1")),
              QStringList());
    EXPECT_EQ(one(label("<array><dimension/></array>", "D1")),
              QStringList({"L: only 1-dimensional arrays of elementary types are supported"}));
    EXPECT_EQ(one(label("<array><dimension lower=\"0\" upper=\"1\"/><baseType><derived name=\"S\"/></baseType>"
                        "</array>",
                        "D1")),
              QStringList({"L: structures / FB instances are not supported"}));
    // A label without a name has nothing to be listed under, so "?" takes its place.
    EXPECT_EQ(one("<variable address=\"D1\"><type><INT/></type></variable>"),
              QStringList({"?: missing name or type"}));
    // A huge array is refused instead of filling memory with elements.
    EXPECT_EQ(one(label("<array><dimension lower=\"0\" upper=\"99999999\"/><baseType><INT/></baseType></array>",
                        "D1")),
              QStringList({"L: array of 100000000 elements is larger than 65535"}));
    EXPECT_EQ(one(QString()), QStringList());  // an empty globalVars is no error
}

TEST(GxWorks3Labels, FilesThatAreNoLabelExport)
{
    const std::string no_globals = "Not a GX Works3 global label export (no <globalVars> found).";
    EXPECT_EQ(error_of([] { parse_gxworks3_xml(fixture("no_global_vars.xml")); }), no_globals);
    // The element name alone is not enough: globalVars in another namespace counts as not found
    // and gives the same message.
    EXPECT_EQ(error_of([] { parse_gxworks3_xml(fixture("other_namespace.xml")); }), no_globals);
    // For unreadable and absent files the test asks for some LabelImportError without fixing its
    // text.
    EXPECT_NE(error_of([] { parse_gxworks3_xml(fixture("broken.xml")); }), "no error");
    EXPECT_NE(error_of([] { parse_gxworks3_xml(fixture("missing.xml")); }), "no error");
}

TEST(MelsecCsv, AliasesSemicolonsAndRecordNumbers)
{
    const MelsecLabelImport r = parse_melsec_csv(fixture("aliases_semicolon.csv"));
    // A CSV names no PLC type, so the numbering of X has to come from the caller.
    EXPECT_TRUE(r.plc_type.isEmpty());
    QStringList expected;
    // One row with a dimension of 8 expands to M0 to M7, and arg replaces both %1 marks with the
    // same index.
    for (int i = 0; i < 8; ++i)
        expected << QStringLiteral("Flags[%1] BOOL @ M%1 [8]").arg(i);
    expected << "Mode DINT @ D10:DINT [1]";
    EXPECT_EQ(lines(r), expected);
    EXPECT_EQ(skips(r), QStringList({"3: data type '' not supported (use BOOL/INT/WORD/DINT/DWORD/REAL/LREAL/STRING)",
                                     "4: missing Name"}));
}

TEST(MelsecCsv, RowsAndRefusals)
{
    QTemporaryDir dir;
    // Every call overwrites the same t.csv, so a result must be parsed before the next call. The
    // folder lives as long as dir does.
    auto csv = [&](const QByteArray& body) {
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        EXPECT_TRUE(hmi::test::write_file(path, body));
        return path;
    };
    const MelsecLabelImport r = parse_melsec_csv(csv("Name,Data Type,Address,Array Dim\n"
                                                     "A,INT,D100:REAL,0\n"
                                                     "B,STRING,D100:STRING[10],-3\n"
                                                     "C,string [10],D200,abc\n"
                                                     "D,BOOL,D100,\n"
                                                     "E,WORD,M0,\n"
                                                     "F,BOOL,X10,\n"));
    // The type column wins over a suffix in the address: A stays INT despite :REAL, and B gets the
    // default 32 despite [10]. C takes its 10 from the type itself. Dimensions of 0, -3 and abc
    // all count as 1.
    EXPECT_EQ(lines(r), QStringList({"A INT @ D100 [1]", "B STRING @ D100:STRING[32] [1]",
                                     "C STRING @ D200:STRING[10] [1]", "F BOOL @ X10 [1]"}));
    // Records are counted with the header as 1, so row D, the fourth below it, is 5.
    EXPECT_EQ(skips(r), QStringList({
                            "5: BOOL label on word device 'D100' -- use a bit device (M, X, Y\u2026) or D100.0",
                            "6: INT label on bit device 'M0' is not supported -- use a word device (D, W, R\u2026)",
                        }));
    // X numbers follow the caller's series.
    EXPECT_EQ(parse_melsec_csv(csv("Name,Type,Device\nF,BOOL,X18\n"), true).skipped.at(0).second,
              "'X18': X device numbers are octal");

    EXPECT_EQ(error_of([&] { parse_melsec_csv(csv("")); }), "File is empty.");
    // Missing columns are listed by their field names, data_type before address, and not by the
    // headings in the file.
    EXPECT_EQ(error_of([&] { parse_melsec_csv(csv("Name,Data Type,Comment\n")); }),
              "CSV must have Name, Data Type and Address columns. Missing: address");
    EXPECT_EQ(error_of([&] { parse_melsec_csv(csv("Name,Comment\n")); }),
              "CSV must have Name, Data Type and Address columns. Missing: data_type, address");
    // A header without rows is a valid, empty import, unlike a file with no content.
    EXPECT_TRUE(parse_melsec_csv(csv("Name,Data Type,Address\n")).tags.empty());
}

}  // namespace
