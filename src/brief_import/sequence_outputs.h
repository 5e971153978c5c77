// AUTO output requests and the sequences' routines. A step of a sequence
// built from a brief never writes a digital output: it lists the output's
// SEQ_OUT member, and the routine "Seq_Outputs" sets each member to the OR of
// the step flags that request it. A sequence's routine comes from the
// sequence generator with its own outputs (active step number and
// description, alarm id, step flags) bound to the sequence's tags.
#pragma once

#include "core/value.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QString>

namespace hmi::brief {

// SEQ_OUT member -> list of step flag tags ("<sequence>_STEP.<step>"), in the
// order of each member's first request, repeats kept. Throws
// std::out_of_range when a requesting sequence or step has no name.
Dict seq_output_requests(const List& sequences);

// The body of "Seq_Outputs": two header lines, then one line per member,
// every line ending in a line feed.
QString seq_outputs_body(const Dict& requests);

// The routine of `seq` (generate_sequence_st) with the own outputs bound.
// Generator errors pass through; a sequence without a name throws
// std::out_of_range.
logic::codegen::GeneratedRoutine sequence_routine(const Dict& seq, const logic::codegen::KnownTags& known);
// The same with the array groups of `known` made by the caller, once for
// all the sequences of a build.
logic::codegen::GeneratedRoutine sequence_routine(const Dict& seq, const logic::codegen::KnownTags& known,
                                                  const logic::codegen::ArrayGroups& groups);

}  // namespace hmi::brief
