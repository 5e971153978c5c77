// The record keys of the recipe panel (RecipeWidget) beyond the common ones.
#pragma once

#include "core/record.h"

namespace hmi {

// The size, title and font of a new panel, and `edit_allowed_groups`: the
// user groups whose operators get the recipe table editable (none listed:
// everyone).
const KeyTable& recipe_widget_keys();

}  // namespace hmi
