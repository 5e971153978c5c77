// The connectors of the canvas: which exist, their handles, their bend
// points, and how they are painted.
#include "widgets/sequence/sequence_canvas.h"

#include "core/record.h"
#include "logic/sequence/sequence_geometry.h"
#include "logic/sequence/sequence_record.h"
#include "widgets/base/canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QSet>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

namespace {

// These strings are part of each handle's key, so synchronising and painting must use the same
// ones or the lookup fails.
const QString KIND_T1 = QStringLiteral("T1");
const QString KIND_T2 = QStringLiteral("T2");
const QString KIND_A = QStringLiteral("A");

// One active connector: the record that holds its bend point, the field it
// is stored in, and the step it leads to.
struct Route {
    WaypointKey key;
    // The transition's own record for T1 and T2, but the step's record for A.
    Dict owner;
    // A view without ownership. It is only ever set from string literals, which outlive the route.
    QStringView field;
    std::int64_t target;
};

// The stored bend point (zoom-1 pixels) shown at the zoom; none while the
// handle follows its cards (absent or an empty record).
std::optional<QPoint> stored_point(const Dict& owner, QStringView field, double zoom)
{
    const Value* v = owner.find(field);
    if (!v || !v->is_dict() || v->as_dict().empty())
        return std::nullopt;
    const Value p(v->as_dict());
    // A coordinate missing from a non-empty record counts as 0.
    return QPoint(seq::to_widget(num(p, u"x", 0.0), zoom), seq::to_widget(num(p, u"y", 0.0), zoom));
}

}  // namespace

std::optional<WaypointKey> SequenceCanvas::key_of(const WaypointHandle* handle) const
{
    // A search by pointer, because the map is indexed by key and a handle does not know its own
    // key.
    for (const auto& [k, h] : _waypoints) {
        if (h == handle)
            return k;
    }
    return std::nullopt;
}

const StepCardWidget* SequenceCanvas::card_showing(const Value& step) const
{
    const std::optional<std::int64_t> n = seq::step_number(step);
    const StepCardWidget* card = n ? _cards.value(*n) : nullptr;
    // Compares identity, not content: two records with the same number may look alike, yet only
    // the one the card was built on may own its connectors.
    return card && step.is_dict() && card->step.same_object(step.as_dict()) ? card : nullptr;
}

// The canvas becomes the Qt parent, but the handle is not yet in the map. Until the caller inserts
// it, key_of finds nothing and its signals are dropped.
WaypointHandle* SequenceCanvas::make_handle(const WaypointKey& key)
{
    auto* h = new WaypointHandle(key.kind, key.kind == KIND_A ? C_ARROW_A : C_ARROW_T, this, read_only, _zoom);
    // Each signal names the key the handle has when it arrives, so a
    // renumbered step's handles report the new number.
    connect(h, &WaypointHandle::dragged, this, [this, h] {
        if (const std::optional<WaypointKey> k = key_of(h))
            _on_waypoint_dragged(*k);
    });
    connect(h, &WaypointHandle::double_clicked, this, [this, h] {
        if (const std::optional<WaypointKey> k = key_of(h))
            emit waypoint_double_clicked(k->step, k->kind);
    });
    connect(h, &WaypointHandle::clicked, this, [this, h] {
        if (const std::optional<WaypointKey> k = key_of(h))
            _on_waypoint_clicked(*k);
    });
    connect(h, &WaypointHandle::context_requested, this, [this, h](QPoint global_pos) {
        if (const std::optional<WaypointKey> k = key_of(h))
            emit waypoint_context_requested(k->step, k->kind, global_pos);
    });
    // set_pan_mode only reaches handles that exist when it is called, so one created during pan
    // mode needs the cursor here.
    if (_pan_mode)
        h->setCursor(Qt::OpenHandCursor);
    return h;
}

// Works in passes: collect the connectors the records call for, discard handles without one, then
// create and place the rest. It must run after the cards are in place, since targets and default
// positions come from them.
void SequenceCanvas::_sync_waypoints()
{
    std::vector<Route> routes;
    QSet<WaypointKey> active;
    for (const Value& s : seq::steps_of(Value(sequence))) {
        if (!card_showing(s))
            continue;
        // The dereference is valid because card_showing returns a card only for a step that has a
        // number.
        const std::int64_t n = *seq::step_number(s);
        const List transitions = seq::transitions_of(s);
        // The kind follows the position in the list, not the count of valid targets. If step 10
        // leads first to a step without a card and then to step 20, only T2 exists.
        for (qsizetype i = 0; i < std::min<qsizetype>(2, transitions.size()); ++i) {
            const std::optional<std::int64_t> target = seq::target_of(transitions[i], u"target_step");
            if (target && _cards.contains(*target) && transitions[i].is_dict())
                routes.push_back({{n, i == 0 ? KIND_T1 : KIND_T2}, transitions[i].as_dict(), u"waypoint", *target});
        }
        const std::optional<std::int64_t> timeout = seq::target_of(s, u"timeout_next_step");
        if (timeout && _cards.contains(*timeout))
            routes.push_back({{n, KIND_A}, s.as_dict(), u"timeout_waypoint", *timeout});
    }
    for (const Route& r : routes)
        active.insert(r.key);

    // keys() returns a copy, so taking entries out of the map does not disturb the loop.
    for (const WaypointKey& k : _waypoints.keys()) {
        if (!active.contains(k))
            discard(_waypoints.take(k));
    }
    // A selection that no longer names a connector is dropped, and no handle
    // may keep the selected look it had.
    if (_selected_waypoint && !active.contains(*_selected_waypoint)) {
        _selected_waypoint.reset();
        _apply_waypoint_selection_visuals();
    }

    for (const Route& r : routes) {
        WaypointHandle* h = _waypoints.value(r.key);
        if (!h) {
            h = make_handle(r.key);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            h->show();
            _waypoints.insert(r.key, h);
            h->set_selected(_selected_waypoint && *_selected_waypoint == r.key);
        }
        // The pointer decides where a dragged handle is, so a sync in the middle of a drag must
        // not pull it back.
        if (h->is_dragging())
            continue;
        if (const std::optional<QPoint> p = stored_point(r.owner, r.field, _zoom)) {
            h->center_at(*p);
        } else {
            // Without a stored bend point the handle sits midway between the card centres, and
            // nothing is written to the record, so it keeps following the cards.
            const QPoint a = _cards.value(r.key.step)->geometry().center();
            const QPoint b = _cards.value(r.target)->geometry().center();
            h->center_at(seq::midpoint(a, b));
        }
    }
}

