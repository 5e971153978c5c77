// The trend chart: its record, the history settings, pulling from the
// session's trend store (on a screen and in a popup alike), curves, the
// General tag as the first curve's, the pan, and the painting (where the
// samples lie, the time labels, the panned frame, non-finite samples).
#include "widgets/types/trend_chart.h"

#include "runtime/chart_stores.h"
#include "support/pixels.h"
#include "types_fixture.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace hmi::widgets::test {
namespace {

class TestTrendStore final : public TrendStore {
public:
    const Entries& trend_entries() const override { return entries; }
    void clear_trend_entry(const QString& id) override { entries.remove(id); }
    Entries entries;
};

class StoreCanvas : public FakeCanvas {
public:
    SessionPart* find_store(std::type_index type) const override
    {
        return type == std::type_index(typeid(TrendStore)) ? store : nullptr;
    }
    TrendStore* store = nullptr;
};

TrendEntry entry_of(const QString& tag, int n, double first = 0.0, std::int64_t seq = 1)
{
    TrendEntry e;
    TrendBuffer b(1000);
    for (int i = 0; i < n; ++i)
        b.append(first + i);
    e.buffers.insert(tag, b);
    e.seq = seq;
    return e;
}

class TrendChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensure_widget_types();
        canvas.store = &store;
        chart = canvas.add(new TrendChart);
        chart->widget_id = QStringLiteral("c1");
        chart->curves.front().tag_name = QStringLiteral("Level");
    }
    StoreCanvas canvas;
    TestTrendStore store;
    TrendChart* chart = nullptr;
};

TEST_F(TrendChartTest, RecordRoundTripInWrittenOrder)
{
    chart->add_curve().tag_name = QStringLiteral("Flow");
    chart->y_max = 250;  // an integer stays an integer
    chart->time_span_sec = 42.5;
    const Dict d = chart->to_dict();
    const QStringList keys = d.keys();
    const QStringList own = keys.mid(keys.indexOf(QStringLiteral("auth_mode")) + 1);
    EXPECT_EQ(own, (QStringList{"time_span_sec", "sample_interval_ms", "x_samples", "history_multiplier", "x_label",
                                "show_x_grid", "show_x_labels", "y_min", "y_max", "y_auto", "y_label", "show_y_grid",
                                "show_y_labels", "show_legend", "bg_color", "curves"}));
    EXPECT_EQ(d.get(u"tag_name"), Value("Level"));
    EXPECT_TRUE(d.get(u"y_max").is_int());
    EXPECT_TRUE(d.get(u"time_span_sec").is_float());
    EXPECT_EQ(d.get(u"curves").as_list()[1].as_dict().keys(), (QStringList{"tag_name", "label", "color", "visible"}));
    EXPECT_EQ(d.get(u"curves").as_list()[1].as_dict().get(u"color"), Value("#e53935"));

    TrendChart copy;
    copy.from_dict(d);
    EXPECT_EQ(Value(copy.to_dict()), Value(d));
}

TEST_F(TrendChartTest, OlderRecordsAndSettingsThatAreNoNumbers)
{
    TrendChart c;
    // No curves: the top-level tag goes to the first curve; no span: x_samples x 250 ms.
    c.from_dict(Dict{{QStringLiteral("type"), Value("TrendChart")},
                     {QStringLiteral("tag_name"), Value("Old")},
                     {QStringLiteral("x_samples"), Value(200)},
                     {QStringLiteral("curves"), Value(List())}});
    ASSERT_EQ(c.curves.size(), 1u);
    EXPECT_EQ(c.curves[0].tag_name, QStringLiteral("Old"));
    EXPECT_EQ(c.curves[0].color, QStringLiteral("#1a56b0"));
    EXPECT_EQ(c.time_span_sec, Value(50.0));
    EXPECT_EQ(c.to_dict().get(u"tag_name"), Value("Old"));

    // Settings that are no numbers size with defaults and are saved as stored.
    c.from_dict(Dict{{QStringLiteral("x_samples"), Value("many")}, {QStringLiteral("history_multiplier"), Value(true)}});
    EXPECT_EQ(c.history_samples(), 400);
    EXPECT_EQ(c.to_dict().get(u"x_samples"), Value("many"));
    EXPECT_EQ(c.to_dict().get(u"history_multiplier"), Value(true));
}

