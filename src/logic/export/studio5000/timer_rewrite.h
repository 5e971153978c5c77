// TON instances as DINT scan accumulators: Studio 5000 takes TON as a tag
// type only with a project-wide option an export cannot promise.
#pragma once

#include "logic/export/studio5000/pass_support.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::logic::studio5000 {

// Rewrites each "N(IN:=..., PT:=T#<n>MS|name);" call of a timer in
// `timer_names` into statements on N + "ACC" (counting `scan_ms` per scan up
// to the preset, 0 while the enable is off), each "N.Q" read into
// "(NACC >= preset)" and each "N.ET" into "NACC", every call and read
// wherever it stands on its line (beside other calls and reads, or a read
// in a call's enable), in the order the statements run. A read before the
// first call of its instance compares with the last call's preset (what the
// previous scan left), one after a call with that call's. An empty set
// gives the body untouched.
// `called_elsewhere` holds the timers other routines call, each with the
// preset of its last call (an empty preset: called nowhere): one timer of
// a name serves every routine, so a routine that only reads it compares
// with that preset and is not warned that nothing advances it. An enable
// TRUE or FALSE in any letter case, in parentheses or under NOT, counts
// always or stays 0 with no IF on the literal.
QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings,
                           const QHash<QString, QString>* called_elsewhere = nullptr);

// The timers of `timer_names` that `body` calls in the form the rewrite
// converts, each with the preset of its last such call, written into `out`
// (over what an earlier body put there).
void collect_timer_calls(const QString& body, const QSet<QString>& timer_names, QHash<QString, QString>& out);

}  // namespace hmi::logic::studio5000
