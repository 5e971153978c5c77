// Code reading with ZBar linked in, scanner at its default configuration.
#include "vision/code_reading.h"
#include "vision/engine_steps.h"

#include "core/pycompat.h"

#include <zbar.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace hmi::vision {

namespace {

// ZBar's own names are "QR-Code", "CODE-128", "EAN-13"; ours drop the dashes
// as its symbol-type constants do.
constexpr std::pair<zbar::zbar_symbol_type_t, const char*> TYPE_NAMES[] = {
    {zbar::ZBAR_EAN2, "EAN2"},       {zbar::ZBAR_EAN5, "EAN5"},
    {zbar::ZBAR_EAN8, "EAN8"},       {zbar::ZBAR_UPCE, "UPCE"},
    {zbar::ZBAR_ISBN10, "ISBN10"},   {zbar::ZBAR_UPCA, "UPCA"},
    {zbar::ZBAR_EAN13, "EAN13"},     {zbar::ZBAR_ISBN13, "ISBN13"},
    {zbar::ZBAR_COMPOSITE, "COMPOSITE"}, {zbar::ZBAR_I25, "I25"},
    {zbar::ZBAR_DATABAR, "DATABAR"}, {zbar::ZBAR_DATABAR_EXP, "DATABAR_EXP"},
    {zbar::ZBAR_CODABAR, "CODABAR"}, {zbar::ZBAR_CODE39, "CODE39"},
    {zbar::ZBAR_PDF417, "PDF417"},   {zbar::ZBAR_QRCODE, "QRCODE"},
    {zbar::ZBAR_SQCODE, "SQCODE"},   {zbar::ZBAR_CODE93, "CODE93"},
    {zbar::ZBAR_CODE128, "CODE128"},
};

QString type_name(zbar::zbar_symbol_type_t type)
{
    for (const auto& [t, name] : TYPE_NAMES) {
        if (t == type)
            return QString::fromLatin1(name);
    }
    return QString::fromLatin1(zbar::zbar_get_symbol_name(type));
}

PixelBox location_box(const zbar::Symbol& symbol)
{
    const int n = symbol.get_location_size();
    if (n <= 0)
        return {};
    int x0 = INT_MAX;
    int y0 = INT_MAX;
    int x1 = INT_MIN;
    int y1 = INT_MIN;
    for (int i = 0; i < n; ++i) {
        x0 = std::min(x0, symbol.get_location_x(static_cast<unsigned>(i)));
        y0 = std::min(y0, symbol.get_location_y(static_cast<unsigned>(i)));
        x1 = std::max(x1, symbol.get_location_x(static_cast<unsigned>(i)));
        y1 = std::max(y1, symbol.get_location_y(static_cast<unsigned>(i)));
    }
    // Counted in pixels as a bounding rectangle is: a single column is 1 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

std::vector<CodeReading> read_codes(const BgrFrame& frame)
{
    const GrayFrame gray = detail::to_gray(frame);
    zbar::ImageScanner scanner;
    const auto w = static_cast<unsigned>(gray.width());
    const auto h = static_cast<unsigned>(gray.height());
    // to_gray gives a frame of its own with no gap between rows.
    zbar::Image image(w, h, "Y800", gray.data(), static_cast<unsigned long>(w) * h);
    if (scanner.scan(image) < 0)
        return {};
    std::vector<CodeReading> codes;
    for (auto it = image.symbol_begin(); it != image.symbol_end(); ++it) {
        const std::string data = it->get_data();
        codes.push_back({type_name(it->get_type()),
                         decode_utf8_replace(QByteArrayView(data.data(), static_cast<qsizetype>(data.size()))),
                         location_box(*it)});
    }
    return codes;
}

}  // namespace hmi::vision
