/*
 * Checks the exchange of a sequence with an Excel sheet in both directions. Sequences are given as
 * JSON text and exported, and the sheet is read back either cell by cell through sheet_lines or
 * whole through the import, whose result is compared as compact JSON. Sheets that the export would
 * not write are put together as raw XML by the fixture, zipped into a workbook and imported, so
 * that error texts and tolerant reading can be checked row by row.
 */
#include "logic/spreadsheets/sequence_excel.h"

#include "core/json.h"
#include "core/record.h"
#include "logic/spreadsheets/xlsx_reader.h"
#include "workbook_fixture.h"

using namespace hmi;
using namespace hmi::logic;
using hmi::test::sheet_parts;
using hmi::test::zip_parts;

namespace {

Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// The worked example: Fill, start TagA = 1, steps 10 and 20.
Dict fill_sequence()
{
    // The input holds several things that the sheet does not carry: sequence_id, the join of a
    // first term, the waypoint, the second transition without a target_step, and the tag1 beside a
    // raw_st. The round trip loses them, so removing one here takes away a check.
    return parse(R"({"sequence_id": 3, "name": "Fill",
      "start_condition": [{"tag1": "TagA", "opr": "=", "tag2": "1", "join": "OR"}],
      "steps": [
        {"step_number": 10, "name": "Open", "description": "", "time_secs": 5, "timeout_secs": 0,
         "timeout_next_step": null, "transitions": [
           {"terms": [{"tag1": "TagB", "opr": "=", "tag2": "1"},
                      {"tag1": "TagC", "opr": ">", "tag2": "50", "join": "AND"},
                      {"tag1": "", "opr": "OR", "tag2": "", "join": "OR"},
                      {"tag1": "TagD", "opr": "<>", "tag2": "0"}],
            "target_step": 20, "waypoint": {"x": 1, "y": 2}},
           {"terms": [{"tag1": "X", "opr": "=", "tag2": "1"}], "target_step": null}],
         "on_activate": [{"tag1": "Valve1", "opr": "=", "tag2": "1"}], "while_active": [], "on_deactivate": [],
         "canvas_x": 40, "canvas_y": 40},
        {"step_number": 20, "name": "Close", "transitions": [{"terms": [], "target_step": 10}],
         "on_deactivate": [{"raw_st": "Valve1 := 0;", "tag1": "ignored"}], "canvas_x": 250.7, "canvas_y": 40,
         "time_tag": "T_Close"}]})")
        .as_dict();
}

// Turns the data rows of a sheet into one line each, as Column=value for the cells that are not
// empty. A cell's position is the index into SEQUENCE_COLUMNS, so the sheet must have its columns
// in that order. An operator '=' therefore shows as OPR==.
QStringList sheet_lines(const QString& path)
{
    QStringList out;
    const XlsxSheet s = read_xlsx_sheet(path);
    for (std::size_t r = 1; r < s.rows.size(); ++r) {
        QStringList cells;
        for (std::size_t c = 0; c < s.rows[r].size(); ++c)
            if (s.rows[r][c].kind != CellKind::Empty)
                cells.append(QString::fromUtf16(SEQUENCE_COLUMNS[c]) + u'=' + s.rows[r][c].value.to_text());
        out.append(cells.join(u' '));
    }
    return out;
}

