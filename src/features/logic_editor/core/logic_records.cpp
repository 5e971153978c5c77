/*
 * Finds the id for a new record by collecting the ids in use and counting up from 1.
 */
#include "features/logic_editor/core/logic_records.h"

#include <QSet>

namespace hmi::logic_editor {

std::int64_t lowest_free_id(const List& records, QStringView id_field)
{
    QSet<std::int64_t> used;
    for (const Value& record : records) {
        if (!record.is_dict())
            continue;
        const Value id = record.as_dict().get(id_field);
        used.insert(id.is_int() ? id.as_int() : 0);
    }
    // Ids 1, 2 and 4 give 3; an empty list gives 1.
    std::int64_t id = 1;
    while (used.contains(id))
        ++id;
    return id;
}

}  // namespace hmi::logic_editor
