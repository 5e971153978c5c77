// The edits of data log entries made by the manager and the configuration
// dialog: creating entries, renaming, and the Tags to Log operations as one
// table of start record, operation and expected record.
#include "features/datalog/core/log_entry_edits.h"

#include "core/json.h"
#include "core/record.h"
#include "project/project_document.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace hmi;
using namespace hmi::log_entry;

// A start record with three tags: B carries a description, decimals and the
// unique mark.
Dict start_entry()
{
    // The record starts from the full defaults, so the fields a case never names are present as
    // they are in a real entry. All extras sit on B, the middle row, so an edit that disturbs the
    // wrong tag shows up in the expected record.
    Dict e = make_record(data_log_defaults());
    e.set("tags", List{Value(QString("A")), Value(QString("B")), Value(QString("C"))});
    e.set("tag_descriptions", Dict{{"B", QString("Batch")}});
    e.set("tag_decimals", Dict{{"B", 2}});
    e.set("unique_tag", QString("B"));
    return e;
}

// One row of the table: an edit and the whole tag state expected after it. A refused edit is
// written as the start state with changed false, so a row proves both the refusal and that nothing
// was touched on the way.
struct Case {
    const char* name;
    // Takes the entry by reference and edits it in place. Setters whose result is not used are
    // wrapped to return true, so for those rows only the expected record tells whether the edit
    // worked.
    std::function<bool(Dict&)> op;  // returns whether the entry was written
    QStringList tags;
    const char* descriptions;  // JSON of tag_descriptions
    const char* decimals;
    // The empty string stands for an entry with no unique tag.
    const char* unique;
    bool changed;
};

// The sub-record at key equals the JSON text (dict equality: order aside).
bool holds(const Dict& entry, const char* key, const char* json)
{
    // Both sides are compared as whole values, so a leftover key of a removed or replaced tag
    // fails as surely as a missing one. The text {} therefore demands an emptied dict.
    return Value(dict_of(entry, QString::fromUtf8(key))) == json_parse(QByteArray(json));
}

