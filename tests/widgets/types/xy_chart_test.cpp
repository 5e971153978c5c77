// The X-Y chart: its record (key order, kinds and odd values kept), the
// latest values per axis, sampling only outside Edit mode at its interval,
// the point limit, and the trace's placement (pinned inside the frame).
#include "widgets/types/xy_chart.h"

#include "core/pycompat.h"
#include "types_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace hmi::widgets::test {
namespace {

TEST(XYChartWidget, RecordAndOddStoredValues)
{
    ensure_widget_types();
    XYChartWidget c;
    EXPECT_EQ(c.widget_label, QStringLiteral("X-Y Chart"));
    EXPECT_EQ(c.size(), QSize(220, 180));
    EXPECT_FALSE(c.sample_timer().isActive());
    Dict d = c.to_dict();
    const QStringList keys = d.keys();
    // Compares everything after "auth_mode" as one list, so an added, missing or moved key fails
    // the test.
    EXPECT_EQ(keys.mid(keys.indexOf(QStringLiteral("auth_mode")) + 1),
              (QStringList{"x_tag_name", "y_tag_name", "x_min", "x_max", "y_min", "y_max", "x_label", "y_label",
                           "point_color", "show_lines", "show_grid", "max_points", "sample_interval_ms",
                           "bg_color"}));
    // The number kinds matter as well as the values: a limit is stored as a float, the point count
    // as an integer.
    EXPECT_TRUE(d.get(u"x_max").is_float());
    EXPECT_TRUE(d.get(u"max_points").is_int());

    // Each row pairs stored values with the ones in effect. A 20 ms interval is raised to 50, and
    // text falls back to 500. A count of -3 or 12.5 falls back to 200, yet 0 and 5000 are taken as
    // they are.
    struct Case {
        Value max_points;
        Value interval;
        std::size_t capacity;
        int timer_ms;
    } cases[] = {
        {Value(std::int64_t(5000)), Value(std::int64_t(20)), 5000, 50},
        {Value(std::int64_t(0)), Value(std::int64_t(500)), 0, 500},
        {Value(std::int64_t(-3)), Value(QStringLiteral("fast")), 200, 500},
        {Value(12.5), Value(1000.0), 200, 1000},
    };
    for (const Case& k : cases) {
        d.set(QStringLiteral("max_points"), k.max_points);
        d.set(QStringLiteral("sample_interval_ms"), k.interval);
        XYChartWidget r;
        r.from_dict(d);
        EXPECT_EQ(r.capacity(), k.capacity) << py_repr(k.max_points).toStdString();
        EXPECT_EQ(r.timer_interval(), k.timer_ms) << py_repr(k.interval).toStdString();
        // Saving gives back the stored values, not the effective ones: the row with -3 and "fast"
        // runs with 200 and 500 but still writes -3 and "fast".
        const Dict back = r.to_dict();
        EXPECT_EQ(back.get(u"max_points"), k.max_points);
        EXPECT_EQ(back.get(u"sample_interval_ms"), k.interval);
    }
}

TEST(XYChartWidget, SamplesTheLatestPairOnlyOutsideEditMode)
{
    ensure_widget_types();
    XYChartWidget c;
    c.x_tag_name = QStringLiteral("F");
    c.y_tag_name = QStringLiteral("P");
    c.sample_interval_ms = std::int64_t(20);
    c.receive_tag(QStringLiteral("F"), Value(3.0));
    // The tick is called by hand throughout, so the result does not depend on real time.
    c._on_sample_tick();
    EXPECT_TRUE(c.points().empty());  // one tag only: no point

    c.set_edit_mode(false);
    EXPECT_TRUE(c.sample_timer().isActive());
    EXPECT_EQ(c.sample_timer().interval(), 50);
    c.set_edit_mode(true);
    EXPECT_FALSE(c.sample_timer().isActive());

    // Text is read as a number with its blanks ignored, giving 7. The "abc" that follows is no
    // number and leaves that 7 in place.
    c.receive_tag(QStringLiteral("P"), Value(QStringLiteral(" 7 ")));
    c.receive_tag(QStringLiteral("P"), Value(QStringLiteral("abc")));
    // The chart is back in Edit mode, yet this tick adds a point: the mode is enforced by stopping
    // the timer, not inside the tick.
    c._on_sample_tick();
    c.receive_tag(QStringLiteral("F"), Value(true));
    c._on_sample_tick();
    ASSERT_EQ(c.points().size(), 2u);
    EXPECT_EQ(c.points()[0], QPointF(3.0, 7.0));
    EXPECT_EQ(c.points()[1], QPointF(1.0, 7.0));

    // Clearing drops the points but keeps the latest value of each axis, so the next tick can add
    // a point without new tag values.
    c.clear_points();
    c._on_sample_tick();
    EXPECT_EQ(c.points().size(), 1u);

    // The same tag on both axes sets both.
    c.y_tag_name = QStringLiteral("F");
    c.receive_tag(QStringLiteral("F"), Value(4.0));
    EXPECT_EQ(c.last_y(), 4.0);
    EXPECT_EQ(c.last_x(), 4.0);
}

// With 250 samples and a limit of 200 the oldest 50 go, leaving 50 to 249. Lowering the limit to
// 50 trims at once to 200 to 249.
TEST(XYChartWidget, PointLimit)
{
    ensure_widget_types();
    XYChartWidget c;
    c.x_tag_name = c.y_tag_name = QStringLiteral("T");
    for (int i = 0; i < 250; ++i) {
        c.receive_tag(QStringLiteral("T"), Value(double(i)));
        c._on_sample_tick();
    }
    ASSERT_EQ(c.points().size(), 200u);
    EXPECT_EQ(c.points().front().x(), 50.0);
    c.set_max_points(50);
    EXPECT_EQ(c.points().size(), 50u);
    EXPECT_EQ(c.points().front().x(), 200.0);
    // The setter clamps to 2 to 1000, unlike loading a record, where 5000 is kept.
    struct Case {
        int n;
        std::int64_t expect;
    } cases[] = {{1, 2}, {5000, 1000}, {50, 50}};
    for (const Case& k : cases) {
        c.set_max_points(k.n);
        EXPECT_EQ(c.max_points, Value(k.expect)) << k.n;
    }
}

TEST(XYChartWidget, TraceIsPinnedInsideThePlot)
{
    ensure_widget_types();
    XYChartWidget c;
    // Without lines and grid, only the point's marker can colour the pixels examined.
    c.show_lines = false;
    c.show_grid = false;
    c.point_color = QStringLiteral("#ff0000");
    c.x_tag_name = QStringLiteral("X");
    c.y_tag_name = QStringLiteral("Y");
    // Far outside the range: pinned 2 px inside the frame's bottom-right
    // corner; NaN passes the mappers' comparisons to the same corner.
    c.receive_tag(QStringLiteral("X"), Value(1e6));
    // Screen y grows downwards, so a value far below the range lands at the bottom: 212 - 2 = 210
    // across and 166 - 2 = 164 down.
    c.receive_tag(QStringLiteral("Y"), Value(-1e6));
    c._on_sample_tick();
    const QImage img = shot(&c);
    // Default layout: plot from x = ml to 212, y = 14 to 180 - 14.
    EXPECT_TRUE(near(pixel(img, {210, 164}), QColor("#ff0000"), 60)) << pixel(img, {210, 164});
    // The first point must go, or its marker in the same corner would satisfy the check for the
    // NaN point.
    c.clear_points();
    c.receive_tag(QStringLiteral("X"), Value(std::numeric_limits<double>::quiet_NaN()));
    c.receive_tag(QStringLiteral("Y"), Value(std::numeric_limits<double>::quiet_NaN()));
    c._on_sample_tick();
    const QImage nan_img = shot(&c);
    EXPECT_TRUE(near(pixel(nan_img, {210, 164}), QColor("#ff0000"), 60)) << pixel(nan_img, {210, 164});
    // The top-right corner must stay free of the marker, which shows that NaN in y went to the
    // bottom edge.
    EXPECT_FALSE(near(pixel(nan_img, {210, 16}), QColor("#ff0000"), 60));
}

}  // namespace
}  // namespace hmi::widgets::test
