// The tag names a canvas's widgets reference, as the exchange bundles carry
// them: a fixed walk over the widget record keys that hold one tag name,
// then the names inside curves, bars, alarm rows and grid cells.
//
// It sits beside the widget record tables (not in a feature) because the
// bundles and the cross reference both read it and features never link each
// other.
#pragma once

#include "core/value.h"

#include <QStringList>
#include <QStringView>

#include <array>

namespace hmi {

// The single-tag keys of a widget record, in walk order.
extern const std::array<QStringView, 25> WIDGET_TAG_FIELDS;

// Distinct tag names referenced by the widgets of `canvas` (a screen's
// canvas record, a master's bare canvas record, or null), in order of first
// appearance. Only texts count; each is trimmed and an empty one skipped.
QStringList referenced_tag_names_in_canvas(const Value& canvas);

}  // namespace hmi
