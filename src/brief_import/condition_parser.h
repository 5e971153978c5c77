// The condition language of a brief (start conditions, "Next step when",
// manual interlocks, alarm triggers):
//
//   condition: term { (AND | OR | XOR) term }
//   term:      NOT term | "(" condition ")" | operand [ comparison operand ]
//   operand:   a tag name, a number, TRUE or FALSE
//
// AND, OR and XOR have no precedence over each other: a condition is one flat
// chain kept in written order, rendered item by item as Structured Text and
// turned into Sequence Designer term rows one per chain item.
#pragma once

#include "brief_import/brief_context.h"
#include "brief_import/expr_tokens.h"

#include <QString>

#include <optional>

namespace hmi::brief {

// How deeply brackets and NOT may nest; deeper gives one problem.
inline constexpr int MAX_CONDITION_DEPTH = 64;

// The verdict of a condition, nullopt for a missing or blank text.
std::optional<Result> parse_condition(const QString& text, const TagContext& ctx);

}  // namespace hmi::brief
