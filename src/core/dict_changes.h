// A dict's change count: a number that grows with every call that may change
// its entries (set, setdefault, operator[], the writable find, remove, take,
// clear, update). A reader that keeps what it derived from a dict checks the
// count instead of reading the entries again: while the same dict shows the
// same count, its entries are as they were. (Values reached through a dict's
// entries, such as a nested list, have counts of their own or none.)
#pragma once

#include "core/value.h"

#include <cstdint>

namespace hmi {

std::uint64_t dict_change_count(const Dict& d) noexcept;

}  // namespace hmi
