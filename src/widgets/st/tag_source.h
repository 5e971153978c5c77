// Where an editor gets the project's tags: a list of tag records, or a
// function that returns the current list when called. Editors resolve it
// when they need the tags (a picker opening, a completer being built), so a
// function source always sees tags added since.
#pragma once

#include "core/value.h"

#include <functional>
#include <variant>

namespace hmi::widgets {

// A tag list, or what returns one when called; an empty function gives none.
using TagSource = std::variant<List, std::function<List()>>;
List resolve_tags(const TagSource& source);

}  // namespace hmi::widgets
