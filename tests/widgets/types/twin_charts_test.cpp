// The Twin Charts widget against a twin host over a real history file (the
// summaries, the panel sets per source type, what each panel is handed, the
// refresh timing and a failing refresh), and the paint plans of its two
// panels from their worked examples, with pixel probes of a band and a
// dashed reference line.
#include "widgets/types/twin_charts.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/widget_records.h"
#include "support/test_support.h"
#include "twin_test_host.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using hmi::widgets::test::StoreCanvas;

// A gap in a history series: the entry holds no number but still takes up its x position.
const std::optional<double> none = std::nullopt;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Keeps the plan's own order, so one comparison checks both the wording and the sequence. For axis
// texts that is the top of the range, the bottom, then the caption.
QStringList texts(const std::vector<PlanText>& t)
{
    QStringList out;
    for (const PlanText& p : t)
        out << p.text;
    return out;
}

// Only the values must be given. The defaults leave out the reference, so a test that passes none
// gets a range made from the values alone. The colour is fixed and dark, which the pixel test of
// the dashed line relies on.
HistorySeries series(std::vector<std::optional<double>> values, QString style = QStringLiteral("dots"),
                     std::optional<double> ref = std::nullopt, QString label = QStringLiteral("s"))
{
    return HistorySeries{std::move(values), QStringLiteral("#264653"), std::move(label), std::move(style), ref};
}

// ---- history panel ------------------------------------------------------

TEST(HistoryPanel, PlansOfTheWorkedExamples)
{
    // 240 × 160: plot x 40, y 22, 192 × 120 (right 232, bottom 142).
    const HistoryPlan empty = history_plan({}, std::nullopt, 240, 160);
    EXPECT_TRUE(empty.no_data);
    // The margins are 40 left, 8 right, 22 above and 18 below: 240 - 40 - 8 = 192 wide and 160 -
    // 22 - 18 = 120 high.
    EXPECT_EQ(empty.plot, QRectF(40, 22, 192, 120));
    // Entries that are all gaps count as no data, just like an empty list of series.
    EXPECT_TRUE(history_plan({series({none, none})}, std::nullopt, 240, 160).no_data);

    const HistoryPlan two = history_plan({series({0.0, 1.0})}, std::nullopt, 240, 160);
    // The range is widened by 8 % of its span at each end: 0 to 1 becomes -0.08 to 1.08, a span of
    // 1.16.
    EXPECT_EQ(texts(two.axis_texts), (QStringList{"1.08", "-0.08", "cycle 0 - 1"}));
    ASSERT_EQ(two.series.size(), 1u);
    // Pixels are cut down to whole numbers, not rounded: 0 lies at 133.72 and is drawn at 133, 1
    // lies at 30.28 and is drawn at 30.
    EXPECT_EQ(two.series[0].dots,
              (std::vector<QPoint>{QPoint(40, int(142 - 0.08 / 1.16 * 120)), QPoint(232, int(142 - 1.08 / 1.16 * 120))}));

    // Equal values have no span to widen, so the range opens by a tenth of the value's size
    // instead, or by 0.1 at zero. 5 gives 4.5 to 5.5, and -3 gives -3.3 to -2.7, with the higher
    // number still on top.
    struct Flat {
        double v;
        const char* hi;
        const char* lo;
    };
    for (const Flat& f : {Flat{5, "5.50", "4.50"}, Flat{0, "0.10", "-0.10"}, Flat{-3, "-2.70", "-3.30"}}) {
        const HistoryPlan p = history_plan({series({f.v, f.v, f.v})}, std::nullopt, 240, 160);
        EXPECT_EQ(texts(p.axis_texts).mid(0, 2), (QStringList{f.hi, f.lo})) << f.v;
        if (f.v != -3) {  // (-3's middle lies a rounding below 82)
            for (const QPoint& d : p.series[0].dots)
                EXPECT_EQ(d.y(), 82) << "the vertical middle";
        }
    }

    // One entry: at the left edge, "cycle 0 - 0", no marker even at 0.
    const HistoryPlan one = history_plan({series({2.0})}, 0, 240, 160);
    // 2.0 alone has the range 1.8 to 2.2, so it sits halfway up: 142 - 0.5 * 120 = 82. With one
    // entry there is no step between positions to divide the width by, and the dot stays at x 40.
    EXPECT_EQ(one.series[0].dots, std::vector<QPoint>{QPoint(40, 82)});
    EXPECT_EQ(texts(one.axis_texts)[2], "cycle 0 - 0");
    EXPECT_FALSE(one.marker);

    // A reference alone: range 1.8 to 2.2, the dashed line across the middle.
    const HistoryPlan ref = history_plan({series({}, "dots", 2.0, "tau")}, std::nullopt, 240, 160);
    // The reference takes part in the range like a value, and being the only one it opens by a
    // tenth: 2.0 - 0.2 and 2.0 + 0.2.
    EXPECT_DOUBLE_EQ(ref.lo, 1.8);
    EXPECT_DOUBLE_EQ(ref.hi, 2.2);
    ASSERT_EQ(ref.refs.size(), 1u);
    EXPECT_EQ(ref.refs[0].first, QLine(40, 82, 232, 82));
    // A series without values gets no entry here, though its reference and its legend text stay.
    // An index into the plan's series is therefore not always an index into the input.
    EXPECT_TRUE(ref.series.empty());
    EXPECT_EQ(texts(ref.legend), QStringList{"tau"});
    EXPECT_EQ(texts(ref.axis_texts)[2], "cycle 0 - 0");

    // The marker: on the right edge at n - 1, none at n or below 0.
    const std::vector<HistorySeries> four{series({1.0, 2.0, 3.0, 4.0})};
    // Four entries make three steps over 192 px, so index 3 lies at 40 + 192 = 232. The marker
    // runs the full height of the plot, from 22 to 142.
    EXPECT_EQ(history_plan(four, 3, 240, 160).marker, QLine(232, 22, 232, 142));
    EXPECT_FALSE(history_plan(four, 4, 240, 160).marker);
    EXPECT_FALSE(history_plan(four, -1, 240, 160).marker);

    // "line" bridges a gap; a single point is a dot; no style draws dots.
    const HistoryPlan gap = history_plan({series({1.0, none, 3.0}, "line")}, std::nullopt, 240, 160);
    // The gap keeps its place at index 1, so the one segment joins index 0 at x 40 to index 2 at x
    // 232.
    ASSERT_EQ(gap.series[0].segments.size(), 1u);
    EXPECT_EQ(gap.series[0].segments[0].p1().x(), 40);
    EXPECT_EQ(gap.series[0].segments[0].p2().x(), 232);
    const HistoryPlan lone = history_plan({series({none, 3.0}, "line")}, std::nullopt, 240, 160);
    // A line needs two points. With only one the plan falls back to a dot, so that the value is
    // still visible.
    EXPECT_FALSE(lone.series[0].line);
    EXPECT_EQ(lone.series[0].dots.size(), 1u);
    EXPECT_EQ(history_plan({series({1.0, 2.0}, "")}, std::nullopt, 240, 160).series[0].dots.size(), 2u);

    // Lengths 10 and 4 share the x positions of the first four.
    std::vector<std::optional<double>> ten(10, 1.0), four_v(4, 2.0);
    const HistoryPlan lens = history_plan({series(ten), series(four_v)}, std::nullopt, 240, 160);
    // The longest series sets the count. Its 10 entries make steps of 192 / 9 px, and the shorter
    // series ends after its fourth step mark instead of being stretched.
    EXPECT_EQ(lens.n, 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lens.series[1].dots[std::size_t(i)].x(), lens.series[0].dots[std::size_t(i)].x());

    // The legend's second entry: 8 px a character plus 10 after "tau".
    const HistoryPlan legend = history_plan({series({1.0}, "dots", none, "tau"), series({2.0}, "dots", none, "fused")},
                                            std::nullopt, 240, 160);
    // The legend starts 4 px inside the plot's left edge, 40 + 4. The next entry follows at 44 + 3
    // * 8 + 10 = 78.
    EXPECT_EQ(legend.legend[0].rect.left(), 44.0);
    EXPECT_EQ(legend.legend[1].rect.left(), 78.0);
}

