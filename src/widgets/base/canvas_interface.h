// What a widget needs of the screen canvas that hosts it.
//
// A widget reaches its canvas as its parent widget: CanvasInterface::of(parent)
// answers nullptr for no parent or a parent that is no canvas, and the widget
// then falls back to its behaviour without a canvas (zoom 1, no snapshots, no
// selection, no menu commands). Everything runs on the GUI thread.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <typeindex>
#include <typeinfo>
#include <utility>

namespace hmi {
class ComboItems;
class OperatorSession;
class SessionPart;
}

namespace hmi::widgets {

class HMIWidget;
class Prompter;

class CanvasInterface {
public:
    virtual ~CanvasInterface() = default;

    // The canvas hosting `w`: its parent widget, when that is a canvas.
    static CanvasInterface* of(const QWidget* w)
    {
        return w ? dynamic_cast<CanvasInterface*>(w->parentWidget()) : nullptr;
    }

    // Current zoom factor (1.0 at construction, kept within 0.25 to 4.0).
    virtual double zoom() const = 0;
    // True only while the canvas re-lays every widget for a new zoom factor:
    // widgets then leave their logical geometry and font size alone.
    virtual bool zooming() const = 0;

    // The Connect Pipe tool is armed: a widget in Edit mode hands its left
    // presses, moves and left releases to the connect_* operations.
    virtual bool connect_mode() const = 0;
    // A connection drag started by connect_press is under way.
    virtual bool connect_drag_active() const = 0;
    virtual void connect_press(HMIWidget* widget) = 0;
    virtual void connect_move(QPoint canvas_pos) = 0;
    virtual void connect_release(QPoint canvas_pos) = 0;

    // The designer edits the master template layer instead of the screen.
    virtual bool master_edit_mode() const = 0;
    // `widget` is one of the open screen's own widgets (not a master's).
    virtual bool is_screen_widget(const HMIWidget* widget) const = 0;

    // The selected widgets, in the order they were selected.
    virtual QList<HMIWidget*> selected_widgets() const = 0;

    // Records an undo step when the layout differs from the last one.
    virtual void save_snapshot() = 0;
    // A widget changed its own record (not its geometry): the screen has
    // unsaved changes.
    virtual void mark_modified() {}

    // Context menu commands. remove_widget may be called from the removed
    // widget's own menu: the canvas deletes it later (deleteLater), never
    // while its handler runs.
    virtual void align_widgets(const QString& direction) = 0;
    // (can group, can ungroup) for these widgets and their group mates.
    virtual std::pair<bool, bool> group_state(const QList<HMIWidget*>& widgets) const = 0;
    virtual void group_widgets(const QList<HMIWidget*>& widgets) = 0;
    virtual void ungroup_widgets(const QList<HMIWidget*>& widgets) = 0;
    // action: "front", "forward", "backward" or "back".
    virtual void reorder_widgets(const QList<HMIWidget*>& widgets, const QString& action) = 0;
    virtual void remove_widget(HMIWidget* widget) = 0;
    // Removes several widgets as one undo step ("Delete Selected").
    virtual void remove_widgets(const QList<HMIWidget*>& widgets) = 0;
    virtual void paste_clipboard() = 0;

    // The prompt interface of the window that hosts the canvas.
    virtual Prompter& prompter() = 0;

    // The operator session whose login the widgets' run-time rules read;
    // null: none (security counts as off, as in a project without it).
    virtual const OperatorSession* operator_session() const { return nullptr; }

    // The store of the combo boxes' run-time items; null: none (items added
    // in Run mode last for the session only).
    virtual ComboItems* combo_items() const { return nullptr; }

    // A feature's run-time store of the open project: the part of that
    // exact type the feature attached to the session (chart histories, a
    // recipe store, an alarm log...); null: no project, or none attached.
    // A screen's canvas and every popup's canvas answer the same object.
    //     if (auto* log = CanvasInterface::of(this)->store<AlarmLog>()) ...
    template <class Store>
    Store* store() const
    {
        return static_cast<Store*>(find_store(std::type_index(typeid(Store))));
    }
    virtual SessionPart* find_store(std::type_index type) const
    {
        (void)type;
        return nullptr;
    }
};

}  // namespace hmi::widgets
