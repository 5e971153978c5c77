/*
 * Feeds hand-written sheets to the EDS reader and checks the device record that comes out, then
 * takes the tokenizer helpers one at a time. The byte-level cases (line ends, byte order mark,
 * Latin-1) go through a temporary file, because they exist only before the text is decoded; the
 * others pass a string straight in. The last test moves from coarse to fine: comments, sections,
 * entries, fields, then single values. Its rules explain results in the whole-sheet tests, such as
 * which duplicate wins and where a value ends.
 */
#include "comms/enip/eds_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi::comms::enip;

// A small adapter's sheet in the shape makers ship them.
const char* const kSheet = R"EDS($ EZ-EDS Version 3.9 Generated Electronic Data Sheet
[File]
        DescText = "Remote I/O adapter";
        CreateDate = 01-15-2020;

[DEVICE]
        VendCode = 1;
        VendName = "Acme Automation";  $ the maker
        ProdType = 12;
        ProdCode = 0x2A;
        MajRev = 3;
        MinRev = 07;
        ProdName = "8-Point Block $ rev B";
        Catalog = "AC-IO8";
        vendname = "not this one";

[Assembly]
        Assem150 = "Outputs", "20 04 24 96 30 03", 4, 0x0000,,,;
        Assem100 = "Inputs",
                   "20 04 24 64 30 03",
                   8,
                   0x0000;
        Assem0100 = "Padded inputs", "", 16;
        Assem151 = "Config", "", , 0x0000;
        Assem152 = "Hex sized", "", 0x10;
        Assem199x = "not an assembly", "", 4;
        Variant1 = "ignored", "", 4;

[Connection Manager]
        Connection1 =
                0x04010002, 0x44640405,
                , 4, Assem150,
                , 8, Assem100,
                , , Assem151, ,
                "Input Only", "", "20 04 24 97 2C 96 2C 64";
        Connection2 =
                0x04010002, 0x44640405,
                , 4, Assem150,
                , 8, Assem100,
                , , Assem151, ,
                "Exclusive Owner", "help; with a semicolon", "20 04 24 97 2C 96 2C 64";
        Connection3 =
                0x04010002, 0x44640405,
                , 4, Assem150, , 8, Assem100, , , Assem151, ,
                "Exclusive second", "", "";
)EDS";

