// Background stored X-Y sampling: the scanner map from the walk, the due
// rule, which charts and values give a sample, capacities rebuilt in order,
// the in-place clear and the append count; and the session part on a real
// session with an injected clock.
#include "features/background/core/xy_chart_sampling.h"

#include "core/clock.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/tag_value_cache.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

// Drives the stored X-Y sampler with hand-built widget records and compares the samples,
// capacities and append counts it ends up with. The records go through scan_stored_xy_charts into
// a map, which Ticker hands to the sampler together with a tag cache and a time it moves on
// itself; the results are read back from entries(). The tests on the fixture at the end put the
// widgets into a project document instead and reach the sampling through the session part, where a
// manual clock decides what is due.
Dict xy(const QString& id, const QString& x, const QString& y, const Dict& extra = Dict())
{
    Dict d{{QStringLiteral("type"), Value("StoredXYChartWidget")},
           {QStringLiteral("widget_id"), Value(id)},
           {QStringLiteral("x_tag_name"), Value(x)},
           {QStringLiteral("y_tag_name"), Value(y)}};
    d.update(extra);
    return d;
}

// Copies the held samples, oldest first, so they compare with a plain list. A missing entry and a
// cleared one both come back empty; a test that must tell them apart asks entries().contains().
std::vector<XYSample> samples(const XYChartSampler& s, const QString& id)
{
    const auto it = s.entries().constFind(id);
    if (it == s.entries().cend())
        return {};
    return {it->samples().begin(), it->samples().end()};
}

// The time is in seconds, so the default step of 0.1 is 100 ms. It is kept between calls of
// ticks(), and a later call goes on where the last one ended instead of repeating a time.
struct Ticker {
    XYChartSampler sampler;
    TagValueCache cache;
    double t = 1000.0;
    void ticks(int n, const XYScannerMap& map, double step = 0.1)
    {
        for (int i = 0; i < n; ++i) {
            // The tick comes before the step: six ticks fall at 0, 100, 200, 300, 400 and 500 ms
            // from the start.
            sampler.tick(t, map, cache);
            t += step;
        }
    }
};

TEST(XYScan, RecordsSettingsAndTags)
{
    const XYScannerMap map = scan_stored_xy_charts({
        xy("a", "X", "Y", Dict{{QStringLiteral("y2_tag_name"), Value("Z")}}),
        xy("", "X", "Q"),                                          // no id: left out
        Dict{{QStringLiteral("type"), Value("XYChartWidget")}, {QStringLiteral("widget_id"), Value("p")}},
        xy("b", "X", "", Dict{{QStringLiteral("max_points"), Value(-5)},
                              {QStringLiteral("sample_interval_ms"), Value("fast")}}),
        xy("c", "W", "Y", Dict{{QStringLiteral("max_points"), Value(12.5)}}),
        xy("a", "X", "Y2", Dict{{QStringLiteral("max_points"), Value(150.0)}}),  // a later record wins
    });
    // Six records leave three charts: one has no id, one is of another type, and the two with id
    // "a" share one place.
    ASSERT_EQ(map.charts.size(), 3u);
    EXPECT_EQ(map.charts[0].first, QStringLiteral("a"));
    // The later record takes over whole but keeps the first one's position. Its missing second Y
    // is not filled from the earlier record, so "Z" is gone here and from the tags below.
    EXPECT_EQ(map.charts[0].second.y_tag_name, QStringLiteral("Y2"));
    EXPECT_EQ(map.charts[0].second.y2_tag_name, QString());
    EXPECT_EQ(map.charts[0].second.max_points, 150.0);
    // Unusable settings take the defaults.
    EXPECT_EQ(map.charts[1].second.max_points, 200.0);
    EXPECT_EQ(map.charts[1].second.sample_interval_ms, 500.0);
    // 12.5 is a number but not a whole one, so it falls back to 200, while 150.0 above is
    // accepted.
    EXPECT_EQ(map.charts[2].second.max_points, 200.0);
    // Tags stand in order of first use, without repeats or empty names: X and Y2 from "a", nothing
    // new from "b", then W and Y from "c".
    EXPECT_EQ(map.tags, (QStringList{"X", "Y2", "W", "Y"}));
}

