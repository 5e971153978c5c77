// The operation table: names, argument defaults, input kinds, and calls
// that reach the operations.
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"
#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// The table is checked as data here, without a workspace: its names, then how operation_arguments
// turns a caller's Dict into the complete argument set.
TEST(WorkspaceOperations, TableCompletesInputWithDefaults)
{
    QStringList names;
    for (const Operation& op : workspace_operations())
        names.append(op.name);
    // QStringList equality depends on order, so adding, renaming or moving a row in the table has
    // to be matched in this list.
    EXPECT_EQ(names, (QStringList{"project_summary", "list_tags", "get_routine", "get_screen", "widget_properties",
                                  "get_todo", "render_screen", "add_tags", "write_routine", "add_tag_table",
                                  "add_device", "add_sql_connection", "sequences_in_designer", "delete_sequence",
                                  "set_sequence", "view_attachment", "set_screen_widgets", "add_screen", "add_recipe",
                                  "add_data_log", "mark_todo", "regenerate_alarms", "simulate"}));

    const Operation* write = find_operation(u"write_routine");
    // ASSERT and not EXPECT, because write is dereferenced below.
    ASSERT_NE(write, nullptr);
    // The caller gives source before name plus an unknown key. The result comes out in the order
    // name, source, call_before, bindings, without extra and with the two absent arguments filled
    // in. Comparing JSON text makes key order part of the check.
    EXPECT_EQ(json_dump_compact(operation_arguments(*write, Dict{{QStringLiteral("source"), QStringLiteral("x")},
                                                                {QStringLiteral("name"), QStringLiteral("R")},
                                                                {QStringLiteral("extra"), 1}})),
              QByteArray(R"j({"name":"R","source":"x","call_before":"Output_Program","bindings":null})j"));
    try {
        operation_arguments(*write, Dict{{QStringLiteral("name"), QStringLiteral("R")}});
        // Reached only when nothing was thrown. The try block is needed because the test also
        // reads which key was missing.
        ADD_FAILURE() << "no refusal";
    } catch (const MissingArgument& e) {
        EXPECT_EQ(e.key(), QStringLiteral("source"));
    }
    // Lookup is case-sensitive, and a name that is not in the table gives a null pointer.
    EXPECT_EQ(find_operation(u"Write_Routine"), nullptr);
}

// All steps share one workspace, so later steps rely on earlier ones and the change list at the
// end covers the whole test.
TEST(WorkspaceOperations, CallsReachTheWorkspace)
{
    Workspace ws(plant_record());
    // A result holds either a Value or a QByteArray. std::get throws on the other kind, so each of
    // these lines checks the kind as well.
    const OperationResult tags = call_operation(ws, u"list_tags", Dict{{QStringLiteral("group"), QStringLiteral("STATUS")}});
    EXPECT_EQ(std::get<Value>(tags).as_list().size(), 3);
    const OperationResult added = call_operation(
        ws, u"add_tags", Dict{{QStringLiteral("tags"), List{Dict{{QStringLiteral("name"), QStringLiteral("Extra")}}}}});
    EXPECT_EQ(std::get<Value>(added), Value("Added 1 tags."));
    // Must follow add_tags: the input Extra binds by name to the tag added above, and a variable
    // without a match is refused.
    const OperationResult written = call_operation(
        ws, u"write_routine",
        Dict{{QStringLiteral("name"), QStringLiteral("Uses_Extra")},
             {QStringLiteral("source"), QStringLiteral("VAR_INPUT Extra : BOOL; END_VAR\n")}});
    EXPECT_EQ(std::get<Value>(written).as_dict().get(u"saved"), Value("Uses_Extra"));
    // list_tags leaves no entry; only the two calls that altered the project do.
    EXPECT_EQ(ws.changes, (QStringList{"added 1 tags", "added routine Uses_Extra"}));

    // The renderer is a replaceable function, so a stub returning fixed bytes is enough to show
    // that they come back unaltered.
    ws.renderer = [](const Dict&, const QString&) { return QByteArray("\x89PNG"); };
    EXPECT_EQ(std::get<QByteArray>(call_operation(ws, u"render_screen", Dict{{QStringLiteral("screen"), QStringLiteral("Alarms")}})),
              QByteArray("\x89PNG"));

    // Input of the wrong kind is bad input, not a refusal of the operation.
    EXPECT_THROW(call_operation(ws, u"add_tags", Dict{{QStringLiteral("tags"), QStringLiteral("Extra")}}), std::invalid_argument);
    EXPECT_THROW(call_operation(ws, u"get_routine", Dict{{QStringLiteral("name"), 3}}), std::invalid_argument);
    // The list itself is the right kind here, but its element is text instead of a Dict, so
    // elements are checked too.
    EXPECT_THROW(call_operation(ws, u"add_tags", Dict{{QStringLiteral("tags"), List{QStringLiteral("Extra")}}}),
                 std::invalid_argument);
    // A well-formed name that matches no routine is a refusal, hence the other exception type.
    EXPECT_THROW(call_operation(ws, u"get_routine", Dict{{QStringLiteral("name"), QStringLiteral("Nope")}}), ToolError);
    // Still the two entries from above: neither the rendering nor the four failed calls added one.
    EXPECT_EQ(ws.changes.size(), 2);
}

