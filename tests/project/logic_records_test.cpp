/*
 * Feeds lists parsed from JSON to the makers of new logic records. Where a whole record matters,
 * its one-line dump is compared as text, so ids, names, template sources and key order are all
 * pinned together.
 */
#include "project/logic_records.h"

#include "core/json.h"

#include <gtest/gtest.h>

using namespace hmi;

// New records take the lowest free id (a record without one blocks nothing)
// and keep their keys in the stored order.
TEST(LogicRecords, NewRecordsTakeTheLowestFreeIdAndTheirTemplates)
{
    const List routines = json_parse(QByteArray(
        R"([{"routine_id": 1, "is_main": false}, {"routine_id": 2}, {"routine_id": 4}, {"name": "x"}])")).as_list();
    // Ids 1, 2 and 4 are taken, so the gap 3 is used, not 5. is_main comes out true because no
    // stored routine has it true.
    EXPECT_EQ(json_dump(Value(new_routine_record(routines)), -1),
              R"({"routine_id": 3, "name": "Routine3", "is_main": true, "enabled": true, )"
              R"("source": "VAR\n\nEND_VAR\n\nVAR_IN_OUT\n\nEND_VAR\n\n", "var_bindings": {}})");
    const List with_main = json_parse(QByteArray(R"([{"routine_id": 1, "is_main": true}])")).as_list();
    EXPECT_EQ(new_routine_record(with_main).get(u"is_main"), Value(false));

    const List blocks = json_parse(QByteArray(R"([{"fb_id": 1}, {"fb_id": 2}])")).as_list();
    EXPECT_EQ(json_dump(Value(new_function_block_record(blocks)), -1),
              R"({"fb_id": 3, "name": "FB3", "source": "FUNCTION_BLOCK FB3\nVAR_INPUT\n\nEND_VAR\n)"
              R"(VAR_OUTPUT\n\nEND_VAR\nVAR\n\nEND_VAR\n\nEND_FUNCTION_BLOCK"})");

    // The name follows the id alone: id 4 already holds "Type3", and the new record with id 3 is
    // still named Type3.
    const List types = json_parse(QByteArray(R"([{"udt_id": 1}, {"udt_id": 2}, {"udt_id": 4, "name": "Type3"}])"))
                           .as_list();
    EXPECT_EQ(json_dump(Value(new_udt_record(types)), -1),
              R"({"udt_id": 3, "name": "Type3", "source": "TYPE Type3 : STRUCT\n  Member1 : BOOL;\n)"
              R"(END_STRUCT END_TYPE"})");
    EXPECT_EQ(new_udt_record(List()).get(u"udt_id"), Value(1));
}
