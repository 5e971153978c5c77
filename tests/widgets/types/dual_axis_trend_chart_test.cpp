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

TEST(DualAxisTrendChart, TheGeneralTagIsTheFirstCurvesTag)
{
    ensure_widget_types();
    FakeCanvas canvas;
    auto* c = canvas.add(new DualAxisTrendChart);
    QSignalSpy rebound(c, &HMIWidget::bindings_changed);
    c->tag_name = QStringLiteral("Flow");  // what the General "Tag:" row does
    c->refresh_labels();
    EXPECT_EQ(c->curves[0].tag_name, QStringLiteral("Flow"));
    EXPECT_EQ(c->all_tags(), QSet<QString>{QStringLiteral("Flow")});
    EXPECT_EQ(c->to_dict().get(u"curves").as_list()[0].as_dict().get(u"tag_name"), Value("Flow"));
    EXPECT_EQ(rebound.count(), 1);
    c->refresh_labels();
    EXPECT_EQ(rebound.count(), 1);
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
    auto red = [&](const QImage& img, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += near(img.pixelColor(x, y), QColor("#ff0000"), 40) ? 1 : 0;
        return n;
    };
    // A window still filling up covers only the time it has seen: 20 of 200
    // samples lie in the plot's right tenth, none in the widget's left half.
    for (int i = 0; i < 20; ++i)
        c->_on_sample_tick();
    QImage img = shot(c);
    EXPECT_EQ(red(img, 0, c->width() / 2, 0, img.height()), 0);
    EXPECT_GT(red(img, c->width() / 2, c->width(), 0, img.height() / 3), 5);

    for (int i = 20; i < 200; ++i)
        c->_on_sample_tick();
    img = shot(c);
    EXPECT_GT(red(img, 60, 260, 0, img.height() / 3), 20);
    EXPECT_EQ(red(img, 60, 260, img.height() / 3, img.height()), 0);
}

}  // namespace
}  // namespace hmi::widgets::test
