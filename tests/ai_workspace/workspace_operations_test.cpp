// The operation table: names, argument defaults, input kinds, and calls
// that reach the operations.
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

TEST(WorkspaceOperations, TableCompletesInputWithDefaults)
{
    QStringList names;
    for (const Operation& op : workspace_operations())
        names.append(op.name);
    EXPECT_EQ(names, (QStringList{"project_summary", "list_tags", "get_routine", "get_screen", "widget_properties",
                                  "get_todo", "render_screen", "add_tags", "write_routine", "view_attachment",
                                  "set_screen_widgets", "add_screen", "add_recipe", "add_data_log", "mark_todo",
                                  "regenerate_alarms", "simulate"}));

    const Operation* write = find_operation(u"write_routine");
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(json_dump_compact(operation_arguments(*write, Dict{{QStringLiteral("source"), QStringLiteral("x")},
                                                                {QStringLiteral("name"), QStringLiteral("R")},
                                                                {QStringLiteral("extra"), 1}})),
              QByteArray(R"j({"name":"R","source":"x","call_before":"Output_Program","bindings":null})j"));
    try {
        operation_arguments(*write, Dict{{QStringLiteral("name"), QStringLiteral("R")}});
        ADD_FAILURE() << "no refusal";
    } catch (const MissingArgument& e) {
        EXPECT_EQ(e.key(), QStringLiteral("source"));
    }
    EXPECT_EQ(find_operation(u"Write_Routine"), nullptr);
}

TEST(WorkspaceOperations, CallsReachTheWorkspace)
{
    Workspace ws(plant_record());
    const OperationResult tags = call_operation(ws, u"list_tags", Dict{{QStringLiteral("group"), QStringLiteral("STATUS")}});
    EXPECT_EQ(std::get<Value>(tags).as_list().size(), 3);
    const OperationResult added = call_operation(
        ws, u"add_tags", Dict{{QStringLiteral("tags"), List{Dict{{QStringLiteral("name"), QStringLiteral("Extra")}}}}});
    EXPECT_EQ(std::get<Value>(added), Value("Added 1 tags."));
    const OperationResult written = call_operation(
        ws, u"write_routine",
        Dict{{QStringLiteral("name"), QStringLiteral("Uses_Extra")},
             {QStringLiteral("source"), QStringLiteral("VAR_INPUT Extra : BOOL; END_VAR\n")}});
    EXPECT_EQ(std::get<Value>(written).as_dict().get(u"saved"), Value("Uses_Extra"));
    EXPECT_EQ(ws.changes, (QStringList{"added 1 tags", "added routine Uses_Extra"}));

    ws.renderer = [](const Dict&, const QString&) { return QByteArray("\x89PNG"); };
    EXPECT_EQ(std::get<QByteArray>(call_operation(ws, u"render_screen", Dict{{QStringLiteral("screen"), QStringLiteral("Alarms")}})),
              QByteArray("\x89PNG"));

    // Input of the wrong kind is bad input, not a refusal of the operation.
    EXPECT_THROW(call_operation(ws, u"add_tags", Dict{{QStringLiteral("tags"), QStringLiteral("Extra")}}), std::invalid_argument);
    EXPECT_THROW(call_operation(ws, u"get_routine", Dict{{QStringLiteral("name"), 3}}), std::invalid_argument);
    EXPECT_THROW(call_operation(ws, u"add_tags", Dict{{QStringLiteral("tags"), List{QStringLiteral("Extra")}}}),
                 std::invalid_argument);
    EXPECT_THROW(call_operation(ws, u"get_routine", Dict{{QStringLiteral("name"), QStringLiteral("Nope")}}), ToolError);
    EXPECT_EQ(ws.changes.size(), 2);
}

}  // namespace
}  // namespace hmi::ai_workspace::test
