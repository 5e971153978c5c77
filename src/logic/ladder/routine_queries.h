// Questions about a whole ladder routine that a single element cannot answer:
// the instance names it uses, its motion axes and the register tags already
// given for an axis, and the project's tag names. Nothing is cached: every
// call walks the records as they stand. Pure functions; any thread.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace hmi::logic::ladder {

// The non-empty `name`s of the tag records, as stored.
QSet<QString> known_tag_names(const List& tags);

// The function-block instance names of the routine in order of first use, as
// stored: edge contacts (OSR/OSF) of the conditions, then per rung the
// timers, counters and motion blocks of its outputs (a counter's reset
// condition walked right after the counter).
QStringList instance_names(const Value& routine);

// The non-empty axis names of the routine's motion outputs, in order of
// first use, as stored.
QStringList axis_names(const Value& routine);

// The axis register tags already given for `axis_name` (trimmed; stored names
// must equal it exactly): over the motion outputs in rung and output order,
// the first non-blank trimmed tag per member wins. `exclude` leaves out one
// record (the one an editor is editing). An empty record for a blank name.
Dict axis_tags_for(const Value& routine, const QString& axis_name, const std::optional<Dict>& exclude = std::nullopt);

}  // namespace hmi::logic::ladder
