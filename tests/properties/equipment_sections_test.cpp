// The sections of the process equipment widgets (tank, valve, motor, pipe,
// conveyor, piston, scale), driven on the widget types' own classes: rows
// shown from the stored keys, edits through the edit path, clamping, and the
// widget drawing the new settings at once.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/widget_record_access.h"
#include "widgets/types/blink_clock.h"
#include "widgets/types/conveyor.h"
#include "widgets/types/motor.h"
#include "widgets/types/pipe.h"
#include "widgets/types/piston.h"
#include "widgets/types/scale.h"
#include "widgets/types/tank.h"
#include "widgets/types/valve.h"

#include <QDoubleSpinBox>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace hmi::test {
namespace {

using namespace widgets;

// Records are compared as serialised text, so one check covers every key and its stored form. It
// also copes with the NaN capacity used below, since NaN never equals itself as a number.
QByteArray dump(const Value& v)
{
    return json_dump(v, -1);
}

// grab() renders the widget synchronously, so a setting can be checked right after the edit
// without waiting for a paint event. The point is in image pixels, which match widget coordinates
// only at a device pixel ratio of 1.
QColor pixel(HMIWidget* w, QPoint p)
{
    return w->grab().toImage().pixelColor(p);
}

// Compares channel by channel with an inclusive tolerance and ignores alpha. With the default of
// 12, a red of 0x94 (148) accepts 136 to 160, which leaves room for anti-aliasing and slight
// shading.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Builds the widgets from their concrete classes, so the tests can call type-specific members such
// as body_rect() or overloaded() and look at real drawing. The panel, the prompter and the change
// count come from PanelTest.
class EquipmentSectionsTest : public PanelTest {
protected:
    // A new widget of the type's own class on the canvas.
    HMIWidget* make(const QString& type, QPoint pos = {100, 100})
    {
        // A type has to be in this list to be created. For any other name new_of returns null, and
        // make passes the null on instead of adopting it.
        HMIWidget* w = new_of<TankWidget, ValveWidget, MotorWidget, PipeWidget, ConveyorWidget, PistonWidget,
                              ScaleWidget>(type);
        return w ? adopt(w, pos) : nullptr;
    }
    // Finds the class at run time by comparing the name with the TYPE of each listed class.
    template <class... Ws>
    static HMIWidget* new_of(QStringView type)
    {
        // The comma fold runs from left to right, and the null test stops it from creating a
        // second widget after a match. Both branches are void, so the conditional has one type and
        // no overloaded comma operator can step in.
        HMIWidget* w = nullptr;
        ((w == nullptr && type == Ws::TYPE ? void(w = new Ws) : void()), ...);
        return w;
    }
    // The downcast holds because make creates the class whose TYPE equals the requested name. W
    // therefore has to be one of the classes listed in make; otherwise the result is null.
    template <class W>
    W* make_as(QPoint pos = {100, 100})
    {
        return static_cast<W*>(make(W::TYPE.toString(), pos));
    }
};

// Each type's group comes last, after the common groups (Rotation included),
// with its rows in order, and building it writes nothing.
TEST_F(EquipmentSectionsTest, EachSectionShowsItsRowsInOrderAndWritesNothing)
{
    // Marks the places in the expected lists where a hint line stands instead of a labelled field,
    // so the position of the hints is checked along with the labels.
    const QString hint = QStringLiteral("*");
    struct Case {
        QString type, title;
        QStringList rows;
    };
    const std::vector<Case> cases{
        {QStringLiteral("TankWidget"), QStringLiteral("Tank"),
         {QStringLiteral("Shape:"), QStringLiteral("Units:"), QStringLiteral("Decimals:"), QStringLiteral("Fill color:")}},
        {QStringLiteral("ValveWidget"), QStringLiteral("Valve"),
         {hint, QStringLiteral("Shape:"), QStringLiteral("Write mode:"), QStringLiteral("Write Tag:"), hint,
          QStringLiteral("Open color:"), QStringLiteral("Closed color:"), QStringLiteral("Moving color:")}},
        {QStringLiteral("MotorWidget"), QStringLiteral("Motor / Pump"),
         {hint, QStringLiteral("Shape:"), QStringLiteral("Stopped color:"), QStringLiteral("Running color:"),
          QStringLiteral("Fault color:")}},
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"),
         {QStringLiteral("Direction:"), QStringLiteral("Pipe width:"), QStringLiteral("Idle color:"),
          QStringLiteral("Flowing color:")}},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"),
         {QStringLiteral("Direction:"), QStringLiteral("Belt width:"), QStringLiteral("Idle color:"),
          QStringLiteral("Running color:"), QStringLiteral("Chevron color:")}},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"),
         {QStringLiteral("Direction:"), QStringLiteral("Move speed:"), QStringLiteral("Forward Tag:"),
          QStringLiteral("Reverse Tag:"), hint, QStringLiteral("Barrel color:"), QStringLiteral("Rod color:"),
          QStringLiteral("Running color:")}},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"),
         {QStringLiteral("Units:"), QStringLiteral("Decimals:"), QStringLiteral("Capacity:"),
          QStringLiteral("Platform color:"), QStringLiteral("Load color:"), QStringLiteral("Overload color:")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        HMIWidget* w = make(c.type);
        // The snapshot has to be taken before show, because building the rows is the step under
        // test. Taken later, it would already contain anything the panel had written.
        const QByteArray before = dump(w->to_dict());
        show(w);
        const QStringList titles = group_titles();
        // last() must not be called on an empty list, so this check ends the test instead of
        // letting the next line run.
        ASSERT_FALSE(titles.isEmpty());
        EXPECT_EQ(titles.last(), c.title);
        EXPECT_TRUE(titles.contains(QStringLiteral("Rotation")));
        EXPECT_EQ(row_labels(group(c.title)), c.rows);
        // Covers a write that goes straight to the widget, while the change count below covers one
        // that is reported as an edit. Either would alter a project just by selecting a widget.
        EXPECT_EQ(dump(w->to_dict()), before);
        EXPECT_EQ(changes, 0);
    }
    // The hint lines, as the operator reads them.
    QStringList hints;
    // In both groups the hint is the first row, so the first label found is taken as the hint
    // text. The group title is put in front to show which type a differing text belongs to.
    for (const QString& type : {QStringLiteral("ValveWidget"), QStringLiteral("MotorWidget")}) {
        show(make(type));
        hints << group_titles().last() + u'|' + group(group_titles().last())->findChildren<QLabel*>().value(0)->text();
    }
    EXPECT_EQ(hints, (QStringList{QStringLiteral("Valve|Tag value: 0=Closed, 1=Open, other=Moving"),
                                  QStringLiteral("Motor / Pump|Tag value: 0=Stopped, 1=Running, 2=Fault")}));
}

