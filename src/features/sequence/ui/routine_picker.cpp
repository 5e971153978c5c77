/*
 * Turns one list question into a routine record, either an existing entry found by name or a new
 * one that is appended and called from Main.
 */
#include "features/sequence/ui/routine_picker.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/sequence/sequence_routine.h"

namespace hmi {

std::optional<PickedRoutine> pick_sequence_routine(widgets::Prompter& prompter, QWidget* parent,
                                                   const QString& title, const QString& label,
                                                   const Dict& sequence, List routines,
                                                   const MainCallEditor& main_calls)
{
    const logic::sequence::RoutineChoices choices = logic::sequence::routine_choices(routines);
    const std::optional<QString> chosen =
        prompter.get_item(parent, title, label, choices.items, choices.current, false);
    if (!chosen)
        return std::nullopt;
    // Tested before the names, so this label means a new routine even if a routine bears it.
    if (*chosen == logic::sequence::new_routine_choice()) {
        Dict routine = logic::sequence::new_sequence_routine(sequence, routines);
        // Appended first, so the list passed to the Main edit already holds the routine.
        routines.append(Value(routine));
        run_main_call_edit(main_calls, routines, {str(Value(routine), u"name"), std::nullopt, true});
        return PickedRoutine{routine, true};
    }
    for (const Value& r : routines)
        if (r.is_dict() && str(r, u"name") == *chosen)
            return PickedRoutine{r.as_dict(), false};
    // No entry has the chosen name: the caller sees the same as a cancel.
    return std::nullopt;
}

}  // namespace hmi
