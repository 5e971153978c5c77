// The project-wide tag search and the rename twins of its categories, over
// a fixture that names the tag X once in every place.
#include "features/xref/core/reference_search.h"

#include "core/json.h"
#include "features/xref/core/tag_references.h"
#include "project/project_document.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace hmi {
namespace {

// Every call gives a separate document, which lets a test rename in one and load another that
// still holds X.
ProjectDocument every_place()
{
    QFile f(QStringLiteral(TORNELO_TEST_DATA_DIR "/xref/every_place.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return load_project_document(f.readAll(), QStringLiteral("Plant.hmi")).document;
}

// One row as "category | location | detail | target | W or R".
std::string row_text(const Value& row)
{
    // The target is written as compact JSON, so the order of its keys and its null ids are part of
    // the compared text. The flag at the end becomes W for a row that writes the tag and R for one
    // that only reads it.
    return (str(row, u"category") + QStringLiteral(" | ") + str(row, u"location") + QStringLiteral(" | ") +
            str(row, u"detail") + QStringLiteral(" | ") + QString::fromUtf8(json_dump_compact(row.as_dict().get(u"target"))) +
            QStringLiteral(" | ") + (flag(row, u"destructive") ? u'W' : u'R'))
        .toStdString();
}

// Rows are compared as plain strings so that a mismatch prints readable lines, and the row order
// is kept.
std::vector<std::string> texts(const List& rows)
{
    std::vector<std::string> out;
    for (const Value& r : rows)
        out.push_back(row_text(r));
    return out;
}

TEST(ReferenceSearch, FindsTheTagInEveryPlaceInCategoryOrder)
{
    ProjectDocument doc = every_place();
    // Places inside one widget or one rung share a row, and that row is W as soon as one of them
    // writes. The six Screen rows thus stand for 11 places. Logic routines can go the other way:
    // the binding of Run is one place but gives a row for each source line that uses the variable.
    const std::vector<std::string> expected = {
        "Screen | Main | PushButton \"Start\" (tag_name, visibility_tag) | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w1\"} | W",
        "Screen | Main | AlarmBannerWidget \"w2\" (active_message_out_tag, alarm (1)) | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w2\"} | W",
        "Screen | Main | CameraWidget \"w3\" (keep_running_tag, Teach program 'Cap' result_tag, Teach program 'Cap' region 'Left' match_tag) | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w3\"} | W",
        "Screen | Main | DigitalTwinWidget \"w4\" (pressure_tag, fused_z_out_tag) | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w4\"} | W",
        "Screen | Main | GridView \"w5\" (cell (row 1, col 1): tag_name) | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w5\"} | W",
        "Screen | Main | TrendChart \"w6\" (curve 'Flow') | {\"kind\":\"screen_widget\",\"screen_id\":1,\"widget_id\":\"w6\"} | R",
        "Dialog | Pop | Auto-Open Tag | {\"kind\":\"dialog_widget\",\"dialog_id\":4,\"widget_id\":null} | R",
        "Dialog | Pop | ValveWidget \"V1\" (tag_name) | {\"kind\":\"dialog_widget\",\"dialog_id\":4,\"widget_id\":\"w8\"} | W",
        "Master Template | Master | Indicator \"Lamp\" (tag_name) | {\"kind\":\"master_widget\",\"master_id\":2,\"widget_id\":\"w9\"} | R",
        "Sequence | Fill | Start Condition | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":null} | R",
        "Sequence | Fill | Start Condition (Raw ST) | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":null} | R",
        "Sequence | Fill | Step 10: Time Tag | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step 10: TimeOut Tag | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step 10: Transition T1 condition | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step 10: Transition T2 condition (Raw ST) | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step 10: ON ACTIVATE | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | W",
        "Sequence | Fill | Step 10: WHILE ON | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step 10: WHILE ON (Raw ST) | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | W",
        "Sequence | Fill | Step 10: ON DEACTIVATE (Raw ST) | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":10} | R",
        "Sequence | Fill | Step Override 1 trigger | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":null} | R",
        "Sequence | Fill | Watch Window | {\"kind\":\"sequence\",\"sequence_id\":7,\"step_number\":null} | R",
        "Logic Routine | Scale | line 1: IF Run THEN  (var: Run) | {\"kind\":\"routine\",\"routine_id\":3,\"line\":1} | R",
        "Logic Routine | Scale | line 2: Run := FALSE;  (var: Run) | {\"kind\":\"routine\",\"routine_id\":3,\"line\":2} | W",
        "Logic Routine | Scale | generator settings: auto_analog_scale_source.inputs[0].raw_tag | {\"kind\":\"routine\",\"routine_id\":3,\"line\":null} | R",
        "Logic Routine | Alarms | generator settings: auto_alarm_source.target_tag | {\"kind\":\"routine\",\"routine_id\":6,\"line\":null} | R",
        "Logic Routine | Alarms | generator settings: auto_alarm_source.alarms[0].conditions[0].value | {\"kind\":\"routine\",\"routine_id\":6,\"line\":null} | R",
        "Logic Routine | Alarms | generator settings: auto_alarm_source.alarms[0].conditions[1].value | {\"kind\":\"routine\",\"routine_id\":6,\"line\":null} | R",
        "Logic Routine | Alarms | generator settings: auto_alarm_source.alarms[0].conditions[3].value | {\"kind\":\"routine\",\"routine_id\":6,\"line\":null} | R",
        "Ladder Routine | Motors | rung 2: contact, compare, raw condition, coil, contact, counter, motion axis ControlWord, raw ST action | {\"kind\":\"ladder\",\"ladder_id\":5} | W",
        "Ladder Routine | Output_Program | generator settings: auto_output_source.system_tags.comm1 | {\"kind\":\"ladder\",\"ladder_id\":14} | R",
        "Ladder Routine | Output_Program | generator settings: auto_output_source.system_tags.man_mode | {\"kind\":\"ladder\",\"ladder_id\":14} | R",
        "Ladder Routine | Output_Program | generator settings: auto_output_source.rows[0].output | {\"kind\":\"ladder\",\"ladder_id\":14} | R",
        "Ladder Routine | Output_Program | generator settings: auto_output_source.rows[0].extras[0] | {\"kind\":\"ladder\",\"ladder_id\":14} | R",
        "Ladder Routine | Output_Program | generator settings: auto_output_source.rows[0].extras[1] | {\"kind\":\"ladder\",\"ladder_id\":14} | R",
        "Recipe | R1 | Recipe Tag | {\"kind\":\"recipe\",\"recipe_id\":8} | W",
        "Recipe | R1 | Save Trigger | {\"kind\":\"recipe\",\"recipe_id\":8} | R",
        "Recipe | R1 | Tag Descriptions | {\"kind\":\"recipe\",\"recipe_id\":8} | R",
        "Data Logging | L1 | Logged Tag | {\"kind\":\"data_logging\",\"data_log_id\":9} | R",
        "Data Logging | L1 | Write ACK | {\"kind\":\"data_logging\",\"data_log_id\":9} | R",
        "Data Logging | L1 | Tag Descriptions | {\"kind\":\"data_logging\",\"data_log_id\":9} | R",
        "Data Logging | L1 | Tag Decimals | {\"kind\":\"data_logging\",\"data_log_id\":9} | R",
        "Data Transfer | T1 | Tag A | {\"kind\":\"data_transfer\",\"transfer_id\":11} | W",
        "Data Transfer | T1 | Trigger Tag | {\"kind\":\"data_transfer\",\"transfer_id\":11} | R",
        "SQL Cell Access | S1 | Value Tag | {\"kind\":\"sql_cell_access\",\"cell_id\":12} | W",
        "SQL Cell Access | S1 | Read Trigger Tag | {\"kind\":\"sql_cell_access\",\"cell_id\":12} | R",
        "SQL Cell Access | S1 | Column \"Qty\" Tag | {\"kind\":\"sql_cell_access\",\"cell_id\":12} | W",
        "Report | Daily | Name Tag | {\"kind\":\"report\",\"report_id\":13,\"widget_id\":null} | R",
        "Report | Daily | Trigger Tag | {\"kind\":\"report\",\"report_id\":13,\"widget_id\":null} | R",
        "Report | Daily | NumericDisplay \"N\" (tag_name) | {\"kind\":\"report\",\"report_id\":13,\"widget_id\":\"w10\"} | W",
        "Device | PLC1 | Polling Enable Tag | {\"kind\":\"device\",\"device_id\":\"dev_00000001\"} | R",
    };
    // Comparing the whole vector makes a missing, extra or reordered row fail. The navigation tag
    // and the IO diagnosis watch list have no rows here, although the rename counts both.
    EXPECT_EQ(texts(find_all_references(reference_scope(doc), QStringLiteral("X"))), expected);
}

