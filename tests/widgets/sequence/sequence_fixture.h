// A sequence canvas on a small record, with the mouse events a user's hand
// gives, and Ctrl read from the test rather than from the application
// (whose keyboard state sticks in offscreen runs).
#pragma once

#include "core/json.h"
#include "logic/sequence/sequence_geometry.h"
#include "logic/sequence/sequence_record.h"
#include "widgets/base/canvas.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>

namespace hmi::widgets::test {

namespace seq = hmi::logic::sequence;

inline Dict step_at(std::int64_t n, int x, int y)
{
    return Dict{{QStringLiteral("step_number"), Value(n)}, {QStringLiteral("name"), Value(QStringLiteral("S%1").arg(n))},
                {QStringLiteral("canvas_x"), Value(x)}, {QStringLiteral("canvas_y"), Value(y)}};
}

inline Dict to(const Value& target)
{
    return Dict{{QStringLiteral("terms"), Value(List())}, {QStringLiteral("target_step"), target}};
}

inline void send_mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held,
                       Qt::KeyboardModifiers mods = {})
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

inline void press(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    send_mouse(w, QEvent::MouseButtonPress, at, b, b);
}
inline void move_to(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::LeftButton)
{
    send_mouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
inline void release(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    send_mouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}

// Drags `w` by `delta` pixels with the left button, in one move.
inline void drag_by(QWidget* w, QPoint delta)
{
    const QPoint grip(w->width() / 2, w->height() / 2);
    press(w, grip);
    move_to(w, grip + delta);
    release(w, grip + delta);
}

// The point a handle was centred on (`center_at`: halves rounded down).
inline QPoint centred_on(const QWidget* h)
{
    return h->pos() + QPoint(h->width() / 2, h->height() / 2);
}

// Whether any pixel of `area` has exactly this colour.
inline bool has_colour(const QImage& img, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (img.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

// Counts the events of one type a watched widget receives.
struct EventCount : QObject {
    explicit EventCount(QEvent::Type t) : type(t) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == type;
        return false;
    }
    QEvent::Type type;
    int count = 0;
};

class SequenceCanvasTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        canvas.reset();
        // Cards and handles removed by the canvas go by deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A canvas on `steps`, with Ctrl read from `ctrl`.
    SequenceCanvas& make(const List& steps, bool read_only = false)
    {
        sequence = Dict{{QStringLiteral("sequence_id"), Value(1)}, {QStringLiteral("name"), Value("Seq")},
                        {QStringLiteral("steps"), Value(steps)}};
        canvas = std::make_unique<SequenceCanvas>(sequence, nullptr, read_only);
        canvas->set_modifier_source([this] { return ctrl ? Qt::ControlModifier : Qt::NoModifier; });
        QObject::connect(canvas.get(), &SequenceCanvas::step_selected, canvas.get(),
                         [this](const Dict& s) { selected.push_back(s); });
        return *canvas;
    }

    StepCardWidget* card(std::int64_t n) const { return canvas->_cards.value(n); }
    WaypointHandle* handle(std::int64_t n, const char* kind) const
    {
        return canvas->_waypoints.value(WaypointKey{n, QString::fromLatin1(kind)});
    }
    Dict step(std::int64_t n) const { return *seq::find_step(Value(sequence), n); }
    // A left press and release on a card, with Ctrl as given.
    void click(std::int64_t n, bool with_ctrl)
    {
        if (!card(n))
            return;
        ctrl = with_ctrl;
        press(card(n), {5, 5});
        release(card(n), {5, 5});
        ctrl = false;
    }
    QByteArray saved() const { return json_dump(Value(sequence)); }

    Dict sequence;
    std::unique_ptr<SequenceCanvas> canvas;
    bool ctrl = false;
    std::vector<Dict> selected;
};

}  // namespace hmi::widgets::test
