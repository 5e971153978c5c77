/*
 * Nulls references to a deleted entry in the records that hold them. Both functions match through
 * names_id and write through a local Dict, so they rely on that Dict referring to the caller's own
 * record. The caller gets back a count of the records changed.
 */
#include "features/dialog_list/core/list_references.h"

#include <optional>

namespace hmi {

namespace {

bool names_id(const Dict& rec, QStringView key, std::int64_t id)
{
    // A reference that is already null fails the number test, so it is not counted twice.
    const Value* v = rec.find(key);
    if (!v || !v->is_number())
        return false;
    const std::optional<std::int64_t> n = v->to_int_exact();
    return n && *n == id;
}

}  // namespace

int clear_master_references(const List& screens, std::int64_t master_id)
{
    int cleared = 0;
    for (const Value& s : screens) {
        if (!s.is_dict())
            continue;
        Dict screen = s.as_dict();
        if (names_id(screen, u"master_id", master_id)) {
            screen.set(QStringLiteral("master_id"), Value());
            ++cleared;
        }
    }
    return cleared;
}

int clear_dialog_references(const Value& layouts, std::int64_t dialog_id)
{
    int cleared = 0;
    if (layouts.is_list()) {
        for (const Value& v : layouts.as_list())
            cleared += clear_dialog_references(v, dialog_id);
    } else if (layouts.is_dict()) {
        Dict rec = layouts.as_dict();
        if (names_id(rec, u"target_dialog_id", dialog_id)) {
            rec.set(QStringLiteral("target_dialog_id"), Value());
            ++cleared;
        }
        // The search goes on below a matching record as well, so widgets nested inside it are also
        // reached.
        for (const auto& [key, value] : rec)
            cleared += clear_dialog_references(value, dialog_id);
    }
    return cleared;
}

}  // namespace hmi