// Shape and direction boxes: a stored text that is none of the choices shows
// the first and stays stored; a choice reaches the selected widgets of the
// same type and no other.
TEST_F(EquipmentSectionsTest, ChoiceRowsKeepUnknownTextsAndReachSameTypeSiblings)
{
    // The order of items matters: the first is what an unknown text falls back to on screen, and
    // the last is the one the test picks.
    struct Case {
        QString type, title, label, key;
        QStringList items;
    };
    const QStringList hv{QStringLiteral("Horizontal"), QStringLiteral("Vertical")};
    const std::vector<Case> cases{
        {QStringLiteral("TankWidget"), QStringLiteral("Tank"), QStringLiteral("Shape:"), QStringLiteral("tank_shape"),
         {QStringLiteral("Rectangle"), QStringLiteral("Cylinder"), QStringLiteral("Dome Top"),
          QStringLiteral("Conical Bottom"), QStringLiteral("Horizontal Cylinder")}},
        {QStringLiteral("ValveWidget"), QStringLiteral("Valve"), QStringLiteral("Shape:"), QStringLiteral("valve_shape"),
         {QStringLiteral("Bowtie"), QStringLiteral("Electric Actuator")}},
        {QStringLiteral("MotorWidget"), QStringLiteral("Motor / Pump"), QStringLiteral("Shape:"),
         QStringLiteral("motor_shape"), {QStringLiteral("Circular"), QStringLiteral("Pump Skid")}},
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"), QStringLiteral("Direction:"), QStringLiteral("direction"), hv},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"), QStringLiteral("Direction:"),
         QStringLiteral("direction"), hv},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Direction:"), QStringLiteral("direction"), hv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        HMIWidget* shown = make(c.type, {100, 100});
        // Pipe, conveyor and piston all use the key "direction", and their bystander is a pipe or
        // conveyor that uses it too. An edit passed on by key name instead of by widget type would
        // therefore show up in the bystander's record.
        HMIWidget* sibling = make(c.type, {400, 100});
        // A pipe beside every type but the pipe itself, a conveyor beside it.
        HMIWidget* other = make(c.type == u"PipeWidget" ? QStringLiteral("ConveyorWidget") : QStringLiteral("PipeWidget"),
                                {700, 100});
        // "Diagonal" is in none of the item lists. It is stored before show, so the box meets it
        // while the rows are being built.
        set_key(shown, c.key, QStringLiteral("Diagonal"));
        select({shown, sibling, other});
        const QByteArray other_before = dump(other->to_dict());
        show(shown);
        auto* box = field<QComboBox>(c.title, c.label);
        ASSERT_NE(box, nullptr);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, c.items);
        // The box shows the first choice while the record still says "Diagonal". Display and
        // stored value may differ until the user picks something, so opening the panel loses no
        // unknown text.
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_EQ(key(shown, c.key), Value(QStringLiteral("Diagonal")));

        // The last item is picked first because the box already stands at index 0, and setting the
        // current index again emits no change signal. Only after moving away can the first choice
        // be selected and stored.
        box->setCurrentIndex(box->count() - 1);
        EXPECT_EQ(key(shown, c.key), Value(c.items.last()));
        EXPECT_EQ(key(sibling, c.key), Value(c.items.last()));
        EXPECT_EQ(dump(other->to_dict()), other_before);
        box->setCurrentIndex(0);
        EXPECT_EQ(key(shown, c.key), Value(c.items.first()));
        // Two picks count as two changes although each one writes to two widgets, so the count
        // follows user edits and not the widgets reached. The same total is expected in every
        // round, so the count has to start afresh between rounds.
        EXPECT_EQ(changes, 2);
    }
}

