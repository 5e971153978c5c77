// The X-Y chart's sections: building writes nothing, the rows in order, the
// interval restarting the sampling timer only outside Edit mode, the point
// limit kept to 2..1000, and clearing that keeps the record unchanged.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/xy_chart.h"

#include <QDoubleSpinBox>
#include <QSpinBox>

namespace hmi::test {
namespace {

using widgets::XYChartWidget;

class XYSectionsTest : public PanelTest {
protected:
    XYChartWidget* make()
    {
        auto* c = new XYChartWidget;
        adopt(c, {100, 100});
        return c;
    }
};

TEST_F(XYSectionsTest, RowsIntervalLimitAndClear)
{
    XYChartWidget* c = make();
    const QByteArray before = json_dump(Value(c->to_dict()), -1);
    show(c);
    const QStringList titles = group_titles();
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.mid(titles.size() - 3), (QStringList{"X Axis", "Y Axis", "Trace"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("X Axis"))), (QStringList{"Tag:", "Min:", "Max:", "Label:"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("Trace"))),
              (QStringList{"Interval (ms):", "Max points:", "Point color:", "Background:", "*", "Show:", "*"}));
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), before);
    EXPECT_EQ(changes, 0);

    // Points survive the axis edits.
    c->x_tag_name = c->y_tag_name = QStringLiteral("T");
    c->receive_tag(QStringLiteral("T"), Value(5.0));
    c->_on_sample_tick();
    field<QDoubleSpinBox>(QStringLiteral("Y Axis"), QStringLiteral("Max:"))->setValue(250.0);
    EXPECT_EQ(c->y_max, Value(250.0));
    EXPECT_EQ(c->points().size(), 1u);

    auto* interval = field<QSpinBox>(QStringLiteral("Trace"), QStringLiteral("Interval (ms):"));
    ASSERT_NE(interval, nullptr);
    interval->setValue(1000);
    EXPECT_EQ(c->sample_interval_ms, Value(std::int64_t(1000)));
    EXPECT_FALSE(c->sample_timer().isActive());  // Edit mode: left alone
    c->set_edit_mode(false);
    interval->setValue(2000);
    EXPECT_TRUE(c->sample_timer().isActive());
    EXPECT_EQ(c->sample_timer().interval(), 2000);
    c->set_edit_mode(true);

    auto* limit = field<QSpinBox>(QStringLiteral("Trace"), QStringLiteral("Max points:"));
    ASSERT_NE(limit, nullptr);
    limit->setValue(5000);
    EXPECT_EQ(c->max_points, Value(std::int64_t(1000)));

    const int before_clear = changes;
    const QByteArray record = json_dump(Value(c->to_dict()), -1);
    button(QStringLiteral("Trace"), QStringLiteral("Clear Points"))->click();
    EXPECT_TRUE(c->points().empty());
    EXPECT_EQ(changes, before_clear);
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), record);
}

}  // namespace
}  // namespace hmi::test
