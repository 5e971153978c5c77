// The pump twin widget: its record keys, the pull rule against a test host,
// the reset, the colours and verdicts, and the paint geometry.
#include "widgets/types/digital_twin.h"

#include "project/widget_records.h"
#include "twin_test_host.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using hmi::widgets::test::HostCanvas;

TEST(DigitalTwinWidget, NewWidgetRecordAndLoading)
{
    DigitalTwinWidget w;
    EXPECT_EQ(w.size(), QSize(200, 140));
    EXPECT_EQ(w.widget_label, "Digital Twin");
    EXPECT_EQ(digital_twin_verdict(w.shown()), "cycle 0 — building baseline");
    EXPECT_EQ(w._status_color(), QColor("#b0bcd4"));

    const Dict rec = w.to_dict();
    const QStringList keys = rec.keys();
    const int at = int(keys.indexOf("db_path"));
    // Asserted because the slice below starts at this position; a missing key would give -1.
    ASSERT_GE(at, 0);
    // The slice runs from db_path to the end of the record, so this pins the order of the type's
    // own keys as well as their names. A key added after them, or moved, fails here.
    EXPECT_EQ(keys.mid(at), (QStringList{"db_path", "reset_baseline_groups", "pressure_tag", "current_tag", "temp_tag",
                                         "evac_tag", "baseline_activated_tag", "current_enabled", "temp_enabled",
                                         "tau_out_tag", "current_out_tag", "temp_out_tag", "z_tau_out_tag",
                                         "z_current_out_tag", "z_temp_out_tag", "fused_z_out_tag", "p_ultimate",
                                         "p_ultimate_tag", "alarm_sigma", "forecast_target_sigma"}));
    EXPECT_EQ(rec.get(u"p_ultimate"), Value(5.0));
    EXPECT_EQ(rec.get(u"alarm_sigma"), Value(2.5));
    EXPECT_EQ(rec.get(u"forecast_target_sigma"), Value(6.0));
    // The new-widget record agrees with the widget.
    const Dict fresh = default_widget_record(u"DigitalTwinWidget");
    EXPECT_EQ(fresh.get(u"label"), Value("Digital Twin"));
    EXPECT_EQ(fresh.get(u"w"), Value(200));
    EXPECT_EQ(fresh.get(u"evac_tag"), Value(QString()));

    // Values are taken as stored; missing keys get their defaults.
    Dict in;
    in.set("type", Value("DigitalTwinWidget"));
    in.set("pressure_tag", Value("P1"));
    in.set("evac_tag", Value("Evac"));
    in.set("alarm_sigma", Value(3));
    // An empty tag name means no tag: it must not appear in the tag set checked at the end, which
    // holds only the two names given above.
    in.set("temp_tag", Value(""));
    DigitalTwinWidget loaded;
    loaded.from_dict(in);
    EXPECT_EQ(loaded.widget_label, "Widget") << "the label of a record without one";
    EXPECT_EQ(loaded.to_dict().get(u"alarm_sigma"), Value(3));
    EXPECT_EQ(loaded.to_dict().get(u"current_enabled"), Value(true));
    EXPECT_EQ(loaded.all_tags(), (QSet<QString>{"P1", "Evac"}));
}

TEST(DigitalTwinWidget, PullsOnlyANewCycleCountAndResetShowsBuildingAtOnce)
{
    HostCanvas canvas;
    auto* w = canvas.add(new DigitalTwinWidget);
    // The host's entries are looked up by widget id, so the id has to match the key inserted
    // below.
    w->widget_id = "abc";
    w->set_edit_mode(false);  // no entry yet: nothing changes
    EXPECT_EQ(w->shown().cycle_count, 0);

    canvas.host.entries.insert("abc", Dict{{"cycle_count", Value(12)},
                                           {"fused_z", Value(3.1)},
                                           {"alarm", Value(true)},
                                           {"flagged_signals", Value(List{Value("Tau")})},
                                           {"diagnosis", Value("possible external cause (leak/fixture/part) — "
                                                               "check before servicing the pump")},
                                           {"history", Value(List{Value(1.0), Value(3.1)})}});
    // The delivered value 5 is not what gets shown. Its arrival makes the widget pull its entry,
    // and 12 differs from the held count of 0, so the whole entry is taken.
    w->receive_tag("P1", Value(5));
    EXPECT_EQ(w->shown().cycle_count, 12);
    // In an alarm the flagged signals come first and the diagnosis follows in brackets on a second
    // line.
    EXPECT_EQ(digital_twin_verdict(w->shown()),
              "ALARM — Tau\n(possible external cause (leak/fixture/part) — check before servicing the pump)");

    // Same count, other contents: ignored.
    Dict same = canvas.host.entries.value("abc");
    // The count stays at 12 while the index drops to 0.1. The widget must go on showing 3.1,
    // because the count alone decides whether an entry is new.
    same.set("fused_z", Value(0.1));
    canvas.host.entries.insert("abc", same);
    w->_pull_latest();
    EXPECT_EQ(w->shown().fused_z, 3.1);

    // The host's entry is emptied before the widget is told. If the entry still stood at 12, the
    // pull further down could bring the old figures back.
    canvas.host.reset_twin_baseline("abc", "x");
    w->_on_baseline_reset();
    EXPECT_EQ(digital_twin_verdict(w->shown()), "cycle 0 — building baseline");
    // The index is optional, and this checks that it is absent. An index of 0.0 would count as
    // present.
    EXPECT_FALSE(w->shown().fused_z);
    w->_pull_latest();  // the empty entry: count 0, taken
    EXPECT_EQ(digital_twin_verdict(w->shown()), "cycle 0 — building baseline");
}

