/*
 * Turns the content blocks of a model reply into tool calls, and tool outcomes back into the
 * records and lines that answer them. tool_calls_of reads the calls and throws on a broken block;
 * tool_use_ids_of reads the same list without throwing, so ids can still be had when the first one
 * fails. The field readers and outcome builders serve the tools in between. Nothing here keeps
 * state between calls.
 */
#include "ai/chat_turn.h"

namespace hmi::ai {

using namespace Qt::Literals::StringLiterals;

QString done_line(const QString& text) { return QString::fromUtf8("\u2714 ") + text; }
QString warning_line(const QString& text) { return QString::fromUtf8("\u26a0 ") + text; }

ToolOutcome unknown_tool(const QString& name)
{
    return {u"Unknown tool: "_s + name, warning_line(u"Unknown tool: "_s + name)};
}

ToolOutcome failed_tool(const QString& name, const QString& message)
{
    return {u"Error: "_s + message, warning_line(name + u" failed: "_s + message)};
}

std::vector<ToolCall> tool_calls_of(const List& blocks)
{
    std::vector<ToolCall> calls;
    // The index is kept for the error text and counts all blocks, not just tool calls: a text
    // block followed by a tool_use block without an id reports "tool_use block 2 has no 'id'".
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Value& block = blocks[i];
        if (!block.is_dict() || block.as_dict().get(u"type") != Value(u"tool_use"_s))
            continue;
        const Dict b = block.as_dict();
        const auto missing = [&](const char* what) {
            return MalformedReply(
                (u"tool_use block "_s + QString::number(i + 1) + u" has no "_s + QLatin1StringView(what))
                    .toStdString());
        };
        const Value id = b.get(u"id");
        const Value name = b.get(u"name");
        const Value input = b.get(u"input");
        if (!id.is_string())
            throw missing("'id'");
        if (!name.is_string())
            throw missing("'name'");
        if (!input.is_dict())
            throw missing("'input' record");
        calls.push_back(ToolCall{id.as_string(), name.as_string(), input.as_dict()});
    }
    return calls;
}

QStringList tool_use_ids_of(const List& blocks)
{
    QStringList ids;
    for (const Value& block : blocks) {
        if (!block.is_dict())
            continue;
        // A block without a text id is passed over here, where tool_calls_of would throw.
        const Dict b = block.as_dict();
        if (b.get(u"type") == Value(u"tool_use"_s) && b.get(u"id").is_string())
            ids << b.get(u"id").as_string();
    }
    return ids;
}

Value tool_result(const QString& tool_use_id, const QString& content)
{
    return Value(Dict{{u"type"_s, Value(u"tool_result"_s)},
                      {u"tool_use_id"_s, Value(tool_use_id)},
                      {u"content"_s, Value(content)}});
}

Value chat_message(const QString& role, const Value& content)
{
    return Value(Dict{{u"role"_s, Value(role)}, {u"content"_s, content}});
}

Value required_input(const Dict& input, const QString& key)
{
    const Value* v = input.find(key);
    if (!v)
        throw MissingInput((u"'"_s + key + u"'"_s).toStdString());
    return *v;
}

QString input_text(const Dict& input, const QString& key, const QString& def)
{
    const Value* v = input.find(key);
    return v ? text_of(*v) : def;
}

QString text_of(const Value& v) { return v.is_string() ? v.as_string() : v.to_text(); }

QString bubble_html(const QString& text, const QString& style, const QString& prefix)
{
    // Escaping has to come before the newline replacement, or the inserted tags would be escaped
    // too: "a<b", newline, "c" becomes "a&lt;b<br>c".
    QString body = text.toHtmlEscaped();
    body.replace(u'\n', u"<br>"_s);
    return u"<div style=\"margin:4px 0;\"><span style=\"font-size:8pt; color:#8899bb;\">"_s +
           prefix.toHtmlEscaped() + u"</span><br><span style=\""_s + style.toHtmlEscaped() + u"\">"_s + body +
           u"</span></div>"_s;
}

}  // namespace hmi::ai
