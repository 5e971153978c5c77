// The vision routines on a 640 x 480 frame, each beside the same OpenCV (and
// Tesseract, ZBar) calls written straight on a cv::Mat: what the frame view,
// the records and the checks cost on top of the engines. count_by_symbol runs
// at its floor (every place from 0.35 a candidate) beside matchTemplate alone.
//
// Interleaved rounds (routine, then the bare calls, order swapped every
// round), medians, same-run ratios. Run pinned, Release:
//   taskset -c 2-4 build/release/bin/vision_routines_bench [rounds]
//
// One run, 15 rounds, on a machine loaded by other builds (load about 19 on
// 15 cores), median ms, routine / bare calls:
//   dominant_color_name 1.29 / 1.67 (0.77x), color_coverage_pct 1.08 / 1.62
//   (0.67x), count_by_color 1.45 / 2.01 (0.72x), taught_color_coverage_pct
//   1.08 / 2.06 (0.53x), count_by_contrast 1.00 / 0.99 (1.00x), count_by_shape
//   1.00 / 0.98 (1.02x), count_by_symbol at its floor / matchTemplate alone
//   54.0 / 52.6 (1.03x), find_symbol 55.6 / 54.7 (1.02x), shape_search_pct
//   0.78 / 0.78 (1.00x), shape_similarity_pct 2.28 / 2.02 (1.13x), encode_jpeg
//   2.11 / 2.08 (1.01x), read_codes 13.9 / 14.0 (0.99x), read_text 141 / 150
//   (0.94x). The colour routines beat the bare calls because their windows are
//   byte tables in one pass where the bare form runs whole-image operations.
//
// The stripes rows: a repetitive scene (horizontal ramps 60 rows high) and a
// 20 x 15 symbol cut from it, 228528 candidates at the floor, 1399 kept.
// suppress_overlapping is timed beside the all-pairs suppression it replaced
// (each candidate against every kept box). One run, 9 rounds, load about 19
// on 15 cores, median (min..max) ms: suppress_overlapping 8.62 (8.54..12.6) /
// all pairs 199 (180..286), 0.04x; count_by_symbol at its floor on the
// stripes 68.0 (65.5..97.1) / matchTemplate alone 32.7 (29.6..51.4), 2.08x
// (the rest is collecting and sorting the candidates). The rows above, in the
// same run: count_by_symbol (floor) 34.9 / 34.1 (1.03x), find_symbol 36.6 /
// 33.6 (1.09x).
#include "bench_timing.h"

#if TORNELO_BENCH_VISION_ENGINES

#include "vision_bench_support.h"

#include "vision/code_reading.h"
#include "vision/colour.h"
#include "vision/image_codec.h"
#include "vision/shapes.h"
#include "vision/symbols.h"
#include "vision/text_reading.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <zbar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace hmi;
using namespace hmi::bench;
using namespace hmi::vision;

