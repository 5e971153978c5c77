// The types built on an inner Qt control (push button, slider, combo box):
// in Edit mode a mouse on the control works the widget exactly as on its
// frame (select, drag, double click, connect mode, at the point under the
// pointer), and the control itself never reacts.
#include "types_fixture.h"

#include "widgets/base/widget_registry.h"
#include "widgets/types/combo_box.h"
#include "widgets/types/push_button.h"
#include "widgets/types/slider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include <functional>

namespace hmi::widgets::test {
namespace {

void send(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

struct Case {
    const char* name;
    std::function<HMIWidget*()> make;
    std::function<QWidget*(HMIWidget*)> inner;
    // What the control would have done, had it seen the mouse.
    std::function<bool(HMIWidget*)> control_reacted;
};

const Case kCases[] = {
    {"push button", [] { return new PushButton; },
     [](HMIWidget* w) -> QWidget* { return static_cast<PushButton*>(w)->inner_button(); },
     [](HMIWidget* w) { return static_cast<PushButton*>(w)->inner_button()->isDown(); }},
    {"slider", [] { return new SliderWidget; },
     [](HMIWidget* w) -> QWidget* { return static_cast<SliderWidget*>(w)->inner_slider(); },
     [](HMIWidget* w) { return static_cast<SliderWidget*>(w)->inner_slider()->isSliderDown(); }},
    {"combo box", [] { return new ComboBoxWidget; },
     [](HMIWidget* w) -> QWidget* { return static_cast<ComboBoxWidget*>(w)->combo(); },
     [](HMIWidget* w) { return static_cast<ComboBoxWidget*>(w)->combo()->view()->isVisible(); }},
};

TEST(InnerControls, EditModeMouseOnTheControlWorksTheWidget)
{
    ensure_widget_types();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeCanvas canvas;
        HMIWidget* w = canvas.add(c.make());
        w->set_edit_mode(true);
        w->move(100, 80);
        QWidget* inner = c.inner(w);
        const QPoint at = inner->rect().center();
        QSignalSpy browse(w, &HMIWidget::tag_browse_requested);

        // Press and drag: selected and moved by the drag, one undo step.
        send(inner, QEvent::MouseButtonPress, at, Qt::LeftButton);
        EXPECT_TRUE(w->selected());
        send(inner, QEvent::MouseMove, at + QPoint(15, 10), Qt::LeftButton);
        EXPECT_EQ(w->pos(), QPoint(115, 90));
        send(inner, QEvent::MouseButtonRelease, at + QPoint(15, 10), Qt::NoButton);
        EXPECT_EQ(canvas.snapshots, 1);
        EXPECT_FALSE(c.control_reacted(w));

        // A double click asks for a tag, as on the frame.
        send(inner, QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(inner, QEvent::MouseButtonRelease, at, Qt::NoButton);
        send(inner, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        send(inner, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_EQ(browse.count(), 1);
        EXPECT_FALSE(c.control_reacted(w));

        // Connect mode reads the point in the canvas's frame, wherever the
        // control sits inside the widget.
        canvas.connect_armed = canvas.connect_dragging = true;
        send(inner, QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(inner, QEvent::MouseMove, at, Qt::LeftButton);
        send(inner, QEvent::MouseButtonRelease, at, Qt::NoButton);
        EXPECT_EQ(canvas.connect_presses, std::vector<HMIWidget*>{w});
        EXPECT_EQ(canvas.connect_moves, std::vector<QPoint>{inner->mapTo(&canvas, at)});
        EXPECT_EQ(canvas.connect_releases, std::vector<QPoint>{inner->mapTo(&canvas, at)});
        EXPECT_FALSE(c.control_reacted(w));
    }
}

// Every type shows its selection frame and handles in Edit mode, also where
// an inner control (a push button's face, a slider, a combo box, a text
// field) covers the widget's own painting; in Run mode it shows none.
TEST(InnerControls, SelectionFrameAndHandlesLieOverEveryTypesFace)
{
    ensure_widget_types();
    const QColor selection(0x25, 0x63, 0xab);
    for (const QString& type : widget_type_name_list()) {
        SCOPED_TRACE(type.toStdString());
        FakeCanvas canvas;
        HMIWidget* w = canvas.add(create_widget(type).release());
        w->resize(160, 100);
        w->set_edit_mode(true);
        QCoreApplication::sendPostedEvents();  // the inner layout settled
        // A point inside the top-left handle, and a point of the frame's top
        // edge between two handles.
        const QPoint handle(6, 6);
        const QPoint edge(w->width() / 4, 1);
        const auto at_points = [&](const QImage& image) { return std::pair(pixel(image, handle), pixel(image, edge)); };
        const QImage plain_image = shot(w);
        const auto plain = at_points(plain_image);

        w->set_selected(true);
        w->set_show_handles(true);
        QImage image = shot(w);
        // The decoration covers nothing but its lines and handles, whatever
        // the type's style sheet says about backgrounds and borders.
        const QPoint centre = w->rect().center();
        EXPECT_EQ(pixel(image, centre), pixel(plain_image, centre));
        EXPECT_TRUE(near(pixel(image, handle), Qt::white)) << pixel(image, handle);
        EXPECT_TRUE(near(pixel(image, edge), selection)) << pixel(image, edge);

        // Within a multi-selection: the frame, no handles.
        w->set_show_handles(false);
        image = shot(w);
        EXPECT_TRUE(near(pixel(image, edge), selection)) << pixel(image, edge);
        EXPECT_TRUE(near(pixel(image, QPoint(6, 1)), selection)) << pixel(image, QPoint(6, 1));

        w->set_selected(false);
        EXPECT_EQ(at_points(shot(w)), plain);
        w->set_edit_mode(false);
        const auto run = at_points(shot(w));
        w->set_selected(true);
        EXPECT_EQ(at_points(shot(w)), run);
    }
}

}  // namespace
}  // namespace hmi::widgets::test
