// What the widgets draw, read back from offscreen pictures.
#include "types_fixture.h"

#include "widgets/base/widget_registry.h"
#include "widgets/types/gauge.h"
#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/ruler.h"
#include "widgets/types/static_label.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace hmi::widgets::test {
namespace {

using namespace std::chrono_literals;

// The strongest of a colour's three channels: 0 red, 1 green, 2 blue.
int dominant(const QColor& c)
{
    if (c.red() > c.green() && c.red() > c.blue())
        return 0;
    return c.green() > c.blue() ? 1 : 2;
}

bool saturated(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80;
}

class Paint : public ::testing::Test {
protected:
    Paint() { ensure_widget_types(); }
    FakeCanvas canvas;
};

TEST_F(Paint, IndicatorLampColourAndShape)
{
    auto* ind = canvas.add(new Indicator);
    ind->color_on = QStringLiteral("#00ff00");
    ind->color_off = QStringLiteral("#ff0000");
    const QRectF box = ind->lamp_rect();
    EXPECT_EQ(box, QRectF(86, 22, 36, 36));  // 130 x 80, font size 9, ratio 4

    QImage off = shot(ind);
    EXPECT_EQ(dominant(pixel(off, box.center())), 0);
    ind->set_value(QStringLiteral("ON"));
    QImage on = shot(ind);
    EXPECT_EQ(dominant(pixel(on, box.center())), 1);
    // The highlight sits up and to the left of the centre.
    EXPECT_GT(pixel(on, box.center() - QPointF(5, 5)).lightness(), pixel(on, box.center() + QPointF(5, 5)).lightness());

    // A circle leaves the box's corners empty; a rectangle fills them, a
    // triangle only its lower ones.
    const QPointF upper_left = box.topLeft() + QPointF(3, 3);
    const QPointF lower_left = box.bottomLeft() + QPointF(4, -3);
    EXPECT_FALSE(saturated(pixel(on, upper_left)));
    ind->lamp_shape = QStringLiteral("Triangle");
    on = shot(ind);
    EXPECT_FALSE(saturated(pixel(on, upper_left)));
    EXPECT_TRUE(saturated(pixel(on, lower_left)));
    ind->lamp_shape = QStringLiteral("Rectangle");
    const QRectF rect = ind->lamp_rect();
    EXPECT_EQ(rect.width(), 36 * 1.6);
    on = shot(ind);
    EXPECT_TRUE(saturated(pixel(on, rect.topLeft() + QPointF(3, 3))));
}

// Selected in Edit mode, every widget's caption reads as it does unselected:
// a handle lies on the caption of many types (the lamp's label at the left,
// titles at the top or bottom centre), and each pixel of the caption's
// letters (where the widget with its caption differs from it with blanks) is
// still drawn over the frame and the handles.
TEST_F(Paint, ASelectedWidgetsCaptionReadsWhole)
{
    // Apart by colour or by cover (a transparent background reads as black).
    const auto far = [](const QColor& a, const QColor& b, int apart) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) +
                   std::abs(a.alpha() - b.alpha()) >
               apart;
    };
    QStringList hidden;
    int under_handles = 0;
    // Turned too: the letters' place turns with the widget.
    for (const double turn : {0.0, 90.0, 45.0})
    for (const QString& type : widget_type_name_list()) {
        HMIWidget* w = canvas.add(create_widget(type).release());
        w->set_edit_mode(true);
        w->rotation = Value(turn);
        w->widget_label = QStringLiteral("Indicator");
        const QImage with = shot(w);
        w->widget_label = QStringLiteral("         ");  // laid out as with a caption
        const QImage without = shot(w);
        w->widget_label = QStringLiteral("Indicator");
        w->set_selected(true);
        const QImage selected = shot(w);
        QRegion handles;
        for (const HMIWidget::Handle& h : w->_handles())
            handles += h.rect;
        int lost = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                const QColor a = with.pixelColor(x, y);
                // The letters' opaque cores, their antialiased edges aside.
                if (a.alpha() < 220 || !far(a, without.pixelColor(x, y), 200))
                    continue;
                under_handles += handles.contains(QPoint(x, y));
                lost += far(a, selected.pixelColor(x, y), 150);
            }
        }
        if (lost > 0)
            hidden.append(QStringLiteral("%1 turned %2: %3").arg(type).arg(turn).arg(lost));
    }
    ASSERT_GT(under_handles, 0) << "some caption lies under a handle";
    EXPECT_TRUE(hidden.isEmpty()) << "pixels of the caption hidden when selected: "
                                  << hidden.join(QStringLiteral(", ")).toStdString();
}

