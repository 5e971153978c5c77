// The twin tick on an injected clock: which values are on and which are
// samples, the edges of the evacuation and the hold, what each finished
// phase hands over, the scan and list of twins, the file name rule, the
// buffer cap and a failing finaliser that leaves the other twins alone.
#include "features/background/core/twin_tracking.h"

#include "runtime/tag_value_cache.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace hmi {
namespace {

// One record serves all three finalisers. For a hold, `samples` is the chamber curve and `part`
// the part curve; `current` and `temp` are filled for a pump cycle, and `calibration` for a hold.
struct Finished {
    QString kind;  // "cycle", "pumpdown", "hold"
    QString wid;
    QString path;
    TwinSamples samples;
    TwinSamples part;
    std::vector<double> current;
    std::optional<Value> temp;
    bool calibration = false;
};

// Stands in for the service, so the tracker is tested with no session and no database. The widget
// configuration is not recorded.
class Recorder final : public TwinFinalisers {
public:
    std::vector<Finished> finished;
    QStringList cleared;
    // Applies to the pump cycle finaliser; the two leak test finalisers ignore it.
    QString throw_for;  // a twin whose finaliser fails

    void clear_latest_curves(const QString& wid, const QString& path) override { cleared.append(wid + "@" + path); }
    void finalize_twin_cycle(const QString& wid, const Dict&, const QString& path, TwinSamples samples,
                             std::vector<double> current, std::optional<Value> temp) override
    {
        // Throws before anything is recorded, so a failed twin leaves no trace in `finished`.
        if (wid == throw_for)
            throw std::runtime_error("store failed");
        finished.push_back({"cycle", wid, path, std::move(samples), {}, std::move(current), std::move(temp)});
    }
    void finalize_leak_pumpdown_cycle(const QString& wid, const Dict&, const QString& path,
                                      TwinSamples samples) override
    {
        finished.push_back({"pumpdown", wid, path, std::move(samples), {}, {}, {}});
    }
    void finalize_twin_leak_cycle(const QString& wid, const Dict&, const QString& path, TwinSamples chamber,
                                  TwinSamples part, bool calibration) override
    {
        finished.push_back({"hold", wid, path, std::move(chamber), std::move(part), {}, {}, calibration});
    }
};

// The least a widget needs to be tracked: a known type, an id, a pressure tag and an evacuation
// tag. Twins built here share their tags, so one cache write drives them all.
Dict twin(const char* id, const char* type = "DigitalTwinWidget")
{
    return Dict{{"type", Value(type)}, {"widget_id", Value(id)}, {"pressure_tag", Value("P")},
                {"evac_tag", Value("Evac")}};
}

TEST(TwinTrackingRules, TruthAndNumericTables)
{
    // Text is on for "1", "true" and "on" in any case, matched whole: " 1" is not trimmed and
    // "1.0" is not read as a number. Real numbers are on when they are not zero, so 2.5 is on.
    const struct {
        Value value;
        bool on;
    } truth[] = {{Value("TRUE"), true}, {Value("On"), true}, {Value("1"), true},   {Value(1), true},
                 {Value(2.5), true},    {Value(true), true}, {Value(" 1"), false}, {Value("1.0"), false},
                 {Value("yes"), false}, {Value(0), false},   {Value(false), false}, {Value(""), false},
                 {Value(), false}};
    for (const auto& row : truth)
        EXPECT_EQ(twin_tag_on(&row.value), row.on) << row.value.repr().toStdString();
    EXPECT_FALSE(twin_tag_on(nullptr)) << "a tag with no value yet";

    // Samples are read more freely than switches: blanks around a number are ignored, and booleans
    // count as 1 and 0. A decimal comma, an empty text or no value gives no sample at all, not a
    // zero.
    const struct {
        Value value;
        std::optional<double> sample;
    } numbers[] = {{Value("3.5e-2"), 0.035}, {Value(" 2 "), 2.0},       {Value(true), 1.0},
                   {Value(false), 0.0},      {Value(7), 7.0},           {Value("2,5"), std::nullopt},
                   {Value("abc"), std::nullopt}, {Value(""), std::nullopt}, {Value(), std::nullopt}};
    for (const auto& row : numbers)
        EXPECT_EQ(twin_sample_value(&row.value), row.sample) << row.value.repr().toStdString();
    const Value inf("inf");
    // The text "inf" is accepted as a number, so a caller cannot take a sample to be finite just
    // because there is one.
    EXPECT_TRUE(std::isinf(*twin_sample_value(&inf)));
    EXPECT_EQ(twin_sample_value(nullptr), std::nullopt);

    TagValueCache cache;
    Dict cfg = twin("w");
    // The order is the live tag, then the configured p_ultimate, then 5.0. This first call has
    // neither of the two, so it gets the 5.0.
    EXPECT_EQ(twin_effective_p_ultimate(cfg, cache), 5.0);
    cfg.set("p_ultimate_tag", Value("PU"));
    cache.set("PU", Value(0));
    EXPECT_EQ(twin_effective_p_ultimate(cfg, cache), 0.0) << "a live zero is not the fallback";
    // A live value that is not a number is passed over quietly, and the configured text "2.5" is
    // used.
    cache.set("PU", Value("n/a"));
    cfg.set("p_ultimate", Value("2.5"));
    EXPECT_EQ(twin_effective_p_ultimate(cfg, cache), 2.5);
    cfg.set("p_ultimate", Value("abc"));
    // A broken setting is an error, unlike a broken live value: it does not fall back to 5.0. The
    // tag must still hold "n/a" here, or the setting would not be looked at.
    EXPECT_THROW(twin_effective_p_ultimate(cfg, cache), std::invalid_argument);

    // With no tag configured the two switches have opposite defaults: a cycle is not a
    // calibration, but it does count for the baseline.
    EXPECT_FALSE(twin_is_calibration_cycle(cfg, cache)) << "no cycle type tag";
    EXPECT_TRUE(twin_is_baseline_active(cfg, cache)) << "no baseline tag: every cycle counts";
    cfg.set("cycle_type_tag", Value("Cal"));
    cfg.set("baseline_activated_tag", Value("Base"));
    cache.set("Cal", Value("on"));
    cache.set("Base", Value("0"));
    EXPECT_TRUE(twin_is_calibration_cycle(cfg, cache));
    EXPECT_FALSE(twin_is_baseline_active(cfg, cache)) << "the twin rule: the text 0 is off";
}

TEST(TwinTrackingTick, EdgesAndSamplesOnAnInjectedClock)
{
    Dict cfg = twin("pump");
    cfg.set("current_tag", Value("I"));
    cfg.set("temp_tag", Value("T"));
    const TwinScannerMap map = scan_digital_twins({cfg});
    const QHash<QString, QString> paths{{"pump", "/db/pump.db"}};
    TagValueCache cache;
    TwinTracker tracker;
    Recorder rec;

    cache.set("P", Value(100.0));
    tracker.tick(10.0, map, cache, paths, rec);
    // An idle tick already creates the twin's cycle state, so it can be read here although nothing
    // has started.
    EXPECT_FALSE(tracker.cycle("pump")->active) << "off: nothing";
    EXPECT_TRUE(rec.cleared.isEmpty());

    cache.set("Evac", Value("TRUE"));
    cache.set("I", Value(3.0));
    // The rising edge sets t0 = 10.5 and takes the first sample on the same tick, at time 0.0.
    tracker.tick(10.5, map, cache, paths, rec);
    EXPECT_EQ(rec.cleared, QStringList{"pump@/db/pump.db"}) << "the latest curves start over";
    // Unreadable pressure and current are both skipped on this tick, and the cycle stays open.
    cache.set("P", Value("abc"));
    cache.set("I", Value("x"));
    tracker.tick(10.6, map, cache, paths, rec);
    cache.set("P", Value("3.5e-2"));
    cache.set("I", Value(5));
    // 10.75 - 10.5 is exactly 0.25 in binary, which lets the samples be compared without a
    // tolerance. The tick at 10.6 would not allow that, but it yields no sample.
    tracker.tick(10.75, map, cache, paths, rec);
    EXPECT_TRUE(tracker.cycle("pump")->active);
    EXPECT_EQ(tracker.cycle("pump")->t0, 10.5);

    cache.set("Evac", Value(0));
    // The temperature is set for the first time together with the fall, so the value handed over
    // must have been read at the end of the cycle.
    cache.set("T", Value("41.5"));
    cache.set("P", Value(1.0));
    tracker.tick(10.9, map, cache, paths, rec);
    ASSERT_EQ(rec.finished.size(), 1u);
    // This refers into rec.finished, which may move its elements when the next cycle is added, so
    // the checks on it come before any further tick.
    const Finished& f = rec.finished[0];
    EXPECT_EQ(f.kind, "cycle");
    EXPECT_EQ(f.path, "/db/pump.db");
    EXPECT_EQ(f.samples, (TwinSamples{{0.0, 100.0}, {0.25, 0.035}})) << "a gap for abc, none at the fall";
    // Currents are kept without times, so a skipped reading just makes the list shorter: 3.0, then
    // 5.0.
    EXPECT_EQ(f.current, (std::vector<double>{3.0, 5.0}));
    EXPECT_EQ(f.temp, Value("41.5")) << "the temperature goes unconverted";
    EXPECT_TRUE(tracker.cycle("pump")->samples.empty());

    // A twin without a temperature tag, or without a file, hands none.
    cache.set("Evac", Value("on"));
    tracker.tick(11.0, map, cache, {}, rec);
    // "yes" is not an on value, so it ends the cycle like any other off.
    cache.set("Evac", Value("yes"));
    tracker.tick(11.1, map, cache, {}, rec);
    ASSERT_EQ(rec.finished.size(), 2u);
    // The finaliser is called even when the twin has no file, and gets an empty path; it has to
    // cope with that itself.
    EXPECT_EQ(rec.finished[1].path, QString());
    EXPECT_EQ(rec.finished[1].samples, (TwinSamples{{0.0, 1.0}}));
    EXPECT_EQ(rec.cleared.size(), 1) << "no file: nothing cleared";
}

TEST(TwinTrackingTick, LeakTestPhasesAreIndependent)
{
    Dict cfg = twin("leak", "LeakTestTwinWidget");
    // A tag of its own for the pump-down, with a value unlike the chamber's, shows which of the
    // two each phase reads.
    cfg.set("pumpdown_pressure_tag", Value("PD"));
    cfg.set("hold_tag", Value("Hold"));
    cfg.set("part_pressure_tag", Value("PP"));
    cfg.set("cycle_type_tag", Value("Cal"));
    const TwinScannerMap map = scan_digital_twins({cfg});
    TagValueCache cache;
    TwinTracker tracker;
    Recorder rec;
    cache.set("P", Value(10.0));
    cache.set("PD", Value(50.0));
    cache.set("PP", Value(20.0));

    cache.set("Evac", Value(true));
    tracker.tick(1.0, map, cache, {}, rec);
    cache.set("Hold", Value(true));  // the hold starts while evacuating
    // Both phases sample on this tick: the pump-down at 0.5 s after its start at 1.0, the hold at
    // 0.0 with its own start at 1.5.
    tracker.tick(1.5, map, cache, {}, rec);
    cache.set("Evac", Value(false));
    // The end of the evacuation hands over the pump-down alone. The hold goes on and takes its
    // second sample on this same tick.
    tracker.tick(2.0, map, cache, {}, rec);
    ASSERT_EQ(rec.finished.size(), 1u);
    EXPECT_EQ(rec.finished[0].kind, "pumpdown");
    EXPECT_EQ(rec.finished[0].samples, (TwinSamples{{0.0, 50.0}, {0.5, 50.0}})) << "from the pump-down tag";

    cache.set("Cal", Value("On"));  // switched during the hold: its value at the end decides
    cache.set("P", Value(11.0));
    tracker.tick(2.5, map, cache, {}, rec);
    // An empty text is off, so the hold ends at 3.0 without a fourth sample. Its three come from
    // the ticks at 1.5, 2.0 and 2.5.
    cache.set("Hold", Value(""));
    tracker.tick(3.0, map, cache, {}, rec);
    ASSERT_EQ(rec.finished.size(), 2u);
    const Finished& hold = rec.finished[1];
    EXPECT_EQ(hold.kind, "hold");
    EXPECT_EQ(hold.samples, (TwinSamples{{0.0, 10.0}, {0.5, 10.0}, {1.0, 11.0}})) << "the chamber tag, own t0";
    EXPECT_EQ(hold.part, (TwinSamples{{0.0, 20.0}, {0.5, 20.0}, {1.0, 20.0}}));
    EXPECT_TRUE(hold.calibration);
}

TEST(TwinTrackingScan, ScanListAndFileNames)
{
    Dict first = twin("a");
    first.set("label", Value("First"));
    // The same id twice, once early and once late, because the two scans below settle duplicates
    // in opposite ways.
    Dict later = twin("a");
    later.set("label", Value("Later"));
    Dict untagged{{"type", Value("LeakTestTwinWidget")}, {"widget_id", Value("b")}, {"widget_label", Value("WL")},
                  {"pressure_tag", Value("P")}};
    Dict bare{{"type", Value("DigitalTwinWidget")}, {"widget_id", Value("c")}};
    Dict other{{"type", Value("TrendChart")}, {"widget_id", Value("d")}};
    Dict nameless = twin("");
    Dict untyped = twin("e");
    untyped.remove(u"type");
    // The last three must show up in neither scan: a foreign type, an empty id and a record with
    // no type, although the latter two have both tags.
    const WidgetWalk::Records records{first, untagged, later, bare, other, nameless, untyped};

    const TwinScannerMap map = scan_digital_twins(records);
    ASSERT_EQ(map.twins.size(), 1u) << "only twins with both tags are tracked";
    EXPECT_EQ(map.find("a")->get(u"label"), Value("Later")) << "the later record wins";
    // The tags come out sorted and without repeats, whatever their order in the widget.
    EXPECT_EQ(map.tags, (QStringList{"Evac", "P"}));

    const List listed = scan_all_twin_widgets(records);
    // The list also takes twins that lack tags, in the order of the records. The label falls back
    // from `label` to `widget_label` and then to the type name, one step for each row.
    ASSERT_EQ(listed.size(), 3);
    const auto row = [&](int i, QStringView key) { return listed[i].as_dict().get(key); };
    EXPECT_EQ(row(0, u"label"), Value("First")) << "the first record wins";
    EXPECT_EQ(row(1, u"label"), Value("WL"));
    EXPECT_EQ(row(1, u"type"), Value("LeakTestTwinWidget"));
    EXPECT_EQ(row(2, u"label"), Value("DigitalTwinWidget"));
    EXPECT_EQ(row(2, u"widget_id"), Value("c"));

    QTemporaryDir dir;
    const QString project = dir.filePath("Line3.hmi");
    const QString absolute = dir.filePath("elsewhere/own.db");
    // In a derived name "#" and "/" become "_" while the space stays, and a blank or missing label
    // becomes "Digital Twin". An explicit path is trimmed and, if relative, placed beside the
    // project. With no project file a derived name is empty, but an explicit path is used as
    // given.
    const struct {
        Dict cfg;
        std::optional<QString> file;
        QString expected;
    } paths[] = {
        {Dict{{"label", Value("Pump #1/A")}}, project, dir.filePath("Line3_Pump _1_A_digitaltwin.db")},
        {Dict{{"label", Value("   ")}}, project, dir.filePath("Line3_Digital Twin_digitaltwin.db")},
        {Dict{}, project, dir.filePath("Line3_Digital Twin_digitaltwin.db")},
        {Dict{{"db_path", Value("  twin.db ")}}, project, dir.filePath("twin.db")},
        {Dict{{"db_path", Value(absolute)}}, project, absolute},
        {Dict{{"label", Value("Pump")}}, std::nullopt, QString()},
        {Dict{{"db_path", Value("twin.db")}}, std::nullopt, "twin.db"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(resolve_digital_twin_db_path(p.file, p.cfg), p.expected) << p.expected.toStdString();
}

TEST(TwinTrackingMends, BufferStopsAtItsCapAndAFailingTwinLeavesTheOthers)
{
    const TwinScannerMap map = scan_digital_twins({twin("stuck"), twin("ok")});
    TagValueCache cache;
    TwinTracker tracker;
    Recorder rec;
    rec.throw_for = "stuck";
    cache.set("P", Value(1.0));
    cache.set("Evac", Value(1));
    // Each tick with the evacuation on adds one sample, so five more ticks than the cap prove that
    // the buffer stops growing.
    const std::size_t ticks = TWIN_BUFFER_CAP + 5;
    for (std::size_t i = 0; i < ticks; ++i)
        tracker.tick(double(i) * 0.1, map, cache, {}, rec);
    EXPECT_EQ(tracker.cycle("stuck")->samples.size(), TWIN_BUFFER_CAP);
    // Reaching the cap does not end the cycle: both twins stay active until the evacuation falls,
    // and the samples kept are handed over then.
    EXPECT_TRUE(tracker.cycle("stuck")->capped);

    cache.set("Evac", Value(0));
    tracker.tick(double(ticks) * 0.1, map, cache, {}, rec);
    ASSERT_EQ(rec.finished.size(), 1u) << "the first twin's finaliser failed; the second still ends its cycle";
    EXPECT_EQ(rec.finished[0].wid, "ok");
    // The state is cleared even though the finaliser threw, and the exception does not leave
    // tick(). Otherwise the old samples would run into the twin's next cycle.
    EXPECT_FALSE(tracker.cycle("stuck")->active);
    EXPECT_TRUE(tracker.cycle("stuck")->samples.empty());
}

}  // namespace
}  // namespace hmi
