// The teach dialogs' live mirror at 1280 x 720: one tick of a dialog (read
// the camera's newest frame, convert it, scale it smoothly into the 480 x 360
// canvas, hand it over) beside the bare QImage conversion and smooth scale of
// the same frame; then a tick that finds the same frame at the same canvas
// size, which redraws nothing. Goal: a tick within 1.2x of the bare work.
//
// The camera is a frame source holding two frames that take turns, so every
// timed tick sees a new frame as it does from a live camera. Interleaved
// rounds (dialog, then bare, order swapped every round), medians, same-run
// ratios. Run pinned, Release:
//   taskset -c 2-4 build/release/bin/teach_mirror_bench [rounds]
//
// Two runs (9 and 15 rounds of 40 ticks) on a machine loaded by other builds
// (load about 15 to 18 on 15 cores), median (min..max) ms per tick, ours /
// bare: 2.98 (2.75..3.45) / 2.99 (2.41..3.85), 1.00x; 2.93 (2.09..3.39) /
// 2.80 (2.20..3.37), 1.05x. A tick with the same frame and canvas size:
// 0.06 us, no redraw.
#include "bench_timing.h"

#include "dialogs/prompter.h"
#include "dialogs/vision/pick_dialogs.h"
#include "widgets/types/camera_widget.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace hmi;
using namespace hmi::bench;

namespace {

constexpr int TICKS_PER_ROUND = 40;

vision::BgrFrame scene(int shift)
{
    vision::BgrFrame f(1280, 720);
    for (int y = 0; y < f.height(); ++y) {
        std::uint8_t* row = f.row(y);
        for (int x = 0; x < f.width(); ++x) {
            row[3 * x] = std::uint8_t(x + shift);
            row[3 * x + 1] = std::uint8_t(y);
            row[3 * x + 2] = std::uint8_t((x ^ y) + shift);
        }
    }
    return f;
}

class BenchCamera : public QObject, public widgets::TeachFrameSource {
public:
    QObject* frame_source_object() override { return this; }
    std::optional<vision::BgrFrame> last_usb_frame() const override { return frames[next % 2]; }
    std::uint64_t usb_frame_no() const override { return std::uint64_t(next); }
    List teach_program_list() const override { return {}; }
    std::optional<vision::BgrFrame> get_teach_master_frame(int) override { return std::nullopt; }
    QImage frame_image(const vision::BgrFrame& f) const override { return widgets::frame_to_qimage(f); }
    vision::BgrFrame frames[2] = {scene(0), scene(7)};
    int next = 0;
};

// No prompt is ever asked: the bench presses nothing.
class SilentPrompter : public widgets::RecordingPrompter {};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    BenchCamera camera;
    SilentPrompter prompts;
    widgets::SymbolTemplateDialog dialog(&camera, prompts);
    dialog._canvas->resize(480, 360);
    dialog.live_timer()->stop();  // the bench ticks by hand
    const QSize canvas = dialog._canvas->size();

    std::vector<double> ours, bare, bare_image, unchanged;
    for (int r = 0; r < rounds; ++r) {
        const auto run_ours = [&] {
            const auto t0 = bench::Clock::now();
            for (int i = 0; i < TICKS_PER_ROUND; ++i) {
                ++camera.next;
                dialog.pull_live_frame();
            }
            ours.push_back(ms_since(t0) / TICKS_PER_ROUND);
        };
        const auto run_bare = [&] {
            const auto t0 = bench::Clock::now();
            for (int i = 0; i < TICKS_PER_ROUND; ++i) {
                ++camera.next;
                const QPixmap p = QPixmap::fromImage(widgets::frame_to_qimage(*camera.last_usb_frame()));
                QPixmap scaled = p.scaled(canvas, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                clobber(&scaled);
            }
            bare.push_back(ms_since(t0) / TICKS_PER_ROUND);
        };
        // The honest baseline: scale the picture, make a pixmap of the result.
        const auto run_bare_image = [&] {
            const auto t0 = bench::Clock::now();
            for (int i = 0; i < TICKS_PER_ROUND; ++i) {
                ++camera.next;
                const QImage scaled = widgets::frame_to_qimage(*camera.last_usb_frame())
                                          .scaled(canvas, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                QPixmap p = QPixmap::fromImage(scaled);
                clobber(&p);
            }
            bare_image.push_back(ms_since(t0) / TICKS_PER_ROUND);
        };
        if (r % 2 == 0) {
            run_ours();
            run_bare();
            run_bare_image();
        } else {
            run_bare_image();
            run_bare();
            run_ours();
        }
        dialog.pull_live_frame();  // shows the frame the baselines moved to
        const int pictures = dialog._canvas->pictures_set();
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < TICKS_PER_ROUND; ++i)
            dialog.pull_live_frame();  // the same frame, the same canvas
        unchanged.push_back(ns_since(t0) / TICKS_PER_ROUND / 1000.0);
        if (dialog._canvas->pictures_set() != pictures) {
            std::printf("an unchanged tick redrew the canvas\n");
            return 1;
        }
    }
    const Spread o = spread(ours), b = spread(bare), bi = spread(bare_image), u = spread(unchanged);
    std::printf("mirror tick 1280x720 -> 480x360: %.3f ms (%.3f..%.3f)\n", o.median, o.lo, o.hi);
    std::printf("bare convert + smooth scale:     %.3f ms (%.3f..%.3f)\n", b.median, b.lo, b.hi);
    std::printf("bare image scale + convert:      %.3f ms (%.3f..%.3f)\n", bi.median, bi.lo, bi.hi);
    std::printf("ratio ours / bare: %.2fx\n", o.median / b.median);
    std::printf("ratio ours / bare image scale: %.2fx\n", o.median / bi.median);
    std::printf("unchanged frame tick: %.2f us (%.2f..%.2f), no redraw\n", u.median, u.lo, u.hi);
    return 0;
}
