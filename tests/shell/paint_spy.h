// Calls `seen` at each paint event of the widgets it is installed on, before
// the widget paints.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace hmi::test {

class PaintSpy : public QObject {
public:
    std::function<void()> seen;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && seen)
            seen();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace hmi::test