TEST_F(Paint, MultiStateLampLitDimAndBlinkPhase)
{
    ManualBlinkClock clock;
    auto* msl = canvas.add(new MultiStateLampWidget);
    msl->set_blink_clock(&clock);
    // 70 x 320, six lamps, font size 10: lamp i at (14, 4 + 50 i), 42 across.
    const auto centre = [](int i) { return QPointF(14 + 21, 4 + 50 * i + 21); };
    const auto lamp = [&](const QImage& img, int i) { return pixel(img, centre(i)); };

    QImage img = shot(msl);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(saturated(lamp(img, i))) << i;  // nothing lit before a value

    msl->set_value(1);  // the yellow lamp, steady
    img = shot(msl);
    EXPECT_TRUE(saturated(lamp(img, 1)));
    EXPECT_FALSE(saturated(lamp(img, 0)));

    // The red lamp blinks for 0: lit steadily in Edit mode ...
    msl->set_value(0);
    EXPECT_FALSE(msl->blinking());
    EXPECT_EQ(dominant(lamp(shot(msl), 0)), 0);
    EXPECT_TRUE(saturated(lamp(shot(msl), 0)));

    // ... and in Run mode a full on phase first, then 500 ms dark, and so on.
    msl->set_edit_mode(false);
    EXPECT_TRUE(msl->blinking());
    clock.advance(499ms);
    EXPECT_TRUE(saturated(lamp(shot(msl), 0)));
    clock.advance(1ms);
    EXPECT_FALSE(saturated(lamp(shot(msl), 0)));
    // A new value that still blinks keeps the phase; the off phase looks dark.
    msl->set_value(QStringLiteral("0"));
    EXPECT_FALSE(msl->blink_on());
    clock.advance(500ms);
    EXPECT_TRUE(saturated(lamp(shot(msl), 0)));
    clock.advance(500ms);
    // Edit mode during an off phase: the timer stops, the lamp is lit again.
    msl->set_edit_mode(true);
    EXPECT_FALSE(msl->blinking());
    EXPECT_TRUE(saturated(lamp(shot(msl), 0)));
    // Back in Run mode the cycle starts over with the lamp lit.
    msl->set_edit_mode(false);
    clock.advance(400ms);
    EXPECT_TRUE(saturated(lamp(shot(msl), 0)));
    // A value that lights no blinking lamp stops the rhythm.
    msl->set_value(7);
    EXPECT_FALSE(msl->blinking());
    EXPECT_EQ(clock.active_count(), 0);
}

TEST_F(Paint, GaugeNeedleAndArc)
{
    auto* gauge = canvas.add(new Gauge);
    gauge->resize(200, 200);
    gauge->set_font_size(9);  // as before the resize rescaled it
    // Caption and units bands 15, radius 88, centre (100, 185).
    const QPointF c(100, 185);
    const auto along = [&](double ratio, double d) {
        const double a = (210.0 - 240.0 * ratio) * std::numbers::pi / 180.0;
        return c + QPointF(d * std::cos(a), -d * std::sin(a));
    };
    const QColor needle(0x33, 0x33, 0x44);
    const std::pair<Value, double> cases[] = {{0, 0.0}, {50, 0.5}, {100, 1.0}};
    for (const auto& [v, ratio] : cases) {
        gauge->set_value(v);
        const QImage img = shot(gauge);
        for (const double other : {0.0, 0.5, 1.0}) {
            const bool here = other == ratio;
            EXPECT_EQ(near(pixel(img, along(other, 20)), needle, 40), here) << v << " looking at " << other;
        }
    }
    // The arc: empty at 0, the zone colour over it otherwise.
    const QPointF top(100, 185 - 88);
    gauge->set_value(0);
    EXPECT_TRUE(near(pixel(shot(gauge), top), QColor(0xdc, 0xe8, 0xf0)));
    gauge->set_value(70);
    EXPECT_TRUE(near(pixel(shot(gauge), top), QColor(0xff, 0xea, 0x00)));
    gauge->set_value(90);
    EXPECT_TRUE(near(pixel(shot(gauge), top), QColor(0xff, 0x17, 0x44)));

    // A reversed range turns the dial: tag_min stays at the left end.
    gauge->tag_min = 100.0;
    gauge->tag_max = 0.0;
    gauge->set_value(100);
    EXPECT_EQ(gauge->ratio(), 0.0);
    EXPECT_TRUE(near(pixel(shot(gauge), along(0.0, 20)), needle, 40));
    gauge->set_value(0);
    EXPECT_EQ(gauge->ratio(), 1.0);
}

