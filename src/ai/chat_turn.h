// The pure steps of a chat panel's request cycle: reading the tool calls of
// a reply, the records its results go back in, and the text forms the
// panels show or log. Any thread.
#pragma once

#include "core/value.h"

#include <QString>

#include <stdexcept>
#include <vector>

namespace hmi::ai {

// A reply whose tool_use block lacks its id, name or input record. The
// panel names it in its "Internal error: " bubble by this type name.
struct MalformedReply : std::runtime_error {
    using std::runtime_error::runtime_error;
    static constexpr const char* TYPE_NAME = "MalformedReply";
};

// What every tool answers: the text the model receives as the tool result
// and the line the chat shows.
struct ToolOutcome {
    QString result;
    QString human;
};

// The chat lines of a tool that did its work ("✔ " first) and of one
// that refused or failed ("⚠ " first).
QString done_line(const QString& text);
QString warning_line(const QString& text);

// The outcome of an unknown tool, and of a tool that failed with `message`.
ToolOutcome unknown_tool(const QString& name);
ToolOutcome failed_tool(const QString& name, const QString& message);

// A tool call of a reply.
struct ToolCall {
    QString id;
    QString name;
    Dict input;
};

// The reply's tool_use blocks, in reply order. Throws MalformedReply for a
// block without a text id, a text name or an input record, before any tool
// has run.
std::vector<ToolCall> tool_calls_of(const List& blocks);
// The ids of the reply's tool_use blocks that have a text id: what an
// error answer can still reach.
QStringList tool_use_ids_of(const List& blocks);

// {"type": "tool_result", "tool_use_id": id, "content": content}.
Value tool_result(const QString& tool_use_id, const QString& content);
// {"role": role, "content": content}.
Value chat_message(const QString& role, const Value& content);

// A missing input field: the error's message is the field's name in single
// quotes ('source'), as the tools report it.
struct MissingInput : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The input's field; throws MissingInput when it is absent.
Value required_input(const Dict& input, const QString& key);
// A value the model sent where a text belongs: a text itself, anything else
// its text form.
QString text_of(const Value& v);
// The field's text: absent gives `def`, else text_of.
QString input_text(const Dict& input, const QString& key, const QString& def = {});

// A bubble's HTML: the prefix line, then the text, each escaped, with every
// newline of the text a "<br>".
QString bubble_html(const QString& text, const QString& style, const QString& prefix);

}  // namespace hmi::ai
