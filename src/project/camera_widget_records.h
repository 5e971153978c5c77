// The camera widget's record keys, in record order, with their defaults
// (after the common keys; its label and size defaults come first).
#pragma once

#include "project/widget_records.h"

namespace hmi {

const KeyTable& camera_keys();

}  // namespace hmi