class SequenceExcelTest : public ::testing::Test {
protected:
    QString path(const QString& n) { return dir_.filePath(n); }
    // A Sequence sheet with the header and the given rows; cells by column
    // name, "#" for a number.
    QString sheet(const std::vector<std::vector<std::pair<const char16_t*, QString>>>& rows)
    {
        // The header cells have no r attribute and take their places by order, while the data
        // cells below need one, because a row may leave columns out.
        QByteArray data = "<row r=\"1\">";
        for (std::size_t c = 0; c < SEQUENCE_COLUMNS.size(); ++c)
            data += "<c t=\"inlineStr\"><is><t>" + QString::fromUtf16(SEQUENCE_COLUMNS[c]).toUtf8() + "</t></is></c>";
        data += "</row>";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Row 1 is the header, so rows[0] becomes row 2; the error texts count the same way.
            data += "<row r=\"" + QByteArray::number(qsizetype(r) + 2) + "\">";
            for (const auto& [name, v] : rows[r]) {
                std::size_t c = 0;
                // The name must be one of SEQUENCE_COLUMNS, since nothing else ends this search.
                while (QStringView(SEQUENCE_COLUMNS[c]) != QStringView(name))
                    ++c;
                // One letter serves for the column, which holds for the first 26 columns.
                const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(qsizetype(r) + 2);
                data += v.startsWith(u'#') ? "<c r=\"" + ref + "\"><v>" + v.mid(1).toUtf8() + "</v></c>"
                                           : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + v.toHtmlEscaped().toUtf8() + "</t></is></c>";
            }
            data += "</row>";
        }
        const QString p = path(QStringLiteral("s%1.xlsx").arg(++n_));
        EXPECT_TRUE(zip_parts(p, sheet_parts(data)));
        return p;
    }
    // Returns the text of a refused import, or the word imported when nothing was thrown, so a
    // case that wrongly passes fails on a readable comparison. Exceptions of other types go on to
    // the test framework.
    std::string import_error(const QString& p)
    {
        try {
            import_sequence_from_excel(p);
        } catch (const SequenceImportError& e) {
            return e.what();
        }
        return "imported";
    }
    QTemporaryDir dir_;
    int n_ = 0;
};

}  // namespace

TEST_F(SequenceExcelTest, WorkedExampleRowsAndRoundTrip)
{
    const QString file = path(QStringLiteral("fill.xlsx"));
    export_sequence_to_excel(fill_sequence(), file);
    // Target_Step of the START_COND row is the number of the first step, 10. Each term of a
    // transition gets a row that repeats the target. A transition without terms still gets one
    // row, as step 20 shows, because its target would be lost otherwise. The transition with a
    // null target leaves no row.
    EXPECT_EQ(sheet_lines(file),
              (QStringList{
                  "Row_Type=SEQUENCE Step_Name=Fill",
                  "Row_Type=START_COND Seq_No=1 ACTN=1 TAG_1=TagA OPR== TAG_2=1 Target_Step=10",
                  "Row_Type=STEP Step_Number=10 Step_Name=Open Time_Secs=5 TimeOut_Secs=0 Canvas_X=40 Canvas_Y=40",
                  "Row_Type=TRANSITION1 Step_Number=10 Seq_No=1 ACTN=1 TAG_1=TagB OPR== TAG_2=1 Target_Step=20",
                  "Row_Type=TRANSITION1 Step_Number=10 Seq_No=2 ACTN=2 JOIN=AND TAG_1=TagC OPR=> TAG_2=50 Target_Step=20",
                  "Row_Type=TRANSITION1 Step_Number=10 Seq_No=3 ACTN=3 JOIN=OR OPR=OR Target_Step=20",
                  "Row_Type=TRANSITION1 Step_Number=10 Seq_No=4 ACTN=4 TAG_1=TagD OPR=<> TAG_2=0 Target_Step=20",
                  "Row_Type=ON_ACTIVATE Step_Number=10 Seq_No=1 ACTN=1 TAG_1=Valve1 OPR== TAG_2=1",
                  "Row_Type=STEP Step_Number=20 Step_Name=Close Time_Secs=0 TimeOut_Secs=0 Canvas_X=250.7 Canvas_Y=40 "
                  "Time_Tag=T_Close",
                  "Row_Type=TRANSITION1 Step_Number=20 Seq_No=1 ACTN=1 Target_Step=10",
                  "Row_Type=ON_DEACTIVATE Step_Number=20 Seq_No=1 ACTN=1 RAW_ST=Valve1 := 0;",
              }));

    // The bare joiner reads back (the import takes what the export writes).
    const Dict back = import_sequence_from_excel(file);
    // Comparing text makes the form of numbers count: time_secs comes back as 5.0 although 5 went
    // in, and canvas_x 250.7 loses its fraction to become 250. Fields that step 20 left out come
    // back with their defaults.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(Value(back))).toStdString(),
              QString::fromUtf8(json_dump_compact(parse(R"({"sequence_id": null, "name": "Fill",
      "start_condition": [{"tag1": "TagA", "opr": "=", "tag2": "1"}],
      "steps": [
        {"step_number": 10, "name": "Open", "description": "", "time_secs": 5.0, "timeout_secs": 0.0,
         "timeout_next_step": null, "time_tag": "", "timeout_tag": "", "transitions": [
           {"terms": [{"tag1": "TagB", "opr": "=", "tag2": "1"},
                      {"tag1": "TagC", "opr": ">", "tag2": "50", "join": "AND"},
                      {"tag1": "", "opr": "OR", "tag2": "", "join": "OR"},
                      {"tag1": "TagD", "opr": "<>", "tag2": "0"}],
            "target_step": 20}],
         "on_activate": [{"tag1": "Valve1", "opr": "=", "tag2": "1"}], "while_active": [], "on_deactivate": [],
         "canvas_x": 40, "canvas_y": 40},
        {"step_number": 20, "name": "Close", "description": "", "time_secs": 0.0, "timeout_secs": 0.0,
         "timeout_next_step": null, "time_tag": "T_Close", "timeout_tag": "",
         "transitions": [{"terms": [], "target_step": 10}], "on_activate": [], "while_active": [],
         "on_deactivate": [{"raw_st": "Valve1 := 0;"}], "canvas_x": 250, "canvas_y": 40}]})")))
                  .toStdString());
}

