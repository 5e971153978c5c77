// How the generators read the fields of the design records they are given:
// a missing or null field reads as empty, never as an error.
#pragma once

#include "core/pycompat.h"
#include "core/value.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace hmi::logic::codegen {

// A text field of a record: "" when absent or null, a number as written.
inline QString text_field(const Dict& record, QStringView key)
{
    const Value v = record.get(key);
    if (v.is_null())
        return {};
    return v.is_string() ? v.as_string() : py_str(v);
}

// The records of a list field; an absent, null or non-list field has none,
// and an entry that is no record counts as an empty one.
inline std::vector<Dict> records_of(const Value& rows)
{
    std::vector<Dict> out;
    if (!rows.is_list())
        return out;
    const List list = rows.as_list();
    out.reserve(std::size_t(list.size()));
    for (const Value& row : list)
        out.push_back(row.is_dict() ? row.as_dict() : Dict());
    return out;
}

}  // namespace hmi::logic::codegen
