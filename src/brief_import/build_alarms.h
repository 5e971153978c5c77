// The build's alarms: the brief's alarm list, the actuators with their
// movement timeouts, one communication-failure alarm per device, the
// ALARMS tags of all of them and the two tags every built project has
// (Active_Alarm_ID, HMI.Screen_No). The order of s.alarm_defs is the
// numbering the alarm routines and banners use: brief alarms, actuator
// timeouts, communication failures, then the sequences' step timeouts.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// An alarm member for `text`: member() in Title_Snake cut to 32, with "_2"
// appended while s.used holds it; the result is taken into s.used.
QString alarm_member(BuildState& s, const QString& text);

// The brief's alarms into s.alarm_defs and s.no_stop (with the to-do of an
// end-of-cycle reaction).
void build_brief_alarms(BuildState& s, const Value& brief);

// The brief's actuators into s.acts, their timeout alarms appended to
// s.alarm_defs; every cell it cannot resolve is a to-do. Throws
// BriefValueError for a timeout that is no number.
void build_actuators(BuildState& s, const Value& brief);

// The devices' communication-failure alarms, then one ALARMS tag per alarm
// so far, Active_Alarm_ID and HMI.Screen_No. A communication alarm whose
// tag is taken ends the build with "duplicate tag <name>" and the alarm
// and device that clash.
void build_alarm_tags(BuildState& s);

}  // namespace hmi::brief