TEST_F(Paint, NumericDisplayBackgroundBlinks)
{
    ManualBlinkClock clock;
    auto* nd = canvas.add(new NumericDisplay);
    nd->set_blink_clock(&clock);
    nd->color_tag = QStringLiteral("C");
    nd->color_map = List{Dict{{"min", Value("1")}, {"max", Value("1")}, {"color", Value("#ff0000")}, {"blink", Value(true)}}};
    nd->_apply_bg_color();
    const QPointF spot(10, 84);  // inside the border, away from the number
    EXPECT_TRUE(near(pixel(shot(nd), spot), QColor(0xf8, 0xfa, 0xff)));

    nd->set_edit_mode(false);
    nd->receive_tag(QStringLiteral("C"), 1);
    EXPECT_TRUE(near(pixel(shot(nd), spot), QColor(0xff, 0, 0)));
    clock.advance(500ms);
    EXPECT_TRUE(near(pixel(shot(nd), spot), QColor(0xf8, 0xfa, 0xff)));
    clock.advance(500ms);
    EXPECT_TRUE(near(pixel(shot(nd), spot), QColor(0xff, 0, 0)));
    // Edit mode shows the row's colour steadily.
    clock.advance(500ms);
    nd->set_edit_mode(true);
    EXPECT_FALSE(nd->blinking());
    EXPECT_TRUE(near(pixel(shot(nd), spot), QColor(0xff, 0, 0)));
    // No background: transparent, whatever the rows say.
    nd->background_enabled = false;
    nd->_apply_bg_color();
    EXPECT_EQ(nd->styleSheet(), QStringLiteral("background:transparent; border:none; color:#1e2d4a;"));
}

TEST_F(Paint, EditBadgeOfWritableWidgets)
{
    auto* label = canvas.add(new StaticLabel);
    auto* nd = canvas.add(new NumericDisplay);
    const QColor badge(0xdc, 0xe8, 0xf8);
    for (HMIWidget* w : {static_cast<HMIWidget*>(label), static_cast<HMIWidget*>(nd)}) {
        const QPointF spot(w->width() - 12 - 4, 12 - 4);
        EXPECT_FALSE(near(pixel(shot(w), spot), badge, 3));
        if (w == label)
            label->write_enabled = true;
        else
            nd->write_enabled = true;
        EXPECT_TRUE(near(pixel(shot(w), spot), badge, 3));
        w->set_edit_mode(false);
        EXPECT_FALSE(near(pixel(shot(w), spot), badge, 3));
        w->set_edit_mode(true);
    }
}

TEST_F(Paint, RulerPointerFollowsTheValue)
{
    auto* ruler = canvas.add(new RulerWidget);
    const QColor red(0xc5, 0x30, 0x30);
    // The mean x of the pointer's pixels, or -1 without any.
    const auto pointer_x = [&] {
        const QImage img = shot(ruler);
        double sum = 0;
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (near(img.pixelColor(x, y), red, 20)) {
                    sum += x;
                    ++n;
                }
            }
        }
        return n ? sum / n : -1.0;
    };
    EXPECT_EQ(pointer_x(), -1.0);  // no tag: a plain scale
    ruler->tag_name = QStringLiteral("R");
    ruler->set_value(5);
    EXPECT_NEAR(pointer_x(), 170, 2);
    ruler->set_value(0);
    const double start = pointer_x();
    EXPECT_LT(start, 25);
    // Vertical: the same pointer, moving up the scale.
    ruler->orientation = QStringLiteral("Vertical");
    ruler->resize(70, 340);
    ruler->set_font_size(10);
    ruler->set_value(10);
    const double top_x = pointer_x();
    EXPECT_GT(top_x, 0);
    EXPECT_LT(top_x, 20);
}

}  // namespace
}  // namespace hmi::widgets::test
