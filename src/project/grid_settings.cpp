/*
 * Builds the zone grid record in three ways from one table: the plain defaults, a stored record
 * filtered key by key, and a grid fitted to a panel's resolution. The fitted grid starts from the
 * defaults and replaces the two counts and the model name.
 */
#include "project/grid_settings.h"

#include "core/pycompat.h"

#include <algorithm>
#include <cmath>

namespace hmi {

const KeyTable& grid_settings_defaults()
{
    static const KeyTable table{
        {QStringLiteral("zone_cols"), Value(DEFAULT_COLS)},
        {QStringLiteral("zone_rows"), Value(DEFAULT_ROWS)},
        {QStringLiteral("zone_w"), Value(DEFAULT_ZONE_W)},
        {QStringLiteral("zone_h"), Value(DEFAULT_ZONE_H)},
        {QStringLiteral("auto_display_sizing"), Value(false)},
        {QStringLiteral("manual_scale"), Value(1.0)},
        {QStringLiteral("hmi_model_name"), Value(QString())},
    };
    return table;
}

namespace {

// Whether a stored value has the kind the key's default has; a value of
// another kind would only break the canvas later, so it is not taken.
bool same_kind(const Value& stored, const Value& def)
{
    switch (def.type()) {
    // Integer and float defaults accept either kind of number, so a manual_scale stored as the
    // integer 2 is taken and stays an integer.
    case Value::Type::Int:
    case Value::Type::Float:
        return stored.is_number();
    case Value::Type::Bool:
        return stored.is_bool() || stored.is_number();
    case Value::Type::String:
        return stored.is_string();
    default:
        return stored.type() == def.type();
    }
}

}  // namespace

Dict grid_settings_from(const Dict& source)
{
    Dict grid;
    for (const KeyDefault& kd : grid_settings_defaults()) {
        const Value* stored = source.find(kd.key);
        grid.set(kd.key, stored && same_kind(*stored, kd.def) ? *stored : kd.def);
    }
    return grid;
}

int zones_fitting_display(int display, int chrome, int zone, int max_count)
{
    // The subtraction is done in 64 bits, so extreme display and chrome values cannot overflow.
    const std::int64_t room = std::int64_t(display) - chrome;
    // Integer division drops the partial zone: 800 pixels less 20 of chrome with zones of 35 give
    // 780 / 35 = 22. A zone or room of zero or less gives 1 instead of a division by zero.
    const std::int64_t count = zone > 0 && room > 0 ? room / zone : 1;
    return int(std::clamp<std::int64_t>(count, 1, max_count));
}

Dict grid_settings_for_model(const Dict& model, DisplayChrome chrome)
{
    Dict grid = make_record(grid_settings_defaults());
    const Value rec(model);
    const auto pixels = [&](QStringView key) {
        const double v = num(rec, key, 0.0);
        // The value is bounded before the cast, because converting a double outside the int range
        // is undefined. A size that is not finite counts as 0, which ends as one zone.
        return std::isfinite(v) ? int(std::clamp(v, 0.0, double(1 << 20))) : 0;
    };
    grid.set(QStringLiteral("zone_cols"),
             zones_fitting_display(pixels(u"width"), chrome.width, DEFAULT_ZONE_W, GRID_MAX_COLS));
    grid.set(QStringLiteral("zone_rows"),
             zones_fitting_display(pixels(u"height"), chrome.height, DEFAULT_ZONE_H, GRID_MAX_ROWS));
    grid.set(QStringLiteral("hmi_model_name"), str(rec, u"name"));
    return grid;
}

}  // namespace hmi
