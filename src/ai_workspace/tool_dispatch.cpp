/*
 * Carries out one tool call of the model and turns its result or failure into a ToolOutcome.
 * run_tool() looks the name up in a table built once and hands the handler a Call with the
 * workspace, the input and the callbacks. Most handlers are made by row(), which picks and renames
 * input keys and runs one workspace operation; the others check the input or shape the result
 * themselves. Results are JSON text, plain text or a list of content blocks. Bad input travels as
 * exceptions, which run_tool() turns into error texts the model can act on.
 */
#include "ai_workspace/tool_dispatch.h"

#include "ai_workspace/builder_tools.h"
#include "ai_workspace/sim_runner.h"
#include "ai_workspace/workspace_operations.h"
#include "brief_import/brief_values.h"
#include "core/json.h"
#include "core/pycompat.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace hmi::ai_workspace {

using namespace Qt::Literals::StringLiterals;

namespace {

// Brief keys about its own history, which the model does not need.
constexpr std::array<QStringView, 5> BRIEF_DROPPED{u"revision_history", u"changes_text", u"changes_since_previous",
                                                   u"precedence", u"update_rule"};

// Holds references only and is built by run_tool() for a single call, so a handler must not keep
// it or anything it refers to beyond its return.
struct Call {
    Workspace& ws;
    const Dict& inp;
    const AskUser& ask_user;
    const std::function<bool()>& stop_requested;
};

// How a tool's result becomes content.
enum class Form { Json, Text };

// A JSON record cannot hold raw bytes, so the PNG travels as Base64 text, which makes four
// characters of every three bytes.
Value image_block(const QByteArray& png)
{
    return Value(Dict{{u"type"_s, Value(u"image"_s)},
                      {u"source"_s, Value(Dict{{u"type"_s, Value(u"base64"_s)},
                                               {u"media_type"_s, Value(u"image/png"_s)},
                                               {u"data"_s, Value(QString::fromLatin1(png.toBase64()))}})}});
}

Value text_block(const QString& text)
{
    return Value(Dict{{u"type"_s, Value(u"text"_s)}, {u"text"_s, Value(text)}});
}

// The operation of that name with the input as the tool gives it.
Value operation_content(Workspace& ws, QStringView op, const Dict& args, Form form)
{
    const OperationResult result = call_operation(ws, op, args);
    // An operation gives either a record or image bytes. Bytes here mean that a tool was wired to
    // the wrong kind of operation; the std::logic_error for that is not among the exceptions
    // run_tool() catches, so it reaches the caller instead of the model.
    const Value* v = std::get_if<Value>(&result);
    if (!v)
        throw std::logic_error("operation " + op.toString().toStdString() + " gave no record");
    // A text goes out as it is here; as JSON it would gain quotes and escapes.
    if (form == Form::Text)
        return v->is_string() ? *v : Value(v->to_text());
    return Value(tool_json(*v));
}

// The input with only the keys the tool passes on; a key absent from the
// input stays absent, so the operation's own default holds.
Dict pass(const Dict& inp, std::initializer_list<QStringView> keys)
{
    Dict out;
    for (QStringView key : keys) {
        if (const Value* v = inp.find(key))
            out.set(key.toString(), *v);
    }
    return out;
}

// Only an absent key is missing: a key given as null passes and is left to the handler or the
// operation to judge.
Value required_input(const Dict& inp, QStringView key)
{
    const Value* v = inp.find(key);
    if (!v)
        throw MissingArgument(key.toString());
    return *v;
}

Value get_brief(const Call& c)
{
    // The history keys are left out of a copy, so the workspace's own brief keeps them. The cut
    // applies to the finished JSON text, so a long brief can end in the middle of a record.
    Dict copy;
    for (const auto& [key, value] : c.ws.brief) {
        if (std::find(BRIEF_DROPPED.begin(), BRIEF_DROPPED.end(), key) == BRIEF_DROPPED.end())
            copy.set(key, value);
    }
    return Value(tool_json(Value(copy)).left(BRIEF_CUT));
}

Value list_tags(const Call& c)
{
    // Both filters are always passed, as empty texts when the model gives none. The result is
    // shown as one line of text per tag entry, not as JSON.
    const Dict args{{u"group"_s, c.inp.get(u"group", Value(QString()))},
                    {u"contains"_s, c.inp.get(u"contains", Value(QString()))}};
    const OperationResult result = call_operation(c.ws, u"list_tags", args);
    QStringList lines;
    for (const Value& line : std::get<Value>(result).as_list())
        lines.append(line.to_text());
    return Value(lines.join(u'\n'));
}

Value write_routine(const Call& c)
{
    // Braced lists are evaluated from left to right, so when both fields are missing the model is
    // told about the name first.
    Dict args{{u"name"_s, required_input(c.inp, u"name")}, {u"source"_s, required_input(c.inp, u"source")}};
    const Value before = c.inp.get(u"call_before");
    // An absent, null or empty call_before all become "Output_Program". The bindings key is always
    // passed, as null when the model left it out, unlike in row(), where an absent key stays
    // absent.
    args.set(u"call_before"_s, before.truthy() ? before : Value(u"Output_Program"_s));
    args.set(u"bindings"_s, c.inp.get(u"bindings"));
    return operation_content(c.ws, u"write_routine", args, Form::Json);
}

Value simulate(const Call& c)
{
    const Value steps = required_input(c.inp, u"steps");
    const Value watch = required_input(c.inp, u"watch");
    // Both lists are checked before as_list() is called on them. An absent one is reported as a
    // missing field, one of another type as bad input.
    if (!steps.is_list())
        throw std::invalid_argument("steps must be a list");
    if (!watch.is_list())
        throw std::invalid_argument("watch must be a list");
    // The wall clock is left empty, so the computing-time limit is measured on the real one; only
    // the caller's stop request is passed on.
    SimulateControl control;
    control.stop_requested = c.stop_requested;
    const Dict report =
        c.ws.simulate(steps.as_list(), watch.as_list(), c.inp.get(u"devices_online", Value(true)).truthy(), control);
    return Value(tool_json(Value(report)).left(SIMULATION_CUT));
}

Value render_screen(const Call& c)
{
    // The model calls the field name and the operation calls it screen; asking for it here makes
    // an error use the model's word. This tool cannot go through operation_content(), which
    // refuses image bytes.
    const OperationResult result =
        call_operation(c.ws, u"render_screen", Dict{{u"screen"_s, required_input(c.inp, u"name")}});
    return Value(List{image_block(std::get<QByteArray>(result))});
}

Value view_attachment(const Call& c)
{
    const Workspace::ViewedAttachment viewed = c.ws.view_attachment(required_input(c.inp, u"name"));
    // The text block with the attachment's details comes first, then the picture.
    return Value(List{text_block(tool_json(Value(viewed.info))), image_block(viewed.png)});
}

Value mark_todo(const Call& c)
{
    const Value index = required_input(c.inp, u"index");
    // Only texts, numbers and Booleans are handed to py_int(); null, a list or a record counts as
    // no number at once. So the text "3" is accepted as 3, while null is refused as bad input.
    const std::optional<std::int64_t> n = index.is_string() || index.is_number() || index.is_bool() ? py_int(index)
                                                                                                      : std::nullopt;
    if (!n)
        throw std::invalid_argument("index is not a whole number: " + index.repr().toStdString());
    // Only done and note are copied, each left out if the model left it out; the index is added in
    // its converted form, not as the model wrote it.
    Dict args = pass(c.inp, {u"done", u"note"});
    args.set(u"index"_s, Value(*n));
    return operation_content(c.ws, u"mark_todo", args, Form::Text);
}

Value ask_user(const Call& c)
{
    // Without a callback the call succeeds with a fixed answer, so the model can carry on. This
    // comes before the question is checked, so even a call without a question gets that answer.
    if (!c.ask_user)
        return Value(NO_USER.toString());
    const Value question = required_input(c.inp, u"question");
    if (!question.is_string())
        throw std::invalid_argument("question must be a text");
    QStringList options;
    const Value given = c.inp.get(u"options");
    // Null and an empty list both mean a question without options. In a filled list each entry is
    // turned into text, so a number can serve as an option.
    if (given.truthy()) {
        if (!given.is_list())
            throw std::invalid_argument("options must be a list of texts");
        for (const Value& o : given.as_list())
            options.append(o.to_text());
    }
    return Value(c.ask_user(question.as_string(), options));
}

using Handler = std::function<Value(const Call&)>;

// A tool that is one operation row: the input keys it passes, renamed where
// the row calls them otherwise, and how its result is shown.
Handler row(QStringView op, std::initializer_list<std::pair<QStringView, QStringView>> keys, Form form)
{
    // The initializer list is gone once row() returns, while the handler stays in the table, so
    // the pairs are copied and captured by value.
    std::vector<std::pair<QString, QString>> names;
    for (const auto& [from, to] : keys)
        names.emplace_back(from.toString(), to.toString());
    return [op = op.toString(), names, form](const Call& c) {
        Dict args;
        // Input keys that are not named in the row are dropped. A listed key the model left out is
        // not set, so the operation applies its default or reports the argument as missing.
        for (const auto& [from, to] : names) {
            if (const Value* v = c.inp.find(from))
                args.set(to, *v);
        }
        try {
            return operation_content(c.ws, op, args, form);
        } catch (const MissingArgument& e) {
            // The model is told the key of its own input.
            for (const auto& [from, to] : names) {
                // The operation reports its own argument name: widget_properties without a type
                // fails on widget_type, and the model is told about type. Where both names are
                // equal the exception passes on unchanged.
                if (to == e.key() && from != to)
                    throw MissingArgument(from);
            }
            throw;
        }
    };
}

// The handlers of the tools offered to the model, and only those, so that
// one look-up per call tells whether a name is a tool and what runs it.
const QHash<QString, Handler>& handlers()
{
    // Built on the first call and shared by all later ones, so a handler may keep no state of a
    // single run.
    static const QHash<QString, Handler> table = [] {
        QHash<QString, Handler> all{
            {u"project_summary"_s, row(u"project_summary", {}, Form::Json)},
            {u"get_brief"_s, get_brief},
            {u"get_todo"_s, row(u"get_todo", {}, Form::Json)},
            {u"list_tags"_s, list_tags},
            {u"get_routine"_s, row(u"get_routine", {{u"name", u"name"}}, Form::Json)},
            {u"get_screen"_s, row(u"get_screen", {{u"name", u"name"}}, Form::Json)},
            {u"widget_properties"_s, row(u"widget_properties", {{u"type", u"widget_type"}}, Form::Json)},
            {u"add_tags"_s, row(u"add_tags", {{u"tags", u"tags"}}, Form::Text)},
            {u"add_tag_table"_s,
             row(u"add_tag_table",
                 {{u"layout", u"layout"}, {u"count", u"count"}, {u"udt_type", u"udt_type"},
                  {u"group_prefix", u"group_prefix"}, {u"members", u"members"}, {u"group", u"group"},
                  {u"member_prefix", u"member_prefix"}, {u"data_type", u"data_type"}, {u"description", u"description"},
                  {u"retentive", u"retentive"}, {u"initial", u"initial"}, {u"start", u"start"}, {u"digits", u"digits"}},
                 Form::Json)},
            {u"add_device"_s,
             row(u"add_device",
                 {{u"name", u"name"}, {u"protocol", u"protocol"}, {u"address", u"address"}, {u"fields", u"fields"},
                  {u"unit_id", u"unit_id"}, {u"in_size", u"in_size"}, {u"out_size", u"out_size"}},
                 Form::Json)},
            {u"add_sql_connection"_s,
             row(u"add_sql_connection",
                 {{u"name", u"name"}, {u"server", u"server"}, {u"database", u"database"},
                  {u"windows_auth", u"windows_auth"}, {u"username", u"username"}},
                 Form::Text)},
            {u"write_routine"_s, write_routine},
            {u"delete_sequence"_s, row(u"delete_sequence", {{u"name", u"name"}}, Form::Text)},
            {u"set_sequence"_s,
             row(u"set_sequence", {{u"name", u"name"}, {u"steps", u"steps"}, {u"start_condition", u"start_condition"}},
                 Form::Json)},
            {u"simulate"_s, simulate},
            {u"set_screen_widgets"_s,
             row(u"set_screen_widgets", {{u"screen", u"screen"}, {u"widgets", u"widgets"}, {u"mode", u"mode"}},
                 Form::Json)},
            {u"add_screen"_s, row(u"add_screen", {{u"name", u"name"}, {u"access", u"access"}}, Form::Text)},
            {u"render_screen"_s, render_screen},
            {u"view_attachment"_s, view_attachment},
            {u"add_recipe"_s,
             row(u"add_recipe", {{u"name", u"name"}, {u"tags", u"tags"}, {u"unique_tag", u"unique_tag"}}, Form::Text)},
            {u"add_data_log"_s,
             row(u"add_data_log",
                 {{u"name", u"name"}, {u"tags", u"tags"}, {u"trigger_tag", u"trigger_tag"}, {u"ack_tag", u"ack_tag"}},
                 Form::Text)},
            {u"regenerate_alarms"_s, row(u"regenerate_alarms", {{u"alarms", u"alarms"}}, Form::Json)},
            {u"mark_todo"_s, mark_todo},
            {u"ask_user"_s, ask_user},
            {u"finish"_s, [](const Call&) { return Value(u"OK"_s); }},
        };
        // A handler whose name is not in builder_tool_names() is dropped, so a new tool needs both
        // a record there and an entry here; with only one of them its name is answered as unknown.
        // The loop has no step of its own because erase() already returns the next entry.
        for (auto it = all.begin(); it != all.end();)
            it = builder_tool_names().contains(it.key()) ? std::next(it) : all.erase(it);
        return all;
    }();
    return table;
}

// The first flag marks the outcome as an error and the second, false here, says that the run is
// not finished.
ToolOutcome error(const QString& text)
{
    return ToolOutcome{Value(text), true, false};
}

}  // namespace