namespace {

// One printed line: a routine and the plain calls it is measured against. time_ms divides by reps,
// so the quick rows use more calls for a steadier figure and the slow ones make do with one.
struct Row {
    const char* name;
    std::function<void()> routine;
    std::function<void()> bare;
    int reps;
};

// Samples of the row with the same index, one value per round on each side.
struct Timings {
    std::vector<double> routine_ms;
    std::vector<double> bare_ms;
};

// Dark shapes on the light ground come out as 255, because findContours outlines the non-zero
// pixels; without the inversion the background would be the shape.
cv::Mat bare_contrast_mask(const cv::Mat& bgr)
{
    cv::Mat g;
    cv::Mat blurred;
    cv::Mat mask;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    // A sigma of 0 lets OpenCV derive it from the 5x5 kernel. Smoothing first keeps single noisy
    // pixels from crossing the threshold.
    cv::GaussianBlur(g, blurred, {5, 5}, 0);
    // With THRESH_OTSU the threshold argument 0 is ignored and the level is computed from the
    // image's histogram.
    cv::threshold(blurred, mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    return mask;
}

// Horizontal bands, each a ramp from dark to light 60 rows high, with a
// little noise: a symbol cut from it correlates with nearly every place, so
// count_by_symbol at its floor keeps nearly the whole map as candidates.
cv::Mat repetitive_scene()
{
    // The pixels start uninitialised; the loop below sets every row.
    cv::Mat m(480, 640, CV_8UC3);
    for (int y = 0; y < m.rows; ++y) {
        // The ramp peaks at 4 * 59 = 236, and the noise adds at most 8, so 244 still fits a byte
        // and no row saturates.
        const auto v = static_cast<uchar>(4 * (y % 60));
        m.row(y).setTo(cv::Scalar(v, v, 60));
    }
    cv::Mat noise(m.size(), CV_8UC3);
    cv::randu(noise, 0, 9);
    m += noise;
    return m;
}

// count_by_symbol's candidates: every place from its floor, strongest first.
std::vector<SymbolCandidate> floor_candidates(const cv::Mat& image, const cv::Mat& templ)
{
    // The map has one score per position where the template fits: for the 20 x 15 symbol, 621 x
    // 466 = 289386 places.
    cv::Mat r;
    cv::matchTemplate(image, templ, r, cv::TM_CCOEFF_NORMED);
    std::vector<SymbolCandidate> out;
    // matchTemplate writes 32-bit floats, so the floor is brought to the same precision before
    // comparing.
    const auto floor = static_cast<float>(SYMBOL_MIN_CANDIDATE_SCORE);
    for (int y = 0; y < r.rows; ++y) {
        for (int x = 0; x < r.cols; ++x) {
            if (r.at<float>(y, x) >= floor)
                out.push_back({x, y, r.at<float>(y, x)});
        }
    }
    // Suppression is greedy, so the order decides which boxes survive. A stable sort leaves equal
    // scores in row-by-row scan order and makes the result repeatable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return out;
}

// The suppression as it was: each candidate against every kept box.
std::vector<PixelBox> all_pairs_suppression(const std::vector<SymbolCandidate>& sorted, int w, int h)
{
    std::vector<PixelBox> kept;
    // All boxes have the same size, so one area limit serves every pair. Only an overlap strictly
    // above it suppresses.
    const double limit = SYMBOL_NMS_OVERLAP_FRAC * w * h;
    for (const SymbolCandidate& c : sorted) {
        bool hit = false;
        for (const PixelBox& k : kept) {
            // Example with w = 20, h = 15: boxes at x = 100 and x = 112 on the same row share
            // min(120, 132) - max(100, 112) = 8 columns and 15 rows, an area of 120.
            const int ox = std::min(c.x + w, k.x + k.w) - std::max(c.x, k.x);
            const int oy = std::min(c.y + h, k.y + k.h) - std::max(c.y, k.y);
            // Both signs are tested first, since boxes apart in x and in y give two negative
            // numbers whose product would look like an overlap.
            if (ox > 0 && oy > 0 && static_cast<double>(ox) * oy > limit) {
                hit = true;
                break;
            }
        }
        // Candidates arrive strongest first, so whatever is already kept scores at least as high
        // as the one being dropped.
        if (!hit)
            kept.push_back({c.x, c.y, w, h});
    }
    return kept;
}

}  // namespace

// Prepares images, candidates and engines untimed, checks that both suppressions agree, then
// describes each comparison as a Row and runs them all in interleaved rounds. The lambdas capture
// these locals by reference, so everything they use must be declared before rows and live until
// the last round.
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const auto mat = std::make_shared<cv::Mat>(scene());
    const BgrFrame frame = view(mat);
    // This cut lies wholly inside the filled circle, so its only variation is the noise. Without
    // noise its variance would be zero, and normalised correlation would have nothing to compare.
    // clone gives it rows of its own instead of a window into the large frame.
    const cv::Mat symbol_mat = (*mat)(cv::Rect(90, 90, 40, 30)).clone();
    // Copying a cv::Mat copies only the header, so the routine and the bare calls read the same
    // pixels.
    const auto symbol_owner = std::make_shared<cv::Mat>(symbol_mat);
    const BgrFrame symbol = view(symbol_owner);
    // The search row below derives its window from these numbers by hand; changing them means
    // changing that window too.
    const cv::Rect region(60, 40, 90, 80);
    const cv::Mat master_mat = (*mat)(region).clone();
    const auto master_owner = std::make_shared<cv::Mat>(master_mat);
    const BgrFrame master = view(master_owner);

    const auto stripes = std::make_shared<cv::Mat>(repetitive_scene());
    const BgrFrame stripes_frame = view(stripes);
    // Smaller than the other symbol: more boxes are kept, and the all-pairs
    // suppression compares each candidate with more of them.
    constexpr int stripe_w = 20;
    constexpr int stripe_h = 15;
    // Rows 90 to 104 hold ramp values 120 to 176, and the same run of values comes back every 60
    // rows and at every column, apart from the noise.
    const cv::Mat stripe_symbol_mat = (*stripes)(cv::Rect(90, 90, stripe_w, stripe_h)).clone();
    const auto stripe_symbol_owner = std::make_shared<cv::Mat>(stripe_symbol_mat);
    const BgrFrame stripe_symbol = view(stripe_symbol_owner);
    // Collected and sorted once, so the suppression row times suppression alone.
    const std::vector<SymbolCandidate> stripe_candidates = floor_candidates(*stripes, stripe_symbol_mat);
    const std::vector<PixelBox> stripe_kept = suppress_overlapping(stripe_candidates, stripe_w, stripe_h);
    // Boxes and their order must be equal, otherwise the two timings would be of different work. A
    // difference ends the run with exit code 1 before anything is measured.
    if (all_pairs_suppression(stripe_candidates, stripe_w, stripe_h) != stripe_kept) {
        std::puts("suppress_overlapping differs from the all-pairs suppression");
        return 1;
    }

