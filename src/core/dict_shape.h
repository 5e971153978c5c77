// Records of the same keys, made without hashing the keys again: a reader of
// many rows of one query builds the first row's dict, then every later row
// from it.
#pragma once

#include "core/value.h"

namespace hmi {

// A new dict with the keys of `shape` in their order and the values of
// [first, first + shape.size()), moved out of the range; no key is hashed or
// compared.
Dict dict_with_values(const Dict& shape, Value* first);

}  // namespace hmi
