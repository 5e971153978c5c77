// Asks which routine a sequence's generated Structured Text goes into, for
// Auto Sync and for Generate ST: the project's routines by name, then
// "New Routine…", which is preselected. GUI thread.
#pragma once

#include "core/value.h"
#include "project/system_routines.h"

#include <QString>

#include <optional>

class QWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

struct PickedRoutine {
    // The project's own record (an entry of the routine list).
    Dict routine;
    // Made by this pick: appended to the list, with an empty source and no
    // bindings, and called from Main.
    bool created = false;
};

// Shows the picker (`title`, `label`, not editable) over `parent`. On
// "New Routine…" a new_sequence_routine for `sequence` is appended to
// `routines` and "CALL <name>;" goes into Main through `main_calls` (on the
// records when empty). Another entry picks the first routine of that name.
// None when the user cancelled; nothing is written then.
std::optional<PickedRoutine> pick_sequence_routine(widgets::Prompter& prompter, QWidget* parent,
                                                   const QString& title, const QString& label,
                                                   const Dict& sequence, List routines,
                                                   const MainCallEditor& main_calls = {});

}  // namespace hmi
