// Routes and their painting, zoom and pan.
#include "sequence_fixture.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace hmi::widgets::test {
namespace {

using CanvasView = SequenceCanvasTest;

TEST_F(CanvasView, RoutesComeFromTheRecords)
{
    Dict s10 = step_at(10, 0, 0);
    s10.set(QStringLiteral("transitions"),
            Value(List{Value(to(Value())), Value(to(Value(20))), Value(to(Value(20)))}));  // a third: never drawn
    s10.set(QStringLiteral("timeout_next_step"), Value(99));                              // no such card
    Dict s20 = step_at(20, 300, 200);
    s20.set(QStringLiteral("transitions"), Value(List{Value(to(Value(20)))}));  // self-target
    s20.set(QStringLiteral("timeout_next_step"), Value(10));
    make(List{Value(s10), Value(s20)});
    std::vector<WaypointKey> keys = canvas->_waypoints.keys();
    EXPECT_EQ(keys, (std::vector<WaypointKey>{{10, "T2"}, {20, "T1"}, {20, "A"}}));
    EXPECT_EQ(centred_on(handle(20, "T1")), card(20)->geometry().center());
    EXPECT_EQ(centred_on(handle(10, "T2")), QPoint(234, 139));
    EXPECT_EQ(handle(20, "A")->text(), QStringLiteral("A"));

    // Retargeting shows at the next synchronisation; a cleared target goes.
    seq::transitions_of(Value(step(10)))[0].as_dict().set(QStringLiteral("target_step"), Value(10));
    step(20).set(QStringLiteral("timeout_next_step"), Value());
    canvas->refresh_card(10);
    keys = canvas->_waypoints.keys();
    EXPECT_EQ(keys, (std::vector<WaypointKey>{{10, "T2"}, {20, "T1"}, {10, "T1"}}));
}

TEST_F(CanvasView, PaintingDrawsConnectorsThroughTheirHandles)
{
    Dict s10 = step_at(10, 0, 0);
    Dict t1 = to(Value(20));
    // Bend point well away from both cards: the line runs right, then down.
    t1.set(QStringLiteral("waypoint"), Value(Dict{{QStringLiteral("x"), Value(600)}, {QStringLiteral("y"), Value(39)}}));
    s10.set(QStringLiteral("transitions"), Value(List{Value(t1)}));
    s10.set(QStringLiteral("timeout_next_step"), Value(20));
    make(List{Value(s10), Value(step_at(20, 515, 300))});
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    canvas->show();
    const QImage img = canvas->grab().toImage();
    // Middle of the first segment, (169, 39) to (600, 39).
    EXPECT_TRUE(has_colour(img, QRect(400, 36, 1, 5), C_ARROW_T));
    // Middle of the second, (600, 39) down to the target's top edge.
    EXPECT_TRUE(has_colour(img, QRect(596, 200, 5, 1), C_ARROW_T));
    // The arrowhead's filled body just above the target's border.
    const QPoint tip = _edge_point(card(20)->geometry(), QPoint(600, 39));
    EXPECT_TRUE(has_colour(img, QRect(tip.x() - 3, tip.y() - 5, 3, 2), C_ARROW_T));
    // The timeout connector in its own colour, through the midpoint.
    const QPoint w = handle(10, "A")->geometry().center();
    const QPoint pa = _edge_point(card(10)->geometry(), w);
    const QPoint half = (pa + w) / 2;
    EXPECT_TRUE(has_colour(img, QRect(half - QPoint(2, 2), QSize(5, 5)), C_ARROW_A));
    // Nothing of the timeout colour far from its line.
    EXPECT_FALSE(has_colour(img, QRect(700, 100, 100, 100), C_ARROW_A));
    // A repaint of a small area still draws the connectors crossing it.
    QImage part(canvas->size(), QImage::Format_ARGB32);
    part.fill(Qt::black);
    canvas->render(&part, QPoint(380, 30), QRegion(380, 30, 40, 20), QWidget::DrawWindowBackground);
    EXPECT_TRUE(has_colour(part, QRect(400, 36, 1, 5), C_ARROW_T));
    // Arrows run beneath the handles and cards.
    EXPECT_EQ(img.pixelColor(600, 39).name(), QStringLiteral("#ffffff"));
}

TEST_F(CanvasView, RubberBandIsPaintedWhileDragged)
{
    make(List{Value(step_at(10, 600, 400))});
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    canvas->show();
    press(canvas.get(), {50, 50});
    move_to(canvas.get(), {250, 250});
    const QImage img = canvas->grab().toImage();
    const QColor fill = img.pixelColor(150, 150);
    EXPECT_NE(fill.name(), QStringLiteral("#eef1f6"));
    EXPECT_LT(fill.red(), 0xee);
    release(canvas.get(), {250, 250});
    EXPECT_EQ(canvas->grab().toImage().pixelColor(150, 150).name(), QStringLiteral("#eef1f6"));
}

TEST_F(CanvasView, ZoomRescalesCardsAndHandles)
{
    Dict s10 = step_at(10, 5, 0);
    s10.set(QStringLiteral("timeout_next_step"), Value(20));
    make(List{Value(s10), Value(step_at(20, 250, 200))});
    std::vector<int> labels;
    QObject::connect(canvas.get(), &SequenceCanvas::zoom_changed,
                     [&](double z) { labels.push_back(seq::zoom_percent(z)); });
    canvas->set_zoom(1.005);
    EXPECT_TRUE(labels.empty());
    for (int i = 0; i < 8; ++i)
        canvas->zoom_in();
    EXPECT_EQ(labels, (std::vector<int>{115, 132, 152, 175, 201, 231, 250}));
    EXPECT_EQ(card(10)->size(), QSize(425, 200));
    EXPECT_EQ(card(10)->x(), 12);
    EXPECT_EQ(handle(10, "A")->size(), QSize(65, 65));
    EXPECT_DOUBLE_EQ(card(10)->_lbl_name->font().pointSizeF(), 22.5);
    EXPECT_DOUBLE_EQ(card(10)->_lbl_time->font().pointSizeF(), 20.0);
    canvas->set_zoom(0.1);
    EXPECT_DOUBLE_EQ(canvas->_zoom, 0.4);
    EXPECT_EQ(card(10)->size(), QSize(68, 36));
    EXPECT_EQ(handle(10, "A")->size(), QSize(14, 14));
    EXPECT_EQ(canvas->size(), QSize(900, 600));
    // The records never change with the zoom.
    EXPECT_EQ(step(10).get(u"canvas_x"), Value(5));

    canvas->zoom_reset();
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.get(), &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_DOUBLE_EQ(canvas->_zoom, 1.15);
    QWheelEvent plain(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.get(), &plain);
    EXPECT_DOUBLE_EQ(canvas->_zoom, 1.15);
}

TEST_F(CanvasView, PanMovesTheScrollBarsByTheGlobalDelta)
{
    make(List{Value(step_at(10, 2000, 2000))});
    QScrollArea area;
    area.resize(400, 300);
    area.setWidget(canvas.release());
    canvas.reset(static_cast<SequenceCanvas*>(area.widget()));
    canvas->set_scroll_area(&area);
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.show();
    area.horizontalScrollBar()->setValue(100);
    area.verticalScrollBar()->setValue(100);

    // Middle button on the background: the content follows the hand.
    press(canvas.get(), {200, 200}, Qt::MiddleButton);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ClosedHandCursor);
    move_to(canvas.get(), {230, 210}, Qt::MiddleButton);
    EXPECT_EQ(area.horizontalScrollBar()->value(), 70);
    EXPECT_EQ(area.verticalScrollBar()->value(), 90);
    move_to(canvas.get(), {400, 400}, Qt::MiddleButton);
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0);
    release(canvas.get(), {400, 400}, Qt::MiddleButton);
    EXPECT_FALSE(canvas->_pan_last_pos);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);

    // Pan mode: a left press on a card pans instead of selecting.
    canvas->set_pan_mode(true);
    EXPECT_EQ(card(10)->cursor().shape(), Qt::OpenHandCursor);
    press(card(10), {5, 5});
    EXPECT_TRUE(canvas->_pan_last_pos);
    EXPECT_TRUE(canvas->selected_step_numbers().empty());
    move_to(card(10), {0, 0});
    release(card(10), {0, 0});
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(step(10).get(u"canvas_x"), Value(2000));
    canvas->set_pan_mode(false);
    EXPECT_EQ(card(10)->cursor().shape(), Qt::ArrowCursor);

    // The area owns the canvas now.
    canvas.release();
}

