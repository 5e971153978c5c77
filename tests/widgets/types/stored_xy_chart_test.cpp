// The stored X-Y chart: its record (19 keys in order, kinds kept), pulling
// its entry of the session's X-Y chart store (changed entries only, a full
// entry that moves on, clear in place, on a screen and in a popup alike), the
// point limit, and the second series' axis and trace.
#include "widgets/types/stored_xy_chart.h"

#include "core/pycompat.h"
#include "runtime/chart_stores.h"
#include "types_fixture.h"

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

class TestXYStore final : public XYChartStore {
public:
    const Entries& xy_entries() const override { return entries; }
    void clear_xy_entry(const QString& id) override
    {
        const auto it = entries.find(id);
        if (it != entries.end())
            it->clear();
    }
    // Appends n samples x = next.., y1 = 2x, to a new or existing entry.
    void add(const QString& id, int n, int capacity = 200)
    {
        auto it = entries.find(id);
        if (it == entries.end())
            it = entries.insert(id, XYChartEntry(capacity));
        for (int i = 0; i < n; ++i, ++next)
            it->append(XYSample{next, 2 * next, {}}, ++seq);
    }
    Entries entries;
    double next = 0;
    std::uint64_t seq = 0;
};

class StoreCanvas : public FakeCanvas {
public:
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(XYChartStore)) ? store : nullptr;
    }
    XYChartStore* store = nullptr;
};

class StoredXYTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_widget_types();
        canvas.store = &store;
        chart = canvas.add(new StoredXYChartWidget);
        chart->widget_id = QStringLiteral("c1");
        chart->x_tag_name = QStringLiteral("X");
        chart->y_tag_name = QStringLiteral("Y");
    }
    std::size_t shown() const { return chart->points().size(); }
    StoreCanvas canvas;
    TestXYStore store;
    StoredXYChartWidget* chart = nullptr;
};

// Both X-Y charts read their texts and flags through one piece: a value of
// another kind reads as the chart's default for that key.
TEST_F(StoredXYTest, TextsAndFlagsOfAnotherKindReadAsTheirDefaults)
{
    const Dict odd{{QStringLiteral("point_color"), Value(5)},      {QStringLiteral("point_color2"), Value(List())},
                   {QStringLiteral("bg_color"), Value()},          {QStringLiteral("x_label"), Value(3.5)},
                   {QStringLiteral("show_lines"), Value("False")}, {QStringLiteral("show_grid"), Value(0)}};
    StoredXYChartWidget stored;
    stored.from_dict(odd);
    EXPECT_EQ(stored.point_color, QStringLiteral("#1a56b0"));
    EXPECT_EQ(stored.point_color2, QStringLiteral("#e53935"));
    EXPECT_EQ(stored.bg_color, QStringLiteral("#f8faff"));
    EXPECT_EQ(stored.x_label, QString());
    EXPECT_TRUE(stored.show_lines);
    EXPECT_TRUE(stored.show_grid);
    XYChartWidget live;
    live.from_dict(odd);
    EXPECT_EQ(live.point_color, QStringLiteral("#1a56b0"));
    EXPECT_EQ(live.bg_color, QStringLiteral("#f8faff"));
    EXPECT_TRUE(live.show_lines);
    EXPECT_TRUE(live.show_grid);
}

TEST_F(StoredXYTest, RecordRoundTripAndOddStoredValues)
{
    EXPECT_EQ(chart->widget_label, QStringLiteral("Stored X-Y Chart"));
    EXPECT_EQ(chart->size(), QSize(220, 180));
    EXPECT_FALSE(chart->refresh_timer().isActive());
    chart->y2_max = std::int64_t(250);  // an integer stays an integer
    chart->y2_tag_name = QStringLiteral("Z");
    Dict d = chart->to_dict();
    const QStringList keys = d.keys();
    EXPECT_EQ(keys.mid(keys.indexOf(QStringLiteral("auth_mode")) + 1),
              (QStringList{"x_tag_name", "y_tag_name", "y2_tag_name", "x_min", "x_max", "y_min", "y_max", "y2_min",
                           "y2_max", "x_label", "y_label", "y2_label", "point_color", "point_color2", "show_lines",
                           "show_grid", "max_points", "sample_interval_ms", "bg_color"}));
    EXPECT_TRUE(d.get(u"x_max").is_float());
    EXPECT_TRUE(d.get(u"y2_max").is_int());
    StoredXYChartWidget back;
    back.from_dict(d);
    EXPECT_EQ(Value(back.to_dict()), Value(d));

    // A record without the keys loads the defaults.
    StoredXYChartWidget bare;
    bare.from_dict(Dict{{QStringLiteral("type"), Value("StoredXYChartWidget")}});
    StoredXYChartWidget fresh;
    auto own = [](const Dict& r) {
        Dict out;
        const QStringList k = r.keys();
        for (const QString& key : k.mid(k.indexOf(QStringLiteral("auth_mode")) + 1))
            out.set(key, r.get(key));
        return Value(out);
    };
    EXPECT_EQ(own(bare.to_dict()), own(fresh.to_dict()));

    // Counts that cannot size a buffer take the default and are saved as read.
    for (const Value& odd : {Value(-3), Value(12.5), Value("many"), Value(true)}) {
        d.set(QStringLiteral("max_points"), odd);
        StoredXYChartWidget r;
        r.from_dict(d);
        EXPECT_EQ(r.capacity(), 200u) << py_repr(odd).toStdString();
        EXPECT_EQ(r.to_dict().get(u"max_points"), odd);
    }
    d.set(QStringLiteral("max_points"), Value(0));
    StoredXYChartWidget zero;
    zero.from_dict(d);
    std::deque<XYSample> some(3, XYSample{1, 1, {}});
    zero.load_points(some);
    EXPECT_TRUE(zero.points().empty());
}

