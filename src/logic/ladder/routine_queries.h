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

// Why `name` (trimmed, not empty) cannot name a block of `fb_type` in the
// routine, as a message for the user; empty when it can. Refused: a name
// whose identifier is a reserved word, a name another element uses for a
// block of another type, and a name whose identifier another instance or
// an axis spells already. Several elements may drive one block of one type.
// `exclude` leaves out the record being edited.
QString instance_name_problem(const Value& routine, const QString& name, const QString& fb_type,
                              const std::optional<Dict>& exclude = std::nullopt);
// The same for an axis name: reserved words, and identifiers an instance or
// another axis name spells already (every box naming one axis shares it).
QString axis_name_problem(const Value& routine, const QString& name,
                          const std::optional<Dict>& exclude = std::nullopt);

}  // namespace hmi::logic::ladder
