// What the process equipment widgets draw, read back from offscreen
// pictures.
#include "equipment_fixture.h"

#include "widgets/types/conveyor.h"
#include "widgets/types/motor.h"
#include "widgets/types/pipe.h"
#include "widgets/types/piston.h"
#include "widgets/types/scale.h"
#include "widgets/types/tank.h"
#include "widgets/types/valve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hmi::widgets::test {
namespace {

using namespace std::chrono_literals;

using EquipmentPaint = EquipmentTest;

const QColor kAmber(0xfb, 0xbf, 0x24);

// near() with both colours in the message.
::testing::AssertionResult looks(const QColor& got, const QColor& want, int tolerance = 10)
{
    if (near(got, want, tolerance))
        return ::testing::AssertionSuccess() << got << " is near " << want;
    return ::testing::AssertionFailure() << got << " is not near " << want;
}

// Belt colours, and chevrons that travel right the way they point.
TEST_F(EquipmentPaint, ConveyorBeltAndMovingChevrons)
{
    auto* c = make<ConveyorWidget>();  // 180 x 60: belt (0, 15, 180, 30)
    EXPECT_TRUE(looks(pixel(shot(c), {60, 30}), QColor(0x94, 0xa3, 0xb8)));
    c->set_value(1);
    QImage img = shot(c);
    EXPECT_TRUE(looks(pixel(img, {60, 30}), QColor(0x3a, 0x4a, 0x63)));
    // The chevron whose apex is at x 48 covers the centre line for about
    // 3 px ahead of it.
    EXPECT_TRUE(looks(pixel(img, {49, 30}), kAmber, 40));
    EXPECT_FALSE(looks(pixel(img, {61, 30}), kAmber, 40));

    c->set_edit_mode(false);
    clock.advance(60ms * 6);  // 12 px on
    img = shot(c);
    EXPECT_TRUE(looks(pixel(img, {61, 30}), kAmber, 40));
    EXPECT_FALSE(looks(pixel(img, {49, 30}), kAmber, 40));

    // Vertical: the chevrons run down the middle, top to bottom.
    c->direction = QStringLiteral("Vertical");
    c->resize(60, 180);
    img = shot(c);
    EXPECT_TRUE(looks(pixel(img, {30, 61}), kAmber, 40));
    EXPECT_TRUE(looks(pixel(img, {30, 56}), QColor(0x3a, 0x4a, 0x63)));
}

// The dashes travel towards the end of the pipe, like the chevrons.
TEST_F(EquipmentPaint, PipeDashesTravelLeftToRight)
{
    auto* p = make<PipeWidget>();  // 160 x 40, 10 px; dashes 14 px, gaps 21 px
    const QColor idle(0x94, 0xa3, 0xb8);
    const QColor flowing(0x2e, 0xa8, 0xe8);
    const QColor white(0xff, 0xff, 0xff);
    QImage img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {3, 20}), idle));
    EXPECT_TRUE(looks(pixel(img, {80, 16}), idle));
    p->set_value(QStringLiteral("true"));
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {80, 16}), flowing));
    EXPECT_TRUE(looks(pixel(img, {3, 20}), white));
    EXPECT_TRUE(looks(pixel(img, {17, 20}), flowing));

    p->set_edit_mode(false);
    clock.advance(60ms);  // 2 units of 3.5 px: 7 px on
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {10, 20}), white));
    EXPECT_TRUE(looks(pixel(img, {3, 20}), flowing));
    EXPECT_TRUE(looks(pixel(img, {24, 20}), flowing));

    // Vertical in the same frame: a line at x 80, 40 px long.
    p->direction = QStringLiteral("Vertical");
    p->set_value(0);
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {80, 20}), idle));
    EXPECT_FALSE(looks(pixel(img, {40, 20}), idle));
}

