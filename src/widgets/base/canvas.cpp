// Canvas: construction, the Edit/Run and master-layer switches, and what the
// widgets ask of their canvas.
#include "widgets/base/canvas.h"

#include "dialogs/prompter.h"
#include "runtime/project_session.h"

namespace hmi::widgets {

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    _update_canvas_size();
    _apply_background_color();
    // Pointer moves arrive without a pressed button too (hover zone, pipe
    // rubber line).
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Drops stay off: a host that wants palette drops turns them on.
}

Canvas::~Canvas()
{
    // Widgets built ahead and never loaded go while the canvas is whole.
    _prebuilt.reset();
    // The children outlive this part of the object (QWidget deletes them):
    // their signals must not reach the canvas any more.
    for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
        for (HMIWidget* w : *layer)
            disconnect(w, nullptr, this, nullptr);
    }
}

// ------------------------------------------------------------------- modes

void Canvas::set_edit_mode(bool on)
{
    _edit_mode = on;
    for (HMIWidget* w : _widgets)
        w->set_edit_mode(on && !_master_edit_mode);
    for (HMIWidget* w : _master_widgets)
        w->set_edit_mode(on && _master_edit_mode);
    if (!on)
        deselect();
    update();
}

void Canvas::set_master_edit_mode(bool on)
{
    _master_edit_mode = on;
    for (HMIWidget* w : _widgets)
        w->set_edit_mode(_edit_mode && !on);
    for (HMIWidget* w : _master_widgets)
        w->set_edit_mode(_edit_mode && on);
    deselect();
    update();
    emit master_edit_mode_changed(on);
}

// --------------------------------------------------------------- selection

HMIWidget* Canvas::_selected() const
{
    return _selected_widgets.isEmpty() ? nullptr : _selected_widgets.last();
}

void Canvas::_emit_selected()
{
    emit widget_selected(_selected());
}

void Canvas::deselect()
{
    for (HMIWidget* w : _selected_widgets) {
        w->set_selected(false);
        w->set_show_handles(true);
    }
    _selected_widgets.clear();
    emit widget_selected(nullptr);
}

// -------------------------------------------------------- CanvasInterface

bool Canvas::is_screen_widget(const HMIWidget* widget) const
{
    return _widgets.contains(const_cast<HMIWidget*>(widget));
}

Prompter& Canvas::prompter()
{
    if (_prompter)
        return *_prompter;
    return unset_prompter();
}

// ----------------------------------------------------------- undo batches

Canvas::SnapshotBatch::SnapshotBatch(Canvas& canvas) : _canvas(canvas)
{
    ++_canvas._snapshot_batch;
}

Canvas::SnapshotBatch::~SnapshotBatch()
{
    if (_open && --_canvas._snapshot_batch == 0)
        _canvas._snapshot_pending = false;
}

void Canvas::SnapshotBatch::finish()
{
    if (!_open)
        return;
    _open = false;
    if (--_canvas._snapshot_batch > 0)
        return;  // the outer batch records it
    if (std::exchange(_canvas._snapshot_pending, false))
        _canvas.save_snapshot();
}

SessionPart* Canvas::find_store(std::type_index type) const
{
    return _store_session ? _store_session->find_part(type) : nullptr;
}

}  // namespace hmi::widgets
