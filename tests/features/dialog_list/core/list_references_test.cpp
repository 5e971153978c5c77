/*
 * Checks how a free record id is chosen and how references to a deleted record are cleared, with
 * JSON as input and expected result. The two belong together: a deleted id is free again, so a
 * reference left behind would point at whichever record takes that id next. Clearing works on the
 * records in place, and the tests read the outcome through the handle they passed in.
 */
#include "features/dialog_list/core/list_references.h"

#include "core/json.h"
#include "project/list_ids.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

TEST(ListIds, TheLowestIdNoRecordUses)
{
    struct Case {
        const char* ids;  // JSON list of records
        std::int64_t next;
    };
    // With 1, 2 and 4 taken the gap 3 is used, not 5. An id of 0, the string "1" or no id takes up
    // nothing, so 1 stays free, while 1.0 counts as 1.
    const Case cases[] = {
        {"[]", 1},
        {R"([{"id": 1}, {"id": 2}, {"id": 4}])", 3},
        {R"([{"id": 2}, {"id": 3}])", 1},
        {R"([{"name": "no id"}, {"id": 0}, {"id": "1"}])", 1},
        {R"([{"id": 1.0}, {"id": 2}])", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        EXPECT_EQ(lowest_free_id(json_parse(QByteArray(c.ids)).as_list(), u"id"), c.next);
    }
}

TEST(ListReferences, ADeletedMasterOrDialogIsNamedNoMore)
{
    const List screens = json_parse(QByteArrayLiteral(
        R"([{"name": "A", "master_id": 2}, {"name": "B", "master_id": 1}, {"name": "C"}, {"name": "D", "master_id": 2}])"))
                             .as_list();
    // The result counts the records changed, here A and D. C has no master_id and is not given
    // one.
    EXPECT_EQ(clear_master_references(screens, 2), 2);
    EXPECT_EQ(json_dump(Value(screens), -1),
              QByteArrayLiteral(R"([{"name": "A", "master_id": null}, {"name": "B", "master_id": 1}, {"name": "C"}, )"
                                R"({"name": "D", "master_id": null}])"));

    const Value project = json_parse(QByteArrayLiteral(
        R"({"screens": [{"canvas": {"widgets": [{"type": "PushButton", "target_dialog_id": 3},
                                                {"type": "PushButton", "target_dialog_id": 4}]}}],
            "masters": [{"canvas": {"widgets": [{"type": "Group", "children": [{"target_dialog_id": 3}]}]}}],
            "dialogs": [{"dialog_id": 3, "canvas": {}}]})"));
    // The two hits are a screen's widget and a child inside a group on a master, so the search
    // goes into nested children and beyond the screens.
    EXPECT_EQ(clear_dialog_references(project, 3), 2);
    EXPECT_EQ(clear_dialog_references(project, 3), 0);
    const QByteArray after = json_dump(project, -1);
    // Null, not removed: a push button without the key would read dialog 1.
    EXPECT_FALSE(after.contains(R"("target_dialog_id": 3)")) << after.constData();
    EXPECT_EQ(after.count(R"("target_dialog_id": null)"), 2);
    EXPECT_TRUE(after.contains(R"("target_dialog_id": 4)"));
    EXPECT_TRUE(after.contains(R"("dialog_id": 3)"));  // the dialog's own id is not a reference
}

}  // namespace
}  // namespace hmi