// The values and the reference are both filtered, before the range is found as well as before
// drawing. One infinity let into the range would leave no usable scale for the rest.
TEST(HistoryPanel, ValuesThatAreNotFiniteAreGaps)
{
    // One infinity (SQLite keeps them) must not empty the chart.
    const HistoryPlan p = history_plan({series({1.0, inf, nan, 3.0, -inf}, "line", inf)}, std::nullopt, 240, 160);
    ASSERT_FALSE(p.no_data);
    // Only 1 and 3 count: the span is 2, the padding 0.16, and the range 0.84 to 3.16.
    EXPECT_EQ(texts(p.axis_texts).mid(0, 2), (QStringList{"3.16", "0.84"}));
    ASSERT_EQ(p.series[0].segments.size(), 1u) << "1 to 3, bridged";
    // The infinite reference is dropped altogether; it neither widens the range nor gets a line.
    EXPECT_TRUE(p.refs.empty());
    EXPECT_TRUE(history_plan({series({inf, nan})}, std::nullopt, 240, 160).no_data);
}

// The plan painted on a white image of the panel's size.
template <class Plan, class Paint>
QImage painted(const Plan& plan, Paint paint, int w, int h)
{
    // The image has a pixel ratio of 1, so a coordinate in the plan is also a pixel coordinate for
    // the probes. The title handed to the paint function is empty and puts no ink in the picture.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p, QString(), plan);
    return img;
}

TEST(HistoryPanel, TheReferenceLineIsDashed)
{
    // The reference 2.0 lies midway between the values. Their two dots sit at the plot's left and
    // right edges, outside the stretch that is scanned below.
    const HistoryPlan plan = history_plan({series({1.0, 3.0}, "dots", 2.0)}, std::nullopt, 240, 160);
    const QImage img = painted(plan, paint_history_plan, 240, 160);
    // The row comes from the plan, so the probe follows the line if the margins or the padding
    // change.
    const int y = plan.refs.at(0).first.y1();
    // Along the line, inked dashes alternate with white gaps.
    const QColor white(Qt::white);
    int changes = 0;
    int darkest = 255;
    bool inked = false;
    for (int x = 60; x < 220; ++x) {
        const QColor on(img.pixel(x, y));
        // A thin line on a whole coordinate lies on the border between two pixel rows. Its ink may
        // fall on either row or on both, so both are looked at.
        const QColor above(img.pixel(x, y - 1));
        const bool now = on != white || above != white;
        // The first pixel has no neighbour to compare with; it only sets the starting state.
        if (x > 60 && now != inked)
            ++changes;
        inked = now;
        darkest = std::min({darkest, on.red(), above.red()});
    }
    // A solid line would give no change at all along the scan, and each dash inside it gives two.
    EXPECT_GE(changes, 10);
    // The red channel tells the colours apart: the series colour #264653 has red 38, while the
    // pale frame colour stays well above 200.
    EXPECT_LT(darkest, 200) << "the series colour, not the frame's";
}

