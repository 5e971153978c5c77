// The Studio 5000 L5X reader of RLL routines, as the ladder routine manager's
// Import from L5X takes it.
#pragma once

#include "features/ladder/ui/ladder_manager_dialog.h"

namespace hmi {

RllReader studio5000_rll_reader();

}  // namespace hmi
