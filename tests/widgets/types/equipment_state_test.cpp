// The process equipment widgets' states and their animation under a manual
// clock: what each value shows, when ticks run, and where the phases stand.
#include "equipment_fixture.h"

#include "widgets/types/conveyor.h"
#include "widgets/types/motor.h"
#include "widgets/types/pipe.h"
#include "widgets/types/piston.h"
#include "widgets/types/scale.h"
#include "widgets/types/tank.h"
#include "widgets/types/valve.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

namespace hmi::widgets::test {
namespace {

using namespace std::chrono_literals;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using EquipmentState = EquipmentTest;

// The shared on-rule, for the belt and the pipe alike.
TEST_F(EquipmentState, ConveyorAndPipeOnRule)
{
    auto* conveyor = make<ConveyorWidget>();
    auto* pipe = make<PipeWidget>();
    const std::pair<Value, bool> cases[] = {
        {QStringLiteral("ON"), true},    {QStringLiteral("True"), true},  {QStringLiteral("1"), true},
        {QStringLiteral(" on"), false},  {QStringLiteral("yes"), false},  {QStringLiteral("0"), false},
        {QStringLiteral("2"), false},    {QStringLiteral(""), false},     {QStringLiteral("off"), false},
        {QStringLiteral("false"), false}, {2, true},                      {true, true},
        {0, false},                      {0.0, false},                    {Value(), false},
    };
    for (const auto& [value, on] : cases) {
        conveyor->set_value(value);
        pipe->set_value(value);
        EXPECT_EQ(conveyor->running(), on) << value.repr().toStdString();
        EXPECT_EQ(pipe->flowing(), on) << value.repr().toStdString();
    }
}

// Ticks run only in Run mode while on; the phase survives every stop.
TEST_F(EquipmentState, ConveyorAndPipeCadenceAndPhase)
{
    auto* conveyor = make<ConveyorWidget>();
    auto* pipe = make<PipeWidget>();
    conveyor->set_value(1);
    pipe->set_value(1);
    clock.advance(600ms);  // Edit mode: still
    EXPECT_FALSE(conveyor->anim_running());
    EXPECT_EQ(conveyor->chevron_offset(), 0.0);

    conveyor->set_edit_mode(false);
    pipe->set_edit_mode(false);
    EXPECT_EQ(clock.active_count(), 2);
    clock.advance(59ms);
    EXPECT_EQ(conveyor->chevron_offset(), 0.0);
    clock.advance(1ms);
    EXPECT_EQ(conveyor->chevron_offset(), 2.0);
    EXPECT_EQ(pipe->dash_offset(), 2.0);

    // Conveyor: 0, 2 ... 22, 0 (12 ticks); pipe: 0, 2 ... 8, 0 (5 ticks).
    std::vector<double> belt{conveyor->chevron_offset()};
    std::vector<double> dashes{pipe->dash_offset()};
    for (int i = 0; i < 12; ++i) {
        clock.advance(60ms);
        belt.push_back(conveyor->chevron_offset());
        dashes.push_back(pipe->dash_offset());
    }
    EXPECT_EQ(belt, (std::vector<double>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 0, 2}));
    EXPECT_EQ(dashes, (std::vector<double>{2, 4, 6, 8, 0, 2, 4, 6, 8, 0, 2, 4, 6}));

