// Runtime start to the first Run-mode frame for a 200-screen, 20,000-tag
// project, through the runtime's own start (start_runtime_window): the
// project file read on a worker while the window is built, the project
// opened in the window, the window shown, Run mode entered on the event
// loop's first turn as the runtime enters it (the Simulator connects as main
// PLC), and the events sent until the Run-mode canvas has painted. Beside
// it, in the same run: reading and parsing the same project file alone (the
// floor of any start). Each figure is the median of several runs; beside
// the ratio of the medians, the median and range of each round's start over
// the parse timed in the same round. The GUI thread's own processor time in
// each phase is printed beside the phases' clock times: on a shared machine
// the clock counts the time the threads wait for a core, the processor time
// only the work, so it shows what a change of the start's own work saves.
#include "bench_timing.h"

#include "core/background_release.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "runtime/prepared_project.h"
#include "shell/app_setup.h"
#include "shell/feature_modules.h"
#include "shell/main_window.h"
#include "shell/runtime_start.h"
#include "widgets/base/canvas.h"

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace hmi;
using BenchClock = bench::Clock;
using bench::median;
using bench::ms_since;

constexpr int kScreens = 200;
constexpr int kTags = 20000;
constexpr int kWidgetsPerScreen = 40;

// RUN_ENTRY_RUNS=N runs N times (for a profile); 5 by default.
const int kRuns = qEnvironmentVariableIsSet("RUN_ENTRY_RUNS") ? qEnvironmentVariableIntValue("RUN_ENTRY_RUNS") : 5;

ProjectDocument big_project()
{
    ProjectDocument doc = blank_project(List());
    List tags;
    for (int i = 0; i < kTags; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("Tag%1").arg(i))},
                               {"data_type", Value(i % 3 ? "INT" : "BOOL")},
                               {"plc_address", Value(QStringLiteral("HR:%1").arg(40001 + i))}}));
    doc.set(u"tags", Value(tags));
    static const char* const types[] = {"Gauge", "NumericDisplay", "PushButton", "TankWidget"};
    List screens;
    for (int s = 0; s < kScreens; ++s) {
        List widgets;
        for (int i = 0; i < kWidgetsPerScreen; ++i) {
            widgets.append(Value(Dict{{"type", Value(types[i % 4])},
                                      {"widget_id", Value(QStringLiteral("w%1_%2").arg(s).arg(i))},
                                      {"x", Value(20 + (i % 8) * 90)},
                                      {"y", Value(20 + (i / 8) * 70)},
                                      {"w", Value(80)},
                                      {"h", Value(60)},
                                      {"tag_name", Value(QStringLiteral("Tag%1").arg((s * kWidgetsPerScreen + i) % kTags))}}));
        }
        screens.append(Value(Dict{{"screen_id", Value(s + 1)},
                                  {"name", Value(QStringLiteral("Screen %1").arg(s + 1))},
                                  {"canvas", Value(Dict{{"widgets", Value(widgets)}})}}));
    }
    doc.set(u"screens", Value(screens));
    return doc;
}