// ---- curve panel --------------------------------------------------------

TEST(CurvePanel, PlansOfTheWorkedExamples)
{
    const CurvePlan empty = curve_plan({}, 240, 130);
    EXPECT_TRUE(empty.no_data);
    EXPECT_TRUE(empty.axis_texts.empty());
    // This panel has margins of its own: 240 - 34 - 8 = 198 wide and 130 - 20 - 16 = 94 high, so
    // the plot's bottom is at 114.
    EXPECT_EQ(empty.plot, QRectF(34, 20, 198, 94));

    PhaseCurves c;
    c.latest = {1.0, 2.0, 3.0};
    const CurvePlan three = curve_plan(c, 240, 130);
    // Curves are planned as segments between neighbours, one fewer than the points. Three points
    // lie 99 px apart, at 34, 133 and 232.
    ASSERT_EQ(three.latest.size(), 2u);
    EXPECT_EQ(three.latest[0].x1(), 34);
    EXPECT_EQ(three.latest[0].x2(), 133);
    EXPECT_EQ(three.latest[1].x2(), 232);

    c.latest = {0.0, 10.0};
    const CurvePlan ten = curve_plan(c, 240, 130);
    // The same 8 % padding as in the history panel: 0.08 * 10 = 0.8 at each end.
    EXPECT_DOUBLE_EQ(ten.lo, -0.8);
    EXPECT_DOUBLE_EQ(ten.hi, 10.8);
    // The labels have two significant digits, so the top 10.8 reads 11 while -0.8 fits as it is.
    EXPECT_EQ(texts(ten.axis_texts), (QStringList{"11", "-0.8", "phase progress"}));
    // With a span of 11.6 over 94 px, 0 lies at 107.52 and 10 at 26.48; both are cut down to whole
    // pixels.
    EXPECT_EQ(ten.latest, std::vector<QLine>{QLine(34, 107, 232, 26)});

    // The texts of a range opened around a single value, by the same tenth as in the history
    // panel. 200 gives 180 to 220, which need three digits before the point and so switch to
    // exponent form at two significant digits.
    struct Single {
        double v;
        const char* hi;
        const char* lo;
    };
    for (const Single& s : {Single{5, "5.5", "4.5"}, Single{0, "0.1", "-0.1"}, Single{-3, "-2.7", "-3.3"},
                            Single{200, "2.2e+02", "1.8e+02"}}) {
        PhaseCurves one;
        one.latest = {s.v};
        const CurvePlan p = curve_plan(one, 240, 130);
        EXPECT_EQ(texts(p.axis_texts).mid(0, 2), (QStringList{s.hi, s.lo})) << s.v;
        // A lone point has no neighbour to join, so it sets the range but draws nothing.
        EXPECT_TRUE(p.latest.empty());
    }
    // The form is chosen after rounding: 99.96 becomes 100 at two digits, whose exponent 2 no
    // longer fits the precision. The trailing zero is dropped, giving 1e+02 and not 1.0e+02.
    EXPECT_EQ(format_g(99.96, 2), "1e+02");
    // Small numbers switch to exponent form below an exponent of -4; this one has -5.
    EXPECT_EQ(format_g(0.0000123, 2), "1.2e-05");

    // Means alone set the range and draw nothing; one mean with one deviation too.
    PhaseCurves means;
    means.baseline_mean = {1.0, 3.0};
    CurvePlan m = curve_plan(means, 240, 130);
    // 1 to 3 has a span of 2, so the top is 3 + 0.16. The mean line is empty too: it is drawn only
    // along with deviations.
    EXPECT_DOUBLE_EQ(m.hi, 3.16);
    EXPECT_TRUE(m.band.isEmpty());
    EXPECT_TRUE(m.mean_line.empty());
    means.baseline_mean = {2.0};
    means.baseline_std = {1.0};
    m = curve_plan(means, 240, 130);
    // The range takes in the whole band, 2 - 1 to 2 + 1, before the padding of 0.16. One position
    // is too narrow for an area, so the band itself stays empty.
    EXPECT_DOUBLE_EQ(m.lo, 0.84);
    EXPECT_DOUBLE_EQ(m.hi, 3.16);
    EXPECT_TRUE(m.band.isEmpty());

    // Each curve spreads over the whole width by its own length.
    PhaseCurves lens;
    lens.calibration.assign(30, 1.0);
    lens.latest.assign(10, 2.0);
    const CurvePlan l = curve_plan(lens, 240, 130);
    EXPECT_EQ(l.calibration.back().x2(), 232);
    EXPECT_EQ(l.latest.back().x2(), 232);
    // Ten points give nine segments, stretched over the same width as the thirty of the
    // calibration curve.
    EXPECT_EQ(l.latest.size(), 9u);

    // A shorter deviation list: the band covers its positions only, placed
    // by the mean list's length; the mean line spans the whole width.
    PhaseCurves short_std;
    short_std.baseline_mean = {1.0, 1.0, 1.0, 1.0, 1.0};
    short_std.baseline_std = {0.5, 0.5, 0.5};
    const CurvePlan b = curve_plan(short_std, 240, 130);
    // The band is one closed outline: three points along one edge and three back along the other.
    ASSERT_EQ(b.band.size(), 6);
    // Index 2 of five means lies at 2 / 4 of the width, x 133. Placed by the three deviations it
    // would lie at the right edge, out of step with the mean line.
    EXPECT_DOUBLE_EQ(b.band[2].x(), 34 + 198 * 0.5);
    EXPECT_EQ(b.mean_line.size(), 4u);
    EXPECT_DOUBLE_EQ(b.mean_line.back().x2(), 232.0);
}

