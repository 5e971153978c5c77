// The operator input widgets (push button, toggle switch, rotary switch,
// slider): their records and the write contract, driven in Run mode on a
// canvas with the write path's echo (each write delivered back to the
// canvas, as the window's write path does) or without it (a refused write).
#include "types_fixture.h"

#include "core/json.h"
#include "runtime/operator_session.h"
#include "project/widget_records.h"
#include "widgets/base/canvas.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/push_button.h"
#include "widgets/types/rotary_switch.h"
#include "widgets/types/slider.h"
#include "widgets/types/toggle_switch.h"

#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTransform>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace hmi::widgets::test {
namespace {

// Records are compared as JSON text, so a number and the same digits in quotes differ: 5 and "5"
// do not match. A failing check then prints both records in readable form.
QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

// Builds through the registry from the "type" key of the record. The caller owns the result, so a
// widget made inside an expression lives until the end of that expression.
std::unique_ptr<HMIWidget> from_record(const Dict& rec)
{
    return build_widget(Value(rec), 1.0);
}

// The record tests loop over this list. A new input widget type gets their checks only once its
// name is added here.
const QStringView kTypes[] = {u"PushButton", u"ToggleSwitchWidget", u"RotarySwitchWidget", u"SliderWidget"};

// ------------------------------------------------------------------ records

TEST(InputRecords, NewWidgetsWriteTheirTypeTableAndReadItBack)
{
    // The types have to be registered before create_widget or build_widget is asked for one. These
    // two record tests do it themselves because they don't use the InputScreen fixture.
    ensure_widget_types();
    for (const QStringView type : kTypes) {
        const std::unique_ptr<HMIWidget> w = create_widget(type);
        ASSERT_NE(w, nullptr);
        // A placeholder is a widget too and passes the null check above, so the cast is what shows
        // that the real class was built.
        EXPECT_EQ(dynamic_cast<PlaceholderWidget*>(w.get()), nullptr) << type.toString().toStdString();
        Dict expected = default_widget_record(type);
        // The id belongs to the instance and can't come from the type table. Copying it over
        // leaves the other keys to be compared with the table's values.
        expected.set(QStringLiteral("widget_id"), w->widget_id);
        EXPECT_EQ(dump(w->to_dict()), dump(expected));
        // The second trip goes record, widget, record. It catches a key that is written but not
        // read back the same way.
        EXPECT_EQ(dump(from_record(w->to_dict())->to_dict()), dump(expected));
    }
    // These are built by their constructors without a record, so the sizes checked here are the
    // ones the classes set themselves.
    EXPECT_EQ(PushButton().size(), QSize(120, 50));
    EXPECT_EQ(ToggleSwitchWidget().size(), QSize(90, 70));
    EXPECT_EQ(RotarySwitchWidget().size(), QSize(120, 140));
    EXPECT_EQ(SliderWidget().size(), QSize(180, 70));
}

TEST(InputRecords, StoredValuesComeBackAsStoredAndMissingKeysTakeDefaults)
{
    ensure_widget_types();
    // Most values here have an unexpected type or form, such as a text for write_value, 2.5 for
    // decimals or a bare 7 among the states. A widget may interpret them for its own use, but
    // saving must return what was loaded, down to the nested "note" that a position carries.
    const std::pair<QStringView, const char*> cases[] = {
        {u"PushButton",
         R"({"button_mode": "toggle", "write_value": "5", "target_screen_id": 3.0, "target_dialog_id": "x",
             "color_tag": "C", "color_on": "red", "color_off": "#123", "button_shape": "Round", "style_3d": 1,
             "label_on": "ON"})"},
        {u"ToggleSwitchWidget", R"({"color_on": "#00ff00", "color_off": "blue", "write_value": "5"})"},
        {u"RotarySwitchWidget",
         R"({"states": [{"label": "A", "value": "1", "note": [1, {"k": 2}]}, {"label": "B"}, "junk", 7],
             "knob_color": "#010101", "pointer_color": 5})"},
        {u"SliderWidget", R"({"units": "bar", "decimals": 2.5, "bar_thickness": 1, "orientation": "vertical"})"},
    };
    for (const auto& [type, json] : cases) {
        Dict rec = default_widget_record(type);
        // The case is laid over the full default record, so the comparison below also shows that
        // the keys it doesn't mention are unharmed.
        rec.update(json_parse(QByteArray(json)).as_dict());
        const std::unique_ptr<HMIWidget> w = from_record(rec);
        EXPECT_EQ(dump(w->to_dict()), dump(rec)) << type.toString().toStdString();
    }

    // Records without the keys: the common caption and the tables' values.
    for (const QStringView type : kTypes) {
        // With "type" as its single key, the record makes the widget fall back on defaults for
        // everything else.
        const std::unique_ptr<HMIWidget> w = from_record(Dict{{QStringLiteral("type"), type.toString()}});
        EXPECT_EQ(w->widget_label, QStringLiteral("Widget")) << type.toString().toStdString();
        Dict expected = default_widget_record(type);
        for (const KeyDefault& kd : widget_type_keys(type)) {
            // Keys that are also in the common table are skipped, because a missing common key
            // need not take the type table's value: the caption checked above falls back to
            // "Widget". What remains are the keys the type adds, and those must match its table.
            if (widget_common_keys().end() == std::find_if(widget_common_keys().begin(), widget_common_keys().end(),
                                                           [&](const KeyDefault& c) { return c.key == kd.key; })) {
                EXPECT_EQ(dump(w->to_dict().get(kd.key)), dump(kd.def)) << kd.key.toStdString();
            }
        }
    }
    // A button saved with the base's dark text reads it as white.
    auto button = from_record(Dict{{QStringLiteral("type"), QStringLiteral("PushButton")},
                                   {QStringLiteral("text_color"), QStringLiteral("#1e2d4a")}});
    EXPECT_EQ(button->text_color, QStringLiteral("#ffffff"));
    // An empty position list stays empty.
    auto rotary = from_record(Dict{{QStringLiteral("type"), QStringLiteral("RotarySwitchWidget")},
                                   {QStringLiteral("states"), List()}});
    // A missing "states" key gives the default positions, while a list that is present but empty
    // is a valid choice and must not be replaced by them. The cast is sound because the record
    // names the type.
    EXPECT_EQ(static_cast<RotarySwitchWidget*>(rotary.get())->position_count(), 0);
}

