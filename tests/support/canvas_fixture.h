// A shown canvas with its signals recorded, for the canvas tests, and access
// to the state that only later parts of the canvas change (zoom, pipe tool).
#pragma once

#include "support/fake_canvas.h"

#include "widgets/base/canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace hmi::widgets {

class CanvasTestAccess {
public:
    static void set_zoom(Canvas& c, double z) { c._zoom = z; }
    static void set_logical_zone(Canvas& c, double w, double h)
    {
        c._logical_zone_w = w;
        c._logical_zone_h = h;
    }
    static void set_connect_from(Canvas& c, HMIWidget* w)
    {
        c._connect_mode = true;
        c._connect_from = w;
        c._connect_drag_active = true;
        c._connect_cursor_pos = QPoint(5, 5);
    }
    static List& connections(Canvas& c) { return c._connections; }
    static void select_connection(Canvas& c, const Dict& d) { c._selected_connection = d; }
    static void set_undoing(Canvas& c, bool on) { c._undoing = on; }
    // Qt's focus-chain step for Tab (next) and Shift+Tab.
    static bool focus_step(Canvas& c, bool next) { return c.focusNextPrevChild(next); }
};

namespace test {

// A widget list to compare in a test (Qt's own comparison of two empty lists
// can hand memcmp a null pointer).
inline std::vector<HMIWidget*> vec(const QList<HMIWidget*>& list)
{
    return {list.begin(), list.end()};
}

class CanvasTest : public ::testing::Test {
protected:
    CanvasTest()
    {
        canvas.show();
        QObject::connect(&canvas, &Canvas::widget_selected, &canvas,
                         [this](HMIWidget* w) { selected_signals.push_back(w); });
        QObject::connect(&canvas, &Canvas::modified, &canvas, [this] { ++modified; });
    }

    // A test widget at a position, adopted by the canvas (into the layer
    // being edited).
    TestWidget* add(QPoint pos = {100, 100}, const QString& group = QString(), QSize size = {50, 40})
    {
        auto* w = new TestWidget;
        w->move(pos);
        w->resize(size);
        w->group_id = group;
        canvas.add_widget(w);
        return w;
    }

    void clear_log()
    {
        selected_signals.clear();
        modified = 0;
    }

    Canvas canvas;
    std::vector<HMIWidget*> selected_signals;
    int modified = 0;
};

}  // namespace test
}  // namespace hmi::widgets