TEST_F(StoredXYTest, PullTable)
{
    // First pull of an instance loads even a missing entry.
    chart->set_edit_mode(false);
    EXPECT_TRUE(chart->refresh_timer().isActive());
    EXPECT_EQ(chart->refresh_timer().interval(), 300);
    EXPECT_EQ(chart->last_pulled_len(), 0);

    store.add("c1", 3);
    chart->_pull_points();
    EXPECT_EQ(shown(), 3u);
    store.add("c1", 1);
    chart->receive_tag(QStringLiteral("Other"), Value(1));
    EXPECT_EQ(shown(), 3u);                           // not its tag
    chart->receive_tag(QStringLiteral("Y"), Value(1));  // its tag: a pull
    EXPECT_EQ(shown(), 4u);

    // A full entry taking new samples keeps its length and still reloads.
    store.add("c1", 196);
    chart->_pull_points();
    EXPECT_EQ(shown(), 200u);
    store.add("c1", 5);
    EXPECT_EQ(store.entries.value("c1").samples().size(), 200u);
    chart->_pull_points();
    ASSERT_EQ(shown(), 200u);
    EXPECT_EQ(chart->points().front().x, 5.0);
    EXPECT_EQ(chart->points().back().x, 204.0);

    // Clear empties the entry in place; the next pull loads nothing and the
    // next sample is loaded.
    chart->clear_points();
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(chart->last_pulled_len(), 0);
    ASSERT_TRUE(store.entries.contains("c1"));
    EXPECT_EQ(store.entries.value("c1").capacity(), 200);
    chart->_pull_points();
    EXPECT_EQ(shown(), 0u);
    store.add("c1", 1);
    chart->_pull_points();
    ASSERT_EQ(shown(), 1u);
    EXPECT_EQ(chart->points().front().x, 205.0);

    // Edit mode stops the refresh and keeps the trace.
    chart->set_edit_mode(true);
    EXPECT_FALSE(chart->refresh_timer().isActive());
    EXPECT_EQ(shown(), 1u);

    // Clearing a chart that has no entry creates none.
    auto* other = canvas.add(new StoredXYChartWidget);
    other->widget_id = QStringLiteral("c2");
    other->clear_points();
    EXPECT_FALSE(store.entries.contains("c2"));
}

TEST_F(StoredXYTest, LoadKeepsTheNewestAndTheLimitClamps)
{
    std::deque<XYSample> pts;
    for (int i = 0; i < 250; ++i)
        pts.push_back(XYSample{double(i), 0, {}});
    chart->load_points(pts);
    EXPECT_EQ(shown(), 200u);
    EXPECT_EQ(chart->last_pulled_len(), 200);
    EXPECT_EQ(chart->points().front().x, 50.0);
    chart->set_max_points(100);
    EXPECT_EQ(shown(), 100u);
    EXPECT_EQ(chart->points().front().x, 150.0);
    struct Case {
        int n;
        std::int64_t expect;
    } cases[] = {{5000, 1000}, {1, 2}, {0, 2}, {-7, 2}};
    for (const Case& k : cases) {
        chart->set_max_points(k.n);
        EXPECT_EQ(chart->max_points, Value(k.expect)) << k.n;
    }
    chart->load_points({});
    EXPECT_EQ(chart->last_pulled_len(), 0);

    // No store reachable: pulls leave a loaded trace alone.
    FakeCanvas report;
    auto* c = report.add(new StoredXYChartWidget);
    c->load_points(pts);
    c->set_edit_mode(false);
    c->clear_points();
    EXPECT_TRUE(c->points().empty());
    c->load_points(pts);
    c->_pull_points();
    EXPECT_EQ(c->points().size(), 200u);
}

TEST_F(StoredXYTest, APopupChartShowsTheSessionsTrace)
{
    StoreCanvas popup;
    popup.store = &store;
    auto* c = popup.add(new StoredXYChartWidget);
    c->widget_id = QStringLiteral("p1");
    store.add("p1", 7);
    c->set_edit_mode(false);
    EXPECT_EQ(c->points().size(), 7u);
}

TEST_F(StoredXYTest, TheSecondSeriesHasItsOwnAxisAndSkipsMissingValues)
{
    EXPECT_EQ(chart->all_tags(), (QSet<QString>{"X", "Y"}));
    chart->show_grid = false;
    chart->show_lines = false;
    chart->point_color = QStringLiteral("#0000ff");
    chart->point_color2 = QStringLiteral("#ff0000");
    chart->y2_label = QStringLiteral("Right");  // no second tag: not drawn
    chart->y2_max = 1000.0;
    auto red_in = [](const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += near(img.pixelColor(x, y), QColor("#ff0000"), 80) ? 1 : 0;
        return n;
    };
    // A right-hand column only with a second tag.
    const QRect right_margin(200, 14, 20, 150);
    EXPECT_EQ(red_in(shot(chart), right_margin), 0);
    chart->y2_tag_name = QStringLiteral("Z");
    EXPECT_EQ(chart->all_tags(), (QSet<QString>{"X", "Y", "Z"}));
    EXPECT_GT(red_in(shot(chart), QRect(150, 14, 70, 150)), 0);

    // A sample without a second Y draws only its first series' marker.
    chart->load_points({XYSample{50, 50, {}}});
    const QImage one = shot(chart);
    chart->y2_max = 100.0;
    chart->load_points({XYSample{50, 50, 1e6}});  // pinned to the top inner edge
    const QImage two = shot(chart);
    const QRect top_band(20, 14, 150, 6);
    EXPECT_EQ(red_in(one, top_band), 0);
    EXPECT_GT(red_in(two, top_band), 0);
}

}  // namespace
}  // namespace hmi::widgets::test
