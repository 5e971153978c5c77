#include "widgets/types/equipment_common.h"

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

double stored_width(const Value& v, double def, double min)
{
    // Texts are not read as numbers: the designer writes integers, and a
    // text in a hand-edited record names no width.
    double w = def;
    if (v.is_number() || v.is_bool()) {
        if (const std::optional<double> d = v.to_double(); d && std::isfinite(*d))
            w = *d;
    }
    return std::max(min, w);
}

bool is_vertical(const Value& direction)
{
    return direction.is_string() && direction.as_string() == u"Vertical";
}

}  // namespace hmi::widgets