TEST_F(CanvasView, NoScrollAreaMeansNoPanFromTheBackground)
{
    make(List());
    press(canvas.get(), {100, 100}, Qt::MiddleButton);
    EXPECT_FALSE(canvas->_pan_last_pos);
    canvas->set_pan_mode(true);
    press(canvas.get(), {100, 100});
    EXPECT_FALSE(canvas->_pan_last_pos);
    EXPECT_TRUE(canvas->_rb_start);
    release(canvas.get(), {100, 100});
}

// Rebuilding the cards sizes the canvas once, to fit them all, rather than
// once per card; adding a step grows it to fit the new card.
TEST_F(CanvasView, RebuildResizesOnce)
{
    make(List{Value(step_at(10, 0, 0))});
    canvas->show();
    EventCount resizes(QEvent::Resize);
    canvas->installEventFilter(&resizes);
    List steps;
    for (int i = 0; i < 4; ++i)
        steps.append(Value(step_at(10 * (i + 1), 1000 * i, 0)));
    canvas->sequence.set(QStringLiteral("steps"), Value(steps));
    canvas->_rebuild_cards();
    EXPECT_EQ(resizes.count, 1);
    EXPECT_EQ(canvas->width(), card(40)->geometry().right() + seq::CANVAS_MARGIN);

    resizes.count = 0;
    canvas->sequence.set(QStringLiteral("steps"), Value(List{Value(step_at(10, 0, 0))}));
    canvas->_rebuild_cards();
    EXPECT_EQ(canvas->size(), QSize(seq::MIN_CANVAS_W, seq::MIN_CANVAS_H));
    for (int i = 0; i < 4; ++i)
        canvas->add_step();
    EXPECT_GE(canvas->height(), canvas->_cards.value(50)->geometry().bottom() + seq::CANVAS_MARGIN);
}

}  // namespace
}  // namespace hmi::widgets::test
