// The operation rows of attachments, screens, recipes, data logs, to-do
// marks and alarm regeneration.
#include "ai_workspace/workspace_operations.h"

namespace hmi::ai_workspace {

namespace {

// The first element that is not a text throws invalid_argument naming the key, so a list such as
// ["A", 3] is refused whole, before the workspace method behind the operation is called.
QStringList text_list_argument(const Dict& args, QStringView key)
{
    QStringList out;
    for (const Value& v : list_argument(args, key)) {
        if (!v.is_string())
            throw std::invalid_argument(key.toString().toStdString() + " must be a list of texts");
        out.append(v.as_string());
    }
    return out;
}

}  // namespace

// Each row pairs an operation name and its parameters with a lambda that unpacks the arguments and
// calls one Workspace method. The keys a lambda reads must match the parameter names in its row.
std::vector<Operation> screen_and_record_operations()
{
    return {
        {QStringLiteral("view_attachment"), {required("name")}, [](Workspace& ws, const Dict& a) -> OperationResult {
             // The name goes on as the raw value, and the result is returned as it comes, without
             // the Value wrapper of the rows below.
             return ws.view_attachment(a.get(u"name"));
         }},
        {QStringLiteral("set_screen_widgets"),
         {required("screen"), required("widgets"), optional("mode", QStringLiteral("replace"))},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.set_screen_widgets(text_argument(a, u"screen"), list_argument(a, u"widgets"),
                                                text_argument(a, u"mode")));
         }},
        {QStringLiteral("add_screen"), {required("name"), optional("access", Value())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // Only the list itself is read here; add_screen checks that its entries are texts.
             return Value(ws.add_screen(text_argument(a, u"name"), list_argument(a, u"access")));
         }},
        {QStringLiteral("add_recipe"), {required("name"), required("tags"), required("unique_tag")},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.add_recipe(text_argument(a, u"name"), text_list_argument(a, u"tags"),
                                        text_argument(a, u"unique_tag")));
         }},
        {QStringLiteral("add_data_log"),
         {required("name"), required("tags"), required("trigger_tag"), optional("ack_tag", QString())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             return Value(ws.add_data_log(text_argument(a, u"name"), text_list_argument(a, u"tags"),
                                          text_argument(a, u"trigger_tag"), text_argument(a, u"ack_tag")));
         }},
        {QStringLiteral("mark_todo"), {required("index"), optional("done", true), optional("note", QString())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // done goes by truthiness, so it need not be a strict bool.
             return Value(ws.mark_todo(integer_argument(a, u"index"), a.get(u"done").truthy(), text_argument(a, u"note")));
         }},
        {QStringLiteral("regenerate_alarms"), {optional("alarms", Value())},
         [](Workspace& ws, const Dict& a) -> OperationResult {
             // The raw value is handed on, so regenerate_alarms itself has to tell the null
             // default from a given list.
             return Value(ws.regenerate_alarms(a.get(u"alarms")));
         }},
    };
}

}  // namespace hmi::ai_workspace
