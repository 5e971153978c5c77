// Random edits through the canvas (add, delete, renumber, retarget, card and
// handle drags, connector clearing, zoom, rebuild): after each one the record
// keeps its invariants and the canvas holds one card per step and one handle
// per drawable connector. Run under the sanitizers, it also checks the
// lifetimes of the cards and handles the canvas throws away.
#include "sequence_fixture.h"

#include <random>
#include <set>

namespace hmi::widgets::test {
namespace {

using CanvasRandomEdits = SequenceCanvasTest;

// What the canvas shows against what the record says.
QStringList canvas_problems(const SequenceCanvas& c)
{
    // Starts from the record's own problems and adds the canvas's, so an empty list means that
    // both are in order.
    QStringList out = seq::check_invariants(Value(c.sequence));
    std::set<std::int64_t> numbers;
    for (const Value& s : seq::steps_of(Value(c.sequence)))
        numbers.insert(*seq::step_number(s));
    // The set holds each number once, so steps sharing a number would count as one card.
    if (qsizetype(numbers.size()) != c._cards.size())
        out.append(QStringLiteral("cards and steps differ in number"));
    for (const auto& [n, card] : c._cards) {
        // The number is checked in the card's own record as well as in the map's key, which
        // catches a card filed under its old number after a renumbering.
        if (!numbers.count(n) || card->parentWidget() != &c || seq::step_number(Value(card->step)) != n)
            out.append(QStringLiteral("card %1 stands for no step of that number").arg(n));
    }
    for (const auto& [k, h] : c._waypoints) {
        const std::optional<Dict> step = seq::find_step(Value(c.sequence), k.step);
        // Stays empty when the step is gone or has no such slot, and the handle is then reported
        // below.
        std::optional<std::int64_t> target;
        if (step && k.kind == u"A") {
            target = seq::target_of(Value(*step), u"timeout_next_step");
        } else if (step) {
            const List t = seq::transitions_of(Value(*step));
            const qsizetype i = k.kind == u"T1" ? 0 : 1;
            // A "T2" handle on a step with one transition gives i = 1 against a size of 1, so no
            // target is read and the handle counts as stray.
            if (i < t.size())
                target = seq::target_of(t[i], u"target_step");
        }
        if (!target || !c._cards.contains(*target) || h->parentWidget() != &c)
            out.append(QStringLiteral("handle %1 %2 has no connector").arg(k.step).arg(k.kind));
    }
    for (std::int64_t n : c.selected_step_numbers()) {
        if (!c._cards.contains(n))
            out.append(QStringLiteral("selected %1 has no card").arg(n));
    }
    return out;
}

TEST_F(CanvasRandomEdits, EveryEditKeepsRecordAndCanvasInLine)
{
    make(List());
    // The fixed seed gives the same run of edits each time, so a failure at a given edit can be
    // repeated.
    std::mt19937 rng(93);
    // Gives 0 to n - 1, so n must be at least 1.
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const auto any_number = [&]() -> std::int64_t {
        const List steps = seq::steps_of(Value(sequence));
        // The empty test comes first because pick(0) has no valid range. Otherwise about one call
        // in six gives a multiple of 10 up to 200, which may belong to no step.
        if (steps.empty() || pick(6) == 0)
            return 10 * (1 + pick(20));
        return *seq::step_number(steps[pick(int(steps.size()))]);
    };
    const char* kinds[] = {"T1", "T2", "A"};
    for (int i = 0; i < 600; ++i) {
        // Adding has two of the eleven cases and deleting one, so the diagram tends to grow and
        // gives the other edits something to work on.
        switch (pick(11)) {
        case 0:
        case 1:
            // Half the steps are added with Ctrl held, which extends the selection. The flag is
            // cleared afterwards so that it cannot affect later clicks.
            ctrl = pick(2);
            canvas->add_step();
            ctrl = false;
            break;
        case 2:
            canvas->delete_step(any_number());
            break;
        case 3:
            // The new number may already be taken. The result is ignored, since a refused
            // renumbering must leave everything in line too.
            canvas->renumber_step(any_number(), 1 + pick(300));
            break;
        case 4:
            if (std::optional<Dict> s = seq::find_step(Value(sequence), any_number())) {
                seq::complete_transition_slots(*s, 1 + pick(2));
                const List t = seq::transitions_of(Value(*s));
                // Writes into the record behind the canvas's back. The target may be the step
                // itself or a number without a card.
                t[pick(int(t.size()))].as_dict().set(QStringLiteral("target_step"), Value(any_number()));
                if (pick(2))
                    s->set(QStringLiteral("timeout_next_step"), Value(any_number()));
                // The canvas learns of the new targets only here; without it, handles for the old
                // ones would fail the check.
                canvas->refresh_card(*seq::step_number(Value(*s)));
            }
            break;
        case 5:
            if (StepCardWidget* c = card(any_number()))
                drag_by(c, {pick(200) - 100, pick(200) - 100});
            break;
        case 6:
            if (WaypointHandle* h = handle(any_number(), kinds[pick(3)]))
                drag_by(h, {pick(200) - 100, pick(200) - 100});
            break;
        case 7:
            if (WaypointHandle* h = handle(any_number(), kinds[pick(3)])) {
                // A press selects the connector that the delete below acts on. The handle is not
                // used after that, as the canvas may discard it.
                press(h, {2, 2});
                release(h, {2, 2});
                canvas->delete_selected_waypoint();
            }
            break;
        case 8:
            click(any_number(), pick(2));
            break;
        case 9:
            // Covers 0.4 to 2.5, the whole zoom range: pick(22) gives at most 21, and 0.4 + 2.1 =
            // 2.5.
            canvas->set_zoom(0.4 + pick(22) / 10.0);
            break;
        case 10:
            if (pick(4) == 0)
                canvas->_rebuild_cards();
            break;
        }
        // Discarded widgets are freed only every 50 edits, so the checks also run while some still
        // wait for deletion.
        if (i % 50 == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList problems = canvas_problems(*canvas);
        ASSERT_TRUE(problems.isEmpty()) << "after edit " << i << ": " << problems.join(u'\n').toStdString();
    }
}

}  // namespace
}  // namespace hmi::widgets::test
