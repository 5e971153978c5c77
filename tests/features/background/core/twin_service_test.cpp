// The twin service on a real session and real SQLite twin files: the
// finalisers' rows, entries and output writes (with their origin), the curve
// band from the tenth eligible cycle, the leak test's calibration and pass
// or fail, the files of Run entry with their one warning, the baseline
// reset, and an off-screen twin followed from simulated tags.
#include "features/background/core/twin_service.h"

#include "core/clock.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "twin/pump_health.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace hmi {
namespace {

// Collects what the service tells the operator. It accumulates across sessions within one test, so
// a comparison with the whole list also covers the earlier runs.
struct Said {
    QStringList statuses;
    QStringList warnings;
};

// The service takes ownership of its feedback object, so the texts go to a Said owned by the
// fixture, where the test can still read them. A warning is stored as one string, title and text
// joined by "|", which the checks on the box title rely on.
class RecordingFeedback final : public TwinFeedback {
public:
    explicit RecordingFeedback(Said& said) : said_(said) {}
    void status(const QString& text, int) override { said_.statuses.append(text); }
    void warning(const QString& title, const QString& text) override { said_.warnings.append(title + "|" + text); }

private:
    Said& said_;
};

// One output write as the service handed it over, before the router sees it. The order in the list
// is the order of the writes, and the tests index into it.
struct Write {
    QString tag;
    Value value;
    WriteOrigin origin;
};

// Internal tags carry an empty PLC address, so a test can write and read them through the session
// with no controller behind them.
Dict internal_tag(const QString& name, const QString& type)
{
    return Dict{{"name", name}, {"data_type", type}, {"internal", true}, {"plc_address", QString()}};
}

// A pump-down from 1000 toward 5 with time constant `tau`, every 0.1 s.
TwinSamples pump_down(double tau, int n = 20)
{
    TwinSamples out;
    // With the default 20 points the times run from 0.0 to 1.9 s and the first pressure is exactly
    // 1000. For tau = 2 the last one is about 390, so the curve is still far above its floor when
    // it ends.
    for (int i = 0; i < n; ++i) {
        const double t = 0.1 * i;
        out.push_back({t, 5.0 + 995.0 * std::exp(-t / tau)});
    }
    return out;
}

// Five points on a straight line from 0 to 2 s, so the fitted leak slope is `slope` itself:
// ramp(0.5) gives 10, 10.25, 10.5, 10.75, 11. The slopes used in this file keep each point exact
// in binary, which matters for the case that sits right on the reject limit.
TwinSamples ramp(double slope, double start = 10.0)
{
    TwinSamples out;
    for (int i = 0; i < 5; ++i)
        out.push_back({0.5 * i, start + slope * 0.5 * i});
    return out;
}

// Members are destroyed in reverse order, so dir_, declared first, goes last and the folder
// outlives the session working in it.
class TwinFinalise : public ::testing::Test {
protected:
    // Builds a project whose first screen holds `widgets`, opens a session on it and attaches the
    // service. It may be called again in one test: the old session is replaced and service_ is set
    // anew, while said_, writes_ and the clock carry over. A `file` of nullopt stands for a
    // project that was never saved.
    void start(List widgets, std::optional<QString> file, List tags = {})
    {
        ProjectDocument doc = blank_project(tags);
        doc.screens()[0].as_dict().set("canvas", Dict{{"widgets", widgets}});
        ProjectSessionOptions options;
        options.file_path = std::move(file);
        // The session shares the fixture's clock, so time moves on just when a test advances it.
        options.clock = clock_;
        session_ = std::make_unique<ProjectSession>(std::move(doc), std::move(options));
        service_ = &TwinService::attach_to(*session_, std::make_unique<RecordingFeedback>(said_));
        service_->set_output_write([this](const QString& tag, const Value& value, WriteOrigin origin) {
            // Recorded first and then passed on to the router, so a test can check both the write
            // and the value that reaches the tag cache.
            writes_.push_back({tag, value, origin});
            session_->router().write(tag, value, origin);
        });
    }
    // The test writes no such file; the path gives the twin databases their folder and the "Line3"
    // prefix.
    QString project() const { return dir_.filePath("Line3.hmi"); }

    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::unique_ptr<ProjectSession> session_;
    TwinService* service_ = nullptr;
    Said said_;
    std::vector<Write> writes_;
};

// Each output has a tag except the temperature, whose blank tag name must lead to no write. No
// p_ultimate is set, so the fallback floor applies.
Dict pump_twin()
{
    return Dict{{"type", Value("DigitalTwinWidget")},  {"widget_id", Value("pump")},     {"label", Value("Pump")},
                {"pressure_tag", Value("P")},           {"evac_tag", Value("Evac")},     {"tau_out_tag", Value("TauOut")},
                {"current_out_tag", Value("IOut")},     {"z_tau_out_tag", Value("ZOut")}, {"temp_out_tag", Value("")}};
}

TEST_F(TwinFinalise, PumpHealthCyclesOnARealStore)
{
    start(List{Value(pump_twin())}, project());
    service_->run_starting(*session_);
    const QString path = service_->twin_db_path("pump");
    ASSERT_EQ(path, dir_.filePath("Line3_Pump_digitaltwin.db"));
    TwinStore& store = service_->store();
    const Dict cfg = pump_twin();

    // Too short a curve is dropped whole: no row, no entry and no output, so the count below still
    // starts at 1 with the next cycle.
    service_->finalize_twin_cycle("pump", cfg, path, pump_down(2.0, 3), {}, std::nullopt);
    EXPECT_FALSE(service_->twin_entry("pump")) << "three samples change nothing";
    EXPECT_EQ(store.count_cycles(path, "pump"), 0);

    // The currents 2.0 and 4.0 average to the 3.0 expected on IOut, and the temperature arrives as
    // the text "41.5" but is kept in the entry as a number.
    service_->finalize_twin_cycle("pump", cfg, path, pump_down(2.0), {2.0, 4.0}, Value("41.5"));
    ASSERT_EQ(writes_.size(), 2u) << "no z-scores without a baseline; a blank tag is skipped";
    EXPECT_EQ(writes_[0].tag, "TauOut");
    EXPECT_NEAR(writes_[0].value.to_double().value(), 2.0, 1e-6);
    EXPECT_EQ(writes_[0].origin, WriteOrigin::Logic);
    EXPECT_EQ(writes_[1].tag, "IOut");
    EXPECT_EQ(writes_[1].value, Value(3.0));
    EXPECT_EQ(writes_[1].origin, WriteOrigin::Logic);
    Dict entry = *service_->twin_entry("pump");
    EXPECT_EQ(entry.get(u"cycle_count"), Value(1));
    EXPECT_EQ(entry.get(u"temp_end"), Value(41.5));
    EXPECT_TRUE(entry.get(u"z_tau").is_null());
    EXPECT_EQ(entry.get(u"alarm"), Value(false));
    EXPECT_EQ(entry.get(u"diagnosis"), Value(""));
    EXPECT_TRUE(entry.get(u"history").as_list().empty());
    // The latest curve is stored from the first cycle on, unlike the baseline band, which has to
    // wait for enough cycles.
    EXPECT_TRUE(store.load_curve(path, "pump", "latest_test", "pumpdown"));

    // The band appears with the tenth eligible cycle, not the ninth.
    for (int i = 2; i <= 9; ++i)
        service_->finalize_twin_cycle("pump", cfg, path, pump_down(2.0 + 0.05 * i), {3.0}, std::nullopt);
    EXPECT_FALSE(store.load_curve(path, "pump", "baseline_frozen", "pumpdown"));
    // The ten time constants now run from 2.0 to 2.6 with a mean of 2.28 and a standard deviation
    // near 0.18. They are varied on purpose, since equal values would leave no spread to score
    // against.
    service_->finalize_twin_cycle("pump", cfg, path, pump_down(2.6), {3.0}, std::nullopt);
    const std::optional<Value> band = store.load_curve(path, "pump", "baseline_frozen", "pumpdown");
    ASSERT_TRUE(band);
    EXPECT_EQ(band->as_dict().get(u"std").as_list().size(), kDefaultResampleBins);
    EXPECT_EQ(store.load_curve(path, "pump", "baseline_running", "pumpdown")->as_dict().get(u"n"), Value(10));

    // Scored against the ten rows before it.
    writes_.clear();
    // A time constant of 4.0 is about 1.7 above that mean, more than nine standard deviations, so
    // the alarm is clear of any borderline. The current stays at 3.0 as in the cycles before,
    // which keeps it out of the flagged signals and leaves one.
    service_->finalize_twin_cycle("pump", cfg, path, pump_down(4.0), {3.0}, std::nullopt);
    entry = *service_->twin_entry("pump");
    EXPECT_EQ(entry.get(u"cycle_count"), Value(11));
    ASSERT_TRUE(entry.get(u"z_tau").is_number());
    EXPECT_GT(*entry.get(u"z_tau").to_double(), 2.5);
    EXPECT_EQ(entry.get(u"alarm"), Value(true));
    EXPECT_EQ(entry.get(u"flagged_signals").as_list().size(), 1);
    EXPECT_EQ(entry.get(u"history").as_list().size(), 1) << "only this cycle has a fused index";
    ASSERT_EQ(writes_.size(), 3u);
    EXPECT_EQ(writes_[2].tag, "ZOut");
    EXPECT_EQ(session_->tag_cache().value("ZOut"), writes_[2].value);

    // After a reset the entry still exists but is empty, which differs from the missing entry
    // before the first cycle. The rows and the frozen band are gone from the file as well, so the
    // next cycle begins a new baseline.
    EXPECT_TRUE(service_->reset_twin_baseline("pump", "Pump"));
    EXPECT_TRUE(service_->twin_entry("pump")->empty());
    EXPECT_EQ(store.count_cycles(path, "pump"), 0);
    EXPECT_FALSE(store.load_curve(path, "pump", "baseline_frozen", "pumpdown"));
    EXPECT_EQ(said_.statuses.last(), QString::fromUtf8("\"Pump\": baseline reset — rebuilding from the next cycle."));

    // Leaving Run mode closes off the twin's path, so a reset has no database to act on. It
    // returns false and tells the operator why.
    service_->run_stopping(*session_);
    EXPECT_FALSE(service_->reset_twin_baseline("pump", "Pump"));
    EXPECT_EQ(said_.statuses.last(),
              QString::fromUtf8("\"Pump\" has no active Digital Twin database to reset — start Run mode first."));
    EXPECT_EQ(service_->twin_db_path("pump"), QString());
}

TEST_F(TwinFinalise, LeakTestCalibratesThenPassesOrFails)
{
    // A calibration standard of 2.0 and a limit of 1.0 keep the sums simple. In this widget
    // tau_out_tag receives the z-score, not the time constant itself.
    Dict cfg{{"type", Value("LeakTestTwinWidget")}, {"widget_id", Value("leak")}, {"label", Value("Leak")},
             {"pressure_tag", Value("P")},           {"evac_tag", Value("Evac")},  {"reject_limit", Value(1.0)},
             {"calibration_std_leak_rate", Value(2.0)}, {"pass_fail_out_tag", Value("Pass")},
             {"leak_chamber_out_tag", Value("LeakC")}, {"tau_out_tag", Value("ZTau")}};
    start(List{Value(cfg)}, project());
    service_->run_starting(*session_);
    const QString path = service_->twin_db_path("leak");
    TwinStore& store = service_->store();

    // Without a calibration factor a slope cannot become a leak rate, so the row is kept with a
    // null verdict and neither entry nor output follows.
    service_->finalize_twin_leak_cycle("leak", cfg, path, ramp(0.5), {}, false);
    EXPECT_TRUE(writes_.empty()) << "no calibration yet: no output";
    EXPECT_FALSE(service_->twin_entry("leak"));
    const std::vector<Dict> uncalibrated = store.fetch_recent_leak_cycles(path, "leak");
    ASSERT_EQ(uncalibrated.size(), 1u);
    EXPECT_TRUE(uncalibrated[0].get(u"pass_fail").is_null());

    // The factor is the known leak rate over the measured slope: 2.0 / 4.0 = 0.5.
    service_->finalize_twin_leak_cycle("leak", cfg, path, ramp(4.0), ramp(-1.0), true);
    EXPECT_TRUE(writes_.empty()) << "a calibration cycle writes nothing";
    ASSERT_TRUE(store.get_calibration(path, "leak").chamber);
    EXPECT_NEAR(*store.get_calibration(path, "leak").chamber, 0.5, 1e-9);

    // Slope 2 gives exactly the limit (passes); slope 3 fails.
    service_->finalize_twin_leak_cycle("leak", cfg, path, ramp(2.0), {}, false);
    ASSERT_EQ(writes_.size(), 2u);
    EXPECT_EQ(writes_[0].tag, "Pass");
    EXPECT_EQ(writes_[0].value, Value(true));
    EXPECT_EQ(writes_[1].tag, "LeakC");
    EXPECT_EQ(writes_[1].origin, WriteOrigin::Logic);
    service_->finalize_twin_leak_cycle("leak", cfg, path, ramp(3.0), {}, false);
    // The list was not cleared after the passing hold, which left two writes, so index 2 is the
    // verdict of this one.
    EXPECT_EQ(writes_[2].value, Value(false));
    EXPECT_EQ(service_->twin_entry("leak")->get(u"pass_fail"), Value(false));

    // The pump-down of a leak test writes z-tau only once it has a baseline.
    writes_.clear();
    // The pump-down and the hold of a leak test share one entry, and each must update its own keys
    // without wiping the other's. The count of 1 is for pump-downs; the four holds before it are
    // not in it.
    service_->finalize_leak_pumpdown_cycle("leak", cfg, path, pump_down(2.0));
    EXPECT_TRUE(writes_.empty());
    const Dict entry = *service_->twin_entry("leak");
    EXPECT_EQ(entry.get(u"cycle_count"), Value(1));
    EXPECT_EQ(entry.get(u"pass_fail"), Value(false)) << "the hold's result stays";
}

TEST_F(TwinFinalise, RunEntryOpensEveryFileAndWarnsOnce)
{
    // A plain file where a folder is needed makes "plain/sub" impossible to create, so opening
    // a.db and c.db fails whatever rights the test runs with.
    QFile blocker(dir_.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto with = [](const char* id, const char* label, const QString& db) {
        Dict d{{"type", Value("DigitalTwinWidget")}, {"widget_id", Value(id)}, {"label", Value(label)},
               {"pressure_tag", Value("P")},          {"evac_tag", Value("Evac")}};
        // The key is left out, not set to an empty text, so twin B gets its file name from the
        // project and its label.
        if (!db.isEmpty())
            d.set("db_path", Value(db));
        return d;
    };
    start(List{Value(with("a", "A", dir_.filePath("plain/sub/a.db"))), Value(with("b", "B", QString())),
               Value(with("c", "C", dir_.filePath("plain/sub/c.db")))},
          project());
    service_->run_starting(*session_);
    // The good twin B sits between the two failing ones, which shows that a failure does not stop
    // the remaining files from being opened.
    ASSERT_EQ(said_.warnings.size(), 1) << "one box for every failure";
    EXPECT_TRUE(said_.warnings[0].startsWith("Digital Twin|A: Cannot open Digital Twin database at "));
    EXPECT_TRUE(said_.warnings[0].contains("\nC: Cannot open Digital Twin database at "));
    EXPECT_EQ(service_->twin_db_path("a"), QString());
    EXPECT_EQ(service_->twin_db_path("b"), dir_.filePath("Line3_B_digitaltwin.db"));
    service_->run_stopping(*session_);

    // A project never saved: the twin runs without history.
    start(List{Value(with("b", "B", QString()))}, std::nullopt);
    service_->run_starting(*session_);
    // The whole list is compared, so this also proves that the first run reported its failures as
    // a warning and put nothing in the status line.
    EXPECT_EQ(said_.statuses, QStringList{"Digital Twin \"B\" disabled: save the project first"});
    EXPECT_EQ(service_->twin_db_path("b"), QString());
}

TEST_F(TwinFinalise, AnOffScreenTwinCompletesACycleFromSimulatedTags)
{
    Dict cfg = pump_twin();
    // The bad twin comes first in the list and shares its input and output tags with the good one,
    // so a failure that spread would show.
    cfg.set("alarm_sigma", Value("not a number"));
    Dict good = pump_twin();
    good.set("widget_id", Value("good"));
    // The label goes into the database name, so a different one gives this twin its own file.
    good.set("label", Value("Good"));
    List tags{Value(internal_tag("P", "REAL")), Value(internal_tag("Evac", "BOOL")),
              Value(internal_tag("TauOut", "REAL")), Value(internal_tag("IOut", "REAL")),
              Value(internal_tag("ZOut", "REAL"))};
    start(List{}, project(), tags);
    // Both twins sit on a second screen, which is never shown.
    session_->document().screens().append(
        Value(Dict{{"screen_id", Value(2)}, {"canvas", Dict{{"widgets", List{Value(cfg), Value(good)}}}}}));
    // The walk over the widgets must be dropped after the document is edited by hand, so that the
    // next use picks up the new screen.
    session_->widget_walk().discard();
    const QStringList subscribed = session_->connections().subscriptions().service_tags();
    EXPECT_TRUE(subscribed.contains("P") && subscribed.contains("Evac")) << "twin tags join the subscription";

    service_->run_starting(*session_);
    session_->write_tag("Evac", Value(true));
    // The tick stands between the tag write and the clock step, so sample i is taken at 0.1 * i
    // seconds, the time its pressure was computed for. Swapping them would shift the curve against
    // its times.
    for (int i = 0; i < 20; ++i) {
        session_->write_tag("P", Value(5.0 + 995.0 * std::exp(-0.1 * i / 1.5)));
        service_->on_twin_tick();
        clock_->advance_seconds(0.1);
    }
    // The cycle ends on the tick that sees the evacuation tag off, so one more tick is needed
    // after this write.
    session_->write_tag("Evac", Value(false));
    service_->on_twin_tick();

    // The twin with a broken setting fails alone; the other finishes.
    EXPECT_FALSE(service_->twin_entry("pump"));
    ASSERT_TRUE(service_->twin_entry("good"));
    EXPECT_EQ(service_->twin_entry("good")->get(u"cycle_count"), Value(1));
    // Both twins write to TauOut, but just the good one got that far, and the value is the 1.5 s
    // used for the simulated curve.
    EXPECT_NEAR(session_->tag_cache().value("TauOut").to_double().value_or(0), 1.5, 1e-3);
    EXPECT_EQ(service_->store().count_cycles(service_->twin_db_path("good"), "good"), 1);
    service_->run_stopping(*session_);
}

TEST_F(TwinFinalise, AnOutputWriteThatRebuildsTheWalkLeavesTheTickSound)
{
    List tags{Value(internal_tag("P", "REAL")), Value(internal_tag("Evac", "BOOL")),
              Value(internal_tag("TauOut", "REAL")), Value(internal_tag("IOut", "REAL"))};
    Dict cfg = pump_twin();
    cfg.set("current_tag", Value("I"));
    start(List{Value(cfg)}, project(), tags);
    // As a write to the screen navigation tag does: the screen switch
    // discards the walk and subscribes the service tags again, which
    // rebuilds the twins' map in the middle of the tick's writes.
    service_->set_output_write([this](const QString& tag, const Value& value, WriteOrigin origin) {
        writes_.push_back({tag, value, origin});
        session_->widget_walk().discard();
        // After this call the twin map the tick started from has been replaced, so nothing the
        // finaliser still needs may refer into it.
        session_->connections().subscriptions().subscribe_tags({}, false);
        session_->router().write(tag, value, origin);
    });
    service_->run_starting(*session_);
    session_->write_tag("Evac", Value(true));
    for (int i = 0; i < 20; ++i) {
        session_->write_tag("P", Value(5.0 + 995.0 * std::exp(-0.1 * i / 1.5)));
        // Tag "I" is not among the project's tags, so its value goes straight into the cache.
        session_->tag_cache().set("I", Value(3.0));
        service_->on_twin_tick();
        clock_->advance_seconds(0.1);
    }
    session_->write_tag("Evac", Value(false));
    service_->on_twin_tick();
    // The rebuild happens inside the first write, so the second one, IOut, shows that the
    // finaliser went on with a valid configuration afterwards.
    ASSERT_EQ(writes_.size(), 2u);
    EXPECT_EQ(writes_[0].tag, "TauOut");
    EXPECT_EQ(writes_[1].tag, "IOut");
    EXPECT_EQ(service_->twin_entry("pump")->get(u"cycle_count"), Value(1));
    service_->run_stopping(*session_);
}

}  // namespace
}  // namespace hmi
