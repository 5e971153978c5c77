// The leak-test twin widget: record keys, the pull of any changed value,
// forgetting on Run entry, the reset, and its texts, colours and geometry.
#include "widgets/types/leak_test_twin.h"

#include "project/widget_records.h"
#include "twin_test_host.h"
#include "widgets/types/digital_twin.h"


#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using hmi::widgets::test::HostCanvas;

TEST(LeakTestTwinWidget, RecordKeysAndTags)
{
    LeakTestTwinWidget w;
    EXPECT_EQ(w.widget_label, "Leak Test Twin");
    EXPECT_EQ(w.size(), QSize(200, 140));
    const QStringList keys = w.to_dict().keys();
    const int at = int(keys.indexOf("db_path"));
    // Compares everything from db_path to the end of the record, so both the order of the keys and
    // the absence of further ones are checked. A new key has to be added here.
    EXPECT_EQ(keys.mid(at),
              (QStringList{"db_path", "reset_baseline_groups", "pressure_tag", "evac_tag", "pumpdown_pressure_tag",
                           "hold_tag", "part_pressure_tag", "cycle_type_tag", "baseline_activated_tag",
                           "pumpdown_baseline_activated_tag", "p_ultimate", "p_ultimate_tag",
                           "calibration_std_leak_rate", "reject_limit", "pass_fail_out_tag", "tau_out_tag",
                           "leak_chamber_out_tag", "leak_part_out_tag"}));
    EXPECT_EQ(default_widget_record(u"LeakTestTwinWidget").get(u"label"), Value("Leak Test Twin"));
    EXPECT_TRUE(w.all_tags().isEmpty());

    Dict in;
    in.set("pressure_tag", Value("P"));
    in.set("pumpdown_pressure_tag", Value("P"));
    in.set("hold_tag", Value("Hold"));
    in.set("reject_limit", Value("0.5"));
    w.from_dict(in);
    // Two fields name the tag "P", and the set holds it once. Fields left empty add no empty name.
    EXPECT_EQ(w.all_tags(), (QSet<QString>{"P", "Hold"}));
    // The limit came in as text and goes out as text, while the key missing from the record is
    // saved with its default of 1.0.
    EXPECT_EQ(w.to_dict().get(u"reject_limit"), Value("0.5")) << "kept as stored";
    EXPECT_EQ(w.to_dict().get(u"calibration_std_leak_rate"), Value(1.0));
}

TEST(LeakTestTwinWidget, HoldAfterPumpDownShowsTheNewVerdict)
{
    HostCanvas canvas;
    auto* w = canvas.add(new LeakTestTwinWidget);
    // The host's entries are looked up by widget id, so the id has to be set before Run mode
    // starts, as entering it already pulls the entry.
    w->widget_id = "L";
    Dict e{{"cycle_count", Value(4)}, {"pass_fail", Value(true)}, {"leak_chamber", Value(1e-4)},
           {"z_tau", Value(0.5)}};
    canvas.host.entries.insert("L", e);
    w->set_edit_mode(false);
    EXPECT_EQ(w->shown().pass_fail, true);

    // The next part's pump-down: a new z-tau, the count unchanged.
    e.set("z_tau", Value(1.5));
    canvas.host.entries.insert("L", e);
    w->_pull_latest();
    EXPECT_EQ(w->shown().z_tau, 1.5);
    // Its hold: a FAIL with the same count.
    e.set("pass_fail", Value(false));
    e.set("leak_chamber", Value(3.0));
    // The changed entry has to be stored again for the host to hand it out.
    canvas.host.entries.insert("L", e);
    // The widget is told nothing but that a tag value arrived; the FAIL itself comes from the pull
    // that this sets off.
    w->receive_tag("Hold", Value(0));
    EXPECT_EQ(w->shown().pass_fail, false);
    EXPECT_EQ(w->_status_color(), QColor("#e76f51"));
    EXPECT_EQ(w->shown().cycle_count, 4);

    // Accepted reset: the start look at once.
    w->_on_baseline_reset();
    // Back to a default LeakTestShown, with neither the FAIL nor its colour left over, and without
    // waiting for another pull.
    EXPECT_EQ(w->shown(), LeakTestShown{});
    EXPECT_EQ(leak_test_reading(w->shown()), "cycle 0 — no calibration yet");
    EXPECT_EQ(w->_status_color(), QColor("#b0bcd4"));
}