// The one walk the rename's refusal check takes before it searches: every
// name the search has rows for is among the names it finds.
TEST(ReferenceSearch, NamesInScopeHoldsEveryNameTheSearchFinds)
{
    ProjectDocument doc = every_place();
    const ReferenceScope scope = reference_scope(doc);
    // The set starts with one name that is surely used and one that is surely not, then takes in
    // the names of the tag list, so a single walk has to sort out all of them.
    QSet<QString> names{QStringLiteral("X"), QStringLiteral("Nowhere")};
    for (const Value& t : scope.tags)
        names.insert(str(t, u"name"));
    const QSet<QString> found = names_in_scope(scope, names);
    for (const QString& name : names) {
        // The check runs one way only. The walk may report a name that the search has no row for,
        // but missing a name that has rows would let a caller skip a search it needs.
        if (!find_all_references(scope, name).empty()) {
            EXPECT_TRUE(found.contains(name)) << name.toStdString();
        }
    }
    // Without these two fixed results the loop would also pass if the search found nothing, or if
    // the walk simply returned all the names it was given.
    EXPECT_TRUE(found.contains(QStringLiteral("X")));
    EXPECT_FALSE(found.contains(QStringLiteral("Nowhere")));

    // Whole names only, map keys and the navigation tag too, the tag list
    // aside.
    ReferenceScope small;
    // This name appears in the tag list and nowhere else in the scope, so it must not count as
    // used.
    small.tags = json_parse(R"([{"name": "OnlyDefined"}])").as_list();
    // "Motor2" is a whole name in this text. "Motor" is not, because the "." after it joins it to
    // "Speed". The walk reads the source text itself, with no variable binding needed.
    small.logic_routines = json_parse(R"([{"source": "Motor2 := Motor.Speed;"}])").as_list();
    small.recipes = json_parse(R"([{"tag_descriptions": {"Keyed": "text"}}])").as_list();
    small.screen_nav_tag = QStringLiteral("Nav");
    // The set has no fixed order, so its values are sorted before they are joined for the
    // comparison.
    QStringList in_small =
        names_in_scope(small, {QStringLiteral("OnlyDefined"), QStringLiteral("Motor"), QStringLiteral("Motor2"),
                               QStringLiteral("Nav"), QStringLiteral("Keyed")})
            .values();
    in_small.sort();
    EXPECT_EQ(in_small.join(u',').toStdString(), "Keyed,Motor2,Nav");
}

