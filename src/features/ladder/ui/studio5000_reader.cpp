/*
 * Wraps the two L5X import functions in the callbacks that a ladder manager takes.
 */
#include "features/ladder/ui/studio5000_reader.h"

#include "logic/export/studio5000/l5x_import.h"

namespace hmi {

RllReader studio5000_rll_reader()
{
    RllReader reader;
    reader.list_rll_routines = [](const QString& path) { return logic::studio5000::list_rll_routines(path); };
    reader.import_rll_routine = [](const QString& path, const QString& entry) {
        const logic::studio5000::RllImport got = logic::studio5000::import_rll_routine(path, entry);
        // A routine value that is not a dict becomes an empty Dict; tags and warnings still go
        // through.
        return std::make_tuple(got.routine.is_dict() ? got.routine.as_dict() : Dict(), got.tags, got.warnings);
    };
    return reader;
}

}  // namespace hmi
