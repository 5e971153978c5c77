/*
 * Holds the table that maps an operation name to its argument list and to a lambda that calls the
 * matching Workspace method. call_operation finds the row, completes the input through
 * operation_arguments, and hands the completed record to the lambda, which reads each value back
 * through the typed readers. Because the record is completed first, a lambda can ask for its row's
 * arguments without handling absent keys. The key strings in a lambda must match the names in its
 * row, since nothing else ties the two together. The table is built once, on first use, from the
 * row groups.
 */
#include "ai_workspace/workspace_operations.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace hmi::ai_workspace {

namespace {

[[noreturn]] void bad_kind(QStringView key, const char* kind)
{
    throw std::invalid_argument(key.toString().toStdString() + " must be " + kind);
}

}  // namespace

MissingArgument::MissingArgument(const QString& key)
    : std::invalid_argument("missing argument '" + key.toStdString() + "'"), key_(key)
{
}

// Null is tested before the type, so an optional argument with a null default passes as an empty
// text, while a number or a list is refused rather than converted.
QString text_argument(const Dict& args, QStringView key)
{
    const Value v = args.get(key);
    if (v.is_null())
        return QString();
    if (!v.is_string())
        bad_kind(key, "a text");
    return v.as_string();
}

// Only an integer value passes; a text such as "12" is refused, not parsed.
std::int64_t integer_argument(const Dict& args, QStringView key)
{
    const Value v = args.get(key);
    if (v.is_null())
        return 0;
    if (!v.is_int())
        bad_kind(key, "a whole number");
    return v.as_int();
}

List list_argument(const Dict& args, QStringView key)
{
    const Value v = args.get(key);
    if (v.is_null())
        return List();
    if (!v.is_list())
        bad_kind(key, "a list");
    return v.as_list();
}

Dict dict_argument(const Dict& args, QStringView key)
{
    const Value v = args.get(key);
    if (v.is_null())
        return Dict();
    if (!v.is_dict())
        bad_kind(key, "a record");
    return v.as_dict();
}

std::vector<Operation> query_operations()
{
    return {
        {QStringLiteral("project_summary"), {}, [](Workspace& ws, const Dict&) -> OperationResult {
             return Value(ws.project_summary());
         }},
        {QStringLiteral("list_tags"),
         {optional("group", QString()), optional("contains", QString()), optional("limit", 400)},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             const std::int64_t limit = integer_argument(a, u"limit");
             // list_tags takes an int, so the 64-bit value is clamped before the cast: 5000000000
             // becomes 2147483647 instead of a wrapped number.
             const int bounded = static_cast<int>(std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX));
             return Value(texts(ws.list_tags(text_argument(a, u"group"), text_argument(a, u"contains"), bounded)));
         }},
        {QStringLiteral("get_routine"), {required("name")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.get_routine(text_argument(a, u"name")));
         }},
        {QStringLiteral("get_screen"), {required("name")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.get_screen(text_argument(a, u"name")));
         }},
        {QStringLiteral("widget_properties"), {required("widget_type")},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.widget_properties(text_argument(a, u"widget_type")));
         }},
        {QStringLiteral("get_todo"), {}, [](Workspace& ws, const Dict&) -> OperationResult {
             return Value(ws.get_todo());
         }},
        {QStringLiteral("render_screen"), {required("screen")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             return ws.render_screen(text_argument(a, u"screen"));
         }},
    };
}

std::vector<Operation> tag_and_routine_operations()
{
    return {
        {QStringLiteral("add_tags"), {required("tags")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.add_tags(list_argument(a, u"tags")));
         }},
        {QStringLiteral("write_routine"),
         {required("name"), required("source"), optional("call_before", QStringLiteral("Output_Program")),
          optional("bindings", Value())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // The default for bindings is a null Value, which dict_argument turns into an empty
             // record, so write_routine gets a Dict whether or not the input gave one.
             return Value(ws.write_routine(text_argument(a, u"name"), text_argument(a, u"source"),
                                           text_argument(a, u"call_before"), dict_argument(a, u"bindings")));
         }},
    };
}

const std::vector<Operation>& workspace_operations()
{
    // A function-local static is initialised once, even with several threads calling, and is const
    // afterwards. The row pointers that find_operation returns therefore stay valid.
    static const std::vector<Operation> table = [] {
        std::vector<Operation> rows = query_operations();
        // The loop keeps the returned temporary vector alive, so its rows can be moved out instead
        // of copying their names, arguments and functions.
        for (Operation& op : tag_and_routine_operations())
            rows.push_back(std::move(op));
        for (Operation& op : table_device_and_sequence_operations())
            rows.push_back(std::move(op));
        for (Operation& op : screen_and_record_operations())
            rows.push_back(std::move(op));
        for (Operation& op : simulation_operations())
            rows.push_back(std::move(op));
        return rows;
    }();
    return table;
}

// A linear scan with a case-sensitive comparison; were two rows to share a name, the earlier
// group's row would be returned.
const Operation* find_operation(QStringView name)
{
    for (const Operation& op : workspace_operations()) {
        if (op.name == name)
            return &op;
    }
    return nullptr;
}

Dict operation_arguments(const Operation& op, const Dict& input)
{
    Dict out;
    for (const OperationArgument& arg : op.args) {
        // The test is on the pointer, not on the value behind it, so a given value is passed on as
        // it is and its kind is checked later by the typed readers.
        if (const Value* given = input.find(arg.name))
            out.set(arg.name, *given);
        else if (arg.required)
            throw MissingArgument(arg.name);
        else
            out.set(arg.name, arg.def.deep_copy());
    }
    return out;
}

OperationResult call_operation(Workspace& ws, QStringView name, const Dict& input)
{
    const Operation* op = find_operation(name);
    if (!op)
        throw std::invalid_argument("no workspace operation " + name.toString().toStdString());
    return op->call(ws, operation_arguments(*op, input));
}

}  // namespace hmi::ai_workspace
