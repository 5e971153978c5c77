// An occurrence log kept compact while no one reads it.
//
// The evaluation raises, clears and trims occurrences on every transition of
// a row, and the log is read now and then (a banner's table, the alarm list,
// a save). So the newest occurrences of a log are kept as small entries of
// their own (the row's fields, shared; the stamp; whether still active) in
// the log list's tail (core/list_tail.h), and become occurrence records
// (make_alarm_occurrence) the first time anything reaches the list. Until
// then a trim past the cap drops an entry without building a record, and a
// clear writes the entry's flag. What any reader sees is the log an eager
// evaluation would hold: the same records in the same order, the cap
// applied, "active" false where cleared, each record the same object at
// every later read.
//
// A raise hands back the open occurrence: a handle into the log's tail, not
// a record, while the occurrence is compact. The calls below take either
// form (a record, as an occurrence built earlier or made by other code is
// held, or a handle) and work on the log without building it, except
// alarm_log_record().
#pragma once

#include "core/value.h"
#include "project/alarm_records.h"

#include <QString>

#include <memory>

namespace hmi {

// Logs a new occurrence of a row at the end of `log`, as appending
// make_alarm_occurrence(*fields, occurred_at) would; the open occurrence.
Value alarm_log_raise(List& log, const std::shared_ptr<const AlarmOccurrenceFields>& fields,
                      const QString& occurred_at);
// alarm_log_raise() and then alarm_log_trim(log, cap), in one step: the
// evaluation's raise, which keeps its log within the cap at every raise.
Value alarm_log_raise_within(List& log, const std::shared_ptr<const AlarmOccurrenceFields>& fields,
                             const QString& occurred_at, qsizetype cap);
// Sets "active" false on the open occurrence, wherever it is now (in the
// log or trimmed out of it), as setting it on its record would.
void alarm_log_clear(List& log, const Value& open);
// trim_alarm_log() without building the log.
void alarm_log_trim(List& log, qsizetype cap);
// log.index_of_object() of the open occurrence's record, without building
// the log: -1 when it is no longer in the log.
qsizetype alarm_log_position(const List& log, const Value& open);
// The open occurrence's record (the log is built): the one in the log, or,
// for one trimmed out while compact, a record that no list holds.
Value alarm_log_record(List& log, const Value& open);

}  // namespace hmi