    // Both text engines are set up here, outside the timed calls, so the read_text row does not
    // include loading the language model through api.
    TextReader reader;
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "eng");
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);

    std::vector<Row> rows;
    rows.push_back({"dominant_color_name",
                    [&] { keep(dominant_color_name(frame)); },
                    [&] { bare_dominant_hue(*mat); },
                    5});
    // Red is hue 0 and hue is circular on OpenCV's 0 to 179 scale: hue 175 is 175 away one way and
    // 5 the other, so it falls inside the bare window of 9. The routine's tolerance 10 stands
    // beside 9.0 here, and 20 beside 18.0 in the taught row.
    rows.push_back({"color_coverage_pct",
                    [&] {
                        double v = color_coverage_pct(frame, QStringLiteral("#ff0000"), 10);
                        clobber(&v);
                    },
                    [&] {
                        // The divisor is the size of scene(), 307200 pixels, written out; 3072
                        // matching pixels give 1 percent. It must follow if the scene changes
                        // size.
                        double v = 100.0 * cv::countNonZero(bare_hue_mask(*mat, 0, 9.0)) / (640.0 * 480.0);
                        clobber(&v);
                    },
                    5});
    rows.push_back({"count_by_color",
                    [&] { keep(count_by_color(frame, QStringLiteral("#ff0000"), 10, 50)); },
                    [&] { keep(bare_boxes(bare_hue_mask(*mat, 0, 9.0), 50)); }, 5});
    rows.push_back({"taught_color_coverage_pct",
                    [&] {
                        double v = taught_color_coverage_pct(frame, {30, 40, 200}, 20);
                        clobber(&v);
                    },
                    [&] {
                        cv::Mat hsv;
                        cv::cvtColor(*mat, hsv, cv::COLOR_BGR2HSV);
                        std::vector<cv::Mat> ch;
                        cv::split(hsv, ch);
                        cv::Mat h16;
                        // Signed 16-bit values can hold differences such as 2 - 178 = -176, which
                        // a byte cannot.
                        ch[0].convertTo(h16, CV_16S);
                        cv::Mat d = cv::abs(h16 - 178);
                        // The shorter way round the hue circle: hue 2 is 176 from 178 directly,
                        // but 180 - 176 = 4 across the wrap, well inside 18.
                        cv::Mat ok = (cv::min(d, 180 - d) <= 18.0);
                        cv::Mat s16;
                        cv::Mat v16;
                        ch[1].convertTo(s16, CV_16S);
                        ch[2].convertTo(v16, CV_16S);
                        // 217 is the saturation of {30, 40, 200}: (200 - 30) / 200 * 255 = 216.75.
                        // With 67 either side, saturation passes from 150 and value from 133, and
                        // a pixel must pass all three masks to count.
                        ok &= cv::abs(s16 - 217) <= 67.0;
                        ok &= cv::abs(v16 - 200) <= 67.0;
                        double v = 100.0 * cv::countNonZero(ok) / (640.0 * 480.0);
                        clobber(&v);
                    },
                    5});
    rows.push_back({"count_by_contrast",
                    [&] { keep(count_by_contrast(frame, 50)); },
                    [&] { keep(bare_boxes(bare_contrast_mask(*mat), 50)); }, 5});
    // The bare side repeats the cleaning steps of bare_boxes because it needs the outlines
    // themselves, not their bounding boxes.
    rows.push_back({"count_by_shape",
                    [&] { keep(count_by_shape(frame, 50, QStringLiteral("Circle"))); },
                    [&] {
                        std::vector<std::vector<cv::Point>> cs;
                        static const cv::Mat k3 = cv::Mat::ones(3, 3, CV_8U);
                        static const cv::Mat k5 = cv::Mat::ones(5, 5, CV_8U);
                        cv::Mat a;
                        cv::Mat b;
                        cv::morphologyEx(bare_contrast_mask(*mat), a, cv::MORPH_OPEN, k3);
                        cv::morphologyEx(a, b, cv::MORPH_CLOSE, k5);
                        cv::findContours(b, cs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
                        int n = 0;
                        for (const auto& c : cs) {
                            // Small outlines leave before the polygon work. This also keeps the
                            // perimeter used as a divisor below away from zero.
                            if (cv::contourArea(c) < 50)
                                continue;
                            std::vector<cv::Point> approx;
                            const double peri = cv::arcLength(c, true);
                            // The tolerance grows with the outline: a perimeter of 400 allows a
                            // deviation of 16 pixels, so small ripples vanish while real corners
                            // stay.
                            cv::approxPolyDP(c, approx, 0.04 * peri, true);
                            // Roundness 4 * pi * area / perimeter^2 is 1 for a circle and pi / 4,
                            // about 0.785, for a square, which 0.8 therefore rejects. The boolean
                            // adds 0 or 1.
                            n += approx.size() > 4 && 4 * CV_PI * cv::contourArea(c) / (peri * peri) >= 0.8;
                        }
                        clobber(&n);
                    },
                    5});
    // The bare side stops at the score map, so the ratio shows what collecting, sorting and
    // suppressing candidates add to the match.
    rows.push_back({"count_by_symbol (floor) / matchTemplate",
                    [&] { keep(count_by_symbol(frame, symbol, 0)); },
                    [&] {
                        cv::Mat r;
                        cv::matchTemplate(*mat, symbol_mat, r, cv::TM_CCOEFF_NORMED);
                        clobber(r.data);
                    },
                    1});
    rows.push_back({"count_by_symbol (floor, stripes) / matchTemplate",
                    [&] { keep(count_by_symbol(stripes_frame, stripe_symbol, 0)); },
                    [&] {
                        cv::Mat r;
                        cv::matchTemplate(*stripes, stripe_symbol_mat, r, cv::TM_CCOEFF_NORMED);
                        clobber(r.data);
                    },
                    1});
    // Both sides get the same prepared list, already sorted strongest first as the greedy pass
    // needs.
    rows.push_back({"suppress_overlapping (stripes) / all pairs",
                    [&] { keep(suppress_overlapping(stripe_candidates, stripe_w, stripe_h)); },
                    [&] { keep(all_pairs_suppression(stripe_candidates, stripe_w, stripe_h)); },
                    1});
    rows.push_back({"find_symbol",
                    [&] {
                        auto m = find_symbol(frame, symbol, 50);
                        clobber(&m);
                    },
                    [&] {
                        cv::Mat r;
                        cv::matchTemplate(*mat, symbol_mat, r, cv::TM_CCOEFF_NORMED);
                        double best = 0;
                        cv::Point at;
                        // The best place is a single scan of the map, so no candidate list or sort
                        // is involved on this side.
                        cv::minMaxLoc(r, nullptr, &best, nullptr, &at);
                        clobber(&at);
                    },
                    1});
    rows.push_back({"shape_search_pct (margin 20)",
                    [&] {
                        auto r = shape_search_pct(master, frame, region.x, region.y, region.width, region.height, 20);
                        clobber(&r);
                    },
                    [&] {
                        cv::Mat mg;
                        cv::Mat wg;
                        cv::cvtColor(master_mat, mg, cv::COLOR_BGR2GRAY);
                        cv::Scalar mean;
                        cv::Scalar sd;
                        cv::meanStdDev(mg, mean, sd);
                        // The region grown by the margin of 20 on each side: x 60 - 20, y 40 - 20,
                        // width 90 + 40, height 80 + 40. The 90 x 80 master fits there in 41 x 41
                        // places.
                        cv::cvtColor((*mat)(cv::Rect(40, 20, 130, 120)), wg, cv::COLOR_BGR2GRAY);
                        cv::Mat r;
                        cv::matchTemplate(wg, mg, r, cv::TM_CCOEFF_NORMED);
                        double best = 0;
                        cv::minMaxLoc(r, nullptr, &best);
                        clobber(&best);
                    },
                    20});
    // The same frame is passed as both images, so the bare side also converts it to grey and to
    // float twice, once per argument.
    rows.push_back({"shape_similarity_pct (640x480)",
                    [&] {
                        double v = shape_similarity_pct(frame, frame);
                        clobber(&v);
                    },
                    [&] {
                        cv::Mat g;
                        cv::Mat a;
                        cv::cvtColor(*mat, g, cv::COLOR_BGR2GRAY);
                        g.convertTo(a, CV_32F);
                        cv::Mat g2;
                        cv::Mat b;
                        cv::cvtColor(*mat, g2, cv::COLOR_BGR2GRAY);
                        g2.convertTo(b, CV_32F);
                        cv::Mat diff;
                        cv::absdiff(a, b, diff);
                        double mad = cv::mean(diff)[0];
                        cv::Scalar m1;
                        cv::Scalar s1;
                        cv::Scalar m2;
                        cv::Scalar s2;
                        cv::meanStdDev(a, m1, s1);
                        cv::meanStdDev(b, m2, s2);
                        // Folding both deviations into mad puts every computed figure into the one
                        // value that is clobbered.
                        mad += s1[0] + s2[0];
                        clobber(&mad);
                    },
                    5});
    rows.push_back({"encode_jpeg",
                    [&] { keep(encode_jpeg(frame)); },
                    [&] {
                        // A new vector for each call, so the output buffer's allocation is part of
                        // every bare encode.
                        std::vector<uchar> out;
                        cv::imencode(".jpg", *mat, out, {cv::IMWRITE_JPEG_QUALITY, 95});
                        clobber(out.data());
                    },
                    3});
    rows.push_back({"read_codes",
                    [&] { keep(read_codes(frame)); },
                    [&] {
                        cv::Mat g;
                        cv::cvtColor(*mat, g, cv::COLOR_BGR2GRAY);
                        zbar::ImageScanner scanner;
                        // The Image only points at g's pixels, so g must outlive it; being
                        // declared earlier, it is destroyed later. Y800 is one grey byte per pixel
                        // without row padding, which a freshly allocated 640 x 480 single-channel
                        // Mat provides.
                        zbar::Image image(640, 480, "Y800", g.data, 640UL * 480UL);
                        int n = scanner.scan(image);
                        clobber(&n);
                    },
                    3});
    rows.push_back({"read_text",
                    [&] { keep(reader.read_text(frame)); },
                    [&] {
                        cv::Mat g;
                        cv::Mat bin;
                        cv::cvtColor(*mat, g, cv::COLOR_BGR2GRAY);
                        cv::threshold(g, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
                        api.SetVariable("tessedit_char_whitelist", "");
                        // One byte per pixel, with the Mat's own row stride in bytes, so padded
                        // rows would be read correctly too.
                        api.SetImage(bin.data, bin.cols, bin.rows, 1, static_cast<int>(bin.step[0]));
                        api.Recognize(nullptr);
                        // GetTSVText returns an array made with new[] that the caller must delete,
                        // hence unique_ptr<char[]>. The text is its own copy and stays readable
                        // after Clear.
                        std::unique_ptr<char[]> tsv(api.GetTSVText(0));
                        api.Clear();
                        clobber(tsv.get());
                    },
                    1});

    std::vector<Timings> timings(rows.size());
    // Every round visits all rows once, so a passing load on the machine is spread over the table
    // instead of hitting one row's samples.
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            Timings& t = timings[i];
            // Whichever side runs second may find warmer caches, so the lead alternates. With the
            // default nine rounds the routine leads five times and the bare calls four.
            if (r % 2 == 0) {
                t.routine_ms.push_back(time_ms(row.routine, row.reps));
                t.bare_ms.push_back(time_ms(row.bare, row.reps));
            } else {
                t.bare_ms.push_back(time_ms(row.bare, row.reps));
                t.routine_ms.push_back(time_ms(row.routine, row.reps));
            }
        }
    }
    std::printf("%d rounds, 640x480, median (min..max) ms; stripes: %zu candidates, %zu kept\n", rounds,
                stripe_candidates.size(), stripe_kept.size());
    std::printf("%-42s %26s %26s %7s\n", "routine", "routine", "bare OpenCV calls", "ratio");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Timings& t = timings[i];
        // Takes the samples by value, since sorting must not reorder the stored timings. The
        // middle index is v.size() / 2: of nine values the fifth, of an even count the upper of
        // the two middle ones.
        const auto span = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f (%.3f..%.3f)", v[v.size() / 2], v.front(), v.back());
            return std::string(buf);
        };
        // The strings from span are temporaries that live until the end of this full statement, so
        // their c_str() pointers are valid during the print.
        std::printf("%-42s %26s %26s %6.2fx\n", row.name, span(t.routine_ms).c_str(), span(t.bare_ms).c_str(),
                    median(t.routine_ms) / median(t.bare_ms));
    }
    // Releases the engine only after the last round, since the read_text row uses api by
    // reference.
    api.End();
    return 0;
}

#else

#include <cstdio>

// Stands in when the engines are not built in: it says so and exits with 0, so a script running
// the benchmarks does not see a failure.
int main()
{
    std::puts("vision_routines_bench: this build lacks OpenCV, Tesseract or ZBar");
    return 0;
}

#endif
