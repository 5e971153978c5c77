// TON instances as DINT scan accumulators: Studio 5000 takes TON as a tag
// type only with a project-wide option an export cannot promise.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::logic::studio5000 {

// Rewrites each "N(IN:=..., PT:=T#<n>MS|name);" call of a timer in
// `timer_names` into statements on N + "ACC" (counting `scan_ms` per scan up
// to the preset, 0 while the enable is off), each "N.Q" read into
// "(NACC >= preset)" and each "N.ET" into "NACC". A read before the first
// call of its instance compares with the last call's preset (what the
// previous scan left). An empty set gives the body untouched.
QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings);

}  // namespace hmi::logic::studio5000
