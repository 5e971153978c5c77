// A list's tail: elements that a list holds after its ordinary ones, kept by
// their owner in a form of their own until someone reads the list.
//
// A log that grows and is trimmed on a hot path, and is read now and then,
// keeps its newest elements compact and builds them as Values only when any
// access of any kind reaches the list (its size, an element, an iteration,
// a write, a copy, a comparison, a text form): from then on they are
// ordinary elements, the same objects at every later read. Only the tail's
// owner works on the list without building it, through the calls below,
// and tells the list of each change it makes (list_tail_changed), so that
// the thread's write epoch moves exactly as the same edits made on built
// elements would move it. Building is no write: what a reader sees of the
// list is the same before and after.
//
// A tail belongs to its list, is destroyed with it (on whatever thread drops
// the last handle: it must hold Values and plain data only) and is built on the thread
// that reads the list, under the same rule as any other access: a list is
// read and written by one thread at a time.
#pragma once

#include "core/value.h"

#include <memory>
#include <vector>

namespace hmi {

class ListTail {
public:
    virtual ~ListTail();
    // Appends the tail's elements to `out` in their order; the tail holds
    // none after. Must not reach the list itself.
    virtual void build(std::vector<Value>& out) = 0;
};

// The list's tail, or nullptr when it has none.
ListTail* list_tail(const List& list) noexcept;
// Gives a list without a tail this one (a list has at most one); the tail
// holds no elements yet.
void set_list_tail(List& list, std::unique_ptr<ListTail> tail);
// Told by the tail's owner after each change of the tail: a write of the
// list on this thread, and whether the tail now holds elements to build
// before the next access.
void list_tail_changed(List& list, bool holds_elements) noexcept;

// The list's ordinary elements, those before its tail, without building it.
qsizetype built_size(const List& list) noexcept;
// erase_front() of the ordinary elements only (n at most built_size()).
void erase_front_built(List& list, qsizetype n);
// index_of_object() among the ordinary elements only.
qsizetype built_index_of_object(const List& list, const Value& v) noexcept;

}  // namespace hmi