TEST(ReferenceSearch, NothingForAnEmptyNameOrAnEmptyScope)
{
    ProjectDocument doc = every_place();
    // An empty name must be turned away at the start, since fields that are empty would otherwise
    // match it.
    EXPECT_TRUE(find_all_references(reference_scope(doc), QString()).empty());
    EXPECT_TRUE(find_all_references(ReferenceScope(), QStringLiteral("X")).empty());
}

// Each category's finder with its rename twin.
struct Twin {
    // This text has to equal the category in the finder's rows and the key in the table of
    // expected counts, because the test looks up both by it.
    const char* category;
    std::function<List(const ReferenceScope&, const QString&)> find;
    // The scope is const although the rename changes the project: the lists in it are shared
    // handles, so their entries can be rewritten through a const scope. The navigation tag is a
    // plain string and could not be changed this way.
    std::function<int(const ReferenceScope&, const QString&, const QString&)> rename;
};

// Each pair calls the category's own functions directly, without the combined search or rename, so
// a failure points at one category. The data transfer finder also needs the tag list to decide
// whether a name is an element of a transferred instance.
std::vector<Twin> twins()
{
    return {
        {"Screen", [](auto& s, auto& t) { return find_screen_references(s.screens, t); },
         [](auto& s, auto& o, auto& n) { return rename_screen_references(s.screens, o, n); }},
        {"Dialog", [](auto& s, auto& t) { return find_dialog_references(s.dialogs, t); },
         [](auto& s, auto& o, auto& n) { return rename_dialog_references(s.dialogs, o, n); }},
        {"Master Template", [](auto& s, auto& t) { return find_master_references(s.masters, t); },
         [](auto& s, auto& o, auto& n) { return rename_master_references(s.masters, o, n); }},
        {"Sequence", [](auto& s, auto& t) { return find_sequence_references(s.sequences, t); },
         [](auto& s, auto& o, auto& n) { return rename_sequence_references(s.sequences, o, n); }},
        {"Logic Routine", [](auto& s, auto& t) { return find_routine_references(s.logic_routines, t); },
         [](auto& s, auto& o, auto& n) { return rename_routine_references(s.logic_routines, o, n); }},
        {"Ladder Routine", [](auto& s, auto& t) { return find_ladder_references(s.ladder_routines, t); },
         [](auto& s, auto& o, auto& n) { return rename_ladder_references(s.ladder_routines, o, n); }},
        {"Recipe", [](auto& s, auto& t) { return find_recipe_references(s.recipes, t); },
         [](auto& s, auto& o, auto& n) { return rename_recipe_references(s.recipes, o, n); }},
        {"Data Logging", [](auto& s, auto& t) { return find_data_logging_references(s.data_logging_configs, t); },
         [](auto& s, auto& o, auto& n) { return rename_data_logging_references(s.data_logging_configs, o, n); }},
        {"Data Transfer",
         [](auto& s, auto& t) { return find_data_transfer_references(s.data_transfers, t, s.tags); },
         [](auto& s, auto& o, auto& n) { return rename_data_transfer_references(s.data_transfers, o, n); }},
        {"SQL Cell Access", [](auto& s, auto& t) { return find_sql_cell_access_references(s.sql_cell_access, t); },
         [](auto& s, auto& o, auto& n) { return rename_sql_cell_access_references(s.sql_cell_access, o, n); }},
        {"Report", [](auto& s, auto& t) { return find_report_references(s.reports, t); },
         [](auto& s, auto& o, auto& n) { return rename_report_references(s.reports, o, n); }},
        {"Device", [](auto& s, auto& t) { return find_device_references(s.device_io_modules, t); },
         [](auto& s, auto& o, auto& n) { return rename_device_references(s.device_io_modules, o, n); }},
    };
}

