#include "vision/colour.h"

#include "core/pycompat.h"
#include "vision/vision_errors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hmi::vision {

namespace {

// (upper bound, exclusive; name): a hue belongs to the first band above it.
constexpr std::array<std::pair<int, const char*>, 11> HUE_BANDS{{
    {10, "Red"},
    {22, "Orange"},
    {33, "Yellow"},
    {45, "Yellow-Green"},
    {78, "Green"},
    {100, "Cyan"},
    {128, "Blue"},
    {145, "Purple"},
    {160, "Magenta"},
    {172, "Pink"},
    {180, "Red"},
}};

// Python's int() of a real: toward zero.
int truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}

}  // namespace

QString classify_hue(double hue)
{
    const std::optional<double> h = floor_mod(hue, 180.0);
    if (h && !std::isnan(*h)) {
        for (const auto& [upper, name] : HUE_BANDS) {
            if (*h < upper)
                return QString::fromLatin1(name);
        }
    }
    return QStringLiteral("Red");
}

ColorTriple hex_to_bgr(const std::optional<QString>& hex_color)
{
    QString text = hex_color.value_or(QString());
    if (text.isEmpty())
        text = QStringLiteral("#ff0000");
    qsizetype start = 0;
    while (start < text.size() && text[start] == u'#')
        ++start;
    text = text.mid(start);
    if (text.size() != 6)
        text = QStringLiteral("ff0000");
    ColorTriple rgb{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString pair = text.mid(i * 2, 2);
        // toInt also takes a sign or blanks; only two hexadecimal digits are a component.
        const bool digits = pair.size() == 2 && std::all_of(pair.begin(), pair.end(), [](QChar c) {
                                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                                       (c >= u'A' && c <= u'F');
                            });
        rgb[static_cast<std::size_t>(i)] = digits ? pair.toInt(&ok, 16) : 0;
        if (!digits || !ok)
            throw InvalidColorText(hex_color.value_or(QString()));
    }
    return {rgb[2], rgb[1], rgb[0]};
}

QString bgr_to_hex(const std::array<double, 3>& bgr)
{
    const auto part = [](double v) { return QStringLiteral("%1").arg(truncated(v), 2, 16, QLatin1Char('0')); };
    return u'#' + part(bgr[2]) + part(bgr[1]) + part(bgr[0]);
}

BgrFrame crop_frame(const BgrFrame& frame, double x, double y, double w, double h)
{
    const int x0 = std::max(0, truncated(x));
    const int y0 = std::max(0, truncated(y));
    // The sum before the truncation: 10.7 + 5.6 ends at 16, not 15.
    const int x1 = std::min(frame.width(), truncated(x + w));
    const int y1 = std::min(frame.height(), truncated(y + h));
    return frame.region(x0, y0, x1, y1);
}

ColorTriple average_color_bgr(const BgrFrame& frame)
{
    if (frame.empty())
        return {0, 0, 0};
    std::array<std::uint64_t, 3> sums{};
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* p = frame.row(y);
        for (int x = 0; x < frame.width(); ++x, p += 3) {
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
        }
    }
    const double n = static_cast<double>(frame.width()) * frame.height();
    ColorTriple out{};
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = static_cast<int>(round_half_even(static_cast<double>(sums[c]) / n));
    return out;
}

}  // namespace hmi::vision
