// A small canvas for widget tests: it hosts widgets as their parent, answers
// the widget's questions from plain fields and records what widgets ask of it.
#pragma once

#include "runtime/operator_session.h"

#include "widgets/base/canvas_interface.h"
#include "widgets/base/hmi_widget.h"
#include "dialogs/prompter.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace hmi::widgets::test {

// Lets a test drive a widget with synthetic mouse events and then read what the widget asked of
// its canvas. A test adds a widget, presets the answer fields, sends a gesture, and inspects the
// recorded lists and counters. Snapshots, grouping, alignment and reordering are only noted, while
// removal really drops the widget and schedules its deletion. Grouping and reordering keep the
// latest call; connect points and alignments accumulate.
class FakeCanvas : public QWidget, public CanvasInterface {
public:
    FakeCanvas()
    {
        resize(1000, 800);
        show();
    }

    // Parents and shows the widget as a screen widget.
    template <class W>
    W* add(W* w)
    {
        // setParent() hides a widget, so show() has to come after it. The canvas now owns the
        // widget as its Qt parent, and the entry in `widgets` is what makes is_screen_widget()
        // true for it.
        w->setParent(this);
        widgets.append(w);
        w->show();
        return w;
    }

    double zoom() const override { return zoom_factor; }
    bool zooming() const override { return is_zooming; }
    bool connect_mode() const override { return connect_armed; }
    bool connect_drag_active() const override { return connect_dragging; }
    void connect_press(HMIWidget* w) override { connect_presses.push_back(w); }
    void connect_move(QPoint p) override { connect_moves.push_back(p); }
    void connect_release(QPoint p) override { connect_releases.push_back(p); }
    bool master_edit_mode() const override { return master_editing; }
    bool is_screen_widget(const HMIWidget* w) const override
    {
        return widgets.contains(const_cast<HMIWidget*>(w));
    }
    QList<HMIWidget*> selected_widgets() const override { return selection; }
    void save_snapshot() override { ++snapshots; }
    void mark_modified() override { ++modified_marks; }
    void align_widgets(const QString& direction) override { aligned.append(direction); }
    std::pair<bool, bool> group_state(const QList<HMIWidget*>& ws) const override
    {
        // The answer is the preset pair whatever the list holds; the list is kept so a test can
        // check which widgets were asked about. The field is mutable because this query is const.
        group_state_asked = ws;
        return group_answer;
    }
    void group_widgets(const QList<HMIWidget*>& ws) override { grouped = ws; }
    void ungroup_widgets(const QList<HMIWidget*>& ws) override { ungrouped = ws; }
    void reorder_widgets(const QList<HMIWidget*>& ws, const QString& action) override
    {
        reordered = ws;
        reorder_action = action;
    }
    void remove_widget(HMIWidget* w) override
    {
        removed.append(w);
        widgets.removeAll(w);
        selection.removeAll(w);
        // Deletion is deferred because the request may come from the widget's own event handler,
        // which must still return into a live object. Once the event loop has deleted it, the
        // pointer in `removed` serves for comparing addresses only.
        w->deleteLater();
    }
    void remove_widgets(const QList<HMIWidget*>& ws) override
    {
        for (HMIWidget* w : ws)
            remove_widget(w);
    }
    void paste_clipboard() override { ++pastes; }
    Prompter& prompter() override { return prompts; }
    const OperatorSession* operator_session() const override { return &operator_login; }

    double zoom_factor = 1.0;
    bool is_zooming = false;
    bool connect_armed = false;
    bool connect_dragging = false;
    bool master_editing = false;
    QList<HMIWidget*> widgets;
    QList<HMIWidget*> selection;
    std::pair<bool, bool> group_answer{false, false};

    RecordingPrompter prompts;
    // The login the widgets' run-time rules read.
    OperatorSession operator_login;
    int snapshots = 0;
    int modified_marks = 0;
    int pastes = 0;
    std::vector<HMIWidget*> connect_presses;
    std::vector<QPoint> connect_moves, connect_releases;
    QStringList aligned;
    mutable QList<HMIWidget*> group_state_asked;
    QList<HMIWidget*> grouped, ungrouped, reordered, removed;
    QString reorder_action;
};

// A widget type built for the tests: its own font and caption defaults, one
// key of its own, keyboard entry that records what it opened, and a content
// painting that fills the widget red.
class TestWidget : public HMIWidget {
public:
    explicit TestWidget(QWidget* parent = nullptr) : HMIWidget(parent)
    {
        widget_label = QStringLiteral("Test");
        set_font_size(9);
        resize(50, 40);
    }

    QString typeName() const override { return QStringLiteral("TestWidget"); }
    Dict to_dict() const override
    {
        Dict d = HMIWidget::to_dict();
        d.set(QStringLiteral("units"), units);
        return d;
    }
    void from_dict(const Dict& d) override
    {
        HMIWidget::from_dict(d);
        // A record without the key leaves `units` empty, not at its initial "bar" or an earlier
        // value.
        units = d.get(u"units", QString()).to_text();
    }

    using HMIWidget::_apply_rotation;
    using HMIWidget::_make_font;
    using HMIWidget::_run_mode_clipboard_key;

    QString units = QStringLiteral("bar");
    bool writable = false;
    QStringList opened;  // initial texts of the entries opened
    QString copy_text = QStringLiteral("42.5");
    int paints = 0;
    const QPaintDevice* painted_on = nullptr;

protected:
    bool _keyboard_writable() const override { return writable; }
    void _open_keyboard_entry(const QString& initial) override { opened.append(initial); }
    QString _keyboard_copy_text() const override { return copy_text; }
    QString _keyboard_paste_text(const QString& text) const override { return text.trimmed(); }
    void paint_content(QPainter& p) override
    {
        ++paints;
        // Tells painting on the widget itself from painting into another device, such as a pixmap.
        // Compare the address only, since that device may be gone after the paint.
        painted_on = p.device();
        p.fillRect(rect(), Qt::red);
    }
};

// Sends one mouse event at a point in the widget's coordinates.
inline void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                       Qt::MouseButtons buttons)
{
    // `button` is the one that caused the event, `buttons` those held after it: a move has
    // NoButton with the left held, a release names the left with none held. sendEvent() delivers
    // before it returns, so an event on the stack is enough.
    QMouseEvent ev(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

// A left-button gesture given in canvas coordinates: press, moves, release.
inline void drag(QWidget* w, QPoint from, std::initializer_list<QPoint> through)
{
    // pos() is read again for each event because the widget may move under the drag. With the
    // widget at (100, 100), canvas point (110, 120) is local (10, 20); once it has moved to (150,
    // 100), canvas (160, 120) is local (10, 20) again. pos() is relative to the parent, so `w`
    // must be a direct child of the canvas.
    send_mouse(w, QEvent::MouseButtonPress, from - w->pos(), Qt::LeftButton, Qt::LeftButton);
    // With no points in `through`, the release lands where the press did, which makes a plain
    // click.
    QPoint last = from;
    for (const QPoint p : through) {
        send_mouse(w, QEvent::MouseMove, p - w->pos(), Qt::NoButton, Qt::LeftButton);
        last = p;
    }
    send_mouse(w, QEvent::MouseButtonRelease, last - w->pos(), Qt::LeftButton, Qt::NoButton);
}

}  // namespace hmi::widgets::test
