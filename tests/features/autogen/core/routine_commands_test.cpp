// The generator commands on the records: IO_Mapping from a real workbook
// and the analog scaling routine, installed once and updated in place.
#include "features/autogen/core/routine_commands.h"

#include "core/json.h"
#include "logic/spreadsheets/xlsx_writer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::autogen {
namespace {

List list_of(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}
// Picks the first record with is_main set. The text returned when there is none differs from an
// empty source, so a missing main routine cannot pass for one that is still blank.
QString main_source(const List& routines)
{
    for (const Value& r : routines)
        if (r.as_dict().get(u"is_main").truthy())
            return r.as_dict().get(u"source").to_text();
    return QStringLiteral("<no main>");
}

class IoMappingWorkbook : public ::testing::Test {
protected:
    // A TAGS_List sheet of these rows (the first the header); "#n" a number.
    QString workbook(const std::vector<QStringList>& rows)
    {
        // The counter rises before use, so the first file is tags1.xlsx and a test that needs two
        // workbooks gets two separate files.
        const QString path = dir_.filePath(QStringLiteral("tags%1.xlsx").arg(++n_));
        logic::XlsxWriter book(path);
        logic::XlsxSheetWriter sheet = book.add_sheet(QStringLiteral("TAGS_List"));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) {
                const QString& v = rows[r][c];
                // "#3" is written as the number 3, so DIM arrives as a numeric cell. An empty
                // string writes no cell at all, while " " is written as text.
                if (v.startsWith(u'#'))
                    sheet.number(int(r), c, v.mid(1).toDouble());
                else if (!v.isEmpty())
                    sheet.text(int(r), c, v);
            }
        book.save();
        return path;
    }
    QTemporaryDir dir_;
    int n_ = 0;
};

const QStringList HEADER{"UDT_Name", "Element", "Data Type", "DIM", "ADDRESS"};

TEST_F(IoMappingWorkbook, BridgesTheAddressedRowsCreatingMissingTagsOnce)
{
    // Rows count from the header as row 1, so "Bad" is row 5 and "Short" is row 6. Valve1 gives
    // one element and Level with DIM 3 gives three, which makes the 4 in the message. The blank
    // address in row 4 counts as none, and that row is not reported as skipped.
    const QString file = workbook({HEADER,
                                   {"OUTPUTS", "Valve1", "BOOL", "", "Local:1:O.Data.0"},
                                   {"INPUTS", "Level", "INT", "#3", "HR:40001"},
                                   {"MAN_CMD", "Start", "BOOL", "", " "},
                                   {"INPUTS", "Bad", "WORD", "", "X"},
                                   {"INPUTS", "Short"}});
    // Valve1 already exists as INT although the sheet says BOOL; this sets up the check on the
    // declared type further down.
    const List tags = list_of(R"([{"name": "OUTPUTS.Valve1", "data_type": "INT", "plc_address": "mine"}])");
    List routines = list_of(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": ""}])");
    const IoMappingFromWorkbook made = io_mapping_from_workbook(file, QStringLiteral("tags.xlsx"), tags, routines);
    ASSERT_EQ(made.outcome, IoMappingFromWorkbook::Outcome::Installed) << made.text.toStdString();
    EXPECT_EQ(made.text, "The \"IO_Mapping\" routine now bridges 4 hardware I/O element(s) from tags.xlsx. (2 row(s) "
                         "skipped -- see below.)\n\nRow 5: unknown Data Type 'WORD'\nRow 6: row too short");
    QStringList names;
    for (const Value& t : made.tags)
        names << t.as_dict().get(u"name").to_text();
    // The existing tag comes first and is not added again. After that each address tag stands
    // before the element it feeds, and the register address rises by one per array index: HR:40001
    // for [0], HR:40003 for [2].
    EXPECT_EQ(names, (QStringList{"OUTPUTS.Valve1", "Local:1:O.Data.0", "HR:40001", "INPUTS.Level[0]", "HR:40002",
                                  "INPUTS.Level[1]", "HR:40003", "INPUTS.Level[2]"}));
    // The existing bridge tag keeps its type, and the routine declares it so.
    EXPECT_TRUE(made.routine.get(u"source").to_text().contains(u"    OUTPUTS__Valve1 : INT;"));
    // In the routine's identifiers a colon becomes one underscore and a dot becomes two. For an
    // output the hardware side is the target of the assignment.
    EXPECT_TRUE(made.routine.get(u"source").to_text().contains(
        u"Local_1_O__Data__0 := OUTPUTS__Valve1;   // OUTPUTS.Valve1 -> Local:1:O.Data.0 (Process Output)\n"));
    EXPECT_EQ(main_source(routines), "CALL IO_Mapping;\n");

    // Again: nothing new, the routine updated in place, one CALL.
    const IoMappingFromWorkbook again = io_mapping_from_workbook(file, QStringLiteral("tags.xlsx"), made.tags, routines);
    // The first run's complete tag list goes back in, so an equal size means that no tag was
    // created twice.
    EXPECT_EQ(again.tags.size(), made.tags.size());
    EXPECT_EQ(routines.size(), 2);
    EXPECT_EQ(main_source(routines), "CALL IO_Mapping;\n");
}

