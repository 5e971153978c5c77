// The Auto Alarms routine and the alarm banner rows that watch it. An
// AutoAlarmConfig ({name, target_tag, start_id, alarms: [{id, message,
// conditions: [{join, type, value, onoff}]}]}) becomes one routine that
// writes the ID of the first alarm whose condition holds into the target tag,
// and 0 when none holds; the banner rows compare that tag with each ID. Pure:
// callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QString>
#include <QStringList>

namespace hmi::logic::codegen {

// The type of the target tag when the project does not know it.
inline constexpr const char16_t AUTO_ALARM_DEFAULT_TARGET_TYPE[] = u"DINT";

// The tags the routine references, trimmed, in order: the target tag, then
// every condition's tag (a BOOL Tag row's value, the tag tokens of a Raw ST
// row as the raw-text scanner finds them), each once, literals and reserved
// words left out.
QStringList auto_alarm_tags(const Dict& config);

// The routine text and bindings. Throws CodegenError with the first fault:
// alarms in order (ID missing, not whole, repeated; message blank; no
// condition; a BOOL Tag row that names no tag), then the target tag (blank,
// or a literal or reserved word).
GeneratedRoutine generate_auto_alarm_st(const Dict& config, const KnownTags& known_tags = {});

// One banner row per alarm of the configuration with a message and a whole
// ID: {tag: target, condition: the ID, message, priority "Med", group ""}.
// None when the target tag is blank.
List default_alarm_entries(const Dict& config);

// One banner row per sequence step with a timeout whose sequence's linked
// routine binds its "<Seq>_Alarm_ID" variable to a tag: {tag, condition: the
// step number, message: "Alarm <step label>", priority "Med", group: the
// sequence's name}. A step whose timeout is no number counts as having none.
List step_timeout_alarm_entries(const List& sequences, const List& logic_routines);

}  // namespace hmi::logic::codegen