TEST(LogEntryEdits, TagsToLogOperations)
{
    // Positions count from 0 and the start order is A, B, C. Inserting at 99 lands at the end,
    // index 3, while deleting rows 0, 1 and 7 ignores 7 and leaves C. Deleting B also drops its
    // description, decimals and mark, whereas replacing B by X hands all three to X. Decimals 0 is
    // a stored value; -1 means Full and removes the key.
    const std::vector<Case> table{
        {"add with a skip", [](Dict& e) { return !add_tags(e, {"D", "A", "E"}).added.empty(); },
         {"A", "B", "C", "D", "E"}, R"({"B": "Batch"})", R"({"B": 2})", "B", true},
        {"add of listed names only", [](Dict& e) { return !add_tags(e, {"C", "A"}).added.empty(); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"insert above row 1", [](Dict& e) { return insert_tag(e, 1, "D"); },
         {"A", "D", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", true},
        {"insert past the end clamps", [](Dict& e) { return insert_tag(e, 99, "D"); },
         {"A", "B", "C", "D"}, R"({"B": "Batch"})", R"({"B": 2})", "B", true},
        {"insert of a listed name", [](Dict& e) { return insert_tag(e, 0, "C"); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"replace moves description, decimals, mark",
         [](Dict& e) { return replace_tag(e, 1, "X") == ReplaceOutcome::Replaced; },
         {"A", "X", "C"}, R"({"X": "Batch"})", R"({"X": 2})", "X", true},
        {"replace by itself", [](Dict& e) { return replace_tag(e, 1, "B") == ReplaceOutcome::Replaced; },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"replace by a listed name",
         [](Dict& e) { return replace_tag(e, 0, "C") == ReplaceOutcome::Replaced; },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"duplicate copies all but the mark", [](Dict& e) { return duplicate_tag(e, "B", "Y"); },
         {"A", "B", "C", "Y"}, R"({"B": "Batch", "Y": "Batch"})", R"({"B": 2, "Y": 2})", "B", true},
        {"duplicate as a listed name", [](Dict& e) { return duplicate_tag(e, "B", "A"); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"delete the unique row and another", [](Dict& e) { return delete_rows(e, {0, 1, 7}); },
         {"C"}, "{}", "{}", "", true},
        {"delete without a selection", [](Dict& e) { return delete_rows(e, {}); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"reorder", [](Dict& e) { return reorder_tags(e, {"C", "A", "B"}); },
         {"C", "A", "B"}, R"({"B": "Batch"})", R"({"B": 2})", "B", true},
        {"reorder to the same order", [](Dict& e) { return reorder_tags(e, {"A", "B", "C"}); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"description trimmed", [](Dict& e) { set_description(e, "A", "  Air temp "); return true; },
         {"A", "B", "C"}, R"({"B": "Batch", "A": "Air temp"})", R"({"B": 2})", "B", true},
        {"blank description removes", [](Dict& e) { set_description(e, "B", "   "); return true; },
         {"A", "B", "C"}, "{}", R"({"B": 2})", "B", true},
        {"decimals 0 kept, Full removes",
         [](Dict& e) { set_decimals(e, "A", 0); set_decimals(e, "B", -1); return true; },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"A": 0})", "B", true},
        {"tick another unique", [](Dict& e) { return toggle_unique(e, "C", true); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "C", true},
        {"untick a box that is not the unique one", [](Dict& e) { return toggle_unique(e, "A", false); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "B", false},
        {"untick the unique box", [](Dict& e) { return toggle_unique(e, "B", false); },
         {"A", "B", "C"}, R"({"B": "Batch"})", R"({"B": 2})", "", true},
    };
    for (const Case& c : table) {
        // The checks below are shared by every row, so a failure needs the case name to be traced
        // back to its operation.
        SCOPED_TRACE(c.name);
        // A fresh entry per case, since the operations edit in place and one row's result would
        // otherwise be the next row's start.
        Dict e = start_entry();
        // This call performs the edit, so it has to come before the checks that read the entry.
        EXPECT_EQ(c.op(e), c.changed);
        EXPECT_EQ(tag_names(e), c.tags);
        EXPECT_TRUE(holds(e, "tag_descriptions", c.descriptions));
        EXPECT_TRUE(holds(e, "tag_decimals", c.decimals));
        EXPECT_EQ(str(e, u"unique_tag"), QString::fromUtf8(c.unique));
    }
}

TEST(LogEntryEdits, NewEntriesTakeTheLowestFreeIdAndOwnTheirLists)
{
    List entries;
    Dict first = add_entry(entries);
    EXPECT_EQ(integer(first, u"data_log_id"), 1);
    EXPECT_EQ(str(first, u"name"), "Data Log 1");
    // Counts the fields of a new entry, id and name included. Adding or removing a default field
    // means changing this number too.
    EXPECT_EQ(first.size(), 19);
    add_entry(entries);
    add_entry(entries);
    // The ids were 1, 2, 3; removing index 1 frees id 2 and leaves 1 and 3. The entry now at index
    // 1 is the one with id 3, and it is given the name that id 2 would produce.
    entries.remove_at(1);
    entries[1].as_dict().set("name", QString("Data Log 2"));
    Dict again = add_entry(entries);
    EXPECT_EQ(integer(again, u"data_log_id"), 2);
    // The name follows from the id alone: two entries may share a name, as here, but not an id.
    EXPECT_EQ(str(again, u"name"), "Data Log 2");

    List gaps{Value(Dict{{"data_log_id", 2}}), Value(Dict{{"data_log_id", 5}})};
    // Each call also appends its entry to the list. With 2 and 5 taken the first call gets 1, and
    // only because that one is now in the list does the second move on to 3.
    EXPECT_EQ(integer(add_entry(gaps), u"data_log_id"), 1);
    EXPECT_EQ(integer(add_entry(gaps), u"data_log_id"), 3);

    // Edits one new entry and looks at another: if both held the same default list, T would appear
    // in again as well.
    add_tags(first, {"T"});
    EXPECT_TRUE(list_of(again, u"tags").empty());

    rename_entry(again, QString("  Oven \t"));
    EXPECT_EQ(str(again, u"name"), "Oven");
}

}  // namespace
