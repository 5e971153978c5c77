// Feeds arbitrary bytes, read as a Messages API reply (or its content list),
// through what the chat panels do with the tool calls in it before anything
// reaches a canvas or a routine: the calls read out of the blocks, each
// input's fields, and the pure halves of the ladder and canvas tools (the
// rung check and its normalised copy, the new-tag plan, the zone arithmetic),
// and the records the results go back in. A refusal with a message is fine,
// as it is for the panels, which catch a tool's error for that call alone;
// a crash, a hang or undefined behaviour is not.
#include "ai/canvas_tools.h"
#include "ai/chat_turn.h"
#include "ai/ladder_prompt.h"
#include "ai/rung_validation.h"
#include "core/json.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void run_call(const hmi::ai::ToolCall& call)
{
    using namespace hmi::ai;
    const hmi::Dict& input = call.input;
    if (call.name == QLatin1String("set_ladder_rungs")) {
        const hmi::Value rungs = input.get(u"rungs");
        const QSet<QString> tags{QStringLiteral("Start_PB"), QStringLiteral("Motor_Run"), QStringLiteral("Count")};
        const QStringList errors = validate_rungs(rungs, tags);
        if (!errors.isEmpty()) {
            (void)rung_rejection_text(errors);
            return;
        }
        // A list that passed is a list, and its copy keeps every rung.
        if (!rungs.is_list() || normalize_rungs(rungs).size() != rungs.as_list().size())
            __builtin_trap();
    } else if (call.name == QLatin1String("create_tags")) {
        const NewTagsPlan plan = plan_new_tags(input.get(u"tags"), {QStringLiteral("Start_PB")});
        QStringList added;
        for (const hmi::Value& r : plan.records)
            added << r.as_dict().get(u"name").to_text();
        (void)created_tags_text(added, plan.problems);
    } else if (call.name == QLatin1String("place_widget")) {
        (void)canvas_widget_class(text_of(required_input(input, QStringLiteral("widget_type"))));
        const ZoneIndex zone = parse_zone(input_text(input, QStringLiteral("zone"), QStringLiteral("A1")));
        // A zone that parsed lies right of the row headers.
        if (const auto point = zone_place_point(zone, 35, 25, 40, 26); zone.column < 0 || (point && point->x < 40))
            __builtin_trap();
    } else {
        for (const char* key : {"widget_label", "tag_name", "property", "value", "source", "variable_path"})
            (void)text_of(required_input(input, QString::fromLatin1(key)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    hmi::Value reply;
    try {
        reply = hmi::json_parse(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    const hmi::Value blocks = reply.is_dict() ? reply.as_dict().get(u"content") : reply;
    if (!blocks.is_list())
        return 0;
    (void)hmi::ai::tool_use_ids_of(blocks.as_list());
    std::vector<hmi::ai::ToolCall> calls;
    try {
        calls = hmi::ai::tool_calls_of(blocks.as_list());
    } catch (const hmi::ai::MalformedReply&) {
        return 0;
    }
    hmi::List results;
    for (const hmi::ai::ToolCall& call : calls) {
        hmi::ai::ToolOutcome outcome{QStringLiteral("done"), hmi::ai::done_line(call.name)};
        try {
            run_call(call);
        } catch (const std::exception& e) {
            outcome = hmi::ai::failed_tool(call.name, QString::fromUtf8(e.what()));
        }
        results.append(hmi::ai::tool_result(call.id, outcome.result));
    }
    (void)hmi::json_dump(hmi::ai::chat_message(QStringLiteral("user"), hmi::Value(results)));
    return 0;
}
