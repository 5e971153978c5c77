// Dragging cards and bend points with the mouse: what the saved record
// holds at zoom 2 and 0.4, group drags clamped per card, the canvas size,
// and clearing a selected connector.
#include "sequence_fixture.h"

namespace hmi::widgets::test {
namespace {

using CanvasDrag = SequenceCanvasTest;

TEST_F(CanvasDrag, CardDragsStoreIntegersAtTheZoom)
{
    make(List{Value(step_at(10, 10, 10))});
    canvas->set_zoom(2.0);
    ASSERT_EQ(card(10)->pos(), QPoint(20, 20));
    drag_by(card(10), {5 - 20, 0});
    EXPECT_EQ(card(10)->x(), 5);
    EXPECT_TRUE(saved().contains("\"canvas_x\": 2,")) << saved().toStdString();
    drag_by(card(10), {2, 0});
    EXPECT_TRUE(saved().contains("\"canvas_x\": 4,")) << saved().toStdString();
    // Past the top-left corner the card stops at 0.
    drag_by(card(10), {-100, -100});
    EXPECT_EQ(card(10)->pos(), QPoint(0, 0));
    EXPECT_EQ(step(10).get(u"canvas_y"), Value(0));

    canvas->set_zoom(0.4);
    drag_by(card(10), {101, 0});
    EXPECT_EQ(step(10).get(u"canvas_x"), Value(252));  // 101 / 0.4 = 252.5
    EXPECT_TRUE(saved().contains("\"canvas_x\": 252,"));
}

TEST_F(CanvasDrag, ReadOnlyCardsNeverMove)
{
    make(List{Value(step_at(10, 10, 10))}, true);
    int drags = 0;
    QObject::connect(card(10), &StepCardWidget::dragged_by, [&](int, int) { ++drags; });
    drag_by(card(10), {50, 50});
    EXPECT_EQ(card(10)->pos(), QPoint(10, 10));
    EXPECT_EQ(step(10).get(u"canvas_x"), Value(10));
    EXPECT_EQ(drags, 0);
}

TEST_F(CanvasDrag, GroupDragClampsEachCard)
{
    make(List{Value(step_at(10, 10, 200)), Value(step_at(20, 100, 200)), Value(step_at(30, 400, 200))});
    canvas->_on_card_selected(step(10));
    ctrl = true;
    canvas->_on_card_selected(step(20));
    ctrl = false;
    drag_by(card(20), {-50, 0});
    EXPECT_EQ(step(20).get(u"canvas_x"), Value(50));
    EXPECT_EQ(step(10).get(u"canvas_x"), Value(0));
    EXPECT_EQ(step(30).get(u"canvas_x"), Value(400));
    // A card outside the selection moves alone.
    drag_by(card(30), {10, 0});
    EXPECT_EQ(step(30).get(u"canvas_x"), Value(410));
    EXPECT_EQ(step(20).get(u"canvas_x"), Value(50));
    // Against the corner nothing moves and nothing is reported.
    int drags = 0;
    QObject::connect(card(10), &StepCardWidget::dragged_by, [&](int, int) { ++drags; });
    drag_by(card(10), {-5, -300});
    EXPECT_EQ(drags, 1);  // y still moves up to 0
    EXPECT_EQ(step(10).get(u"canvas_y"), Value(0));
    drag_by(card(10), {-5, -5});
    EXPECT_EQ(drags, 1);
}

TEST_F(CanvasDrag, CanvasFitsItsContent)
{
    make(List());
    EXPECT_EQ(canvas->size(), QSize(900, 600));
    EXPECT_TRUE(canvas->_cards.empty());
    make(List{Value(step_at(10, 1000, 10))});
    EXPECT_EQ(canvas->width(), 1369);
    canvas->set_zoom(2.0);
    EXPECT_EQ(canvas->width(), 2539);
    EXPECT_EQ(card(10)->size(), QSize(340, 160));
    canvas->set_zoom(1.0);
    drag_by(card(10), {-1000, 0});
    EXPECT_EQ(canvas->size(), QSize(900, 600));
}

TEST_F(CanvasDrag, BendPointDragStoresTheHandleCentre)
{
    Dict s10 = step_at(10, 0, 0);
    s10.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));
    s10.set(QStringLiteral("timeout_next_step"), Value(20));
    make(List{Value(s10), Value(step_at(20, 300, 200))});
    canvas->set_zoom(2.0);
    WaypointHandle* t1 = handle(10, "T1");
    ASSERT_TRUE(t1);
    // Drag until the centre is (301, 151).
    const QPoint grip(3, 3);
    press(t1, grip);
    const QPoint centre = t1->geometry().center();
    move_to(t1, grip + QPoint(301, 151) - centre);
    EXPECT_EQ(t1->geometry().center(), QPoint(301, 151));
    release(t1, grip + QPoint(301, 151) - centre);
    const Dict tr = seq::transitions_of(Value(step(10)))[0].as_dict();
    EXPECT_EQ(json_dump_compact(tr.get(u"waypoint")), QByteArray("{\"x\":150,\"y\":76}"));
    EXPECT_FALSE(step(10).contains(u"timeout_waypoint"));
    // From now on the handle is centred on its stored point, wherever the
    // cards go; the automatic one follows them.
    const QPoint a_before = handle(10, "A")->pos();
    drag_by(card(20), {40, 0});
    EXPECT_EQ(centred_on(t1), QPoint(300, 152));
    EXPECT_EQ(handle(10, "A")->pos(), a_before + QPoint(20, 0));