TEST(CurvePanel, ValuesThatAreNotFiniteAreGaps)
{
    PhaseCurves c;
    c.latest = {1.0, nan, 3.0, 4.0};
    c.calibration = {inf, inf};
    c.baseline_mean = {2.0, nan, 2.0};
    c.baseline_std = {0.1, 0.1, 0.1};
    const CurvePlan p = curve_plan(c, 240, 130);
    ASSERT_FALSE(p.no_data);
    // The finite values run from 1 to 4, a span of 3 with a padding of 0.24. The band, 1.9 to 2.1,
    // lies inside and changes nothing.
    EXPECT_DOUBLE_EQ(p.lo, 1.0 - 0.24);
    EXPECT_DOUBLE_EQ(p.hi, 4.0 + 0.24);
    // Unlike a history line, a curve is not bridged over a gap: 1 stands alone and gets no
    // segment.
    EXPECT_EQ(p.latest.size(), 1u) << "only 3 to 4 has two finite ends";
    EXPECT_TRUE(p.calibration.empty());
    // Positions 0 and 2 remain, each with an upper and a lower point.
    EXPECT_EQ(p.band.size(), 4) << "the band closes over the gap";
    // Neither of the two finite means has a finite neighbour, so there is no pair to join.
    EXPECT_TRUE(p.mean_line.empty());
}

TEST(CurvePanel, TheBandIsFilledUnderTheDashedMean)
{
    PhaseCurves c;
    // The band spans 3 to 7 in a range of 2.68 to 7.32. That puts its upper edge near y 26, the
    // mean at y 67 and the lower edge near y 107, so the probe at y 40 meets only the band and the
    // one at y 23 only the padding.
    c.baseline_mean = {5.0, 5.0, 5.0};
    c.baseline_std = {2.0, 2.0, 2.0};
    const CurvePlan plan = curve_plan(c, 240, 130);
    const QImage img = painted(plan, paint_curve_plan, 240, 130);
    // Inside the band, off the mean line: the band colour at alpha 90 over white.
    const QColor band(img.pixel(100, 40));
    // The few steps of tolerance leave room for rounding when the see-through colour is blended.
    EXPECT_NEAR(band.red(), 198, 3);
    EXPECT_NEAR(band.green(), 236, 3);
    EXPECT_NEAR(band.blue(), 223, 3);
    // Outside the band (the padding above it): white.
    EXPECT_EQ(QColor(img.pixel(100, 23)), QColor(Qt::white));

    // The frame, also with no data: the grid colour across the plot's left
    // edge (x 34, half on each side of it), white inside.
    const QImage frame = painted(curve_plan({}, 240, 130), paint_curve_plan, 240, 130);
    const QColor left(frame.pixel(33, 60));
    const QColor right(frame.pixel(34, 60));
    EXPECT_NE(left, QColor(Qt::white));
    // Equal shades on both sides show the line centred on the border between the two pixels, half
    // of its width on each.
    EXPECT_EQ(left, right);
    EXPECT_GT(left.blue(), left.red()) << "#dce8f0 half over white";
    EXPECT_EQ(QColor(frame.pixel(36, 60)), QColor(Qt::white));
}

// ---- the widget ---------------------------------------------------------

class TwinChartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // directory for its files.
        ASSERT_TRUE(dir_.isValid());
        charts = canvas.add(new TwinChartsWidget);
        // The source that tests start from. It names a twin that is not tracked yet; each test
        // tracks it or picks another id.
        charts->source_widget_id = QStringLiteral("pump");
    }
    // Tracks a twin with its tags filled in, unless the record sets them.
    void track(const QString& id, Dict record)
    {
        // The record is a copy, so filling it in leaves the caller's untouched. Tracking the same
        // id again hands the host a new record for the same file, which tests use to change a
        // label in mid-run.
        record.set(QStringLiteral("widget_id"), id);
        // Only a missing tag is filled in. A tag that is present but empty is kept, which is how a
        // test makes a twin the service does not track.
        for (const char* tag : {"pressure_tag", "evac_tag"})
            if (!record.contains(QString::fromLatin1(tag)))
                record.set(QString::fromLatin1(tag), Value("T"));
        canvas.host.track(record, dir_.filePath(id + QStringLiteral(".db")));
    }
    // Must name the same file as track() does, since tests write to the store by this path.
    QString path(const QString& id) const { return dir_.filePath(id + QStringLiteral(".db")); }
    QString summary() const { return charts->summary_label()->text(); }
    const HistorySeries& shown(const char* panel, std::size_t i = 0) const
    {
        // at() throws for an unknown panel or index, so a wrong panel set fails the test instead
        // of reading past the end.
        return charts->trend_charts().at(QString::fromLatin1(panel))->series().at(i);
    }
    // Run mode, and the refresh posted by the switch.
    void run()
    {
        // The switch only posts the first refresh. Without the two calls that follow, the summary
        // and the panels would still be as they were before it.
        charts->set_edit_mode(false);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the canvas and the host with its store go before
    // the directory that holds the store's files.
    QTemporaryDir dir_;
    StoreCanvas canvas;
    TwinChartsWidget* charts = nullptr;
};

