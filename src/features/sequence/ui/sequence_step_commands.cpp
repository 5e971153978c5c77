// The Sequence Designer's structural step commands: Copy and Paste of step
// cards, Connect Transition between two selected cards, and Delete Step
// with the automatic tags only the deleted steps used.
#include "features/sequence/ui/sequence_designer_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_clipboard.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QHash>

#include <algorithm>

namespace hmi {

namespace seq = logic::sequence;

// The sequence module calls this right after it builds a designer, with the clipboard of the
// application context, and only when the host has such a context.
void SequenceDesignerDialog::set_step_clipboard(List clipboard)
{
    _canvas->set_step_clipboard(std::move(clipboard));
}

void SequenceDesignerDialog::_copy_step()
{
    _canvas->copy_selected_steps();
}

void SequenceDesignerDialog::_paste_step()
{
    _canvas->paste_steps();
}

// Handles a whole paste in one go: automatic tags are created step by step, entries that are not
// records are skipped, and the sequence is marked changed once at the end.
void SequenceDesignerDialog::_on_steps_pasted(const List& steps)
{
    for (const Value& s : steps)
        if (s.is_dict())
            _auto_create_step_tags(s.as_dict());
    mark_changed();
}

// Points a free transition of the first-clicked step at the second. The order of the selected
// numbers gives the direction: 10 then 30 makes a line from 10 to 30, so that order must survive
// any change to the selection.
void SequenceDesignerDialog::_auto_connect_transition()
{
    const QString title = QStringLiteral("Connect Transition");
    const std::vector<std::int64_t> numbers = _canvas->selected_step_numbers();
    if (numbers.size() != 2) {
        _prompter.information(this, title,
                              QStringLiteral("Select exactly two step cards first: click the source step, then "
                                             "Ctrl+click the target step. The transition line will point from "
                                             "the first-clicked step to the second."));
        return;
    }
    const std::int64_t source = numbers[0];
    const std::int64_t target = numbers[1];
    std::optional<Dict> step = seq::find_step(Value(_sequence), source);
    if (!step)
        return;
    // Must come before the list is read, so that the search below sees the slots this call leaves
    // in the step.
    seq::complete_transition_slots(*step, 2);
    const List transitions = seq::transitions_of(Value(*step));
    std::optional<Dict> slot;
    // Takes the first slot whose target is missing or null. With T1 at 20 and T2 null, index 0 is
    // passed over and index 1 is used.
    for (qsizetype i = 0; i < 2 && i < transitions.size(); ++i) {
        if (!transitions[i].is_dict())
            continue;
        const Value* t = transitions[i].as_dict().find(u"target_step");
        if (!t || t->is_null()) {
            slot = transitions[i].as_dict();
            break;
        }
    }
    if (!slot) {
        _prompter.warning(this, title,
                          QStringLiteral("Step #") + QString::number(source) +
                              QStringLiteral(" already has both T1 and T2 targets set. Clear one first "
                                             "(double-click its T box) before adding another."));
        return;
    }
    // The slot is a handle on the record inside the step's own list, so this write lands in the
    // sequence and nothing has to be stored back.
    slot->set(QStringLiteral("target_step"), Value(target));
    mark_changed();
    _canvas->refresh_card(source);
    if (_selected_step && seq::step_number(Value(*_selected_step)) == source)
        _on_step_selected(*_selected_step);
    _canvas->deselect();
}

void SequenceDesignerDialog::_delete_step()
{
    const QString title = QStringLiteral("Delete Step");
    const std::vector<std::int64_t> numbers = _canvas->selected_step_numbers();
    if (numbers.empty()) {
        _prompter.information(this, title, QStringLiteral("Select at least one step card first."));
        return;
    }
    const QString label = numbers.size() == 1 ? QStringLiteral("step #") + QString::number(numbers.front())
                                              : QString::number(numbers.size()) + QStringLiteral(" selected steps");
    if (_prompter.question(this, title, QStringLiteral("Delete ") + label + u'?',
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The records are gathered before the canvas removes them, because their tag names are needed
    // afterwards. If two steps share a number, the first in the list is kept.
    QHash<std::int64_t, Dict> by_number;
    for (const Value& s : seq::steps_of(Value(_sequence)))
        if (const std::optional<std::int64_t> n = seq::step_number(s); n && s.is_dict() && !by_number.contains(*n))
            by_number.insert(*n, s.as_dict());
    List deleted;
    for (std::int64_t n : numbers)
        if (by_number.contains(n))
            deleted.append(Value(by_number.value(n)));
    std::vector<std::int64_t> cleared;
    for (std::int64_t n : numbers) {
        const std::vector<std::int64_t> c = _canvas->delete_step(n);
        cleared.insert(cleared.end(), c.begin(), c.end());
    }
    mark_changed();
    // Only the tags no remaining step of any sequence uses: a step of the
    // same name (here or in a sequence of the same name) shares them.
    List remaining;
    // The check is by identity. A sequence that is not in the list is added by hand, so the tags
    // its remaining steps use are still protected.
    bool listed = false;
    for (const Value& s : _sequences) {
        remaining.append(s);
        listed = listed || (s.is_dict() && s.as_dict().same_object(_sequence));
    }
    if (!listed)
        remaining.append(Value(_sequence));
    // Runs after the canvas has deleted the steps; earlier, the deleted steps would still count as
    // users of their own tags and nothing would be freed.
    const QStringList freed = seq::tags_freed_by_deletion(Value(_sequence), deleted, remaining);
    if (!freed.isEmpty() && _context.remove_tags)
        _context.remove_tags(freed);
    if (cleared.empty())
        return;
    // Several deletions can report the same step: 30, 10, 30 becomes 10, 30.
    std::sort(cleared.begin(), cleared.end());
    cleared.erase(std::unique(cleared.begin(), cleared.end()), cleared.end());
    QString done = label;
    done[0] = done[0].toUpper();
    _prompter.information(this, title,
                          done + QStringLiteral(" deleted. Cleared a dangling transition/timeout target on: ") +
                              seq::step_numbers_text(cleared));
}

}  // namespace hmi
