// Panel-wide event handling: the mouse wheel scrolls the panel unless a
// value control has the focus, and the Geometry fields follow the widget as
// it moves and resizes on the canvas.
#include "panel_fixture.h"

#include "properties/wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace hmi::test {
namespace {

// One notch of the wheel over the middle of `control`, delivered as the
// window system delivers it: to the child under the pointer, then on to its
// parents while nobody accepts it. Negative `dy` scrolls down.
void wheel(QWidget* control, int dy)
{
    const QPoint at = control->rect().center();
    QWidget* target = control->childAt(at) ? control->childAt(at) : control;
    const QPoint p = target->mapFrom(control, at);
    QWheelEvent e(QPointF(p), QPointF(target->mapToGlobal(p)), QPoint(), QPoint(0, dy), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent would mark it synthesized, which Qt never passes on.
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(target, &e);
}

// A long guarded column in a scroll area, with one control of each kind
// built before the guard and a spin box added after it.
TEST(WheelGuard, ControlsTakeTheWheelOnlyWithFocusAndPassItOnOtherwise)
{
    QScrollArea area;
    area.resize(200, 150);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* spin = new QSpinBox;
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto* slider = new QSlider(Qt::Horizontal);
    spin->setValue(50);
    combo->setCurrentIndex(1);
    slider->setValue(50);
    for (QWidget* w : std::initializer_list<QWidget*>{spin, combo, slider})
        layout->addWidget(w);
    layout->addSpacing(1000);
    area.setWidget(column);
    area.setWidgetResizable(true);
    WheelGuard::guard(column);
    auto* later = new QDoubleSpinBox(column);
    later->setValue(50);
    layout->addWidget(later);
    area.show();
    QApplication::setActiveWindow(&area);
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    const auto value = [&](QWidget* w) -> double {
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
            return s->property("value").toDouble();
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentIndex();
        return static_cast<QSlider*>(w)->value();
    };
    for (QWidget* w : std::initializer_list<QWidget*>{spin, combo, slider, later}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        bar->setValue(0);
        const double before = value(w);
        wheel(w, -120);
        EXPECT_EQ(value(w), before);
        EXPECT_GT(bar->value(), 0);

        w->setFocus();
        if (!w->hasFocus())
            GTEST_SKIP() << "the offscreen platform gave the window no focus";
        bar->setValue(0);
        wheel(w, -120);
        EXPECT_NE(value(w), before);
        EXPECT_EQ(bar->value(), 0);
        w->clearFocus();
    }
}

// The panel guards every form: each value control of every type's form
// takes the wheel only with focus, and the wheel over the X box scrolls
// the panel instead of moving the widget.
TEST_F(PanelTest, WheelOverTheFormScrollsThePanel)
{
    panel.resize(PROPERTIES_PANEL_WIDTH, 400);
    panel.show();
    int controls = 0;
    for (const QString& type : widgets::widget_type_name_list()) {
        SCOPED_TRACE(type.toStdString());
        show(add(type));
        settle();  // the form shown
        for (QWidget* c : panel.current_form()->parentWidget()->findChildren<QWidget*>()) {
            if (takes_wheel_value(c)) {
                EXPECT_EQ(c->focusPolicy(), Qt::StrongFocus) << c->metaObject()->className();
                ++controls;
            }
        }
    }
    EXPECT_GT(controls, 100);

    HMIWidget* w = add(QStringLiteral("Gauge"), {200, 120});
    show(w);
    // The new form is shown from the event loop, then laid out.
    settle();
    settle();
    QScrollBar* bar = panel.findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    auto* x = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"));
    wheel(x, -120);
    EXPECT_EQ(w->pos(), QPoint(200, 120));
    EXPECT_EQ(x->value(), 200);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(changes, 0);
}

// A drag, a resize handle or an arrow-key nudge on the canvas shows in the
// Geometry group at once, as a display only: no edit, no undo step. The
// boxes still move the widget afterwards.
TEST_F(PanelTest, GeometryFieldsFollowTheWidgetOnTheCanvas)
{
    HMIWidget* w = add(QStringLiteral("Gauge"), {100, 100});
    HMIWidget* other = add(QStringLiteral("Gauge"), {600, 400});
    select({w});
    show(w);
    auto* sx = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"));
    auto* sy = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("Y:"));
    auto* sw = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("W:"));
    auto* sh = field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("H:"));
    auto* zone = field<QLineEdit>(QStringLiteral("Geometry"), QStringLiteral("Grid:"));
    const auto shown = [&] { return QRect(sx->value(), sy->value(), sw->value(), sh->value()); };
    const qsizetype undo_steps = canvas.undo_stack().size();

    w->move(250, 180);
    EXPECT_EQ(shown(), w->geometry());
    EXPECT_EQ(zone->text(), zone_label_at(w->pos(), canvas.zone_w, canvas.zone_h));
    w->resize(w->width() + 30, w->height() + 20);
    EXPECT_EQ(shown(), w->geometry());
    canvas.nudge_selected(Qt::Key_Right, true);
    EXPECT_EQ(w->x(), 260);
    EXPECT_EQ(shown(), w->geometry());
    EXPECT_EQ(changes, 0);
    // The nudge is the canvas's own undo step; the panel adds none.
    EXPECT_LE(canvas.undo_stack().size(), undo_steps + 1);

    // A widget no longer shown moves without touching the form.
    other->move(700, 500);
    EXPECT_EQ(shown(), w->geometry());
    show(other);
    w->move(40, 40);
    EXPECT_EQ(field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->value(), 700);

    field<QSpinBox>(QStringLiteral("Geometry"), QStringLiteral("X:"))->setValue(320);
    EXPECT_EQ(other->x(), 320);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace hmi::test