    canvas->set_zoom(0.4);
    WaypointHandle* a = handle(10, "A");
    press(a, grip);
    move_to(a, grip + QPoint(100, 50) - a->geometry().center());
    release(a, grip);
    EXPECT_EQ(json_dump_compact(step(10).get(u"timeout_waypoint")), QByteArray("{\"x\":250,\"y\":125}"));
    // Read back at another zoom, the stored point places the handle.
    canvas->set_zoom(1.0);
    EXPECT_EQ(centred_on(t1), QPoint(150, 76));
}

TEST_F(CanvasDrag, DeletingTheSelectedConnector)
{
    Dict s10 = step_at(10, 0, 0);
    Dict t1 = to(Value(20));
    t1.set(QStringLiteral("waypoint"), Value(Dict{{QStringLiteral("x"), Value(400)}, {QStringLiteral("y"), Value(20)}}));
    s10.set(QStringLiteral("transitions"), Value(List{Value(t1), Value(to(Value(20)))}));
    make(List{Value(s10), Value(step_at(20, 300, 200))});
    std::vector<std::pair<qint64, QString>> clicks;
    QObject::connect(canvas.get(), &SequenceCanvas::waypoint_clicked,
                     [&](qint64 n, const QString& k) { clicks.emplace_back(n, k); });
    press(handle(10, "T1"), {3, 3});
    release(handle(10, "T1"), {3, 3});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(qint64(10), QStringLiteral("T1")));
    EXPECT_TRUE(handle(10, "T1")->_is_selected);
    canvas->delete_selected_waypoint();
    EXPECT_TRUE(t1.get(u"target_step").is_null());
    EXPECT_FALSE(t1.contains(u"waypoint"));
    EXPECT_FALSE(handle(10, "T1"));
    EXPECT_TRUE(handle(10, "T2"));
    EXPECT_FALSE(canvas->_selected_waypoint);
    // Nothing selected any more: a second delete changes nothing.
    const QByteArray before = saved();
    canvas->delete_selected_waypoint();
    EXPECT_EQ(saved(), before);
    EXPECT_TRUE(seq::check_invariants(Value(sequence)).isEmpty());
}

}  // namespace
}  // namespace hmi::widgets::test