TEST_F(TwinChartsTest, NewWidgetAndRecord)
{
    TwinChartsWidget w;
    EXPECT_EQ(w.size(), QSize(420, 360));
    EXPECT_EQ(w.summary_label()->text(), "No source widget selected.");
    ASSERT_EQ(w.tabs()->count(), 2);
    EXPECT_EQ(w.tabs()->tabText(0), "Trend History");
    EXPECT_EQ(w.tabs()->tabText(1), "Curve Overlay");
    EXPECT_EQ(w.tabs()->currentIndex(), 0);
    EXPECT_TRUE(w.all_tags().isEmpty());
    // The panel set is built by the first refresh that finds an active source, so a new widget has
    // no type yet.
    EXPECT_FALSE(w.charts_built_for_type());
    const Dict rec = w.to_dict();
    EXPECT_EQ(rec.get(u"source_widget_id"), Value(QString()));
    EXPECT_EQ(rec.get(u"label"), Value("Twin Charts"));
    // The record for a new widget is made without a widget object, so its size and its empty
    // source are checked against the same values as above.
    const Dict fresh = default_widget_record(u"TwinChartsWidget");
    EXPECT_EQ(fresh.get(u"w"), Value(420));
    EXPECT_EQ(fresh.get(u"source_widget_id"), Value(QString()));

    // An id is set first so that the empty record below has something to clear; loading must not
    // leave the old source behind.
    w.from_dict(Dict{{"source_widget_id", Value("abc")}});
    EXPECT_EQ(w.source_widget_id, "abc");
    w.from_dict(Dict{});
    EXPECT_EQ(w.source_widget_id, QString()) << "a record without one";
}

TEST_F(TwinChartsTest, SummariesAndTheRefreshTiming)
{
    // Not listed by the twin service: not active.
    charts->set_edit_mode(false);
    EXPECT_EQ(summary(), "No source widget selected.") << "the first refresh waits for the event loop";
    // The timer runs from the switch itself, not from the first successful refresh, so a twin that
    // becomes active later is picked up.
    EXPECT_TRUE(charts->refresh_timer().isActive());
    EXPECT_EQ(charts->refresh_timer().interval(), 1000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(summary(), QString::fromUtf16(u"Source Digital Twin isn't active — start Run mode."));

    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"label", Value("Pump 3")}});
    // Twelve finished pump-downs, with tau from 20 to 31.
    for (int i = 0; i < 12; ++i)
        canvas.host.end_pump_down("pump", 20.0 + i, 0.1);
    charts->refresh();
    EXPECT_EQ(summary(), QString::fromUtf16(u"Pump 3 — 12 cycle(s) since last baseline reset"));

    // Edit mode stops the timer and keeps what was shown.
    charts->set_edit_mode(true);
    EXPECT_FALSE(charts->refresh_timer().isActive());
    EXPECT_EQ(summary(), QString::fromUtf16(u"Pump 3 — 12 cycle(s) since last baseline reset"));

    // A closed file, then no source: the panels keep their data.
    canvas.host.store.close_database(path("pump"));
    charts->refresh();
    EXPECT_EQ(summary(), QString::fromUtf16(u"Source Digital Twin isn't active — start Run mode."));
    // Only the summary changes when the source goes away. The last charts stay readable.
    EXPECT_EQ(shown("tau").values.size(), 12u);
    charts->source_widget_id.clear();
    charts->refresh();
    EXPECT_EQ(summary(), "No source widget selected.");

    // Label fallbacks: widget_label, then "Digital Twin".
    charts->source_widget_id = QStringLiteral("b");
    // An empty label counts as none, so the next name in line is used.
    track("b", Dict{{"label", Value("")}, {"widget_label", Value("Feed pump")}});
    charts->refresh();
    EXPECT_TRUE(summary().startsWith(QString::fromUtf16(u"Feed pump — 0 cycle(s)")));
    track("b", Dict{{"label", Value("")}});
    charts->refresh();
    EXPECT_TRUE(summary().startsWith(QString::fromUtf16(u"Digital Twin — 0")));

    // A widget without the twin service: no source.
    TwinChartsWidget alone;
    // The id names a twin that is tracked, but this widget is not on the canvas and cannot reach
    // the service. It shows the same text as a widget without a source.
    alone.source_widget_id = QStringLiteral("b");
    alone.refresh();
    EXPECT_EQ(alone.summary_label()->text(), "No source widget selected.");
}

TEST_F(TwinChartsTest, NotActiveWithoutTagsAndNoReadOnceBackInEditMode)
{
    const QString not_active = QString::fromUtf16(u"Source Digital Twin isn't active — start Run mode.");
    // A twin with a tag left empty is none the service tracks.
    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"evac_tag", Value("")}});
    run();
    EXPECT_EQ(summary(), not_active);
    // A refresh that finds no active twin builds no panels either.
    EXPECT_FALSE(charts->charts_built_for_type());

    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"label", Value("Pump 3")}});
    canvas.host.end_pump_down("pump", 20.0, 0.1);
    charts->refresh();
    const QString shown_text = summary();
    ASSERT_TRUE(shown_text.startsWith("Pump 3"));

    // Into Run mode and back to Edit before the event loop ran: the first
    // refresh posted by the switch reads nothing (Edit mode has no files).
    charts->set_edit_mode(true);
    canvas.host.run_mode = false;
    charts->set_edit_mode(false);
    charts->set_edit_mode(true);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The posted refresh could not be called back, so it has to look at the mode when it runs, not
    // when it was posted.
    EXPECT_EQ(summary(), shown_text);
    EXPECT_FALSE(charts->refresh_timer().isActive());
}

