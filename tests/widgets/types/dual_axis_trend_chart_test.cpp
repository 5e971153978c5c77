// The dual-axis trend chart: its record (the axis rule, older records), the
// latest values and its own sampling only while in Run mode, the span, and
// the painting of a right-axis curve against its own scale.
#include "widgets/types/dual_axis_trend_chart.h"

#include "types_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace hmi::widgets::test {
namespace {

TEST(DualAxisTrendChart, RecordAxisRuleAndOlderRecords)
{
    ensure_widget_types();
    DualAxisTrendChart c;
    EXPECT_EQ(c.widget_label, QStringLiteral("Trend (2 Axis)"));
    EXPECT_EQ(c.font_size(), 7);
    c.add_curve().axis = QStringLiteral("Right");
    c.curves[1].tag_name = QStringLiteral("Volts");
    c.y2_max = 240;
    const Dict d = c.to_dict();
    const QStringList keys = d.keys();
    EXPECT_EQ(keys.mid(keys.indexOf(QStringLiteral("auth_mode")) + 1),
              (QStringList{"time_span_sec", "sample_interval_ms", "x_samples", "x_label", "show_x_grid",
                           "show_x_labels", "y_min", "y_max", "y_label", "y2_min", "y2_max", "y2_label",
                           "show_y_grid", "show_y_labels", "show_legend", "bg_color", "curves"}));
    DualAxisTrendChart copy;
    copy.from_dict(d);
    EXPECT_EQ(Value(copy.to_dict()), Value(d));

    // Only exactly "Right" is the right axis; no span: x_samples x 500 ms.
    Dict older{{QStringLiteral("x_samples"), Value(300)},
               {QStringLiteral("sample_interval_ms"), Value(1000)},
               {QStringLiteral("curves"), Value(List{Value(Dict{{QStringLiteral("axis"), Value("right")}}),
                                                     Value(Dict{{QStringLiteral("axis"), Value("Right")}})})}};
    copy.from_dict(older);
    EXPECT_EQ(copy.curves[0].axis, QStringLiteral("Left"));
    EXPECT_EQ(copy.curves[1].axis, QStringLiteral("Right"));
    EXPECT_EQ(copy.time_span_sec, Value(150.0));
    EXPECT_EQ(copy.curves[0].capacity(), 300u);

    struct Case {
        double span;
        int x;
    } cases[] = {{100, 200}, {6.25, 12}, {6.75, 14}, {0.5, 10}, {3600, 1000}};
    DualAxisTrendChart s;
    for (const Case& k : cases) {
        s.set_time_span(k.span);
        EXPECT_EQ(s.x_samples, Value(k.x)) << k.span;
    }
}

TEST(DualAxisTrendChart, LatestValuesAndSamplingOnlyInRunMode)
{
    ensure_widget_types();
    FakeCanvas canvas;
    auto* c = canvas.add(new DualAxisTrendChart);
    c->curves[0].tag_name = QStringLiteral("A");
    c->add_curve().tag_name = QStringLiteral("B");
    for (const Value& v : {Value(12), Value(" 12.5 "), Value(true), Value("abc"), Value()})
        c->receive_tag("A", v);
    EXPECT_EQ(c->last_values().value("A"), 1.0);

    EXPECT_FALSE(c->sample_timer().isActive());
    c->_on_sample_tick();
    c->_on_sample_tick();
    EXPECT_EQ(c->curves[0].data().size(), 2u);  // sample and hold
    EXPECT_TRUE(c->curves[1].data().empty());   // B never delivered

    c->sample_interval_ms = 20;
    c->set_edit_mode(false);
    EXPECT_EQ(c->sample_timer().interval(), 50);
    c->sample_interval_ms = 700;
    c->restart_sampling();
    EXPECT_EQ(c->sample_timer().interval(), 700);
    c->set_edit_mode(true);
    EXPECT_FALSE(c->sample_timer().isActive());
    c->restart_sampling();
    EXPECT_FALSE(c->sample_timer().isActive());
}

TEST(DualAxisTrendChart, ARightAxisCurveUsesItsOwnScale)
{
    ensure_widget_types();
    FakeCanvas canvas;
    auto* c = canvas.add(new DualAxisTrendChart);
    c->resize(320, 180);
    c->show_legend = false;
    c->y_min = 0.0;
    c->y_max = 100.0;
    c->y2_min = 190.0;
    c->y2_max = 240.0;
    c->curves[0].color = QStringLiteral("#ff0000");
    c->curves[0].tag_name = QStringLiteral("V");
    c->curves[0].axis = QStringLiteral("Right");
    c->receive_tag("V", Value(235.0));  // near the top of the right scale
    for (int i = 0; i < 20; ++i)
        c->_on_sample_tick();
    const QImage img = shot(c);
    int top = 0, bottom = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 60; x < 260; ++x)
            if (near(img.pixelColor(x, y), QColor("#ff0000"), 40))
                (y < img.height() / 3 ? top : bottom)++;
    EXPECT_GT(top, 20);
    EXPECT_EQ(bottom, 0);
}

}  // namespace
}  // namespace hmi::widgets::test
