// Canvas: the one door through which a widget joins the canvas, and its
// removal. A removed widget leaves no reference behind: not in a layer, the
// selection, the tag index or the pipe tool's anchor.
#include "widgets/base/canvas.h"

#include "project/widget_records.h"

namespace hmi::widgets {

void Canvas::add_widget(HMIWidget* widget, std::optional<QPoint> pos)
{
    _adopt(widget, pos, _master_edit_mode ? Layer::Master : Layer::Screen);
}

void Canvas::_adopt(HMIWidget* widget, std::optional<QPoint> pos, Layer layer)
{
    _attach(widget, layer, IdRule::Check);

    // The null point counts as no position.
    if (pos && !pos->isNull())
        widget->move(_snap(*pos));

    const double z = _zoom != 0.0 ? _zoom : 1.0;
    widget->set_logical_geometry(widget->x() / z, widget->y() / z, widget->width() / z, widget->height() / z);
    widget->set_logical_font_size(widget->font_size() / z);

    emit modified();
    save_snapshot();
}

QSet<QString> Canvas::_ids_of(const QList<HMIWidget*>& layer) const
{
    QSet<QString> ids;
    ids.reserve(layer.size());
    for (const HMIWidget* w : layer)
        ids.insert(w->widget_id);
    return ids;
}

void Canvas::_attach(HMIWidget* widget, Layer layer, IdRule ids, QSet<QString>* taken, bool in_place)
{
    // On top of the canvas's children, as a reparented widget lies. A widget
    // built as a child of the canvas is only raised: changing its parent
    // would apply its style sheets again. Each raise costs a pass over the
    // canvas's children, so one already in its place is left there.
    if (widget->parentWidget() == this) {
        if (!in_place)
            widget->raise();
    } else {
        widget->setParent(this);
    }
    // The master template is an overlay: a screen widget joins below it, on
    // top of the other screen widgets, as it will lie after a reload.
    if (layer == Layer::Screen && !_master_widgets.isEmpty())
        widget->stackUnder(_master_widgets.first());

    // Ids are unique on the canvas: a newcomer with a taken id gets a new one.
    // Master widgets loaded with their template keep their recorded ids.
    if (ids == IdRule::Check) {
        const auto is_taken = [&](const QString& id) {
            if (taken)
                return taken->contains(id);
            for (const QList<HMIWidget*>* list : {&_widgets, &_master_widgets}) {
                for (const HMIWidget* w : *list) {
                    if (w != widget && w->widget_id == id)
                        return true;
                }
            }
            return false;
        };
        if (is_taken(widget->widget_id))
            widget->widget_id = new_widget_id();
        if (taken)
            taken->insert(widget->widget_id);
    }

    // Connections are made once per widget: a widget adopted again (a kept
    // widget handed back to a later layout) is not wired twice.
    disconnect(widget, nullptr, this, nullptr);
    connect(widget, &HMIWidget::selected_changed, this, &Canvas::_on_widget_selected);
    connect(widget, &HMIWidget::drag_moved, this,
            [this, widget](int dx, int dy) { _on_widget_drag_moved(widget, dx, dy); });
    // A record applied to the widget may bind other tags.
    connect(widget, &HMIWidget::bindings_changed, this, &Canvas::invalidate_tag_index);
    // A widget destroyed by someone else leaves no trace either. The pointer
    // is captured while the widget is whole: only its address is used then.
    // The pipe anchor, a guarded pointer, clears itself.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        if (_purge(widget, false))
            _emit_selected();
    });

    (layer == Layer::Master ? _master_widgets : _widgets).append(widget);
    // Shown, then hidden again where the run-time rules say so (Run-mode
    // visibility and authorization, a screen widget while the master is
    // edited): setting the mode applies them.
    const bool edited_layer = (layer == Layer::Master) == _master_edit_mode;
    widget->set_edit_mode(edited_layer && _edit_mode);
    invalidate_tag_index();
}

void Canvas::remove_widget(HMIWidget* widget)
{
    if (!widget || !_take_off(widget))
        return;
    emit modified();
    save_snapshot();
}

void Canvas::remove_widgets(const QList<HMIWidget*>& widgets)
{
    // Guarded: a removal may lead a widget's own code to delete another.
    QList<QPointer<HMIWidget>> guarded;
    for (HMIWidget* w : widgets)
        guarded.append(w);
    SnapshotBatch batch(*this);
    for (const QPointer<HMIWidget>& w : guarded) {
        if (w)
            remove_widget(w);
    }
    batch.finish();
}

bool Canvas::_take_off(HMIWidget* widget)
{
    if (!_master_widgets.contains(widget) && !_widgets.contains(widget))
        return false;
    // Its signals no longer reach the canvas: a gesture still under way on
    // it changes nothing here.
    disconnect(widget, nullptr, this, nullptr);
    const bool was_selected = _purge(widget, true);
    if (was_selected)
        _emit_selected();

    // Its pipes go with it.
    if (!widget->widget_id.isNull()) {
        const Value id(widget->widget_id);
        List kept;
        bool dropped = false;
        for (const Value& record : _connections) {
            const bool attached = record.is_dict() && (record.as_dict().get(u"from_id") == id ||
                                                       record.as_dict().get(u"to_id") == id);
            if (attached)
                dropped = true;
            else
                kept.append(record);
        }
        if (dropped) {
            _connections = kept;
            _selected_connection.reset();
        }
    }

    widget->hide();
    // Deferred: the removal may come from the widget's own menu or handler.
    widget->deleteLater();
    return true;
}

bool Canvas::_purge(const HMIWidget* widget, bool alive)
{
    // Only addresses are compared: a widget being destroyed is not whole.
    HMIWidget* w = const_cast<HMIWidget*>(widget);
    _widgets.removeAll(w);
    _master_widgets.removeAll(w);
    invalidate_tag_index();
    if (alive && _connect_from == widget) {
        _connect_from = nullptr;
        _connect_drag_active = false;
        _connect_cursor_pos.reset();
    }
    return _selected_widgets.removeAll(w) > 0;
}

}  // namespace hmi::widgets