TEST(DigitalTwinWidget, ColoursAtHalfAndAtTheThreshold)
{
    struct Case {
        std::optional<double> z;
        const char* colour;
    };
    // With a threshold of 2.5 the middle colour starts at half of it, 1.25, and the alarm colour
    // at 2.5 itself; both limits belong to the higher band. The sign counts, so -4.0 is in the
    // lowest band although its magnitude exceeds the threshold. No index has a colour of its own.
    const Case cases[] = {{std::nullopt, "#b0bcd4"}, {1.24, "#2a9d8f"}, {1.25, "#e9c46a"},
                          {2.49, "#e9c46a"},         {2.5, "#e76f51"},  {-4.0, "#2a9d8f"}};
    for (const auto& c : cases)
        EXPECT_EQ(twin_status_color(c.z, 2.5), QColor(c.colour)) << c.z.value_or(-99);

    // Probe the painted ring: its colour follows the held index.
    HostCanvas canvas;
    auto* w = canvas.add(new DigitalTwinWidget);
    w->widget_id = "p";
    // The entry is in place before Run mode starts, so entering Run mode is enough to pull it and
    // no tag has to arrive.
    canvas.host.entries.insert("p", Dict{{"cycle_count", Value(1)}, {"fused_z", Value(2.5)}});
    w->set_edit_mode(false);
    const DigitalTwinLayout l = digital_twin_layout(w->width(), w->height(), w->font_size());
    const QImage img = w->grab().toImage();
    // One pixel below the badge's top edge, at its horizontal centre, the probe lands on the ring
    // and stays clear of the number in the middle.
    const QPoint ring(int(l.badge.center().x()), int(l.badge.top() + 1));
    EXPECT_EQ(QColor(img.pixel(ring)).name(), "#e76f51");
}

TEST(DigitalTwinWidget, VerdictsAndGeometry)
{
    DigitalTwinShown s;
    s.fused_z = 1.0;
    EXPECT_EQ(digital_twin_verdict(s), "no adverse trend");
    s.alarm = true;
    // An alarm without flagged signals names the fused index instead of leaving the list blank.
    EXPECT_EQ(digital_twin_verdict(s), "ALARM — fused index");
    s.alarm = false;
    // Halves round to the even number: 11.5 and 12.5 both give 12, where rounding halves up would
    // turn 12.5 into 13. 3.49 gives 3.
    for (const auto& [f, text] : std::vector<std::pair<double, QString>>{
             {11.5, "~12 cycles to service"}, {12.5, "~12 cycles to service"}, {3.49, "~3 cycles to service"}}) {
        s.forecast_cycles = f;
        EXPECT_EQ(digital_twin_verdict(s), text);
    }

    // 200 × 140 at font 8: title 14 high, badge 56 (capped) centred.
    DigitalTwinLayout l = digital_twin_layout(200, 140, 8);
    EXPECT_EQ(l.title, QRectF(0, 2, 200, 14));
    // Centred means (200 - 56) / 2 = 72 from the left, and the top at 18 is 2 below the title,
    // which ends at 2 + 14 = 16.
    EXPECT_EQ(l.badge, QRectF(72, 18, 56, 56));
    EXPECT_EQ(l.badge_pt, 16);
    EXPECT_EQ(l.strip, QRectF(10, 90, 180, 22));
    EXPECT_EQ(l.verdict, QRectF(2, 116, 196, 24));
    EXPECT_EQ(digital_twin_layout(200, 60, 8).badge.width(), 24.0) << "never below 24";

    // One value makes no line, so no points come back.
    EXPECT_TRUE(twin_trend_points({1.0}, 2.5, l.strip).empty());
    // The first and last values sit on the strip's left and right edges, x = 10 and 190. The scale
    // runs here from 0 at the bottom, y = 112, to the threshold at the top, y = 90.
    const auto two = twin_trend_points({0.0, 2.5}, 2.5, l.strip);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], QPointF(10, 112));
    EXPECT_EQ(two[1], QPointF(190, 90));
    // A negative value stretches the scale downwards. It now spans -2.5 to 2.5, so 0 lies halfway
    // up the 22 high strip: 112 - 11 = 101.
    const auto low = twin_trend_points({-2.5, 0.0}, 2.5, l.strip);
    EXPECT_EQ(low[0].y(), 112.0);
    EXPECT_EQ(low[1].y(), 101.0);
}

}  // namespace
