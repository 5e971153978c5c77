// What the AI Project Builder's model is told on every request: the frozen
// system prompt and the fixed list of its 25 tools. Both are built once per
// process and never change, so every request of every run begins with the
// same bytes and the prompt cache keeps working; nothing of a run, project
// or user is ever put into them.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

namespace hmi::ai_workspace {

// The standing instructions: 34 lines, each ending with one line feed.
const QString& builder_system_prompt();
// The 25 tool records, in their fixed order.
const List& builder_tools();
// The names of builder_tools(), in order.
const QStringList& builder_tool_names();

}  // namespace hmi::ai_workspace