// Spin boxes show a stored value outside their range (or no number at all)
// at the nearer limit (or the default) and leave it stored; the first change
// writes a value inside the range.
TEST_F(EquipmentSectionsTest, SpinRowsClampWhatTheyShowAndStoreOnlyTheirOwnChange)
{
    // "shown" is what the box displays for "stored", and "written" is what the record holds after
    // one step from there, not from the stored value.
    struct Case {
        QString type, title, label, key;
        Value stored;
        double shown, min, max, written;
    };
    // For example, a pipe width of 80 is shown as 60 and steps down to 59, while the text "wide"
    // is shown as the default 10 and steps up to 11. A capacity of 0.0 is shown as 0.01 and steps
    // by 1 to 1.01. A missing move speed is shown as 0.15 and steps by 0.02 to 0.17.
    const std::vector<Case> cases{
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"), QStringLiteral("Pipe width:"), QStringLiteral("pipe_width"),
         80, 60, 2, 60, 59},
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"), QStringLiteral("Pipe width:"), QStringLiteral("pipe_width"),
         QStringLiteral("wide"), 10, 2, 60, 11},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"), QStringLiteral("Belt width:"),
         QStringLiteral("belt_width"), 5, 10, 10, 120, 11},
        {QStringLiteral("TankWidget"), QStringLiteral("Tank"), QStringLiteral("Decimals:"), QStringLiteral("decimals"), 9,
         6, 0, 6, 5},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Decimals:"), QStringLiteral("decimals"), 8,
         6, 0, 6, 5},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Capacity:"), QStringLiteral("capacity"),
         0.0, 0.01, 0.01, 1000000, 1.01},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Capacity:"), QStringLiteral("capacity"),
         std::nan(""), 100, 0.01, 1000000, 101},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Move speed:"),
         QStringLiteral("move_speed"), 0.9, 0.6, 0.02, 0.6, 0.58},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Move speed:"),
         QStringLiteral("move_speed"), Value(), 0.15, 0.02, 0.6, 0.17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + u' ' + c.label + u' ' + c.stored.to_text()).toStdString());
        HMIWidget* w = make(c.type);
        set_key(w, c.key, c.stored);
        // The baseline is read back from the widget rather than taken from the case, so the later
        // comparison shows only what the panel did to it.
        const QByteArray stored = dump(key(w, c.key));
        show(w);
        // The rows use integer and floating-point boxes, and the common base class has stepping
        // but no value or limits. The two casts find out which kind it is, and exactly one of them
        // succeeds.
        auto* box = field<QAbstractSpinBox>(c.title, c.label);
        ASSERT_NE(box, nullptr);
        const auto* ibox = qobject_cast<QSpinBox*>(box);
        const auto* dbox = qobject_cast<QDoubleSpinBox*>(box);
        ASSERT_TRUE(ibox || dbox);
        const auto value = [&] { return ibox ? double(ibox->value()) : dbox->value(); };
        EXPECT_DOUBLE_EQ(value(), c.shown);
        EXPECT_DOUBLE_EQ(ibox ? ibox->minimum() : dbox->minimum(), c.min);
        EXPECT_DOUBLE_EQ(ibox ? ibox->maximum() : dbox->maximum(), c.max);
        // The clamped value is on display only; the record must still hold the odd one, and no
        // edit may have been reported.
        EXPECT_EQ(dump(key(w, c.key)), stored);
        EXPECT_EQ(changes, 0);

        // A box standing at its upper limit cannot step up, so the case's expected result decides
        // the direction. 60 to 59 goes down, 10 to 11 goes up.
        if (c.written < c.shown)
            box->stepDown();
        else
            box->stepUp();
        const Value now = key(w, c.key);
        // The optional is dereferenced on the next line, so a value that is not a number has to
        // end the test here.
        ASSERT_TRUE(now.to_double().has_value());
        // Steps such as 0.6 - 0.02 have no exact binary result, hence the small tolerance.
        EXPECT_NEAR(*now.to_double(), c.written, 1e-9);
        // The stored kind follows the box: an integer box writes an integer and a floating-point
        // box does not, even for a whole number such as a capacity of 101.
        EXPECT_EQ(now.is_int(), ibox != nullptr);
        EXPECT_EQ(changes, 1);
    }
}