TEST_F(SequenceExcelTest, TheWorkedExampleTypedInLibreOffice)
{
    // The Sequence sheet is not the active one; a blank row and a "and" join.
    const Dict s = import_sequence_from_excel(hmi::test::data_path(QStringLiteral("xlsx/sequence_libreoffice.xlsx")));
    // No term of this sheet is a bare joiner, and the lower-case join comes back as AND.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(Value(s))).toStdString(),
              QString::fromUtf8(json_dump_compact(parse(R"({"sequence_id": null, "name": "Fill",
      "start_condition": [{"tag1": "TagA", "opr": "=", "tag2": "1"}],
      "steps": [
        {"step_number": 10, "name": "Open", "description": "", "time_secs": 5.0, "timeout_secs": 0.0,
         "timeout_next_step": null, "time_tag": "", "timeout_tag": "", "transitions": [
           {"terms": [{"tag1": "TagB", "opr": "=", "tag2": "1"},
                      {"tag1": "TagC", "opr": ">", "tag2": "50", "join": "AND"}], "target_step": 20}],
         "on_activate": [{"tag1": "Valve1", "opr": "=", "tag2": "1"}], "while_active": [], "on_deactivate": [],
         "canvas_x": 40, "canvas_y": 40},
        {"step_number": 20, "name": "Close", "description": "", "time_secs": 0.0, "timeout_secs": 0.0,
         "timeout_next_step": null, "time_tag": "", "timeout_tag": "",
         "transitions": [{"terms": [], "target_step": 10}], "on_activate": [], "while_active": [],
         "on_deactivate": [{"raw_st": "Valve1 := 0;"}], "canvas_x": 250, "canvas_y": 40}]})")))
                  .toStdString());
}

