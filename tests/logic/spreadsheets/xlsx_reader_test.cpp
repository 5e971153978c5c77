/*
 * Checks how the workbook reader turns cells into typed values, picks a sheet and refuses files
 * made to exhaust memory or break the format. Most tests build a map of parts with sheet_parts(),
 * alter one part, save it through the fixture's write() and pass the path to read_xlsx_sheet(). A
 * refusal is expected as an XlsxError whose message holds a given fragment, so rewording a message
 * in the reader can fail tests here. Limits are probed with lowered XlsxLimits or by measuring
 * peak heap, and the last test follows the same refusals out through the importers.
 */
#include "logic/spreadsheets/xlsx_reader.h"

#include "logic/spreadsheets/io_mapping_rows.h"
#include "logic/spreadsheets/sequence_excel.h"
#include "logic/spreadsheets/tags_excel.h"
#include "logic/spreadsheets/xlsx_writer.h"
#include "support/heap_peak.h"
#include "workbook_fixture.h"

#include <QFileInfo>

#include <cstring>
#include <functional>
#include <iostream>

using namespace hmi;
using namespace hmi::logic;
using hmi::test::sheet_parts;
using hmi::test::zip_parts;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own empty directory
// and a counter of 0, and the directory goes away with the fixture.
class XlsxReaderTest : public ::testing::Test {
protected:
    QString write(const std::map<QString, QByteArray>& parts)
    {
        // The counter gives each call a new file name, so paths from earlier calls stay valid. The
        // heap test relies on this: it writes all its files before it reads the first.
        const QString path = dir_.filePath(QStringLiteral("w%1.xlsx").arg(++n_));
        // An ASSERT would not compile in a function that returns a value, so a failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(zip_parts(path, parts));
        return path;
    }
    QTemporaryDir dir_;
    int n_ = 0;
};

QString describe(const XlsxCell& c)
{
    // Indexed by the number of the enumerator, so this order must follow that of CellKind.
    static const char* kinds[] = {"empty", "bool", "int", "float", "text", "datetime", "time"};
    return QString::fromLatin1(kinds[int(c.kind)]) + u':' + (c.kind == CellKind::Empty ? QString() : c.value.repr());
}

}  // namespace

TEST_F(XlsxReaderTest, CellFormsAsASpreadsheetShowsThem)
{
    // The second string joins its rich text runs to "rich " and leaves out the phonetic <rPh>
    // text. In the third, _x005F_ decodes to an underscore and the result is not scanned again, so
    // "_x005F_x0041_" gives "_x0041_" and not "A".
    const QByteArray shared =
        R"(<si><t>plain</t></si><si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space="preserve">ch </t></r><rPh><t>x</t></rPh></si><si><t>a_x0001_b_x005F_x0041_</t></si>)";
    // A cell's s attribute is a position in cellXfs, not a format number: s="1" is the built-in
    // date format 14, s="2" the custom format 164 and s="3" the time format 21.
    const QByteArray styles =
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd hh:mm"/></numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="21"/></cellXfs>)";
    // The number's spelling decides its kind: 4 is an int, while 4.0 and 1E3 are floats. Formula
    // cells give their cached <v>, so F2, which has none, reads as empty. Row 5 follows row 3, so
    // an empty row 4 is filled in. The last row and its cells carry no references and take the
    // next free positions: row 6, columns A and B.
    const QByteArray data =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
        R"(<c r="D1" t="inlineStr"><is><t>inline</t></is></c><c r="E1" t="str"><f>A1&amp;"x"</f><v>plainx</v></c>)"
        R"(<c r="F1" t="b"><v>1</v></c><c r="G1" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="2"><c r="A2"><v>4</v></c><c r="B2"><v>4.0</v></c><c r="C2"><v>2.9</v></c><c r="D2"><v>-3</v></c>)"
        R"(<c r="E2"><f>SUM(A2:B2)</f><v>8</v></c><c r="F2"><f>SUM(A2:B2)</f></c><c r="G2"><v>1E3</v></c></row>)"
        R"(<row r="3"><c r="A3" s="1"><v>45413</v></c><c r="B3" s="2"><v>45413.5729166667</v></c><c r="C3" s="3"><v>0.5</v></c>)"
        R"(<c r="D3" s="1"><v>59</v></c><c r="E3" t="d"><v>2024-05-01T13:45:00</v></c></row>)"
        R"(<row r="5"><c r="C5"><v>1</v></c></row><row><c><v>7</v></c><c><v>8</v></c></row>)";
    const XlsxSheet s = read_xlsx_sheet(write(sheet_parts(data, shared, styles)));
    ASSERT_EQ(s.rows.size(), 6u);
    QStringList got;
    for (const XlsxRow& r : s.rows) {
        QStringList cells;
        for (std::size_t c = 0; c < r.size(); ++c)
            cells.append(describe(r[c]));
        got.append(cells.join(u'|'));
    }
    // Serial 45413 is 2024-05-01, and the fraction .5729166667 of a day is 13:45. Serial 59 checks
    // the dates before the 1900 system's fictitious 29 February: it must be 1900-02-28, while
    // counting from 1899-12-30, as is right for later serials, would give the 27th.
    const QStringList expected{
        QStringLiteral("text:'plain'|text:'rich '|text:'a\\x01b_x0041_'|text:'inline'|text:'plainx'|bool:True|text:'#N/A'"),
        QStringLiteral("int:4|float:4.0|float:2.9|int:-3|int:8|empty:|float:1000.0"),
        QStringLiteral("datetime:'2024-05-01 00:00:00'|datetime:'2024-05-01 13:45:00'|time:'12:00:00'|"
                       "datetime:'1900-02-28 00:00:00'|datetime:'2024-05-01 13:45:00'"),
        QString(),
        QStringLiteral("empty:|empty:|int:1"),
        QStringLiteral("int:7|int:8"),
    };
    EXPECT_EQ(got, expected);
}