// -------------------------------------------------------------- the screen

using Writes = std::vector<std::pair<QString, Value>>;

class InputScreen : public ::testing::Test {
protected:
    InputScreen()
    {
        // Registration comes first, since load() builds through the registry.
        ensure_widget_types();
        canvas.resize(800, 600);
        // A child of a canvas that isn't shown is not visible either, and Qt sends no hide event
        // to a widget that wasn't visible. The test that ends a press by hiding the button needs
        // the canvas on screen.
        canvas.show();
    }

    // Builds a W from the JSON, puts it on the canvas and connects its writes. The returned plain
    // pointer is for use, not for deleting, and it dangles once the widget has been removed and
    // its deferred delete has run.
    template <class W>
    W* load(const char* json)
    {
        Dict rec = json_parse(QByteArray(json)).as_dict();
        // Setting the type from W overrides whatever the JSON says, which makes the static_cast
        // below valid.
        rec.set(QStringLiteral("type"), W::TYPE.toString());
        auto* w = static_cast<W*>(build_widget(Value(rec), 1.0).release());
        canvas.add_widget(w);
        // The connection is made here and not by the canvas, so a widget built by another route,
        // such as from_record(), has its writes recorded nowhere.
        connect_writes(w);
        return w;
    }
    // The write path: records each request and, while `echo` is on, stores
    // it and delivers it back to the screen before the emission returns.
    template <class W>
    void connect_writes(W* w)
    {
        // Sender and receiver live in the same thread, so Qt calls the lambda directly and the
        // echo reaches the canvas while the widget is still inside its emit. The request is
        // recorded before the echo, which keeps the list in the order of the requests even if an
        // echo led to a further write.
        QObject::connect(w, &W::write_tag, &write_path, [this](const QString& tag, const Value& value) {
            writes.emplace_back(tag, value);
            if (echo)
                canvas.update_tag(tag, value);
        });
    }
    void run() { canvas.set_edit_mode(false); }
    // Returns the writes so far and empties the list, so each check sees just what happened since
    // the previous take(). Use `writes` directly to look without clearing.
    Writes take() { return std::exchange(writes, {}); }

    // Declared before the canvas, hence destroyed after it: the canvas may be given a pointer to
    // this session and must not outlive it.
    OperatorSession operators;
    QObject write_path;  // the receiver, as the window's relay is: not the canvas
    Canvas canvas;
    Writes writes;
    // Read at the moment of each write, so a test can turn it off halfway to play a refused write
    // for widgets that are already connected.
    bool echo = true;
};

// The expected list for exactly one write. Comparing it with take() fails on a second write as
// well as on a missing one.
Writes w1(const char* tag, const Value& v)
{
    return {{QString::fromLatin1(tag), v}};
}

// -------------------------------------------------------------- push button

TEST_F(InputScreen, MomentaryButtonWritesOnPressAndZeroOnRelease)
{
    auto* b = load<PushButton>(R"({"tag_name": "T", "write_value": 5})");
    run();
    // The events go to the inner QPushButton, which fills the role of the clickable part, and not
    // to the surrounding widget.
    QTest::mousePress(b->inner_button(), Qt::LeftButton);
    EXPECT_EQ(take(), w1("T", 5));
    EXPECT_TRUE(b->color_active());  // the echo of the press
    QTest::mouseRelease(b->inner_button(), Qt::LeftButton);
    // The release writes 0 whatever write_value is: here the press gave 5 and the release gives 0.
    EXPECT_EQ(take(), w1("T", 0));
    EXPECT_FALSE(b->color_active());

    // Without a tag, and in Edit mode, nothing.
    b->tag_name.clear();
    // The tag name is cleared on the live widget without telling it, so it has to look at the
    // field when the press comes.
    QTest::mouseClick(b->inner_button(), Qt::LeftButton);
    EXPECT_TRUE(take().empty());
    b->tag_name = QStringLiteral("T");
    canvas.set_edit_mode(true);
    QTest::mouseClick(b->inner_button(), Qt::LeftButton);
    b->inner_button()->click();  // the keyboard's way
    EXPECT_TRUE(take().empty());
}

