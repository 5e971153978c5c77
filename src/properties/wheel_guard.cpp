#include "properties/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace hmi {

namespace {

// A guarded control keeps click and Tab focus but loses wheel focus, which
// would hand it the focus, and so the wheel, when the pointer passes over it.
void drop_wheel_focus(QObject* o)
{
    if (!takes_wheel_value(o))
        return;
    auto* w = static_cast<QWidget*>(o);
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

}  // namespace

bool takes_wheel_value(const QObject* w)
{
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

WheelGuard* WheelGuard::guard(QWidget* root)
{
    auto* g = new WheelGuard(root);
    g->watch(root);
    return g;
}

void WheelGuard::watch(QWidget* w)
{
    w->installEventFilter(this);
    // A control built and polished before it came under the root; one still
    // under construction is known by its type only at its polish.
    if (w->testAttribute(Qt::WA_WState_Polished))
        drop_wheel_focus(w);
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        watch(child);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watch(static_cast<QWidget*>(child));
        break;
    }
    case QEvent::Polish:
        drop_wheel_focus(watched);
        break;
    case QEvent::Wheel:
        if (takes_wheel_value(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored, the event goes on to the control's parents.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

}  // namespace hmi
