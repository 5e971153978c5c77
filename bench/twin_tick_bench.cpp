// The background twin tick: 50 twins in a 5,000-widget project, half of
// them evacuating (a pressure and a current sample per tick), beside the same
// cache lookups and appends on a prepared list; then values through the
// camera keep-running and poll-enable checks beside the same lookups on
// prepared lists (the goal: within 2x). Run by hand:
// build/release/bin/twin_tick_bench
#include "bench_timing.h"

#include "core/clock.h"
#include "core/pycompat.h"
#include "features/background/core/keep_running_gate.h"
#include "features/background/core/poll_enable_gate.h"
#include "features/background/core/twin_service.h"
#include "project/display_value_rules.h"
#include "project/project_document.h"
#include "runtime/camera_host.h"

#include <QCoreApplication>

#include <cstdio>

using namespace hmi;

namespace {

// A camera that is already running: every on value leaves it alone.
class RunningCamera final : public HostedCamera {
public:
    // The ids and tags in this class are empty strings: the timed loops reach the camera through
    // Cameras::find, which ignores the id it is given.
    QString camera_id() const override { return {}; }
    QObject* camera_object() override { return nullptr; }
    // The baseline loop starts a camera only when its status is "idle", so "live" keeps it to a
    // lookup and a string comparison.
    QString camera_status() const override { return QStringLiteral("live"); }
    bool camera_detached() const override { return true; }
    void start_camera() override {}
    void stop_camera() override {}
    void release_camera(const QString&) override {}
    QString camera_keep_running_tag() const override { return {}; }
    QString camera_trigger_tag() const override { return {}; }
    QString camera_select_tag() const override { return {}; }
};

// One camera stands behind every id, so ten camera widgets resolve to the same object and the
// lookup itself costs next to nothing on either side. The rest of the interface does nothing or
// returns an empty result.
class Cameras final : public CameraHostPart {
public:
    RunningCamera camera;
    void camera_shown(HostedCamera*) override {}
    void camera_gone(HostedCamera*) override {}
    // find is const but must hand out a mutable pointer. The cast is well defined because main
    // creates the Cameras object as non-const.
    HostedCamera* find(const QString&) const override { return const_cast<RunningCamera*>(&camera); }
    bool detach(HostedCamera*) override { return false; }
    HostedCamera* take_detached(const QString&) override { return nullptr; }
    void forget_detached(const QString&) override {}
    std::vector<HostedCamera*> detached() const override { return {}; }
    std::vector<DetachedCameraTags> detached_tags() const override { return {}; }
    HostedCamera* cold_start(const Dict&) override { return nullptr; }
    bool release(const QString&) override { return false; }
    void release_all() override {}
    std::optional<Value> cached_value(const QString&) const override { return std::nullopt; }
    void write_tag(const QString&, const Value&, WriteOrigin) override {}
};

// Drops status lines and warnings, so no message output is counted in the timed ticks.
class Quiet final : public TwinFeedback {
public:
    void status(const QString&, int) override {}
    void warning(const QString&, const QString&) override {}
};

}  // namespace

