// The selection of cards and connectors, in edit and read-only modes, by
// presses, Ctrl-presses and the rubber band; and the step edits' effect on
// it.
#include "sequence_fixture.h"

namespace hmi::widgets::test {
namespace {

using CanvasSelection = SequenceCanvasTest;
using Numbers = std::vector<std::int64_t>;

List three_steps()
{
    Dict s10 = step_at(10, 0, 0);
    s10.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));
    return List{Value(s10), Value(step_at(20, 300, 0)), Value(step_at(30, 600, 0))};
}

TEST_F(CanvasSelection, PressMatrix)
{
    // Each row: the clicks (negative: with Ctrl), then the selection and
    // what the last report carried (a step number, or 0 for the empty one).
    const struct {
        bool read_only;
        std::vector<int> clicks;
        Numbers selection;
        std::int64_t reported;
    } rows[] = {
        {false, {30}, {30}, 30},
        {false, {30, -10, -20}, {30, 10, 20}, 0},
        {false, {30, -10, -20, -10}, {30, 20}, 0},
        {false, {30, -10, -20, 10}, {30, 10, 20}, 0},  // a plain press inside keeps the group
        {false, {30, 30}, {30}, 30},
        {false, {30, -30}, {}, 0},
        {true, {30, -10}, {10}, 10},  // read-only: Ctrl plays no part
        {true, {30, 10}, {10}, 10},
    };
    for (const auto& r : rows) {
        make(three_steps(), r.read_only);
        for (int c : r.clicks)
            click(std::abs(c), c < 0);
        EXPECT_EQ(canvas->selected_step_numbers(), r.selection);
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(seq::step_number(Value(selected.back())).value_or(0), r.reported);
        if (r.reported == 0) {
            EXPECT_TRUE(selected.back().empty());
        }
        for (const auto& [n, c] : canvas->_cards)
            EXPECT_EQ(c->_is_selected, std::find(r.selection.begin(), r.selection.end(), n) != r.selection.end());
    }
}

TEST_F(CanvasSelection, StepsAndConnectorExcludeEachOtherInEditMode)
{
    make(three_steps());
    std::vector<QString> events;
    QObject::connect(canvas.get(), &SequenceCanvas::step_selected, [&](const Dict& s) {
        events.push_back(s.empty() ? QStringLiteral("step {}") : QStringLiteral("step"));
    });
    QObject::connect(canvas.get(), &SequenceCanvas::waypoint_clicked,
                     [&](qint64 n, const QString& k) { events.push_back(QString::number(n) + k); });
    click(10, false);
    click(20, true);
    events.clear();
    press(handle(10, "T1"), {2, 2});
    EXPECT_EQ(events, (std::vector<QString>{"step {}", "10T1"}));
    EXPECT_TRUE(canvas->selected_step_numbers().empty());
    events.clear();
    press(handle(10, "T1"), {2, 2});
    EXPECT_EQ(events, (std::vector<QString>{"10T1"}));
    click(30, false);
    EXPECT_FALSE(canvas->_selected_waypoint);
    EXPECT_FALSE(handle(10, "T1")->_is_selected);
}

TEST_F(CanvasSelection, ReadOnlyKeepsTheConnectorBesideASteps)
{
    make(three_steps(), true);
    press(handle(10, "T1"), {2, 2});
    click(20, true);
    EXPECT_EQ(canvas->selected_step_numbers(), Numbers{20});
    ASSERT_TRUE(canvas->_selected_waypoint);
    EXPECT_TRUE(handle(10, "T1")->_is_selected);
    // No rubber band and no deselect on the read-only canvas.
    press(canvas.get(), {100, 300});
    move_to(canvas.get(), {800, 400});
    release(canvas.get(), {800, 400});
    EXPECT_EQ(canvas->selected_step_numbers(), Numbers{20});
}

