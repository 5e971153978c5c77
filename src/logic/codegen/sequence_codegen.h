// The sequence routine generator: a Sequence Designer sequence as a
// Structured Text routine the soft PLC runs every scan, a CASE state machine
// over one step-number variable with an Idle branch, one branch per step
// (entry actions once, actions every scan, up to two timed transitions and a
// timeout), a Complete branch and a fall-back to Idle. Step overrides run
// ahead of the CASE; a step's Time and TimeOut may come from tags.
//
// All enabled routines share one flat scope in the soft PLC, so every name
// the routine declares begins with the sequence's prefix (its name made an
// identifier, "Seq" without one), the step outputs with "STEP_" and it.
//
// Pure functions of their arguments: callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::logic::codegen {

// The routine of `sequence`, its text ending in one line feed. `known_tags` must describe the project's whole
// tag list: it types the declarations and its "Base[N]" names make the
// array-tag groups indirect references dispatch over. Throws CodegenError
// (a message ready to show) for a sequence without steps, a step without a
// number, a step number or target that is no whole number, a time that is
// no finite number of seconds, an indirect reference to a group without
// elements and a referenced UDT instance.
GeneratedRoutine generate_sequence_st(const Dict& sequence, const KnownTags& known_tags = KnownTags());
// The same with the array groups of `known_tags` (array_groups_from_tags)
// made by the caller, who generates many sequences over one tag list.
GeneratedRoutine generate_sequence_st(const Dict& sequence, const KnownTags& known_tags, const ArrayGroups& groups);

// The tag names the routine of `sequence` declares, in order of first
// mention, without repeats: the start condition, then each step in list
// order (its time and timeout tags, transition terms, then its ON ACTIVATE,
// WHILE ACTIVE and ON DEACTIVATE rows), then every override's trigger,
// emitted or not. Literals, reserved words and `internal_names` are no tags;
// an indirect reference stands for its index tag and every element of its
// group. Free Structured Text is read with the raw-text scanner, whose own
// names are `internal_names`. Throws CodegenError for an indirect reference
// to a base that is no group of `array_groups`.
QStringList collect_referenced_tags(const Dict& sequence, const QSet<QString>& internal_names,
                                    const ArrayGroups& array_groups);

}  // namespace hmi::logic::codegen