// Every colour row edits its own key; the pick reaches the selected widgets
// of the same type, a cancelled dialog changes nothing.
TEST_F(EquipmentSectionsTest, ColourRowsStoreTheirOwnKey)
{
    struct Case {
        QString type, title, label, key;
    };
    // Some keys recur across types, such as color_running for motor, conveyor and piston, so each
    // type is tested with its own record.
    const std::vector<Case> cases{
        {QStringLiteral("TankWidget"), QStringLiteral("Tank"), QStringLiteral("Fill color:"), QStringLiteral("fill_color")},
        {QStringLiteral("ValveWidget"), QStringLiteral("Valve"), QStringLiteral("Open color:"), QStringLiteral("color_open")},
        {QStringLiteral("ValveWidget"), QStringLiteral("Valve"), QStringLiteral("Closed color:"), QStringLiteral("color_closed")},
        {QStringLiteral("ValveWidget"), QStringLiteral("Valve"), QStringLiteral("Moving color:"), QStringLiteral("color_moving")},
        {QStringLiteral("MotorWidget"), QStringLiteral("Motor / Pump"), QStringLiteral("Stopped color:"), QStringLiteral("color_stopped")},
        {QStringLiteral("MotorWidget"), QStringLiteral("Motor / Pump"), QStringLiteral("Running color:"), QStringLiteral("color_running")},
        {QStringLiteral("MotorWidget"), QStringLiteral("Motor / Pump"), QStringLiteral("Fault color:"), QStringLiteral("color_fault")},
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"), QStringLiteral("Idle color:"), QStringLiteral("color_idle")},
        {QStringLiteral("PipeWidget"), QStringLiteral("Pipe"), QStringLiteral("Flowing color:"), QStringLiteral("color_flowing")},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"), QStringLiteral("Idle color:"), QStringLiteral("color_idle")},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"), QStringLiteral("Running color:"), QStringLiteral("color_running")},
        {QStringLiteral("ConveyorWidget"), QStringLiteral("Conveyor"), QStringLiteral("Chevron color:"), QStringLiteral("color_chevron")},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Barrel color:"), QStringLiteral("color_barrel")},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Rod color:"), QStringLiteral("color_rod")},
        {QStringLiteral("PistonWidget"), QStringLiteral("Piston"), QStringLiteral("Running color:"), QStringLiteral("color_running")},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Platform color:"), QStringLiteral("color_platform")},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Load color:"), QStringLiteral("color_load")},
        {QStringLiteral("ScaleWidget"), QStringLiteral("Scale"), QStringLiteral("Overload color:"), QStringLiteral("color_overload")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + u' ' + c.label).toStdString());
        HMIWidget* w = make(c.type);
        HMIWidget* sibling = make(c.type, {400, 100});
        select({w, sibling});
        show(w);
        // A deep copy keeps the baseline independent of the edits that follow. It serves both the
        // cancelled and the accepted pick.
        const Dict before = w->to_dict().deep_copy();
        auto* button = field<QPushButton>(c.title, c.label);
        ASSERT_NE(button, nullptr);
        // The button doubles as the colour sample, so its background has to be the stored text of
        // this row's own key. A row wired to a neighbouring key shows up here when the two colours
        // differ.
        EXPECT_EQ(button->styleSheet(),
                  QStringLiteral("background:%1; border:1px solid #c8d0e0;").arg(value_text(key(w, c.key))));
        // The answer is set up before the click because the dialog is asked for and answered
        // inside click().
        prompter.answer(widgets::RecordingPrompter::Cancel{});
        button->click();
        EXPECT_EQ(dump(w->to_dict()), dump(before));
        EXPECT_EQ(changes, 0);

        prompter.answer(choose(QColor(0x12, 0x34, 0xAB)));
        button->click();
        // The expected record is the old one with a single key replaced. Comparing the whole
        // record also catches a row that writes a second key, which a look at c.key alone would
        // miss.
        Dict expected = before.deep_copy();
        // The colour is stored as lower-case "#rrggbb", so 0xAB becomes "ab".
        expected.set(c.key, QStringLiteral("#1234ab"));
        EXPECT_EQ(dump(w->to_dict()), dump(expected));
        EXPECT_EQ(key(sibling, c.key), Value(QStringLiteral("#1234ab")));
        EXPECT_EQ(changes, 1);
    }
}

