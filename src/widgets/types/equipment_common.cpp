#include "widgets/types/equipment_common.h"

#include "core/pycompat.h"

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

void OnOffAnimatedWidget::set_value(const Value& value)
{
    _on = is_on(value);
    _sync_timer();
    update();
}

void OnOffAnimatedWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _sync_timer();
}

void OnOffAnimatedWidget::_on_tick()
{
    _phase = std::fmod(_phase + _step, _period);
    update();
}

}  // namespace hmi::widgets
