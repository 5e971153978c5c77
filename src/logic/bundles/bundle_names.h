// Names of records that arrive through a bundle: the names a list already
// holds and the name offered when the incoming one is taken. Ids come from
// lowest_free_id of project/list_ids.h.
#pragma once

#include "core/value.h"
#include "project/list_ids.h"

#include <QSet>
#include <QString>

namespace hmi::bundles {

// The name an imported record is offered when `base` is taken: "base
// (Imported)", then "base (Imported 2)", "base (Imported 3)", ...
QString imported_name_suggestion(const QString& base, const QSet<QString>& taken);

// `name` of every record (records without one count as no name).
QSet<QString> record_names(const List& records);

}  // namespace hmi::bundles
