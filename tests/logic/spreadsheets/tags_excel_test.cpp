/*
 * Checks the exchange of tag lists with Excel workbooks: export, template, import into tags and
 * UDT definitions, and the reading of hardware I/O rows. Workbooks come from the program's own
 * writer, from raw sheet XML put together by the fixture, and from LibreOffice or openpyxl, so
 * that writer and reader are not tested only against each other. The tests enter the import at
 * different depths: find_columns maps a header, read_tag_rows gives rows and skip reasons, and
 * import_tags_and_udts_from_excel gives entries, type definitions and notes. Entries are mostly
 * compared as short text lines.
 */
#include "logic/spreadsheets/tags_excel.h"

#include "core/record.h"
#include "logic/spreadsheets/io_mapping_excel.h"
#include "logic/spreadsheets/io_mapping_rows.h"
#include "logic/spreadsheets/sequence_excel.h"
#include "workbook_fixture.h"

#include <QFileInfo>

using namespace hmi;
using namespace hmi::logic;
using hmi::test::run_openpyxl;
using hmi::test::sheet_parts;
using hmi::test::zip_parts;

namespace {

Value tag(const QString& name, const QString& type, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{QStringLiteral("name"), Value(name)}, {QStringLiteral("data_type"), Value(type)}};
    for (const auto& e : more)
        d.set(e.first, e.second);
    return Value(d);
}

// Writes an entry as its fields in this fixed order, divided by bars. Empty fields at the end are
// cut and those in between stay: V[0]|INT|V|2 has no initial value, and the gap in
// 1|0||Motor_UDT|Motor1 is the description. Null and empty text look the same.
QString dump(const Value& e)
{
    QStringList keys{QStringLiteral("name"), QStringLiteral("data_type"), QStringLiteral("plc_address"),
                     QStringLiteral("array_dim"), QStringLiteral("initial_value"), QStringLiteral("description"),
                     QStringLiteral("udt_type"), QStringLiteral("udt_instance")};
    QStringList parts;
    for (const QString& k : keys) {
        const Value v = e.as_dict().get(k);
        parts.append(v.is_null() ? QString() : v.to_text());
    }
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts.join(u'|');
}

QStringList dump_all(const List& entries)
{
    QStringList out;
    for (const Value& e : entries)
        out.append(dump(e));
    return out;
}

// A cell as the fixture writes it: "#n" a number, "?b" a boolean, anything
// else an inline text; "" no cell at all.
QByteArray cell_xml(int col, int row, const QString& v)
{
    const QByteArray ref = QByteArray(1, char('A' + col)) + QByteArray::number(row);
    // Leaving the cell out is possible because the others carry their own reference; the next cell
    // still lands in its column.
    if (v.isEmpty())
        return {};
    if (v.startsWith(u'#'))
        return "<c r=\"" + ref + "\"><v>" + v.mid(1).toUtf8() + "</v></c>";
    if (v.startsWith(u'?'))
        return "<c r=\"" + ref + "\" t=\"b\"><v>" + v.mid(1).toUtf8() + "</v></c>";
    // xml:space keeps the blanks at the ends of a text, so that inputs such as ' 4 ' and ' Run '
    // reach the reader untrimmed.
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + v.toHtmlEscaped().toUtf8() +
           "</t></is></c>";
}

class TagsExcelTest : public ::testing::Test {
protected:
    // Writes a workbook whose rows are numbered from 1 in the order given, the header being
    // rows[0]. An empty list still gives a row element, so the rows after it keep the numbers that
    // the skip reasons name. The counter lets one test make several files.
    QString sheet(const std::vector<QStringList>& rows)
    {
        QByteArray data;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            data += "<row r=\"" + QByteArray::number(qsizetype(r) + 1) + "\">";
            for (int c = 0; c < rows[r].size(); ++c)
                data += cell_xml(c, int(r) + 1, rows[r][c]);
            data += "</row>";
        }
        const QString path = dir_.filePath(QStringLiteral("t%1.xlsx").arg(++n_));
        EXPECT_TRUE(zip_parts(path, sheet_parts(data)));
        return path;
    }
    QString path(const QString& name) { return dir_.filePath(name); }
    QTemporaryDir dir_;
    int n_ = 0;
};

const QStringList HEADER{"UDT_Name", "Element", "Data Type", "DIM", "ADDRESS", "UDT_Type", "Description",
                         "Initial Value"};

}  // namespace

