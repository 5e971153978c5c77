// A dict's change count: a number that grows with every call that may change
// its entries (set, setdefault, operator[], the writable find, remove, take,
// clear, update). A reader that keeps what it derived from a dict checks the
// count instead of reading the entries again: while the same dict shows the
// same count, its entries are as they were. (Values reached through a dict's
// entries, such as a nested list, have counts of their own or none.)
//
// Beside it, the checks and edits of lists of records that a hot path makes
// on every value, done where a Value's insides are visible.
#pragma once

#include "core/value.h"

#include <cstdint>
#include <vector>

namespace hmi {

std::uint64_t dict_change_count(const Dict& d) noexcept;

// The elements of a list of records as a reader saw them: each element (held,
// so that no other record can take its identity meanwhile) and, for a record,
// its change count.
struct RecordStamp {
    Value element;
    const void* record = nullptr;  // the record's identity; none for other elements
    std::uint64_t changes = 0;
};
using RecordStamps = std::vector<RecordStamp>;

RecordStamps record_stamps(const List& list);
// Whether the list holds the stamped records in their order, none changed
// since. An element that is no record stands for any other such element.
// One pass without a call per element: a hot path asks this of every value.
bool records_unchanged(const List& list, const RecordStamps& stamps) noexcept;

// Removes the first `n` elements of the list in place (all of them when it
// has fewer), in one pass: the list keeps its identity and the remaining
// elements theirs.
void erase_front(List& list, qsizetype n);

}  // namespace hmi
