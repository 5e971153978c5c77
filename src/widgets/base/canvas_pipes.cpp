// Canvas: pipes between P&ID symbols and the Connect Pipe tool.
//
// A pipe is no widget: a record {from_id, to_id, color, width} naming its two
// symbols. Its line is worked out afresh from the symbols' current rectangles
// each time it is drawn or hit-tested, so it follows them when they move,
// resize or zoom.
//
// The tool's states: Off, Armed (no anchor), Anchored (an anchor symbol
// waits for the second one) and Held (a press is held). While it is armed
// the widgets in Edit mode hand their presses, moves and releases here.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hmi::widgets {

namespace {

const QString kArmed = QStringLiteral(
    "Connect Pipe armed \u2014 click a P&ID symbol, then another (or drag between them) to draw a pipe. Esc to stop.");
const QString kOff = QStringLiteral("Connect Pipe off.");
const QString kRefused = QStringLiteral("Only P&ID Symbol widgets can be connected with a pipe.");
const QString kCancelled = QStringLiteral("Connect Pipe cancelled \u2014 released on empty canvas.");

QString quoted(const QString& label)
{
    return u'"' + label + u'"';
}

// A pipe record's end id, or a null string when it has none.
QString end_id(const Value& record, QStringView key)
{
    if (!record.is_dict())
        return QString();
    const Value* v = record.as_dict().find(key);
    return v && v->is_string() ? v->as_string() : QString();
}

}  // namespace

bool is_pid_symbol(const HMIWidget* widget)
{
    // The type's own class and a placeholder keeping a record of it both
    // carry the type name.
    return widget && widget->typeName() == u"PIDSymbolWidget";
}

QPoint _edge_point(const QRect& rect, QPoint toward)
{
    const QPoint c = rect.center();
    const double dx = toward.x() - c.x();
    const double dy = toward.y() - c.y();
    if (dx == 0.0 && dy == 0.0)
        return c;
    const double hw = rect.width() / 2.0;
    const double hh = rect.height() / 2.0;
    const double inf = std::numeric_limits<double>::infinity();
    const double scale = std::min(dx != 0.0 ? hw / std::abs(dx) : inf, dy != 0.0 ? hh / std::abs(dy) : inf);
    return QPoint(int(round_half_even(c.x() + dx * scale)), int(round_half_even(c.y() + dy * scale)));
}

