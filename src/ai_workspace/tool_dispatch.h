// The AI Project Builder's tool dispatch: one tool call of the model turned
// into one workspace operation, and its result into what goes back to the
// model.
//
// A problem the model can fix never ends the run: a ToolError, a missing
// input field, a value of the wrong kind and an unknown tool name all come
// back as error results. Any other failure leaves run_tool unchanged for the
// agent loop to report. The dispatch keeps no state and undoes nothing.
#pragma once

#include "ai_workspace/workspace.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace hmi::ai_workspace {

// What one tool call gives the model: the content (a text, or a list of
// content blocks for a rendered screen and a viewed attachment), whether it
// is an error, and whether the tool ended the build (finish).
struct ToolOutcome {
    Value content;
    bool is_error = false;
    bool finished = false;
};

// Asks the user one question with its options and blocks until answered.
using AskUser = std::function<QString(const QString& question, const QStringList& options)>;

// Results are sized for the model: both cuts count characters of the
// finished JSON text.
inline constexpr qsizetype BRIEF_CUT = 60000;
inline constexpr qsizetype SIMULATION_CUT = 30000;
// The answer to ask_user when no user can be asked.
inline constexpr QStringView NO_USER = u"No user is available -- decide sensibly, note the assumption, carry on.";

// Runs the tool `name` (compared exactly) with the call's input. `ask_user`
// empty: the model's questions are answered by NO_USER. `stop_requested`
// (the agent's cancel flag) is asked between the scans of a simulation.
ToolOutcome run_tool(Workspace& ws, const QString& name, const Dict& inp, const AskUser& ask_user = {},
                     const std::function<bool()>& stop_requested = {});

// The one-line JSON text of a tool result: ", " and ": ", keys in the order
// built, every character outside ASCII a lower-case \u escape, NaN and the
// infinities as NaN, Infinity, -Infinity.
QString tool_json(const Value& v);

}  // namespace hmi::ai_workspace
