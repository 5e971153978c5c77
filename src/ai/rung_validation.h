// The strict check of a rung list that the Ladder AI panel's model sends,
// before anything reaches the open ladder routine, and the copy of a passed
// list shaped the way the ladder canvas builds rungs itself.
//
// The error texts are written for the model: each names the part of the list
// it is about ("Rung 3 output 2", "Rung 1 > series item 2") so the model can
// fix it and send the list again. Pure functions: no state, any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/known_tags.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::ai {

// Every fault of `rungs` (the tool input's value, of any type), in the order
// found; empty when the list may be applied. A list without any other fault
// is generated as Structured Text (routine `routine_name`, tags typed from
// `known_tags`) and parsed; a refusal of the generator or a syntax error is
// then the one entry. Any other failure of the generator or the parser (a
// fault of neither the list's shape nor its text) propagates.
QStringList validate_rungs(const Value& rungs, const QSet<QString>& tag_names,
                           const QString& routine_name = QStringLiteral("Ladder"),
                           const logic::codegen::KnownTags& known_tags = {});

// A deep copy of a passed list: every rung with exactly "comment",
// "condition" (always a series at the root) and "outputs".
List normalize_rungs(const Value& rungs);

// Whether the value's text form, trimmed, reads as a number: digits with an
// optional point, fraction, exponent and single underscores between digits,
// or inf, infinity and nan in any case, with an optional sign.
bool is_number(const Value& text);

// A plain identifier: an ASCII letter or "_", then letters, digits and "_".
bool is_plain_identifier(const QString& name);

}  // namespace hmi::ai
