// The canvas AI assistant's five tools, acting on the screen canvas: place a
// widget in a zone, bind a tag, set a property, list and delete widgets.
//
// The tools keep no state: each call acts on the canvas as it is then, on its
// screen widgets only (never the master template's). Every change goes
// through the canvas's modification notice and undo history.
#pragma once

#include "ai/chat_turn.h"
#include "core/value.h"

#include <QString>

namespace hmi::widgets {
class Canvas;
class HMIWidget;
}  // namespace hmi::widgets

namespace hmi::widgets::ai {

using hmi::ai::ToolOutcome;

class CanvasAssistant {
public:
    explicit CanvasAssistant(Canvas& canvas) : canvas_(canvas) {}

    // Runs one tool call; an unknown name is the unknown-tool outcome. A
    // failure throws, with a message ready for the model (the chat panel
    // answers it as the failed-tool outcome).
    ToolOutcome execute_tool(const QString& name, const Dict& input);

    ToolOutcome place_widget(const Dict& input);
    ToolOutcome set_tag(const Dict& input);
    ToolOutcome set_property(const Dict& input);
    ToolOutcome list_widgets() const;
    ToolOutcome delete_widget(const Dict& input);

    // The first screen widget whose label equals `label`, letter case aside.
    HMIWidget* find_widget(const QString& label) const;
    // The zone label of a widget's top-left position ("B2").
    QString zone_of_widget(const HMIWidget& widget) const;

private:
    // The change is the canvas's: marked modified, with an undo step.
    void record_change();

    Canvas& canvas_;
};

}  // namespace hmi::widgets::ai