TEST(OoxmlEscape, OnlyFourAsciiHexDigitsMakeAnEscape)
{
    // The near misses are forms a lenient number parser could accept: a sign, blanks, a 0x prefix
    // and full-width Unicode digits. In the second case _x00e9_ gives é, the x stays and _x005F_
    // gives the closing underscore.
    struct Case {
        QString text;
        QString read;
    } cases[] = {
        {QStringLiteral("_x0041_"), QStringLiteral("A")},
        {QStringLiteral("_x00e9_x_x005F_"), QStringLiteral("\u00e9x_")},
        {QStringLiteral("_x+041_"), QStringLiteral("_x+041_")},
        {QStringLiteral("_x-041_"), QStringLiteral("_x-041_")},
        {QStringLiteral("_x 41 _"), QStringLiteral("_x 41 _")},
        {QStringLiteral("_x0x41_"), QStringLiteral("_x0x41_")},
        {QStringLiteral("_x004_"), QStringLiteral("_x004_")},
        {QStringLiteral("_x00G1_"), QStringLiteral("_x00G1_")},
        {QStringLiteral("_x\uff10\uff10\uff14\uff11_"), QStringLiteral("_x\uff10\uff10\uff14\uff11_")},
        {QStringLiteral("a_x0041"), QStringLiteral("a_x0041")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(unescape_ooxml_text(c.text), c.read);
        // The writer escapes exactly what the reader would take for an escape.
        EXPECT_EQ(unescape_ooxml_text(escape_ooxml_text(c.text)), c.text);
        // The round trip alone would also pass if the writer escaped too much. Comparing the two
        // booleans demands that "_x004_" is written unchanged and "_x0041_" is not.
        EXPECT_EQ(escape_ooxml_text(c.text) != c.text, c.read != c.text);
    }
}

TEST_F(XlsxReaderTest, The1904EpochAndTheSheetChoice)
{
    const QByteArray styles = R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)";
    // The date1904 attribute moves day 0 to 1904-01-01, so serial 1 in B1 is 2 January 1904. In
    // the 1900 system it would be 1 January 1900.
    auto parts = sheet_parts(R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>1</v></c></row>)", {},
                             styles, R"(date1904="1")");
    const XlsxSheet s = read_xlsx_sheet(write(parts));
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0][1].value.to_text(), u"1904-01-02 00:00:00");

    // Two sheets, the second active: the active one unless a title is asked
    // for and present.
    parts[QStringLiteral("xl/workbook.xml")] =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews><workbookView activeTab="1"/></bookViews><sheets><sheet name="Sequence" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId9"/></sheets></workbook>)";
    // The two targets use both permitted forms: sheet1's is relative to xl/, sheet2's starts with
    // a slash and counts from the package root. activeTab counts from 0, so the 1 above selects
    // "Other".
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")] =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/></Relationships>)";
    parts[QStringLiteral("xl/worksheets/sheet2.xml")] =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>other</t></is></c></row></sheetData></worksheet>)";
    const QString path = write(parts);
    EXPECT_EQ(read_xlsx_sheet(path).title, u"Other");
    EXPECT_EQ(read_xlsx_sheet(path, QStringLiteral("Sequence")).title, u"Sequence");
    // Titles are matched by case, so "sequence" counts as absent and the active sheet is read
    // instead of an error being raised.
    EXPECT_EQ(read_xlsx_sheet(path, QStringLiteral("sequence")).title, u"Other");
}