double _point_segment_dist(QPoint p, QPoint a, QPoint b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    if (len2 < 1e-09)
        return std::hypot(double(p.x() - a.x()), double(p.y() - a.y()));
    double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

// ------------------------------------------------------------------- tool

void Canvas::set_connect_mode(bool enabled)
{
    _connect_mode = enabled;
    _connect_from = nullptr;
    _connect_drag_active = false;
    _connect_cursor_pos.reset();
    if (enabled) {
        _selected_connection.reset();
        deselect();
        emit connect_feedback(kArmed);
    } else {
        emit connect_feedback(kOff);
    }
    setCursor(enabled ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

QString Canvas::_pid_label(const HMIWidget* widget)
{
    if (!widget)
        return QStringLiteral("symbol");
    if (!widget->widget_label.isEmpty())
        return widget->widget_label;
    // The symbol type is the symbol's own key; the record has it whether the
    // symbol is built or kept as a placeholder.
    const Value type = widget->to_dict().get(u"symbol_type");
    if (type.is_string() && !type.as_string().isEmpty())
        return type.as_string();
    return QStringLiteral("symbol");
}

void Canvas::connect_press(HMIWidget* widget)
{
    if (!is_pid_symbol(widget)) {
        emit connect_feedback(kRefused);
        return;
    }
    // A press never replaces an anchor: with one set, only the release point
    // decides the other end.
    if (!_connect_from) {
        _connect_from = widget;
        emit connect_feedback(QStringLiteral("Pipe anchor set on ") + quoted(_pid_label(widget)) +
                              QStringLiteral(" \u2014 click (or drag to) a different P&ID symbol to connect."));
    }
    _connect_drag_active = true;
    update();
}

void Canvas::connect_move(QPoint canvas_pos)
{
    if (!_connect_drag_active)
        return;
    _connect_cursor_pos = canvas_pos;
    update();
}

void Canvas::connect_release(QPoint canvas_pos)
{
    _connect_drag_active = false;
    _connect_cursor_pos.reset();
    if (!_connect_from) {
        update();
        return;
    }
    HMIWidget* const raw = _climb_to_hmiwidget(childAt(canvas_pos));
    if (raw && !is_pid_symbol(raw)) {
        emit connect_feedback(kRefused);
        update();
        return;
    }
    HMIWidget* const target = raw ? raw : _nearest_pid_widget(canvas_pos, SNAP_TOLERANCE);
    if (!target) {
        emit connect_feedback(kCancelled);
        _connect_from = nullptr;
    } else if (target != _connect_from) {
        // The anchor is used up whether the pipe is added or refused.
        HMIWidget* const anchor = _connect_from;
        _connect_from = nullptr;
        _add_connection(anchor, target);
    }
    // A release on the anchor itself keeps it waiting for a second click.
    update();
}

HMIWidget* Canvas::_climb_to_hmiwidget(QWidget* w) const
{
    while (w && w != this) {
        if (auto* hmi = qobject_cast<HMIWidget*>(w))
            return hmi;
        w = w->parentWidget();
    }
    return nullptr;
}

HMIWidget* Canvas::_nearest_pid_widget(QPoint pos, double tolerance) const
{
    HMIWidget* best = nullptr;
    double best_distance = tolerance;
    for (HMIWidget* w : _widgets) {
        if (!is_pid_symbol(w))
            continue;
        const QRect r = w->geometry();
        const double dx = std::max({r.left() - pos.x(), 0, pos.x() - r.right()});
        const double dy = std::max({r.top() - pos.y(), 0, pos.y() - r.bottom()});
        const double distance = std::sqrt(dx * dx + dy * dy);
        // An equal distance takes the later (higher) symbol.
        if (distance <= best_distance) {
            best = w;
            best_distance = distance;
        }
    }
    return best;
}

void Canvas::_add_connection(HMIWidget* from_widget, HMIWidget* to_widget)
{
    if (!from_widget || !to_widget || from_widget == to_widget)
        return;
    const QString from_label = _pid_label(from_widget);
    const QString to_label = _pid_label(to_widget);
    const QString& a = from_widget->widget_id;
    const QString& b = to_widget->widget_id;
    // One pipe per unordered pair.
    for (const Value& record : _connections) {
        const QString f = end_id(record, u"from_id"), t = end_id(record, u"to_id");
        if ((f == a && t == b) || (f == b && t == a)) {
            emit connect_feedback(quoted(from_label) + QStringLiteral(" and ") + quoted(to_label) +
                                  QStringLiteral(" are already connected."));
            return;
        }
    }
    Dict record;
    record.set(QStringLiteral("from_id"), a);
    record.set(QStringLiteral("to_id"), b);
    record.set(QStringLiteral("color"), QString::fromLatin1(PIPE_COLOR));
    record.set(QStringLiteral("width"), PIPE_WIDTH);
    _connections.append(record);
    emit modified();
    save_snapshot();
    emit connect_feedback(QStringLiteral("Pipe connected: ") + quoted(from_label) + QStringLiteral(" -> ") +
                          quoted(to_label));
}

void Canvas::remove_connection(const Dict& conn)
{
    const Value wanted(conn);
    for (qsizetype i = 0; i < _connections.size(); ++i) {
        if (_connections[i] == wanted) {
            _connections.remove_at(i);
            if (_selected_connection && _selected_connection->same_object(conn))
                _selected_connection.reset();
            emit modified();
            save_snapshot();
            update();
            return;
        }
    }
}

HMIWidget* Canvas::_find_widget_by_id(const QString& widget_id) const
{
    for (HMIWidget* w : _widgets) {
        if (w->widget_id == widget_id)
            return w;
    }
    return nullptr;
}

std::optional<Dict> Canvas::_connection_at(QPoint pos, double tolerance) const
{
    if (_master_edit_mode || _connections.empty())
        return std::nullopt;
    // The screen widgets by id, the first of each id as a lookup would find.
    QHash<QString, HMIWidget*> by_id;
    by_id.reserve(_widgets.size());
    // Inserted last to first: the first widget of an id wins, as a lookup
    // in list order finds it.
    for (auto it = _widgets.crbegin(); it != _widgets.crend(); ++it)
        by_id.insert((*it)->widget_id, *it);
    for (const Value& record : _connections) {
        const HMIWidget* wa = by_id.value(end_id(record, u"from_id"));
        const HMIWidget* wb = by_id.value(end_id(record, u"to_id"));
        if (!wa || !wb)
            continue;
        const QPoint pa = _edge_point(wa->geometry(), wb->geometry().center());
        const QPoint pb = _edge_point(wb->geometry(), wa->geometry().center());
        if (_point_segment_dist(pos, pa, pb) <= tolerance)
            return record.as_dict();
    }
    return std::nullopt;
}

}  // namespace hmi::widgets
