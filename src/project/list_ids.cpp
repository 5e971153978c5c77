/*
 * Gathers the whole-number ids in use, then counts up from 1 to the first gap: ids 1, 2 and 4 give
 * 3, and an empty list gives 1.
 */
#include "project/list_ids.h"

#include <optional>
#include <set>

namespace hmi {

std::int64_t lowest_free_id(const List& records, QStringView key)
{
    std::set<std::int64_t> used;
    for (const Value& r : records) {
        if (!r.is_dict())
            continue;
        const Value* id = r.as_dict().find(key);
        if (!id || !(id->is_number() || id->is_bool()))
            continue;
        if (std::optional<std::int64_t> n = id->to_int_exact())
            used.insert(*n);
    }
    std::int64_t id = 1;
    while (used.count(id))
        ++id;
    return id;
}

}  // namespace hmi
