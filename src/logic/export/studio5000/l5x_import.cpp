#include "logic/export/studio5000/l5x_import.h"

namespace hmi::logic::studio5000 {

QStringList list_rll_routines(const QString&) { throw L5XImportError("not built"); }

RllImport import_rll_routine(const QString&, const QString&) { throw L5XImportError("not built"); }

}  // namespace hmi::logic::studio5000
