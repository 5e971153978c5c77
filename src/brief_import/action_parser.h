// The step-action language of a brief: items separated by ",", ";" or line
// breaks, each "Target", "Target ON", "Target OFF" or "Target := value"
// ("=" assigns too), a value being TRUE, FALSE, a number or a tag. A text is
// imported whole or not at all.
#pragma once

#include "brief_import/brief_context.h"
#include "brief_import/expr_tokens.h"

#include <QString>

#include <functional>
#include <optional>

namespace hmi::brief {

// The verdict of an actions text; its `actions` hold one record per item,
// keys `tag`, `value`, `actuator`, `side` (the last two null unless the
// target is an actuator side). nullopt for a text without items.
std::optional<Result> parse_actions(const QString& text, const TagContext& ctx);

// Sequence Designer action rows {tag1, opr "=", tag2} of parsed actions, TRUE
// and FALSE written "1" and "0". `target` chooses the tag a row writes (the
// action's own tag when not given).
List to_action_rows(const List& actions, const std::function<QString(const Dict&)>& target = {});

}  // namespace hmi::brief