// What the sections change shows on the widget at once.
TEST_F(EquipmentSectionsTest, TheWidgetDrawsTheNewSettingsAtOnce)
{
    // A wider belt: a row above the 30 px band turns belt-coloured.
    auto* conveyor = make_as<ConveyorWidget>();  // 180 x 60
    // Belt and pipe share this idle colour, so one constant serves both checks.
    const QColor idle(0x94, 0xa3, 0xb8);
    // In a frame 60 high, a centred band of 30 covers y from 15 to 45 and misses y = 10. At a
    // width of 50 it covers 5 to 55 and includes it. The check before the edit proves that the
    // point was not belt-coloured already.
    EXPECT_FALSE(near(pixel(conveyor, {60, 10}), idle));
    show(conveyor);
    field<QSpinBox>(QStringLiteral("Conveyor"), QStringLiteral("Belt width:"))->setValue(50);
    EXPECT_TRUE(near(pixel(conveyor, {60, 10}), idle));

    // A vertical pipe runs across the narrow side of the unchanged frame.
    auto* pipe = make_as<PipeWidget>({400, 100});  // 160 x 40
    // The point is at the middle of the long side, 4 px below the top edge. A horizontal pipe
    // leaves it free, while a vertical one passes through it.
    EXPECT_FALSE(near(pixel(pipe, {80, 4}), idle));
    show(pipe);
    field<QComboBox>(QStringLiteral("Pipe"), QStringLiteral("Direction:"))->setCurrentText(QStringLiteral("Vertical"));
    // Direction changes only how the pipe is drawn inside its frame. Swapping width and height is
    // left to the rotation.
    EXPECT_EQ(pipe->size(), QSize(160, 40));
    EXPECT_TRUE(near(pixel(pipe, {80, 4}), idle));

    // A new fill colour, and units drawn right after the number.
    auto* tank = make_as<TankWidget>({700, 100});
    // A high level is set so that the liquid reaches the sampled point, which lies 20 px below the
    // centre of the body.
    tank->set_value(100);
    const QPoint inside = tank->body_rect().center().toPoint() + QPoint(0, 20);
    show(tank);
    prompter.answer(choose(QColor(0xff, 0, 0)));
    field<QPushButton>(QStringLiteral("Tank"), QStringLiteral("Fill color:"))->click();
    const QColor fill = pixel(tank, inside);
    // The limits accept any clearly red tone instead of one exact colour, so shading on the tank
    // does not matter.
    EXPECT_GT(fill.red(), 200);
    EXPECT_LT(fill.green(), 100);
    EXPECT_LT(fill.blue(), 100);
    type_and_finish(field<QLineEdit>(QStringLiteral("Tank"), QStringLiteral("Units:")), QStringLiteral(" m3"));
    // The leading space must survive, because the tank joins number and units without a separator:
    // "100.0" and " m3" give "100.0 m3". With the units trimmed, the two would run together.
    EXPECT_EQ(key(tank, QStringLiteral("units")), Value(QStringLiteral(" m3")));
    EXPECT_EQ(tank->value_text(), QStringLiteral("100.0 m3"));
    type_and_finish(field<QLineEdit>(QStringLiteral("Tank"), QStringLiteral("Units:")), QString());
    EXPECT_EQ(tank->value_text(), QStringLiteral("100.0"));
}