TEST(ReferenceSearch, EachRenameMovesExactlyWhatItsFindSees)
{
    // Places counted by the rename: a field, a list entry or a map key each
    // count 1, a rewritten free text 1.
    const std::map<std::string, int> counts = {
        {"Screen", 11}, {"Dialog", 2},  {"Master Template", 1}, {"Sequence", 13},
        {"Logic Routine", 6}, {"Ladder Routine", 14}, {"Recipe", 4}, {"Data Logging", 4},
        {"Data Transfer", 2}, {"SQL Cell Access", 3}, {"Report", 3}, {"Device", 1},
    };
    // A fresh document for each pair keeps the renames of one category from hiding or causing a
    // result in the next.
    for (const Twin& twin : twins()) {
        SCOPED_TRACE(twin.category);
        ProjectDocument doc = every_place();
        const ReferenceScope scope = reference_scope(doc);
        const List before = twin.find(scope, QStringLiteral("X"));
        // If the finder saw nothing, the checks on its rows would pass without testing anything,
        // so the test stops here.
        ASSERT_FALSE(before.empty());
        for (const Value& row : before)
            EXPECT_EQ(str(row, u"category").toStdString(), twin.category);
        // The count is of places and need not equal the number of rows found before. The lookup
        // throws for a category that is not in the table, so a new pair needs an entry there.
        EXPECT_EQ(twin.rename(scope, QStringLiteral("X"), QStringLiteral("Y")), counts.at(twin.category));
        // Nothing may be left under the old name. Together with the unchanged rows under the new
        // name, this shows that finder and rename cover the same places.
        EXPECT_TRUE(twin.find(scope, QStringLiteral("X")).empty());
        // Details name variables and places, not the tag: the rows are the same.
        EXPECT_EQ(texts(twin.find(scope, QStringLiteral("Y"))), texts(before));
        // With X gone from this category, a second rename has nothing to rewrite and must report
        // 0.
        EXPECT_EQ(twin.rename(scope, QStringLiteral("X"), QStringLiteral("Y")), 0);
        // The document sees the rename through its own lists.
        EXPECT_EQ(texts(twin.find(reference_scope(doc), QStringLiteral("Y"))), texts(before));
    }
}