// The disc takes the state colour; the spokes turn clockwise.
TEST_F(EquipmentPaint, MotorDiscAndSpokes)
{
    auto* m = make<MotorWidget>();  // disc of 80 centred at (50, 45)
    const auto spoke = [](double deg) {
        const double a = deg * std::numbers::pi / 180.0;
        return QPointF(50 + 18 * std::cos(a), 45 + 18 * std::sin(a));
    };
    const QColor white(0xff, 0xff, 0xff);
    QImage img = shot(m);
    EXPECT_TRUE(looks(pixel(img, spoke(0)), white, 30));
    EXPECT_FALSE(looks(pixel(img, spoke(60)), white, 60));
    const QPointF body(50, 12);  // in the disc, clear of spokes and text
    const QColor stopped = pixel(img, body);
    m->set_value(2);
    EXPECT_GT(pixel(shot(m), body).red(), pixel(shot(m), body).green() + 60);
    m->set_value(1);
    EXPECT_GT(pixel(shot(m), body).green(), pixel(shot(m), body).red() + 60);
    EXPECT_NE(stopped, pixel(shot(m), body));

    m->set_edit_mode(false);
    clock.advance(40ms * 5);  // 60 degrees
    img = shot(m);
    EXPECT_TRUE(looks(pixel(img, spoke(60)), white, 30));
    EXPECT_FALSE(looks(pixel(img, spoke(0)), white, 60));

    // The pump skid: the yellow nameplate on the motor frame.
    m->motor_shape = QStringLiteral("Pump Skid");
    img = shot(m);
    // body 90, motor (6, 22.05, 44, 49.5): plate (15.9, 51.72, 24.2, 16.83),
    // its label across the middle
    EXPECT_TRUE(looks(pixel(img, {17, 53}), QColor(0xf5, 0xd9, 0x0a), 30));
}

TEST_F(EquipmentPaint, PistonRodPositionAndColour)
{
    auto* p = make<PistonWidget>();  // barrel to x 67.2; rod 10.56 thick about y 30
    const QColor rod(0xc9, 0xce, 0xd6);
    const QColor running(0xe0, 0xa7, 0x2e);
    QImage img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {30, 30}), QColor(0x5c, 0x6b, 0x7a)));
    EXPECT_TRUE(looks(pixel(img, {76, 30}), rod));
    EXPECT_FALSE(looks(pixel(img, {120, 30}), rod));

    p->set_edit_mode(false);
    p->set_value(1);
    clock.advance(30ms * 5);
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {76, 30}), running));
    clock.advance(30ms * 30);
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {120, 30}), rod));
    EXPECT_TRUE(looks(pixel(img, {155, 30}), rod));  // the head reaches the far edge

    // A quarter turn lays the box out upright: the rod runs downwards.
    p->set_rotation(90);  // now 60 x 160
    img = shot(p);
    EXPECT_TRUE(looks(pixel(img, {30, 120}), rod));
    EXPECT_TRUE(looks(pixel(img, {30, 30}), QColor(0x5c, 0x6b, 0x7a)));
}

