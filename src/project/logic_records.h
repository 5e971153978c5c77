// The records that the logic windows create: a new routine, function block or
// data type with its lowest free id, default name and template. Headless:
// the Logic Editor, its managers and the Project Explorer's commands share
// them.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi {

// A routine for `routines`: routine_id (lowest free), name "Routine<id>",
// is_main (true when no routine of the list is Main), enabled, the default
// source and no bindings, in that key order. Not appended.
Dict new_routine_record(const List& routines);

// A function block for `function_blocks`: fb_id (lowest free), name
// "FB<id>" and the block template, in that key order. Not appended.
Dict new_function_block_record(const List& function_blocks);

// A data type for `udt_defs`: udt_id (lowest free), name "Type<id>" and the
// one-member template, in that key order. Not appended.
Dict new_udt_record(const List& udt_defs);

}  // namespace hmi
