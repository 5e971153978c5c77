// Canvas: edit commands on whole widgets (select all, copy, paste, nudge)
// and the drop of a new widget from the widget palette.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"
#include "project/widget_records.h"
#include "widgets/base/widget_clipboard.h"
#include "widgets/base/widget_registry.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>

#include <limits>

namespace hmi::widgets {

namespace {

// A clipboard record's coordinate moved by the paste offset, keeping its kind
// of number (a missing one counts as 0); nullopt for a value that is no number
// or cannot move (a record written by another program may hold anything).
std::optional<Value> shifted(const Dict& record, QStringView key)
{
    const Value* v = record.find(key);
    if (!v)
        return Value(PASTE_OFFSET);
    if (v->is_int()) {
        if (v->as_int() > std::numeric_limits<std::int64_t>::max() - PASTE_OFFSET)
            return std::nullopt;
        return Value(v->as_int() + PASTE_OFFSET);
    }
    if (v->is_float())
        return Value(v->as_float() + PASTE_OFFSET);
    return std::nullopt;
}

QString group_of(const Dict& record)
{
    const Value* g = record.find(u"group_id");
    return g && g->is_string() ? g->as_string() : QString();
}

}  // namespace

void Canvas::select_all()
{
    const QList<HMIWidget*>& candidates = _master_edit_mode ? _master_widgets : _widgets;
    if (candidates.isEmpty())
        return;
    for (HMIWidget* w : _selected_widgets)
        w->set_selected(false);
    _selected_widgets = candidates;
    const bool single = _selected_widgets.size() == 1;
    for (HMIWidget* w : _selected_widgets) {
        w->set_selected(true);
        w->set_show_handles(single);
        w->update();
    }
    _emit_selected();
}

void Canvas::copy_selected()
{
    if (_selected_widgets.isEmpty())
        return;
    List records;
    for (const HMIWidget* w : _selected_widgets)
        records.append(w->to_dict());
    write_clipboard(records);
}

void Canvas::paste_clipboard()
{
    if (!_edit_mode)
        return;
    const std::optional<List> read = read_clipboard();
    if (!read || read->empty())
        return;
    List clip = *read;

    // Groups with two or more members on the clipboard become new groups of
    // their own; a group of one arrives ungrouped.
    QHash<QString, int> counts;
    for (const Value& item : clip) {
        if (item.is_dict()) {
            if (const QString g = group_of(item.as_dict()); !g.isEmpty())
                ++counts[g];
        }
    }
    QHash<QString, QString> new_groups;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() >= 2)
            new_groups.insert(it.key(), new_widget_id());
    }

    QList<HMIWidget*> pasted;
    SnapshotBatch batch(*this);
    for (qsizetype i = 0; i < clip.size(); ++i) {
        if (!clip[i].is_dict())
            continue;
        const Dict record = clip[i].as_dict();
        const Value* type = record.find(u"type");
        if (!type || !type->is_string() || !find_widget_type(type->as_string()))
            continue;
        const std::optional<Value> x = shifted(record, u"x");
        const std::optional<Value> y = shifted(record, u"y");
        if (!x || !y)
            continue;

        Dict copy = record.deep_copy();
        copy.set(QStringLiteral("x"), *x);
        copy.set(QStringLiteral("y"), *y);
        copy.set(QStringLiteral("group_id"), new_groups.value(group_of(record)));
        std::unique_ptr<HMIWidget> widget = build_widget(copy, 1.0);
        if (!widget)
            continue;
        widget->widget_id = new_widget_id();
        HMIWidget* w = widget.release();
        add_widget(w);
        pasted.append(w);

        // The clipboard keeps the shifted position, so the next paste lands
        // another offset further.
        Dict moved = record.deep_copy();
        moved.set(QStringLiteral("x"), *x);
        moved.set(QStringLiteral("y"), *y);
        clip[i] = moved;
    }
    batch.finish();
    if (pasted.isEmpty())
        return;
    write_clipboard(clip);
    deselect();
    _set_selection(pasted);
}

void Canvas::nudge_selected(int key, bool big_step)
{
    const int step = big_step ? 10 : 1;
    const int dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
    const int dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
    if (dx == 0 && dy == 0)
        return;
    // Only the left and top edges stop a widget.
    for (HMIWidget* w : _selected_widgets)
        w->move(std::max(0, w->x() + dx), std::max(0, w->y() + dy));
    for (const HMIWidget* w : _selected_widgets) {
        if (!w->group_id.isEmpty()) {
            update();
            break;
        }
    }
    // No undo step here: the host records one per burst of nudges.
    emit modified();
}

// ------------------------------------------------------------ palette drops
//
// The palette drags a widget type name as text. Drops are taken in Edit mode
// only: a text dragged in from another program must not create widgets on a
// running screen.

void Canvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (_edit_mode && event->mimeData()->hasText())
        event->acceptProposedAction();
}

void Canvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (_edit_mode)
        event->acceptProposedAction();
    else
        event->ignore();
}

void Canvas::dropEvent(QDropEvent* event)
{
    if (!_edit_mode) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    const QPoint pos(int(round_half_even(p.x())), int(round_half_even(p.y())));
    if (HMIWidget* w = _drop_widget(event->mimeData()->text(), pos)) {
        _on_widget_selected(w);
        w->set_selected(true);
    }
    event->acceptProposedAction();
}

HMIWidget* Canvas::_drop_widget(const QString& type_name, QPoint pos)
{
    std::unique_ptr<HMIWidget> widget = create_widget(type_name, this);
    if (!widget)
        return nullptr;
    if (type_name == u"AlarmBannerWidget") {
        // A new banner starts with the project's automatic alarms, set before
        // adoption so the undo state holds them.
        if (CanvasHost* host = _host) {
            if (const std::optional<List> alarms = host->_auto_alarm_default_alarms(); alarms && !alarms->empty()) {
                Dict record = widget->to_dict();
                record.set(QStringLiteral("alarms"), alarms->deep_copy());
                widget->from_dict(record);
            }
        }
    }
    HMIWidget* w = widget.release();
    add_widget(w, pos);
    return w;
}

}  // namespace hmi::widgets