TEST(ReferenceSearch, UntouchedNeighboursStayAsTheyWere)
{
    ProjectDocument doc = every_place();
    const ReferenceScope scope = reference_scope(doc);
    // All the pairs run on one document here, so the text checked below is that of a project
    // renamed in twelve categories, one after the other.
    for (const Twin& twin : twins())
        twin.rename(scope, QStringLiteral("X"), QStringLiteral("Y"));
    // Only the four lists with near misses are dumped, under short keys, and the checks then look
    // for fragments in the text. A fragment shows that the text exists somewhere in these lists,
    // not in which record.
    const QString after = QString::fromUtf8(json_dump_compact(Value(Dict{{"s", Value(scope.screens)},
                                                                {"q", Value(scope.sequences)},
                                                                {"r", Value(scope.logic_routines)},
                                                                {"l", Value(scope.ladder_routines)}})));
    // Near misses keep the old text; a third transition is no place.
    EXPECT_TRUE(after.contains(u"\"X2\"")) << after.toStdString();
    // Field values are compared without trimming, so a name with a leading space is a different
    // name and stays.
    EXPECT_TRUE(after.contains(u"\" X\""));
    EXPECT_TRUE(after.contains(u"\"not a curve\""));
    // Either spacing after the colon is accepted, so this check does not depend on how the writer
    // separates key and value.
    EXPECT_TRUE(after.contains(u"{\"tag1\":\"X\"}") || after.contains(u"{\"tag1\": \"X\"}"));
    // Both occurrences in the raw text are replaced, the one assigned to and the one read.
    EXPECT_TRUE(after.contains(u"Y := Y + 1;"));
    // Routine sources name variables: never rewritten.
    EXPECT_TRUE(after.contains(u"Run := FALSE;"));
    // Generator settings: a whole-name field keeps a longer name, raw text
    // keeps its near misses, and what the generator never reads stays.
    EXPECT_TRUE(after.contains(u"\"MAN_CMD.X\""));
    // "X2" only begins with the old name and is left alone, while the raw texts checked next hold
    // X as a whole name and now read Y.
    EXPECT_TRUE(after.contains(u"\"X2 OR Other\""));
    EXPECT_TRUE(after.contains(u"\"Y > 2\""));
    EXPECT_TRUE(after.contains(u"\"NOT Y\""));
    EXPECT_TRUE(after.contains(u"{\"tag\":\"X\"}")) << after.toStdString();
    // The recipe's description moved to the new key, last.
    EXPECT_EQ(dict_of(scope.recipes[0], u"tag_descriptions").keys(), (QStringList{"Other", "Y"}));
}

TEST(ReferenceSearch, TransferWriteVerdictsAndUdtElements)
{
    // The first transfer has no direction and acts as A to B. The last one has an empty direction,
    // which is a different case: neither of its sides counts as written.
    const List transfers = json_parse(QByteArray(R"([
        {"transfer_id": 1, "name": "AB", "tag_a": "Motor1", "tag_b": "M", "trigger_tag": "Motor1"},
        {"transfer_id": 2, "name": "BA", "direction": "B to A", "tag_a": "M", "tag_b": "M"},
        {"transfer_id": 3, "name": "Both", "direction": "Bidirectional", "tag_a": "M", "tag_b": "M"},
        {"transfer_id": 4, "name": "Odd", "direction": "", "tag_a": "M", "tag_b": "M"}])")).as_list();
    // Each row is shortened to location and detail, with "+" for a write and "-" for a read, so
    // one line shows the verdicts of all four transfers.
    const auto details = [&](const QString& tag, const List& tags) {
        QStringList out;
        for (const Value& r : find_data_transfer_references(transfers, tag, tags))
            out << str(r, u"location") + u' ' + str(r, u"detail") + (flag(r, u"destructive") ? u'+' : u'-');
        return out.join(u", ").toStdString();
    };
    const List udt_tags = json_parse(QByteArray(R"([{"name": "Motor1.Speed"}, {"name": "Motor1[2]"}])")).as_list();
    // The written side follows the direction: B for the first transfer, A for "B to A", both for
    // "Bidirectional". A side that is only read still gives a row.
    EXPECT_EQ(details("M", udt_tags), "AB Tag B+, BA Tag A+, BA Tag B-, Both Tag A+, Both Tag B+, Odd Tag A-, Odd Tag B-");
    // The first transfer names the instance "Motor1", and the tag list holds its element
    // "Motor1.Speed" but no tag called "Motor1", so the element counts as used by Tag A. The
    // trigger also names "Motor1" but gives no element row.
    EXPECT_EQ(details("Motor1.Speed", udt_tags), "AB Tag A (UDT element)-");
    EXPECT_EQ(details("Motor1[2]", udt_tags), "AB Tag A (UDT element)-");
    // "Motor10" starts with the instance's name, but an element needs "." or "[" right after it.
    EXPECT_EQ(details("Motor10", udt_tags), "");
    // Where a tag bears the instance's name, the transfer names that tag.
    EXPECT_EQ(details("Motor1.Speed", json_parse(QByteArray(R"([{"name": "Motor1"}])")).as_list()), "");
    // An element rename leaves the instance name as it was.
    EXPECT_EQ(rename_data_transfer_references(transfers, "Motor1.Speed", "X"), 0);
    // The seven places are Tag B of the first transfer and both sides of the other three: 1 + 2 +
    // 2 + 2.
    EXPECT_EQ(rename_data_transfer_references(transfers, "M", "N"), 7);
}