TEST_F(TrendChartTest, HistorySpanAndPalette)
{
    EXPECT_EQ(chart->history_samples(), 400);
    struct Case {
        double span;
        Value x;
        int history;
    } cases[] = {{100, 400, 800}, {0.5, 10, 20}, {60, 240, 480}, {600, 1000, 1000}};
    for (const Case& c : cases) {
        chart->set_time_span(c.span);
        EXPECT_EQ(chart->x_samples, c.x) << c.span;
        EXPECT_EQ(chart->history_samples(), c.history) << c.span;
    }
    EXPECT_EQ(chart->time_span_sec, Value(600.0));
    chart->set_time_span(0.5);
    EXPECT_EQ(chart->time_span_sec, Value(1.0));
    chart->set_history_multiplier(0.5);
    EXPECT_EQ(chart->history_multiplier, Value(1.0));
    chart->x_samples = 700;
    chart->history_multiplier = 2.0;
    EXPECT_EQ(chart->history_samples(), 1000);
    chart->x_samples = 1500;
    EXPECT_EQ(chart->history_samples(), 1500);
    chart->x_samples = 5;
    chart->history_multiplier = 2.5;
    EXPECT_EQ(chart->history_samples(), 12);

    // Palette: the first unused colour, then by count.
    chart->curves.front().color = QStringLiteral("#1a56b0");
    chart->add_curve().color = QStringLiteral("#43a047");
    EXPECT_EQ(chart->_next_curve_color(), QStringLiteral("#e53935"));
    chart->curves.resize(1);
    while (chart->curves.size() < 8)
        chart->add_curve();
    EXPECT_EQ(chart->_next_curve_color(), QStringLiteral("#1a56b0"));
    chart->remove_curve(-1);
    chart->remove_curve(8);
    EXPECT_EQ(chart->curves.size(), 8u);
    chart->curves.resize(1);
    chart->remove_curve(0);
    EXPECT_EQ(chart->curves.size(), 1u);
}

TEST_F(TrendChartTest, PullsOnlyWhenTheCounterMovedAndClearRemovesTheEntry)
{
    store.entries.insert("c1", entry_of("Level", 500, 0.0, 3));
    chart->set_edit_mode(false);  // pulls at once
    EXPECT_EQ(chart->last_pulled_sig(), 3);
    ASSERT_EQ(chart->curves[0].data().size(), 400u);  // the newest that fit
    EXPECT_EQ(chart->curves[0].data().front(), 100.0);
    EXPECT_TRUE(chart->refresh_timer().isActive());

    // Same counter: nothing is copied.
    store.entries["c1"].buffers["Level"].append(999);
    chart->receive_tag("Level", Value(1));
    EXPECT_EQ(chart->curves[0].data().back(), 499.0);
    store.entries["c1"].seq = 4;
    chart->receive_tag("Other", Value(1));
    EXPECT_EQ(chart->curves[0].data().back(), 499.0);
    chart->receive_tag("Level", Value(1));
    EXPECT_EQ(chart->curves[0].data().back(), 999.0);

    chart->clear_curves();
    EXPECT_TRUE(chart->curves[0].data().empty());
    EXPECT_FALSE(store.entries.contains("c1"));
    EXPECT_EQ(chart->last_pulled_sig(), -1);
    chart->set_edit_mode(true);
    EXPECT_FALSE(chart->refresh_timer().isActive());
}

TEST_F(TrendChartTest, APopupChartReadsTheSameStore)
{
    // A popup's canvas answers the session's store as the screen's does.
    StoreCanvas popup;
    popup.store = &store;
    auto* c = popup.add(new TrendChart);
    c->widget_id = QStringLiteral("p1");
    c->curves.front().tag_name = QStringLiteral("T");
    store.entries.insert("p1", entry_of("T", 5));
    c->set_edit_mode(false);
    EXPECT_EQ(c->curves[0].data().size(), 5u);
}

TEST_F(TrendChartTest, TheGeneralTagIsTheFirstCurvesTag)
{
    store.entries.insert("c1", entry_of("Flow", 7));
    chart->set_edit_mode(false);
    EXPECT_TRUE(chart->curves[0].data().empty());  // bound to Level, which has no samples
    QSignalSpy rebound(chart, &HMIWidget::bindings_changed);

    // What the General "Tag:" row does: set tag_name, then the edit path's refresh.
    chart->tag_name = QStringLiteral("Flow");
    chart->refresh_labels();
    EXPECT_EQ(chart->curves[0].tag_name, QStringLiteral("Flow"));
    EXPECT_EQ(chart->all_tags(), QSet<QString>{QStringLiteral("Flow")});
    EXPECT_EQ(rebound.count(), 1);
    EXPECT_EQ(chart->curves[0].data().size(), 7u);  // the new tag's history at once

    // Saved, it survives the record round trip of the Run switch.
    const Dict d = chart->to_dict();
    EXPECT_EQ(d.get(u"tag_name"), Value("Flow"));
    EXPECT_EQ(d.get(u"curves").as_list()[0].as_dict().get(u"tag_name"), Value("Flow"));
    TrendChart copy;
    copy.from_dict(d);
    EXPECT_EQ(copy.curves[0].tag_name, QStringLiteral("Flow"));

    // An unchanged tag, or a second curve's edit, leaves the first curve alone.
    chart->add_curve().tag_name = QStringLiteral("Other");
    chart->refresh_labels();
    EXPECT_EQ(rebound.count(), 1);
    EXPECT_EQ(chart->curves[0].tag_name, QStringLiteral("Flow"));
    EXPECT_EQ(chart->curves[0].data().size(), 7u);
}