TEST_F(TagsExcelTest, ExportReadsBackThroughOpenpyxlAndTheImport)
{
    // Tank gives one row from three tags in mixed order: address, description and initial value
    // are those of element 0, and the row stands where Tank[2] came first. Auto_Mode has array_dim
    // 5 but no index in its name, so its DIM is 1. V[5] and V[0] count as two elements, not six.
    // The nameless tag gives no row. The text with \x01 is split because the hex escape would take
    // the following b as a digit.
    const List tags{
        tag("Tank[2]", "REAL", {{"plc_address", Value("HR:40009")}}),
        tag("Tank[0]", "REAL", {{"plc_address", Value("HR:40001")}, {"description", Value("Level")},
                                {"initial_value", Value(12.5)}}),
        tag("  Tank[1] ", "REAL"),
        tag("Auto_Mode", "BOOL", {{"initial_value", Value(false)}, {"array_dim", Value(5)}}),
        tag("Motor1.Run", "BOOL", {{"udt_instance", Value("Motor1")}, {"udt_type", Value("Motor_UDT")},
                                   {"initial_value", Value(0)}}),
        tag("Motor1.Speed", "REAL", {{"udt_instance", Value("Motor1")}, {"udt_type", Value("Motor_UDT")}}),
        tag("Soft_PLC:OUTPUTS.Valve1", "BOOL"),
        tag(QStringLiteral("Größe"), "STRING", {{"description", Value("=SUM(A1)")},
                                                 {"initial_value", Value(QStringLiteral("a\x01" "b_x0041_"))}}),
        tag("V[5]", "INT"),
        tag("V[0]", "INT"),
        tag("   ", "INT"),
    };
    const QString file = path(QStringLiteral("tags.xlsx"));
    export_tags_to_excel(tags, file);

    // The path is placed in the script as a quoted Python text without escapes, so it must hold no
    // quote or backslash. The last print shows rows through repr, which tells the text '12.5' from
    // a number and an empty cell, None, from an empty text.
    const QByteArray out = run_openpyxl(QStringLiteral(R"(
import openpyxl
wb = openpyxl.load_workbook(%1)
ws = wb.active
print(wb.sheetnames, ws.title, ws.freeze_panes, len(ws.data_validations.dataValidation))
h = ws['A1']
print(h.font.b, h.font.color.rgb, h.fill.fill_type, h.fill.fgColor.rgb, h.alignment.horizontal, h.alignment.vertical, ws.row_dimensions[1].height)
print([int(ws.column_dimensions[c].width) for c in 'ABCDEFGH'])
for row in ws.iter_rows(values_only=True):
    print(repr(row))
)").arg(QString::fromUtf8(QByteArray("'") + file.toUtf8() + "'")));
    REQUIRE_OPENPYXL(out);
    const QStringList lines = QString::fromUtf8(out).trimmed().split(u'\n');
    // Initial values are written as text, which is why 12.5, False and 0 stand in quotes, while
    // DIM is a number. Dotted names are split at the dot into UDT_Name and Element, also for
    // Soft_PLC:OUTPUTS.Valve1, where no instance is set.
    const QStringList expected{
        QStringLiteral("['TAGS_List'] TAGS_List A2 0"),
        QStringLiteral("True FFFFFFFF solid FF1E3A5F center center 20.0"),
        QStringLiteral("[28, 24, 12, 8, 26, 20, 40, 14]"),
        QStringLiteral("('UDT_Name', 'Element', 'Data Type', 'DIM', 'ADDRESS', 'UDT_Type', 'Description', 'Initial Value')"),
        QStringLiteral("(None, 'Tank', 'REAL', 3, 'HR:40001', None, 'Level', '12.5')"),
        QStringLiteral("(None, 'Auto_Mode', 'BOOL', 1, None, None, None, 'False')"),
        QStringLiteral("('Motor1', 'Run', 'BOOL', 1, None, 'Motor_UDT', None, '0')"),
        QStringLiteral("('Motor1', 'Speed', 'REAL', 1, None, 'Motor_UDT', None, None)"),
        QStringLiteral("('Soft_PLC:OUTPUTS', 'Valve1', 'BOOL', 1, None, None, None, None)"),
        // openpyxl leaves the _xHHHH_ escape of a control character as it
        // stands; our reader decodes it (below).
        QString::fromUtf8("(None, 'Größe', 'STRING', 1, None, None, '=SUM(A1)', 'a_x0001_b_x0041_')"),
        QStringLiteral("(None, 'V', 'INT', 2, None, None, None, None)"),
    };
    EXPECT_EQ(lines, expected);

    const TagUdtImport back = import_tags_and_udts_from_excel(file, List());
    // Tank's address rises with the index, from HR:40001 to HR:40003, and each element takes the
    // initial value and description of the row. A row without an address gets the tag's own name
    // instead, where element 0 drops its index: V for V[0]. The former V[5] returns as V[1], since
    // the sheet keeps just the count. Plain tags share one group, so V comes before Motor1
    // although its row is later.
    EXPECT_EQ(dump_all(back.entries),
              (QStringList{
                  "Tank[0]|REAL|HR:40001|3|12.5|Level",
                  "Tank[1]|REAL|HR:40002|3|12.5|Level",
                  "Tank[2]|REAL|HR:40003|3|12.5|Level",
                  "Auto_Mode|BOOL|Auto_Mode|1|False",
                  QString::fromUtf8("Größe|STRING|Größe|1|a\x01" "b_x0041_|=SUM(A1)"),
                  "V[0]|INT|V|2",
                  "V[1]|INT|V[1]|2",
                  "Motor1.Run|BOOL|Motor1.Run|1|0||Motor_UDT|Motor1",
                  "Motor1.Speed|REAL|Motor1.Speed|1|||Motor_UDT|Motor1",
                  "Soft_PLC:OUTPUTS.Valve1|BOOL|Soft_PLC:OUTPUTS.Valve1|1|||OUTPUTS|Soft_PLC:OUTPUTS",
              }));
    // Motor_UDT comes from its column. OUTPUTS is named after the part behind the colon, because
    // that row has no UDT_Type.
    ASSERT_EQ(back.new_udt_defs.size(), 2);
    EXPECT_EQ(str(back.new_udt_defs[0], u"source"),
              u"TYPE Motor_UDT :\nSTRUCT\n    Run : BOOL;\n    Speed : REAL;\nEND_STRUCT\nEND_TYPE");
    EXPECT_EQ(integer(back.new_udt_defs[1], u"udt_id"), 2);
    EXPECT_TRUE(back.skipped.empty());
    EXPECT_TRUE(back.notes.isEmpty());
}

TEST_F(TagsExcelTest, ExportGroupsArraysAsTheTagListNamesThem)
{
    // Any script's decimal digits make an index; a base holding a line feed
    // is no array.
    const QString file = path(QStringLiteral("groups.xlsx"));
    // U+0660 and U+0661 are the Arabic-Indic digits 0 and 1, so both tags belong to the array T.
    export_tags_to_excel(List{tag(QStringLiteral("T[\u0661]"), "INT"), tag(QStringLiteral("T[\u0660]"), "INT"),
                              tag("A\nB[1]", "INT"), tag("A\nB[2]", "INT")},
                         file);
    // The cells as written (the import refuses a name with a line feed).
    QStringList got;
    const XlsxSheet sheet = read_xlsx_sheet(file);
    for (std::size_t r = 1; r < sheet.rows.size(); ++r)
        got.append(tag_cell_text(sheet.rows[r][1]) + u'|' + tag_cell_text(sheet.rows[r][3]));
    EXPECT_EQ(got, (QStringList{"T|2", "A\nB[1]|1", "A\nB[2]|1"}));
}

TEST_F(TagsExcelTest, TemplateLayoutAsOpenpyxlSeesIt)
{
    const QString file = path(QStringLiteral("template.xlsx"));
    write_tags_template(file);
    const QByteArray out = run_openpyxl(QStringLiteral(R"(
import openpyxl
wb = openpyxl.load_workbook(%1)
ws = wb['TAGS_List']
print(wb.sheetnames, wb.active.title, ws.freeze_panes, ws.max_row)
for dv in ws.data_validations.dataValidation:
    print(dv.type, dv.operator, dv.formula1, str(dv.sqref), dv.allow_blank, dv.errorTitle, dv.error, dv.showInputMessage, dv.showErrorMessage)
print(ws['E2'].number_format, ws['H1000'].number_format, ws['E1001'].number_format, ws['C2'].number_format)
ins = wb['Instructions']
print(ins['A1'].value, ins['A1'].font.b, ins['A1'].font.sz)
print(ins['C7'].value)
print(ins['A14'].value, [c.value for c in ins[19]])
print([int(ins.column_dimensions[c].width) for c in 'ABCDEFGH'])
)").arg(u'\'' + file + u'\''));
    REQUIRE_OPENPYXL(out);
    const QStringList lines = QString::fromUtf8(out).trimmed().split(u'\n');
    // The template has prepared cells down to row 1000, which max_row shows. ADDRESS and Initial
    // Value have the text format @ there, so that a typed value is stored as text; E1001 lies
    // below the prepared rows and C2 is in a column without that format. The two validations end
    // at row 1000 as well.
    const QStringList expected{
        QStringLiteral("['TAGS_List', 'Instructions'] TAGS_List A2 1000"),
        QStringLiteral("list None \"BOOL,SINT,INT,DINT,REAL,LREAL,STRING,DATE_TIME,UDT\" C2:C1000 True Data Type Pick a "
                       "data type from the list. True True"),
        QStringLiteral("whole greaterThanOrEqual 1 D2:D1000 True DIM DIM must be a whole number of 1 or more. True True"),
        QStringLiteral("@ @ General General"),
        QStringLiteral("How to fill in the TAGS_List sheet True 13.0"),
        QStringLiteral("One of: BOOL, SINT, INT, DINT, REAL, LREAL, STRING, DATE_TIME, UDT."),
        QStringLiteral("Example rows (copy into TAGS_List if useful) ['Motor1', 'Speed', 'REAL', 1, None, 'Motor_UDT', "
                       "'Motor speed setpoint', '50']"),
        QStringLiteral("[16, 12, 80, 8, 26, 20, 40, 14]"),
    };
    EXPECT_EQ(lines, expected);
    // The template reads back as a list without rows.
    const PlainTagImport empty = import_tags_from_excel(file);
    // The prepared but empty rows must neither give tags nor be reported as lacking an Element.
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(empty.skipped.empty());
}

TEST_F(TagsExcelTest, EveryPartWeWriteIsWellFormedXml)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xmllint")))
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed (scripts/install-deps)";
    const QString tags = path(QStringLiteral("x_tags.xlsx"));
    const QString blank = path(QStringLiteral("x_blank.xlsx"));
    const QString seq = path(QStringLiteral("x_seq.xlsx"));
    // The name has a control character and the five characters that XML escapes. The text _x0041_
    // looks like the escape for A, so the writer has to escape it in turn, or it would read back
    // as A.
    export_tags_to_excel(List{tag(QStringLiteral("Ctl\x02<&>\"'"), "STRING", {{"description", Value("_x0041_ \t\n")}})}, tags);
    write_tags_template(blank);
    export_sequence_to_excel(Dict{{"name", Value("S")}}, seq);
    for (const QString& file : {tags, blank, seq}) {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
        ASSERT_NE(z, nullptr);
        const zip_int64_t n = zip_get_num_entries(z, 0);
        // Guards the loop below, which would pass without a check if the archive had no entries.
        EXPECT_GT(n, 5);
        for (zip_int64_t i = 0; i < n; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
            zip_stat_t st;
            zip_stat_index(z, zip_uint64_t(i), 0, &st);
            // The size in st is that of the unpacked part, so one read of this length must give
            // the whole of it.
            QByteArray data(qsizetype(st.size), '\0');
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
            ASSERT_EQ(zip_fread(f, data.data(), st.size), zip_int64_t(st.size));
            zip_fclose(f);
            // Starts at -1, so that a run which sets no exit code does not count as success. The
            // lone dash lets xmllint read the part from its standard input.
            int code = -1;
            const QByteArray out = hmi::test::run_program(QStringLiteral("/usr/bin/xmllint"),
                                                          {QStringLiteral("--noout"), QStringLiteral("-")}, data, &code);
            EXPECT_EQ(code, 0) << file.toStdString() << " " << name.toStdString() << out.toStdString();
        }
        zip_discard(z);
    }
    // The cells read back as written (the import refuses such a name).
    const XlsxSheet back = read_xlsx_sheet(tags);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(tag_cell_text(back.rows[1][1]), QStringLiteral("Ctl\x02<&>\"'"));
    // The blank, tab and line feed at the end are gone from the text that is read, while the
    // look-alike escape stays as it was.
    EXPECT_EQ(tag_cell_text(back.rows[1][6]), u"_x0041_");
}

TEST_F(TagsExcelTest, RowsCellsAndArrayLengths)
{
    // Columns moved around; one column serves as UDT_Type by its text.
    const QString file = sheet({
        {"Element", "Data Type", "DIM", "ADDRESS", "Description", "Initial Value", "UDT_Name"},
        {" Run ", "bool", "#3", "HR:40001", "", "?1", ""},
        {"A", "Real ", " 4 ", "#40001", "", "#5.0"},
        {"B", "INT", "4.0"},
        {"C", "INT", "#2.9"},
        {"D", "INT", "#-3"},
        {"E", "INT", "abc"},
        {"F", "INT", "1_0", "", "", "#12.5"},
        {"G", "INT", "#1e9"},
        {},
        {"", "", "", "", "only a description"},
        {"H", "DT"},
        {"I"},
        {"J", "date_time", "?0", "", "", "", "Line1"},
        {"K", "UDT", "#4.0"},
    });
    const TagRows r = read_tag_rows(file);
    QStringList got;
    for (const TagListRow& row : r.rows)
        got.append(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                       .arg(row.row_no)
                       .arg(row.udt_name, row.elem, row.dtype)
                       .arg(row.dim)
                       .arg(row.address, row.initial_value));
    // DIM takes a number or a text of digits: ' 4 ' gives 4 and the number 2.9 is cut to 2. The
    // texts 4.0, abc and 1_0, the number -3 and the boolean 0 give 1. For the initial value, the
    // number 5.0 shows as 5 and a true boolean as TRUE. Two blanks after the row number mean an
    // empty UDT_Name.
    EXPECT_EQ(got, (QStringList{"2  Run BOOL 3 HR:40001 TRUE", "3  A REAL 4 40001 5", "4  B INT 1  ",
                                "5  C INT 2  ", "6  D INT 1  ", "7  E INT 1  ", "8  F INT 1  12.5",
                                "14 Line1 J DATE_TIME 1  ", "15  K UDT 4  "}));
    // Row 10 is wholly empty and goes without a reason. Row 11 has a description and so must say
    // what it lacks, and row 13 ends before the Data Type column.
    std::vector<SkippedRow> expected_skips{
        {9, QStringLiteral("DIM 1000000000 is more than the limit of 100000 elements")},
        {11, QStringLiteral("missing Element or Data Type")},
        {12, QStringLiteral("unknown Data Type 'DT'")},
        {13, QStringLiteral("row too short")}};
    EXPECT_EQ(r.skipped, expected_skips);

    // The single row with DIM 3 becomes three tags, each with the full length 3 and its own
    // address.
    EXPECT_EQ(dump_all(flat_entries(r.rows[0])),
              (QStringList{"Run[0]|BOOL|HR:40001|3|TRUE", "Run[1]|BOOL|HR:40002|3|TRUE", "Run[2]|BOOL|HR:40003|3|TRUE"}));
}

// A workbook is outside input: a name the tag dialog would refuse skips its
// row with the reason, whether in Element alone or joined to its UDT_Name.
TEST_F(TagsExcelTest, NamesTheTagDialogRefusesSkipTheirRows)
{
    // Far above the limit of 255, to show that the message quotes just the first 60 characters and
    // then the length.
    const QString long_name(5000, u'N');
    const QString file = sheet({
        HEADER,
        {"", "a\"; b := 1; (*", "BOOL"},
        {"", "../../etc/passwd", "BOOL"},
        {"", "Tab\tName", "BOOL"},
        {"", QStringLiteral("Pay\u202Etxt.exe"), "BOOL"},
        {"", long_name, "BOOL"},
        {"Grp", "x;y", "INT"},
        {"9Lives", "Run", "INT"},
        {"Motor 1", "Run", "BOOL"},
        {"", "Line1:Tank_2", "REAL", "#2"},
        {"", "Tag[", "BOOL"},
        {"a", ".b", "BOOL"},
        {"", "CALL", "BOOL"},
        {"Var_Input", "Run", "BOOL"},
        {"Motor 1", "Do", "BOOL"},
    });
    const TagRows r = read_tag_rows(file);
    QStringList kept;
    for (const TagListRow& row : r.rows)
        kept.append(row.udt_name + u'|' + row.elem);
    // Do passes as a member of Motor 1, while CALL as a whole name and Var_Input as a group are
    // refused below: in these rows a reserved word counts where the name begins. The blank in
    // Motor 1 and the device prefix Line1: are allowed too.
    EXPECT_EQ(kept, (QStringList{"Motor 1|Run", "|Line1:Tank_2", "Motor 1|Do"}));
    const QString letters = QStringLiteral("; use letters, digits, _, blanks and - (with . between a group and its "
                                           "member, : after a device prefix and [n] for an array element)");
    std::vector<SkippedRow> expected{
        {2, QStringLiteral("invalid tag name 'a\"; b := 1; (*': it holds '\"'") + letters},
        {3, QStringLiteral("invalid tag name '../../etc/passwd': it must begin with a letter or _")},
        {4, QStringLiteral("invalid tag name 'Tab\\tName': it holds '\\t'") + letters},
        {5, QStringLiteral("invalid tag name 'Pay\\u202etxt.exe': it holds '\\u202e'") + letters},
        {6, QStringLiteral("invalid tag name '") + QString(60, u'N') +
                QStringLiteral("'... (5000 characters): it is longer than 255 characters")},
        {7, QStringLiteral("invalid tag name 'Grp.x;y': it holds ';'") + letters},
        {8, QStringLiteral("invalid tag name '9Lives.Run': it must begin with a letter or _")},
        {11, QStringLiteral("invalid tag name 'Tag[': '[' must follow a name and open an index of digits closed by "
                            "']'")},
        {12, QStringLiteral("invalid tag name 'a..b': '.' and ':' must stand between two parts of the name")},
        {13, QStringLiteral("invalid tag name 'CALL': CALL is a reserved word of Structured Text")},
        {14, QStringLiteral("invalid tag name 'Var_Input.Run': Var_Input is a reserved word of Structured Text")},
    };
    EXPECT_EQ(r.skipped, expected);
}

TEST_F(TagsExcelTest, ElementsAreBoundedOverTheWorkbookAndPerInstance)
{
    // A thousand rows of the largest DIM a row may have: the workbook stops
    // at its own bound, row by row, instead of making 10^8 tags.
    std::vector<QStringList> rows{HEADER};
    for (int i = 0; i < 1000; ++i)
        rows.push_back({"", QStringLiteral("T%1").arg(i), "BOOL", "#100000"});
    const TagRows r = read_tag_rows(sheet(rows));
    // Two rows of 100000 reach the limit of 200000 exactly and are allowed; each later row would
    // pass it and is skipped on its own, which leaves 998.
    ASSERT_EQ(r.rows.size(), 2u);
    ASSERT_EQ(r.skipped.size(), 998u);
    EXPECT_EQ(r.skipped[0],
              SkippedRow(4, QStringLiteral("DIM 100000 would make the workbook more than the limit of 200000 elements")));

    // An instance whose members together pass what a type may flatten into
    // stays plain tags.
    const TagUdtImport u = import_tags_and_udts_from_excel(
        sheet({HEADER, {"G", "A", "BOOL", "#60000"}, {"G", "B", "BOOL", "#60000"}}), List());
    // 60000 elements keep each row under the row limit, and 120000 stay under the workbook's, so
    // only the bound for one instance is hit. No tag is lost by that: the entries below are still
    // 120000.
    EXPECT_EQ(u.notes, QStringList{"G: imported as plain tags -- its members make more than the limit of 100000 "
                                   "elements."});
    EXPECT_TRUE(u.new_udt_defs.empty());
    EXPECT_EQ(u.entries.size(), 120000);
}

TEST_F(TagsExcelTest, ALibreOfficeWorkbookReadsAsItShows)
{
    // Rich runs, a formula's stored number and text, a date, a time, a
    // boolean saved as 1, DIM " 4 " as text.
    const TagRows r = read_tag_rows(test::data_path(QStringLiteral("xlsx/tags_libreoffice.xlsx")));
    QStringList got;
    for (const TagListRow& row : r.rows)
        got.append(QStringList{QString::number(row.row_no), row.udt_name, row.elem, row.dtype, QString::number(row.dim),
                               row.address, row.udt_type, row.description, row.initial_value}
                       .join(u'|'));
    EXPECT_EQ(got, (QStringList{"2||Run|BOOL|3|HR:40001||Rich element|1",
                                "3||Level|REAL|4|40001||2024-05-01 13:45:00|12.5",
                                "4|Motor1|Speed|REAL|2||Motor_UDT|13:45:00|0.25",
                                "5||Flags|BOOL|4|||=SUM(A1)|0"}));
    EXPECT_TRUE(r.skipped.empty());
}

TEST_F(TagsExcelTest, AnOpenpyxlWorkbookReadsAsItShows)
{
    // openpyxl writes 4 and 4.0 apart, booleans as booleans, dates as
    // serial numbers with a date format, and formulas without a result.
    const QString file = path(QStringLiteral("openpyxl.xlsx"));
    // The sheet is called Tags and its header uses Array Size, PLC Address and Init, so this also
    // covers other names than those the export writes.
    const QByteArray out = run_openpyxl(QStringLiteral(R"(
import datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Tags'
ws.append(['Element', 'Data Type', 'Array Size', 'PLC Address', 'Description', 'Init'])
ws.append(['A', 'INT', 4, 40001, datetime.datetime(2024, 5, 1, 13, 45), True])
ws.append(['B', 'INT', 4.0, 40001.0, datetime.time(13, 45), False])
ws.append(['C', 'INT', '=2+2', '=A1', datetime.date(1900, 2, 28), -0.0])
ws.append(['D', 'INT', -3, ' HR:1 ', 'x', 1e20])
wb.save(%1)
print('ok')
)").arg(u'\'' + file + u'\''));
    REQUIRE_OPENPYXL(out);
    ASSERT_EQ(out.trimmed(), "ok");
    const TagRows r = read_tag_rows(file);
    QStringList got;
    for (const TagListRow& row : r.rows)
        got.append(QStringList{row.elem, QString::number(row.dim), row.address, row.description, row.initial_value}
                       .join(u'|'));
    // Row C has formulas without a stored result: its DIM falls back to 1 and its address stays
    // empty. 28 February 1900 is serial number 59, just before the 60 that the spreadsheet
    // calendar counts as 29 February, a day that year did not have. The value -0.0 loses its sign,
    // and 1e20 is written out without an exponent.
    EXPECT_EQ(got, (QStringList{"A|4|40001|2024-05-01 13:45:00|TRUE", "B|4|40001|13:45:00|FALSE",
                                "C|1||1900-02-28 00:00:00|0", "D|1|HR:1|x|100000000000000000000"}));
}

TEST_F(TagsExcelTest, WorkbookFailuresAreReadyToShow)
{
    try {
        read_tag_rows(path(QStringLiteral("none.xlsx")));
        ADD_FAILURE();
    } catch (const SpreadsheetError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(u"Could not open workbook: ")) << e.what();
    }
    const QString empty = path(QStringLiteral("empty.xlsx"));
    ASSERT_TRUE(zip_parts(empty, sheet_parts({})));
    // Gives the message of the exception, or an empty text when none is thrown, which then fails
    // the comparison.
    EXPECT_STREQ([&] {
        try {
            read_tag_rows(empty);
        } catch (const SpreadsheetError& e) {
            // what() points into the exception, which ends with the catch block; the static copy
            // keeps the returned pointer valid.
            static std::string s;
            s = e.what();
            return s.c_str();
        }
        return "";
    }(), "File is empty.");
    // Name is not taken for Element, so the header lacks a needed column.
    EXPECT_THROW(read_tag_rows(sheet({{"Name", "Data Type"}, {"A", "BOOL"}})), SpreadsheetError);
}

TEST(TagListColumns, FindColumns)
{
    // The leftmost fitting column wins, even over a later exact name: element count is taken
    // before element, and ip address before address. A column serves once, so in the third case
    // element takes 2 and element count is left for array_dim, while in the fourth it is already
    // used as elem. Headers are expected in lower case, for UDT_Name in the fifth case finds no
    // match.
    struct Case {
        QStringList header;
        QString expected;
    } cases[] = {
        {{}, ""},
        {{"udt_name", "element", "data type", "dim", "address", "udt_type", "description", "initial value"},
         "address=4 array_dim=3 dtype=2 elem=1 udt=0"},
        {{"udt_name", "udt_name", "element", "element count"}, "array_dim=3 elem=2 udt=0"},
        {{"element count", "element"}, "elem=0"},
        {{"description (max length)", "dim", "ip address", "address", "UDT_Name"}, "address=2 array_dim=0"},
        {{"type", "datatype", "udt"}, "dtype=1"},
    };
    for (const Case& c : cases) {
        const QHash<QString, int> cols = find_columns(c.header);
        QStringList parts;
        for (auto it = cols.begin(); it != cols.end(); ++it)
            parts.append(it.key() + u'=' + QString::number(it.value()));
        // QHash has no fixed order, so the parts are sorted to make the text comparable.
        parts.sort();
        EXPECT_EQ(parts.join(u' '), c.expected) << c.header.join(u',').toStdString();
    }
}

TEST_F(TagsExcelTest, UdtInstancesNotesIdsAndReuse)
{
    // The ids 1, 2 and 4 leave 3 as the lowest free one. The entry whose source is no type has to
    // be passed over without failing, but its id still counts as taken.
    const List project{
        Value(Dict{{"udt_id", Value(1)}, {"source", Value("TYPE Motor_UDT :\nSTRUCT\n    Run : BOOL;\n    Speed : REAL;\nEND_STRUCT\nEND_TYPE")}}),
        Value(Dict{{"udt_id", Value(2)}, {"source", Value("not a type")}}),
        Value(Dict{{"udt_id", Value(4)}, {"source", Value("TYPE Other :\nSTRUCT\n    X : INT;\nEND_STRUCT\nEND_TYPE")}}),
    };
    // Type names are compared without regard to case, so motor_udt finds Motor_UDT, while instance
    // names are not: Motor1 and motor1 are two groups. The second Motor1 row has no UDT_Type and
    // takes the one from the first. The plain row Auto between them does not split the group.
    const QString file = sheet({
        HEADER,
        {"Motor1", "Run", "BOOL", "", "", "motor_udt"},
        {"", "Auto", "BOOL"},
        {"Motor1", "Speed", "REAL"},
        {"Pump1", "Run", "BOOL", "", "", "Pump_UDT"},
        {"Pump1", "Temp", "REAL", "#4", "HR:1", "Pump_UDT"},
        {"Pump2", "Run", "BOOL", "", "", "Pump_UDT"},
        {"Pump2", "Temp", "REAL", "#4", "", "Pump_UDT"},
        {"Pump3", "Run", "BOOL", "", "", "pump_udt"},
        {"Motor 1", "Run", "BOOL", "", "", "Valid"},
        {"M2", "Run", "BOOL", "", "", "Bad Type"},
        {"M3", "Time", "BOOL"},
        {"M4", "Run", "BOOL"},
        {"M4", "RUN", "BOOL"},
        {"M5", "Run", "SINT"},
        {"M6", "Run", "BOOL", "", "", "Motor_UDT"},
        {"Line1.Motor1", "Run", "BOOL"},
        {"motor1", "Timer", "BOOL", "", "", "Motor_UDT"},
    });
    const TagUdtImport r = import_tags_and_udts_from_excel(file, project);
    // Pump3 is refused against Pump_UDT, which this same import made from Pump1: types built on
    // the way count as existing, and a lone Run differs from Run and Temp. M4 shows that member
    // names differing only in case are the same name. One refused member turns the whole instance
    // into plain tags, and the notes follow the order of the groups.
    EXPECT_EQ(r.notes, (QStringList{
                           "Pump3: imported as plain tags -- UDT type \"Pump_UDT\" already exists with different "
                           "members (put a new name in the UDT_Type column, or edit the type first).",
                           "Motor 1: imported as plain tags -- \"Motor 1\" is not a plain structure name.",
                           "M2: imported as plain tags -- type name \"Bad Type\" is not a valid identifier.",
                           "M3: imported as plain tags -- element \"Time\" is not a valid member name.",
                           "M4: imported as plain tags -- element \"RUN\" appears twice.",
                           "M5: imported as plain tags -- SINT cannot be a UDT member type.",
                           "M6: imported as plain tags -- UDT type \"Motor_UDT\" already exists with different "
                           "members (put a new name in the UDT_Type column, or edit the type first).",
                           "Line1.Motor1: imported as plain tags -- \"Line1.Motor1\" is not a plain structure name.",
                           "motor1: imported as plain tags -- UDT type \"Motor_UDT\" already exists with different "
                           "members (put a new name in the UDT_Type column, or edit the type first).",
                       }));
    // Motor1 reuses Motor_UDT by its declared spelling; Pump_UDT gets id 3
    // and Pump2 reuses it; M4 keeps its rows as plain tags.
    ASSERT_EQ(r.new_udt_defs.size(), 1);
    EXPECT_EQ(integer(r.new_udt_defs[0], u"udt_id"), 3);
    EXPECT_EQ(str(r.new_udt_defs[0], u"source"),
              u"TYPE Pump_UDT :\nSTRUCT\n    Run : BOOL;\n    Temp : ARRAY[0..3] OF REAL;\nEND_STRUCT\nEND_TYPE");
    const QStringList all = dump_all(r.entries);
    // Entries come by group, in order of each group's first row.
    EXPECT_EQ(all.mid(0, 4), (QStringList{"Motor1.Run|BOOL|Motor1.Run|1|||Motor_UDT|Motor1",
                                          "Motor1.Speed|REAL|Motor1.Speed|1|||Motor_UDT|Motor1", "Auto|BOOL|Auto|1",
                                          "Pump1.Run|BOOL|Pump1.Run|1|||Pump_UDT|Pump1"}));
    // With HR:1 given, element 1 gets HR:2. Pump2 has no address, so its element 0 takes the name
    // without the index.
    EXPECT_TRUE(all.contains("Pump1.Temp[1]|REAL|HR:2|4|||Pump_UDT|Pump1"));
    EXPECT_TRUE(all.contains("Pump2.Temp[0]|REAL|Pump2.Temp|4|||Pump_UDT|Pump2"));
    // As a plain tag it keeps the dotted name but has no type and no instance.
    EXPECT_TRUE(all.contains("M4.RUN|BOOL|M4.RUN|1"));
}

// --- The hardware I/O rows of a tag list -----------------------------------

namespace {

QStringList mapping_rows(const List& mappings)
{
    QStringList out;
    for (const Value& m : mappings)
        out << m.as_dict().get(u"raw_tag").to_text() + u'>' + m.as_dict().get(u"bridge_tag").to_text() + u' ' +
                   m.as_dict().get(u"direction").to_text() + u' ' + m.as_dict().get(u"data_type").to_text();
    return out;
}

}  // namespace

TEST_F(TagsExcelTest, IoMappingRowsAreReadWithTheirSkipReasons)
{
    // The columns stand in another order than in the export, so the reader has to go by the header
    // and not by position.
    const QString file = sheet({
        {"Description", "ADDRESS", "Data Type", "Element", "UDT_Name", "DIM"},
        {"", "Local:1:O.Data.0", "bool", "Valve1", "Do_Output_Card"},
        {},
        {"", "HR:40001", " Int ", "Level", "INPUTS", "#3"},
        {"", "", "REAL", "Setpoint", "MAN_CMD"},
        {"", "X", "word", "W", "INPUTS"},
        {"", "X", "", "W", "INPUTS"},
        {"", "X", "BOOL"},
        {"", "Local:1:I.Data.0", "DINT", "Raw", "INPUTS", "4.0"},
        {"", "Local:1:I.Data.0", "INT", "Arr", "INPUTS", "#200001"},
    });
    const IoMappingRows read = parse_io_mapping_excel(file);
    ASSERT_EQ(read.rows.size(), 4u);
    // rows[1] is Level from row 4, because the empty row 3 gives neither a row nor a reason; its
    // type is trimmed and put in capitals.
    EXPECT_EQ(read.rows[1].data_type, "INT");
    EXPECT_EQ(read.rows[1].array_dim, 3);
    EXPECT_EQ(read.rows[3].array_dim, 1);  // a DIM text that is no whole number
    QStringList skipped;
    for (const auto& [row, reason] : read.skipped)
        skipped << QString::number(row) + u':' + reason;
    EXPECT_EQ(skipped, (QStringList{"6:unknown Data Type 'WORD'", "7:missing UDT_Name, Element, or Data Type",
                                    "8:row too short", "10:DIM 200001 is more than the limit of 100000 elements"}));
    const List mappings = build_mappings(read.rows);
    // The four rows give five mappings: Level has DIM 3 and makes three, with the address rising
    // from HR:40001, and Setpoint has no address and makes none. The Do_Output_Card row comes out
    // as Write and the INPUTS rows as Read.
    EXPECT_EQ(mapping_rows(mappings),
              (QStringList{"Local:1:O.Data.0>Do_Output_Card.Valve1 Write BOOL", "HR:40001>INPUTS.Level[0] Read INT",
                           "HR:40002>INPUTS.Level[1] Read INT", "HR:40003>INPUTS.Level[2] Read INT",
                           "Local:1:I.Data.0>INPUTS.Raw Read DINT"}));

    // Existing tags stay as they are; new ones follow, raw before bridge.
    const List existing{tag("HR:40002", "REAL", {{"plc_address", Value("keep")}})};
    const List tags = ensure_tags_exist(mappings, existing);
    // same_object asks for identity, not for equal content: the existing tag must be handed on
    // itself and keep REAL although the mapping says INT.
    EXPECT_TRUE(tags[0].as_dict().same_object(existing[0].as_dict()));
    EXPECT_EQ(dump(tags[0]), "HR:40002|REAL|keep");
    EXPECT_EQ(dump(tags[1]), "Local:1:O.Data.0|BOOL|Local:1:O.Data.0|1");
    EXPECT_EQ(dump(tags[2]), "Do_Output_Card.Valve1|BOOL|Do_Output_Card.Valve1|1");
    // Five mappings name ten tags, and HR:40002 exists already, which leaves nine to add.
    EXPECT_EQ(tags.size(), 1 + 9);
    EXPECT_EQ(dump(ensure_tags_exist(List{Value(Dict{{"raw_tag", Value("a")}, {"bridge_tag", Value("b")}})}, List())[0]),
              "a|BOOL|a|1");
}

TEST_F(TagsExcelTest, IoMappingWorkbookFailuresAreReadyToShow)
{
    // Returns the text of the exception, or a fixed marker when the file is read without one, so
    // that a missing error shows in the comparison.
    auto error = [](const QString& file) {
        try {
            parse_io_mapping_excel(file);
        } catch (const SpreadsheetError& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<none>");
    };
    EXPECT_TRUE(error(path("missing.xlsx")).startsWith("Could not open workbook: "));
    EXPECT_EQ(error(sheet({})), "File is empty.");
    // DIM is in this header but not among the required names; what is missing here is ADDRESS.
    EXPECT_EQ(error(sheet({{"UDT_Name", "Element", "Data Type", "DIM"}})),
              "Could not find all required columns.\nExpected: 'UDT_Name', 'Element', 'Data Type', 'ADDRESS' in the "
              "header row.");
    // A header without data rows is a valid file and gives an empty list, even when DIM is left
    // out.
    EXPECT_TRUE(parse_io_mapping_excel(sheet({{"UDT_Name", "Element", "Data Type", "ADDRESS"}})).rows.empty());
}
