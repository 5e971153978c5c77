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

// The calling thread's write epoch: a number that moves on whenever a dict or
// list may have been written on this thread since the last call. Every call
// that raises a dict's change count counts, and so does every writable access
// to a list's elements (operator[], at, begin, end and items() through a
// writable handle, append, insert, the removals, clear), filling a new
// container included. A reader that sees the same number again knows that no
// record or list was written on this thread in between, without visiting any.
// Writes made on other threads are not seen: a record is written only by the
// thread that reads it (Value is not thread-safe), and one handed over from
// another thread arrives by a write here (set, append) or as a new object.
std::uint64_t thread_write_epoch() noexcept;

// The elements of a list of records as a reader saw them: each element (held,
// so that no other record can take its identity meanwhile) and, for a record,
// its change count.
struct RecordStamp {
    Value element;
    const void* record = nullptr;  // the record's identity; none for other elements
    std::uint64_t changes = 0;
};
using RecordStamps = std::vector<RecordStamp>;

// The stamp of one element of a list.
RecordStamp record_stamp(const Value& element);
RecordStamps record_stamps(const List& list);
// The stamps of the elements from index `from` on (none past the end).
RecordStamps record_stamps(const List& list, qsizetype from);
// Whether the list holds the stamped records in their order, none changed
// since. An element that is no record stands for any other such element.
// One pass without a call per element: a hot path asks this of every value.
bool records_unchanged(const List& list, const RecordStamps& stamps) noexcept;
// The same of the list's first elements, for a list that has more elements
// after them (one that was appended to); false for no stamps.
bool records_continue(const List& list, const RecordStamps& stamps) noexcept;

// Removes the first `n` elements of the list in place (all of them when it
// has fewer): the list keeps its identity and the remaining elements theirs.
// The rest do not move at each call (the list's head moves on), so trimming
// a full log by one at every append is O(1) amortised.
void erase_front(List& list, qsizetype n);

}  // namespace hmi
