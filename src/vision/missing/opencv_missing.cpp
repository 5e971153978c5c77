// A build without OpenCV: every routine that needs it says so.
#include "vision/colour.h"
#include "vision/engine_steps.h"
#include "vision/image_codec.h"
#include "vision/shapes.h"
#include "vision/symbols.h"
#include "vision/vision_errors.h"

namespace hmi::vision {

namespace {

[[noreturn]] void missing()
{
    throw MissingDependency(QStringLiteral("OpenCV"));
}

}  // namespace

namespace detail {

GrayFrame to_gray(const BgrFrame&) { missing(); }
GrayFrame otsu_binarized(const BgrFrame&) { missing(); }

}  // namespace detail

QString dominant_color_name(const BgrFrame&, int, int) { missing(); }
GrayFrame color_mask(const BgrFrame&, const QString&, double) { missing(); }
double color_coverage_pct(const BgrFrame&, const QString&, double) { missing(); }
std::vector<PixelBox> boxes_from_mask(const GrayFrame&, int) { missing(); }
std::vector<PixelBox> count_by_color(const BgrFrame&, const QString&, double, int) { missing(); }
double taught_color_coverage_pct(const BgrFrame&, const std::array<double, 3>&, double) { missing(); }
std::vector<PixelBox> count_by_contrast(const BgrFrame&, int, bool) { missing(); }
QString classify_contour_shape(const Contour&) { missing(); }
std::vector<PixelBox> count_by_shape(const BgrFrame&, int, const QString&, bool) { missing(); }
std::vector<PixelBox> count_by_symbol(const BgrFrame&, const BgrFrame&, double) { missing(); }
std::optional<SymbolMatch> find_symbol(const BgrFrame&, const BgrFrame&, double) { missing(); }
double shape_similarity_pct(const BgrFrame&, const BgrFrame&) { missing(); }
SearchResult shape_search_pct(const BgrFrame&, const BgrFrame&, int, int, int, int, int) { missing(); }
std::optional<QByteArray> encode_jpeg(const BgrFrame&) { missing(); }
std::optional<BgrFrame> decode_image(QByteArrayView) { missing(); }

}  // namespace hmi::vision
