/*
 * Connects the chat panel to the screen canvas: it gives the base panel its texts, tool list and
 * connection, then answers the model's tool calls. The base class asks for the system prompt and
 * passes each call to execute_tool, which reads the canvas pointer and the tag source afresh.
 */
#include "shell/ai_assistant_panel.h"

#include "ai/canvas_tools.h"
#include "widgets/ai/canvas_assistant.h"

namespace hmi {

using namespace Qt::Literals::StringLiterals;

namespace {

widgets::ai::AiChatSettings canvas_settings(widgets::ai::AiChatConnection connection)
{
    widgets::ai::AiChatSettings s;
    s.title = u"AI Assistant"_s;
    s.placeholder = QString::fromUtf8("Ask the AI to build your screen\u2026");
    s.welcome = u"Welcome! Describe what you want to build.\nExample: Place a button at B2 with tag Motor_Start"_s;
    s.scope_note = QString::fromUtf8("\u2139 For screen design only. To build logic, use the <b>AI Assist</b> button "
                                     "in a Logic Editor routine (Structured Text) or the Ladder Designer.");
    s.min_width = 240;
    s.tools = ai::canvas_tools();
    s.connection = std::move(connection);
    return s;
}

}  // namespace

AIAssistantPanel::AIAssistantPanel(widgets::Canvas* canvas, TagSource tag_source,
                                   widgets::ai::AiChatConnection connection, QWidget* parent)
    : AiChatPanel(canvas_settings(std::move(connection)), parent), _canvas(canvas), tag_source_(std::move(tag_source))
{
}

QString AIAssistantPanel::build_system_prompt() { return ai::canvas_system_prompt(); }

widgets::ai::ToolOutcome AIAssistantPanel::execute_tool(const QString& name, const Dict& input)
{
    if (!_canvas)
        return ai::failed_tool(name, u"no screen is open"_s);
    // A tag the project does not have is bound all the same, and the reply
    // says so, as the tag picker would not offer it.
    widgets::ai::CanvasAssistant::TagKnown known;
    if (tag_source_) {
        // The lambda holds its own copy of the tag source, not the panel, and asks for the list
        // again at each check, so a tag added between two calls counts as known.
        known = [source = tag_source_](const QString& tag) {
            for (const Value& t : source())
                if (t.is_dict() && t.as_dict().get(u"name").to_text() == tag)
                    return true;
            return false;
        };
    }
    // The assistant lives for this one call, so nothing of it carries over to the next.
    return widgets::ai::CanvasAssistant(*_canvas, std::move(known)).execute_tool(name, input);
}

}  // namespace hmi
