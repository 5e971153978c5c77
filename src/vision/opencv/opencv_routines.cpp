// The routines that need OpenCV. Frames are viewed as cv::Mat without a copy;
// results that are frames are written by OpenCV straight into frames of our own.
#include "vision/colour.h"
#include "vision/engine_steps.h"
#include "vision/opencv/mat_view.h"
#include "vision/shapes.h"
#include "vision/symbols.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace hmi::vision {

using detail::as_mat;

namespace {

// The 8-bit conversion stores hue in half degrees, 0 to 179, and saturation and value in 0 to 255;
// the tables and the histogram below are indexed on that basis. The frame must have pixels:
// cvtColor throws on an empty one.
cv::Mat hsv_of(const BgrFrame& frame)
{
    cv::Mat hsv;
    cv::cvtColor(as_mat(frame), hsv, cv::COLOR_BGR2HSV);
    return hsv;
}

// The hue, saturation and value of one colour, converted as a 1 x 1 image.
cv::Vec3b hsv_of_colour(int b, int g, int r)
{
    const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(b, g, r));
    cv::Mat hsv;
    cv::cvtColor(one, hsv, cv::COLOR_BGR2HSV);
    return hsv.at<cv::Vec3b>(0, 0);
}

// Callers may pass a percentage outside the range: 130 becomes 100 and -5 becomes 0.
double clamped_pct(double pct)
{
    return std::max(0.0, std::min(100.0, pct));
}

// Hue is a circle of 180 steps, so the shorter way round counts: 175 and 5 differ by 170 directly
// but by 10 across the wrap. For hues of 0 to 179 the result is at most 90.
int hue_distance(int a, int b)
{
    const int d = std::abs(a - b);
    return std::min(d, 180 - d);
}

// Which of the 256 byte values pass a test, decided once per call instead of
// once per pixel (with the same double-precision comparison).
using ByteTable = std::array<bool, 256>;

template <class Test>
ByteTable byte_table(Test test)
{
    ByteTable t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = test(i);
    return t;
}

// The hues within hue_tol of the target on the hue circle.
ByteTable hue_window(int target_hue, double hue_tol)
{
    // Entries from 180 up mean nothing, as the wrap formula can go negative there, but an 8-bit
    // hue never reaches them.
    return byte_table([&](int h) { return hue_distance(h, target_hue) <= hue_tol; });
}

// Built on the first call and shared by later ones, as is the kernel below; both are handed out
// const because every caller sees the same pixels.
const cv::Mat& open_kernel()
{
    static const cv::Mat k = cv::Mat::ones(3, 3, CV_8U);
    return k;
}

const cv::Mat& close_kernel()
{
    static const cv::Mat k = cv::Mat::ones(5, 5, CV_8U);
    return k;
}

