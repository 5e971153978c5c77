// The builder's to-do list in the workspace: one record per item (text,
// done, note, source, updated), made from the project's to-do file when the
// window opens and read back for the window's view and for the save.
#pragma once

#include "brief_import/project_todo.h"
#include "core/value.h"

namespace hmi::ai_builder {

List todo_records(const TodoList& items);
// A key that is missing or of another kind reads as the item's default.
TodoList todo_items(const List& records);

}  // namespace hmi::ai_builder