// A capacity edit re-judges Overload at once, and the Run-mode blink follows.
TEST_F(EquipmentSectionsTest, ScaleCapacityAndUnitsTakeEffectAtOnce)
{
    // The hand-driven clock replaces the real one, so the test depends on no timer. It is
    // installed before edit mode is switched off, so that a blink starting in Run mode uses it.
    ManualBlinkClock blink;
    auto* scale = make_as<ScaleWidget>();
    scale->set_blink_clock(&blink);
    scale->set_edit_mode(false);
    scale->set_value(80);
    // The later checks need a load that starts out within limits. 80 is below the capacity of a
    // new scale, which is 100.
    ASSERT_FALSE(scale->overloaded());
    show(scale);
    auto* capacity = field<QDoubleSpinBox>(QStringLiteral("Scale"), QStringLiteral("Capacity:"));
    EXPECT_EQ(capacity->maximumWidth(), 100);
    EXPECT_EQ(capacity->decimals(), 2);
    capacity->setValue(50.0);
    EXPECT_EQ(key(scale, QStringLiteral("capacity")), Value(50.0));
    // The value is not sent again: 80 now exceeds 50, so the capacity edit alone has to bring
    // about the new judgement and start the blink.
    EXPECT_TRUE(scale->overloaded());
    EXPECT_TRUE(scale->blink_running());
    // setValue limits its argument to the range of the box, so a capacity of zero, by which the
    // load ratio could not be divided, cannot be entered through this row.
    capacity->setValue(0.0);  // the box stops at 0.01
    EXPECT_EQ(key(scale, QStringLiteral("capacity")), Value(0.01));
    capacity->setValue(200.0);
    EXPECT_FALSE(scale->overloaded());
    EXPECT_FALSE(scale->blink_running());
    // 80 of 200 is 0.4, so the ratio too is worked out with the new capacity.
    EXPECT_DOUBLE_EQ(scale->load_ratio(), 0.4);

    auto* units = field<QLineEdit>(QStringLiteral("Scale"), QStringLiteral("Units:"));
    EXPECT_EQ(units->text(), QStringLiteral("kg"));
    type_and_finish(units, QStringLiteral(" t "));
    field<QSpinBox>(QStringLiteral("Scale"), QStringLiteral("Decimals:"))->setValue(0);
    // The scale puts a space of its own between number and units, unlike the tank. "80", that
    // space and the typed " t " give two spaces in the middle and one at the end.
    EXPECT_EQ(scale->readout_text(), QStringLiteral("80  t "));
}

