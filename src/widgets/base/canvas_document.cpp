// Canvas: the layout document (CanvasDict) and the undo snapshots.
//
// What is stored is logical: pixels at zoom 1, taken from each widget's own
// logical fields, never from its rounded live pixels, so a layout loaded and
// saved again at any zoom comes back with the same numbers.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"
#include "widgets/base/widget_registry.h"

namespace hmi::widgets {

namespace {

// A logical zone size as saved: rounded, halves to even.
Value whole(double v)
{
    if (const std::optional<std::int64_t> r = round_half_even_int(v))
        return Value(*r);
    return Value(v);
}

}  // namespace

Dict Canvas::to_dict() const
{
    const List records = layout_records(_widgets);
    List connections;
    connections.reserve(_connections.size());
    for (const Value& record : _connections)
        connections.append(record.is_dict() ? Value(record.as_dict().deep_copy()) : record);

    Dict d;
    d.reserve(9);
    d.set(QStringLiteral("zone_cols"), zone_cols);
    d.set(QStringLiteral("zone_rows"), zone_rows);
    d.set(QStringLiteral("zone_w"), whole(_logical_zone_w));
    d.set(QStringLiteral("zone_h"), whole(_logical_zone_h));
    d.set(QStringLiteral("auto_display_sizing"), auto_display_sizing);
    d.set(QStringLiteral("manual_scale"), manual_scale);
    d.set(QStringLiteral("background_color"), background_color);
    d.set(QStringLiteral("widgets"), records);
    d.set(QStringLiteral("connections"), connections);
    return d;
}

void Canvas::save_snapshot()
{
    if (_undoing)
        return;
    if (_snapshot_batch > 0) {
        _snapshot_pending = true;
        return;
    }
    Dict state = to_dict();
    // Never the same state twice in a row; equal by value (100 equals 100.0,
    // key order aside).
    if (!_undo_stack.isEmpty() && Value(_undo_stack.last()) == Value(state))
        return;
    _undo_stack.append(std::move(state));
    while (_undo_stack.size() > _max_undo)
        _undo_stack.removeFirst();
}

}  // namespace hmi::widgets