TEST_F(EquipmentPaint, ScaleLoadBarAndOverloadBlink)
{
    auto* s = make<ScaleWidget>();  // readout (14, 20, 112, 54.4), track (12.4, 102.48, 115.2, 5.808)
    const QRectF r = s->readout_rect();
    EXPECT_EQ(r.topLeft(), QPointF(14, 20));
    EXPECT_DOUBLE_EQ(r.width(), 112);
    EXPECT_NEAR(r.height(), 54.4, 1e-9);
    const QColor load(0x22, 0xa8, 0x55);
    const QColor overload(0xc5, 0x30, 0x30);
    const QColor dark(0x1a, 0x22, 0x30);
    const QPointF bar_start(20, 105);
    const QPointF bar_end(120, 105);
    const QPointF box(20, 27);
    s->set_value(50);
    QImage img = shot(s);
    EXPECT_TRUE(looks(pixel(img, bar_start), load));
    EXPECT_FALSE(looks(pixel(img, bar_end), load));
    EXPECT_TRUE(looks(pixel(img, box), dark));

    s->set_edit_mode(false);
    s->set_value(100);
    img = shot(s);
    EXPECT_TRUE(looks(pixel(img, bar_end), overload));
    EXPECT_TRUE(looks(pixel(img, box), overload));
    blink.advance(500ms);  // off phase: no fill, normal readout
    img = shot(s);
    EXPECT_FALSE(looks(pixel(img, bar_start), overload));
    EXPECT_TRUE(looks(pixel(img, box), dark));
    blink.advance(500ms);
    EXPECT_TRUE(looks(pixel(shot(s), box), overload));
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

// The liquid stands inside the outline.
TEST_F(EquipmentPaint, TankLiquidLevelAndShapes)
{
    auto* t = make<TankWidget>();  // body (8, 20, 104, 132)
    EXPECT_EQ(t->body_rect(), QRectF(8, 20, 104, 132));
    t->set_value(50);  // Edit mode: at once; surface at y 86
    QImage img = shot(t);
    const auto blue = [](const QColor& c) { return c.blue() > c.red() + 80; };
    EXPECT_TRUE(blue(pixel(img, {20, 100})));
    EXPECT_FALSE(blue(pixel(img, {20, 80})));

    // A conical bottom leaves the lower corners dry.
    t->tank_shape = QStringLiteral("Conical Bottom");
    img = shot(t);
    EXPECT_FALSE(blue(pixel(img, {14, 148})));
    EXPECT_TRUE(blue(pixel(img, {60, 140})));
    t->tank_shape = QStringLiteral("Rectangle");
    EXPECT_TRUE(blue(pixel(shot(t), {14, 148})));
}

// The value text reads wherever the liquid's surface crosses it: dark on the
// empty vessel above the surface, light on the liquid below it. The text's
// rows are found in the picture, so any font serves.
TEST_F(EquipmentPaint, TankValueTextReadsOnBothSidesOfTheSurface)
{
    auto* t = make<TankWidget>();
    t->set_font_size(20);  // body (8, 28, 104, 124)
    const QRectF body = t->body_rect();
    // The liquid at `level` (display) while the text shows 50.0%: a value
    // taken in Run mode shows at once, the level only after the easing.
    auto picture = [&](double level) {
        t->set_edit_mode(true);
        t->set_value(level);
        t->set_edit_mode(false);
        t->set_value(50);
        QImage img(t->size(), QImage::Format_ARGB32);
        img.fill(QColor(0xf4, 0xf6, 0xfa));  // a light screen behind the vessel
        t->render(&img);
        return img;
    };
    const auto grey = [](const QColor& c) { return (c.red() + c.green() + c.blue()) / 3; };
    const auto dark = [&](const QColor& c) { return grey(c) < 110; };
    const auto light = [](const QColor& c) { return c.red() > 150; };  // the liquid's red stays below 70
    const int left = int(body.left()) + 4, right = int(body.right()) - 4;
    auto any_in_rows = [&](const QImage& img, int top, int bottom, auto pred) {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (pred(img.pixelColor(x, y)))
                    return true;
        return false;
    };

    // The text's rows, drawn on the empty vessel.
    const QImage empty = picture(0);
    int ink_top = -1, ink_bottom = -1;
    for (int y = int(body.top()) + 2; y <= int(body.bottom()) - 2; ++y) {
        if (any_in_rows(empty, y, y, dark)) {
            ink_top = ink_top < 0 ? y : ink_top;
            ink_bottom = y;
        }
    }
    ASSERT_GE(ink_bottom - ink_top, 4) << "the value text is drawn";
    ASSERT_GT(ink_top, body.top() + body.height() * 0.3);  // centred in the vessel
    ASSERT_LT(ink_bottom, body.bottom() - body.height() * 0.3);

    // Every surface through the text, each on a whole pixel row.
    for (int surface = ink_top + 2; surface <= ink_bottom - 1; ++surface) {
        const double level = (body.bottom() - surface) / body.height() * 100.0;
        SCOPED_TRACE("surface at y " + std::to_string(surface) + ", level " + std::to_string(level));
        const QImage img = picture(level);
        EXPECT_TRUE(any_in_rows(img, ink_top, surface - 2, dark)) << "dark text above the surface";
        EXPECT_TRUE(any_in_rows(img, surface + 1, ink_bottom, light)) << "light text on the liquid";
        EXPECT_FALSE(any_in_rows(img, surface + 1, ink_bottom, dark)) << "no dark text on the liquid";
    }
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

TEST_F(EquipmentPaint, ValveSymbolsInTheStateColour)
{
    auto* v = make<ValveWidget>();  // 110 x 100: bowtie triangles meet at (55, 33.6)
    const QPointF left_tri(24, 33.6);
    QImage img = shot(v);
    EXPECT_TRUE(looks(pixel(img, left_tri), QColor(0xc5, 0x30, 0x30)));  // Closed
    v->set_value(1);
    EXPECT_TRUE(looks(pixel(shot(v), left_tri), QColor(0x22, 0xa8, 0x55)));

    // The actuator: the grey body keeps its colour; the stack shows the state.
    v->valve_shape = QStringLiteral("Electric Actuator");
    img = shot(v);
    EXPECT_TRUE(looks(pixel(img, {40, 44}), QColor(0x9a, 0xa4, 0xb0)));
    EXPECT_TRUE(looks(pixel(img, {45, 18}), QColor(0x22, 0xa8, 0x55)));
    v->set_value(0);
    EXPECT_TRUE(looks(pixel(shot(v), {45, 18}), QColor(0xc5, 0x30, 0x30)));
}

}  // namespace
}  // namespace hmi::widgets::test
