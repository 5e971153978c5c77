// Identity numbers of the project's lists (routines, popup dialogs, master
// templates): a new record takes the lowest whole number from 1 that no
// record of its list uses, so an id freed by a deletion is given again.
#pragma once

#include "core/value.h"

#include <QStringView>

#include <cstdint>

namespace hmi {

// The lowest whole number from 1 that is no record's `key`. A record without
// a numeric id counts as 0 and so blocks nothing.
std::int64_t lowest_free_id(const List& records, QStringView key);

}  // namespace hmi