TEST(LeakTestTwinWidget, BothTwinsForgetTheirSignatureOnRunEntry)
{
    HostCanvas canvas;
    auto* pump = canvas.add(new DigitalTwinWidget);
    pump->widget_id = "D";
    // Both runs deliver cycle_count 1. What the widget remembers from the first run must not make
    // it take the second run's entry for one it has already shown, so the stay in Edit mode has to
    // end that memory.
    canvas.host.entries.insert("D", Dict{{"cycle_count", Value(1)}, {"fused_z", Value(0.4)}});
    pump->set_edit_mode(false);
    EXPECT_EQ(pump->shown().fused_z, 0.4);
    pump->set_edit_mode(true);
    // The next run without a database: its count starts again at 1.
    canvas.host.entries.insert("D", Dict{{"cycle_count", Value(1)}, {"fused_z", Value(2.0)}});
    pump->set_edit_mode(false);
    EXPECT_EQ(pump->shown().fused_z, 2.0);
}

TEST(LeakTestTwinWidget, TextsColoursAndGeometry)
{
    LeakTestShown s;
    // Numbers get three significant digits without trailing zeros, and very small or large ones
    // use an exponent: 1234.5 becomes 1.23e+03 and 2.0 becomes 2. The part half appears when its
    // value is set.
    s.leak_chamber = 1.5e-05;
    EXPECT_EQ(leak_test_reading(s), "chamber 1.5e-05");
    s.leak_chamber = 0.000123;
    s.leak_part = 0.002;
    EXPECT_EQ(leak_test_reading(s), "chamber 0.000123 · part 0.002");
    s.leak_part.reset();
    s.leak_chamber = 1234.5;
    EXPECT_EQ(leak_test_reading(s), "chamber 1.23e+03");
    s.leak_chamber = 2.0;
    EXPECT_EQ(leak_test_reading(s), "chamber 2");

    EXPECT_EQ(leak_test_z_tau_text(2.96), "pump-down z-tau 3.0σ");
    // The text rounds 2.96 to 3.0, but the colour goes by the unrounded value, which is still
    // below the limit of 3. A large negative value isn't marked, as the -5 shows.
    EXPECT_EQ(leak_test_z_tau_color(2.96), QColor("#6680aa"));
    EXPECT_EQ(leak_test_z_tau_color(3.0), QColor("#e76f51"));
    EXPECT_EQ(leak_test_z_tau_color(-5.0), QColor("#6680aa"));
    EXPECT_EQ(leak_test_status_color(true), QColor("#2a9d8f"));

    // The rows are stacked with gaps of 2: the title ends at 16, the badge runs from 18 to 74, the
    // caption from 76 to 88, and so on. The badge is centred, (200 - 56) / 2 = 72.
    const LeakTestLayout l = leak_test_layout(200, 140, 8);
    EXPECT_EQ(l.title, QRectF(0, 2, 200, 14));
    EXPECT_EQ(l.badge, QRectF(72, 18, 56, 56));
    EXPECT_EQ(l.badge_pt, 12);
    EXPECT_EQ(l.caption, QRectF(0, 76, 200, 12));
    EXPECT_EQ(l.reading, QRectF(2, 90, 196, 14));
    EXPECT_EQ(l.z_tau, QRectF(2, 106, 196, 14));
    // With less height the badge gives way, from 56 down to 24, and its text shrinks with it from
    // 12 to 8.
    const LeakTestLayout small = leak_test_layout(200, 80, 8);
    EXPECT_EQ(small.badge.width(), 24.0);
    EXPECT_EQ(small.badge_pt, 8);
    // A font size of 5 is raised to a readable minimum, 7 for the title and 6 for the caption and
    // the reading. The title's row follows the raised size.
    const LeakTestLayout tiny_font = leak_test_layout(200, 140, 5);
    EXPECT_EQ(tiny_font.title_pt, 7);
    EXPECT_EQ(tiny_font.title.height(), 13.0);
    EXPECT_EQ(tiny_font.caption_pt, 6);
    EXPECT_EQ(tiny_font.reading_pt, 6);
}

}  // namespace