TEST(XYTick, DueAndValueTable)
{
    struct Case {
        const char* what;
        Dict record;
        Dict cache;
        // The third member of a sample is the second Y; empty braces mean that there is none,
        // which differs from a value of 0.
        std::vector<XYSample> after_six;  // ticks 100 ms apart
    };
    // Y is held as text on purpose: "2.5" has to arrive in the sample as the number 2.5.
    const Dict xy_values{{QStringLiteral("X"), Value(1)}, {QStringLiteral("Y"), Value("2.5")}};
    // With 250 ms the sample at 0 makes 300 ms the next due tick, and the one after that would lie
    // past the last tick at 500 ms. The cases with 600 ms use the same limit to get exactly one
    // sample.
    const std::vector<Case> cases{
        {"every 250 ms: ticks 0, 3", xy("c", "X", "Y", Dict{{QStringLiteral("sample_interval_ms"), Value(250)}}),
         xy_values, {{1, 2.5, {}}, {1, 2.5, {}}}},
        {"interval 0 is 50 ms: every tick", xy("c", "X", "Y", Dict{{QStringLiteral("sample_interval_ms"), Value(0)}}),
         xy_values, std::vector<XYSample>(6, XYSample{1, 2.5, {}})},
        {"no number: 500 ms", xy("c", "X", "Y", Dict{{QStringLiteral("sample_interval_ms"), Value("x")}}), xy_values,
         {{1, 2.5, {}}, {1, 2.5, {}}}},
        {"empty Y tag is never due", xy("c", "X", ""), xy_values, {}},
        {"Y not in the cache", xy("c", "X", "Q"), xy_values, {}},
        {"Y no number", xy("c", "X", "S"), Dict{{QStringLiteral("X"), Value(1)}, {QStringLiteral("S"), Value("abc")}},
         {}},
        {"booleans count", xy("c", "B", "Y", Dict{{QStringLiteral("sample_interval_ms"), Value(600)}}),
         Dict{{QStringLiteral("B"), Value(true)}, {QStringLiteral("Y"), Value(4)}}, {{1, 4, {}}}},
        {"second Y, a zero counts", xy("c", "X", "Y", Dict{{QStringLiteral("y2_tag_name"), Value("Z")},
                                                            {QStringLiteral("sample_interval_ms"), Value(600)}}),
         Dict{{QStringLiteral("X"), Value(1)}, {QStringLiteral("Y"), Value(2)}, {QStringLiteral("Z"), Value(0)}},
         {{1, 2, 0.0}}},
        {"unusable second Y gives none", xy("c", "X", "Y", Dict{{QStringLiteral("y2_tag_name"), Value("Z")},
                                                                 {QStringLiteral("sample_interval_ms"), Value(600)}}),
         Dict{{QStringLiteral("X"), Value(1)}, {QStringLiteral("Y"), Value(2)}, {QStringLiteral("Z"), Value("?")}},
         {{1, 2, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ticker k;
        for (const QString& key : c.cache.keys())
            k.cache.set(key, c.cache.get(key));
        k.ticks(6, scan_stored_xy_charts({c.record}));
        EXPECT_EQ(samples(k.sampler, "c"), c.after_six);
        EXPECT_EQ(k.sampler.entries().contains("c"), !c.after_six.empty());  // the entry comes with its first sample
    }
}

TEST(XYTick, CapacityRebuiltInOrderAndTheAppendCount)
{
    Ticker k;
    k.cache.set("X", Value(0));
    k.cache.set("Y", Value(0));
    auto map_of = [](const Value& max_points) {
        // Interval 0 becomes 50 ms, less than the 100 ms step, so each tick is due and the number
        // of samples equals the number of ticks.
        return scan_stored_xy_charts({xy("c", "X", "Y", Dict{{QStringLiteral("sample_interval_ms"), Value(0)},
                                                                 {QStringLiteral("max_points"), max_points}})});
    };
    struct Step {
        Value max_points;
        // The capacity expected for the requested maximum, which is held between 2 and 1000.
        int capacity;
    } steps[] = {{Value(1), 2}, {Value(5000), 1000}, {Value(3), 3}, {Value(0), 2}};
    // X counts on across the steps, so a sample's x is also its place in the whole run. The entry
    // holds 3 and 4 after the first step, 3 to 8 after the second, 10 to 12 after the third and 15
    // and 16 at the end.
    double x = 0;
    for (const Step& s : steps) {
        const XYScannerMap map = map_of(s.max_points);
        for (int i = 0; i < 4; ++i) {
            k.cache.set("X", Value(++x));
            k.ticks(1, map);
        }
        EXPECT_EQ(k.sampler.entries().value("c").capacity(), s.capacity);
    }
    // The newest samples in order survived each change: 16 appended, 2 kept.
    const std::vector<XYSample> kept = samples(k.sampler, "c");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].x, 15);
    EXPECT_EQ(kept[1].x, 16);
    // The count is of samples appended, not of samples held, so neither dropping old ones nor a
    // change of capacity lowers it.
    const std::uint64_t seq = k.sampler.entries().value("c").seq();
    EXPECT_EQ(seq, 16u);

    // A clear empties the entry in place: capacity and count stay, and the
    // next sample goes on from there.
    k.sampler.clear_entry("c");
    // Clearing an id that has no entry must not make one.
    k.sampler.clear_entry("none");
    EXPECT_FALSE(k.sampler.entries().contains("none"));
    EXPECT_TRUE(samples(k.sampler, "c").empty());
    EXPECT_EQ(k.sampler.entries().value("c").capacity(), 2);
    k.ticks(1, map_of(Value(0)));
    EXPECT_EQ(samples(k.sampler, "c").size(), 1u);
    EXPECT_EQ(k.sampler.entries().value("c").seq(), seq + 1);

    // A Run entry's reset starts afresh without repeating a count.
    k.sampler.reset();
    EXPECT_TRUE(k.sampler.entries().isEmpty());
    k.ticks(1, map_of(Value(0)));
    // Two appends since the 16th, one after the clear and one after the reset, give 18. A reader
    // that remembers a count can therefore tell new samples from old ones across a reset.
    EXPECT_EQ(k.sampler.entries().value("c").seq(), seq + 2);
}

// The session part over a real session with an injected clock.
class BackgroundXYTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectDocument doc = blank_project(List());
        // Wraps one widget the way a screen or a dialog holds it, inside its canvas; the two
        // differ here just in the name of the id key.
        auto holder = [](const char* key, int id, const Dict& widget) {
            return Value(Dict{{QString::fromLatin1(key), Value(id)},
                              {QStringLiteral("canvas"),
                               Value(Dict{{QStringLiteral("widgets"), Value(List{Value(widget)})}})}});
        };
        doc.set(u"screens", Value(List{holder("screen_id", 1, xy("shown", "A", "B")),
                                       holder("screen_id", 2, xy("hidden", "A", "C"))}));
        doc.set(u"dialogs", Value(List{holder("dialog_id", 1, xy("popup", "B", "C"))}));
        ProjectSessionOptions options;
        // The session shares this clock with the test, so advancing it here moves the session's
        // time without waiting.
        options.clock = clock;
        session = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        part = &BackgroundXYCharts::attach_to(*session);
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ProjectSession> session;
    BackgroundXYCharts* part = nullptr;
};