TEST_F(SequenceExcelTest, ImportErrorsNameTheRow)
{
    using Row = std::vector<std::pair<const char16_t*, QString>>;
    // Some rows break two rules and so fix the order of the checks: a missing Step_Number is
    // reported before JOIN xor, and JOIN xor before OPR ?. The empty first row of the third case
    // still counts, which puts its error in row 3. The last message names the step, for a target
    // can stand in any row of a transition and is known to be missing only after all are read.
    struct Case {
        std::vector<Row> rows;
        const char* message;
    } cases[] = {
        {{{{u"Row_Type", "step"}}}, "Row 2: unknown Row_Type 'step'"},
        {{{{u"Row_Type", "STEP"}, {u"Step_Number", "ten"}}}, "Row 2: STEP row is missing Step_Number"},
        {{{}, {{u"Row_Type", "TRANSITION1"}, {u"JOIN", "xor"}}}, "Row 3: TRANSITION1 row is missing Step_Number"},
        {{{{u"Row_Type", "TRANSITION1"}, {u"Step_Number", "#10"}, {u"JOIN", "xor"}, {u"OPR", "?"}}},
         "Row 2: invalid JOIN 'XOR' (expected AND or OR)"},
        {{{{u"Row_Type", "START_COND"}, {u"OPR", "and"}, {u"TAG_1", "A"}}}, "Row 2: invalid condition OPR 'AND'"},
        {{{{u"Row_Type", "ON_ACTIVATE"}, {u"Step_Number", "#10"}, {u"OPR", "<>"}}},
         "Row 2: action rows only support OPR '=' (or a RAW_ST value), got '<>'"},
        {{{{u"Row_Type", "TRANSITION1"}, {u"Step_Number", "#10"}, {u"TAG_1", "A"}, {u"OPR", "="}}},
         "Step 10: a transition has no Target_Step"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_error(sheet(c.rows)), c.message);

    const QString bad_header = path(QStringLiteral("h.xlsx"));
    ASSERT_TRUE(zip_parts(bad_header, sheet_parts(R"(<row r="1"><c t="inlineStr"><is><t> row_type </t></is></c></row>)")));
    // 82 is the length of the expected beginning, up to the comma after 'Step_Name'.
    EXPECT_EQ(import_error(bad_header).substr(0, 82),
              "Unexpected header row -- expected columns ['Row_Type', 'Step_Number', 'Step_Name',");
    EXPECT_NE(import_error(bad_header).find(", got ['row_type', '', ''"), std::string::npos);
    EXPECT_EQ(import_error(path(QStringLiteral("missing.xlsx"))).rfind("Could not open workbook: ", 0), 0u);
}

TEST_F(SequenceExcelTest, HandEditedSheets)
{
    // The three TRANSITION2 rows name step 10 as 10.7, as the text 10.0 and as 10, and gather into
    // one transition. The first has a tag but no OPR, so it gives no term, only target 20, which
    // the later target 30 replaces.
    const Dict s = import_sequence_from_excel(sheet({
        {{u"Row_Type", "TRANSITION2"}, {u"Step_Number", "#10.7"}, {u"TAG_1", "A"}, {u"Target_Step", "#20"}},
        {},
        {{u"Row_Type", "TRANSITION2"}, {u"Step_Number", "10.0"}, {u"OPR", "="}, {u"TAG_1", "B"}, {u"JOIN", "and"}},
        {{u"Row_Type", "TRANSITION2"}, {u"Step_Number", "#10"}, {u"Target_Step", "#30"}},
        {{u"Row_Type", "STEP"}, {u"Step_Number", "#10"}, {u"Canvas_X", "100.5"}, {u"Canvas_Y", "#100.7"},
         {u"Time_Secs", " 2.5 "}},
        {{u"Row_Type", "WHILE_ACTIVE"}, {u"Step_Number", "#5"}, {u"RAW_ST", " x := 1; "}, {u"OPR", "<>"}},
    }));
    // The text 100.5 in Canvas_X gives 0, while the number 100.7 in Canvas_Y is cut to 100. Step 5
    // has no STEP row: its WHILE_ACTIVE row creates it, after step 10 because that came first in
    // the sheet. RAW_ST wins there, which is why OPR <> raises no error.
    EXPECT_EQ(QString::fromUtf8(json_dump_compact(Value(s))).toStdString(),
              QString::fromUtf8(json_dump_compact(parse(R"({"sequence_id": null, "name": "", "start_condition": [], "steps": [
        {"step_number": 10, "name": "", "description": "", "time_secs": 2.5, "timeout_secs": 0,
         "timeout_next_step": null, "time_tag": "", "timeout_tag": "",
         "transitions": [{"terms": [{"tag1": "B", "opr": "=", "tag2": "", "join": "AND"}], "target_step": 30}],
         "on_activate": [], "while_active": [], "on_deactivate": [], "canvas_x": 0, "canvas_y": 100},
        {"step_number": 5, "name": "", "description": "", "time_secs": 0, "timeout_secs": 0,
         "timeout_next_step": null, "time_tag": "", "timeout_tag": "", "transitions": [],
         "on_activate": [], "while_active": [{"raw_st": "x := 1;"}], "on_deactivate": [],
         "canvas_x": 0, "canvas_y": 0}]})")))
                  .toStdString());
}

TEST_F(SequenceExcelTest, AFailedExportKeepsTheEarlierFile)
{
    const QString file = path(QStringLiteral("keep.xlsx"));
    ASSERT_TRUE(hmi::test::write_file(file, "earlier"));
    Dict bad = fill_sequence();
    // The removal has to reach the step inside bad, because a step without its number is what
    // makes the export throw.
    list_of(Value(bad), u"steps")[1].as_dict().remove(u"step_number");
    EXPECT_THROW(export_sequence_to_excel(bad, file), std::runtime_error);
    EXPECT_EQ(hmi::test::read_file(file), "earlier");
    // Hidden files are counted too, so a temporary file left beside keep.xlsx would show.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_THROW(export_sequence_to_excel(fill_sequence(), path(QStringLiteral("no/such/dir/x.xlsx"))),
                 std::runtime_error);
}
