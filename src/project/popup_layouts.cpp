/*
 * Turns a popup's stored record into pixel sizes and into the canvas record for its design view.
 * dialog_canvas_data() picks the page or dialog size, copies the stored canvas and derives the
 * zone grid; the helpers above it replace unusable numbers with defaults, so odd input still gives
 * a usable grid.
 */
#include "project/popup_layouts.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace hmi {

namespace {

// The canvas's header strips (the same sizes the canvas draws).
constexpr int HEADER_W = 40;
constexpr int HEADER_H = 26;

int whole_pixels(const Value& entry, QStringView key, int def)
{
    const Value* v = entry.is_dict() ? entry.as_dict().find(key) : nullptr;
    const std::optional<double> d = v && v->is_number() ? v->to_double() : std::nullopt;
    if (!d || !std::isfinite(*d))
        return def;
    // Converting a double outside int's range is undefined behaviour, so the value is clamped
    // first: 1e12 becomes INT_MAX, and 399.9 becomes 399.
    return int(std::clamp(std::trunc(*d), double(INT_MIN), double(INT_MAX)));
}

// A zone size as the layout stores it: a finite number above 0, else absent.
std::optional<double> stored_zone(const Dict& layout, QStringView key)
{
    const Value* v = layout.find(key);
    // A boolean is turned away before the conversion to double, so a stored true does not become a
    // zone one pixel wide.
    if (!v || v->is_bool())
        return std::nullopt;
    const std::optional<double> d = v->to_double();
    if (!d || !std::isfinite(*d) || *d <= 0.0)
        return std::nullopt;
    return d;
}

std::int64_t zones_fitting(int extent, double zone)
{
    // A popup smaller than its header strip gives a negative extent, and a tiny zone gives a huge
    // quotient; the bounds turn these into 1 and INT_MAX.
    const double n = std::floor(double(extent) / zone);
    return std::max<std::int64_t>(1, float_to_int(std::min(n, double(INT_MAX))).value_or(1));
}

}  // namespace

QSize page_pixel_size(QStringView page_size, QStringView orientation)
{
    const QSize portrait = page_size == u"Letter" ? PAGE_LETTER_PORTRAIT : PAGE_A4_PORTRAIT;
    return orientation == u"Landscape" ? portrait.transposed() : portrait;
}

QSize dialog_pixel_size(const Value& entry)
{
    return QSize(whole_pixels(entry, u"width", DIALOG_DEFAULT_W), whole_pixels(entry, u"height", DIALOG_DEFAULT_H));
}

QSize popup_window_size(const Value& entry)
{
    const QSize size = dialog_pixel_size(entry);
    return QSize(std::max(POPUP_MIN_W, size.width()), std::max(POPUP_MIN_H, size.height()));
}

Dict dialog_canvas_data(const Value& entry, QStringView kind)
{
    const QSize size = kind == POPUP_KIND_REPORT
                           ? page_pixel_size(str(entry, u"page_size", QStringLiteral("A4")),
                                             str(entry, u"orientation", QStringLiteral("Portrait")))
                           : dialog_pixel_size(entry);
    Dict layout;
    // Only the top level is copied: setting keys on `layout` leaves the stored canvas alone, but
    // nested lists and records are still shared with it.
    for (const auto& [key, value] : dict_of(entry, u"canvas"))
        layout.set(key, value);
    const std::optional<double> zone_w = stored_zone(layout, u"zone_w");
    const std::optional<double> zone_h = stored_zone(layout, u"zone_h");
    if (!zone_w)
        layout.set(QStringLiteral("zone_w"), std::int64_t(POPUP_DEFAULT_ZONE));
    if (!zone_h)
        layout.set(QStringLiteral("zone_h"), std::int64_t(POPUP_DEFAULT_ZONE));
    // A default 400 x 300 dialog with zones of 20 gets (400 - 40) / 20 = 18 columns and 274 / 20 =
    // 13.7, so 13 rows.
    layout.set(QStringLiteral("zone_cols"), zones_fitting(size.width() - HEADER_W, zone_w.value_or(POPUP_DEFAULT_ZONE)));
    layout.set(QStringLiteral("zone_rows"), zones_fitting(size.height() - HEADER_H, zone_h.value_or(POPUP_DEFAULT_ZONE)));
    return layout;
}

}  // namespace hmi
