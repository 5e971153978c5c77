// Record accessors with defaults.
//
// Records are Dicts read from project files; a missing key takes its
// documented default when read. Read through these accessors (or a key table
// per record kind) rather than scattered contains() checks.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace hmi {

// rec.get(key, def) when it is a text, else def. A record that is not a Dict
// behaves as an empty one.
QString str(const Value& rec, QStringView key, const QString& def = QString());
// Numeric value (bool/int/float) of key, else def.
double num(const Value& rec, QStringView key, double def = 0.0);
// Integer value of key: an int, a bool, or a float truncated like int(x);
// else def.
std::int64_t integer(const Value& rec, QStringView key, std::int64_t def = 0);
// Truthiness of key when present, else def.
bool flag(const Value& rec, QStringView key, bool def = false);
// The List stored at key (an alias), or a new empty list when absent or not a list.
List list_of(const Value& rec, QStringView key);
// The Dict stored at key (an alias), or a new empty dict when absent or not a dict.
Dict dict_of(const Value& rec, QStringView key);

// The values of `keys` in `rec`, nullptr for each key it lacks, found in
// one walk over its entries: a record holds a few members and lacks many
// of those asked, so one walk costs less than a lookup per key.
template <std::size_t N>
std::array<const Value*, N> find_members(const Dict& rec, const std::array<QStringView, N>& keys)
{
    std::array<const Value*, N> found{};
    for (const auto& [key, value] : rec) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key.size() == keys[i].size() && QStringView(key) == keys[i]) {
                found[i] = &value;
                break;
            }
        }
    }
    return found;
}

// One key of a record kind with its default.
struct KeyDefault {
    QString key;
    Value def;
};
using KeyTable = std::vector<KeyDefault>;

// Appends every key of the table that rec lacks, in table order, with a deep
// copy of its default (so no two records ever share a default list or dict).
// Existing keys keep their values and positions. Returns the number added.
int complete_record(Dict& rec, const KeyTable& table);
// A new record holding every key of the table with (copies of) its defaults.
Dict make_record(const KeyTable& table);

}  // namespace hmi
