// AIAssistantPanel: the canvas AI chat panel below the properties panel. The
// engineer says in plain words what the open screen should hold; the model
// places, binds, changes, lists and deletes widgets through the canvas
// assistant's tools, on whatever the canvas shows at each call.
#pragma once

#include "core/value.h"
#include "widgets/ai/ai_chat_panel.h"

#include <functional>
#include <utility>

namespace hmi::widgets {
class Canvas;
}

namespace hmi {

class AIAssistantPanel : public widgets::ai::AiChatPanel {
    Q_OBJECT

public:
    using TagSource = std::function<List()>;

    AIAssistantPanel(widgets::Canvas* canvas, TagSource tag_source, widgets::ai::AiChatConnection connection,
                     QWidget* parent = nullptr);

    // The project's tags: a tool that binds a name it does not hold says so
    // in its reply (the name is used as the model writes it).
    const TagSource& tag_source() const { return tag_source_; }

    // The canvas the tools act on; the window sets it right after building
    // its layout. Read at every tool call.
    widgets::Canvas* _canvas = nullptr;

protected:
    QString build_system_prompt() override;
    widgets::ai::ToolOutcome execute_tool(const QString& name, const Dict& input) override;

private:
    TagSource tag_source_;
};

}  // namespace hmi