TEST_F(TwinChartsTest, PanelSetsAndPagesFollowTheSourceType)
{
    track("leak", Dict{{"type", Value("LeakTestTwinWidget")}});
    track("pump", Dict{{"type", Value("DigitalTwinWidget")}});
    track("untyped", Dict{});
    charts->source_widget_id = QStringLiteral("leak");
    run();
    EXPECT_EQ(charts->charts_built_for_type(), QString("LeakTestTwinWidget"));
    // Lists the panel titles page by page, with a bar closing each page. Going through the pages'
    // children finds panels that are really there, not only those in the widget's maps, and the
    // casts pass over layouts and other children.
    const auto titles = [&] {
        QStringList t;
        for (const auto* page : {charts->trend_tab(), charts->curve_tab()}) {
            for (const QObject* c : page->children()) {
                if (auto* h = qobject_cast<const HistoryPanel*>(c))
                    t << h->title;
                if (auto* cp = qobject_cast<const CurvePanel*>(c))
                    t << cp->title;
            }
            t << "|";
        }
        return t;
    };
    EXPECT_EQ(titles(), (QStringList{"Pump-down Z-Tau (major-leak diagnostic)", "Chamber Leak Rate (Test Cycles)",
                                     "Part Leak Rate (Test Cycles)", "|", "Pump-down phase",
                                     "Chamber vacuum rise (hold phase)", "Part pressure drop (hold phase)", "|"}));
    EXPECT_EQ(charts->tabs()->currentIndex(), 1) << "Curve Overlay, once when the set is built";
    charts->tabs()->setCurrentIndex(0);
    charts->refresh();
    EXPECT_EQ(charts->tabs()->currentIndex(), 0) << "later refreshes leave the page to the operator";
    charts->tabs()->setCurrentIndex(1);

    // To a pump twin: the four-panel set, the page stays, the old panels go.
    const QPointer<HistoryPanel> old_leak = charts->trend_charts().at("z_tau");
    charts->source_widget_id = QStringLiteral("pump");
    charts->refresh();
    // Objects given to deleteLater() are not destroyed by an ordinary pass through the posted
    // events at this level, so their delete events are sent by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old_leak.isNull());
    EXPECT_EQ(titles(), (QStringList{"Pump-down Tau (s)", "VFD Current, mean during evac (A)",
                                     "Pump Temperature (deg)", "Fused Health Index vs. Individual Signals", "|",
                                     "Pump-down phase", "|"}));
    EXPECT_EQ(charts->tabs()->currentIndex(), 1);

    // Another pump twin, here one saved without a type: the same objects.
    HistoryPanel* tau = charts->trend_charts().at("tau");
    CurvePanel* pumpdown = charts->curve_charts().at("pumpdown");
    charts->source_widget_id = QStringLiteral("untyped");
    charts->refresh();
    EXPECT_EQ(charts->trend_charts().at("tau"), tau);
    EXPECT_EQ(charts->curve_charts().at("pumpdown"), pumpdown);
    // A record without a type counts as a pump twin.
    EXPECT_EQ(charts->charts_built_for_type(), QString("DigitalTwinWidget"));
}

TEST_F(TwinChartsTest, PumpSeriesFromTheStore)
{
    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"alarm_sigma", Value(3)}});
    // No cycles: empty series with their references.
    charts->refresh();
    EXPECT_TRUE(shown("tau").values.empty());
    EXPECT_FALSE(shown("tau").ref);
    // The fused panel has four series; the last is the fused index itself, drawn as a line, with
    // the alarm sigma as its reference.
    ASSERT_EQ(charts->trend_charts().at("fused")->series().size(), 4u);
    EXPECT_EQ(shown("fused", 3).ref, 3.0);
    EXPECT_EQ(shown("fused", 3).style, "line");
    EXPECT_EQ(shown("fused", 1).label, "z-current");
    EXPECT_EQ(shown("current").color, "#e9c46a");

    // 750 cycles: the newest 500, oldest first; the summary counts all.
    const QString db = path("pump");
    // Tau is the row number, so a value tells which row it came from. Only odd rows have a
    // current.
    for (int i = 0; i < 750; ++i)
        canvas.host.store.insert_cycle(db, "pump", double(i), i % 2 ? std::optional<double>(1.5) : std::nullopt,
                                       none, none, none, none, 0.01 * i);
    charts->refresh();
    const HistorySeries& tau = shown("tau");
    ASSERT_EQ(tau.values.size(), 500u);
    // Rows 250 to 749 are the newest 500. The first of them is even and has no current; the next
    // is odd and has 1.5.
    EXPECT_EQ(tau.values.front(), 250.0);
    EXPECT_EQ(tau.values.back(), 749.0);
    EXPECT_EQ(shown("current").values[0], none) << "a column without a value is a gap";
    EXPECT_EQ(shown("current").values[1], 1.5);
    EXPECT_TRUE(summary().endsWith(QString::fromUtf16(u"— 750 cycle(s) since last baseline reset")));
    ASSERT_TRUE(tau.ref);
    // The mean of 0 to 749 is 374.5, so it is taken over all the cycles of the baseline. The 500
    // shown would give 499.5.
    EXPECT_DOUBLE_EQ(*tau.ref, 374.5) << "the baseline mean of tau";
    EXPECT_FALSE(shown("temp").ref);
}