QString tool_json(const Value& v)
{
    return json_dump_string(v, -1);
}

ToolOutcome run_tool(Workspace& ws, const QString& name, const Dict& inp, const AskUser& ask_user,
                     const std::function<bool()>& stop_requested)
{
    // An unknown name is an ordinary error outcome, not an exception, and it is answered before
    // any handler can touch the workspace.
    const auto h = handlers().constFind(name);
    if (h == handlers().constEnd())
        return error(u"Unknown tool "_s + name);
    try {
        // The last flag is true only when finish itself has returned, so no other tool can end the
        // run this way. The Call is a temporary that lives until the handler returns.
        return ToolOutcome{(*h)(Call{ws, inp, ask_user, stop_requested}), false, name == u"finish"};
    } catch (const ToolError& e) {
        return error(e.message());
    } catch (const MissingArgument& e) {
        return error(u"Missing input field '"_s + e.key() + u"'"_s);
    } catch (const std::invalid_argument& e) {
        // The messages thrown in the handlers above are UTF-8, as toStdString() writes them, and
        // are read back as such. A simulate call with a text for steps gives "Bad input for
        // simulate: steps must be a list".
        return error(u"Bad input for "_s + name + u": "_s + QString::fromUtf8(e.what()));
    } catch (const brief::BriefKeyError& e) {
        // A record that lacks a key the operation or a brief reader reads:
        // the model is told which.
        return error(u"Missing input field '"_s + e.key() + u"'"_s);
    }
}

}  // namespace hmi::ai_workspace