TEST(ReferenceSearch, RenamedMapKeyGoesLastOrTakesTheNewKeysPlace)
{
    // "New" is not in the map yet, so the old entry is removed and its value 2 is added at the
    // end. The other keys keep their order.
    Dict d{{"A", 1}, {"Old", 2}, {"B", 3}};
    EXPECT_TRUE(rename_dict_key(d, "Old", "New"));
    EXPECT_EQ(d.keys(), (QStringList{"A", "B", "New"}));
    EXPECT_EQ(d.get(u"New"), Value(2));
    // Here "New" already exists: it keeps its first place but takes the value 2 from "Old".
    // Replacing one tag by another works the other way round for descriptions and decimals, where
    // the new tag's own entry stays.
    Dict both{{"New", 1}, {"Old", 2}, {"B", 3}};
    EXPECT_TRUE(rename_dict_key(both, "Old", "New"));
    EXPECT_EQ(both.keys(), (QStringList{"New", "B"}));
    EXPECT_EQ(both.get(u"New"), Value(2));
    // "Old" is gone after the first call, and the false result lets callers count only real
    // changes.
    EXPECT_FALSE(rename_dict_key(both, "Old", "New"));
}

TEST(ReferenceSearch, ScopeStoresAnAbsentListBeforeTakingIt)
{
    ProjectDocument doc = every_place();
    // The stored value is null, not an empty list, so the scope has no list to share until it has
    // put one into the document.
    doc.set(u"ladder_routines", Value());
    ReferenceScope scope = reference_scope(doc);
    // The entry is added through the scope and read back through the document. If the scope had
    // made a list of its own without storing it, this append would be lost.
    scope.ladder_routines.append(Value(Dict{{"name", "L"}}));
    EXPECT_EQ(doc.list(u"ladder_routines").size(), 1);
    // A second scope must get the very list that the first one stored. Equal content would not be
    // enough for edits to reach both.
    EXPECT_TRUE(reference_scope(doc).ladder_routines.same_object(scope.ladder_routines));
    // Something that is no list stays as it was stored.
    doc.set(u"recipes", Value("not a list"));
    // The scope gets an empty list for a value of another type, and that list is not stored, since
    // the document still gives back the text.
    EXPECT_TRUE(reference_scope(doc).recipes.empty());
    EXPECT_EQ(doc.get(u"recipes"), Value("not a list"));
}

TEST(ReferenceSearch, EveryTargetIsOneTheJumpTakes)
{
    ProjectDocument doc = every_place();
    // The kinds the window's jump opens, each with the ids it reads.
    const std::map<QString, QStringList> kinds = {
        {"screen_widget", {"kind", "screen_id", "widget_id"}},
        {"dialog_widget", {"kind", "dialog_id", "widget_id"}},
        {"master_widget", {"kind", "master_id", "widget_id"}},
        {"sequence", {"kind", "sequence_id", "step_number"}},
        {"routine", {"kind", "routine_id", "line"}},
        {"ladder", {"kind", "ladder_id"}},
        {"recipe", {"kind", "recipe_id"}},
        {"data_logging", {"kind", "data_log_id"}},
        {"data_transfer", {"kind", "transfer_id"}},
        {"sql_cell_access", {"kind", "cell_id"}},
        {"report", {"kind", "report_id", "widget_id"}},
        {"device", {"kind", "device_id"}},
    };
    const List rows = find_all_references(reference_scope(doc), QStringLiteral("X"));
    for (const Value& row : rows) {
        // Key order is part of this check, so a row always starts with its category and ends with
        // the write flag.
        EXPECT_EQ(row.as_dict().keys(), (QStringList{"category", "location", "detail", "target", "destructive"}));
        const Dict target = row.as_dict().get(u"target").as_dict();
        const auto it = kinds.find(str(Value(target), u"kind"));
        // The test has to stop on an unknown kind, because the next check reads through the
        // iterator.
        ASSERT_NE(it, kinds.end()) << row_text(row);
        // The keys must match exactly and in order. An id that does not apply, such as the widget
        // of a dialog's auto-open tag, is present with a null value and not left out.
        EXPECT_EQ(target.keys(), it->second) << row_text(row);
    }
}