// Uses one fixed file name, so a second call with the same directory replaces the earlier content.
// The local QFile closes when the function returns, which puts the bytes on disk before the caller
// parses the path.
QString write(QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("device.eds"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

TEST(EdsReader, ReadsIdentityAssembliesAndTheExclusiveOwner)
{
    QTemporaryDir dir;
    // The sheet is turned into CRLF form here, so a carriage return left in a value would fail the
    // comparisons below. Its section is spelled [DEVICE] and it has a second key, vendname, in
    // another case: the section must still be found, and the first spelling of the key must win.
    const EDSDevice d = parse_eds(write(dir, QByteArray(kSheet).replace("\n", "\r\n")));
    EXPECT_EQ(d.vendor_name, QStringLiteral("Acme Automation"));
    EXPECT_EQ(d.product_name, QStringLiteral("8-Point Block $ rev B"));  // "$" inside quotes stays
    EXPECT_EQ(d.catalog, QStringLiteral("AC-IO8"));
    // Hex and zero-padded numbers both occur in the sheet: 0x2A is 2 * 16 + 10 = 42, and the
    // MinRev text 07 gives 7.
    EXPECT_EQ(d.product_code, 42);
    EXPECT_EQ(d.major_rev, 3);
    EXPECT_EQ(d.minor_rev, 7);

    std::vector<std::tuple<std::int64_t, std::int64_t, QString>> got;
    for (const EDSAssembly& a : d.assemblies)
        got.emplace_back(a.instance, a.size, a.name);
    // Sorted by instance, although the sheet lists Assem150 first. Assem0100 also yields instance
    // 100 and is kept as an entry of its own. The size is the third field: empty gives 0, 0x10
    // gives 16. Assem199x and Variant1 are left out, since their keys are not Assem followed by
    // digits alone.
    const std::vector<std::tuple<std::int64_t, std::int64_t, QString>> want{
        {100, 8, QStringLiteral("Inputs")},        {100, 16, QStringLiteral("Padded inputs")},
        {150, 4, QStringLiteral("Outputs")},       {151, 0, QStringLiteral("Config")},
        {152, 16, QStringLiteral("Hex sized")}};
    EXPECT_EQ(got, want);

    // Connection1 comes first but is passed over for its name, and Connection3 also starts with
    // "Exclusive", so the first match wins. The semicolon in Connection2's help text does no harm
    // here, because the name stands before it.
    EXPECT_EQ(d.connection_name, QStringLiteral("Exclusive Owner"));
    // Fatal on purpose: the lines below dereference these pointers.
    ASSERT_TRUE(d.input_assembly() && d.output_assembly() && d.config_assembly());
    // Both candidates have instance 100, so only the name can show which one the connection was
    // linked to.
    EXPECT_EQ(d.input_assembly()->name, QStringLiteral("Inputs"));  // Assem100, not Assem0100
    EXPECT_EQ(d.output_assembly()->instance, 150);
    EXPECT_EQ(d.config_assembly()->instance, 151);
}

TEST(EdsReader, ChoosesTheFirstConnectionWithoutAnExclusiveOne)
{
    // Counted from zero, field 4 of a connection names the output assembly, field 7 the input,
    // field 10 the config and field 12 the connection itself. The empty fields must therefore stay
    // in place.
    const QString text = QStringLiteral(
        "[Device]\nVendName=\"V\";\n[Assembly]\nAssem5=\"A\",\"\",2;\n[Connection Manager]\n"
        "Connection1=0,0,,2,Assem150,,2,Assem5,,,,,\"Listen Only\";\n"
        "Connection2=0,0,,2,Assem5,,2,Assem5,,,,,\"Input Only\";\n");
    const EDSDevice d = parse_eds_text(text);
    // Neither name is an exclusive one, so the first connection is taken, even though its output
    // assembly cannot be resolved.
    EXPECT_EQ(d.connection_name, QStringLiteral("Listen Only"));
    EXPECT_EQ(d.output_assembly(), nullptr);  // Assem150 is not listed
    ASSERT_TRUE(d.input_assembly());
    EXPECT_EQ(d.input_assembly()->instance, 5);
    EXPECT_EQ(d.config_assembly(), nullptr);

    // Without a [Connection Manager] section the assemblies are still read; the connection name
    // stays empty and the input lookup gives null.
    const EDSDevice bare = parse_eds_text(QStringLiteral("[Device]\nVendName=\"V\";\n[Assembly]\nAssem1=\"A\",\"\",2;\n"));
    EXPECT_EQ(bare.assemblies.size(), 1u);
    EXPECT_TRUE(bare.connection_name.isEmpty());
    EXPECT_EQ(bare.input_assembly(), nullptr);
}

TEST(EdsReader, Latin1FilesAndFilesWithoutADevice)
{
    QTemporaryDir dir;
    // The byte E9 followed by "t" is not valid UTF-8, so this text can only come out right when
    // read as Latin-1.
    const EDSDevice d = parse_eds(write(dir, QByteArray("[Device]\nVendName = \"Soci\xe9t\xe9 G\xe9n\xe9rale\";\n")));
    EXPECT_EQ(d.vendor_name, QStringLiteral("Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"));
    // Here C3 A9 must be read as one UTF-8 letter, not two Latin-1 ones. The byte order mark must
    // not hide the section header, and bare carriage returns have to work as line ends.
    const EDSDevice bom = parse_eds(write(dir, QByteArray("\xEF\xBB\xBF[Device]\rVendName=\"\xC3\xA9\";\r")));
    EXPECT_EQ(bom.vendor_name, QStringLiteral("\u00e9"));

    // A [Device] section holding only blanks is refused just like one that is absent, and an empty
    // file gives the same message.
    for (const char* text : {"[File]\nDescText=\"x\";\n", "[Device]\n  \n[Assembly]\n", ""}) {
        try {
            parse_eds(write(dir, text));
            ADD_FAILURE() << text;
        } catch (const InvalidEdsError& e) {
            EXPECT_STREQ(e.what(), "Not a valid EDS file -- no [Device] section found.");
        }
    }
    EXPECT_THROW(parse_eds(dir.filePath(QStringLiteral("missing.eds"))), EdsFileError);
}

TEST(EdsReader, TokenizerQuirks)
{
    // A comment runs from "$" to the line end. The line break itself stays, and so does the blank
    // before the "$".
    EXPECT_EQ(eds_strip_comments(QStringLiteral("a = \"x$y\"; $ note\nb = 1; $ end")),
              QStringLiteral("a = \"x$y\"; \nb = 1; "));
    // A bracketed text starts a section wherever it is, even in a quoted value.
    const EdsSections s = eds_split_sections(QStringLiteral("lead [A] one [ B ]two \"[C]\" three [] [A]again"));
    // Text before the first header is dropped, names are trimmed, and "[]" opens no section. The
    // second [A] replaces the content of the first but keeps its place at the front.
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0], std::make_pair(QStringLiteral("A"), QStringLiteral("again")));
    EXPECT_EQ(s[1], std::make_pair(QStringLiteral("B"), QStringLiteral("two \"")));
    EXPECT_EQ(s[2], std::make_pair(QStringLiteral("C"), QStringLiteral("\" three [] ")));
    EXPECT_EQ(eds_section(s, QStringLiteral("b")), QStringLiteral("two \""));
    EXPECT_TRUE(eds_section(s, QStringLiteral("D")).isEmpty());

    const EdsEntries e = eds_entries(QStringLiteral("K1 = \"a;b\";\nnot a key\nK2=\n  x,\n  y ;K1=again;"));
    // The first ";" ends a value even inside quotes; a repeated key keeps its
    // first place and takes its last value.
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0], std::make_pair(QStringLiteral("K1"), QStringLiteral("again")));
    // The value is trimmed at both ends only; the line break and indent inside it remain.
    EXPECT_EQ(e[1], std::make_pair(QStringLiteral("K2"), QStringLiteral("x,\n  y")));

    // Blank fields count, even after the last comma, because connections are read by position. An
    // empty text gives one empty field, not an empty list.
    EXPECT_EQ(eds_split_fields(QStringLiteral("a,,b,")), (QStringList{"a", "", "b", ""}));
    // A comma inside quotes does not split, and the quotes stay on until eds_unquote takes them
    // off.
    EXPECT_EQ(eds_split_fields(QStringLiteral(" \"x, y\" , z")), (QStringList{"\"x, y\"", "z"}));
    EXPECT_EQ(eds_split_fields(QString()), QStringList{QString()});
    EXPECT_EQ(eds_unquote(QStringLiteral("  \"in\"  ")), QStringLiteral("in"));
    EXPECT_EQ(eds_unquote(QStringLiteral("\"")), QStringLiteral("\""));

    // Text that is not a whole number gives 0 instead of an error. A sign is accepted on decimals
    // but not on hex, and quoted digits do not count as a number.
    const std::pair<const char*, std::int64_t> ints[] = {{"0x10", 16}, {" 12 ", 12}, {"-3", -3}, {"\"5\"", 0},
                                                         {"1.5", 0},   {"0x", 0},    {"-0x10", 0}, {"", 0},
                                                         {"0XfF", 255}};
    for (const auto& [text, value] : ints)
        EXPECT_EQ(eds_as_int(QString::fromLatin1(text)), value) << text;
}

}  // namespace
