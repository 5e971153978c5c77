// The six project tags every sequence step owns: a minimum and a maximum
// setting, a report value and status, the step time and the step time-out.
// Their names follow the dotted-member convention "<segment><suffix>.<step>"
// ("Fill_Tank_Settings_Time.Open"), the segment being the sequence's name
// in the form its routine gets (step_tag_segment); the segment and the step
// name go in exactly as given, untrimmed.
// The tags never get a device prefix, but a project saved under an older rule
// may hold them behind "Device:", and renaming keeps such a prefix.
//
// Pure functions of their arguments: callable from any thread.
#pragma once

#include "core/value.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

namespace hmi::logic::codegen {

struct StepTagGroup {
    QLatin1StringView suffix;     // what follows the sequence name
    QLatin1StringView data_type;  // REAL or DINT
};

// The six groups in their fixed order; the bundle's renaming recognises a
// sequence's own tags by these suffixes.
inline constexpr StepTagGroup STEP_TAG_GROUPS[] = {
    {QLatin1StringView("_Settings_Min"), QLatin1StringView("REAL")},
    {QLatin1StringView("_Settings_Max"), QLatin1StringView("REAL")},
    {QLatin1StringView("_Report_Values"), QLatin1StringView("REAL")},
    {QLatin1StringView("_Report_Status"), QLatin1StringView("DINT")},
    {QLatin1StringView("_Settings_Time"), QLatin1StringView("DINT")},
    {QLatin1StringView("_Settings_Time_Max"), QLatin1StringView("DINT")},
};
// The time group's suffix. It is the leading part of the time-out group's,
// so every test on a name includes the "." and step name after it.
inline constexpr QLatin1StringView TIME_SUFFIX = STEP_TAG_GROUPS[4].suffix;
inline constexpr QLatin1StringView TIMEOUT_SUFFIX = STEP_TAG_GROUPS[5].suffix;

// The sequence segment of new step tags: the name trimmed, in the identifier
// form the sequence's routine is named by ("Fill Tank" gives "Fill_Tank",
// an empty name "Seq"), so that a PLC export can keep the tags.
QString step_tag_segment(const QString& seq_name);
// The segment a step's tags carry: the one its stored time tag was made
// with while that tag still has the automatic form
// ("<segment>_Settings_Time.<step name>"), so that tags made under an
// earlier sequence name or rule are found; else step_tag_segment(seq_name).
QString step_tag_segment_of(const QString& seq_name, const QString& step_name, const QString& stored_time_tag);

// The six tags of a step for creation, in group order: records with exactly
// the keys "name" and "data_type", in that order.
List step_tag_entries(const QString& seq_name, const QString& step_name);
// The six tag names of a step, in group order.
QStringList step_tag_names(const QString& seq_name, const QString& step_name);
QString step_time_tag(const QString& seq_name, const QString& step_name);
QString step_timeout_tag(const QString& seq_name, const QString& step_name);
QString step_min_tag(const QString& seq_name, const QString& step_name);
QString step_max_tag(const QString& seq_name, const QString& step_name);

// Old tag name to new tag name for the six tags of a step renamed from
// `old_step_name` to `new_step_name`, in group order. The tags are found
// from the step's stored time tag, which keeps the sequence segment (and any
// legacy device prefix) the tags were made with even after the sequence was
// renamed. Empty when the old step name is empty or the stored time tag does
// not end with "_Settings_Time.<old step name>" (case-sensitive): a time tag
// the user pointed at some other tag is never renamed.
Dict rename_step_tag_names(const QString& old_time_tag, const QString& old_step_name,
                           const QString& new_step_name);

}  // namespace hmi::logic::codegen
