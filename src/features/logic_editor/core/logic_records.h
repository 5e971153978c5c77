// The records the logic windows create: the lowest free id of a list, the
// new routine and function block records with their default names and
// templates. Headless.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace hmi::logic_editor {

// The lowest integer from 1 upward that no record of `records` carries in
// `id_field`; a record without the field (or with a non-integer) counts as 0.
std::int64_t lowest_free_id(const List& records, QStringView id_field);

}  // namespace hmi::logic_editor
