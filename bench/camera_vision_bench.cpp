// A USB camera's vision at 640 x 480: frames per second through the capture
// source plus colour detection and counting by colour on every frame, beside
// the same VideoCapture::read and OpenCV calls in a bare loop; the same
// through the real path (a camera widget on a screen, the clip as its USB
// source, the vision pass installed: frames analysed a second, which its
// 33 ms tick caps at about 30); then each feature's share of the 33 ms poll
// tick, through the pipeline alone.
//
// No camera is attached to a bench machine: the capture source is the clip
// file source (VideoCapture on an MJPG clip of the scene, rewound at its
// end), which reads and decodes as a USB camera's MJPG stream does; the bare
// loop reads the same clip with VideoCapture::read. Interleaved rounds
// (pipeline, then bare, order swapped every round), medians, same-run ratios.
// Run pinned, Release:
//   taskset -c 2-4 build/release/bin/camera_vision_bench [rounds]
//
// One run, 9 rounds of 60 frames, on a machine loaded by other builds (load
// about 17 on 15 cores), median (min..max) fps, ours / bare, time ratio:
//   capture alone 1598 (1488..1640) / 1635 (1528..1655), 1.02x; capture +
//   colour + count by colour 289 (193..355) / 82.4 (71.3..91.0), 0.29x (the
//   colour routines run byte tables in one pass where the bare form runs
//   whole-image operations; see vision_routines_bench).
// A later run, 5 rounds, as loaded: capture alone 1409 / 1399, 0.99x; capture
// + colour + count 179 / 61.9, 0.35x; the camera widget analysed 30.0
// (29.0..30.0) frames a second, the tick's full rate.
// Each feature alone, median ms and share of the 33 ms tick: colour 1.80
// (5.5 %), counting by colour 1.01 (3.1 %), by contrast 0.71 (2.2 %),
// distance with two 110 x 110 symbols 129 (391 %: two full-frame template
// searches; smaller symbols or a longer interval keep it in bounds), OCR of a
// 250 x 70 region 32.1 (97 %), code reading 8.55 (25.9 %), teach with a colour
// and a shape region (margin 10) 0.63 (1.9 %).
#include "bench_timing.h"

#if TORNELO_BENCH_VISION_ENGINES

#include "vision_bench_support.h"

#include "project/graphics_widget_records.h"
#include "vision/capture_sources.h"
#include "vision/image_codec.h"
#include "vision/vision_pipeline.h"
#include "widgets/types/camera_capture.h"
#include "widgets/types/camera_vision_pass.h"
#include "widgets/types/camera_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstdlib>

using namespace hmi;
using namespace hmi::bench;
using namespace hmi::vision;

