// Background trend sampling: the scanner map from the walk, the due rule on
// the 100 ms tick, capacities, the numeric rule and the change counter; and
// the session part on a real session with an injected clock.
#include "features/background/core/trend_sampling.h"

#include "core/clock.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/tag_value_cache.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

namespace hmi {
namespace {

Dict chart(const QString& id, const QStringList& tags, const Dict& extra = Dict())
{
    List curves;
    for (const QString& t : tags)
        curves.append(Value(Dict{{QStringLiteral("tag_name"), Value(t)}}));
    Dict d{{QStringLiteral("type"), Value("TrendChart")},
           {QStringLiteral("widget_id"), Value(id)},
           {QStringLiteral("curves"), Value(curves)}};
    d.update(extra);
    return d;
}

Dict every_tick(const Dict& more = Dict())
{
    Dict d{{QStringLiteral("sample_interval_ms"), Value(0)}};
    d.update(more);
    return d;
}

std::vector<double> samples(const TrendSampler& s, const QString& id, const QString& tag)
{
    const auto it = s.entries().constFind(id);
    if (it == s.entries().cend() || !it->buffers.contains(tag))
        return {};
    const std::deque<double>& q = it->buffers.find(tag)->samples();
    return {q.begin(), q.end()};
}

TEST(TrendScan, MaxSamplesTable)
{
    struct Case {
        Value x, mult;
        std::int64_t expect;
    };
    const std::vector<Case> cases{
        {Value(), Value(), 400},        // defaults 200 x 2.0
        {Value(600), Value(), 1000},    // the history is capped
        {Value(1500), Value(), 1500},   // x_samples above the cap (the tick caps)
        {Value(1), Value(1.0), 1},      // the tick's floor makes it 2
        {Value(5), Value(2.5), 12},     // 12.5 to the even 12
        {Value(7), Value(2.5), 18},     // 17.5 to the even 18
        {Value(100), Value(0.5), 100},  // the multiplier is at least 1
        {Value("abc"), Value(), 400},   // no number: the defaults
        {Value(-5), Value(), 400},      // negative: the defaults
        {Value(100), Value("x"), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x.repr().toStdString() + " " + c.mult.repr().toStdString());
        EXPECT_EQ(trend_max_samples(c.x, c.mult), c.expect);
    }
}

TEST(TrendScan, SkipsDuplicatesAndTheLegacyTag)
{
    const Dict legacy{{QStringLiteral("type"), Value("TrendChart")},
                      {QStringLiteral("widget_id"), Value("old")},
                      {QStringLiteral("tag_name"), Value("Level")}};
    const WidgetWalk::Records records{
        Dict{{QStringLiteral("type"), Value("Gauge")}, {QStringLiteral("widget_id"), Value("g")}},
        Dict{{QStringLiteral("widget_id"), Value("untyped")}, {QStringLiteral("curves"), Value(List())}},
        chart(QString(), {"A"}),                   // no id
        chart(QStringLiteral("blank"), {"", ""}),  // no curve tag
        chart(QStringLiteral("c1"), {"A", "B", "A"}),
        legacy,
        chart(QStringLiteral("c2"), {"B"}),
        // A later record with the same id replaces the values, not the place.
        chart(QStringLiteral("c1"), {"C"}, Dict{{QStringLiteral("sample_interval_ms"), Value(500)}}),
    };
    const TrendScannerMap map = scan_trend_charts(records);
    ASSERT_EQ(map.charts.size(), 3u);
    EXPECT_EQ(map.charts[0].first, QStringLiteral("c1"));
    EXPECT_EQ(map.charts[0].second.curve_tags, QStringList{"C"});
    EXPECT_EQ(map.charts[0].second.sample_interval_ms, 500.0);
    EXPECT_EQ(map.charts[1].first, QStringLiteral("old"));
    EXPECT_EQ(map.charts[1].second.curve_tags, QStringList{"Level"});
    EXPECT_EQ(map.tags, (QStringList{"C", "Level", "B"}));
    EXPECT_EQ(map.charts_by_tag.value("B"), QStringList{"c2"});
}

TEST(TrendSample, NumericRule)
{
    EXPECT_EQ(trend_sample_value(Value(true)), 1.0);
    EXPECT_EQ(trend_sample_value(Value(false)), 0.0);
    EXPECT_EQ(trend_sample_value(Value(3)), 3.0);
    EXPECT_EQ(trend_sample_value(Value("12.5")), 12.5);
    EXPECT_EQ(trend_sample_value(Value("abc")), std::nullopt);
    EXPECT_EQ(trend_sample_value(Value()), std::nullopt);
    EXPECT_EQ(trend_sample_value(Value(List())), std::nullopt);
}

// Ticks every 100 ms.
struct Ticker {
    TrendSampler sampler;
    TagValueCache cache;
    double t = 1000.0;
    void tick(const TrendScannerMap& map, double early = 0.0)
    {
        sampler.tick(t - early, map, cache);
        t += 0.1;
    }
    void ticks(int n, const TrendScannerMap& map)
    {
        for (int i = 0; i < n; ++i)
            tick(map);
    }
};

TEST(TrendTick, DueRuleOnTheHundredMillisecondTick)
{
    struct Case {
        Value interval;
        double early;  // every other tick fires this much early
        std::size_t after_nine;
    };
    const std::vector<Case> cases{
        {Value(250), 0.0, 4},  // due at 0, 250, 500, 750 ms: ticks 0, 3, 5, 8
        {Value(250), 0.003, 4},
        {Value(0), 0.0, 9},
        {Value(-40), 0.0, 9},
        {Value(300), 0.004, 3},  // a whole number of ticks is not delayed when early
        {Value(200), 0.004, 5},
        {Value("fast"), 0.0, 4},  // no number: the default 250 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval.repr().toStdString() + " early " + std::to_string(c.early));
        Ticker k;
        k.cache.set("T", Value(1.5));
        const TrendScannerMap map =
            scan_trend_charts({chart("c", {"T"}, Dict{{QStringLiteral("sample_interval_ms"), c.interval}})});
        for (int i = 0; i < 9; ++i)
            k.tick(map, (i % 2) ? c.early : 0.0);
        EXPECT_EQ(samples(k.sampler, "c", "T").size(), c.after_nine);
        EXPECT_EQ(k.sampler.entries().value("c").seq, std::int64_t(c.after_nine));
    }
}

// Over a minute of ticks a chart samples as often as its interval says, not
// at the interval rounded up to whole ticks; after a stall it samples once
// and goes on at its cadence, with no burst of the due times it missed.
TEST(TrendTick, TheIntervalsCadenceHoldsOnAverageAndAStallCausesNoBurst)
{
    for (const double interval : {250.0, 150.0, 350.0, 1000.0}) {
        SCOPED_TRACE(interval);
        Ticker k;
        k.cache.set("T", Value(1.0));
        const TrendScannerMap map =
            scan_trend_charts({chart("c", {"T"}, Dict{{QStringLiteral("sample_interval_ms"), Value(interval)}})});
        k.ticks(600, map);
        EXPECT_NEAR(double(samples(k.sampler, "c", "T").size()), 60.0 / (interval / 1000.0), 1.0);
    }

    Ticker k;
    k.cache.set("T", Value(1.0));
    const TrendScannerMap map = scan_trend_charts({chart("c", {"T"}, Dict())});  // 250 ms
    k.ticks(11, map);  // 0 to 1.0 s: due at 0, 250, ... 1000 ms
    const std::int64_t before = k.sampler.entries().value("c").seq;
    EXPECT_EQ(before, 5);
    k.t += 5.0;  // the ticks stall for 5 s
    std::vector<std::int64_t> seq;
    for (int i = 0; i < 10; ++i) {
        k.tick(map);
        seq.push_back(k.sampler.entries().value("c").seq - before);
    }
    // Once at 6.1 s (for the due time 6.0 s), then for 6.25, 6.5, 6.75 and
    // 7.0 s at the ticks 6.3, 6.5, 6.8 and 7.0 s.
    EXPECT_EQ(seq, (std::vector<std::int64_t>{1, 1, 2, 2, 3, 3, 3, 4, 4, 5}));
}

TEST(TrendTick, SharedBuffersUnusableValuesAndTheCounter)
{
    Ticker k;
    const TrendScannerMap map = scan_trend_charts({chart("c", {"A", "A", "S", "X", "_seq"}, every_tick())});
    // Nothing usable: the entry exists and the counter does not move.
    k.cache.set("X", Value("abc"));
    k.ticks(1, map);
    ASSERT_TRUE(k.sampler.entries().contains("c"));
    EXPECT_EQ(k.sampler.entries().value("c").seq, 0);
    EXPECT_TRUE(k.sampler.entries().value("c").buffers.isEmpty());

    k.cache.set("A", Value(true));
    k.cache.set("S", Value("12.5"));
    k.cache.set("_seq", Value(7));  // an ordinary curve tag
    k.ticks(2, map);
    EXPECT_EQ(samples(k.sampler, "c", "A"), (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(samples(k.sampler, "c", "S"), (std::vector<double>{12.5, 12.5}));
    EXPECT_EQ(samples(k.sampler, "c", "_seq"), (std::vector<double>{7.0, 7.0}));
    EXPECT_FALSE(k.sampler.entries().value("c").buffers.contains("X"));
    EXPECT_EQ(k.sampler.entries().value("c").seq, 2);

    // A cleared entry starts its counter again.
    k.sampler.clear_entry("c");
    k.ticks(1, map);
    EXPECT_EQ(k.sampler.entries().value("c").seq, 1);
}

TEST(TrendTick, CapacityChangesKeepOrder)
{
    Ticker k;
    auto map_with = [](int x) {
        return scan_trend_charts({chart("c", {"T"}, every_tick(Dict{{QStringLiteral("x_samples"), Value(x)}}))});
    };
    const TrendScannerMap small = map_with(200), big = map_with(600);
    for (int i = 0; i < 450; ++i) {
        k.cache.set("T", Value(i));
        k.tick(small);
    }
    std::vector<double> s = samples(k.sampler, "c", "T");
    ASSERT_EQ(s.size(), 400u);
    EXPECT_EQ(s.front(), 50.0);
    for (int i = 450; i < 1100; ++i) {
        k.cache.set("T", Value(i));
        k.tick(big);
    }
    s = samples(k.sampler, "c", "T");
    ASSERT_EQ(s.size(), 1000u);
    EXPECT_EQ(s.front(), 100.0);
    k.cache.set("T", Value(1100));
    k.tick(small);
    s = samples(k.sampler, "c", "T");
    ASSERT_EQ(s.size(), 400u);
    EXPECT_EQ(s.front(), 701.0);
    EXPECT_EQ(s.back(), 1100.0);
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));

    // x_samples 1 with multiplier 1.0 keeps two.
    const TrendScannerMap tiny = scan_trend_charts({chart(
        "t", {"T"},
        every_tick(Dict{{QStringLiteral("x_samples"), Value(1)}, {QStringLiteral("history_multiplier"), Value(1.0)}}))});
    k.ticks(5, tiny);
    EXPECT_EQ(samples(k.sampler, "t", "T").size(), 2u);
}

// The session part over a real session with an injected clock.
class BackgroundTrendsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectDocument doc = blank_project(List());
        auto holder = [](const char* key, int id, const Dict& widget) {
            return Value(Dict{{QString::fromLatin1(key), Value(id)},
                              {QStringLiteral("canvas"),
                               Value(Dict{{QStringLiteral("widgets"), Value(List{Value(widget)})}})}});
        };
        doc.set(u"screens", Value(List{holder("screen_id", 1, chart("shown", {"A"})),
                                       holder("screen_id", 2, chart("hidden", {"B"}))}));
        doc.set(u"masters", Value(List{holder("master_id", 1, chart("master", {"A"}))}));
        doc.set(u"dialogs", Value(List{holder("dialog_id", 1, chart("popup", {"B"}))}));
        ProjectSessionOptions options;
        options.clock = clock;
        session = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        part = &BackgroundTrends::attach_to(*session);
    }
    void tick()
    {
        part->on_trend_tick();
        clock->advance_seconds(0.1);
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ProjectSession> session;
    BackgroundTrends* part = nullptr;
};

TEST_F(BackgroundTrendsTest, EveryChartOfTheProjectIsSampledAndRunEntryStartsAfresh)
{
    EXPECT_EQ(session->part<TrendStore>(), part);
    session->tag_cache().set("A", Value(1));
    session->tag_cache().set("B", Value(2));
    part->run_starting(*session);
    for (int i = 0; i < 3; ++i)
        tick();
    ASSERT_EQ(part->trend_entries().size(), 4);
    for (const char* id : {"shown", "hidden", "master", "popup"})
        EXPECT_EQ(part->trend_entries().value(id).seq, 1) << id;
    tick();
    EXPECT_EQ(part->trend_entries().value("hidden").seq, 2);

    // Leaving Run mode keeps the samples; entering again empties them.
    part->run_stopping(*session);
    EXPECT_EQ(part->trend_entries().size(), 4);
    part->run_starting(*session);
    EXPECT_TRUE(part->trend_entries().isEmpty());
    part->run_stopping(*session);
}

TEST_F(BackgroundTrendsTest, TheMapFollowsTheWalkAndFeedsTheSubscription)
{
    const QStringList service = session->connections().subscriptions().service_tags();
    EXPECT_TRUE(service.contains("A") && service.contains("B"));
    part->scanner_map();
    const std::uint64_t built = session->widget_walk().generation();
    part->scanner_map();
    EXPECT_EQ(session->widget_walk().generation(), built);

    // A chart added to a stored screen is seen once the walk is discarded.
    const Dict screen = session->document().screens()[1].as_dict();
    screen.get(u"canvas").as_dict().get(u"widgets").as_list().append(Value(chart("more", {"C"})));
    EXPECT_EQ(part->scanner_map().charts.size(), 4u);
    session->widget_walk().discard();
    EXPECT_EQ(part->scanner_map().charts.size(), 5u);
    EXPECT_TRUE(part->scanner_map().tags.contains("C"));
}

}  // namespace
}  // namespace hmi
