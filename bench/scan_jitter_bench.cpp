// The soft PLC's scan period as a user feels it: a 10 ms scan of the real
// engine through a Run-mode session (a Main routine that counts scans and
// writes 200 outputs each scan through the write path), with a Logic
// Diagnosis window shown and refreshed after every scan, on an offscreen
// QApplication, so the GUI thread also paints. For each tick the time it
// began is taken; the period jitter is |period - 10 ms|.
//
// Two timer modes, interleaved round by round in one run:
//   before - a repeating coarse QTimer (Qt's default type) whose handler runs
//            the tick and then refreshes the window inside it, as the scan
//            did before;
//   after  - the session's own scan timer (deadline-based, the window's
//            refresh coalesced to after the tick).
// Beside them, the floor: a bare loop on the same thread that does nothing
// but wait on the kernel's timer armed for the same grid (a blocking read of
// a timerfd), so what the scheduler alone costs is measured in the same run.
// Each mode runs quiet and with one CPU-bound process per core this process
// may run on (pin the bench with taskset: the hogs inherit the pinning).
// Prints, per mode and load, the median over rounds of p50 and p99, the
// range of p99 over rounds, and the largest jitter seen; and for "after" the
// periods the timer counted as overruns and the p99 of how late a tick began
// after its deadline (for the bare loop too), and per load the scan timer's
// p99 over the bare loop's, round by round: within 2x is the aim.
#include "bench_logic.h"
#include "bench_timing.h"

#include "core/value.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "logic/engine/engine.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/scan_timer.h"
#include "runtime/soft_plc_scan.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sched.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace hmi;
using Steady = bench::Clock;

constexpr int kScanMs = 10;
constexpr int kOutputs = 200;
constexpr int kRoundMs = 3000;
constexpr int kRounds = 5;
constexpr int kWarmTicks = 10;

ProjectDocument scan_project()
{
    QString source = QStringLiteral("VAR_IN_OUT n : DINT; END_VAR\nVAR_INPUT\n");
    for (int k = 0; k < kOutputs; ++k)
        source += QStringLiteral("  i_%1 : DINT;\n").arg(k);
    source += QStringLiteral("END_VAR\nVAR_OUTPUT\n");
    for (int k = 0; k < kOutputs; ++k)
        source += QStringLiteral("  o_%1 : DINT;\n").arg(k);
    source += QStringLiteral("END_VAR\nn := n + 1;\n");
    for (int k = 0; k < kOutputs; ++k)
        source += QStringLiteral("o_%1 := i_%1 + n;\n").arg(k);
    List tags;
    Dict bindings{{QStringLiteral("n"), Value(QStringLiteral("Count"))}};
    const auto add_tag = [&tags](const QString& name) {
        tags.append(Value(Dict{{QStringLiteral("name"), Value(name)},
                               {QStringLiteral("data_type"), Value(QStringLiteral("DINT"))},
                               {QStringLiteral("internal"), Value(true)},
                               {QStringLiteral("retentive"), Value(false)}}));
    };
    add_tag(QStringLiteral("Count"));
    for (int k = 0; k < kOutputs; ++k) {
        add_tag(QStringLiteral("In_%1").arg(k));
        add_tag(QStringLiteral("Out_%1").arg(k));
        bindings.set(QStringLiteral("i_%1").arg(k), Value(QStringLiteral("In_%1").arg(k)));
        bindings.set(QStringLiteral("o_%1").arg(k), Value(QStringLiteral("Out_%1").arg(k)));
    }
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", tags);
    doc.set(u"logic_routines", List{bench::routine(QStringLiteral("Main"), source, true, bindings)});
    doc.set(u"logic_scan_ms", Value(kScanMs));
    return doc;
}