TEST_F(TrendChartTest, SamplesLieAtTheirOwnTimesWhileTheWindowFills)
{
    chart->resize(300, 160);
    chart->set_time_span(120);  // 480 samples at 250 ms
    ASSERT_EQ(chart->x_samples, Value(480));
    const QRect plot = chart->plot_rect();
    const double right = plot.x() + plot.width(), step = plot.width() / 479.0;
    struct Case {
        int samples, pan;
        std::size_t shown;
        double first_x;
    } cases[] = {
        {5, 0, 5, right - 4 * step},     // a 5 s ramp covers 5 s, at the right edge
        {1, 0, 1, right},                // the first sample is "now"
        {480, 0, 480, double(plot.x())}, // a full window spans the plot
        {700, 0, 480, double(plot.x())},
        {300, 100, 200, right - 199 * step},  // panned back: the newest in view on the right edge
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.samples);
        store.entries.insert("c1", entry_of("Level", k.samples, 0.0, k.samples));
        chart->set_edit_mode(false);
        chart->set_pan_samples(k.pan);
        const std::vector<double> xs = chart->window_xs(0);
        ASSERT_EQ(xs.size(), k.shown);
        EXPECT_NEAR(xs.front(), k.first_x, 1e-9);
        EXPECT_NEAR(xs.back(), right, 1e-9);
        for (std::size_t j = 1; j < xs.size(); ++j)
            ASSERT_NEAR(xs[j] - xs[j - 1], step, 1e-9) << j;
        chart->set_edit_mode(true);
    }
}

TEST(TrendTimeLabels, ALabelThatWouldOverlapIsSkipped)
{
    // Six labels of one width on grid lines `spacing` apart; the centres kept.
    struct Case {
        double spacing;
        int width;
        std::vector<double> kept;
    } cases[] = {
        {30, 20, {0, 30, 60, 90, 120, 150}},
        {30, 26, {0, 30, 60, 90, 120, 150}},  // exactly the 4 px gap apart
        {30, 27, {30, 90, 150}},              // every other one, the right edge's kept
        {30, 100, {30, 150}},
        {10, 200, {50}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        std::vector<trend_paint::TimeLabel> labels;
        for (int i = 0; i < 6; ++i)
            labels.push_back(trend_paint::TimeLabel{k.spacing * i, k.width, QString::number(i)});
        std::vector<double> kept;
        for (const trend_paint::TimeLabel& l : trend_paint::clear_time_labels(labels))
            kept.push_back(l.centre);
        EXPECT_EQ(kept, k.kept);
    }
}

TEST_F(TrendChartTest, TheDrawnTimeLabelsNeverOverlap)
{
    // Whatever the font: at the demo's narrow size and at a wide one the
    // kept labels end with the right edge's, keep clear of each other and
    // stay inside the widget.
    chart->set_font_size(10);
    chart->set_time_span(120);
    for (const QSize size : {QSize(205, 380), QSize(900, 300), QSize(60, 60)}) {
        SCOPED_TRACE(size.width());
        chart->resize(size);
        const std::vector<trend_paint::TimeLabel> labels = chart->drawn_time_labels();
        ASSERT_FALSE(labels.empty());
        const QRect plot = chart->plot_rect();
        EXPECT_EQ(labels.back().text, QStringLiteral("now"));
        EXPECT_LE(labels.back().centre, plot.x() + plot.width());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].centre - labels[i].width / 2.0, 0.0);
            EXPECT_LE(labels[i].centre + labels[i].width / 2.0, double(size.width()));
            if (i > 0) {
                EXPECT_LE(labels[i - 1].centre + labels[i - 1].width / 2.0 + trend_paint::TIME_LABEL_GAP,
                          labels[i].centre - labels[i].width / 2.0);
            }
        }
    }
    chart->show_x_labels = false;
    EXPECT_TRUE(chart->drawn_time_labels().empty());
}

