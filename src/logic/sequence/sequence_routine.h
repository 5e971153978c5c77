// The routine a sequence's generated Structured Text goes into: the choices
// of the picker that asks for it, and the record made when the user asks for
// a new one. Pure functions of the lists they are given.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace hmi::logic::sequence {

// The picker's last entry, which makes a new routine: "New Routine…".
QString new_routine_choice();

// What the picker offers: every routine's `name` in list order (an empty
// entry for a routine without one), then new_routine_choice(). `current`
// is that last entry, so that a quick Enter makes a new routine instead of
// overwriting the first one (usually Main) on every later sync.
struct RoutineChoices {
    QStringList items;
    int current = 0;
};
RoutineChoices routine_choices(const List& routines);

// The name a new routine for the sequence `sequence_name` gets: the name
// made an identifier (sanitize_name), "Routine" + `new_id` when the name is
// empty, then "_2", "_3", ... while a routine of `routines` bears it, so
// that Main's "CALL <name>;" parses and reaches this routine only.
QString sequence_routine_name(const QString& sequence_name, std::int64_t new_id, const List& routines);

// A new routine record for `sequence`, not appended: routine_id the lowest
// free id, name sequence_routine_name, is_main when `routines` is empty,
// enabled, an empty source and no bindings, in that key order.
Dict new_sequence_routine(const Dict& sequence, const List& routines);

}  // namespace hmi::logic::sequence