TEST_F(CanvasSelection, RubberBand)
{
    // Each row: selection before, Ctrl, band corners, selection after.
    const struct {
        Numbers before;
        bool ctrl;
        QPoint from, to;
        Numbers after;
    } rows[] = {
        {{30}, false, {100, 60}, {400, 300}, {10, 20}},
        {{20, 30}, true, {100, 60}, {400, 300}, {20, 30, 10}},
        {{20}, false, {169, 79}, {173, 83}, {10}},  // one pixel of overlap is enough
        {{20}, false, {100, 60}, {103, 300}, {}},   // 4 wide: a click, deselects
        {{20}, false, {100, 60}, {200, 62}, {}},    // thin: a click
        {{20}, true, {100, 300}, {800, 500}, {20}},  // Ctrl over nothing keeps it
        {{20}, false, {100, 300}, {800, 500}, {}},
    };
    for (const auto& r : rows) {
        make(three_steps());
        for (std::int64_t n : r.before)
            click(n, true);
        selected.clear();
        ctrl = r.ctrl;
        press(canvas.get(), r.from);
        move_to(canvas.get(), r.to);
        EXPECT_TRUE(canvas->_rb_start);
        release(canvas.get(), r.to);
        ctrl = false;
        EXPECT_FALSE(canvas->_rb_start);
        EXPECT_EQ(canvas->selected_step_numbers(), r.after) << r.to.x() << "," << r.to.y();
        ASSERT_EQ(selected.size(), 1u);
    }
}

TEST_F(CanvasSelection, BandKeepsTheConnectorAndAClickClearsIt)
{
    make(three_steps());
    press(handle(10, "T1"), {2, 2});
    press(canvas.get(), {100, 300});
    move_to(canvas.get(), {800, 500});
    release(canvas.get(), {800, 500});
    EXPECT_TRUE(canvas->_selected_waypoint);
    press(canvas.get(), {100, 300});
    release(canvas.get(), {100, 300});
    EXPECT_FALSE(canvas->_selected_waypoint);
    EXPECT_FALSE(handle(10, "T1")->_is_selected);
}

TEST_F(CanvasSelection, StepEditsKeepTheSelectionTrue)
{
    make(three_steps());
    click(10, false);
    click(20, true);
    selected.clear();
    EXPECT_EQ(canvas->delete_step(20), Numbers{10});
    EXPECT_EQ(canvas->selected_step_numbers(), Numbers{10});
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(seq::step_number(Value(selected[0])), 10);
    EXPECT_FALSE(card(20));
    EXPECT_FALSE(handle(10, "T1"));

    // Added while Ctrl is held: appended.
    ctrl = true;
    const Dict added = canvas->add_step();
    ctrl = false;
    EXPECT_EQ(added.get(u"step_number"), Value(20));
    EXPECT_EQ(added.get(u"canvas_x"), Value(460));  // two steps before it
    EXPECT_EQ(canvas->selected_step_numbers(), (Numbers{10, 20}));
    EXPECT_EQ(card(20)->_lbl_name->text(), QStringLiteral("Step20"));
}

TEST_F(CanvasSelection, RenumberMovesCardHandlesAndSelection)
{
    Dict s20 = step_at(20, 300, 0);
    s20.set(QStringLiteral("transitions"), Value(List{Value(to(Value())), Value(to(Value(20)))}));
    List steps = three_steps();
    steps[1] = Value(s20);
    make(steps);
    click(30, false);
    click(20, true);
    WaypointHandle* self = handle(20, "T2");
    ASSERT_TRUE(self);
    EXPECT_FALSE(canvas->renumber_step(20, 10));
    EXPECT_FALSE(canvas->renumber_step(20, 20));
    EXPECT_EQ(canvas->renumber_step(20, 25), (Numbers{10, 25}));
    EXPECT_EQ(card(25)->_lbl_num->text(), QStringLiteral("Step #25"));
    EXPECT_FALSE(card(20));
    EXPECT_EQ(handle(25, "T2"), self);
    EXPECT_EQ(canvas->selected_step_numbers(), (Numbers{30, 25}));
    std::vector<std::pair<qint64, QString>> doubles;
    QObject::connect(canvas.get(), &SequenceCanvas::waypoint_double_clicked,
                     [&](qint64 n, const QString& k) { doubles.emplace_back(n, k); });
    send_mouse(self, QEvent::MouseButtonDblClick, {2, 2}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles[0], std::make_pair(qint64(25), QStringLiteral("T2")));
    EXPECT_TRUE(seq::check_invariants(Value(sequence)).isEmpty());
}