TEST_F(TrendChartTest, PanLimitsDragWheelAndDoubleClick)
{
    store.entries.insert("c1", entry_of("Level", 400));
    chart->set_edit_mode(false);
    EXPECT_EQ(chart->_max_pan(), 200);
    chart->grab();  // records the plot width
    const double pw = chart->last_plot_w();
    auto mouse = [&](QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent e(type, QPointF(x, 80), chart->mapToGlobal(QPointF(x, 80)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QCoreApplication::sendEvent(chart, &e);
    };
    mouse(QEvent::MouseButtonPress, 10);
    mouse(QEvent::MouseMove, 10 + pw / 2);
    EXPECT_EQ(chart->pan_samples(), 100);
    mouse(QEvent::MouseMove, 10 + pw * 3);
    EXPECT_EQ(chart->pan_samples(), 200);
    mouse(QEvent::MouseButtonRelease, 10 + pw * 3);

    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(50, 50), chart->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(chart, &e);
    };
    wheel(-120);
    EXPECT_EQ(chart->pan_samples(), 190);
    wheel(-60);
    EXPECT_EQ(chart->pan_samples(), 185);
    mouse(QEvent::MouseButtonDblClick, 20);
    EXPECT_EQ(chart->pan_samples(), 0);

    // A lag beyond what the buffers allow is cut down at the next paint.
    chart->set_pan_samples(5000);
    chart->grab();
    EXPECT_EQ(chart->pan_samples(), 200);
}

TEST(TrendChartPaint, FormatAgoAndTiesUnderACommaLocale)
{
    EXPECT_EQ(TrendChart::_format_ago(0.05), QStringLiteral("now"));
    EXPECT_EQ(TrendChart::_format_ago(119), QStringLiteral("-119s"));
    EXPECT_EQ(TrendChart::_format_ago(120), QStringLiteral("-2.0m"));
    EXPECT_EQ(TrendChart::_format_ago(150), QStringLiteral("-2.5m"));
    EXPECT_EQ(TrendChart::_format_ago(2.5), QStringLiteral("-2s"));  // the tie to even
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(TrendChart::_format_ago(150), QStringLiteral("-2.5m"));
    EXPECT_EQ(TrendChart::_format_ago(3.5), QStringLiteral("-4s"));
    QLocale::setDefault(before);
}

TEST_F(TrendChartTest, AutoRangeLeavesNonFiniteSamplesOut)
{
    chart->y_auto = true;
    TrendEntry e = entry_of("Level", 11, 5.0);  // 5 .. 15
    e.buffers["Level"].append(std::numeric_limits<double>::infinity());
    e.buffers["Level"].append(std::numeric_limits<double>::quiet_NaN());
    store.entries.insert("c1", e);
    chart->set_edit_mode(false);
    const auto range = chart->_y_range();
    EXPECT_DOUBLE_EQ(range.first, 4.5);
    EXPECT_DOUBLE_EQ(range.second, 15.5);
    chart->grab();  // paints without trouble
}

TEST_F(TrendChartTest, PixelsLiveAndPanned)
{
    chart->resize(300, 160);
    chart->curves[0].color = QStringLiteral("#ff0000");
    chart->y_min = 0.0;
    chart->y_max = 10.0;
    TrendEntry e;
    TrendBuffer b(1000);
    for (int i = 0; i < 400; ++i)
        b.append(i < 200 ? 2.0 : 8.0);  // the older half low, the newer half high
    e.buffers.insert("Level", b);
    e.seq = 1;
    store.entries.insert("c1", e);
    chart->set_edit_mode(false);

    auto red_rows = [&](const QImage& img) {
        int high = 0, low = 0;
        // Below the title and legend bands.
        for (int y = 30; y < img.height(); ++y)
            for (int x = 60; x < 280; ++x)
                if (near(img.pixelColor(x, y), QColor("#ff0000"), 40))
                    (y < img.height() / 2 + 10 ? high : low)++;
        return std::pair<int, int>{high, low};
    };
    const QImage live = shot(chart);
    EXPECT_GT(red_rows(live).first, 50);
    EXPECT_EQ(red_rows(live).second, 0);

    chart->set_pan_samples(200);
    const QImage panned = shot(chart);
    EXPECT_EQ(red_rows(panned).first, 0);
    EXPECT_GT(red_rows(panned).second, 50);
    // The panned frame is amber.
    bool amber = false;
    for (int y = 40; y < 120 && !amber; ++y)
        for (int x = chart->width() - 10; x < chart->width() - 6; ++x)
            amber = amber || near(panned.pixelColor(x, y), QColor("#e0a030"), 60);
    for (int x = chart->width() - 10; x < chart->width() - 6; ++x)
        EXPECT_FALSE(near(live.pixelColor(x, 80), QColor("#e0a030"), 60)) << x;
    EXPECT_TRUE(amber);
}

}  // namespace
}  // namespace hmi::widgets::test
