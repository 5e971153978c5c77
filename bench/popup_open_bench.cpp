// Popup open: an "Open Dialog" request until the popup's first frame is
// painted, for a dialog of 100 widgets, as Run mode does it: the registry
// lookup, the dialog record found, the popup window and its Run-mode canvas
// built and sized, its widgets wired, the system tags and the cached values
// of its 100 tags pushed, the window shown.
// Beside it, in the same run and on the same layout:
//   load  - the canvas load alone: a new Run-mode canvas, load_dict of the
//           layout, shown, the cached values of the same tags given to it,
//           painted.
// The difference is what the popup adds around the canvas load. Each figure
// is the median of several runs; closing and deleting are not timed.
#include "bench_shell.h"
#include "bench_widget.h"
#include "core/value.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "kit/feature_module.h"
#include "shell/popup_controller.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_tag_sink.h"
#include "widgets/base/dialog_popup.h"
#include "widgets/types/widget_types.h"

#include <QApplication>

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

constexpr int kWidgets = 100;
constexpr int kRuns = 15;

Dict layout()
{
    const List widgets = hmi::bench::widget_records(
        kWidgets, {{"StaticLabel", "Gauge", "NumericDisplay", "PushButton", "Indicator"}, 0, 10, 0, {40, 30}, {56, 34},
                   {52, 30}, Dict()});
    return Dict{{QStringLiteral("zone_w"), 20}, {QStringLiteral("zone_h"), 20}, {QStringLiteral("widgets"), widgets}};
}

void first_frame(QWidget& w)
{
    QCoreApplication::sendPostedEvents();
    w.repaint();
}

void drop_deleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    hmi::widgets::register_widget_types();

    const Dict dialog_layout = layout();
    QWidget window;  // outlives the session, as the main window does
    hmi::bench::BenchHost host;
    host.window = &window;
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"dialogs", List{Value(Dict{{QStringLiteral("dialog_id"), 1},
                                        {QStringLiteral("name"), QStringLiteral("Bench")},
                                        {QStringLiteral("width"), 600},
                                        {QStringLiteral("height"), 400},
                                        {QStringLiteral("canvas"), dialog_layout}})});
    host.session = std::make_unique<hmi::ProjectSession>(std::move(doc));
    QSet<QString> tags;
    for (int i = 0; i < kWidgets; ++i) {
        tags.insert(QStringLiteral("Tag%1").arg(i));
        host.session->router().set_cached(QStringLiteral("Tag%1").arg(i), Value(i));
    }
    window.show();

    // The canvas load alone, into a new Run-mode canvas.
    std::vector<double> load_ms;
    std::size_t loaded = 0;
    for (int i = 0; i < kRuns + 1; ++i) {
        const auto t0 = Clock::now();
        auto* canvas = new hmi::widgets::Canvas;
        canvas->set_edit_mode(false);
        canvas->load_dict(dialog_layout);
        canvas->show();
        hmi::widgets::CanvasTagSink sink(*canvas);
        host.session->_push_cached_tag_values(sink, tags);
        first_frame(*canvas);
        const double ms = ms_since(t0);
        if (i > 0)  // the first run warms caches (fonts, styles)
            load_ms.push_back(ms);
        loaded += std::size_t(canvas->widgets().size());
        delete canvas;
        drop_deleted();
    }

    // The open request through the popup registry.
    std::vector<double> open_ms;
    std::size_t opened = 0;
    {
        hmi::PopupController ctl(host);
        ctl.attach(*host.session);
        for (int i = 0; i < kRuns + 1; ++i) {
            const auto t0 = Clock::now();
            ctl.open_dialog_by_id(1);
            hmi::widgets::DialogPopup* popup = ctl.popup(1);
            first_frame(*popup);
            const double ms = ms_since(t0);
            if (i > 0)
                open_ms.push_back(ms);
            opened += std::size_t(popup->canvas->widgets().size());
            ctl.close_all_dialogs();
            drop_deleted();
        }
    }

    const double load = median(load_ms), open = median(open_ms);
    std::printf("popup open: a dialog of %d widgets, open request to first painted frame, median of %d\n", kWidgets,
                kRuns);
    std::printf("  open request (registry, popup window, canvas, wiring, values, show) %8.2f ms\n", open);
    std::printf("  canvas load alone (new Run-mode canvas, values, painted)            %8.2f ms\n", load);
    std::printf("  ratio                                                               %8.2f x\n", open / load);
    std::printf("  (checks: %zu widgets loaded, %zu opened over the runs)\n", loaded, opened);
    return 0;
}
