// Renaming and replacing a tag across the project, and the device tag
// renames, over the fixture that names the tag X once in every place.
#include "features/xref/core/reference_rename.h"

#include "core/json.h"
#include "project/project_document.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi {
namespace {

// A failed open only marks the test as failed and lets it run on. The reader of an unopened file
// then gets empty bytes, so a wrong path shows up twice, here and in the comparison that follows.
QByteArray read_data(const char* name)
{
    QFile f(QStringLiteral(TORNELO_TEST_DATA_DIR "/xref/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Each call parses the fixture anew, so a test can rename inside its document without the next
// test seeing it.
ProjectDocument every_place()
{
    return load_project_document(read_data("every_place.json"), QStringLiteral("Plant.hmi")).document;
}

std::string js(const Value& v)
{
    return json_dump_compact(v).toStdString();
}

std::string counts_text(const Dict& counts)
{
    return json_dump_compact(Value(counts)).toStdString();
}

// The counts are compared as text, so the category order is checked along with the numbers. They
// count places, not search rows: a widget that holds the tag in two fields adds 2.
const char* const EVERY_PLACE_COUNTS =
    R"({"Screen":11,"Dialog":2,"Master Template":1,"Sequence":13,"Logic Routine":6,)"
    R"("Ladder Routine":14,"Recipe":4,"Data Logging":4,"Data Transfer":2,"SQL Cell Access":3,)"
    R"("Report":3,"Device":1,"Screen Navigation Tag":1,"IO Diagnosis Watch List":1})";

List parse_list(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

TEST(RenameCascade, EveryPlaceFollowsAsTheGoldenProjectHoldsIt)
{
    ProjectDocument doc = every_place();
    // The scope is not const here because the rename may write its navigation tag, which is a
    // plain string in the scope. The lists are shared with the document, so their changes arrive
    // there without being stored again.
    ReferenceScope scope = reference_scope(doc);
    const QByteArray before = project_document_bytes(doc);

    const Dict preview = preview_rename_impact(scope, QStringLiteral("X"), QStringLiteral("Y"));
    // Comparing the serialized project shows that the preview gets its counts without writing
    // through the lists the scope shares with the document.
    EXPECT_EQ(project_document_bytes(doc), before) << "the preview changed the project";
    EXPECT_EQ(counts_text(preview), EVERY_PLACE_COUNTS);

    const Dict counts = rename_all_references(scope, QStringLiteral("X"), QStringLiteral("Y"));
    EXPECT_EQ(counts_text(counts), counts_text(preview));
    // The navigation tag is the scope's own copy, so the caller has to store it. Without this step
    // the saved bytes would still carry X in that one field.
    doc.set(u"screen_nav_tag", Value(scope.screen_nav_tag));
    // This is a byte comparison, so key order and number formatting must survive the rename as
    // well as the names.
    EXPECT_EQ(project_document_bytes(doc), read_data("every_place_renamed.json"));
    // Nothing the search finds is left, and a second pass changes nothing.
    EXPECT_TRUE(find_all_references(scope, QStringLiteral("X")).empty());
    // A category with nothing to change is left out of the map instead of being entered with 0, so
    // a second pass gives size 0.
    EXPECT_EQ(rename_all_references(scope, QStringLiteral("X"), QStringLiteral("Y")).size(), 0);
}

TEST(RenameCascade, CategoriesOfTheScopeItself)
{
    ReferenceScope scope;
    scope.screen_nav_tag = QStringLiteral("a");
    scope.io_diagnosis_watch = parse_list(R"(["A", "B", "A"])");
    // This second handle to the list is taken before the rename. It later shows that the entries
    // were rewritten in place and that no new list was put into the scope.
    const List watch = scope.io_diagnosis_watch;
    scope.tags = parse_list(R"([{"name": "A"}, {"name": "A.0", "bit_of_tag": "A"}, {"name": "A.1", "bit_of_tag": "A"},
                              {"name": "B.0", "bit_of_tag": "B"}])");
    // "A" stands twice in the watch list and two tags name it in bit_of_tag, which gives 2 and 2.
    // The navigation tag "a" does not match and so adds no entry.
    const Dict counts = rename_all_references(scope, QStringLiteral("A"), QStringLiteral("C"));
    EXPECT_EQ(counts_text(counts), R"({"IO Diagnosis Watch List":2,"Bit-of-Tag Dependents":2})");
    EXPECT_EQ(scope.screen_nav_tag, "a");  // another case is another name
    EXPECT_TRUE(scope.io_diagnosis_watch.same_object(watch));
    EXPECT_EQ(js(Value(watch)), R"(["C","B","C"])");
    EXPECT_EQ(str(scope.tags[0], u"name"), "A");  // the tag's own entry is the tag browser's
    EXPECT_EQ(str(scope.tags[3], u"bit_of_tag"), "B");
    // An empty scope and a name nothing holds: an empty map.
    ReferenceScope empty;
    EXPECT_TRUE(rename_all_references(empty, QStringLiteral("A"), QStringLiteral("C")).empty());
}

TEST(RenameCascade, BatchCountsAddUpInFirstOccurrenceOrder)
{
    // A pair is dropped when both names are equal or either one is empty, so two of these five
    // remain, in their given order.
    EXPECT_EQ(cascade_pairs({{"A", "B"}, {"Same", "Same"}, {"", "E"}, {"F", ""}, {"C", "D"}}),
              (RenameMap{{"A", "B"}, {"C", "D"}}));
    Dict total;
    add_counts(total, Dict{{"Screen", 2}, {"Recipe", 1}});
    // Screen is already in the total, so it becomes 2 + 3 = 5 and keeps its first place, while the
    // new Sequence goes to the end. The sum is 5 + 1 + 4 = 10.
    add_counts(total, Dict{{"Sequence", 4}, {"Screen", 3}});
    EXPECT_EQ(counts_text(total), R"({"Screen":5,"Recipe":1,"Sequence":4})");
    EXPECT_EQ(total_count(total), 10);
}

TEST(RenameCascade, AFaultInTheLastCategoryFailsTheCopyOnly)
{
    ProjectDocument doc = every_place();
    const ReferenceScope scope = reference_scope(doc);
    const QByteArray before = project_document_bytes(doc);
    std::vector<RenameCategory> faulty = rename_categories();
    // Only the last category throws, so the ones before it have had their turn by then. Unchanged
    // project bytes therefore mean that their edits went to a copy.
    faulty.back().rename = [](ReferenceScope&, const QString&, const QString&) -> int {
        throw std::runtime_error("malformed tag record");
    };
    EXPECT_THROW(preview_rename_impact(scope, QStringLiteral("X"), QStringLiteral("Y"), faulty), std::runtime_error);
    EXPECT_THROW(preview_replace_impact(scope, QStringLiteral("X"), QStringLiteral("Other"), faulty),
                 std::runtime_error);
    EXPECT_EQ(project_document_bytes(doc), before);
}

TEST(ReplaceTag, PointsReferencesAtAnotherTagAndKeepsItsEntries)
{
    ReferenceScope scope;
    // Old and New both exist and stand side by side in several lists and maps, so pointing Old at
    // New creates duplicates that the replace has to resolve. The "steps" text further down stands
    // where a list is expected and must not stop the sequence's watch tags from being handled.
    scope.tags = parse_list(R"([{"name": "Old"}, {"name": "New"}, {"name": "Old.0", "bit_of_tag": "Old"}])");
    scope.recipes = parse_list(R"([{"name": "R", "tags": ["Old", "B", "New"],
                                   "tag_descriptions": {"Old": "old one", "New": "new one"}},
                                  {"name": "R2", "tags": ["Old"], "tag_descriptions": {"Old": "moves"}}])");
    scope.data_logging_configs =
        parse_list(R"([{"name": "L", "tags": ["New", "Old"], "tag_decimals": {"Old": 1, "New": 3}}])");
    scope.sequences = parse_list(R"([{"name": "S", "watch_tags": ["Old", "New"], "steps": "no list"}])");
    scope.io_diagnosis_watch = parse_list(R"(["B", "New", "Old"])");
    scope.screen_nav_tag = QStringLiteral("Old");
    const List recipe_tags = list_of(scope.recipes[0], u"tags");

    const Dict preview = preview_replace_impact(scope, QStringLiteral("Old"), QStringLiteral("New"));
    const Dict counts = replace_all_references(scope, QStringLiteral("Old"), QStringLiteral("New"));
    // Recipe counts 3: one list entry in R, then one list entry and one map key in R2. R's "Old"
    // description is not counted, because "New" already has one, and the same goes for the
    // decimals in Data Logging.
    EXPECT_EQ(counts_text(counts), counts_text(preview));
    // Counted before the de-duplication; no bit tag is re-pointed.
    EXPECT_EQ(counts_text(counts), R"({"Sequence":1,"Recipe":3,"Data Logging":1,)"
                                   R"("Screen Navigation Tag":1,"IO Diagnosis Watch List":1})");
    // The list first becomes New, B, New and then loses the later duplicate, so New ends up in the
    // place Old had.
    EXPECT_EQ(js(Value(recipe_tags)), R"(["New","B"])");
    EXPECT_TRUE(list_of(scope.recipes[0], u"tags").same_object(recipe_tags));
    // Where both keys exist, the entry of the new tag wins and the old one is dropped. In R2 there
    // is no such entry, so the old text moves to the new key.
    EXPECT_EQ(js(Value(dict_of(scope.recipes[0], u"tag_descriptions"))), R"({"New":"new one"})");
    EXPECT_EQ(js(Value(dict_of(scope.recipes[1], u"tag_descriptions"))), R"({"New":"moves"})");
    EXPECT_EQ(js(scope.data_logging_configs[0]),
              R"({"name":"L","tags":["New"],"tag_decimals":{"New":3}})");
    EXPECT_EQ(js(Value(list_of(scope.sequences[0], u"watch_tags"))), R"(["New"])");
    EXPECT_EQ(js(Value(scope.io_diagnosis_watch)), R"(["B","New"])");
    EXPECT_EQ(scope.screen_nav_tag, "New");
    // The tag list is left alone, including the bit tag's link to "Old". A rename does follow such
    // links.
    EXPECT_EQ(js(Value(scope.tags)),
              R"([{"name":"Old"},{"name":"New"},{"name":"Old.0","bit_of_tag":"Old"}])");
}

TEST(ReplaceTag, EqualOrEmptyNamesChangeNothing)
{
    ProjectDocument doc = every_place();
    ReferenceScope scope = reference_scope(doc);
    const QByteArray before = project_document_bytes(doc);
    // The pairs cover equal names, an empty old name and an empty new name. Each must give an
    // empty map from the preview and from the replace itself.
    for (const auto& [o, n] : std::vector<std::pair<QString, QString>>{{"X", "X"}, {"", "X"}, {"X", ""}}) {
        EXPECT_TRUE(preview_replace_impact(scope, o, n).empty());
        EXPECT_TRUE(replace_all_references(scope, o, n).empty());
    }
    EXPECT_EQ(project_document_bytes(doc), before);
}

TEST(ReplaceTag, DedupeKeepsFirstOccurrencesInTheSameList)
{
    const List l = parse_list(R"(["A", "B", "A", "C", "B"])");
    // The list is wrapped in a Value that shares it, so the result can be read back through the
    // first handle.
    dedupe_in_place(Value(l));
    EXPECT_EQ(js(Value(l)), R"(["A","B","C"])");
    dedupe_in_place(Value());  // not a list: nothing
}

TEST(DeviceRename, PrefixesAndOwnership)
{
    // The device's tags come as its name with ":" or its sanitized name with "." in front. "Speed"
    // and the record without a name carry neither prefix. The last two have a matching prefix but
    // belong to another device or to none, so they must appear in no result.
    const List tags = parse_list(R"([
        {"name": "Pump 1:Speed", "device_id": "dev_00000001"},
        {"name": "Pump_1.Speed", "device_id": "dev_00000001"},
        {"name": "Pump_1.", "device_id": "dev_00000001"},
        {"name": "Speed", "device_id": "dev_00000001"},
        {"device_id": "dev_00000001"},
        {"name": "Pump 1:Flow", "device_id": "dev_00000002"},
        {"name": "Pump 1:Level"}])");
    struct Case {
        const char* new_name;
        RenameMap mapping;
    };
    // Unchanged names stay in the mapping as equal pairs. "###" leaves nothing usable for the dot
    // form, which then takes "Device", while the colon form keeps "###" as typed.
    const std::vector<Case> cases = {
        {"Line A", {{"Pump 1:Speed", "Line A:Speed"}, {"Pump_1.Speed", "Line_A.Speed"}, {"Pump_1.", "Line_A."}}},
        // Both names sanitize alike: the dot-form tags keep their names.
        {"Pump-1", {{"Pump 1:Speed", "Pump-1:Speed"}, {"Pump_1.Speed", "Pump_1.Speed"}, {"Pump_1.", "Pump_1."}}},
        {"###", {{"Pump 1:Speed", "###:Speed"}, {"Pump_1.Speed", "Device.Speed"}, {"Pump_1.", "Device."}}},
        {"Pump 1", {{"Pump 1:Speed", "Pump 1:Speed"}, {"Pump_1.Speed", "Pump_1.Speed"}, {"Pump_1.", "Pump_1."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_name);
        const DeviceTagRenames r = rename_device_tags(tags, "dev_00000001", "Pump 1", c.new_name);
        EXPECT_EQ(r.mapping, c.mapping);
        // The review list depends on the old prefixes alone, so it is the same for each new name.
        // The record without a name shows up as an empty string.
        EXPECT_EQ(r.needs_review, (QStringList{"Speed", ""}));
    }
    // An empty old name sanitizes to "Device" and leaves a bare ":" as the colon prefix, so both
    // tags are still recognized.
    const DeviceTagRenames from_empty =
        rename_device_tags(parse_list(R"([{"name": "Device.T", "device_id": "d"}, {"name": ":U", "device_id": "d"}])"),
                           "d", "", "N");
    EXPECT_EQ(from_empty.mapping, (RenameMap{{"Device.T", "N.T"}, {":U", "N:U"}}));
    EXPECT_TRUE(rename_device_tags(List(), "d", "a", "b").mapping.empty());
}

}  // namespace
}  // namespace hmi
