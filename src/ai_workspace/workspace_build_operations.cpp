// The operation rows of tag tables, devices, SQL connections and Sequence
// Designer sequences.
#include "ai_workspace/workspace_operations.h"

namespace hmi::ai_workspace {

// Builds the table that connects operation names with Workspace methods. Each row holds a name,
// the accepted arguments with their defaults, and a function that takes the arguments out of the
// map and passes them on in the order the method expects. The keys read in the function must be
// spelled as in the argument list of the same row. The rows do no checking of their own beyond the
// argument helpers; the rules are kept in the Workspace methods.
std::vector<Operation> table_device_and_sequence_operations()
{
    return {
        {QStringLiteral("add_tag_table"),
         {required("layout"), required("count"), optional("udt_type", QString()), optional("group_prefix", QString()),
          optional("members", Value()), optional("group", QString()), optional("member_prefix", QStringLiteral("Op")),
          optional("data_type", QStringLiteral("DINT")), optional("description", QString()),
          optional("retentive", true), optional("initial", Value()), optional("start", 1), optional("digits", 2)},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // Seven of these arguments are texts passed by position, so two of them swapped would
             // still compile. Count, members, initial, start and digits go on as plain Values.
             return Value(ws.add_tag_table(text_argument(a, u"layout"), a.get(u"count"), text_argument(a, u"udt_type"),
                                           text_argument(a, u"group_prefix"), a.get(u"members"),
                                           text_argument(a, u"group"), text_argument(a, u"member_prefix"),
                                           text_argument(a, u"data_type"), text_argument(a, u"description"),
                                           a.get(u"retentive").truthy(), a.get(u"initial"), a.get(u"start"),
                                           a.get(u"digits")));
         }},
        {QStringLiteral("add_device"),
         {required("name"), required("protocol"), optional("address", QString()), optional("fields", Value()),
          optional("unit_id", 1), optional("in_size", 0), optional("out_size", 0)},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // The unit id and the sizes are passed on unconverted, because add_device decides by
             // protocol which of them it reads: the sizes for EtherNet/IP, the unit id for Modbus.
             return Value(ws.add_device(text_argument(a, u"name"), text_argument(a, u"protocol"),
                                        text_argument(a, u"address"), list_argument(a, u"fields"), a.get(u"unit_id"),
                                        a.get(u"in_size"), a.get(u"out_size")));
         }},
        {QStringLiteral("add_sql_connection"),
         {required("name"), required("server"), required("database"), optional("windows_auth", false),
          optional("username", QString())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // windows_auth is read by truthiness; when it is set, add_sql_connection stores an
             // empty user name whatever was given.
             return Value(ws.add_sql_connection(text_argument(a, u"name"), text_argument(a, u"server"),
                                                text_argument(a, u"database"), a.get(u"windows_auth").truthy(),
                                                text_argument(a, u"username")));
         }},
        {QStringLiteral("sequences_in_designer"), {}, [](Workspace& ws, const Dict&) -> OperationResult {
             // The operation takes no arguments, so the map is ignored.
             return Value(ws.sequences_in_designer());
         }},
        {QStringLiteral("delete_sequence"), {required("name")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.delete_sequence(text_argument(a, u"name")));
         }},
        {QStringLiteral("set_sequence"), {required("name"), required("steps"), optional("start_condition", QString())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // The steps go on as a raw Value, so their shape is left to set_sequence.
             return Value(ws.set_sequence(text_argument(a, u"name"), a.get(u"steps"),
                                          text_argument(a, u"start_condition")));
         }},
    };
}

}  // namespace hmi::ai_workspace