// The valve's write mode by item data, its legacy flag, and the separate
// command tag stored as typed.
TEST_F(EquipmentSectionsTest, ValveWriteModeAndWriteTag)
{
    // An older record is imitated by removing write_mode and setting only the click_to_toggle
    // flag. Loading it through from_dict has to lead to the Toggle choice.
    auto* legacy = make_as<ValveWidget>();
    Dict d = legacy->to_dict();
    d.remove(u"write_mode");
    d.set(QStringLiteral("click_to_toggle"), true);
    legacy->from_dict(d);
    show(legacy);
    auto* mode = field<QComboBox>(QStringLiteral("Valve"), QStringLiteral("Write mode:"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), QStringLiteral("Toggle"));
    QStringList items;
    // Label and item data are checked in pairs because the record stores the data ("toggle") while
    // the user reads the label. Rewording a label is harmless to saved projects; changing the data
    // is not.
    for (int i = 0; i < mode->count(); ++i)
        items << mode->itemText(i) + u'=' + mode->itemData(i).toString();
    EXPECT_EQ(items, (QStringList{QStringLiteral("None (display only)=none"), QStringLiteral("Toggle=toggle"),
                                  QStringLiteral("Momentary=momentary")}));
    EXPECT_TRUE(mode->toolTip().startsWith(QStringLiteral("None: display only, clicking does nothing.\nToggle:")));

    // An unknown mode shows None and stays until changed; two valves follow
    // one choice.
    auto* a = make_as<ValveWidget>({300, 100});
    auto* b = make_as<ValveWidget>({500, 100});
    set_key(a, QStringLiteral("write_mode"), QStringLiteral("pulse"));
    set_key(a, QStringLiteral("write_tag_name"), QStringLiteral("Cmd"));
    select({a, b});
    show(a);
    // The panel now shows another valve, so the box is looked up again instead of using the
    // pointer found while the legacy valve was shown.
    mode = field<QComboBox>(QStringLiteral("Valve"), QStringLiteral("Write mode:"));
    // Index 0 is "None (display only)", so a mode the panel does not know appears as the one that
    // writes nothing, while "pulse" stays in the record.
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(a->write_mode, Value(QStringLiteral("pulse")));
    auto* write_tag = field<QLineEdit>(QStringLiteral("Valve"), QStringLiteral("Write Tag:"));
    EXPECT_EQ(write_tag->text(), QStringLiteral("Cmd"));
    mode->setCurrentIndex(2);
    EXPECT_EQ(a->write_mode, Value(QStringLiteral("momentary")));
    EXPECT_EQ(b->write_mode, Value(QStringLiteral("momentary")));
    // Choosing a mode must leave the command tag alone, and its row stays visible with the
    // momentary mode. isVisibleTo asks about visibility relative to the group, so the answer does
    // not depend on the window being on screen.
    EXPECT_EQ(a->write_tag_name, QStringLiteral("Cmd"));
    EXPECT_TRUE(write_tag->isVisibleTo(group(QStringLiteral("Valve"))));

    type_and_finish(write_tag, QStringLiteral(" Valve_Cmd "));
    // The spaces are kept, unlike the text tag of the combo box, which is trimmed. The edit also
    // reaches the second selected valve.
    EXPECT_EQ(a->write_tag_name, QStringLiteral(" Valve_Cmd "));
    EXPECT_EQ(b->write_tag_name, QStringLiteral(" Valve_Cmd "));
    type_and_finish(write_tag, QString());
    // Clearing the row stores an empty text.
    EXPECT_EQ(key(a, QStringLiteral("write_tag_name")), Value(QString()));
}