void SequenceCanvas::_on_waypoint_dragged(const WaypointKey& key)
{
    const WaypointHandle* h = _waypoints.value(key);
    StepCardWidget* card = _cards.value(key.step);
    if (!h || !card)
        return;
    const QPoint c = h->geometry().center();
    // Converted back to zoom 1 before storing: at zoom 2.0 a centre at x 300 is kept as 150. From
    // now on the connector no longer follows its cards.
    seq::store_bend_point(card->step, key.kind, seq::to_stored(c.x(), _zoom), seq::to_stored(c.y(), _zoom));
    _update_canvas_size();
    // The lines are painted by the canvas, not by the handle, so moving the handle alone would
    // leave them behind.
    update();
}

void SequenceCanvas::delete_selected_waypoint()
{
    if (!_selected_waypoint)
        return;
    // Copied because the selection is reset before the key is used for the last time.
    const WaypointKey key = *_selected_waypoint;
    StepCardWidget* card = _cards.value(key.step);
    if (!card)
        return;
    seq::clear_connector(card->step, key.kind);
    _selected_waypoint.reset();
    refresh_card(key.step);
}

// -------------------------------------------------------------- painting

void SequenceCanvas::_draw_arrowhead(QPainter& painter, QPoint pa, QPoint pb, const QColor& color)
{
    const std::array<QPoint, 3> head = seq::arrowhead_points(pa, pb);
    painter.setBrush(QBrush(color));
    painter.setPen(QPen(color));
    painter.drawPolygon(head.data(), int(head.size()));
}

void SequenceCanvas::_draw_arrow(QPainter& painter, const StepCardWidget* from_card,
                                 std::optional<std::int64_t> target_step, const WaypointKey& key, const QColor& color)
{
    if (!target_step)
        return;
    const StepCardWidget* to_card = _cards.value(*target_step);
    // The handle's position is the bend, so a connector that has not been synchronised yet is not
    // drawn.
    const WaypointHandle* h = _waypoints.value(key);
    if (!to_card || !h)
        return;
    const QPoint w = h->geometry().center();
    // Both ends are taken on the card edges towards the bend, so the line and its head are not
    // hidden beneath the cards.
    const QPoint pa = _edge_point(from_card->geometry(), w);
    const QPoint pb = _edge_point(to_card->geometry(), w);
    // A connector wholly outside the area being repainted would only be
    // clipped away; on a large diagram most of them are.
    if (paint_area_) {
        // The margin leaves room for pen width and arrowhead. With points (100,50), (200,50) and
        // (300,50) the span covers x 90 to 310 and y 40 to 60, where the bare points would give a
        // strip one pixel high.
        const QRect span = QRect(pa, pa).united(QRect(w, w)).united(QRect(pb, pb)).adjusted(-10, -10, 10, 10);
        if (!span.intersects(*paint_area_))
            return;
    }
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(pa, w);
    painter.drawLine(w, pb);
    _draw_arrowhead(painter, w, pb, color);
}

void SequenceCanvas::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    paint_area_ = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Follows the same card check and numbering as _sync_waypoints, so each key built here is one
    // that a handle may be stored under.
    for (const Value& s : seq::steps_of(Value(sequence))) {
        const StepCardWidget* card = card_showing(s);
        if (!card)
            continue;
        const std::int64_t n = *seq::step_number(s);
        const List transitions = seq::transitions_of(s);
        for (qsizetype i = 0; i < std::min<qsizetype>(2, transitions.size()); ++i)
            _draw_arrow(painter, card, seq::target_of(transitions[i], u"target_step"),
                        {n, i == 0 ? KIND_T1 : KIND_T2}, C_ARROW_T);
        if (const std::optional<std::int64_t> timeout = seq::target_of(s, u"timeout_next_step"))
            _draw_arrow(painter, card, timeout, {n, KIND_A}, C_ARROW_A);
    }
    // Drawn after the connectors so that the translucent band lies over them.
    if (_rb_start && _rb_end) {
        QPen pen(C_ARROW_T, 1, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(QColor(37, 99, 171, 40));
        painter.drawRect(_corner_rect(*_rb_start, *_rb_end));
    }
    // Cleared so that _draw_arrow, if called outside a paint event, does not skip connectors by an
    // outdated area.
    paint_area_.reset();
}

}  // namespace hmi::widgets
