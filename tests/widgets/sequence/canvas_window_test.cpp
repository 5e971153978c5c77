// A canvas in a real, shown window, driven through the window system's
// mouse path: cards dragged and an arrow bent, as a user's hand does it.
// Under a display (xcb on Xvfb, say) it also leaves a screenshot where
// TORNELO_SCREENSHOT names a file.
#include "sequence_fixture.h"

#include <QScreen>
#include <QTest>

namespace hmi::widgets::test {
namespace {

using CanvasWindow = SequenceCanvasTest;

TEST_F(CanvasWindow, AUserDragsCardsAndBendsAnArrow)
{
    Dict s10 = step_at(10, 40, 40);
    s10.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));
    s10.set(QStringLiteral("timeout_next_step"), Value(30));
    Dict s20 = step_at(20, 400, 60);
    s20.set(QStringLiteral("transitions"), Value(List{Value(to(Value(30)))}));
    make(List{Value(s10), Value(s20), Value(step_at(30, 200, 300))});
    QScrollArea area;
    area.resize(900, 650);
    area.setWidget(canvas.release());
    canvas.reset(static_cast<SequenceCanvas*>(area.widget()));
    canvas->set_scroll_area(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    // Drag card 20 right and down by 100, 80.
    StepCardWidget* c20 = card(20);
    // The hand moves over the canvas; each event lands where the card is now.
    const QPoint start = c20->pos() + QPoint(30, 30);
    const auto at = [&](QPoint canvas_point) { return c20->mapFrom(canvas.get(), canvas_point); };
    QTest::mousePress(c20, Qt::LeftButton, {}, at(start));
    QTest::mouseMove(c20, at(start + QPoint(50, 40)));
    QTest::mouseMove(c20, at(start + QPoint(100, 80)));
    QTest::mouseRelease(c20, Qt::LeftButton, {}, at(start + QPoint(100, 80)));
    EXPECT_EQ(step(20).get(u"canvas_x"), Value(500));
    EXPECT_EQ(step(20).get(u"canvas_y"), Value(140));

    // Bend the T1 arrow of step 10 down to (300, 250).
    WaypointHandle* t1 = handle(10, "T1");
    ASSERT_TRUE(t1);
    const QPoint grip(5, 5);
    QTest::mousePress(t1, Qt::LeftButton, {}, grip);
    const QPoint target = grip + QPoint(300, 250) - t1->geometry().center();
    QTest::mouseMove(t1, target);
    QTest::mouseRelease(t1, Qt::LeftButton, {}, target);
    EXPECT_EQ(json_dump_compact(seq::transitions_of(Value(step(10)))[0].as_dict().get(u"waypoint")),
              QByteArray("{\"x\":300,\"y\":250}"));
    EXPECT_TRUE(seq::check_invariants(Value(sequence)).isEmpty());

    canvas->repaint();
    const QImage shot = area.grab().toImage();
    EXPECT_TRUE(has_colour(shot, QRect(QPoint(0, 0), shot.size()), C_ARROW_A));
    if (const QByteArray path = qgetenv("TORNELO_SCREENSHOT"); !path.isEmpty() && area.screen())
        area.screen()->grabWindow(0).save(QString::fromLocal8Bit(path));
    canvas.release();
}

}  // namespace
}  // namespace hmi::widgets::test
