// The sequence record: one entry of the project list `sequences`, with its
// steps, transitions, condition and action rows and step overrides.
//
// Records are plain Dicts edited in place: the canvas, the designer, the
// step editors and the project document all hold the same objects, and the
// code generator reads them as they stand. Each record kind has one table of
// keys and defaults; readers go through it (`field`) so a missing key always
// reads as its default. New records are built in table order.
//
// The step edits here (add, delete with pruning, renumber with repointing)
// are pure record operations; the canvas runs them and then brings its cards
// and handles in line.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::logic::sequence {

// Key tables of the record kinds, in the order a new record holds them.
// `Sequence` keys beyond the four of a new sequence are added lazily by the
// editors that first set them.
const KeyTable& sequence_keys();
const KeyTable& step_keys();
const KeyTable& transition_keys();
const KeyTable& term_row_keys();
const KeyTable& action_row_keys();
const KeyTable& override_keys();

// The value of `key` in `rec`, or the table's default when it is missing (a
// deep copy for a list default, so filling it never changes the table). A
// key not in the table reads as null.
Value field(const Value& rec, const KeyTable& table, QStringView key);

// Keys of a new sequence (manager, project explorer) and of a new step
// (up to `canvas_y`): the leading entries of their tables.
inline constexpr int NEW_SEQUENCE_KEY_COUNT = 4;
inline constexpr int NEW_STEP_KEY_COUNT = 12;

// States of the generated routine; never step numbers.
inline constexpr std::int64_t IDLE_STEP = 0;
inline constexpr std::int64_t COMPLETE_STEP = 9999;
inline constexpr std::int64_t MIN_STEP_NUMBER = 1;
inline constexpr std::int64_t MAX_STEP_NUMBER = 9998;

// Grid of new cards: cards are 170 x 80 at zoom 1, four to a row, gaps of
// 40 across and 60 down, starting at (40, 40).
inline constexpr int NEW_STEP_ORIGIN = 40;
inline constexpr int NEW_STEP_PITCH_X = 170 + 40;
inline constexpr int NEW_STEP_PITCH_Y = 80 + 60;
inline constexpr int NEW_STEPS_PER_ROW = 4;

// The `steps` list of a sequence (an alias), or a new empty list when it is
// missing, null or not a list.
List steps_of(const Value& sequence);
// The `transitions` list of a step (an alias), or a new empty list.
List transitions_of(const Value& step);
// A step's number; nullopt when it is missing or not an integer.
std::optional<std::int64_t> step_number(const Value& step);
// A stored target (`target_step`, `timeout_next_step`, `destination_step`):
// an integer, or nullopt for no value (null, missing or not an integer).
std::optional<std::int64_t> target_of(const Value& rec, QStringView key);

// Lookups take the first match in list order; no match gives no record.
std::optional<Dict> find_step(const Value& sequence, std::int64_t number);
std::optional<Dict> find_sequence(const List& sequences, std::int64_t sequence_id);
bool has_step(const Value& sequence, std::int64_t number);

// Step numbers in a message: ascending, each "#" + number, joined by ", "
// (#10, #30).
QString step_numbers_text(std::vector<std::int64_t> numbers);

// The lowest integer from 1 that no sequence uses (a sequence without
// `sequence_id` counts as 0).
std::int64_t next_sequence_id(const List& sequences);
// A new sequence record: `sequence_id`, `name` ("Sequence" + id unless a
// trimmed non-empty name is given), empty `start_condition` and `steps`.
Dict new_sequence(const List& sequences, const QString& typed_name = QString());

// The first multiple of 10, from 10 up, that no step of the sequence uses.
std::int64_t next_step_number(const Value& sequence);
// The record of a new step numbered `number`, placed for `steps_before`
// steps already in the sequence. Keys in table order.
Dict new_step_record(std::int64_t number, qsizetype steps_before);
// Appends a new step (next free number, "Step" + number, grid position) to
// the sequence's `steps`, creating the list when missing; returns it.
Dict append_new_step(Dict& sequence);
// A new transition slot: no terms, no target.
Dict new_transition();
// A new step override: empty trigger, no destination, "one_time".
Dict new_override();

// Gives the step two transition slots (the list is created when missing and
// extended with new slots; never shortened). `count` slots for a popup that
// opens slot `count - 1`.
void complete_transition_slots(Dict& step, int count = 2);

// Removes the step numbered `number` (every step of that number) from the
// sequence's `steps` (a new list replaces the old one) and sets every
// `target_step` (all transitions) and `timeout_next_step` that named it to no
// value; their bend points stay. Returns the number of the owning step once
// per cleared reference, in list order.
std::vector<std::int64_t> delete_step(Dict& sequence, std::int64_t number);

// Gives the first step numbered `old_number` the number `new_number` and
// repoints every `target_step` and `timeout_next_step` that named the old
// number. Refused (nullopt, nothing changed) when a step already carries the
// new number (the step itself included) or no step carries the old one.
// Returns the owning step's (current) number once per repointed reference.
std::optional<std::vector<std::int64_t>> renumber_step(Dict& sequence, std::int64_t old_number,
                                                       std::int64_t new_number);
// The same for one given step of the sequence, where several carry its
// number (the canvas shows only the last of them). Refused as well when the
// step is not in the sequence or has no number.
std::optional<std::vector<std::int64_t>> renumber_step(Dict& sequence, Dict step, std::int64_t new_number);

// Clears one connector of the step: "A" sets `timeout_next_step` to no value
// and removes `timeout_waypoint`; "T1" / "T2" (any other kind) set the first
// or second transition's `target_step` to no value and remove its `waypoint`
// when that transition exists. Returns whether a record changed.
bool clear_connector(Dict& step, const QString& kind);

// Stores a bend point {x, y} (integers, zoom-1 pixels) for the connector:
// the step's `timeout_waypoint` for "A", else the transition's `waypoint`
// when it exists. Returns whether it was stored.
bool store_bend_point(Dict& step, const QString& kind, std::int64_t x, std::int64_t y);

// What is wrong with the sequence against the record's invariants: unique
// step numbers from 1 to 9998, at most two transitions, targets an integer
// or no value (never -1 or another type), integer positions from 0, bend
// points of integer `x` and `y`. Empty when all hold.
QStringList check_invariants(const Value& sequence);

}  // namespace hmi::logic::sequence
