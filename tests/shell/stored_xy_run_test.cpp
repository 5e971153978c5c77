// In Run mode a stored X-Y chart of two simulated tags keeps gathering its
// trace while its screen is not shown: each showing of the screen builds a
// new chart that pulls everything gathered so far.
#include "window_fixture.h"

#include "runtime/chart_stores.h"
#include "widgets/types/stored_xy_chart.h"
#include "support/test_support.h"

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

// Runs a window on a two-screen project whose second screen holds the chart, and counts samples in
// two places: the session's XYChartStore and the chart widget on the canvas. The store's entry is
// found by widget id, so it can be read while no chart widget exists. The test waits on the store,
// switches screens and compares the new widget's points with a count taken before.
class StoredXYRunTest : public WindowTest {};

Value sim_tag(const char* name, const char* address)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value("REAL")}, {"plc_address", Value(address)}});
}

widgets::StoredXYChartWidget* shown_chart(MainWindow& w)
{
    for (widgets::HMIWidget* h : w._canvas->widgets())
        if (auto* c = qobject_cast<widgets::StoredXYChartWidget*>(h))
            return c;
    return nullptr;
}

TEST_F(StoredXYRunTest, TheTraceKeepsGrowingWhileItsScreenIsNotShown)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{sim_tag("Flow", "sim:sine:0:100:5"), sim_tag("Head", "sim:sine:0:100:7")}));
    const Dict chart{{"type", Value("StoredXYChartWidget")},
                     {"widget_id", Value("xy")},
                     {"x_tag_name", Value("Flow")},
                     {"y_tag_name", Value("Head")},
                     {"sample_interval_ms", Value(100)}};
    project.set(u"screens",
                Value(List{Value(Dict{{"screen_id", Value(1)}, {"name", Value("Main")}, {"canvas", Value(Dict())}}),
                           Value(Dict{{"screen_id", Value(2)},
                                      {"name", Value("Chart")},
                                      {"canvas", Value(Dict{{"widgets", Value(List{Value(chart)})}})}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    ProjectSession& s = w->session();
    const XYChartStore* store = s.part<XYChartStore>();
    ASSERT_NE(store, nullptr);
    // Counts zero while the store has no entry for the chart yet, so the wait below can start
    // before the first sample.
    auto gathered = [store] {
        const XYChartEntry* e = store->xy_entry(QStringLiteral("xy"));
        return e ? e->samples().size() : std::size_t(0);
    };

    w->_act_edit->setChecked(true);
    ASSERT_TRUE(shown_chart(*w) == nullptr);  // the first screen is shown
    ASSERT_TRUE(wait_until([&] { return gathered() >= 3; }, hmi::test::HANG_GUARD));

    w->_screens_ctl->switch_to_screen_by_id(2);
    widgets::StoredXYChartWidget* c = shown_chart(*w);
    ASSERT_NE(c, nullptr);
    const std::size_t first_showing = c->points().size();
    EXPECT_GE(first_showing, 3u);

    w->_screens_ctl->switch_to_screen_by_id(1);
    // If 5 samples are stored here, the wait ends at 8 or more and the next chart must show at
    // least 8 points. A chart that began empty at its own showing would fall short.
    const std::size_t left_at = gathered();
    ASSERT_TRUE(wait_until([&] { return gathered() >= left_at + 3; }, hmi::test::HANG_GUARD));
    w->_screens_ctl->switch_to_screen_by_id(2);
    // Looked up again, because the earlier pointer belongs to the chart of the previous showing.
    c = shown_chart(*w);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->points().size(), left_at + 3);
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