// One CPU-bound process per core of this process's affinity.
class Hogs {
public:
    Hogs()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        for (int i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0)
                for (;;)
                    asm volatile("" ::: "memory");
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~Hogs()
    {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    Hogs(const Hogs&) = delete;
    Hogs& operator=(const Hogs&) = delete;
    int count() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0;  // ms
    double late_p99 = 0;               // ms after the deadline (the scan timer only)
    double overruns = 0;
};

double p99_of(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

Figures figures(const std::vector<Steady::time_point>& starts)
{
    std::vector<double> jitter;
    for (std::size_t i = kWarmTicks + 1; i < starts.size(); ++i)
        jitter.push_back(std::abs(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count() -
                                  kScanMs));
    Figures f;
    if (jitter.empty())
        return f;
    std::sort(jitter.begin(), jitter.end());
    f.p50 = jitter[jitter.size() / 2];
    f.p99 = jitter[std::min(jitter.size() - 1, jitter.size() * 99 / 100)];
    f.max = jitter.back();
    return f;
}

// The bare loop: one period after another on a grid from now, each woken by
// a blocking read of a timerfd armed for the grid point as an absolute time
// (the steady clock is the monotonic clock).
Figures bare_timerfd()
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::printf("scan_jitter: timerfd_create failed\n");
        std::exit(1);
    }
    std::vector<Steady::time_point> starts;
    std::vector<double> late;
    const Steady::time_point origin = Steady::now();
    for (int n = 1; n <= kRoundMs / kScanMs; ++n) {
        const Steady::time_point deadline = origin + std::chrono::milliseconds(kScanMs) * n;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        itimerspec spec{};
        spec.it_value.tv_sec = time_t(ns / 1'000'000'000);
        spec.it_value.tv_nsec = long(ns % 1'000'000'000);
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
        std::uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
            continue;
        starts.push_back(Steady::now());
        late.push_back(std::chrono::duration<double, std::milli>(starts.back() - deadline).count());
    }
    close(fd);
    Figures f = figures(starts);
    if (late.size() > kWarmTicks)
        f.late_p99 = p99_of(std::vector<double>(late.begin() + kWarmTicks, late.end()));
    return f;
}

class Bench {
public:
    Bench() : session_(scan_project())
    {
        window_ = std::make_unique<LogicDiagnosisDialog>(logic::LogicSnapshot(), 0.0, Dict());
        window_->show();
        if (!session_.soft_plc().enter_run_mode().isEmpty()) {
            std::printf("scan_jitter: the program did not compile\n");
            std::exit(1);
        }
        session_.logic_timer()->stop();
        // The tick's start is taken before the session's handler runs.
        ScanTimer* timer = session_.logic_timer();
        QObject::disconnect(timer, &ScanTimer::timeout, &session_, &ProjectSession::_on_logic_tick);
        QObject::connect(timer, &ScanTimer::timeout, [this, timer] {
            starts_.push_back(Steady::now());
            late_.push_back(std::chrono::duration<double, std::milli>(starts_.back() - timer->deadline()).count());
        });
        QObject::connect(timer, &ScanTimer::timeout, &session_, &ProjectSession::_on_logic_tick);
        old_timer_.setInterval(kScanMs);  // a coarse timer: Qt's default type
        QObject::connect(&old_timer_, &QTimer::timeout, [this] {
            starts_.push_back(Steady::now());
            session_._on_logic_tick();
            const Steady::time_point ticked = Steady::now();
            refresh_window();
            tick_ms.push_back(std::chrono::duration<double, std::milli>(ticked - starts_.back()).count());
            refresh_ms.push_back(bench::ms_since(ticked));
        });
    }

    Figures run(bool new_timer)
    {
        starts_.clear();
        late_.clear();
        if (new_timer) {
            view_ = session_.live_logic().subscribe([this](const std::shared_ptr<const LiveLogicState>& state) {
                window_->refresh(state->values, state->scan_ms, state->errors);
            });
            session_.logic_timer()->start(kScanMs);
        } else {
            view_.reset();
            old_timer_.start();
        }
        QEventLoop loop;
        QTimer::singleShot(kRoundMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double overruns = double(session_.logic_timer()->overruns());
        session_.logic_timer()->stop();
        old_timer_.stop();
        QCoreApplication::sendPostedEvents();
        Figures f = figures(starts_);
        f.overruns = new_timer ? overruns : 0;
        if (late_.size() > kWarmTicks)
            f.late_p99 = p99_of(std::vector<double>(late_.begin() + kWarmTicks, late_.end()));
        return f;
    }

    // How long the tick and the window's refresh took (the "before" mode).
    std::vector<double> tick_ms, refresh_ms;

    double count() const { return session_.tag_cache().value(QStringLiteral("Count")).to_double().value_or(0); }

private:
    void refresh_window()
    {
        const std::shared_ptr<const LiveLogicState> state = session_.live_logic().current();
        window_->refresh(state->values, state->scan_ms, state->errors);
    }

    ProjectSession session_;
    std::unique_ptr<LogicDiagnosisDialog> window_;
    QTimer old_timer_;
    LiveLogicSubscription view_;
    std::vector<Steady::time_point> starts_;
    std::vector<double> late_;
};

void report(const char* name, const std::vector<Figures>& rounds, bool late)
{
    std::vector<double> p50, p99, late_p99;
    double max = 0, overruns = 0;
    for (const Figures& f : rounds) {
        p50.push_back(f.p50);
        p99.push_back(f.p99);
        late_p99.push_back(f.late_p99);
        max = std::max(max, f.max);
        overruns += f.overruns;
    }
    std::printf("  %-22s p50 %6.3f ms   p99 %6.3f ms [%6.3f-%6.3f]   max %6.3f ms", name, bench::median(p50),
                bench::median(p99), *std::min_element(p99.begin(), p99.end()),
                *std::max_element(p99.begin(), p99.end()), max);
    if (late)
        std::printf("   overruns %4.0f   late p99 %6.3f ms", overruns, bench::median(late_p99));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Bench bench;
    // Per load (quiet, then hogs): before, after, the bare loop.
    std::vector<Figures> rows[6];
    int hogs = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Alternating order, so no mode always follows another.
        for (int i = 0; i < 6; ++i) {
            const int row = (round % 2 == 0) ? i : 5 - i;
            const bool hog = row >= 3;
            const int mode = row % 3;
            std::optional<Hogs> load;
            if (hog) {
                load.emplace();
                hogs = load->count();
            }
            rows[row].push_back(mode == 2 ? bare_timerfd() : bench.run(mode == 1));
        }
    }
    std::printf("scan_jitter: %d ms scan, %d outputs written per scan, Logic Diagnosis shown; %d rounds of %d ms, "
                "medians over rounds [p99 range]\n",
                kScanMs, kOutputs, kRounds, kRoundMs);
    if (!bench.tick_ms.empty())
        std::printf("  (one tick %.3f ms, one refresh of the window %.3f ms, medians; p99 %.3f / %.3f ms)\n",
                    bench::median(bench.tick_ms), bench::median(bench.refresh_ms), p99_of(bench.tick_ms),
                    p99_of(bench.refresh_ms));
    for (int load = 0; load < 2; ++load) {
        char with[32];
        if (load == 0)
            std::snprintf(with, sizeof with, "quiet");
        else
            std::snprintf(with, sizeof with, "%d hog%s", hogs, hogs == 1 ? "" : "s");
        char name[64];
        std::snprintf(name, sizeof name, "before, %s", with);
        report(name, rows[3 * load], false);
        std::snprintf(name, sizeof name, "after,  %s", with);
        report(name, rows[3 * load + 1], true);
        std::snprintf(name, sizeof name, "bare timerfd, %s", with);
        report(name, rows[3 * load + 2], true);
        // Round by round: the scan timer's p99 over the bare loop's nearest in time.
        std::vector<double> ratio;
        for (std::size_t r = 0; r < rows[3 * load + 1].size(); ++r)
            ratio.push_back(rows[3 * load + 1][r].p99 / std::max(rows[3 * load + 2][r].p99, 1e-3));
        std::printf("  %-22s p99 after / bare %5.1fx [%.1f-%.1f]\n", with, bench::median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    }
    if (bench.count() <= 0)
        std::printf("scan_jitter: the scan did not run\n");
    return 0;
}
