// What still names a popup dialog or a master template that was deleted.
//
// Ids are given again (the lowest free one), so a reference left behind
// would silently point at the next dialog or master added. Deleting an entry
// therefore clears the references to it: a screen's `master_id`, a push
// button's `target_dialog_id`. A cleared reference is null, not removed: a
// push button without the key reads its default, dialog 1.
#pragma once

#include "core/value.h"

#include <cstdint>

namespace hmi {

// Sets `master_id` to null in every screen record of `screens` that names
// `master_id`; returns how many screens changed.
int clear_master_references(const List& screens, std::int64_t master_id);

// Sets `target_dialog_id` to null in every widget record under `layouts` (a
// canvas, a list of screens, masters or dialogs: searched through nested
// records) that names `dialog_id`; returns how many widgets changed.
int clear_dialog_references(const Value& layouts, std::int64_t dialog_id);

}  // namespace hmi