TEST_F(IoMappingWorkbook, NothingChangesWithoutAnAddressOrAReadableSheet)
{
    List routines = list_of(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": ""}])");
    // The data row ends before the ADDRESS column. That gives an outcome of its own, apart from
    // Refused, which the header without ADDRESS gets below.
    const IoMappingFromWorkbook none =
        io_mapping_from_workbook(workbook({HEADER, {"MAN_CMD", "Start", "BOOL"}}), "x.xlsx", List(), routines);
    EXPECT_EQ(none.outcome, IoMappingFromWorkbook::Outcome::NothingToBridge);
    EXPECT_TRUE(none.text.startsWith("No row in this sheet has an ADDRESS filled in -- nothing for IO_Mapping"));
    const IoMappingFromWorkbook bad =
        io_mapping_from_workbook(workbook({{"UDT_Name", "Element", "Data Type"}}), "x.xlsx", List(), routines);
    EXPECT_EQ(bad.outcome, IoMappingFromWorkbook::Outcome::Refused);
    EXPECT_TRUE(bad.text.startsWith("Could not find all required columns."));
    // Both calls received the same list, so one routine with an empty source shows that neither
    // installed anything or added a CALL.
    EXPECT_EQ(routines.size(), 1);
    EXPECT_EQ(main_source(routines), "");
}

TEST(AnalogScaleCommand, CreatesThenUpdatesItsRoutineAndRefusesWithoutChange)
{
    const Dict config = json_parse(QByteArray(R"({"name": "Scale", "inputs": [
        {"raw_tag": "AI1", "raw_min": 0, "raw_max": 100, "eu_min": 0, "eu_max": 10, "scaled_tag": "AI1_Scaled"},
        {"raw_tag": "AI2", "raw_min": 4, "raw_max": 20, "eu_min": 0, "eu_max": 1, "scaled_tag": "AI1_Scaled"}]})"))
                            .as_dict();
    // One request per input, with the shared scaled tag listed twice; duplicates are not merged at
    // this stage.
    EXPECT_EQ(json_dump(Value(analog_scale_tag_requests(config)), -1),
              R"([{"name": "AI1_Scaled", "data_type": "REAL"}, {"name": "AI1_Scaled", "data_type": "REAL"}])");
    // Routine 2 has the wanted name but was not made by this command. It must be left alone, so
    // the new routine becomes Scale_2 with the next id, 3.
    List routines = list_of(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": "X;"},
                                {"routine_id": 2, "name": "Scale"}])");
    const List tags = list_of(R"([{"name": "AI1", "data_type": "INT"}])");
    const AnalogScaleInstall made = install_analog_scale(config, tags, routines);
    ASSERT_TRUE(made.routine) << made.error.toStdString();
    EXPECT_EQ(made.routine->get(u"name").to_text(), "Scale_2");
    EXPECT_EQ(made.routine->get(u"routine_id").as_int(), 3);
    EXPECT_FALSE(made.routine->get(u"is_main").truthy());
    EXPECT_TRUE(made.routine->get(u"source").to_text().contains(u"    AI1 : INT;\n"));
    EXPECT_EQ(main_source(routines), "X;\nCALL Scale_2;\n");
    // The lookup finds the installed routine and not the one that merely has the configured name.
    // The update below depends on this, since the name changes there.
    ASSERT_TRUE(analog_scale_routine(routines));
    EXPECT_EQ(analog_scale_routine(routines)->get(u"routine_id").as_int(), 3);

    // A deep copy, so that setting the name leaves config as it was for the second copy further
    // down.
    Dict renamed = config.deep_copy();
    renamed.set(QStringLiteral("name"), Value(QStringLiteral("Analog")));
    ASSERT_TRUE(install_analog_scale(renamed, tags, routines).routine);
    // Still three: Main, the unrelated Scale, and the generated routine, now renamed instead of
    // added again.
    EXPECT_EQ(routines.size(), 3);
    EXPECT_EQ(main_source(routines), "X;\nCALL Analog;\n");  // Main follows the rename

    Dict broken = config.deep_copy();
    broken.set(QStringLiteral("inputs"), Value(List()));
    // The whole list is compared as text, so a change in any record would show, including one to
    // Main's CALL line.
    const QString before = json_dump(Value(routines), -1);
    const AnalogScaleInstall refused = install_analog_scale(broken, tags, routines);
    EXPECT_FALSE(refused.routine);
    EXPECT_EQ(refused.error, "Check at least one Analog Input row before generating ST.");
    EXPECT_EQ(json_dump(Value(routines), -1), before);
}

}  // namespace
}  // namespace hmi::autogen
