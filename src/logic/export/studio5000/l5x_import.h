// Importing one ladder (RLL) routine of a Studio 5000 ".L5X" file back into
// a ladder routine record, with the file's tags and the warnings for what
// could be imported only in part.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace hmi::logic::studio5000 {

// The import's only failure: a file that cannot be read or parsed, or a
// routine that is not there. The message is ready to show.
class L5XImportError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The RLL routines of the file: "Program/Routine" for each routine inside a
// program, in document order; only when no program holds one, the bare names
// of every RLL routine anywhere in the document. Duplicates are kept.
QStringList list_rll_routines(const QString& path);

struct RllImport {
    // A new ladder routine record: ladder_id (null), name, rungs.
    Value routine;
    // One tag entry per tag of the file: name, data_type, description,
    // plc_address (the name again).
    List tags;
    // Ready-to-show texts in rung order; the tag-list warning, if any, last.
    QStringList warnings;
};

// `routine_name` in the form list_rll_routines returns ("Program/Routine" or
// a bare name).
RllImport import_rll_routine(const QString& path, const QString& routine_name);

}  // namespace hmi::logic::studio5000