TEST(WorkspaceOperations, TableDeviceAndSequenceRowsTakeTheirDefaults)
{
    Workspace ws(plant_record());
    // count as a float and start as a text of digits are read as int() reads them.
    const OperationResult table = call_operation(
        ws, u"add_tag_table",
        Dict{{QStringLiteral("layout"), QStringLiteral("members")}, {QStringLiteral("count"), 2.9},
             {QStringLiteral("group"), QStringLiteral("Delays")}, {QStringLiteral("start"), QStringLiteral("7")}});
    // 2.9 is cut to 2 and "7" becomes 7, so the table has elements 7 and 8.
    EXPECT_EQ(std::get<Value>(table).as_dict().get(u"table"), Value("Delays.Op_07..08"));
    // The call gives neither retentive nor a data type, so both values checked here are defaults.
    EXPECT_TRUE(flag(tag_of(ws, QStringLiteral("Delays.Op_08")), u"retentive"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Delays.Op_08")), u"data_type"), QStringLiteral("DINT"));
    const OperationResult device = call_operation(
        ws, u"add_device", Dict{{QStringLiteral("name"), QStringLiteral("Remote")}, {QStringLiteral("protocol"), QStringLiteral("modbus_tcp")}});
    EXPECT_EQ(std::get<Value>(device).as_dict().get(u"protocol"), Value("modbus_tcp"));
    // The new device follows the one at index 0. Its host was not passed either.
    EXPECT_EQ(str(list_of(ws.p, u"device_io_modules")[1].as_dict().get(u"connection"), u"host"),
              QStringLiteral("192.168.1.10"));
    EXPECT_EQ(std::get<Value>(call_operation(ws, u"sequences_in_designer", Dict())), Value(false));
    call_operation(ws, u"add_sql_connection",
                   Dict{{QStringLiteral("name"), QStringLiteral("MES")}, {QStringLiteral("server"), QStringLiteral("db")},
                        {QStringLiteral("database"), QStringLiteral("mes")}, {QStringLiteral("username"), QStringLiteral("u")}});
    // The argument is called username, but the record stores it as user, under the connection's
    // name.
    EXPECT_EQ(str(dict_of(dict_of(ws.p, u"sql_connections"), u"MES"), u"user"), QStringLiteral("u"));

    // Taken after the successful calls, so the final check does not depend on how many entries
    // they wrote.
    const qsizetype logged = ws.changes.size();
    EXPECT_THROW(call_operation(ws, u"add_tag_table",
                                Dict{{QStringLiteral("layout"), QStringLiteral("members")}, {QStringLiteral("count"), QStringLiteral("two")}}),
                 std::invalid_argument);
    // The bad length sits inside an element of fields, so nested numbers are converted, and
    // refused, before the device is logged.
    EXPECT_THROW(call_operation(ws, u"add_device",
                                Dict{{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("protocol"), QStringLiteral("modbus_tcp")},
                                     {QStringLiteral("fields"), List{Dict{{QStringLiteral("name"), QStringLiteral("F")}, {QStringLiteral("length"), QStringLiteral("x")}}}}}),
                 std::invalid_argument);
    EXPECT_THROW(call_operation(ws, u"set_sequence", Dict{{QStringLiteral("name"), QStringLiteral("S")}}), MissingArgument);
    EXPECT_EQ(ws.changes.size(), logged);
}

}  // namespace
}  // namespace hmi::ai_workspace::test