TEST_F(XlsxReaderTest, HostileFilesEndQuicklyWithAnError)
{
    // `message` is a fragment to be found in the error text, not the whole of it.
    struct Case {
        const char* what;
        std::map<QString, QByteArray> parts;
        const char* message;
    };
    std::vector<Case> cases;
    {
        // Fully expanded, &lol3; is just 10 x 10 x 3 = 300 characters, so no size limit would stop
        // it. The refusal has to come from the declaration itself.
        auto p = sheet_parts({});
        p[QStringLiteral("xl/worksheets/sheet1.xml")] =
            R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;"><!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]><worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>&lol3;</t></is></c></row></sheetData></worksheet>)";
        cases.push_back({"nested entities", p, "document type declaration"});
    }
    {
        auto p = sheet_parts({});
        // Prepending puts the DOCTYPE ahead of the <?xml ...?> declaration, so the reader must
        // report the DOCTYPE before it complains of a misplaced declaration.
        p[QStringLiteral("xl/workbook.xml")].prepend(R"(<!DOCTYPE workbook SYSTEM "file:///etc/passwd">)");
        cases.push_back({"a DOCTYPE", p, "document type declaration"});
    }
    {
        // XFE is column 24 x 676 + 6 x 26 + 5 = 16385, the first one past XFD. The row in the next
        // case, 1048577, is likewise one past the last.
        auto p = sheet_parts(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)");
        cases.push_back({"a column past XFD", p, "beyond the sheet"});
    }
    {
        auto p = sheet_parts(R"(<row r="1048577"><c><v>1</v></c></row>)");
        cases.push_back({"a row past the grid", p, "beyond the sheet"});
    }
    {
        // No shared strings are passed, so the table is empty and index 5 points past its end.
        auto p = sheet_parts(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)");
        cases.push_back({"a shared string that is not there", p, "shared string"});
    }
    {
        auto p = sheet_parts({});
        p.erase(QStringLiteral("xl/workbook.xml"));
        cases.push_back({"no workbook part", p, "no workbook part"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read_xlsx_sheet(write(c.parts));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "read";
        } catch (const XlsxError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }

    // More entries than any workbook needs.
    auto many = sheet_parts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // With the seven regular parts this makes 10008 entries. The padding entries are empty, so it
    // is their number and not their size that is refused.
    for (int i = 0; i < 10001; ++i)
        many[QStringLiteral("pad/%1").arg(i)] = QByteArray();
    try {
        read_xlsx_sheet(write(many));
        ADD_FAILURE() << "read";
    } catch (const XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 10000 entries"), std::string::npos) << e.what();
    }

    // A forged <dimension> is not used to size anything.
    auto p = sheet_parts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // The forged range claims 16384 x 1048576 cells, about 17 billion, while the sheet holds one.
    p[QStringLiteral("xl/worksheets/sheet1.xml")].replace("<sheetData>", R"(<dimension ref="A1:XFD1048576"/><sheetData>)");
    EXPECT_EQ(read_xlsx_sheet(write(p)).rows.size(), 1u);

    // A cell in the last column of every row costs one cell, not the
    // empty ones before it; a row more than the cap allows is refused.
    QByteArray wide;
    for (int r = 1; r <= 200; ++r)
        wide += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    // The cap is set to exactly the number of cells written. If the gaps were counted, these 200
    // rows would come to 3,276,800 cells and be refused.
    XlsxLimits cells;
    cells.max_cells = 200;
    const XlsxSheet far = read_xlsx_sheet(write(sheet_parts(wide)), QString(), cells);
    ASSERT_EQ(far.rows.size(), 200u);
    // A row's size() reaches to its last cell, and the positions in the gap can still be indexed
    // and read as Empty.
    EXPECT_EQ(far.rows[199].size(), std::size_t(XLSX_MAX_COLUMNS));
    EXPECT_EQ(far.rows[199][XLSX_MAX_COLUMNS - 1].value, Value(1));
    EXPECT_EQ(far.rows[199][0].kind, CellKind::Empty);
    // One less than the file holds, so the two reads pin the cap from both sides: 200 cells pass
    // at 200 and fail at 199.
    cells.max_cells = 199;
    try {
        read_xlsx_sheet(write(sheet_parts(wide)), QString(), cells);
        ADD_FAILURE() << "read";
    } catch (const XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 199 cells"), std::string::npos) << e.what();
    }

    // Shared strings are held too: an empty <si/> costs a few bytes to
    // store and one string in memory.
    QByteArray strings;
    // These strings hold no characters at all, so the cap of 32000 can only be passed if each one
    // is charged a fixed cost: 32000 / 1001 is just under 32, so 32 apiece is enough.
    for (int i = 0; i < 1001; ++i)
        strings += "<si/>";
    cells.max_text_chars = 32000;
    try {
        read_xlsx_sheet(write(sheet_parts(R"(<row r="1"><c r="A1"><v>1</v></c></row>)", strings)), QString(), cells);
        ADD_FAILURE() << "read";
    } catch (const XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("shared strings are larger than 32000 characters"), std::string::npos)
            << e.what();
    }

    EXPECT_THROW(read_xlsx_sheet(dir_.filePath(QStringLiteral("missing.xlsx"))), XlsxError);
    const QString junk = dir_.filePath(QStringLiteral("junk.xlsx"));
    // Asserted because, if the file were not written, the next check would pass merely for a
    // missing file, which the line before already covers.
    ASSERT_TRUE(hmi::test::write_file(junk, "this is no zip"));
    EXPECT_THROW(read_xlsx_sheet(junk), XlsxError);
}

TEST_F(XlsxReaderTest, AZipBombStopsAtTheInflateCapWhateverTheStatedSize)
{
    // 300 MiB of blanks deflate to well under a megabyte.
    const QString path = dir_.filePath(QStringLiteral("bomb.xlsx"));
    // The sheet part is left out here and added below from a generator, so the 300 MiB never have
    // to exist in memory.
    auto parts = sheet_parts({});
    parts.erase(QStringLiteral("xl/worksheets/sheet1.xml"));
    ASSERT_TRUE(zip_parts(path, parts));
    {
        int err = 0;
        // Without ZIP_TRUNCATE the archive just written is opened as it is, and the new part joins
        // the others.
        zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, &err);
        ASSERT_NE(z, nullptr);
        // State of the generated part: `left` is its full size, which stays fixed, and `done` is
        // how much has been handed out. libzip reads it during zip_close(), so it must live until
        // the end of this block.
        struct Gen {
            std::uint64_t left = std::uint64_t(300) << 20;
            std::uint64_t done = 0;
        } gen;
        const QByteArray head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
        // libzip takes a plain function pointer, which only a lambda without captures converts to.
        // A static is visible inside it without a capture.
        static QByteArray s_head;
        s_head = head;
        zip_source_t* src = zip_source_function(
            z,
            [](void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
                auto* g = static_cast<Gen*>(ud);
                switch (cmd) {
                case ZIP_SOURCE_OPEN: g->done = 0; return 0;
                case ZIP_SOURCE_READ: {
                    // At the end of the data this is 0, which tells libzip that the source is
                    // finished.
                    const std::uint64_t n = std::min<std::uint64_t>(len, g->left - g->done);
                    char* out = static_cast<char*>(data);
                    std::memset(out, ' ', n);
                    // The chunk is filled with blanks first, then the opening tags are laid over
                    // the part of it that falls in their range. With `done` at 20, out[0] gets
                    // s_head[20], so the result does not depend on the chunk size libzip asks for.
                    for (std::uint64_t at = g->done; at < std::uint64_t(s_head.size()) && at < g->done + n; ++at)
                        out[at - g->done] = s_head[qsizetype(at)];
                    g->done += n;
                    return zip_int64_t(n);
                }
                case ZIP_SOURCE_CLOSE: return 0;
                case ZIP_SOURCE_STAT: {
                    auto* st = static_cast<zip_stat_t*>(data);
                    // The struct is returned with no field marked valid, so no size is promised
                    // and libzip must read to the end to learn it.
                    zip_stat_init(st);
                    return sizeof(zip_stat_t);
                }
                // Nothing to release: the state lives on the stack of the test.
                case ZIP_SOURCE_FREE: return 0;
                case ZIP_SOURCE_SUPPORTS:
                    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                          ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
                default: return -1;
                }
            },
            &gen);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, "xl/worksheets/sheet1.xml", src, 0), 0);
        zip_set_file_compression(z, zip_uint64_t(zip_name_locate(z, "xl/worksheets/sheet1.xml", 0)), ZIP_CM_DEFLATE, 1);
        // The generator runs and the deflating happens in this call, so the archive on disk is
        // complete only after it.
        ASSERT_EQ(zip_close(z), 0);
    }
    ASSERT_LT(QFileInfo(path).size(), 16 << 20);
    // Then the archive is made to state a small size for the part, in its
    // central directory and its local header alike.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray name = "xl/worksheets/sheet1.xml";
        // Zip headers store numbers with the lowest byte first. Going through uchar keeps bytes
        // above 0x7F from being sign-extended.
        const auto u16 = [&](qsizetype at) { return quint16(uchar(bytes[at])) | quint16(uchar(bytes[at + 1])) << 8; };
        const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
        const auto put32 = [&](qsizetype at, quint32 v) {
            for (int k = 0; k < 4; ++k)
                bytes[at + k] = char((v >> (8 * k)) & 0xFF);
        };
        qsizetype central = -1;
        // Looks for the part's central directory entry: the name's length is at offset 28 and the
        // name itself at 46. Comparing the name also passes over entries of other parts and chance
        // matches of the signature in compressed data.
        for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
            if (bytes.mid(at + 46, u16(at + 28)) == name) {
                central = at;
                break;
            }
        }
        ASSERT_GE(central, 0);
        // Offset 42 of the central entry holds the position of the local header, where the name's
        // length is at 26 and the name at 30. Both are checked before anything is overwritten.
        const qsizetype local = qsizetype(u32(central + 42));
        ASSERT_EQ(bytes.mid(local, 4), QByteArray("PK\x03\x04"));
        ASSERT_EQ(bytes.mid(local + 30, u16(local + 26)), name);
        // Finding the true 300 MiB here proves that this offset is the uncompressed size. The
        // local header keeps the same field at offset 22.
        ASSERT_EQ(u32(central + 24), 300u << 20);
        put32(central + 24, 1000);
        put32(local + 22, 1000);
        // The patch keeps the length, so writing from the start replaces the file exactly and no
        // offset moves. The file is closed at the end of this block, before the reader opens it.
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    XlsxLimits small;
    // The part states 1000 bytes and inflates to 300 MiB, so an 8 MiB cap is hit only if the bytes
    // that really come out are counted.
    small.max_part_bytes = 8 << 20;
    small.max_token_bytes = small.max_part_bytes * 2;  // the blanks are one text run: the inflate cap is under test
    try {
        read_xlsx_sheet(path, QString(), small);
        ADD_FAILURE() << "read";
    } catch (const XlsxError& e) {
        EXPECT_NE(std::string(e.what()).find("size limit"), std::string::npos) << e.what();
    }
    // The default cap also holds.
    EXPECT_THROW(read_xlsx_sheet(path), XlsxError);
}