// The outer outlines of the mask after the opening (specks, thin lines) and
// the closing (holes, gaps under 5 pixels).
std::vector<std::vector<cv::Point>> cleaned_outlines(const cv::Mat& mask)
{
    cv::Mat opened;
    cv::Mat closed;
    // The opening comes first so that specks are gone before the closing could join them to each
    // other or to a real blob.
    cv::morphologyEx(mask, opened, cv::MORPH_OPEN, open_kernel());
    cv::morphologyEx(opened, closed, cv::MORPH_CLOSE, close_kernel());
    std::vector<std::vector<cv::Point>> outlines;
    // RETR_EXTERNAL returns outermost outlines only, so a hole, or a blob inside a hole, adds no
    // entry of its own.
    cv::findContours(closed, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return outlines;
}

PixelBox to_box(const cv::Rect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// The boxes of the outlines whose area is at least min_area and that `keep`
// accepts; the area test comes first, so small blobs are never classified.
template <class Keep>
std::vector<PixelBox> boxes_of(const cv::Mat& mask, int min_area, Keep keep)
{
    std::vector<PixelBox> boxes;
    for (const std::vector<cv::Point>& outline : cleaned_outlines(mask)) {
        // contourArea measures the polygon through the centres of the border pixels, not the pixel
        // count: a filled 10 x 10 square has the area 81, while its bounding box is still 10 x 10.
        // Keep this in mind when choosing min_area.
        if (cv::contourArea(outline) < min_area || !keep(outline))
            continue;
        boxes.push_back(to_box(cv::boundingRect(outline)));
    }
    return boxes;
}

// The blobs that Otsu's threshold of the blurred gray frame separates: dark
// ones, or light ones with `invert`.
cv::Mat contrast_mask(const BgrFrame& frame, bool invert)
{
    cv::Mat gray;
    cv::Mat blurred;
    cv::Mat mask;
    cv::cvtColor(as_mat(frame), gray, cv::COLOR_BGR2GRAY);
    cv::GaussianBlur(gray, blurred, cv::Size(5, 5), 0);
    const int type = invert ? cv::THRESH_BINARY : cv::THRESH_BINARY_INV;
    // The threshold of 0 is ignored, since THRESH_OTSU picks one from the histogram. Pixels above
    // it become 255 with THRESH_BINARY, the others with THRESH_BINARY_INV; the outlines are then
    // drawn around the 255s.
    cv::threshold(blurred, mask, 0, 255, type | cv::THRESH_OTSU);
    return mask;
}

// Names an outline by its corner count after simplification, and by circularity only when more
// than four corners remain. The names returned here are the ones count_by_shape compares with.
QString shape_of(const std::vector<cv::Point>& contour)
{
    if (contour.empty())
        return QStringLiteral("Polygon");
    const double perimeter = cv::arcLength(contour, true);
    const double area = cv::contourArea(contour);
    // An outline one pixel wide encloses no area; without this test it would shrink to very few
    // points and pass for a triangle.
    if (perimeter <= 0 || area <= 0)
        return QStringLiteral("Polygon");
    std::vector<cv::Point> approx;
    // The allowed deviation grows with the perimeter, so a shape simplifies to about the same
    // corners whether it is small or large.
    cv::approxPolyDP(contour, approx, POLY_APPROX_EPSILON_FRAC * perimeter, true);
    // The vertex count before circularity: a blurred square can come near a
    // circle's circularity and still approximates to four corners.
    const std::size_t n = approx.size();
    if (n <= 3)
        return QStringLiteral("Triangle");
    if (n == 4) {
        const cv::Rect r = cv::boundingRect(approx);
        // The aspect is taken from the upright bounding box, not along the sides, so a square
        // stays near 1 at whatever angle it lies.
        const double aspect = r.height == 0 ? 1.0 : static_cast<double>(r.width) / r.height;
        return aspect >= SQUARE_ASPECT_LO && aspect <= SQUARE_ASPECT_HI ? QStringLiteral("Square")
                                                                         : QStringLiteral("Rectangle");
    }
    // This is 1 for an ideal circle and lower for other shapes: about 0.91 for a regular hexagon
    // and 0.79 for a square.
    const double circularity = 4.0 * std::numbers::pi * area / (perimeter * perimeter);
    return circularity >= CIRCULARITY_MIN ? QStringLiteral("Circle") : QStringLiteral("Polygon");
}

// Must hold before correlation() is called. The score map has frame size minus symbol size plus
// one entries in each direction, so a symbol as large as the frame gives a single score and a
// larger one has no position at all.
bool symbol_fits(const BgrFrame& frame, const BgrFrame& symbol)
{
    return !frame.empty() && !symbol.empty() && symbol.height() <= frame.height() &&
           symbol.width() <= frame.width();
}

// Each float32 score, from -1 to 1, belongs to the template's top-left corner at that position.
// The means are subtracted and the result normalised, so an even change of brightness or contrast
// hardly alters it.
cv::Mat correlation(const cv::Mat& image, const cv::Mat& templ)
{
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
    return result;
}

// Reads the first channel only, so the Mat should be single-channel; the deviation divides by the
// pixel count, not by one less.
double population_std(const cv::Mat& m)
{
    cv::Scalar mean;
    cv::Scalar std;
    cv::meanStdDev(m, mean, std);
    return std[0];
}

cv::Mat gray_of(const cv::Mat& bgr)
{
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace

namespace detail {

GrayFrame to_gray(const BgrFrame& frame)
{
    auto [gray, mat] = output_frame<1>(frame.width(), frame.height());
    cv::cvtColor(as_mat(frame), mat, cv::COLOR_BGR2GRAY);
    return gray;
}

// Unlike contrast_mask, this does not blur first, and the light side is always the one set to 255.
GrayFrame otsu_binarized(const BgrFrame& frame)
{
    const cv::Mat gray = gray_of(as_mat(frame));
    auto [binary, mat] = output_frame<1>(frame.width(), frame.height());
    cv::threshold(gray, mat, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return binary;
}

}  // namespace detail

// Names the frame by its most frequent hue among pixels that reach both minimums. One such pixel
// is enough; only when there is none does the mean brightness choose between black, gray and
// white.
QString dominant_color_name(const BgrFrame& frame, int sat_min, int val_min)
{
    const cv::Mat hsv = hsv_of(frame);
    std::array<std::int64_t, 180> histogram{};
    std::int64_t counted = 0;
    double value_sum = 0.0;
    for (int y = 0; y < hsv.rows; ++y) {
        const auto* p = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            // Summed before the test, over all pixels, because the mean is needed exactly when no
            // pixel passes.
            value_sum += p[x][2];
            if (p[x][1] >= sat_min && p[x][2] >= val_min) {
                ++histogram[p[x][0]];
                ++counted;
            }
        }
    }
    if (counted == 0) {
        // Means of exactly 85 and 170 both count as gray.
        const double mean_value = value_sum / (static_cast<double>(hsv.rows) * hsv.cols);
        if (mean_value < 85)
            return QStringLiteral("Black");
        if (mean_value > 170)
            return QStringLiteral("White");
        return QStringLiteral("Gray");
    }
    // The first of equal counts: ties go to the lowest hue.
    const auto winner = std::max_element(histogram.begin(), histogram.end());
    return classify_hue(static_cast<double>(winner - histogram.begin()));
}

GrayFrame color_mask(const BgrFrame& frame, const QString& target_hex, double tolerance_pct)
{
    const double tolerance = clamped_pct(tolerance_pct);
    const ColorTriple target = hex_to_bgr(target_hex);
    // Only the hue of the target is kept, so its light and dark shades match alike.
    const int target_hue = hsv_of_colour(target[0], target[1], target[2])[0];
    // In this order, unrounded: 70 % gives just under 63.
    const double hue_tol = tolerance / 100.0 * 90.0;
    // At 70 % a hue 62 steps away is therefore inside and one 63 away is outside; 100 % gives 90,
    // which admits every hue.
    const ByteTable in_window = hue_window(target_hue, hue_tol);
    const cv::Mat hsv = hsv_of(frame);
    GrayFrame mask(hsv.cols, hsv.rows);
    for (int y = 0; y < hsv.rows; ++y) {
        const auto* p = hsv.ptr<cv::Vec3b>(y);
        std::uint8_t* out = mask.row(y);
        for (int x = 0; x < hsv.cols; ++x) {
            // OpenCV gives a pure grey pixel the hue 0, so without these floors grey areas would
            // match a red target.
            const bool colourful = p[x][1] >= COLORFUL_SAT_MIN && p[x][2] >= COLORFUL_VAL_MIN;
            out[x] = colourful && in_window[p[x][0]] ? 255 : 0;
        }
    }
    return mask;
}

double color_coverage_pct(const BgrFrame& frame, const QString& target_hex, double tolerance_pct)
{
    const GrayFrame mask = color_mask(frame, target_hex, tolerance_pct);
    // Not zero here: an empty frame has already made the HSV conversion in color_mask throw.
    const double total = static_cast<double>(mask.width()) * mask.height();
    return 100.0 * static_cast<double>(cv::countNonZero(as_mat(mask))) / total;
}

std::vector<PixelBox> boxes_from_mask(const GrayFrame& mask, int min_area)
{
    return boxes_of(as_mat(mask), min_area, [](const auto&) { return true; });
}

std::vector<PixelBox> count_by_color(const BgrFrame& frame, const QString& target_hex, double tolerance_pct,
                                     int min_area)
{
    return boxes_from_mask(color_mask(frame, target_hex, tolerance_pct), min_area);
}

// Differs from color_coverage_pct in that saturation and value must also lie near the target's,
// which lets it tell a dark shade from a light one of the same hue.
double taught_color_coverage_pct(const BgrFrame& frame, const std::array<double, 3>& target_bgr,
                                 double tolerance_pct)
{
    const double tolerance = clamped_pct(tolerance_pct);
    // Fractions are cut off, not rounded: a taught 127.9 is compared as 127.
    const auto component = [&](std::size_t i) { return static_cast<int>(std::trunc(target_bgr[i])); };
    const cv::Vec3b target = hsv_of_colour(component(0), component(1), component(2));
    const double hue_tol = tolerance / 100.0 * 90.0;
    // The fixed 20 leaves room for noise even at 0 %, where the hue must match exactly. 50 % gives
    // 137.5, and 100 % gives 255, which accepts every saturation and value.
    const double sv_tol = tolerance / 100.0 * 235.0 + 20.0;
    const ByteTable hue_ok = hue_window(target[0], hue_tol);
    const ByteTable sat_ok = byte_table([&](int s) { return std::abs(s - target[1]) <= sv_tol; });
    const ByteTable val_ok = byte_table([&](int v) { return std::abs(v - target[2]) <= sv_tol; });
    const cv::Mat hsv = hsv_of(frame);
    // The three table entries are bools, so their & is 0 or 1 and adds to the count without a
    // branch.
    std::int64_t matching = 0;
    for (int y = 0; y < hsv.rows; ++y) {
        const auto* p = hsv.ptr<cv::Vec3b>(y);
        for (int x = 0; x < hsv.cols; ++x) {
            // No colourfulness floor: a taught colour is a real one, grey included.
            matching += hue_ok[p[x][0]] & sat_ok[p[x][1]] & val_ok[p[x][2]];
        }
    }
    return 100.0 * static_cast<double>(matching) / (static_cast<double>(hsv.rows) * hsv.cols);
}

std::vector<PixelBox> count_by_contrast(const BgrFrame& frame, int min_area, bool invert)
{
    return boxes_of(contrast_mask(frame, invert), min_area, [](const auto&) { return true; });
}

// Goes through the same shape_of as count_by_shape, so both give an outline the same name; an
// empty contour is a "Polygon".
QString classify_contour_shape(const Contour& contour)
{
    std::vector<cv::Point> points;
    points.reserve(contour.size());
    for (const PixelPoint& p : contour)
        points.emplace_back(p.x, p.y);
    return shape_of(points);
}

std::vector<PixelBox> count_by_shape(const BgrFrame& frame, int min_area, const QString& shape, bool invert)
{
    // The comparison is exact and case-sensitive: a name that is neither "Any" nor one shape_of
    // returns yields no boxes.
    const bool any = shape == QLatin1StringView("Any");
    return boxes_of(contrast_mask(frame, invert), min_area,
                    [&](const std::vector<cv::Point>& outline) { return any || shape_of(outline) == shape; });
}

std::vector<PixelBox> count_by_symbol(const BgrFrame& frame, const BgrFrame& symbol, double min_match_pct)
{
    if (!symbol_fits(frame, symbol))
        return {};
    const cv::Mat scores = correlation(as_mat(frame), as_mat(symbol));
    // The map is float32: the threshold is compared at that precision too.
    const auto threshold = static_cast<float>(symbol_candidate_threshold(min_match_pct));
    // One occurrence of the symbol usually passes the threshold at several neighbouring positions,
    // so these are raw hits and not yet a count.
    std::vector<SymbolCandidate> candidates;
    for (int y = 0; y < scores.rows; ++y) {
        const float* row = scores.ptr<float>(y);
        for (int x = 0; x < scores.cols; ++x) {
            if (row[x] >= threshold)
                candidates.push_back({x, y, row[x]});
        }
    }
    // Best score first for the suppression; the stable sort keeps equal scores in scan order, top
    // row first and then left to right, so the result is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SymbolCandidate& a, const SymbolCandidate& b) { return a.score > b.score; });
    return suppress_overlapping(candidates, symbol.width(), symbol.height());
}

std::optional<SymbolMatch> find_symbol(const BgrFrame& frame, const BgrFrame& symbol, double min_match_pct)
{
    if (!symbol_fits(frame, symbol))
        return std::nullopt;
    const cv::Mat scores = correlation(as_mat(frame), as_mat(symbol));
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    // A score exactly at the limit is a match. Even with a minimum of 0 or less, a negative
    // correlation is refused, because the limit is clamped to 0.
    if (best < clamped_pct(min_match_pct) / 100.0)
        return std::nullopt;
    return SymbolMatch{{at.x, at.y, symbol.width(), symbol.height()}, best * 100.0};
}

// Scores two crops by the weaker of two measures, brightness difference and similarity of
// contrast, so a good value in one cannot hide a poor one in the other.
double shape_similarity_pct(const BgrFrame& master_crop, const BgrFrame& test_crop)
{
    if (master_crop.empty() || test_crop.empty())
        return 0.0;
    const int mh = master_crop.height();
    const int mw = master_crop.width();
    cv::Mat test = as_mat(test_crop);
    // The scores compare element by element, so the test crop is brought to the master's size,
    // even if that changes its proportions.
    if (test_crop.height() != mh || test_crop.width() != mw) {
        cv::Mat resized;
        cv::resize(test, resized, cv::Size(mw, mh));
        test = resized;
    }
    cv::Mat master_f;
    cv::Mat test_f;
    gray_of(as_mat(master_crop)).convertTo(master_f, CV_32F);
    gray_of(test).convertTo(test_f, CV_32F);
    const auto elements = static_cast<std::size_t>(mh) * static_cast<std::size_t>(mw);
    // Each span covers all rows in one run, which needs rows without padding; the Mats that
    // convertTo has just allocated are continuous.
    const double brightness = mad_score({master_f.ptr<float>(), elements}, {test_f.ptr<float>(), elements});
    const double m_std = population_std(master_f);
    const double t_std = population_std(test_f);
    // Deviations of 40 and 10 give a structure of 25. The limit of 3 on the larger one also keeps
    // the division away from zero.
    const double hi = std::max(m_std, t_std);
    const double lo = std::min(m_std, t_std);
    // Both flat: they agree in structure, and brightness alone decides.
    const double structure = hi < 3.0 ? 100.0 : 100.0 * lo / hi;
    return std::min(structure, brightness);
}

// Scores the master either at the taught place alone or, with a positive margin, at its best
// position around it. The returned point is the top-left corner in frame coordinates, and stays
// the taught one when no search took place.
SearchResult shape_search_pct(const BgrFrame& master_crop, const BgrFrame& frame, int region_x, int region_y,
                              int region_w, int region_h, int margin)
{
    const PixelPoint taught{region_x, region_y};
    if (master_crop.empty())
        return {0.0, taught};
    const auto fixed = [&] {
        return SearchResult{
            shape_similarity_pct(master_crop, crop_frame(frame, region_x, region_y, region_w, region_h)), taught};
    };
    if (margin <= 0)
        return fixed();
    const cv::Mat master_gray = gray_of(as_mat(master_crop));
    // A nearly flat master has almost no variation to correlate, so its normalised score would be
    // noise; the fixed comparison can still judge its brightness.
    if (population_std(master_gray) < SEARCH_FLAT_STD_MIN)
        return fixed();
    // The region grown by the margin and cut to the frame: with region_x 10 and margin 20 the
    // window starts at 0, not -10.
    const int sx0 = std::max(0, region_x - margin);
    const int sy0 = std::max(0, region_y - margin);
    const int sx1 = std::min(frame.width(), region_x + region_w + margin);
    const int sy1 = std::min(frame.height(), region_y + region_h + margin);
    // The master has no position in a window smaller than itself. This also stops a region far
    // outside the frame, whose width here comes out negative, before frame.region is called.
    if (sx1 - sx0 < master_crop.width() || sy1 - sy0 < master_crop.height())
        return {0.0, taught};
    const cv::Mat window = gray_of(as_mat(frame.region(sx0, sy0, sx1, sy1)));
    double best = 0.0;
    // Relative to the window, so its origin is added back below: sx0 of 40 and at.x of 7 give 47
    // in the frame.
    cv::Point at;
    cv::minMaxLoc(correlation(window, master_gray), nullptr, &best, nullptr, &at);
    // A negative correlation is an inverted pattern: no likeness at all.
    return {std::max(0.0, best) * 100.0, {sx0 + at.x, sy0 + at.y}};
}

}  // namespace hmi::vision