TEST_F(TwinChartsTest, LeakSeriesCurvesAndTheBandAfterAReset)
{
    charts->source_widget_id = QStringLiteral("leak");
    // The limit is saved as text and must arrive as the number 0.5, as the reference of both leak
    // panels.
    track("leak", Dict{{"type", Value("LeakTestTwinWidget")}, {"reject_limit", Value("0.5")}});
    const QString db = path("leak");
    canvas.host.end_pump_down("leak", 20.0, none, 0.3);
    canvas.host.end_hold("leak", 0.1, 0.2, true);
    canvas.host.end_hold("leak", 0.7, none, false);
    canvas.host.store.insert_leak_cycle(db, "leak", 1.0, 1.0, 1.0, 1.0, true, std::nullopt);  // calibration
    // Builds a stored list from plain numbers, as the curve records hold them.
    const auto numbers = [](std::initializer_list<double> v) {
        List l;
        for (double x : v)
            l.append(Value(x));
        return Value(l);
    };
    // The three kinds of curve differ in length or in values, so one handed to the wrong place
    // would show.
    for (const char* phase : {"pumpdown", "chamber_rise", "part_drop"}) {
        canvas.host.store.save_curve(db, "leak", "baseline_frozen", phase,
                                     Dict{{"mean", numbers({1, 2, 3})}, {"std", numbers({0.1, 0.1, 0.1})}});
        canvas.host.store.save_curve(db, "leak", "latest_calibration", phase, Dict{{"values", numbers({1, 2})}});
        canvas.host.store.save_curve(db, "leak", "latest_test", phase, Dict{{"values", numbers({3, 4, 5})}});
    }
    // A stored list holding a text is no curve.
    canvas.host.store.save_curve(db, "leak", "latest_test", "part_drop",
                                 Dict{{"values", Value(List{Value(1.0), Value("x")})}});
    charts->refresh();

    EXPECT_TRUE(summary().endsWith(QString::fromUtf16(u"— 1 cycle(s) since last baseline reset")))
        << "pump-down cycles, not holds";
    EXPECT_EQ(shown("z_tau").values, (std::vector<std::optional<double>>{0.3}));
    EXPECT_EQ(shown("leak_chamber").values, (std::vector<std::optional<double>>{0.1, 0.7})) << "test cycles only";
    // The second hold has no part value and leaves a gap, so both leak panels keep the same cycle
    // at the same position.
    EXPECT_EQ(shown("leak_part").values, (std::vector<std::optional<double>>{0.2, none}));
    EXPECT_EQ(shown("leak_part").ref, 0.5);
    EXPECT_EQ(shown("leak_chamber").color, "#185FA5");
    const PhaseCurves& rise = charts->curve_charts().at("chamber_rise")->curves();
    EXPECT_EQ(rise.baseline_mean, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(rise.calibration, (std::vector<double>{1, 2}));
    EXPECT_EQ(rise.latest, (std::vector<double>{3, 4, 5}));
    EXPECT_TRUE(charts->curve_charts().at("part_drop")->curves().latest.empty());

    // After a reset, before a new band is published: no band, the curves stay.
    ASSERT_TRUE(canvas.host.reset_twin_baseline("leak", "Leak"));
    charts->refresh();
    const PhaseCurves& after = charts->curve_charts().at("pumpdown")->curves();
    EXPECT_TRUE(after.baseline_mean.empty());
    EXPECT_TRUE(after.baseline_std.empty());
    EXPECT_EQ(after.latest, (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(after.calibration, (std::vector<double>{1, 2}));
    EXPECT_TRUE(shown("leak_chamber").values.empty());
    EXPECT_EQ(shown("leak_chamber").ref, 0.5) << "still passed without cycles";
}

TEST_F(TwinChartsTest, ARefreshReadsAgainOnlyAfterAWriteOrAnotherRecord)
{
    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"label", Value("Pump 3")}});
    canvas.host.end_pump_down("pump", 20.0, 0.1);
    charts->refresh();
    ASSERT_EQ(shown("tau").values.size(), 1u);

    // A row the host's store did not write (it is the files' only writer, so
    // this shows what a refresh reads): unseen until the store writes.
    TwinStore other;
    other.open_database(path("pump"));
    other.insert_cycle(path("pump"), "pump", 21.0, none, none, none, none, none, none);
    charts->refresh();
    EXPECT_EQ(shown("tau").values.size(), 1u) << "nothing written by the store: nothing read";
    canvas.host.end_pump_down("pump", 22.0, 0.2);
    charts->refresh();
    // The write of 22 makes the widget read the whole list, which brings in 21 as well.
    EXPECT_EQ(shown("tau").values, (std::vector<std::optional<double>>{20.0, 21.0, 22.0}));

    // Another saved record, another source, or the file closed and opened again: read again.
    const auto unseen_then = [&](const std::function<void()>& change, std::size_t rows) {
        other.insert_cycle(path("pump"), "pump", 23.0, none, none, none, none, none, none);
        charts->refresh();
        EXPECT_EQ(shown("tau").values.size(), rows - 1);
        change();
        charts->refresh();
        EXPECT_EQ(shown("tau").values.size(), rows);
    };
    unseen_then([&] { track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"label", Value("Pump 4")}}); }, 4);
    EXPECT_TRUE(summary().startsWith("Pump 4"));
    // No refresh runs between closing and opening, so the widget never sees the file closed and
    // must still notice that it was opened anew.
    unseen_then([&] {
        canvas.host.store.close_database(path("pump"));
        canvas.host.store.open_database(path("pump"));
    }, 5);
    // The refresh without a source makes the widget drop what it remembered. Coming back to the
    // same id then counts as a new source.
    unseen_then([&] {
        charts->source_widget_id.clear();
        charts->refresh();
        charts->source_widget_id = QStringLiteral("pump");
    }, 6);
}