// A selected connector stays selected, looking so, when its step is
// renumbered, and Delete then removes it.
TEST_F(CanvasSelection, RenumberKeepsTheSelectedConnector)
{
    make(three_steps());
    WaypointHandle* h = handle(10, "T1");
    ASSERT_TRUE(h);
    press(h, {2, 2});
    release(h, {2, 2});
    ASSERT_TRUE(h->_is_selected);
    ASSERT_TRUE(canvas->renumber_step(10, 15));
    ASSERT_EQ(handle(15, "T1"), h);
    EXPECT_TRUE(h->_is_selected);
    canvas->delete_selected_waypoint();
    EXPECT_FALSE(handle(15, "T1"));
    EXPECT_EQ(seq::transitions_of(Value(step(15)))[0].as_dict().get(u"target_step"), Value());
}

// A press restyles only the cards and handles whose look changes: on a large
// diagram restyling every one of them costs each click.
TEST_F(CanvasSelection, PressRestylesOnlyWhatChanges)
{
    make(three_steps());
    EventCount other_card(QEvent::StyleChange), changed_card(QEvent::StyleChange), other_handle(QEvent::StyleChange);
    card(30)->installEventFilter(&other_card);
    card(10)->installEventFilter(&changed_card);
    handle(10, "T1")->installEventFilter(&other_handle);
    click(10, false);
    click(10, false);
    canvas->deselect();
    EXPECT_EQ(other_card.count, 0);
    EXPECT_EQ(other_handle.count, 0);
    EXPECT_GT(changed_card.count, 0);
}

// After the step list is replaced, Delete must not act on steps the user
// no longer sees selected.
TEST_F(CanvasSelection, RebuildClearsTheSelection)
{
    make(three_steps());
    click(10, false);
    click(20, true);
    selected.clear();
    canvas->sequence.set(QStringLiteral("steps"), Value(List{Value(step_at(10, 0, 0)), Value(step_at(20, 300, 0))}));
    canvas->_rebuild_cards();
    EXPECT_TRUE(canvas->selected_step_numbers().empty());
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(selected[0].empty());
    EXPECT_FALSE(card(10)->_is_selected);
}

// Two steps with one number: one card on screen, the later step's.
TEST_F(CanvasSelection, DuplicateNumbersLeaveNoOrphanCard)
{
    make(List{Value(step_at(10, 0, 0)), Value(step_at(10, 300, 0))});
    EXPECT_EQ(canvas->_cards.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<StepCardWidget*> children = canvas->findChildren<StepCardWidget*>();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0]->pos(), QPoint(300, 0));
}

// With two steps numbered 10 the canvas acts on the step whose card the
// user sees (the later one): the selection it reports, the connector it
// shows, drags and deletes, and the step it renumbers.
TEST_F(CanvasSelection, DuplicateNumbersActOnTheShownStep)
{
    Dict hidden = step_at(10, 0, 0);
    hidden.set(QStringLiteral("transitions"), Value(List{Value(to(Value(30)))}));
    Dict shown = step_at(10, 300, 0);
    shown.set(QStringLiteral("name"), Value("Shown"));
    shown.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));
    make(List{Value(hidden), Value(shown), Value(step_at(20, 300, 300)), Value(step_at(30, 600, 0))});
    ASSERT_TRUE(card(10)->step.same_object(shown));

    click(10, false);
    ASSERT_FALSE(selected.empty());
    EXPECT_TRUE(selected.back().same_object(shown));

    // The one T1 handle of 10 sits between the shown card and 20.
    WaypointHandle* h = handle(10, "T1");
    ASSERT_TRUE(h);
    EXPECT_EQ(centred_on(h), seq::midpoint(card(10)->geometry().center(), card(20)->geometry().center()));
    drag_by(h, {0, 40});
    EXPECT_TRUE(seq::transitions_of(Value(shown))[0].as_dict().contains(u"waypoint"));
    EXPECT_FALSE(seq::transitions_of(Value(hidden))[0].as_dict().contains(u"waypoint"));
    canvas->delete_selected_waypoint();
    EXPECT_EQ(seq::transitions_of(Value(shown))[0].as_dict().get(u"target_step"), Value());
    EXPECT_EQ(seq::transitions_of(Value(hidden))[0].as_dict().get(u"target_step"), Value(30));

    ASSERT_TRUE(canvas->renumber_step(10, 15));
    EXPECT_EQ(shown.get(u"step_number"), Value(15));
    EXPECT_EQ(hidden.get(u"step_number"), Value(10));
    EXPECT_TRUE(card(15)->step.same_object(shown));
}

}  // namespace
}  // namespace hmi::widgets::test