    // Off, Edit mode: stopped where they stood; back on, going on from there.
    conveyor->set_value(0);
    pipe->set_edit_mode(true);
    EXPECT_EQ(clock.active_count(), 0);
    clock.advance(1s);
    EXPECT_EQ(conveyor->chevron_offset(), 2.0);
    EXPECT_EQ(pipe->dash_offset(), 6.0);
    conveyor->set_value(QStringLiteral("on"));
    pipe->set_edit_mode(false);
    clock.advance(60ms);
    EXPECT_EQ(conveyor->chevron_offset(), 4.0);
    EXPECT_EQ(pipe->dash_offset(), 8.0);
}

TEST_F(EquipmentState, MotorStates)
{
    auto* motor = make<MotorWidget>();
    struct Case {
        Value value;
        std::int64_t state;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {QStringLiteral("2"), 2},
        {2.7, 2},
        {1.9, 1},
        {-0.9, 0},
        {7, 7},
        {true, 1},
        {false, 0},
        {QStringLiteral(" 1 "), 1},
        {QStringLiteral("true"), 1},
        {QStringLiteral("ON"), 1},
        // No number, no "on": stopped, never running.
        {QStringLiteral("false"), 0},
        {QStringLiteral("off"), 0},
        {QStringLiteral("abc"), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("nan"), 0},
        {kNaN, 0},
        {kInf, 0},
        {Value(), 0},
    };
    for (const Case& c : cases) {
        motor->set_value(c.value);
        EXPECT_EQ(motor->state(), c.state) << c.value.repr().toStdString();
    }
    EXPECT_EQ(motor_state_text(0), QStringLiteral("Stopped"));
    EXPECT_EQ(motor_state_text(1), QStringLiteral("Running"));
    EXPECT_EQ(motor_state_text(2), QStringLiteral("Fault"));
    EXPECT_EQ(motor_state_text(7), QStringLiteral("Stopped"));

    motor->set_value(2);
    EXPECT_EQ(motor->_state_color().name(), QStringLiteral("#c53030"));
    motor->set_value(7);
    EXPECT_EQ(motor->_state_color().name(), QStringLiteral("#94a3b8"));
}

TEST_F(EquipmentState, MotorSpinsOnlyWhileRunningInRunMode)
{
    auto* motor = make<MotorWidget>();
    motor->set_value(1);
    EXPECT_FALSE(motor->anim_running());  // Edit mode
    motor->set_edit_mode(false);
    clock.advance(40ms * 30);  // one full turn
    EXPECT_EQ(motor->anim_angle(), 0.0);
    clock.advance(120ms);
    EXPECT_EQ(motor->anim_angle(), 36.0);
    motor->set_value(2);  // fault: the spokes stay put
    clock.advance(1s);
    EXPECT_EQ(motor->anim_angle(), 36.0);
    motor->set_value(1);
    clock.advance(40ms);
    EXPECT_EQ(motor->anim_angle(), 48.0);
    motor->set_edit_mode(true);
    EXPECT_FALSE(motor->anim_running());
}

// Rod position over time: each 30 ms tick covers move_speed of what
// remains; the stroke ends on the first tick under 0.01 from the end.
TEST_F(EquipmentState, PistonStrokeOverTime)
{
    auto* piston = make<PistonWidget>();
    piston->set_edit_mode(false);
    piston->set_value(1);
    EXPECT_TRUE(piston->moving());
    EXPECT_EQ(piston->extension(), 0.0);
    clock.advance(29ms);
    EXPECT_EQ(piston->extension(), 0.0);
    clock.advance(1ms);
    EXPECT_DOUBLE_EQ(piston->extension(), 0.15);
    clock.advance(30ms);
    EXPECT_DOUBLE_EQ(piston->extension(), 0.15 + 0.85 * 0.15);
    // 30 ticks in all at the default speed, the last one the snap.
    clock.advance(30ms * 27);
    EXPECT_TRUE(piston->moving());
    EXPECT_LT(piston->extension(), 1.0);
    clock.advance(30ms);
    EXPECT_FALSE(piston->moving());
    EXPECT_EQ(piston->extension(), 1.0);
    EXPECT_FALSE(piston->anim_running());

    // A reverse command mid-stroke turns the rod from where it stands.
    piston->set_value(0);
    clock.advance(30ms * 3);
    const double mid = piston->extension();
    piston->set_value(1);
    clock.advance(30ms);
    EXPECT_DOUBLE_EQ(piston->extension(), mid + (1.0 - mid) * 0.15);

    // Edit mode ends the stroke at its commanded end; Run mode starts none.
    piston->set_edit_mode(true);
    EXPECT_FALSE(piston->moving());
    EXPECT_EQ(piston->extension(), 1.0);
    piston->set_value(0);  // jumps in Edit mode
    EXPECT_EQ(piston->extension(), 0.0);
    piston->set_edit_mode(false);
    EXPECT_FALSE(piston->anim_running());
}

TEST_F(EquipmentState, PistonSpeedIsKeptWithinZeroToOne)
{
    auto* piston = make<PistonWidget>();
    piston->set_edit_mode(false);
    struct Case {
        Value speed;
        double used;
        int ticks;  // for a full stroke
    };
    const Case cases[] = {
        {0.6, 0.6, 7}, {0.02, 0.02, 229}, {1, 1.0, 2}, {1.5, 1.0, 2}, {5, 1.0, 2},
        {0, 0.02, 229}, {-1, 0.02, 229}, {kNaN, 0.15, 30}, {QStringLiteral("fast"), 0.15, 30},
    };
    for (const Case& c : cases) {
        piston->move_speed = c.speed;
        EXPECT_EQ(piston->effective_speed(), c.used) << c.speed.repr().toStdString();
        piston->set_value(piston->target() == 0.0 ? 1 : 0);
        int ticks = 0;
        while (piston->moving() && ticks < 1000) {
            clock.advance(30ms);
            ++ticks;
            EXPECT_GE(piston->extension(), 0.0);
            EXPECT_LE(piston->extension(), 1.0);
        }
        EXPECT_EQ(ticks, c.ticks) << c.speed.repr().toStdString();
    }
}

// Forward and Reverse tags: on commands, off commands nothing, the last
// command delivered wins, and one delivery runs General, Forward, Reverse.
TEST_F(EquipmentState, PistonCommandTags)
{
    auto* piston = make<PistonWidget>();
    piston->tag_forward = QStringLiteral("F");
    piston->tag_reverse = QStringLiteral("R");
    EXPECT_EQ(piston->all_tags(), (QSet<QString>{QStringLiteral("F"), QStringLiteral("R")}));
    piston->receive_tag(QStringLiteral("F"), 1);
    EXPECT_EQ(piston->extension(), 1.0);  // Edit mode: at once
    piston->receive_tag(QStringLiteral("F"), 0);
    EXPECT_EQ(piston->extension(), 1.0);  // off commands nothing
    piston->receive_tag(QStringLiteral("R"), QStringLiteral("true"));
    EXPECT_EQ(piston->extension(), 0.0);
    piston->receive_tag(QStringLiteral("R"), QStringLiteral("off"));
    piston->receive_tag(QStringLiteral("F"), true);
    EXPECT_EQ(piston->target(), 1.0);

    piston->tag_name = QStringLiteral("G");
    piston->tag_reverse = QStringLiteral("G");
    piston->receive_tag(QStringLiteral("G"), 1);  // extend, then retract
    EXPECT_EQ(piston->target(), 0.0);
    piston->tag_reverse = QStringLiteral("R");
    piston->tag_forward = QStringLiteral("G");
    piston->receive_tag(QStringLiteral("G"), 0);  // like the General Tag alone
    EXPECT_EQ(piston->target(), 0.0);
}

TEST_F(EquipmentState, PistonQuarterTurns)
{
    const std::pair<double, bool> cases[] = {{90, true},   {270, true},   {-90, true},   {450, true}, {90.5, true},
                                             {91.5, false}, {45, false},  {180, false},  {0, false},  {kNaN, false}};
    for (const auto& [deg, perpendicular] : cases)
        EXPECT_EQ(PistonWidget::_is_perpendicular(deg), perpendicular) << deg;

    auto* piston = make<PistonWidget>();
    piston->setGeometry(100, 40, 160, 60);
    const int font = piston->font_size();
    piston->set_rotation(90);
    EXPECT_EQ(piston->geometry(), QRect(150, -10, 60, 160));
    EXPECT_EQ(piston->_effective_dims(), QSizeF(160, 60));
    EXPECT_EQ(piston->font_size(), font);
    piston->set_rotation(270);
    EXPECT_EQ(piston->geometry(), QRect(150, -10, 60, 160));
    piston->set_rotation(180);
    EXPECT_EQ(piston->geometry(), QRect(100, 40, 160, 60));
    piston->setGeometry(0, 0, 161, 60);
    piston->set_rotation(90);
    EXPECT_EQ(piston->geometry(), QRect(50, -50, 60, 161));
}

TEST_F(EquipmentState, ScaleReadingsAndOverload)
{
    auto* scale = make<ScaleWidget>();
    struct Case {
        Value value;
        double reading;  // NaN: the reading before stays
        bool overloaded;
        double ratio;
        const char* text;
    };
    const Case cases[] = {
        {42, 42, false, 0.42, "42.0 kg"},
        {QStringLiteral(" 42.5 "), 42.5, false, 0.425, "42.5 kg"},
        {QStringLiteral("abc"), kNaN, false, 0.425, "42.5 kg"},
        {QStringLiteral(""), kNaN, false, 0.425, "42.5 kg"},
        {Value(), kNaN, false, 0.425, "42.5 kg"},
        {QStringLiteral("nan"), kNaN, false, 0.425, "42.5 kg"},
        {kNaN, kNaN, false, 0.425, "42.5 kg"},
        {100, 100, true, 1.0, "100.0 kg"},
        {150.0, 150, true, 1.0, "150.0 kg"},
        {QStringLiteral("inf"), kInf, true, 1.0, "inf kg"},
        {-3, -3, false, 0.0, "-3.0 kg"},
        {-0.04, -0.04, false, 0.0, "-0.0 kg"},
        {7.25, 7.25, false, 0.0725, "7.2 kg"},
    };
    for (const Case& c : cases) {
        scale->set_value(c.value);
        const std::string what = c.value.repr().toStdString();
        if (!std::isnan(c.reading)) {
            EXPECT_EQ(scale->reading(), c.reading) << what;
        }
        EXPECT_EQ(scale->overloaded(), c.overloaded) << what;
        EXPECT_DOUBLE_EQ(scale->load_ratio(), c.ratio) << what;
        EXPECT_EQ(scale->readout_text(), QString::fromLatin1(c.text)) << what;
    }
    scale->decimals = 0;
    scale->set_value(12.5);
    EXPECT_EQ(scale->readout_text(), QStringLiteral("12 kg"));
    scale->set_value(12.7);
    scale->units = QString();
    EXPECT_EQ(scale->readout_text(), QStringLiteral("13 "));
}

// Overload follows a capacity change at once, from the panel or a record,
// and a capacity of 0 or below never overloads.
TEST_F(EquipmentState, ScaleCapacityChangeRejudgesOverload)
{
    auto* scale = make<ScaleWidget>();
    scale->set_edit_mode(false);
    scale->set_value(80);
    EXPECT_FALSE(scale->overloaded());
    scale->set_capacity(50);
    EXPECT_TRUE(scale->overloaded());
    EXPECT_TRUE(scale->blink_running());
    scale->set_capacity(0);
    EXPECT_FALSE(scale->overloaded());
    EXPECT_EQ(scale->load_ratio(), 0.0);
    EXPECT_FALSE(scale->blink_running());
    Dict rec = scale->to_dict();
    rec.set(QStringLiteral("capacity"), 60.0);
    scale->from_dict(rec);
    EXPECT_TRUE(scale->overloaded());
}

TEST_F(EquipmentState, ScaleBlinkStartsWithAWholeOnPhase)
{
    auto* scale = make<ScaleWidget>();
    scale->set_value(100);  // Edit mode: steady
    EXPECT_TRUE(scale->overloaded());
    EXPECT_FALSE(scale->blink_running());
    scale->set_edit_mode(false);
    EXPECT_TRUE(scale->blink_on());
    blink.advance(499ms);
    EXPECT_TRUE(scale->blink_on());
    blink.advance(1ms);
    EXPECT_FALSE(scale->blink_on());
    scale->set_value(120);  // a second overload keeps the phase
    EXPECT_FALSE(scale->blink_on());
    blink.advance(500ms);
    EXPECT_TRUE(scale->blink_on());
    blink.advance(500ms);
    scale->set_value(10);  // below capacity in the off phase: normal at once
    EXPECT_FALSE(scale->blink_running());
    EXPECT_TRUE(scale->blink_on());
}

// The application's clock: real ticks at the client's cadence, none for a
// still widget.
TEST_F(EquipmentState, StandardClockTicksRunningWidgetsOnly)
{
    auto* still = canvas.add(new ConveyorWidget);
    auto* moving = canvas.add(new MotorWidget);
    still->set_edit_mode(false);
    moving->set_edit_mode(false);
    moving->set_value(1);
    EXPECT_FALSE(still->anim_running());
    EXPECT_TRUE(moving->anim_running());
    EXPECT_TRUE(QTest::qWaitFor([&] { return moving->anim_angle() >= 36.0; }, 5000));
    EXPECT_EQ(still->chevron_offset(), 0.0);
    moving->set_value(0);
    EXPECT_FALSE(moving->anim_running());
    EXPECT_EQ(AnimClock::standard().active_count(), 0);
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

// The text shows a value at once; the level eases a fifth of the gap per
// 40 ms tick and snaps when under 0.05 from it.
TEST_F(EquipmentState, TankLevelEasesInRunMode)
{
    auto* tank = make<TankWidget>();
    tank->set_edit_mode(false);
    tank->set_value(50);
    EXPECT_EQ(tank->value_text(), QStringLiteral("50.0%"));
    EXPECT_EQ(tank->display_value(), 0.0);
    clock.advance(40ms);
    EXPECT_DOUBLE_EQ(tank->display_value(), 10.0);
    clock.advance(40ms);
    EXPECT_DOUBLE_EQ(tank->display_value(), 18.0);
    clock.advance(40ms * 29);
    EXPECT_TRUE(tank->anim_running());
    clock.advance(40ms);  // the 32nd tick snaps
    EXPECT_EQ(tank->display_value(), 50.0);
    EXPECT_FALSE(tank->anim_running());

    // Edit mode mid-easing jumps to the target; values there jump too.
    tank->set_value(100);
    clock.advance(40ms);
    tank->set_edit_mode(true);
    EXPECT_EQ(tank->display_value(), 100.0);
    EXPECT_FALSE(tank->anim_running());
    tank->set_value(80);
    EXPECT_EQ(tank->display_value(), 80.0);
    EXPECT_FALSE(tank->anim_running());
}

TEST_F(EquipmentState, TankValuesHeldWithinTheRange)
{
    auto* tank = make<TankWidget>();
    struct Case {
        Value value;
        double held;  // NaN: ignored, the value before stays
    };
    const Case cases[] = {
        {QStringLiteral(" 75 "), 75}, {QStringLiteral("1e3"), 100}, {QStringLiteral("abc"), kNaN},
        {QStringLiteral(""), kNaN},   {Value(), kNaN},              {true, 1},
        {kNaN, 100},                  {-kInf, 0},                   {150, 100},
        {-20, 0},
    };
    double before = 0;
    for (const Case& c : cases) {
        tank->set_value(c.value);
        EXPECT_EQ(tank->value(), std::isnan(c.held) ? before : c.held) << c.value.repr().toStdString();
        before = tank->value();
    }
    tank->tag_min = 50.0;
    tank->tag_max = 50.0;
    tank->set_value(10);
    EXPECT_EQ(tank->value_text(), QStringLiteral("50.0%"));
    EXPECT_EQ(tank->fill_ratio(), 0.0);
    tank->tag_min = 0.0;
    tank->tag_max = 100.0;
    tank->set_value(50);
    tank->decimals = 0;
    EXPECT_EQ(tank->value_text(), QStringLiteral("50%"));
    tank->decimals = 3;
    tank->units = QStringLiteral("m3");
    EXPECT_EQ(tank->value_text(), QStringLiteral("50.000m3"));
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

TEST_F(EquipmentState, ValveFeedbackStates)
{
    auto* valve = make<ValveWidget>();
    enum S { Closed, Open, Moving };
    const std::pair<Value, S> cases[] = {
        {1, Open},
        {1.0, Open},
        {true, Open},
        {QStringLiteral(" 1 "), Open},
        {QStringLiteral("true"), Open},
        {QStringLiteral("ON"), Open},
        {0, Closed},
        {-0.0, Closed},
        {false, Closed},
        {QStringLiteral("0"), Closed},
        {QStringLiteral(""), Closed},
        {Value(), Closed},
        {List{}, Closed},
        // Texts that are no number follow the on-rule: never Open by accident.
        {QStringLiteral("false"), Closed},
        {QStringLiteral("off"), Closed},
        {QStringLiteral("abc"), Closed},
        {0.5, Moving},
        {2, Moving},
        {-1, Moving},
        {QStringLiteral("nan"), Moving},
        {QStringLiteral("inf"), Moving},
        {QStringLiteral("1e3"), Moving},
    };
    for (const auto& [value, state] : cases) {
        valve->set_value(value);
        const S got = valve->_is_moving() ? Moving : valve->value() == 1.0 ? Open : Closed;
        EXPECT_EQ(got, state) << value.repr().toStdString();
    }
}

// The Moving colour pulses only in Run mode; the phase survives a stop.
TEST_F(EquipmentState, ValvePulse)
{
    auto* valve = make<ValveWidget>();
    const QColor moving(0xf5, 0x9e, 0x0b);
    valve->set_value(0.5);
    EXPECT_FALSE(valve->anim_running());
    EXPECT_EQ(valve->_state_color().name(), (moving).name());
    valve->set_edit_mode(false);
    EXPECT_EQ(valve->_state_color().name(), (moving).name());  // phase 0: factor 100
    clock.advance(40ms);
    EXPECT_EQ(valve->_state_color().name(), (moving.lighter(104)).name());
    clock.advance(40ms * 9);
    EXPECT_EQ(valve->_state_color().name(), (moving.lighter(130)).name());
    valve->set_value(1);
    EXPECT_FALSE(valve->anim_running());
    EXPECT_EQ(valve->_state_color().name(), (QColor(0x22, 0xa8, 0x55)).name());
    valve->set_value(2);
    clock.advance(40ms);
    EXPECT_NEAR(valve->pulse_phase(), 11 * 0.15, 1e-12);
    valve->set_edit_mode(true);
    EXPECT_FALSE(valve->anim_running());
    EXPECT_EQ(valve->_state_color().name(), (moving).name());
}

// What a click writes, by mode, with and without a command tag.
TEST_F(EquipmentState, ValveWrites)
{
    auto* valve = make<ValveWidget>();
    std::vector<std::pair<QString, Value>> writes;
    QObject::connect(valve, &ValveWidget::write_tag,
                     [&](const QString& tag, const Value& v) { writes.emplace_back(tag, v); });
    const auto click = [&](Qt::MouseButton b = Qt::LeftButton) {
        writes.clear();
        QTest::mouseClick(valve, b, {}, QPoint(55, 40));
        return writes;
    };
    using W = std::vector<std::pair<QString, Value>>;
    const QString fb = QStringLiteral("FB");
    const QString cmd = QStringLiteral("CMD");
    valve->tag_name = fb;
    valve->write_mode = QStringLiteral("toggle");
    EXPECT_EQ(click(), W{});  // Edit mode
    valve->set_edit_mode(false);

    // Toggle without a command tag: by the shown state.
    valve->set_value(1);
    EXPECT_EQ(click(), (W{{fb, 0}}));
    valve->set_value(0);
    EXPECT_EQ(click(), (W{{fb, 1}}));
    valve->set_value(QStringLiteral("off"));
    EXPECT_EQ(click(), (W{{fb, 1}}));
    EXPECT_EQ(click(Qt::RightButton), W{});

    // Toggle with a command tag: by the last command value, which never
    // changes the shown state.
    valve->write_tag_name = cmd;
    EXPECT_TRUE(valve->all_tags().contains(cmd));
    EXPECT_EQ(click(), (W{{cmd, 1}}));
    valve->receive_tag(cmd, 1);
    EXPECT_EQ(valve->value(), 0.0);
    EXPECT_EQ(click(), (W{{cmd, 0}}));
    valve->receive_tag(cmd, QStringLiteral("false"));  // off, not "a non-empty text"
    EXPECT_EQ(click(), (W{{cmd, 1}}));
    valve->receive_tag(cmd, QStringLiteral("nan"));
    EXPECT_EQ(valve->cmd_value(), 1);

    // Momentary: 1 on press, 0 on release; the command tag is not read.
    valve->write_mode = QStringLiteral("momentary");
    EXPECT_FALSE(valve->all_tags().contains(cmd));
    EXPECT_EQ(click(), (W{{cmd, 1}, {cmd, 0}}));
    valve->write_mode = QStringLiteral("none");
    EXPECT_EQ(click(), W{});

    // No feedback tag: never writes.
    valve->write_mode = QStringLiteral("toggle");
    valve->tag_name.clear();
    EXPECT_EQ(click(), W{});
}

}  // namespace
}  // namespace hmi::widgets::test
