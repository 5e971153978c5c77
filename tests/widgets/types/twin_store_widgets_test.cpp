// The two twin widgets fed by a twin host over a real history file, as the
// twin service feeds them: the pull rule, a hold after its pump-down, the
// operator's reset (refused, declined, accepted) and the badge's colours as
// painted.
#include "widgets/types/digital_twin.h"
#include "widgets/types/leak_test_twin.h"

#include "twin_test_host.h"

#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using namespace hmi::widgets;
using hmi::widgets::test::StoreCanvas;

class TwinOverStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // The colour painted on the badge's ring, at its top.
    static QString ring_colour(TwinWidgetBase& w, const QRectF& badge)
    {
        const QImage img = w.grab().toImage();
        return QColor(img.pixel(int(badge.center().x()), int(badge.top() + 1))).name();
    }
    // A left click released on the reset icon (painted first so it has its place).
    static void click_reset(TwinWidgetBase& w)
    {
        (void)w.grab();
        const QPointF at = w.reset_icon_rect().center();
        QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &release);
    }

    QTemporaryDir dir_;
};
using DigitalTwinOverStore = TwinOverStore;
using LeakTestTwinOverStore = TwinOverStore;

TEST_F(DigitalTwinOverStore, PullsNewCyclesAndResetsThroughTheFile)
{
    StoreCanvas canvas;
    auto* w = canvas.add(new DigitalTwinWidget);
    w->widget_id = QStringLiteral("pump");
    w->widget_label = QStringLiteral("Pump 3");
    const QString path = file("p_Pump_3_digitaltwin.db");
    canvas.host.track(Dict{{"widget_id", Value("pump")},
                           {"type", Value("DigitalTwinWidget")},
                           {"pressure_tag", Value("P")},
                           {"evac_tag", Value("E")}},
                      path);
    const DigitalTwinLayout l = digital_twin_layout(w->width(), w->height(), w->font_size());

    // Edit mode pulls nothing, even with an entry waiting.
    canvas.host.end_pump_down("pump", 20.0, 0.5);
    w->receive_tag("P", Value(1));
    EXPECT_EQ(w->shown().cycle_count, 0);
    EXPECT_EQ(ring_colour(*w, l.badge), "#b0bcd4");

    // Run entry pulls at once; each new cycle is taken on the next pull.
    w->set_edit_mode(false);
    EXPECT_EQ(w->shown().cycle_count, 1);
    EXPECT_EQ(ring_colour(*w, l.badge), "#2a9d8f");
    canvas.host.end_pump_down("pump", 21.0, 1.5);
    w->_pull_latest();
    EXPECT_EQ(w->shown().cycle_count, 2);
    EXPECT_EQ(w->shown().history, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(ring_colour(*w, l.badge), "#e9c46a") << "from half the alarm sigma";
    canvas.host.end_pump_down("pump", 24.0, 2.5);
    w->_pull_latest();
    EXPECT_EQ(ring_colour(*w, l.badge), "#e76f51") << "at the alarm sigma";

    // Declined: the file and the look stay.
    canvas.prompts.answer(QMessageBox::No);
    click_reset(*w);
    EXPECT_EQ(canvas.host.store.count_cycles(path, "pump"), 3);
    EXPECT_EQ(w->shown().cycle_count, 3);

    // Refused: the file is closed, the host cannot reset, the look stays.
    canvas.host.store.close_database(path);
    canvas.prompts.answer(QMessageBox::Yes);
    click_reset(*w);
    EXPECT_EQ(canvas.host.resets, 0);
    EXPECT_EQ(w->shown().cycle_count, 3);
    EXPECT_EQ(ring_colour(*w, l.badge), "#e76f51");

    // Accepted: the boundary is in the file, the widget builds its baseline anew.
    canvas.host.store.open_database(path);
    canvas.prompts.answer(QMessageBox::Yes);
    click_reset(*w);
    EXPECT_EQ(canvas.host.resets, 1);
    EXPECT_EQ(canvas.host.store.count_cycles(path, "pump"), 0);
    EXPECT_GT(canvas.host.store.get_reset_boundary(path, "pump"), 0);
    EXPECT_EQ(digital_twin_verdict(w->shown()), "cycle 0 — building baseline");
    EXPECT_EQ(ring_colour(*w, l.badge), "#b0bcd4");
    w->_pull_latest();  // the emptied entry keeps that look
    EXPECT_EQ(digital_twin_verdict(w->shown()), "cycle 0 — building baseline");
    canvas.host.end_pump_down("pump", 20.5, 0.2);
    w->_pull_latest();
    EXPECT_EQ(w->shown().cycle_count, 1) << "counted from the reset";
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST_F(LeakTestTwinOverStore, ShowsTheHoldVerdictAfterItsPumpDown)
{
    StoreCanvas canvas;
    auto* w = canvas.add(new LeakTestTwinWidget);
    w->widget_id = QStringLiteral("leak");
    const QString path = file("p_Leak_digitaltwin.db");
    canvas.host.track(Dict{{"widget_id", Value("leak")},
                           {"type", Value("LeakTestTwinWidget")},
                           {"pressure_tag", Value("P")},
                           {"evac_tag", Value("E")}},
                      path);
    const LeakTestLayout l = leak_test_layout(w->width(), w->height(), w->font_size());
    w->set_edit_mode(false);
    EXPECT_EQ(ring_colour(*w, l.badge), "#b0bcd4");

    // The first part: pump-down, then its hold passes.
    canvas.host.end_pump_down("leak", 20.0, std::nullopt, 0.4);
    w->_pull_latest();
    canvas.host.end_hold("leak", 0.0002, 0.0001, true);
    w->_pull_latest();
    EXPECT_EQ(w->shown().pass_fail, true);
    EXPECT_EQ(ring_colour(*w, l.badge), "#2a9d8f");

    // The second part: its pump-down changes the count; its hold fails
    // later with the count unchanged, and the badge must turn.
    canvas.host.end_pump_down("leak", 20.0, std::nullopt, 3.2);
    w->_pull_latest();
    EXPECT_EQ(w->shown().cycle_count, 2);
    EXPECT_EQ(w->shown().pass_fail, true) << "the second part's hold is not done yet";
    canvas.host.end_hold("leak", 0.003, std::nullopt, false);
    w->_pull_latest();
    EXPECT_EQ(w->shown().cycle_count, 2);
    EXPECT_EQ(w->shown().pass_fail, false);
    EXPECT_EQ(leak_test_reading(w->shown()), "chamber 0.003");
    EXPECT_EQ(ring_colour(*w, l.badge), "#e76f51");
    EXPECT_EQ(canvas.host.store.fetch_recent_leak_cycles(path, "leak").size(), 2u);

    canvas.prompts.answer(QMessageBox::Yes);
    click_reset(*w);
    EXPECT_EQ(canvas.host.store.fetch_recent_leak_cycles(path, "leak").size(), 0u);
    EXPECT_EQ(ring_colour(*w, l.badge), "#b0bcd4");
}

}  // namespace