// Builds the project, fills the tag cache, attaches the parts and starts the service, all before
// the first clock reading. Each of the five rounds then times four loops: the twin tick, its
// baseline, the gate checks and their baseline.
int main(int argc, char** argv)
{
    // main never calls exec(); the ticks are direct calls from the timed loop.
    QCoreApplication app(argc, argv);
    ProjectDocument doc = blank_project(List());
    List screens;
    int twins = 0, cameras = 0;
    for (int s = 0; s < 50; ++s) {
        List widgets;
        // 50 screens of 100 widgets give the 5,000. Widget 0 of every screen becomes a twin,
        // widget 1 of the first ten screens a camera, and the rest stay gauges.
        for (int i = 0; i < 100; ++i) {
            Dict w{{QStringLiteral("type"), Value("Gauge")},
                   {QStringLiteral("widget_id"), Value(QStringLiteral("w%1_%2").arg(s).arg(i))},
                   {QStringLiteral("tag_name"), Value(QStringLiteral("G%1").arg(i))}};
            if (i == 0) {
                w.set(QStringLiteral("type"), Value("DigitalTwinWidget"));
                // Each twin has its own three tags, numbered by the running count: the twin on the
                // fourth screen reads E3, P3 and I3.
                w.set(QStringLiteral("evac_tag"), Value(QStringLiteral("E%1").arg(twins)));
                w.set(QStringLiteral("pressure_tag"), Value(QStringLiteral("P%1").arg(twins)));
                w.set(QStringLiteral("current_tag"), Value(QStringLiteral("I%1").arg(twins)));
                ++twins;
            } else if (i == 1 && cameras < 10) {
                w.set(QStringLiteral("type"), Value("CameraWidget"));
                w.set(QStringLiteral("keep_running_tag"), Value(QStringLiteral("K%1").arg(cameras)));
                ++cameras;
            }
            widgets.append(Value(w));
        }
        screens.append(Value(Dict{{QStringLiteral("screen_id"), Value(s + 1)},
                                  {QStringLiteral("canvas"), Value(Dict{{QStringLiteral("widgets"), Value(widgets)}})}}));
    }
    doc.set(u"screens", Value(screens));
    List devices;
    // Twenty devices share ten enable tags, the same K0 to K9 the cameras use: K3 gates d3 and
    // d13, so one value reaches a camera and two devices.
    for (int d = 0; d < 20; ++d)
        devices.append(Value(Dict{{QStringLiteral("device_id"), Value(QStringLiteral("d%1").arg(d))},
                                  {QStringLiteral("protocol"), Value("modbus_tcp")},
                                  {QStringLiteral("poll_enable_tag"), Value(QStringLiteral("K%1").arg(d % 10))}}));
    doc.set(u"device_io_modules", Value(devices));
    // The session shares this clock, and time on it moves only when the loop below advances it.
    auto clock = std::make_shared<ManualClock>();
    ProjectSessionOptions options;
    options.clock = clock;
    ProjectSession session(std::move(doc), std::move(options));
    for (int t = 0; t < twins; ++t) {
        // Even twins are on, so 25 of the 50 evacuate. Pressure and current are set for all of
        // them, because the baseline loop dereferences those two lookups without a null check.
        session.tag_cache().set(QStringLiteral("E%1").arg(t), Value(t % 2 == 0));
        session.tag_cache().set(QStringLiteral("P%1").arg(t), Value(100.0 + t));
        session.tag_cache().set(QStringLiteral("I%1").arg(t), Value(3.0));
    }
    // The cameras go in before the keep-running gate is attached, and the host pointer for the
    // baseline is fetched from this same part later.
    session.attach<CameraHostPart>(std::make_unique<Cameras>());
    TwinService& service = TwinService::attach_to(session, std::make_unique<Quiet>());
    KeepRunningGate& keep = KeepRunningGate::attach_to(session);
    PollEnableGate& gates = PollEnableGate::attach_to(session);
    session.set_run_mode(true);
    service.run_starting(session);

    constexpr int ticks = 2000;
    std::vector<double> tick_runs, base_runs, gate_runs, gate_base_runs;
    // Copied once before timing, so the baseline pays nothing for finding the twins among the
    // widgets.
    const TwinScannerMap prepared = *service.scanner_map();
    // What the baseline keeps for one twin: its tag names, already turned to text, and the two
    // lists it appends to.
    struct Plain {
        QString evac, pressure, current;
        std::vector<std::pair<double, double>> samples;
        std::vector<double> currents;
    };
    // The same values through both checks: every camera and gate tag, on.
    QStringList gate_tags;
    for (int k = 0; k < 10; ++k)
        gate_tags.append(QStringLiteral("K%1").arg(k));
    const Value on(true);
    const KeepRunningMap cams = *keep.scanner_map();
    QHash<QString, QStringList> devices_by_tag;
    // Turns the gate list round into tag to device ids, so the baseline finds the devices of a
    // value with one hash lookup.
    for (const PollGate& g : gates.gates())
        devices_by_tag[g.tag].append(g.device_id);
    CameraHost* host = session.part<CameraHostPart>();

    for (int round = 0; round < 5; ++round) {
        auto t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            service.on_twin_tick();
            // 0.1 s a tick makes 200 s of simulated time a round. The call sits inside the timed
            // span, so its small cost is part of the tick figure.
            clock->advance_seconds(0.1);
        }
        // Nanoseconds for one tick over all 50 twins, not for one twin.
        tick_runs.push_back(bench::ns_since(t0) / ticks);

        // Rebuilt each round, outside the timed span. Lists kept from an earlier round would
        // already have their capacity, and their appends would look cheaper.
        std::vector<Plain> plain;
        for (const auto& [id, cfg] : prepared.twins)
            plain.push_back({cfg.get(u"evac_tag").to_text(), cfg.get(u"pressure_tag").to_text(),
                             cfg.get(u"current_tag").to_text(), {}, {}});
        t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            for (Plain& p : plain) {
                const Value* e = session.tag_cache().find(p.evac);
                // A missing or off evacuation tag skips the twin, which leaves 25 twins and 50
                // appends a tick.
                if (!e || !is_on(*e))
                    continue;
                // The sample time 0.1 * i follows the same step as the manual clock. A value that
                // gives no number is not appended.
                if (const auto v = display_number(*session.tag_cache().find(p.pressure)))
                    p.samples.emplace_back(0.1 * i, *v);
                if (const auto c = display_number(*session.tag_cache().find(p.current)))
                    p.currents.push_back(*c);
            }
        }
        base_runs.push_back(bench::ns_since(t0) / ticks);
        bench::clobber(&plain);

        t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            for (const QString& tag : gate_tags) {
                keep.on_tag_value(tag, on);
                gates.on_tag_value(tag, on);
            }
        }
        // One pass sends ten values through both gates, so this is the cost of all ten, matching
        // the label printed below.
        gate_runs.push_back(bench::ns_since(t0) / ticks);

        t0 = bench::Clock::now();
        for (int i = 0; i < ticks; ++i) {
            for (const QString& tag : gate_tags) {
                const bool wanted = on.truthy();
                // by_tag yields indexes into cams.cameras, whose first member is the id handed to
                // the host.
                for (std::size_t c : cams.by_tag.value(tag)) {
                    HostedCamera* cam = host->find(cams.cameras[c].first);
                    if (wanted && cam->camera_status() == QLatin1String("idle"))
                        cam->start_camera();
                }
                // With the value on, each pass makes 20 calls that set paused to false, two
                // devices for each of the ten tags.
                for (const QString& id : devices_by_tag.value(tag))
                    session.devices().set_polling_paused(id, !wanted);
            }
        }
        gate_base_runs.push_back(bench::ns_since(t0) / ticks);
    }
    // Prints a pair of lines. The ratio is median over median, not the median of per-round ratios,
    // so one disturbed round moves it little.
    const auto show = [](const char* what, const std::vector<double>& runs, const std::vector<double>& base) {
        const bench::Spread a = bench::spread(runs), b = bench::spread(base);
        std::printf("%-44s %8.0f ns (spread %.0f-%.0f)\n", what, bench::median(runs), a.lo, a.hi);
        std::printf("%-44s %8.0f ns (spread %.0f-%.0f)  ratio %.2f, goal <= 2\n", "  prepared list baseline:",
                    bench::median(base), b.lo, b.hi, bench::median(runs) / bench::median(base));
    };
    show("twin tick (50 twins in 5,000 widgets):", tick_runs, base_runs);
    show("10 values through camera + gate checks:", gate_runs, gate_base_runs);
    // Pairs with run_starting above and comes after all timing, so stopping costs nothing in the
    // figures.
    service.run_stopping(session);
    return 0;
}
