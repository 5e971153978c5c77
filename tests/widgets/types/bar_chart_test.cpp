// The bar chart: its record (key order, kinds kept, older and odd records),
// the tag binding of the first bar, values fed to every bar on a tag, the bar
// list's colours and removal, the tick texts and the bars' painted lengths
// (a NaN value fills its bar).
#include "widgets/types/bar_chart.h"

#include "project/chart_widget_records.h"
#include "widgets/types/chart_plot.h"
#include "types_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::widgets::test {
namespace {

TEST(BarChartWidget, NewWidgetAndRecordRoundTrip)
{
    ensure_widget_types();
    BarChartWidget c;
    ASSERT_EQ(c.bars.size(), 1u);
    EXPECT_EQ(c.bars[0].color, QStringLiteral("#1a56b0"));
    EXPECT_EQ(c.widget_label, QStringLiteral("Bar Chart"));
    EXPECT_EQ(c.font_size(), 8);
    EXPECT_EQ(c.size(), QSize(220, 160));

    Dict d = c.to_dict();
    const QStringList keys = d.keys();
    EXPECT_EQ(keys.mid(keys.indexOf(QStringLiteral("auth_mode")) + 1),
              (QStringList{"orientation", "value_min", "value_max", "show_grid", "show_values", "bars"}));
    EXPECT_EQ(d.get(u"label"), Value(QStringLiteral("Bar Chart")));
    EXPECT_TRUE(d.get(u"value_min").is_float());
    ASSERT_EQ(d.get(u"bars").as_list().size(), 1);
    EXPECT_EQ(d.get(u"bars").as_list()[0].as_dict().keys(), (QStringList{"tag_name", "label", "color"}));

    // An int maximum stays an int, a reversed range and a lower-case
    // orientation stay as read, a bar record with only a tag takes defaults.
    d.set(QStringLiteral("value_max"), Value(std::int64_t(10)));
    d.set(QStringLiteral("value_min"), Value(20.5));
    d.set(QStringLiteral("orientation"), Value(QStringLiteral("vertical")));
    d.set(QStringLiteral("bars"), Value(List{Value(Dict{{QStringLiteral("tag_name"), Value(QStringLiteral("T1"))}})}));
    BarChartWidget copy;
    copy.from_dict(d);
    EXPECT_EQ(copy.bars[0].tag_name, QStringLiteral("T1"));
    EXPECT_EQ(copy.bars[0].color, QStringLiteral("#1a56b0"));
    EXPECT_EQ(copy.tag_name, QStringLiteral("T1"));
    const Dict back = copy.to_dict();
    EXPECT_TRUE(back.get(u"value_max").is_int());
    EXPECT_EQ(back.get(u"value_min"), Value(20.5));
    EXPECT_EQ(back.get(u"orientation"), Value(QStringLiteral("vertical")));
    EXPECT_EQ(back.get(u"tag_name"), Value(QStringLiteral("T1")));

    // A missing or empty bar list gives one unbound bar, whatever the record's tag.
    for (const bool missing : {true, false}) {
        Dict r = c.to_dict();
        r.set(QStringLiteral("tag_name"), Value(QStringLiteral("T5")));
        if (missing)
            r.remove(u"bars");
        else
            r.set(QStringLiteral("bars"), Value(List()));
        BarChartWidget b;
        b.from_dict(r);
        ASSERT_EQ(b.bars.size(), 1u);
        EXPECT_TRUE(b.all_tags().isEmpty()) << missing;
        EXPECT_TRUE(b.tag_name.isEmpty());
    }

    // A value range that is no number draws at the defaults and is saved as read.
    d.set(QStringLiteral("value_max"), Value(QStringLiteral("high")));
    copy.from_dict(d);
    EXPECT_EQ(copy.value_max_number(), 100.0);
    EXPECT_EQ(copy.to_dict().get(u"value_max"), Value(QStringLiteral("high")));
}

TEST(BarChartWidget, ValuesReachEveryBarOnTheirTag)
{
    ensure_widget_types();
    BarChartWidget c;
    c.set_tag(QStringLiteral("T1"));
    c.add_bar().tag_name = QStringLiteral("T1");
    c.add_bar().tag_name = QStringLiteral("T2");
    c.add_bar();
    EXPECT_EQ(c.all_tags(), (QSet<QString>{"T1", "T2"}));

    c.receive_tag(QStringLiteral("T1"), Value(12.5));
    EXPECT_EQ(c.bars[0]._value, 12.5);
    EXPECT_EQ(c.bars[1]._value, 12.5);
    EXPECT_EQ(c.bars[2]._value, 0.0);

    struct Case {
        Value value;
        double expect;
    } cases[] = {
        {Value(QStringLiteral(" 7.5 ")), 7.5}, {Value(true), 1.0}, {Value(QStringLiteral("abc")), 1.0},
        {Value(), 1.0},  // not numbers: the last value stays
        {Value(std::int64_t(3)), 3.0},
    };
    for (const Case& k : cases) {
        c.receive_tag(QStringLiteral("T1"), k.value);
        EXPECT_EQ(c.bars[1]._value, k.expect) << py_repr(k.value).toStdString();
    }
    c.receive_tag(QStringLiteral("T9"), Value(50));
    EXPECT_EQ(c.bars[3]._value, 0.0);

    c.set_value(Value(std::int64_t(42)));
    EXPECT_EQ(c.bars[0]._value, 42.0);
    EXPECT_EQ(c.bars[1]._value, 3.0);
}

TEST(BarChartWidget, BarColoursAndRemoval)
{
    ensure_widget_types();
    BarChartWidget c;
    EXPECT_EQ(c.add_bar().color, QStringLiteral("#e53935"));
    EXPECT_EQ(c.add_bar().color, QStringLiteral("#43a047"));
    c.bars.erase(c.bars.begin() + 1);
    EXPECT_EQ(c._next_bar_color(), QStringLiteral("#e53935"));
    c.bars.clear();
    for (const QString& colour : bar_palette())
        c.bars.push_back(BarItem{QString(), QString(), colour});
    EXPECT_EQ(c._next_bar_color(), QStringLiteral("#1a56b0"));
    c.bars.push_back(BarItem{});
    EXPECT_EQ(c._next_bar_color(), QStringLiteral("#e53935"));
    c.bars[0].color = QStringLiteral("#1A56B0");
    c.bars.back().color = QStringLiteral("#e53935");
    EXPECT_EQ(c._next_bar_color(), QStringLiteral("#1a56b0"));

    BarChartWidget r;
    r.remove_bar(0);
    EXPECT_EQ(r.bars.size(), 1u);
    r.add_bar().tag_name = QStringLiteral("B");
    r.remove_bar(-1);
    r.remove_bar(2);
    EXPECT_EQ(r.bars.size(), 2u);
    r.remove_bar(0);
    ASSERT_EQ(r.bars.size(), 1u);
    EXPECT_EQ(r.bars[0].tag_name, QStringLiteral("B"));
    EXPECT_EQ(r.tag_name, QStringLiteral("B"));
}

TEST(BarChartWidget, TickTextsRoundHalvesToEven)
{
    struct Case {
        double lo, hi;
        QStringList texts;
    } cases[] = {
        {0, 100, {"0", "25", "50", "75", "100"}},
        {0, 10, {"0", "2", "5", "8", "10"}},
        {-1, 1, {"-1", "-0", "0", "0", "1"}},
        {5, 5, {"5", "5", "5", "5", "5"}},
    };
    for (const Case& k : cases) {
        const double span = chart_plot::span_of(k.lo, k.hi);
        QStringList texts;
        for (int i = 0; i <= chart_plot::GRID_INTERVALS; ++i)
            texts << chart_plot::tick_text(k.lo + span * i / chart_plot::GRID_INTERVALS);
        EXPECT_EQ(texts, k.texts) << k.lo << ".." << k.hi;
    }
    EXPECT_EQ(chart_plot::tick_text(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
    EXPECT_EQ(chart_plot::tick_text(-std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
}

// The painted height of the first bar, in its column's middle.
int bar_pixels(const QImage& img, int x, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        if (near(img.pixelColor(x, y), colour, 30))
            ++n;
    return n;
}

TEST(BarChartWidget, BarLengthsFollowTheRange)
{
    ensure_widget_types();
    BarChartWidget c;
    c.show_values = false;
    c.bars[0].color = QStringLiteral("#ff0000");
    // Default layout: the plot spans y 14..144 (130 px) without value texts.
    const int mid = 110;
    struct Case {
        double value;
        int lo, hi;
    } cases[] = {
        {-5, 0, 2}, {50, 63, 67}, {150, 128, 132},
        {std::numeric_limits<double>::quiet_NaN(), 128, 132},  // a NaN fills its bar
    };
    for (const Case& k : cases) {
        c.bars[0]._value = k.value;
        const int n = bar_pixels(shot(&c), mid, QColor("#ff0000"));
        EXPECT_GE(n, k.lo) << k.value;
        EXPECT_LE(n, k.hi) << k.value;
    }
}

}  // namespace
}  // namespace hmi::widgets::test