TEST(WholeToken, TokenWriteAndReplaceRules)
{
    // The first flag says whether the name stands in the text as a whole token, the second whether
    // the text also assigns to it. In this table a write never occurs without a token.
    struct Case {
        const char* text;
        const char* name;
        bool token;
        bool writes;
    };
    // Names are case-sensitive, and letters, digits, "." and ":" next to a name make it part of a
    // longer one. A "[" does not: "Arr" is a token in "Arr[2] := 5;" but not the thing written. An
    // assignment needs ":=" on the same line as the name, which may stand anywhere in that line,
    // even as a named input of a call. "$" and "\" in a name have no special meaning.
    const Case cases[] = {
        {"Motor := 1;", "Motor", true, true},
        // ":=" right after a name ends it, though ":" alone joins.
        {"Motor:=1;", "Motor", true, true},
        {"Motor:X := 1;", "Motor", false, false},
        {"Motor2 := 1;", "Motor", false, false},
        {"Speed := Motor;", "Motor", true, false},
        {"motor := 1;", "Motor", false, false},
        {"x := Motor.Speed;", "Motor", false, false},
        {"Press1:Motor := 1;", "Motor", false, false},
        {"Press1:Motor := 1;", "Press1:Motor", true, true},
        {"Motor:X", "Motor", false, false},
        {"(Motor) + NOT Motor+1", "Motor", true, false},
        {"Tank.Level := 5;", "Tank.Level", true, true},
        {"Tank.Level := 5;", "Tank", false, false},
        {"Arr[2] := 5;", "Arr[2]", true, true},
        {"Arr[2] := 5;", "Arr", true, false},
        {"Arr[3] := 5;", "Arr[2]", false, false},
        {"a := 1;\r\nb := 2;\r\nMotor := 0;\r\n", "Motor", true, true},
        {"x := Motor\n:= 0;", "Motor", true, false},
        {"IF Start THEN Motor := TRUE; END_IF; (* Motor := 0 *)", "Motor", true, true},
        {"T1(IN := Start);", "IN", true, true},
        {"A$ := 1;", "A$", true, true},
        {"Path\\To := 1;", "Path\\To", true, true},
        {"", "Motor", false, false},
        {"Motor := 1;", "", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(token_in_text(text, name), c.token) << c.text << " / " << c.name;
        EXPECT_EQ(writes_tag(text, name), c.writes) << c.text << " / " << c.name;
    }
    struct Replace {
        const char* text;
        const char* old_name;
        const char* new_name;
        const char* expected;
    };
    // The new name goes in as it is: the "\1" and "$0" in the second row must not be read as
    // references to matched text. Neighbours such as "Arr11" and "MotorMotor" stay, line ends are
    // kept, and an empty old name gives the text back unchanged.
    const Replace replaces[] = {
        {"Motor := Motor2 + Motor.Speed; X := Dev:Motor;", "Motor", "Pump", "Pump := Motor2 + Motor.Speed; X := Dev:Motor;"},
        {"Arr[1] := Arr11 + Arr[1];", "Arr[1]", "B\\1$0", "B\\1$0 := Arr11 + B\\1$0;"},
        {"MotorMotor Motor", "Motor", "M", "MotorMotor M"},
        {"Motor:=Motor+1;", "Motor", "P", "P:=P+1;"},
        {"a\r\nMotor\r\n", "Motor", "P", "a\r\nP\r\n"},
        {"", "Motor", "P", ""},
        {"Motor", "", "P", "Motor"},
    };
    for (const Replace& r : replaces)
        EXPECT_EQ(replace_token(QString::fromUtf8(r.text), QString::fromUtf8(r.old_name), QString::fromUtf8(r.new_name))
                      .toStdString(),
                  r.expected)
            << r.text;
}

TEST(TagReferences, ATagOnlyALadderCoilWritesIsReportedWithItsRung)
{
    // Two rungs without outputs come first, so the coil sits at index 2 and must be reported as
    // rung 3. The raw start condition names both tags, which shows that one text can serve several
    // names.
    ProjectDocument doc = load_project_document(QByteArray(R"({"screens": [{"screen_id": 1, "name": "Main"}], "ladder_routines": [{"ladder_id": 1, "name": "Main",
        "rungs": [{"outputs": []}, {"outputs": []}, {"condition": {"type": "series", "items": []},
                   "outputs": [{"type": "coil", "tag": "Pump"}]}]}],
        "sequences": [{"name": "S", "start_condition": [{"raw_st": "Pump OR Valve"}]}]})"),
                                                QStringLiteral("P.hmi"))
                                .document;
    ReferenceScanSource source;
    // The source holds only a pointer, so the document has to outlive the scan.
    source.doc = &doc;
    // The places only the search knows are added as an extra area. Both reports expected below,
    // the raw start condition and the ladder coil, come from it.
    source.extra_areas.push_back(&search_only_references);
    const TagReferenceMap refs = find_tag_references({"Pump", "Valve", "Idle"}, source);
    // "Idle" is used nowhere and must be missing from the map altogether, not present with an
    // empty list.
    ASSERT_EQ(refs.size(), 2u);
    // The entries are told apart by name, so the test does not depend on the order of the map.
    // Within a list the order does matter: sequences come before ladder routines.
    for (const auto& [name, list] : refs) {
        if (name == u"Pump")
            EXPECT_EQ(list, (QStringList{"Sequence \"S\": Start Condition (Raw ST)",
                                         "Ladder Routine \"Main\": rung 3: coil"}));
        else
            EXPECT_EQ(list, (QStringList{"Sequence \"S\": Start Condition (Raw ST)"}));
    }
}

