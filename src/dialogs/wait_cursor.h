// The wait cursor over a piece of work on the GUI thread: set when made,
// restored once, by restore() or at the latest when the scope ends, so it is
// restored on every way out (a return, an exception).
#pragma once

#include <QApplication>

namespace hmi::widgets {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void restore()
    {
        if (active_)
            QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

}  // namespace hmi::widgets