// Small files that would make the reader hold hundreds of megabytes: one
// huge shared string, millions of empty ones, a lone cell at the last column
// of many rows, rows of empty cells, inline strings each under the bound of
// one text, elements nested a million deep. Each ends (or reads) with the
// reader's peak heap far under what the file describes.
TEST_F(XlsxReaderTest, WhatASmallHostileFileMakesTheReaderHoldStaysBounded)
{
    const QByteArray one_cell = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
    // Storing the gaps would mean 700 x 16384, about 11.5 million cells, which cannot fit in the 8
    // MiB allowed below.
    QByteArray far_cells;
    for (int r = 1; r <= 700; ++r)
        far_cells += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) +
                     "\" t=\"inlineStr\"><is><t>Tag" + QByteArray::number(r) + "</t></is></c></row>";
    QByteArray empty_cells;
    for (int r = 1; r <= 60; ++r)
        empty_cells += "<row r=\"" + QByteArray::number(r) + "\">" + QByteArray("<c/>").repeated(XLSX_MAX_COLUMNS) +
                       "</row>";
    // Cells whose text is empty hold no value either, in each way a file
    // can write one (a boolean of no value too: it is not FALSE).
    const auto rows_of = [](const QByteArray& cell) {
        QByteArray rows;
        for (int r = 1; r <= 30; ++r)
            rows += "<row r=\"" + QByteArray::number(r) + "\">" + cell.repeated(XLSX_MAX_COLUMNS) + "</row>";
        return rows;
    };
    // Nothing may be stored for these cells, yet the rows themselves must remain. The ASSERTs
    // return from this lambda only, so the caller goes on to its heap check.
    const auto holds_no_cell = [](const XlsxSheet& s) {
        ASSERT_EQ(s.rows.size(), 30u);
        for (const XlsxRow& row : s.rows)
            ASSERT_TRUE(row.present().empty());
        EXPECT_EQ(s.rows[29][7].kind, CellKind::Empty);
    };
    // Twice the texts a workbook may hold, in cells of 32,000 characters.
    const QByteArray long_inline =
        R"(<c t="inlineStr"><is><t>)" + QByteArray(32000, 'x') + "</t></is></c>";
    // 1100 x 32000 is 35.2 million characters against a cap of 16,777,216, which the 525th cell
    // crosses. No single text is unusually long, so only a running total can catch this.
    const QByteArray long_inlines = "<row r=\"1\">" + long_inline.repeated(1100) + "</row>";
    // The <x> elements are never closed, so the nesting limit must be applied on the way down. A
    // check at the end of the document would meet malformed XML first.
    const QByteArray nested = R"(<row r="1"><c r="A1">)" + QByteArray("<x>").repeated(1 << 20) + "</c></row>";
    // Texts kept from the other parts: sheet names, relationships.
    const auto with_part = [&](const QString& name, const QByteArray& end_tag, const QByteArray& before_it) {
        std::map<QString, QByteArray> p = sheet_parts(one_cell, "<si><t>x</t></si>");
        p[name].replace(end_tag, before_it + end_tag);
        return write(p);
    };
    const QByteArray long_name(60000, 'n');
    // 600 x 60000 is 36 million characters, so names and relationships must count towards the same
    // total as cell texts. The 280th passes it.
    const QByteArray many_sheets = (R"(<sheet name=")" + long_name + R"(" sheetId="2" r:id="rId1"/>)").repeated(600);
    QByteArray many_rels;
    for (int i = 0; i < 600; ++i)
        many_rels += "<Relationship Id=\"x" + QByteArray::number(i) + "\" Type=\"t\" Target=\"" + long_name + "\"/>";

    struct Case {
        const char* what;
        QString path;
        std::size_t bound;  // bytes of heap above the start
        // With a refusal set, the read must throw an error containing it, and `check` stays empty.
        const char* refusal;  // nullptr: read
        std::function<void(const XlsxSheet&)> check;
    };
    // The bounds are tight enough to show when a refusal happens. The 16 M character string has 8
    // MiB, so it must be refused while it is still being collected. The 4 M empty strings have 48
    // MiB, or 12 bytes each, so the reader must stop partway.
    const std::vector<Case> cases{
        {"a shared string of 16 M characters",
         write(sheet_parts(one_cell, "<si><t>" + QByteArray(16 << 20, 'x') + "</t></si>")), 8u << 20,
         "holds a text longer than the limit", {}},
        {"4 M empty shared strings", write(sheet_parts(one_cell, QByteArray("<si/>").repeated(4 << 20))), 48u << 20,
         "shared strings are larger than", {}},
        {"700 rows of one cell at column XFD", write(sheet_parts(far_cells)), 8u << 20, nullptr,
         [](const XlsxSheet& s) {
             ASSERT_EQ(s.rows.size(), 700u);
             EXPECT_EQ(s.rows[699][XLSX_MAX_COLUMNS - 1].value, Value("Tag700"));
         }},
        {"60 rows of 16,384 empty cells", write(sheet_parts(empty_cells)), 8u << 20, nullptr,
         [](const XlsxSheet& s) {
             ASSERT_EQ(s.rows.size(), 60u);
             // empty() and size() answer different questions: no cell holds a value, yet the row
             // is still as wide as the file wrote it.
             EXPECT_TRUE(s.rows[59].empty());
             EXPECT_TRUE(s.rows[59].present().empty());
             EXPECT_EQ(s.rows[59].size(), std::size_t(XLSX_MAX_COLUMNS));  // as wide as the file says
             EXPECT_EQ(s.rows[59][100].kind, CellKind::Empty);
         }},
        {"30 rows of 16,384 empty inline strings", write(sheet_parts(rows_of(R"(<c t="inlineStr"><is/></c>)"))),
         8u << 20, nullptr, holds_no_cell},
        {"30 rows of 16,384 empty formula texts", write(sheet_parts(rows_of(R"(<c t="str"><v></v></c>)"))), 8u << 20,
         nullptr, holds_no_cell},
        {"30 rows of 16,384 cells of an empty shared string",
         write(sheet_parts(rows_of(R"(<c t="s"><v>0</v></c>)"), "<si><t></t></si>")), 8u << 20, nullptr,
         holds_no_cell},
        {"30 rows of 16,384 booleans of an empty value", write(sheet_parts(rows_of(R"(<c t="b"><v></v></c>)"))),
         8u << 20, nullptr, holds_no_cell},
        // What the workbook's 16 M characters of text take, and no more.
        {"1,100 inline strings of 32,000 characters", write(sheet_parts(long_inlines)), 48u << 20,
         "the workbook's texts are larger than 16777216 characters", {}},
        {"a cell of a million nested elements", write(sheet_parts(nested)), 8u << 20,
         "'xl/worksheets/sheet1.xml' nests elements deeper than 256 levels", {}},
        {"600 sheet names of 60,000 characters", with_part(QStringLiteral("xl/workbook.xml"), "</sheets>", many_sheets),
         48u << 20, "the workbook's texts are larger than 16777216 characters", {}},
        {"600 relationships of 60,000 characters",
         with_part(QStringLiteral("xl/_rels/workbook.xml.rels"), "</Relationships>", many_rels),
         48u << 20, "the workbook's texts are larger than 16777216 characters", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started after all the files are built, so the large byte arrays above, which are still
        // alive, do not count against the bound.
        hmi::test::HeapPeak peak;
        try {
            const XlsxSheet s = read_xlsx_sheet(c.path);
            EXPECT_EQ(c.refusal, nullptr);
            if (c.check)
                c.check(s);
        } catch (const XlsxError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        std::cout << c.what << ": " << peak.above_start() / 1024 << " KB above the start\n";
        // Checked after refusals as well as reads: an error that comes only once the memory has
        // been used is still a failure.
        EXPECT_LT(peak.above_start(), c.bound) << peak.above_start() / 1024 << " KB";
    }
}

// Every reader of workbooks passes the refusal on as its own failure, ready
// to show: the tag list import (of the Tags menu and of Data Exchange), the
// IO mapping generator and the sequence import.
TEST_F(XlsxReaderTest, EveryImportSaysWhyAWorkbookIsRefused)
{
    const QString deep = write(sheet_parts(R"(<row r="1"><c r="A1">)" + QByteArray("<x>").repeated(300) +
                                           QByteArray("</x>").repeated(300) + "</c></row>"));
    XlsxLimits defaults;
    const QByteArray cell = R"(<c t="inlineStr"><is><t>)" + QByteArray(32000, 'x') + "</t></is></c>";
    // The count follows the default limit: 16777216 / 32000 + 1 = 525 cells, or 16.8 million
    // characters, just over it.
    const QString texts = write(sheet_parts(
        "<row r=\"1\">" + cell.repeated(qsizetype(defaults.max_text_chars / 32000 + 1)) + "</row>"));
    // Catches std::exception because each importer may throw a type of its own. "read" stands for
    // no error and cannot equal an expected message.
    const auto message = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "read";
    };
    struct Entry {
        const char* what;
        std::function<void(const QString&)> read;
    };
    const Entry entries[] = {
        {"tag list", [](const QString& p) { import_tags_and_udts_from_excel(p, {}); }},
        {"plain tag list", [](const QString& p) { import_tags_from_excel(p); }},
        {"IO mapping", [](const QString& p) { parse_io_mapping_excel(p); }},
        {"sequence", [](const QString& p) { import_sequence_from_excel(p); }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        // Compared whole, unlike in the tests above: each importer must put the same prefix before
        // the reader's own text, with nothing lost or added.
        EXPECT_EQ(message([&] { e.read(deep); }),
                  "Could not open workbook: 'xl/worksheets/sheet1.xml' nests elements deeper than 256 levels (line 1)");
        EXPECT_EQ(message([&] { e.read(texts); }),
                  "Could not open workbook: the workbook's texts are larger than 16777216 characters");
    }
}
