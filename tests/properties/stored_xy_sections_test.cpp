// The stored X-Y chart's sections: building writes nothing, the four groups
// and their rows in order, the interval as a field only, the point limit
// through the chart's clamp, and clearing that keeps the record unchanged.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/stored_xy_chart.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

namespace hmi::test {
namespace {

using widgets::StoredXYChartWidget;

class StoredXYSectionsTest : public PanelTest {
protected:
    StoredXYChartWidget* make()
    {
        auto* c = new StoredXYChartWidget;
        adopt(c, {100, 100});
        return c;
    }
};

TEST_F(StoredXYSectionsTest, RowsIntervalLimitAndClear)
{
    StoredXYChartWidget* c = make();
    c->sample_interval_ms = std::int64_t(20);  // shown clamped, kept as stored
    const QByteArray before = json_dump(Value(c->to_dict()), -1);
    show(c);
    const QStringList titles = group_titles();
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles.mid(titles.size() - 4), (QStringList{"X Axis", "Y Axis", "Y2 Axis (optional)", "Trace"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("X Axis"))), (QStringList{"Tag:", "Min:", "Max:", "Label:"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Y Axis"))),
              (QStringList{"Tag:", "Min:", "Max:", "Label:", "Point color:"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Y2 Axis (optional)"))),
              (QStringList{"Tag:", "*", "Min:", "Max:", "Label:", "Point color:"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Trace"))),
              (QStringList{"Interval (ms):", "Max points:", "Background:", "*", "Show:", "*"}));
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), before);
    EXPECT_EQ(changes, 0);

    auto* interval = field<QSpinBox>(QStringLiteral("Trace"), QStringLiteral("Interval (ms):"));
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->value(), 50);
    c->set_edit_mode(false);
    c->set_edit_mode(true);
    interval->setValue(1000);
    EXPECT_EQ(c->sample_interval_ms, Value(std::int64_t(1000)));
    EXPECT_FALSE(c->refresh_timer().isActive());  // a field only: no timer
    EXPECT_EQ(changes, 1);

    // The second tag switches the chart to two axes; the text is kept as typed.
    type_and_finish(field<QLineEdit>(QStringLiteral("Y2 Axis (optional)"), QStringLiteral("Tag:")),
                    QStringLiteral(" "));
    EXPECT_EQ(c->y2_tag_name, QStringLiteral(" "));
    field<QDoubleSpinBox>(QStringLiteral("Y2 Axis (optional)"), QStringLiteral("Max:"))->setValue(500.0);
    EXPECT_EQ(c->y2_max, Value(500.0));

    c->load_points({XYSample{1, 1, {}}, XYSample{2, 2, {}}, XYSample{3, 3, {}}});
    auto* limit = field<QSpinBox>(QStringLiteral("Trace"), QStringLiteral("Max points:"));
    ASSERT_NE(limit, nullptr);
    limit->setValue(2);
    EXPECT_EQ(c->max_points, Value(std::int64_t(2)));
    ASSERT_EQ(c->points().size(), 2u);
    EXPECT_EQ(c->points().front().x, 2.0);

    const int before_clear = changes;
    const QByteArray record = json_dump(Value(c->to_dict()), -1);
    button(QStringLiteral("Trace"), QStringLiteral("Clear Points"))->click();
    EXPECT_TRUE(c->points().empty());
    EXPECT_EQ(changes, before_clear);
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), record);
}

}  // namespace
}  // namespace hmi::test
