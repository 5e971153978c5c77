// Screen switch: a click on a screen tab until the new screen's first frame
// is painted, on screens of 300 widgets (250 of the screen's own, 50 of its
// master template), as the designer does it: the old screen and master are
// written back, the new screen and its master laid out, the grid applied,
// the undo history started, cached values pushed, the bar marked.
// Beside it, in the same run and on the same layouts:
//   load   - the canvas load alone: load_dict of the screen and load_master
//            of its master on a shown canvas, old layers deleted, painted.
// The difference is what switching adds around the canvas load. Each figure
// is the median of several runs.
#include "bench_shell.h"
#include "bench_widget.h"
#include "core/value.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "kit/feature_module.h"
#include "shell/screen_bar.h"
#include "shell/screen_controller.h"
#include "dialogs/prompter.h"
#include "widgets/base/canvas.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using hmi::bench::Clock;
using hmi::bench::median;
using hmi::bench::ms_since;

constexpr int kScreenWidgets = 250;
constexpr int kMasterWidgets = 50;
constexpr int kRuns = 9;

Dict layout(int count, int seed, int y0)
{
    return Dict{{QStringLiteral("widgets"),
                 hmi::bench::widget_records(count, {{"StaticLabel", "Gauge", "NumericDisplay", "PushButton", "Indicator"},
                                                    seed, 25, 0, {40, y0}, {44, 26}, {40, 22}, Dict()})}};
}

// The first frame: posted events (old layers' deletion, polish, layout) and
// the paint of the canvas with its widgets.
void first_frame(QWidget& canvas)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    canvas.repaint();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const Dict screen_a = layout(kScreenWidgets, 1, 120), screen_b = layout(kScreenWidgets, 2, 120);
    const Dict master_a = layout(kMasterWidgets, 3, 30), master_b = layout(kMasterWidgets, 4, 30);

    // The canvas load alone.
    std::vector<double> load_ms;
    {
        hmi::widgets::Canvas canvas;
        canvas.show();
        canvas.load_dict(screen_a);
        canvas.load_master(master_a);
        first_frame(canvas);
        for (int i = 0; i < 2 * kRuns; ++i) {
            const bool to_b = i % 2 == 0;
            const auto t0 = Clock::now();
            canvas.load_dict(to_b ? screen_b : screen_a);
            canvas.clear_master();
            canvas.load_master(to_b ? master_b : master_a);
            first_frame(canvas);
            load_ms.push_back(ms_since(t0));
        }
    }

    // The tab click through the screen bar and the controller.
    std::vector<double> switch_ms;
    std::size_t shown = 0;
    {
        hmi::bench::BenchHost host;
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"screens",
                List{Value(Dict{{QStringLiteral("screen_id"), 1}, {QStringLiteral("name"), QStringLiteral("A")},
                                {QStringLiteral("canvas"), screen_a.deep_copy()}, {QStringLiteral("master_id"), 1}}),
                     Value(Dict{{QStringLiteral("screen_id"), 2}, {QStringLiteral("name"), QStringLiteral("B")},
                                {QStringLiteral("canvas"), screen_b.deep_copy()}, {QStringLiteral("master_id"), 2}})});
        doc.set(u"masters",
                List{Value(Dict{{QStringLiteral("master_id"), 1}, {QStringLiteral("canvas"), master_a.deep_copy()}}),
                     Value(Dict{{QStringLiteral("master_id"), 2}, {QStringLiteral("canvas"), master_b.deep_copy()}})});
        host.session = std::make_unique<hmi::ProjectSession>(std::move(doc));
        hmi::widgets::Canvas canvas;
        hmi::ScreenBar bar(nullptr, &host.prompter);
        hmi::ScreenController ctl(host);
        ctl.attach(&canvas, &bar, {});
        QObject::connect(&bar, &hmi::ScreenBar::screen_selected, &ctl, &hmi::ScreenController::switch_screen);
        canvas.show();
        ctl.show_first_screen();
        bar.refresh(host.session->document().screens(), 0);
        first_frame(canvas);
        for (int i = 0; i < 2 * kRuns; ++i) {
            const auto t0 = Clock::now();
            bar.tab_buttons()[i % 2 == 0 ? 1 : 0]->click();
            first_frame(canvas);
            switch_ms.push_back(ms_since(t0));
            shown += std::size_t(canvas.widgets().size() + canvas.master_widgets().size());
        }
    }

    const double load = median(load_ms), sw = median(switch_ms);
    std::printf("screen switch: %d screen + %d master widgets, tab click to first painted frame, median of %d\n",
                kScreenWidgets, kMasterWidgets, 2 * kRuns);
    std::printf("  tab click (write back, load, grid, undo, values, bar) %8.2f ms\n", sw);
    std::printf("  canvas load alone (screen + master, painted)          %8.2f ms\n", load);
    std::printf("  ratio                                                 %8.2f x\n", sw / load);
    std::printf("  (checks: %zu widgets shown over the runs)\n", shown);
    return 0;
}