// Tag rows open the picker on "…" and on a double-click; a cancelled pick
// changes nothing; the piston listens to what is typed.
TEST_F(EquipmentSectionsTest, CommandTagRowsBrowseAndBind)
{
    // An empty optional stands for a cancelled pick. The picker reads this variable by reference,
    // so assigning to it changes what the next pick returns.
    std::optional<QString> answer;
    QStringList asked;
    // The picker notes the text it is handed as the current tag, which lets the test check what
    // the row passes on. It refers to local variables, so it may only be called while this test
    // runs.
    panel.set_tag_picker([&](QWidget*, const List&, const PropertiesPanel::AddTags&, const QString& current) {
        asked << current;
        return answer;
    });
    auto* piston = make_as<PistonWidget>();
    set_key(piston, QStringLiteral("tag_name"), QStringLiteral("Cyl"));
    set_key(piston, QStringLiteral("tag_reverse"), QStringLiteral("Cyl_Ret"));
    show(piston);
    auto* forward = field<QLineEdit>(QStringLiteral("Piston"), QStringLiteral("Forward Tag:"));
    auto* reverse = field<QLineEdit>(QStringLiteral("Piston"), QStringLiteral("Reverse Tag:"));
    ASSERT_TRUE(forward && reverse);
    EXPECT_EQ(reverse->text(), QStringLiteral("Cyl_Ret"));

    QTest::mouseDClick(forward, Qt::LeftButton);
    // The expected list holds one empty text and is not an empty list: the picker was opened once,
    // for a row without a tag.
    EXPECT_EQ(asked, QStringList{QString()});
    EXPECT_EQ(changes, 0);
    answer = QStringLiteral("Cyl_Fwd");
    QTest::mouseDClick(forward, Qt::LeftButton);
    EXPECT_EQ(piston->tag_forward, QStringLiteral("Cyl_Fwd"));
    EXPECT_EQ(changes, 1);
    // A set is compared, so order does not matter. The new forward tag has to appear here beside
    // the main and the reverse tag.
    EXPECT_EQ(piston->all_tags(),
              (QSet<QString>{QStringLiteral("Cyl"), QStringLiteral("Cyl_Fwd"), QStringLiteral("Cyl_Ret")}));

    // The forward tag now extends the rod.
    piston->receive_tag(QStringLiteral("Cyl_Fwd"), true);
    // Checks the position the rod is heading for, so the test need not wait for the movement
    // itself.
    EXPECT_EQ(piston->target(), 1.0);

    // Clearing one row must release only its own tag; the reverse tag and the main tag stay as
    // they were.
    type_and_finish(forward, QString());
    EXPECT_EQ(piston->tag_forward, QString());
    EXPECT_EQ(piston->tag_reverse, QStringLiteral("Cyl_Ret"));
    EXPECT_EQ(key(piston, QStringLiteral("tag_name")), Value(QStringLiteral("Cyl")));

    // The valve's Write Tag row browses the same way.
    auto* valve = make_as<ValveWidget>({400, 100});
    show(valve);
    answer = QStringLiteral("Valve_Cmd");
    // The row holds a line edit and a browse button under one label, and the template argument
    // selects which of them is returned.
    field<QPushButton>(QStringLiteral("Valve"), QStringLiteral("Write Tag:"))->click();
    EXPECT_EQ(static_cast<ValveWidget*>(valve)->write_tag_name, QStringLiteral("Valve_Cmd"));
}

// A quarter turn in the Rotation group turns the piston's frame; the
// direction row then lays the cylinder out anew without touching the frame.
TEST_F(EquipmentSectionsTest, PistonRotationTurnsTheFrameAndDirectionDoesNot)
{
    auto* piston = make_as<PistonWidget>({200, 200});  // 160 x 60
    show(piston);
    field<QSpinBox>(QStringLiteral("Rotation"), QStringLiteral("Angle:"))->setValue(90);
    // The frame turns about its centre. 160 x 60 at (200, 200) has its centre at (280, 230), so
    // the turned 60 x 160 frame starts at 280 - 30 = 250 and 230 - 80 = 150.
    EXPECT_EQ(piston->geometry(), QRect(250, 150, 60, 160));
    EXPECT_EQ(piston->rotation_degrees(), 90.0);

    field<QComboBox>(QStringLiteral("Piston"), QStringLiteral("Direction:"))->setCurrentText(QStringLiteral("Vertical"));
    EXPECT_EQ(key(piston, QStringLiteral("direction")), Value(QStringLiteral("Vertical")));
    // Angle and direction are independent settings. If the direction row swapped the sides as
    // well, the frame would return to 160 x 60 while the angle still said 90.
    EXPECT_EQ(piston->geometry(), QRect(250, 150, 60, 160));
    EXPECT_EQ(piston->rotation_degrees(), 90.0);
}

}  // namespace
}  // namespace hmi::test