TEST_F(BackgroundXYTest, EveryChartIsSampledOnTheSessionClockAndRunEntryStartsAfresh)
{
    EXPECT_EQ(session->part<XYChartStore>(), part);
    // Read before the run starts: attaching the part is enough to subscribe the tags, including
    // those of a screen and a dialog that nobody has opened.
    const QStringList service = session->connections().subscriptions().service_tags();
    for (const char* tag : {"A", "B", "C"})
        EXPECT_TRUE(service.contains(tag)) << tag;
    session->tag_cache().set("A", Value(1));
    session->tag_cache().set("B", Value(2));
    session->tag_cache().set("C", Value(3));
    part->run_starting(*session);
    part->on_xy_chart_tick();
    // Both screens' charts and the dialog's have an entry after one tick, though nothing was
    // shown. The check stops the test here, before the entries are dereferenced below.
    ASSERT_EQ(part->xy_entries().size(), 3);
    // Not due again until 500 ms have passed on the session's clock.
    clock->advance_seconds(0.4);
    part->on_xy_chart_tick();
    EXPECT_EQ(part->xy_entry("hidden")->samples().size(), 1u);
    // 0.4 and 0.1 make 0.5 s, the default interval, as these records set none.
    clock->advance_seconds(0.1);
    part->on_xy_chart_tick();
    EXPECT_EQ(part->xy_entry("hidden")->samples().size(), 2u);
    EXPECT_EQ(part->xy_entry("popup")->samples().back(), (XYSample{2, 3, {}}));

    // Stopping keeps the samples for viewing; it is the next start that empties them.
    part->run_stopping(*session);
    EXPECT_EQ(part->xy_entries().size(), 3);
    part->run_starting(*session);
    EXPECT_TRUE(part->xy_entries().isEmpty());
    part->run_stopping(*session);
}

}  // namespace
}  // namespace hmi
