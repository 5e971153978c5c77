// What the sequence live view costs per scan: refresh_live of a 100-step
// sequence whose steps take their times from tags, fed the soft PLC's own
// snapshots, once with the active step moving every scan and once with
// nothing changing, beside painting the same cards and badges with the
// states set directly (the badges, the highlight and the status text given,
// nothing decided). Interleaved rounds of one run, medians of the per-scan
// time, pending paints flushed inside each timed scan, and the same-run
// ratios. Also counts the paint events of the status label and of the whole
// view over the steady run: a scan that changes nothing must repaint
// nothing.
//
// Figures (Release, taskset 2-4 on a machine loaded by other builds, three
// runs): step moving 1.27-1.31x (about 1.7 ms against 1.35 ms per scan, most
// of both the repaint of the two cards); nothing changing 1.06-1.08x (about
// 80 us against 75 us); 0 status text changes over 1000 unchanged scans.
// Counting paints instead, with a position hint for every variable read
// (Release, taskset 2-4, loaded machine, two runs): step moving 1.28-1.29x
// (1.67-1.84 ms against 1.30-1.44 ms); nothing changing 1.06x (78-80 us
// against 74-76 us); 0 paints of the status label and of the whole view
// over 1000 unchanged scans.
#include "bench_timing.h"
#include "core/value.h"
#include "dialogs/prompter.h"
#include "features/sequence/ui/sequence_live_view.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/engine/engine.h"
#include "logic/sequence/sequence_live.h"
#include "logic/sequence/sequence_record.h"
#include "runtime/live_logic.h"
#include "widgets/sequence/sequence_canvas.h"

#include "logic/engine/engine_fixture.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace hmi;
using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;
using bench::ns_since;

constexpr int kSteps = 100;
constexpr int kRounds = 201;
constexpr int kScansPerRound = 50;

struct Fixture {
    Dict sequence;
    QHash<QString, Value> tags;
    logic::LogicEngine engine;
    logic::test::TagStore store;
    std::vector<std::shared_ptr<LiveLogicState>> moving;  // one per step
    std::shared_ptr<LiveLogicState> steady;
    std::vector<QString> status_of;                      // the status text per step index

    Fixture()
    {
        sequence = Dict{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill Line"_s}, {u"steps"_s, List()}};
        for (int i = 0; i < kSteps; ++i) {
            Dict s = seq::append_new_step(sequence);
            const QString n = QString::number((i + 1) * 10);
            s.set(u"time_tag"_s, Value(u"Time_"_s + n));
            s.set(u"timeout_tag"_s, Value(u"TimeOut_"_s + n));
            s.set(u"timeout_next_step"_s, Value((i + 2) * 10 > kSteps * 10 ? 10 : (i + 2) * 10));
            tags.insert(u"Time_"_s + n, Value(1.5));
            tags.insert(u"TimeOut_"_s + n, Value(u"30"_s));
        }
        const logic::codegen::GeneratedRoutine r = logic::codegen::generate_sequence_st(sequence);
        std::vector<std::pair<QString, QString>> bindings;
        for (const auto& [local, tag] : r.var_bindings.entries())
            bindings.emplace_back(local, tag.as_string());
        engine.load(List{logic::test::routine(u"Seq"_s, r.source, true, bindings)}, List());
        for (auto it = tags.cbegin(); it != tags.cend(); ++it)
            store.values.insert(it.key(), Value(1.5));
        engine.tick(store);
        engine.tick(store);
        const seq::LiveNames names = seq::live_names(Value(sequence));
        const logic::LogicSnapshot base = engine.snapshot();
        for (int i = 0; i < kSteps; ++i) {
            std::vector<std::pair<QString, logic::StValue>> entries = base.entries();
            for (auto& [name, v] : entries)
                if (name == names.step)
                    v = logic::StValue::from_int((i + 1) * 10);
            auto st = std::make_shared<LiveLogicState>();
            st->values = logic::LogicSnapshot(entries);
            moving.push_back(st);
            status_of.push_back(u"Active step: #"_s + QString::number((i + 1) * 10));
        }
        steady = moving[kSteps / 2];
    }
};

// Counts the paint events of the widgets it filters.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

void run()
{
    Fixture f;
    widgets::RecordingPrompter prompter;
    LogicWindowContext ctx;
    ctx.live_tag_value = [&f](const QString& n) { return f.tags.value(n); };
    SequenceLiveView view(f.sequence, ctx, prompter);
    view.show();
    QApplication::processEvents();
    widgets::SequenceCanvas* canvas = view._canvas;
    QLabel* status = view._lbl_live_status;

    std::vector<double> live_moving, direct_moving, live_steady, direct_steady;
    int k = 0;
    const auto timed = [&](auto&& body) {
        const auto t0 = bench::Clock::now();
        for (int s = 0; s < kScansPerRound; ++s) {
            body(s);
            QApplication::processEvents();
        }
        return ns_since(t0) / kScansPerRound;
    };
    for (int round = 0; round < kRounds; ++round) {
        live_moving.push_back(timed([&](int) { view.refresh_live(f.moving[std::size_t(k++ % kSteps)]); }));
        direct_moving.push_back(timed([&](int) {
            const std::size_t i = std::size_t(k++ % kSteps);
            canvas->update_live_time_badges(ctx.live_tag_value);
            canvas->set_live_state((std::int64_t(i) + 1) * 10, false);
            status->setText(f.status_of[i]);
        }));
        // The moving rounds leave another card lit: one untimed scan brings
        // each steady round to its unchanged state first.
        view.refresh_live(f.steady);
        QApplication::processEvents();
        live_steady.push_back(timed([&](int) { view.refresh_live(f.steady); }));
        direct_steady.push_back(timed([&](int) {
            canvas->update_live_time_badges(ctx.live_tag_value);
            canvas->set_live_state((kSteps / 2 + 1) * 10, false);
            status->setText(f.status_of[kSteps / 2]);
        }));
    }
    // Paints, not texts: a relabel to the same text would leave the text
    // as it was, yet cost a repaint.
    PaintCounter status_paints, view_paints;
    status->installEventFilter(&status_paints);
    for (QWidget* w : view.findChildren<QWidget*>())
        w->installEventFilter(&view_paints);
    view.refresh_live(f.steady);
    QApplication::processEvents();
    status_paints.count = view_paints.count = 0;
    for (int s = 0; s < 1000; ++s) {
        view.refresh_live(f.steady);
        QApplication::processEvents();
    }
    const double lm = bench::median(live_moving), dm = bench::median(direct_moving);
    const double ls = bench::median(live_steady), ds = bench::median(direct_steady);
    std::printf("sequence_live (%d steps, times from tags, %d rounds x %d scans, medians per scan)\n", kSteps,
                kRounds, kScansPerRound);
    std::printf("  step moving:    refresh_live %9.0f ns   direct %9.0f ns   ratio %.2f\n", lm, dm, lm / dm);
    std::printf("  nothing changes: refresh_live %9.0f ns   direct %9.0f ns   ratio %.2f\n", ls, ds, ls / ds);
    std::printf("  paints over 1000 unchanged scans: status label %d, whole view %d\n", status_paints.count,
                view_paints.count);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run();
    return 0;
}