// However a held press ends, the release value is written once.
TEST_F(InputScreen, MomentaryReleaseIsWrittenWhenThePressEndsWithoutARelease)
{
    QWidget other(&canvas);
    other.setFocusPolicy(Qt::StrongFocus);
    // Each entry ends a press that is being held down in a way that brings no mouse release.
    // Without a write of 0 in that situation the tag would keep its pressed value, for instance a
    // jog that goes on running.
    const std::pair<const char*, std::function<void(PushButton*)>> endings[] = {
        {"hidden", [](PushButton* b) { b->hide(); }},
        {"disabled", [](PushButton* b) { b->setEnabled(false); }},
        {"inner button disabled", [](PushButton* b) { b->inner_button()->setEnabled(false); }},
        {"switched to Edit mode", [this](PushButton*) { canvas.set_edit_mode(true); }},
        {"focus taken", [&other](PushButton* b) {
             // The event is sent by hand, so the case doesn't depend on whether the test platform
             // really gives the window focus.
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QCoreApplication::sendEvent(b->inner_button(), &out);
         }},
        {"window deactivated", [](PushButton* b) {
             // Also sent by hand, for the same reason: no second window has to take over the
             // activation.
             QEvent deactivate(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(b->inner_button(), &deactivate);
         }},
        {"removed from the screen", [this](PushButton* b) {
             canvas.remove_widget(b);
             // No event loop is running here, so a deferred delete has to be flushed explicitly.
             // The release value must have been written by the time the button is gone.
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
    };
    for (const auto& [how, end] : endings) {
        // Each ending gets a new button, since several of them leave it hidden, disabled or
        // deleted. The record has no write_value, so the press writes the default 1.
        auto* b = load<PushButton>(R"({"tag_name": "Jog"})");
        run();
        QTest::mousePress(b->inner_button(), Qt::LeftButton);
        // An ASSERT, because checking for the release value means nothing if the press was never
        // written.
        ASSERT_EQ(take(), w1("Jog", 1)) << how;
        end(b);
        EXPECT_EQ(take(), w1("Jog", 0)) << how;
        // After a removal `b` points to a deleted widget, so the late release is tried just for
        // the other endings.
        if (std::string_view(how) != "removed from the screen") {
            // A release that still arrives writes nothing more.
            QTest::mouseRelease(b->inner_button(), Qt::LeftButton);
            canvas.remove_widget(b);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Taken after the late release and the deletion together, so a second 0 from either of
            // them would show up.
            EXPECT_TRUE(take().empty()) << how;
        }
        // Back to Edit mode, so that the next button is loaded in the same state as the first one.
        canvas.set_edit_mode(true);
    }
}

TEST_F(InputScreen, ToggleButtonTogglesFromTheLastReceivedValue)
{
    auto* b = load<PushButton>(R"({"tag_name": "T", "button_mode": "toggle", "write_value": 5, "label_on": "ON"})");
    run();
    // Before any value: the on value.
    b->inner_button()->click();
    // With no value received the button counts as off, so the click asks for write_value, 5. The
    // echo of 5 then turns it on, and the next click asks for 0.
    EXPECT_EQ(take(), w1("T", 5));
    EXPECT_TRUE(b->color_active());
    EXPECT_EQ(b->inner_button()->text(), QStringLiteral("ON"));
    b->inner_button()->click();
    EXPECT_EQ(take(), w1("T", 0));
    EXPECT_EQ(b->inner_button()->text(), QStringLiteral("Widget"));  // the record has no label
    // Switched on elsewhere: the next click switches it off.
    canvas.update_tag(QStringLiteral("T"), 1);
    // The tag holds 1, not the button's write_value of 5, and still counts as on. The state is
    // nonzero or zero, not a comparison with write_value.
    b->inner_button()->click();
    EXPECT_EQ(take(), w1("T", 0));
    // A refused write (no echo) leaves it showing off, and the next click
    // asks for on again.
    echo = false;
    b->inner_button()->click();
    b->inner_button()->click();
    // Both clicks ask for 5 because the last received value is still the 0 from before. A button
    // that flipped a state of its own on each click would have asked for 5 and then 0.
    EXPECT_EQ(take(), (Writes{{QStringLiteral("T"), 5}, {QStringLiteral("T"), 5}}));
    EXPECT_FALSE(b->color_active());

    // With a colour tag, the colour tag's state decides.
    auto* c = load<PushButton>(R"({"tag_name": "Cmd", "color_tag": "Fb", "button_mode": "toggle"})");
    run();
    // `echo` is still off here, so the new button learns just what the update_tag calls deliver.
    // Cmd at 1 doesn't make it on, and the click asks for the default 1. Once Fb says "on", the
    // click asks for 0.
    canvas.update_tag(QStringLiteral("Cmd"), 1);  // not its feedback
    c->inner_button()->click();
    EXPECT_EQ(take(), w1("Cmd", 1));
    canvas.update_tag(QStringLiteral("Fb"), QStringLiteral("on"));
    c->inner_button()->click();
    EXPECT_EQ(take(), w1("Cmd", 0));
}

TEST_F(InputScreen, ButtonLookFollowsItsFeedbackTag)
{
    auto* b = load<PushButton>(R"({"tag_name": "T", "color_tag": "C", "color_on": "#00ff00", "color_off": "#0000ff"})");
    run();
    // Text is matched whatever its case but not trimmed: "ON" is on, while " 1" with its leading
    // space is off. Numbers are on when they aren't zero, and a null value is off.
    const std::pair<Value, bool> cases[] = {
        {QStringLiteral("ON"), true}, {QStringLiteral(" 1"), false}, {QStringLiteral("yes"), false},
        {2, true}, {0.0, false}, {Value(), false}, {true, true},
    };
    for (const auto& [v, on] : cases) {
        canvas.update_tag(QStringLiteral("C"), v);
        EXPECT_EQ(b->color_active(), on) << dump(v).toStdString();
        // The state and the look are checked together, since color_active() could be right while
        // the sheet still carries the previous colour.
        EXPECT_TRUE(b->inner_button()->styleSheet().contains(on ? u"#00ff00" : u"#0000ff"));
    }
    // C is set to 0 first, so that the button is off and a reaction to T would be visible. It also
    // leaves color_off as the colour in use for the check that follows.
    canvas.update_tag(QStringLiteral("C"), 0);
    canvas.update_tag(QStringLiteral("T"), 1);  // the General Tag is not the feedback
    EXPECT_FALSE(b->color_active());

    // A colour text that is no colour stays out of the sheet.
    b->color_off = QStringLiteral("red;} QPushButton{background:blue");
    b->refresh_labels();
    EXPECT_FALSE(b->inner_button()->styleSheet().contains(u"blue"));
    // Navigation buttons keep their own colour.
    b->button_mode = QStringLiteral("screen");
    b->refresh_labels();
    EXPECT_TRUE(b->inner_button()->styleSheet().contains(u"#8e24aa"));
}

TEST_F(InputScreen, NavigationButtonsAskTheWindow)
{
    auto* s = load<PushButton>(R"({"button_mode": "screen", "target_screen_id": 4})");
    auto* d = load<PushButton>(R"({"button_mode": "dialog", "target_dialog_id": 7})");
    auto* c = load<PushButton>(R"({"button_mode": "close_dialog"})");
    QStringList asked;
    // Each kind of button has its own signal, two of them with the target id from the record. The
    // shared list records both the kind and the order of the requests.
    QObject::connect(s, &PushButton::navigate_screen, [&](int id) { asked << QStringLiteral("screen %1").arg(id); });
    QObject::connect(d, &PushButton::open_dialog_requested, [&](int id) { asked << QStringLiteral("dialog %1").arg(id); });
    QObject::connect(c, &PushButton::close_dialog_requested, [&] { asked << QStringLiteral("close"); });
    for (PushButton* b : {s, d, c})
        b->inner_button()->click();
    // The clicks before run() must ask for nothing, so a designer can click these buttons without
    // leaving the screen.
    EXPECT_TRUE(asked.empty());  // Edit mode
    run();
    for (PushButton* b : {s, d, c})
        b->inner_button()->click();
    EXPECT_EQ(asked, (QStringList{"screen 4", "dialog 7", "close"}));
    // Navigation goes through the signals alone and must not also produce a tag write.
    EXPECT_TRUE(take().empty());
}

TEST_F(InputScreen, RoundAndSquareButtonsUseTheShorterSide)
{
    auto* b = load<PushButton>(R"({"button_shape": "Round", "w": 120, "h": 50})");
    // The shorter side of 120 by 50 is 50, so the button is a 50 by 50 square and its circle needs
    // a radius of 25, half of that.
    EXPECT_EQ(b->inner_button()->size(), QSize(50, 50));
    // The mask cuts the square down to the circle. Qt also leaves the masked corners out of mouse
    // handling, so a click there doesn't hit the button.
    EXPECT_FALSE(b->inner_button()->mask().isEmpty());
    EXPECT_TRUE(b->inner_button()->styleSheet().contains(u"border-radius:25px; padding:2px 2px;"));
    b->resize(80, 200);
    // Now the width is the shorter side. The resize alone must refit the button, with no call to
    // _apply_shape().
    EXPECT_EQ(b->inner_button()->size(), QSize(80, 80));
    b->button_shape = QStringLiteral("Square");
    b->_apply_shape();
    // Going from Round to Square has to remove the old mask, or the square would still be drawn
    // and clicked as a circle.
    EXPECT_TRUE(b->inner_button()->mask().isEmpty());
    EXPECT_TRUE(b->inner_button()->styleSheet().contains(u"border-radius:6px; padding:6px 10px;"));
}

// A button changed in place (a field, its mode, its size, its feedback)
// wears the sheet a button built from the same record wears, and a button
// built for a record the one a button made and then given it wears.
TEST_F(InputScreen, ButtonSheetFollowsEveryChangeAsAFreshButtonWearsIt)
{
    auto* b = load<PushButton>(R"({"tag_name": "T", "w": 120, "h": 50})");
    const auto fresh_sheet = [&] {
        // Built anew from the current record at each call, so the comparison covers the sum of the
        // changes made so far and not just the latest one.
        auto fresh = from_record(b->to_dict());
        return static_cast<PushButton*>(fresh.get())->inner_button()->styleSheet();
    };
    // The steps build on each other and run in this order. Each sets a field and calls the method
    // responsible for it, except the resize, which must work on its own: from 50 to 90 the radius
    // has to go from 25 to 45. The "no colour" steps follow a valid colour, so falling back has to
    // change the sheet.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"text colour", [&] { b->text_color = QStringLiteral("#102030"); b->_update_fonts(); }},
        {"text colour no colour", [&] { b->text_color = QStringLiteral("nope"); b->_update_fonts(); }},
        {"3d", [&] { b->style_3d = true; b->_apply_color(); }},
        {"off colour", [&] { b->color_off = QStringLiteral("#445566"); b->_apply_color(); }},
        {"off colour no colour", [&] { b->color_off = QStringLiteral("nope"); b->_apply_color(); }},
        {"flat again", [&] { b->style_3d = false; b->_apply_color(); }},
        {"round", [&] { b->button_shape = QStringLiteral("Round"); b->_apply_shape(); }},
        {"round resized", [&] { b->resize(90, 90); }},
        {"square", [&] { b->button_shape = QStringLiteral("Square"); b->_apply_shape(); }},
        {"screen mode", [&] { b->button_mode = QStringLiteral("screen"); b->refresh_labels(); }},
        {"toggle mode", [&] { b->button_mode = QStringLiteral("toggle"); b->refresh_labels(); }},
    };
    QString last = b->inner_button()->styleSheet();
    EXPECT_EQ(last, fresh_sheet());
    // A button made without a record (the designer's new widget) wears it too.
    const PushButton made;
    const auto built = from_record(made.to_dict());
    const QPushButton* built_inner = static_cast<const PushButton*>(built.get())->inner_button();
    // Two empty sheets would also be equal, so the comparison below needs this check to mean
    // anything.
    EXPECT_FALSE(made.inner_button()->styleSheet().isEmpty());
    EXPECT_EQ(made.inner_button()->styleSheet(), built_inner->styleSheet());
    EXPECT_EQ(made.inner_button()->font(), built_inner->font());
    for (const auto& [name, change] : changes) {
        change();
        const QString now = b->inner_button()->styleSheet();
        // Each step must really alter the sheet. Otherwise a change that has no effect could pass
        // unnoticed.
        EXPECT_NE(now, last) << name;
        EXPECT_EQ(now, fresh_sheet()) << name;
        last = now;
    }
    // The ON look, from the General Tag's value in Run mode, and back.
    run();
    // The steps above end in toggle mode without a colour tag, so the General Tag is the feedback
    // and 1 brings the default on colour. Then 0 must restore exactly the sheet of the last step.
    canvas.update_tag(QStringLiteral("T"), 1);
    EXPECT_TRUE(b->inner_button()->styleSheet().contains(u"#22a855"));
    canvas.update_tag(QStringLiteral("T"), 0);
    EXPECT_EQ(b->inner_button()->styleSheet(), last);
}

// A widget locked Read-only for the operator, or hidden, writes nothing.
TEST_F(InputScreen, LockedOrHiddenWidgetsWriteNothing)
{
    // With security on and nobody logged in, no group matches "Admin", which makes the first two
    // widgets Read-only. The session is given to the canvas before the widgets are loaded.
    operators.set_security_enabled(true);  // nobody logged in
    canvas.set_operator_session(&operators);
    auto* b = load<PushButton>(R"({"tag_name": "T", "allowed_groups": ["Admin"], "auth_mode": "Read-only"})");
    auto* t = load<ToggleSwitchWidget>(R"({"tag_name": "T", "allowed_groups": ["Admin"], "auth_mode": "Read-only"})");
    auto* s = load<SliderWidget>(R"({"tag_name": "T", "visibility_enabled": false})");
    run();
    // These two make sure that the lock and the hiding are in effect. Without them, the empty list
    // at the end could have another cause.
    ASSERT_FALSE(b->isEnabled());
    ASSERT_TRUE(s->isHidden());
    b->inner_button()->click();
    QTest::mouseClick(t, Qt::LeftButton);
    // A slider that has received no value writes nothing on release anyway. Giving it 3 first
    // leaves being hidden as the reason for its silence.
    canvas.update_tag(QStringLiteral("T"), 3);
    // Raising and lowering the handle from code emits the same signals as a mouse drag, and it
    // works on a hidden slider too.
    s->inner_slider()->setSliderDown(true);
    s->inner_slider()->setSliderDown(false);
    EXPECT_TRUE(take().empty());
}

// ------------------------------------------------------------ toggle switch

TEST_F(InputScreen, ToggleSwitchWritesOnAReleaseInsideByWhatItShows)
{
    auto* t = load<ToggleSwitchWidget>(R"({"tag_name": "S", "write_value": 5})");
    run();
    QTest::mouseClick(t, Qt::LeftButton);
    QTest::mouseClick(t, Qt::LeftButton);
    QTest::mouseClick(t, Qt::LeftButton);
    // Each click asks for the opposite of what is shown, and the echo changes what is shown before
    // the next click: 5, 0, 5. Without the echo it would be 5 three times.
    EXPECT_EQ(take(), (Writes{{QStringLiteral("S"), 5}, {QStringLiteral("S"), 0}, {QStringLiteral("S"), 5}}));
    QTest::mouseClick(t, Qt::RightButton);
    QTest::mouseClick(t, Qt::MiddleButton);
    // A press that slides off before its release is no click.
    QTest::mousePress(t, Qt::LeftButton, {}, QPoint(10, 10));
    // The switch is 90 wide by default, so x = 200 lies well outside it.
    QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_TRUE(take().empty());
    // Refused: it keeps what the tag said.
    echo = false;
    QTest::mouseClick(t, Qt::LeftButton);
    QTest::mouseClick(t, Qt::LeftButton);
    // The last echoed value was 5, so the switch shows on and both refused clicks ask for 0.
    EXPECT_EQ(take(), (Writes{{QStringLiteral("S"), 0}, {QStringLiteral("S"), 0}}));
    EXPECT_TRUE(t->state());
    canvas.set_edit_mode(true);
    QTest::mouseClick(t, Qt::LeftButton);
    EXPECT_TRUE(take().empty());
}

TEST_F(InputScreen, ToggleSwitchStatesGeometryAndSlide)
{
    auto* t = load<ToggleSwitchWidget>(R"({"tag_name": "S", "w": 90, "h": 70})");
    const ToggleSwitchWidget::Geometry g = t->geometry_now();
    // The track is centred, (90 - 64) / 2 = 13. The knob stands 3 inside it, 13 + 3 = 16, and the
    // caption takes the bottom 20 of the height of 70.
    EXPECT_EQ(g.track, QRectF(13, 13, 64, 32));
    EXPECT_EQ(g.knob, QRectF(16, 16, 26, 26));
    EXPECT_EQ(g.caption, QRectF(0, 50, 90, 20));
    EXPECT_EQ(t->track_color(0.0), QColor(148, 163, 184));
    EXPECT_EQ(t->track_color(1.0), QColor(34, 168, 85));
    // The colour is mixed channel by channel between the two ends. At 0.48 red is 148 - 0.48 * 114
    // = 93.28, which gives 93; green gives 165 and blue 136.
    EXPECT_EQ(t->track_color(0.48), QColor(93, 165, 136));

    // The same kind of reading as for the push button: case is ignored, spaces are not trimmed,
    // and nonzero numbers count as on, including negative ones and fractions such as 0.5.
    const std::pair<Value, bool> states[] = {
        {QStringLiteral("ON"), true}, {QStringLiteral("True"), true}, {QStringLiteral(" on"), false},
        {QStringLiteral("yes"), false}, {QStringLiteral(""), false}, {2, true}, {-1, true}, {0.5, true},
        {0.0, false}, {false, false}, {Value(), false},
    };
    for (const auto& [v, on] : states) {
        t->set_value(v);
        EXPECT_EQ(t->state(), on) << dump(v).toStdString();
    }

    // From off to on: eight steps of 0.12 and a snap on the ninth tick.
    t->set_value(true);
    int ticks = 0;
    // The ticks are called by hand, as no event loop runs to fire a timer, so the knob still
    // stands at its off end when the count starts. After eight ticks it is at 0.96, and a full
    // ninth step would overshoot 1. The bound of 20 ends the loop if the animation never stops.
    while (t->animating() && ticks < 20) {
        t->_on_anim_tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 9);
    EXPECT_EQ(t->knob_frac(), 1.0);
    // The far end is the track's right edge less the gap and the knob: 13 + 64 - 3 - 26 = 48.
    EXPECT_EQ(t->geometry_now().knob.left(), 48);
    // A value halfway back reverses from where the knob stands.
    t->set_value(false);
    for (int i = 0; i < 4; ++i)
        t->_on_anim_tick();
    t->set_value(true);
    t->_on_anim_tick();
    // Four ticks back bring the knob from 1.0 to 0.52 and one tick forward to 0.64, which is 1 - 3
    // * 0.12. The repeated steps aren't exact in binary, hence the tolerance.
    EXPECT_NEAR(t->knob_frac(), 1.0 - 3 * 0.12, 1e-9);

    // The picture: the on colour under the track's middle, the white knob.
    t->set_value(true);
    while (t->animating())
        t->_on_anim_tick();
    const QImage on = shot(t);
    // Both points lie on the track's middle line, 13 + 16 = 29. At x = 20 the track is free of the
    // knob, whose centre is at 48 + 13 = 61.
    EXPECT_TRUE(near(pixel(on, {20, 29}), QColor(34, 168, 85))) << pixel(on, {20, 29});
    EXPECT_TRUE(near(pixel(on, {61, 29}), Qt::white)) << pixel(on, {61, 29});
}

// ------------------------------------------------------------ rotary switch

TEST_F(InputScreen, RotaryReleasePointChoosesTheNearestPosition)
{
    auto* r = load<RotarySwitchWidget>(R"({"tag_name": "M", "w": 120, "h": 140, "font_size": 9})");
    const RotarySwitchWidget::Dial d = r->_knob_geometry();
    EXPECT_EQ(d.cx, 60);
    EXPECT_EQ(d.cy, 71);
    EXPECT_EQ(d.r, 46);
    // The choice goes by the angle from the dial's centre, with 0 straight up and the positions at
    // -135, 0 and 135. A point to the right is at 90, which is 45 from the last position and 90
    // from the middle one. Straight down is equally far from both ends and gives the last, while
    // one pixel to the left gives the first. The centre itself has no direction and gives 2.
    const std::pair<QPointF, int> cases[] = {
        {{60, 10}, 1}, {{110, 71}, 2}, {{10, 71}, 0}, {{60, 130}, 2}, {{59, 130}, 0}, {{10, 20}, 1}, {{60, 71}, 2},
    };
    for (const auto& [pt, index] : cases)
        EXPECT_EQ(r->_nearest_index_for_point(pt), index) << pt.x() << "," << pt.y();

    // The positions share an arc of 270 degrees starting at -135, with steps of 270 / (n - 1): for
    // five positions 67.5. A single position has no step and sits at -135.
    const double angles[][5] = {{-135}, {-135, 135}, {-135, 0, 135}, {-135, -45, 45, 135}, {-135, -67.5, 0, 67.5, 135}};
    for (int n = 1; n <= 5; ++n) {
        List states;
        for (int i = 0; i < n; ++i)
            states.append(Dict{{QStringLiteral("label"), QString::number(i)}, {QStringLiteral("value"), QString::number(i)}});
        r->states = states;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(r->_position_angle(i), angles[n - 1][i]) << n << " positions, #" << i;
    }
}

TEST_F(InputScreen, RotaryMatchesReceivedValuesAndShowsNoMatch)
{
    auto* r = load<RotarySwitchWidget>(R"({"tag_name": "M"})");
    EXPECT_EQ(r->current_index(), -1);  // before any value
    // Numbers, booleans and numeric texts are matched by their number, so 2, "2.0" and " 2 " find
    // the same position. "AUTO" finds none, because the values are compared and not the labels. An
    // empty text, null and NaN don't count as 0.
    const std::pair<Value, int> cases[] = {
        {2, 2}, {2.0, 2}, {QStringLiteral("2"), 2}, {QStringLiteral("2.0"), 2}, {QStringLiteral(" 2 "), 2},
        {true, 1}, {1, 1}, {false, 0}, {0, 0}, {QStringLiteral("0"), 0},
        {QStringLiteral("AUTO"), -1}, {QStringLiteral(""), -1}, {Value(), -1}, {7, -1},
        {std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const auto& [v, index] : cases) {
        r->set_value(v);
        EXPECT_EQ(r->current_index(), index) << dump(v).toStdString();
    }
    // Values that aren't numbers are matched as exact text, so "high" doesn't find "HIGH", and an
    // empty text finds the position whose value is empty. "1" and "01" are the same number, and
    // the first of them is taken.
    r->states = json_parse(QByteArray(R"([{"label": "L", "value": "LOW"}, {"label": "H", "value": "HIGH"},
                                          {"label": "E", "value": ""}, {"label": "1", "value": "1"},
                                          {"label": "01", "value": "01"}])"));
    // Editing `states` directly doesn't update the shown position; states_changed() has to follow.
    r->states_changed();
    const std::pair<Value, int> texts[] = {{QStringLiteral("HIGH"), 1}, {QStringLiteral("high"), -1},
                                           {QStringLiteral(""), 2}, {1, 3}};
    for (const auto& [v, index] : texts) {
        r->set_value(v);
        EXPECT_EQ(r->current_index(), index) << dump(v).toStdString();
    }
    // Positions removed under the shown one: it is looked up again.
    r->set_value(QStringLiteral("01"));
    // Position 3, not 4: "01" equals "1" as a number and that entry comes earlier.
    EXPECT_EQ(r->current_index(), 3);
    while (r->states.as_list().size() > 2)
        r->states.as_list().remove_at(r->states.as_list().size() - 1);
    // LOW and HIGH are left, and the kept value "01" matches neither. An index that stayed at 3
    // would now point past the end of the list.
    r->states_changed();
    EXPECT_EQ(r->current_index(), -1);
    // Entries that are no records, or no list at all, are positions without
    // label or value, or none; nothing breaks.
    r->states = List{Value(7), Value(QStringLiteral("x"))};
    r->states_changed();
    r->set_value(QStringLiteral(""));
    // The entry 7 counts as a position with an empty value, not with the value 7, so an empty text
    // matches it first.
    EXPECT_EQ(r->current_index(), 0);
    r->states = QStringLiteral("junk");
    r->states_changed();
    EXPECT_EQ(r->position_count(), 0);
    // Draws the dial with no positions at all. There is nothing to compare; the painting simply
    // has to get through.
    shot(r);
}

TEST_F(InputScreen, RotaryWritesTheChosenPositionsText)
{
    auto* r = load<RotarySwitchWidget>(R"({"tag_name": "M", "w": 120, "h": 140, "font_size": 9})");
    run();
    // Gives the pixel 40 from the dial's centre (60, 71), inside its radius of 46. The dial counts
    // from straight up, whereas cos and sin count from the right, hence the 90 taken off: 0
    // degrees gives (60, 31).
    const auto at_angle = [&](double deg) {
        const double a = (deg - 90.0) * std::numbers::pi / 180.0;
        return QPoint(int(std::lround(60 + 40 * std::cos(a))), int(std::lround(71 + 40 * std::sin(a))));
    };
    // No match yet: even the first position writes.
    echo = false;
    // An unmatched switch has index -1, not 0. If it were treated as standing on the first
    // position, this click would look like no change and be dropped.
    QTest::mouseClick(r, Qt::LeftButton, {}, at_angle(-135));
    EXPECT_EQ(take(), w1("M", "0"));
    canvas.update_tag(QStringLiteral("M"), 1);  // HAND
    // The border between 0 and 135 degrees is 67.5. A click at 60 therefore chooses HAND, which is
    // already shown, and writes nothing, while one at 70 chooses the next position.
    QTest::mouseClick(r, Qt::LeftButton, {}, at_angle(60));
    EXPECT_TRUE(take().empty());
    QTest::mouseClick(r, Qt::LeftButton, {}, at_angle(70));
    EXPECT_EQ(take(), w1("M", "2"));  // the text, not the number
    QTest::mouseClick(r, Qt::RightButton, {}, at_angle(135));
    EXPECT_TRUE(take().empty());

    // Turned by 90 degrees: a tap on the drawn AUTO mark chooses AUTO.
    r->rotation = 90.0;
    // The turn is about the middle of the 120 by 140 widget, which isn't the dial's centre at y =
    // 71.
    const QPointF centre(60, 70);
    const QTransform turn = QTransform().translate(centre.x(), centre.y()).rotate(90).translate(-centre.x(), -centre.y());
    // The mark at (88, 99) is drawn at (31, 98) after the turn. Unless the click is turned back
    // first, that point lies to the lower left and would choose position 0 instead of 2.
    QTest::mouseClick(r, Qt::LeftButton, {}, turn.map(QPointF(at_angle(135))).toPoint());
    EXPECT_EQ(take(), w1("M", "2"));

    // The picture: the pointer drawn towards HAND (straight up).
    r->rotation = 0.0;
    const QImage img = shot(r);
    // The pixel lies 21 above the dial's centre, on the way to HAND. The tag still holds 1, since
    // the writes above were refused.
    EXPECT_TRUE(near(pixel(img, {60, 50}), QColor("#2563ab"))) << pixel(img, {60, 50});
    // A value without a match must not leave the pointer on the previous position, which would
    // show a state the tag doesn't have.
    canvas.update_tag(QStringLiteral("M"), QStringLiteral("nothing"));
    EXPECT_FALSE(near(shot(r).pixelColor(60, 50), QColor("#2563ab")));

    canvas.set_edit_mode(true);
    QTest::mouseClick(r, Qt::LeftButton, {}, at_angle(-135));
    EXPECT_TRUE(take().empty());
}

// ------------------------------------------------------------------- slider

TEST_F(InputScreen, SliderShowsTheTagClampedWithTiesToEven)
{
    auto* s = load<SliderWidget>(R"({"tag_name": "SP", "tag_min": 0, "tag_max": 1000})");
    EXPECT_EQ(s->value_label()->text(), QStringLiteral("0.0"));
    EXPECT_EQ(s->caption_label()->text(), QStringLiteral("Widget"));
    // The range is 0 to 1000 and so are the handle's positions, which makes one unit one step. A
    // value halfway between two steps goes to the even one: 0.5 to 0, but 1.5 and 2.5 both to 2.
    const std::pair<double, int> ties[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {373.0, 373}};
    for (const auto& [v, pos] : ties) {
        s->set_value(v);
        EXPECT_EQ(s->inner_slider()->value(), pos) << v;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The order matters: after " 42.5 " come values that can't be shown as a number, and each must
    // leave 42.5 in place. Infinities do have a direction and are clamped to the end they point
    // to.
    const std::pair<Value, double> values[] = {
        {2000, 1000.0}, {-5, 0.0}, {QStringLiteral(" 42.5 "), 42.5}, {QStringLiteral("abc"), 42.5},
        {Value(), 42.5}, {List{Value(1)}, 42.5}, {nan, 42.5}, {inf, 1000.0}, {-inf, 0.0}, {true, 1.0},
    };
    for (const auto& [v, shown] : values) {
        s->set_value(v);
        EXPECT_EQ(s->value(), shown) << dump(v).toStdString();
    }
    // Min above Max runs from the smaller to the larger.
    s->tag_min = 100.0;
    s->tag_max = 0.0;
    s->set_value(30);
    EXPECT_EQ(s->value(), 30.0);
    EXPECT_EQ(s->inner_slider()->value(), 300);
    EXPECT_EQ(s->_from_slider(700), 70.0);
    // Read-out forms.
    const std::tuple<const char*, double, const char*> forms[] = {
        {R"({"decimals": 0})", 50, "50"}, {R"({"decimals": 2})", 50, "50.00"},
        {R"({"units": "bar"})", 50, "50.0bar"}, {R"({"decimals": 1})", 0.25, "0.2"},
    };
    const Dict stored = s->to_dict();
    for (const auto& [json, v, text] : forms) {
        // Each case starts from its own copy of the stored record, so the units of one case don't
        // show up in the next. The range is set again because the record was taken with Min and
        // Max swapped.
        Dict rec = stored.deep_copy();
        rec.update(json_parse(QByteArray(json)).as_dict());
        rec.set(QStringLiteral("tag_min"), 0.0);
        rec.set(QStringLiteral("tag_max"), 100.0);
        s->from_dict(rec);
        s->set_value(v);
        EXPECT_EQ(s->value_label()->text(), QString::fromLatin1(text)) << json;
    }
}

TEST_F(InputScreen, SliderWritesOnceOnReleaseOfADrag)
{
    auto* s = load<SliderWidget>(R"({"tag_name": "SP", "tag_min": 0, "tag_max": 100})");
    QSlider* inner = s->inner_slider();
    run();
    // Nothing known yet: a press and release writes nothing.
    inner->setSliderDown(true);
    inner->setSliderDown(false);
    EXPECT_TRUE(take().empty());

    canvas.update_tag(QStringLiteral("SP"), 25);
    inner->setSliderDown(true);
    inner->setSliderDown(false);
    // A release without movement still writes, as a value is known now: position 250 on 0 to 100
    // is 25.0.
    EXPECT_EQ(take(), w1("SP", 25.0));

    // A drag: the read-out follows, one write at the release.
    inner->setSliderDown(true);
    for (int pos : {300, 350, 373})
        inner->setValue(pos);
    // Position 373 of 1000 on 0 to 100 is 37.3. The tag hasn't changed yet, so this text comes
    // from the handle.
    EXPECT_EQ(s->value_label()->text(), QStringLiteral("37.3"));
    // Looks at the list without clearing it, so the three moves must have written nothing at all,
    // and the take() after the release counts writes since the press.
    EXPECT_TRUE(writes.empty());
    inner->setSliderDown(false);
    EXPECT_EQ(take(), w1("SP", 37.3));

    // The wheel, the keys and a page step leave the tag's value shown.
    canvas.update_tag(QStringLiteral("SP"), 50);
    // 120 in the angle delta is one notch of an ordinary mouse wheel, which would move an
    // unguarded QSlider.
    QWheelEvent wheel(QPointF(90, 35), inner->mapToGlobal(QPointF(90, 35)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(inner, &wheel);
    inner->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTest::keyClick(s, Qt::Key_Right);
    // 500 is the position of the tag's 50. The handle must not have moved, since without a drag
    // there is no release that would write the new value or put it right.
    EXPECT_EQ(inner->value(), 500);
    EXPECT_EQ(s->value_label()->text(), QStringLiteral("50.0"));
    EXPECT_TRUE(take().empty());

    // Edit mode: a drag moves the widget, not the handle, and writes nothing.
    canvas.set_edit_mode(true);
    const QPoint handle = inner->geometry().center();
    QTest::mousePress(inner, Qt::LeftButton, {}, inner->rect().center());
    QTest::mouseRelease(inner, Qt::LeftButton, {}, inner->rect().center() + QPoint(20, 0));
    EXPECT_EQ(inner->value(), 500);
    EXPECT_TRUE(take().empty());
    Q_UNUSED(handle);
}

TEST_F(InputScreen, SliderLayoutAndStyle)
{
    auto* s = load<SliderWidget>(R"({"label": "Speed", "bar_thickness": 1, "orientation": "vertical"})");
    EXPECT_EQ(s->caption_label()->text(), QStringLiteral("Speed"));
    EXPECT_EQ(s->inner_slider()->orientation(), Qt::Horizontal);  // written in lower case
    EXPECT_TRUE(s->inner_slider()->styleSheet().contains(u"height:2px"));
    // A thickness of 1 is drawn as 2. The handle hangs over the bar by 6 on both sides, 2 + 2 * 6
    // = 14 across.
    EXPECT_TRUE(s->inner_slider()->styleSheet().contains(u"margin:-6px 0px"));
    Dict rec = s->to_dict();
    // The minimum applies to the drawing alone; the record keeps the 1 it was loaded with.
    EXPECT_EQ(rec.get(u"bar_thickness"), Value(1));
    rec.set(QStringLiteral("orientation"), QStringLiteral("Vertical"));
    rec.set(QStringLiteral("bar_thickness"), 10);
    s->from_dict(rec);
    EXPECT_EQ(s->inner_slider()->orientation(), Qt::Vertical);
    EXPECT_TRUE(s->inner_slider()->styleSheet().contains(u"width:10px"));
    // For an upright slider the overhang is on the left and right: 10 + 2 * 3 = 16, the handle's
    // width.
    EXPECT_TRUE(s->inner_slider()->styleSheet().contains(u"width:16px; height:16px; margin:0px -3px"));
    // Upright: the text size stays when it is made taller.
    const int size = s->font_size();
    // Height is the length of an upright slider, so doubling it must not be taken as a reason for
    // larger text.
    s->resize(s->width(), s->height() * 2);
    EXPECT_EQ(s->font_size(), size);
}

}  // namespace
}  // namespace hmi::widgets::test