TEST(TagReferences, SearchOnlyPlacesOfManyNamesComeFromTheirPlaces)
{
    // The fixture mixes tag fields with raw texts for the same names. It also has a step numbered
    // "Override 1" next to a real step override, so that the two kinds of label can be told apart
    // in the result.
    ProjectDocument doc = load_project_document(QByteArray(R"({"screens": [{"screen_id": 1, "name": "Main"}],
        "sequences": [{"sequence_id": 1, "name": "S",
          "start_condition": [{"tag1": "Motor"}, {"raw_st": "Arr[2] := Motor; Motor.Speed"}],
          "steps": [{"step_number": "Override 1", "time_tag": "Motor", "on_activate": [{"raw_st": "Pump := 1;"}]}],
          "step_overrides": [{"trigger": [{"tag1": "Valve"}, {"raw_st": "Valve"}]}],
          "watch_tags": ["Valve", "Idle2", "Valve"]}],
        "logic_routines": [{"routine_id": 1, "name": "A", "source": "v := 1;", "var_bindings": {"v": "Motor"},
          "auto_alarm_source": {"target_tag": "Pump", "alarms": []}}],
        "ladder_routines": [{"ladder_id": 1, "name": "L",
          "rungs": [{"condition": {"type": "raw", "text": "Arr AND Motor"}, "outputs": [{"type": "coil", "tag": "Motor"}]}],
          "auto_output_source": {"system_tags": {"comm1": "Valve"}}}]})"),
                                                QStringLiteral("P.hmi"))
                                .document;
    // All names are given at once and each place is read for all of them. "Speed" and "Idle" are
    // there to be missed: the texts hold only "Motor.Speed" and "Idle2", which are other names.
    ReferenceCollector refs(QSet<QString>{"Motor", "Arr[2]", "Arr", "Motor.Speed", "Speed", "Pump", "Valve", "Idle"});
    search_only_references(doc, refs);
    // The result is moved into a sorted map so that it can be compared as a whole, whatever order
    // the collector returns.
    std::map<QString, QStringList> got;
    for (auto& [name, list] : refs.take())
        got[name] = list;
    // Tag fields of steps and terms and routine bindings are the scan's own
    // places: a step whose number reads like an override adds nothing here.
    const QString start = QStringLiteral("Sequence \"S\": Start Condition (Raw ST)");
    // A place is listed once per name: "Valve" stands twice in the watch list but gives one Watch
    // Window line, and the rung that has "Motor" in its condition and its coil gives one line with
    // both parts. "Arr" is found in "Arr[2]" as well, since the index does not join the name. The
    // trigger's tag field and its raw text remain two separate lines.
    const std::map<QString, QStringList> expected = {
        {"Motor", {start, "Ladder Routine \"L\": rung 1: raw condition, coil"}},
        {"Arr[2]", {start}},
        {"Arr", {start, "Ladder Routine \"L\": rung 1: raw condition"}},
        {"Motor.Speed", {start}},
        {"Pump", {"Sequence \"S\": Step Override 1: ON ACTIVATE (Raw ST)",
                  "Logic Routine \"A\": generator settings: auto_alarm_source.target_tag"}},
        {"Valve", {"Sequence \"S\": Step Override 1 trigger", "Sequence \"S\": Step Override 1 trigger (Raw ST)",
                   "Sequence \"S\": Watch Window",
                   "Ladder Routine \"L\": generator settings: auto_output_source.system_tags.comm1"}},
    };
    // Comparing the whole map also proves what is absent: no line for the start condition's tag
    // field, the step's time tag or the routine's binding, although all three name "Motor".
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace hmi