// Counts paint events of one widget once `armed` is set.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const bool& armed) : armed_(armed) {}
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed_ && event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    const bool& armed_;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the runtime starts: the real widget types, not placeholders.
    configure_application(app, RUNTIME_APPLICATION_NAME);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Big.hmi"));
    save_project_file(path, big_project());

    std::vector<double> parse_ms;
    // [0]: the window's styling; [1]: the scroll area's earlier sheet.
    std::vector<double> start_ms[2];
    // From the start: window built, project read (its result taken), project
    // loaded, shown, Run mode entered.
    constexpr int kPhases = 5;
    std::vector<double> phase_ms[2][kPhases];
    // The GUI thread's processor time from the start to each phase, and to
    // the first frame.
    std::vector<double> phase_cpu_ms[2][kPhases + 1];
    // Every thread's processor time from the start to each, and to the first
    // frame: beside the GUI thread's, what the read and the background
    // release take meanwhile.
    std::vector<double> phase_all_cpu_ms[2][kPhases + 1];
    // Each round's start over the parse timed just before it in that round.
    std::vector<double> round_ratio[2];
    const QString earlier_sheet = QStringLiteral("border:none; background:%1;").arg(C_CANVAS_BG);
    for (int round = 0; round < 2 * kRuns; ++round) {
        const int styling = round % 2;
        // The trees of the run before are freed on the background thread:
        // each figure starts once they are gone, as a runtime starts with
        // nothing of an earlier project to free.
        wait_released();
        BenchClock::time_point t0 = BenchClock::now();
        const ProjectLoad load = read_project_file(path);
        const double round_parse = ms_since(t0);
        if (styling == 0)
            parse_ms.push_back(round_parse);
        (void)load;

        widgets::RecordingPrompter prompter;
        double at[kPhases] = {};
        double cpu_at[kPhases] = {};
        double cpu0 = 0;
        double all_cpu_at[kPhases] = {};
        double all_cpu0 = 0;
        bool run_mode = false;
        RuntimeWindowStart start;
        start.path = path;
        start.prompter = &prompter;
        start.on_phase = [&](RuntimeStartPhase phase) {
            at[int(phase)] = ms_since(t0);
            cpu_at[int(phase)] = bench::cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0;
            all_cpu_at[int(phase)] = bench::cpu_ms() - all_cpu0;
            if (phase == RuntimeStartPhase::WindowBuilt && styling == 1) {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* built = qobject_cast<MainWindow*>(top))
                        built->_scroll->setStyleSheet(earlier_sheet);
                }
            }
            if (phase == RuntimeStartPhase::RunModeEntered)
                run_mode = true;
        };
        wait_released();
        t0 = BenchClock::now();
        cpu0 = bench::cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        all_cpu0 = bench::cpu_ms();
        std::unique_ptr<MainWindow> window = start_runtime_window(app, std::move(start));
        if (!window) {
            std::fprintf(stderr, "the project failed to load\n");
            return 1;
        }
        if (styling == 1 && window->_scroll->styleSheet() != earlier_sheet) {
            std::fprintf(stderr, "the earlier sheet was not put back\n");
            return 1;
        }
        PaintWatch watch(run_mode);
        window->_canvas->installEventFilter(&watch);
        while (watch.paints == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        start_ms[styling].push_back(ms_since(t0));
        phase_cpu_ms[styling][kPhases].push_back(bench::cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0);
        phase_all_cpu_ms[styling][kPhases].push_back(bench::cpu_ms() - all_cpu0);
        round_ratio[styling].push_back(start_ms[styling].back() / round_parse);
        for (int p = 0; p < kPhases; ++p)
            phase_ms[styling][p].push_back(at[p]);
        for (int p = 0; p < kPhases; ++p)
            phase_cpu_ms[styling][p].push_back(cpu_at[p]);
        for (int p = 0; p < kPhases; ++p)
            phase_all_cpu_ms[styling][p].push_back(all_cpu_at[p]);
        window->_canvas->removeEventFilter(&watch);
        window->_runtime_mode = false;  // leaving must not close mid-run
        window->_act_edit->setChecked(false);
        window.reset();
    }
    const double parse = median(parse_ms);
    std::printf("project: %d screens, %d tags, %d widgets per screen\n", kScreens, kTags, kWidgetsPerScreen);
    std::printf("read and parse the project file:   %8.1f ms\n", parse);
    static const char* const rows[] = {"", " (earlier scroll-area sheet)"};
    for (int styling = 0; styling < 2; ++styling) {
        const bench::Spread start = bench::spread(start_ms[styling]);
        std::printf("start to the first Run-mode frame%s: %8.1f ms  (%.2fx the parse; runs %.1f-%.1f ms)\n",
                    rows[styling], start.median, start.median / parse, start.lo, start.hi);
        const bench::Spread ratio = bench::spread(round_ratio[styling]);
        std::printf("  each round over its own parse: %.2fx [%.2f-%.2f]\n", ratio.median, ratio.lo, ratio.hi);
        std::printf("  of which, from the start: window built %.1f ms, project read %.1f ms, project loaded %.1f ms, "
                    "shown %.1f ms, Run mode entered %.1f ms\n",
                    median(phase_ms[styling][0]), median(phase_ms[styling][1]), median(phase_ms[styling][2]),
                    median(phase_ms[styling][3]), median(phase_ms[styling][4]));
        std::printf("  GUI thread's processor time to each: %.1f, %.1f, %.1f, %.1f, %.1f ms; to the first frame %.1f ms\n",
                    median(phase_cpu_ms[styling][0]), median(phase_cpu_ms[styling][1]),
                    median(phase_cpu_ms[styling][2]), median(phase_cpu_ms[styling][3]),
                    median(phase_cpu_ms[styling][4]), median(phase_cpu_ms[styling][5]));
        std::printf("  every thread's processor time to each: %.1f, %.1f, %.1f, %.1f, %.1f ms; to the first frame %.1f ms\n",
                    median(phase_all_cpu_ms[styling][0]), median(phase_all_cpu_ms[styling][1]),
                    median(phase_all_cpu_ms[styling][2]), median(phase_all_cpu_ms[styling][3]),
                    median(phase_all_cpu_ms[styling][4]), median(phase_all_cpu_ms[styling][5]));
    }

    // The read the start waits on, alone: the worker's whole job (the parse,
    // the tag routes, the tag cache's links), beside the parse in alternating
    // rounds, and the part after the parse on the parsed tag list.
    const std::shared_ptr<const ProjectSections> sections = project_sections_of(make_feature_modules());
    std::vector<double> bare_ms, worker_ms, routes_ms, links_ms;
    for (int round = 0; round < 2 * kRuns; ++round) {
        wait_released();
        BenchClock::time_point t0 = BenchClock::now();
        if (round % 2 == 0) {
            const ProjectLoad load = read_project_file(path);
            bare_ms.push_back(ms_since(t0));
            t0 = BenchClock::now();
            const TagRoutes routes(load.document.tags());
            routes_ms.push_back(ms_since(t0));
            t0 = BenchClock::now();
            const TagCacheLinks links = link_tag_cache(routes);
            links_ms.push_back(ms_since(t0));
            if (links.count != std::size_t(kTags)) {
                std::fprintf(stderr, "the routes lost tags\n");
                return 1;
            }
        } else {
            const PreparedProject prepared = prepare_project_file(path, sections);
            worker_ms.push_back(ms_since(t0));
        }
    }
    bench::print_spread("read and parse (alone, beside the worker rounds)", bare_ms, "ms");
    bench::print_spread("worker read (parse, routes, cache links)", worker_ms, "ms");
    bench::print_spread("  tag routes of the parsed list", routes_ms, "ms");
    bench::print_spread("  tag cache links of those routes", links_ms, "ms");
    return 0;
}