namespace {

constexpr int CLIP_FRAMES = 30;
constexpr int FRAMES_PER_ROUND = 60;
constexpr double TICK_MS = 33.0;

class Discard : public VisionHost {
public:
    void write_tag(const QString&, const Value& v) override { clobber(const_cast<Value*>(&v)); }
};

QString taught(const cv::Mat& m)
{
    auto owner = std::make_shared<cv::Mat>(m.clone());
    return encode_picture(encode_jpeg(view(owner)).value());
}

// The ellipse of the scene is (30, 40, 200): this target and tolerance cover it.
const QString TARGET = QStringLiteral("#c8281e");
constexpr double TOLERANCE = 10.0;
constexpr int TARGET_HUE = 178;

Value colour_and_count()
{
    return Value(Dict{{"vision_interval_frames", 1},
                      {"vision_color_enabled", true},
                      {"color_target", TARGET},
                      {"color_tolerance", TOLERANCE},
                      {"color_coverage_tag", "cov"},
                      {"color_match_tag", "hit"},
                      {"color_name_tag", "name"},
                      {"vision_count_enabled", true},
                      {"count_source", "By Target Color"},
                      {"count_min_area", 200},
                      {"count_tag", "n"}});
}

// Colour detection and counting by colour as bare OpenCV calls.
void bare_colour_and_count(const cv::Mat& mat)
{
    const double hue_tol = TOLERANCE / 100.0 * 90.0;
    double coverage = 100.0 * cv::countNonZero(bare_hue_mask(mat, TARGET_HUE, hue_tol)) / double(mat.total());
    clobber(&coverage);
    bare_dominant_hue(mat);
    keep(bare_boxes(bare_hue_mask(mat, TARGET_HUE, hue_tol), 200));
}

// The clip as a USB camera: rewound at its end, never closed by it.
class LoopingClip : public VideoSource {
public:
    explicit LoopingClip(const QString& path) : clip_(file_source(path)) {}
    bool open() override { return clip_->open(); }
    bool is_open() const override { return clip_->is_open(); }
    std::optional<BgrFrame> read() override
    {
        std::optional<BgrFrame> f = clip_->read();
        if (!f && clip_->rewind())
            f = clip_->read();
        return f;
    }
    void close() override { clip_->close(); }
    QString error() const override { return clip_->error(); }

private:
    std::unique_ptr<CaptureSource> clip_;
};

// The real path: a camera on a screen with the clip as its USB source and the
// vision pass installed, its GUI tick taking and analysing the frames. Frames
// analysed per second (the tick caps them at about 30).
Spread widget_round(const QString& clip, int rounds)
{
    widgets::install_camera_vision_pass();
    widgets::set_camera_source_factory(
        [clip](const QString&, const QString&) { return std::make_unique<LoopingClip>(clip); });
    QWidget screen;
    screen.resize(660, 500);
    auto* camera = new widgets::CameraWidget(&screen);
    Dict rec = colour_and_count().as_dict().deep_copy();
    rec.set(QStringLiteral("source_type"), Value(QStringLiteral("USB Camera")));
    rec.set(QStringLiteral("usb_index"), Value(0));
    camera->from_dict(rec);
    camera->resize(640, 480);
    int analysed = 0;
    QObject::connect(camera, &widgets::CameraWidget::write_tag, camera, [&analysed](const QString& tag, const Value&) {
        if (tag == u"n")
            ++analysed;
    });
    screen.show();
    camera->set_edit_mode(false);
    const auto run_for = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    run_for(500);  // opened, the first frames analysed
    std::vector<double> fps;
    for (int r = 0; r < rounds; ++r) {
        const int before = analysed;
        QElapsedTimer t;
        t.start();
        run_for(1000);
        fps.push_back(1000.0 * (analysed - before) / double(t.elapsed()));
    }
    camera->set_edit_mode(true);
    delete camera;
    widgets::set_camera_source_factory(nullptr);
    return spread(fps);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const cv::Mat scene_mat = scene();
    QTemporaryDir dir;
    const std::string clip = dir.filePath(QStringLiteral("scene.avi")).toStdString();
    {
        cv::VideoWriter writer(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, scene_mat.size());
        if (!writer.isOpened()) {
            std::puts("camera_vision_bench: cannot write an MJPG clip");
            return 1;
        }
        for (int i = 0; i < CLIP_FRAMES; ++i)
            writer.write(scene_mat);
    }

    Discard host;
    VisionPipeline pipeline(host);
    const Value rec = colour_and_count();
    std::unique_ptr<CaptureSource> source = file_source(QString::fromStdString(clip));
    cv::VideoCapture bare_cap(clip);
    if (!source->open() || !bare_cap.isOpened()) {
        std::puts("camera_vision_bench: cannot read the clip");
        return 1;
    }
    const auto ours = [&] {
        for (int i = 0; i < FRAMES_PER_ROUND; ++i) {
            std::optional<BgrFrame> frame = source->read();
            if (!frame) {
                source->rewind();
                frame = source->read();
            }
            pipeline.run(*frame, rec);
        }
    };
    cv::Mat mat;
    const auto bare = [&] {
        for (int i = 0; i < FRAMES_PER_ROUND; ++i) {
            if (!bare_cap.read(mat)) {
                bare_cap.set(cv::CAP_PROP_POS_FRAMES, 0);
                bare_cap.read(mat);
            }
            bare_colour_and_count(mat);
        }
    };
    // The capture alone, both ways: the same decode behind both loops.
    const auto ours_capture = [&] {
        for (int i = 0; i < FRAMES_PER_ROUND; ++i) {
            std::optional<BgrFrame> frame = source->read();
            if (!frame) {
                source->rewind();
                frame = source->read();
            }
            keep(frame);
        }
    };
    const auto bare_capture = [&] {
        for (int i = 0; i < FRAMES_PER_ROUND; ++i) {
            if (!bare_cap.read(mat)) {
                bare_cap.set(cv::CAP_PROP_POS_FRAMES, 0);
                bare_cap.read(mat);
            }
            clobber(mat.data);
        }
    };
    ours();
    bare();
    if (!pipeline.result() || !pipeline.result()->count || *pipeline.result()->count != 1) {
        std::puts("camera_vision_bench: the pipeline did not count the ellipse");
        return 1;
    }
    // Interleaved rounds, the order swapped every round.
    const auto compare = [&](const char* what, const std::function<void()>& a, const std::function<void()>& b) {
        std::vector<double> a_fps;
        std::vector<double> b_fps;
        for (int r = 0; r < rounds; ++r) {
            const bool swap = r % 2 == 1;
            for (int k = 0; k < 2; ++k) {
                const bool first_a = (k == 0) != swap;
                const double ms = time_ms(first_a ? a : b, 1);
                (first_a ? a_fps : b_fps).push_back(1000.0 * FRAMES_PER_ROUND / ms);
            }
        }
        const Spread sa = spread(a_fps);
        const Spread sb = spread(b_fps);
        std::printf("  %-34s ours %.1f (%.1f..%.1f) / bare %.1f (%.1f..%.1f) fps: time ratio %.2fx\n", what,
                    sa.median, sa.lo, sa.hi, sb.median, sb.lo, sb.hi, sb.median / sa.median);
    };
    std::printf("640x480, %d rounds of %d frames, median (min..max)\n", rounds, FRAMES_PER_ROUND);
    compare("capture alone", ours_capture, bare_capture);
    compare("capture + colour + count by colour", ours, bare);
    {
        const Spread w = widget_round(QString::fromStdString(clip), rounds);
        std::printf("  %-34s ours %.1f (%.1f..%.1f) frames analysed a second, 1 s rounds\n",
                    "camera widget, USB tick + pass", w.median, w.lo, w.hi);
    }

    // Each feature alone on the scene, forced, through the pipeline.
    auto owner = std::make_shared<cv::Mat>(scene_mat.clone());
    const BgrFrame frame = view(owner);
    const QString symbol_a = taught(scene_mat(cv::Rect(45, 45, 110, 110)));
    const QString symbol_b = taught(scene_mat(cv::Rect(195, 45, 110, 110)));
    const Value program = Value(Dict{
        {"name", "P"},
        {"master_image", taught(scene_mat)},
        {"regions", List{Value(Dict{{"x", 400}, {"y", 320}, {"w", 100}, {"h", 60}, {"detect", "Color"},
                                    {"color_bgr", List{30, 40, 200}}, {"score_tag", "s1"}}),
                         Value(Dict{{"x", 190}, {"y", 40}, {"w", 120}, {"h", 120}, {"detect", "Shape"},
                                    {"search_margin", 10}, {"score_tag", "s2"}})}},
        {"result_tag", "ok"}});
    struct Feature {
        const char* name;
        Value rec;
        int reps;
    };
    const std::vector<Feature> features{
        {"colour detection",
         Value(Dict{{"vision_color_enabled", true}, {"color_target", TARGET}, {"color_coverage_tag", "c"}}), 20},
        {"counting by colour",
         Value(Dict{{"vision_count_enabled", true}, {"color_target", TARGET}, {"count_tag", "n"}}), 20},
        {"counting by contrast",
         Value(Dict{{"vision_count_enabled", true}, {"count_source", "By Contrast"}, {"count_tag", "n"}}), 20},
        {"distance (two symbols)",
         Value(Dict{{"vision_distance_enabled", true}, {"distance_symbol_a_image", symbol_a},
                    {"distance_symbol_b_image", symbol_b}, {"distance_mm_per_px", 0.1}, {"distance_tag", "d"}}),
         3},
        {"OCR (250 x 70 region)",
         Value(Dict{{"vision_ocr_enabled", true}, {"ocr_roi_x", 250}, {"ocr_roi_y", 255}, {"ocr_roi_w", 250},
                    {"ocr_roi_h", 70}, {"ocr_text_tag", "t"}}),
         3},
        {"code reading", Value(Dict{{"vision_barcode_enabled", true}, {"barcode_count_tag", "k"}}), 5},
        {"teach (colour + shape with margin)",
         Value(Dict{{"teach_enabled", true}, {"teach_programs", List{program}}}), 20},
    };
    std::printf("each feature alone, 640x480, median ms (min..max) and share of the %.0f ms tick\n", TICK_MS);
    for (const Feature& f : features) {
        Discard h;
        VisionPipeline p(h);
        p.run(frame, f.rec, true);  // the engine and the taught images, once
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r)
            ms.push_back(time_ms([&] { p.run(frame, f.rec, true); }, f.reps));
        const Spread s = spread(ms);
        std::printf("  %-36s %8.2f (%.2f..%.2f) %5.1f %%\n", f.name, s.median, s.lo, s.hi, 100.0 * s.median / TICK_MS);
    }
    return 0;
}

#else

#include <cstdio>

int main()
{
    std::puts("camera_vision_bench: this build lacks OpenCV, Tesseract or ZBar");
    return 0;
}

#endif
