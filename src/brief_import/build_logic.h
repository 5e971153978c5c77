// The rest of a built project's logic, in scan order: one routine per
// sequence (linked to its sequence record), Seq_Outputs, Alarms and
// Auto_Alarms, the Output_Program ladder with its routine,
// Analog_Output_Scaling, then Main (one CALL per routine of s.main_calls),
// STARTUP and SHUTDOWN; last the brief's control notes as to-dos.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// The sequence routines and Seq_Outputs.
void build_sequence_routines(BuildState& s);
// Alarms, and Auto_Alarms when the build has alarms.
void build_alarm_routines(BuildState& s);
// The Output_Program ladder (one rung per digital output) and its routine,
// then Analog_Output_Scaling.
void build_output_routines(BuildState& s);
// Main, STARTUP and (with digital outputs) SHUTDOWN.
void build_scan_routines(BuildState& s);
// The control notes of the brief: to-dos, or a created text for a shutdown
// note that SHUTDOWN already does.
void build_control_notes(BuildState& s, const Value& brief);

// All of the above, in that order.
void build_logic(BuildState& s, const Value& brief);

}  // namespace hmi::brief
