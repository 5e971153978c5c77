// Variables bound to one tag. The soft PLC holds each as a copy of the tag:
// read as a pass begins, written back as it ends when it changed, so a
// routine that writes one copy leaves the others as the tag was until the
// next pass. Both exports reach a bound variable through the tag itself,
// which makes the copies one; where the code writes one of them, that
// changes what the others read.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/parsed_source.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace hmi::logic::studio5000 {

struct BoundCopies {
    QString tag;             // as bound
    QStringList variables;   // the binding paths, in the order bound
};

// The tags two variables or more of `routines` are bound to, in the order
// first bound, where the code of a routine writes one of them: as the soft
// PLC reads the records (the enabled routines that parse, `parsed` giving
// each one's tree by its index in `routines`; a name's first declaration
// gives its kind, and a local takes no binding; of two bindings of a path
// the later holds).
std::vector<BoundCopies> written_bound_copies(const List& routines,
                                              const std::function<const ParsedRoutine&(qsizetype)>& parsed);

// The warning for one of them, the target named as `target` ("Studio
// 5000", "TIA Portal").
QString bound_copies_warning(const BoundCopies& copies, const QString& target);

}  // namespace hmi::logic::studio5000