// Counts the paints a panel gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // The event is only counted and passed on, so the panel still paints as usual.
        return false;
    }
};

// Not-a-number is unequal to itself, so a plain comparison of old and new data would find a change
// at every refresh and repaint each time. The data here holds such values on purpose, and the
// refresh must treat two of them as the same.
TEST_F(TwinChartsTest, ARefreshRepaintsAPanelOnlyWhenItsDataChanged)
{
    // Not-a-number in what the panels hold: the fused reference (from the
    // saved alarm sigma) and a point of the stored latest curve.
    track("pump", Dict{{"type", Value("DigitalTwinWidget")}, {"alarm_sigma", Value("nan")}});
    canvas.host.end_pump_down("pump", 20.0, 0.5);
    const auto save_latest = [&](double middle) {
        canvas.host.store.save_curve(path("pump"), "pump", "latest_test", "pumpdown",
                                     Dict{{"values", Value(List{Value(1.0), Value(middle), Value(3.0)})}});
    };
    save_latest(nan);
    canvas.resize(500, 500);
    // A widget that is not shown gets no paint events, and the counts below would stay at zero.
    canvas.show();
    charts->refresh();
    HistoryPanel* fused = charts->trend_charts().at("fused");
    CurvePanel* pumpdown = charts->curve_charts().at("pumpdown");
    // Makes sure that the not-a-number values reached the panels; otherwise the test would pass
    // without trying the case it is for.
    ASSERT_TRUE(fused->series().at(3).ref && std::isnan(*fused->series()[3].ref));
    ASSERT_EQ(pumpdown->curves().latest.size(), 3u);
    ASSERT_TRUE(std::isnan(pumpdown->curves().latest[1]));

    // Runs the pending events, so that a repaint requested earlier is counted before the next step
    // and not during it.
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    struct Probe {
        QWidget* panel;
        int page;
        std::function<void()> change;
    };
    for (const Probe& probe : {Probe{fused, 0, [&] { canvas.host.end_pump_down("pump", 21.0, 0.6); }},
                               Probe{pumpdown, 1, [&] { save_latest(2.0); }}}) {
        SCOPED_TRACE(probe.panel->metaObject()->className());
        // Only the panel on the current page is painted, so each probe brings its own page to the
        // front.
        charts->tabs()->setCurrentIndex(probe.page);
        PaintCounter counter;
        probe.panel->installEventFilter(&counter);
        settle();
        ASSERT_TRUE(hmi::test::wait_until([&] { return counter.paints > 0; })) << "the page's panel is shown";
        settle();
        // Taken after the first paints have settled. Showing the page may take more than one
        // paint, so the count is compared and not assumed to be 1.
        const int shown_paints = counter.paints;

        charts->refresh();
        settle();
        EXPECT_EQ(counter.paints, shown_paints) << "same data: no repaint requested";

        probe.change();
        charts->refresh();
        // A requested repaint arrives through the event loop, so the test waits for it and does
        // not look at once.
        EXPECT_TRUE(hmi::test::wait_until([&] { return counter.paints > shown_paints; }))
            << "new data: a repaint";
        // The counter ends with this turn of the loop, so it is taken off the panel first.
        probe.panel->removeEventFilter(&counter);
    }
    EXPECT_EQ(fused->series()[0].values.size(), 2u);
    EXPECT_EQ(pumpdown->curves().latest[1], 2.0);
}

TEST_F(TwinChartsTest, AFailingRefreshStopsThereIsLoggedOnceAndTheTimerRunsOn)
{
    QTemporaryDir logs;
    // Logging is shared by the whole process. It is reset here so that earlier tests do not count,
    // and again at the end, before the temporary directory goes away.
    detail::reset_logging_for_tests();
    setup_logging(logs.path(), QStringLiteral("test"));

    charts->source_widget_id = QStringLiteral("leak");
    // The text cannot be read as a number, so the refresh fails when it needs the limit for the
    // leak panels.
    track("leak", Dict{{"type", Value("LeakTestTwinWidget")}, {"reject_limit", Value("abc")}});
    canvas.host.end_pump_down("leak", 20.0, none, 0.3);
    canvas.host.end_hold("leak", 0.1, none, true);
    // The first of three refreshes that fail in the same way; the log below must hold a single
    // entry for them.
    run();
    charts->refresh();
    charts->refresh();
    // The Z-Tau panel needs no limit and is filled before the leak panels. What was handed over
    // before the failure is not taken back.
    EXPECT_EQ(shown("z_tau").values.size(), 1u) << "panels before the fault got their data";
    EXPECT_TRUE(charts->trend_charts().at("leak_chamber")->series().empty()) << "the rest kept theirs";
    EXPECT_TRUE(charts->refresh_timer().isActive());
    // The summary is set before the panels are filled, so it is up to date in spite of the
    // failure.
    EXPECT_TRUE(summary().startsWith(QString::fromUtf16(u"Digital Twin — 1")));

    QFile log(logs.filePath("error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("Refreshing Twin Charts"), 1) << text.constData();
    EXPECT_TRUE(text.contains("reject_limit is not a number: abc"));
    detail::reset_logging_for_tests();
}

}  // namespace
