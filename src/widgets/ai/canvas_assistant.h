// The canvas AI assistant's five tools, acting on the screen canvas: place a
// widget in a zone, bind a tag, set a property, list and delete widgets.
//
// The tools keep no state: each call acts on the canvas as it is then, on its
// screen widgets only (never the master template's). Every change goes
// through the canvas's modification notice and undo history. A tag name
// that is none of the project's tags is bound as given, and the reply says so.
#pragma once

#include "ai/chat_turn.h"
#include "core/value.h"

#include <QString>

#include <functional>
#include <utility>

namespace hmi::widgets {
class Canvas;
class HMIWidget;
}  // namespace hmi::widgets

namespace hmi::widgets::ai {

using hmi::ai::ToolOutcome;

class CanvasAssistant {
public:
    // Whether a tag name is one of the project's tags; empty: every name is.
    using TagKnown = std::function<bool(const QString&)>;

    explicit CanvasAssistant(Canvas& canvas, TagKnown tag_known = {})
        : canvas_(canvas), tag_known_(std::move(tag_known))
    {
    }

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
    // The note a reply carries when it binds a name that is no tag of the
    // project; empty for a known tag.
    QString unknown_tag_note(const QString& tag) const;

    Canvas& canvas_;
    TagKnown tag_known_;
};

}  // namespace hmi::widgets::ai
