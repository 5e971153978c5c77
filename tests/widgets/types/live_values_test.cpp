// Live values in Run mode: through the canvas's tag index into the widgets'
// value hooks, and from the session's router into the canvas.
#include "types_fixture.h"

#include "core/json.h"
#include "dialogs/touch/touch_answers.h"
#include "runtime/tag_router.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/gauge.h"
#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/ruler.h"
#include "widgets/types/static_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace hmi::widgets::test {
namespace {

// Each test loads its widgets, calls run(), then sends values and checks the result straight
// after, with no event processing in between. A value goes through the canvas by tag name and not
// straight to a widget, so a test also covers the canvas's routing from tag to widget.
class LiveValues : public ::testing::Test {
protected:
    LiveValues()
    {
        // Has to come before the first load(), which builds its widget by the type name in the
        // record.
        ensure_widget_types();
        canvas.show();
    }

    // A widget of the type built from a record, the way a screen loads.
    template <class W>
    W* load(const char* json)
    {
        // The text has to be a JSON object. It need not name a type, since the next step sets it.
        Dict rec = json_parse(QByteArray(json)).as_dict();
        rec.set(QStringLiteral("type"), W::TYPE.toString());
        // The cast is unchecked and holds only because the record's type was just set from W
        // itself. release() gives up the smart pointer's ownership, so the test keeps a bare
        // pointer that it must not delete.
        auto* w = static_cast<W*>(build_widget(Value(rec), 1.0).release());
        canvas.add_widget(w);
        return w;
    }
    void run() { canvas.set_edit_mode(false); }
    void send(const char* tag, const Value& v) { canvas.update_tag(QString::fromLatin1(tag), v); }

    Canvas canvas;
};

TEST_F(LiveValues, LabelShowsTheGeneralTagAsText)
{
    // The caption "Cap" stands until the first value of T arrives, even once the canvas has left
    // Edit mode.
    auto* label = load<StaticLabel>(R"({"tag_name": "T", "label": "Cap"})");
    run();
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("Cap"));
    // A whole double loses its decimals (70.0 gives "70"), a bool reads "True" with a capital, and
    // the milliseconds need 64 bits because they exceed a 32-bit integer.
    const std::pair<Value, const char*> cases[] = {
        {70.0, "70"}, {70.5, "70.5"}, {true, "True"}, {QStringLiteral("Running"), "Running"},
        {std::int64_t(1700000000000), "1700000000000"},  // a DATE_TIME tag's milliseconds
    };
    for (const auto& [v, text] : cases) {
        send("T", v);
        EXPECT_EQ(label->text_label()->text(), QString::fromLatin1(text)) << v;
    }
    // The same value again sets no text.
    const QChar* shown = label->text_label()->text().constData();
    // The check after this compares buffer addresses, not characters. QString copies share one
    // buffer, so the address holds only while the label keeps the very same string; an equal but
    // newly built text would have another.
    send("T", std::int64_t(1700000000000));
    EXPECT_EQ(label->text_label()->text().constData(), shown);
    // Other tags leave it alone.
    send("U", 1);
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("1700000000000"));
}

TEST_F(LiveValues, LabelFrameAndMessagesByTheirTags)
{
    // One tag in all three roles: one delivery serves each.
    auto* label = load<StaticLabel>(R"({"tag_name": "S", "color_tag": "S", "message_tag": "S", "show_frame": true,
        "message_enabled": true, "message_default": "idle",
        "color_map": [{"value": "1", "color": "#00ff00"}, {"value": "1.0", "color": "#0000ff"}],
        "message_map": [{"value": "True", "message": "on"}, {"value": "2", "message": "two"}]})");
    EXPECT_TRUE(canvas.all_tags().contains(QStringLiteral("S")));
    run();
    // Messages on and no message value yet: the default message, never the caption.
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("idle"));
    // With no colour value yet, the background is the plain white, not the colour of some row.
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#ffffff; border:1px solid #b0bcd4; border-radius:3px;"));

    // true matches the message row "True" and also the colour row "1", so a bool counts as a
    // number for colours. The later row "1.0" would turn the label blue if it won.
    send("S", true);
    EXPECT_EQ(label->tag_value(), Value(true));
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("on"));
    // The first matching entry wins.
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#00ff00; border:1px solid #b0bcd4; border-radius:3px;"));

    // 2 has a message row but no colour row, so the text changes while the background falls back
    // to white instead of keeping the green.
    send("S", 2);
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("two"));
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#ffffff; border:1px solid #b0bcd4; border-radius:3px;"));

    // A colour value equal to the cached one (1 after true) changes nothing;
    // the text "1" after the number 1 does.
    send("S", 1);
    label->setStyleSheet(QStringLiteral("marker"));
    send("S", true);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("marker"));
    send("S", QStringLiteral("1"));
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#00ff00; border:1px solid #b0bcd4; border-radius:3px;"));
}

TEST_F(LiveValues, LabelColourTextsReachTheSheetOnlyAsColours)
{
    // Pasted in as it is, the first colour would end its declaration and open a QLabel rule of its
    // own.
    auto* label = load<StaticLabel>(R"({"show_frame": true, "color_tag": "C",
        "color_map": [{"value": "1", "color": "red; } QLabel { color: red"}, {"value": "2", "color": "#8000ff00"},
                      {"value": "3", "color": "steelblue"}]})");
    run();
    // A text that names no colour drops the background declaration altogether; it does not fall
    // back to white.
    send("C", 1);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("border:1px solid #b0bcd4; border-radius:3px;"));
    // Qt reads eight digits with the alpha first, so this is a half-transparent green, and the
    // alpha is kept in the sheet.
    send("C", 2);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#8000ff00; border:1px solid #b0bcd4; border-radius:3px;"));
    // A colour name reaches the sheet as its hex value, not as the name.
    send("C", 3);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("background:#4682b4; border:1px solid #b0bcd4; border-radius:3px;"));
    // The stored texts are as they were.
    EXPECT_EQ(label->to_dict().get(u"color_map").as_list()[0].as_dict().get(u"color"),
              Value("red; } QLabel { color: red"));
}

TEST_F(LiveValues, NumericDisplayNumberAndBackgroundFromOneDelivery)
{
    // The two rows share the bound 50. Bounds are inclusive and the earlier row wins, so 50 is
    // green, 50.1 and 80 are yellow, and 80.5 matches neither and gets the default.
    auto* nd = load<NumericDisplay>(R"({"tag_name": "P", "color_tag": "P",
        "color_map": [{"min": "0", "max": "50", "color": "#00ff00"}, {"min": "50", "max": "80", "color": "#ffff00"}]})");
    run();
    // Takes only the first declaration of the sheet, so the border and text colour play no part in
    // these checks.
    const auto background = [&] { return nd->styleSheet().section(QLatin1Char(';'), 0, 0); };
    EXPECT_EQ(background(), QStringLiteral("background:#f8faff"));
    const std::tuple<Value, const char*, const char*> cases[] = {
        {50, "50.00", "background:#00ff00"},
        {50.1, "50.10", "background:#ffff00"},
        {80, "80.00", "background:#ffff00"},
        {80.5, "80.50", "background:#f8faff"},
        {QStringLiteral(" 12.5 "), "12.50", "background:#00ff00"},
        {true, "1.00", "background:#00ff00"},
    };
    for (const auto& [v, text, bg] : cases) {
        send("P", v);
        EXPECT_EQ(nd->value_text(), QString::fromLatin1(text)) << v;
        EXPECT_EQ(background(), QString::fromLatin1(bg)) << v;
    }
    // Values that are no number leave the number as it was; as colour values
    // they match no row.
    for (const Value& bad : {Value(QStringLiteral("12,5")), Value(QString()), Value(QStringLiteral("ON")), Value(List{1})}) {
        // The 1.00 expected here was left by the last case above, true, so that case must stay
        // last.
        send("P", bad);
        EXPECT_EQ(nd->value_text(), QStringLiteral("1.00")) << bad;
        EXPECT_EQ(background(), QStringLiteral("background:#f8faff")) << bad;
    }
    // The same text again sets nothing.
    const QChar* shown = nd->value_text().constData();
    // 1.001 is a new number, but at two decimals it gives the same 1.00, so the text's buffer must
    // not be replaced.
    send("P", 1.001);
    EXPECT_EQ(nd->value_text().constData(), shown);
}

// The largest point size from 8 up at which the value's text fits a display
// of this size (no units line), the widget's font otherwise.
int value_fit(const NumericDisplay& nd, const QString& text)
{
    // 8 is also the answer when even that size does not fit.
    int best = 8;
    for (int size = 8; size <= 299; ++size) {
        QFont font;
        font.setFamily(nd.font_family);
        font.setPointSize(size);
        font.setBold(nd.font_bold);
        font.setItalic(nd.font_italic);
        const QFontMetrics fm(font);
        // The margins take 16 from the width and 10 from the height, so an 80 x 60 display leaves
        // 64 x 50 for the text. The floor of 10 keeps the limits positive on tiny displays.
        if (fm.horizontalAdvance(text) > std::max(10, nd.width() - 16) || fm.height() > std::max(10, nd.height() - 10))
            break;
        best = size;
    }
    return best;
}

TEST_F(LiveValues, NumericDisplayFitsItsValueToItsSize)
{
    auto* nd = load<NumericDisplay>(R"({"tag_name": "P", "w": 80, "h": 60})");
    const auto fitted = [&] { return nd->value_font().pointSize(); };
    EXPECT_EQ(fitted(), value_fit(*nd, QStringLiteral("0.00")));
    run();
    send("P", 12345.5);  // a longer text
    EXPECT_EQ(fitted(), value_fit(*nd, QStringLiteral("12345.50")));
    // Shows that the longer text really needed a smaller size; otherwise the check before it could
    // pass with a font that never changed.
    EXPECT_LT(fitted(), value_fit(*nd, QStringLiteral("0.00")));
    // No value is sent here: the resize alone has to fit the font again.
    nd->resize(200, 120);
    EXPECT_EQ(fitted(), value_fit(*nd, QStringLiteral("12345.50")));
    // A display made without a record fits its own default size.
    const std::unique_ptr<HMIWidget> fresh = create_widget(NumericDisplay::TYPE);
    // Borrowed from fresh, which destroys the display at the end of the test; it never joins the
    // canvas.
    auto& plain = static_cast<NumericDisplay&>(*fresh);
    EXPECT_EQ(plain.value_font().pointSize(), value_fit(plain, QStringLiteral("0.00")));
}

TEST_F(LiveValues, LampsGaugeAndRulerTakeTheirTag)
{
    auto* ind = load<Indicator>(R"({"tag_name": "B"})");
    auto* msl = load<MultiStateLampWidget>(R"({"tag_name": "S", "lamps": [
        {"color": "#ff0000", "conditions": [{"trigger": "2"}, {"trigger": "5", "blink": true}]},
        {"color": "#00ff00", "conditions": [{"trigger": "3"}, {"trigger": "3", "blink": true}]}]})");
    auto* gauge = load<Gauge>(R"({"tag_name": "G"})");
    auto* ruler = load<RulerWidget>(R"({"tag_name": "R"})");
    run();

    // Texts must match whole, in either case: "1.0" and " on" are off, being neither trimmed nor
    // read as numbers. Numbers are on unless zero, so -1 is on. The null follows 2.5 and so has to
    // switch the lamp off, not just leave it.
    const std::pair<Value, bool> switches[] = {
        {QStringLiteral("ON"), true}, {QStringLiteral("0"), false}, {QStringLiteral("True"), true},
        {QStringLiteral("off"), false}, {QStringLiteral("1"), true}, {QStringLiteral("yes"), false},
        {QStringLiteral("1.0"), false}, {QStringLiteral(" on"), false}, {QString(), false},
        {-1, true}, {0.0, false}, {2.5, true}, {Value(), false}, {true, true}, {false, false},
    };
    for (const auto& [v, on] : switches) {
        send("B", v);
        EXPECT_EQ(ind->state(), on) << v;
    }

    using Lit = std::pair<bool, bool>;
    // Each pair is lit, then blinking. The value 3 matches a steady condition and then a blinking
    // one, and the blinking one counts even though it comes second.
    const std::tuple<Value, Lit, Lit> lamps[] = {
        {2, {true, false}, {false, false}},
        {QStringLiteral("5"), {true, true}, {false, false}},
        {3, {false, false}, {true, true}},
        {7, {false, false}, {false, false}},
    };
    for (const auto& [v, first, second] : lamps) {
        send("S", v);
        EXPECT_EQ(msl->_lamp_lit(msl->lamps[0]), first) << v;
        EXPECT_EQ(msl->_lamp_lit(msl->lamps[1]), second) << v;
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Readings are held to 0 to 100, so 150 shows 100 and -5 shows 0. NaN ends at the upper limit.
    const std::pair<Value, double> readings[] = {{150, 100.0}, {-5, 0.0}, {QStringLiteral(" 42 "), 42.0},
                                                 {QStringLiteral("42 bar"), 42.0}, {nan, 100.0}};
    for (const auto& [v, shown] : readings) {
        send("G", v);
        EXPECT_EQ(gauge->value(), shown) << v;
    }
    // The order matters: "x" and null leave the pointer at the 7.5 set just before them, while NaN
    // moves it to the upper end, 10.
    const std::pair<Value, double> pointers[] = {{15, 10.0}, {-3, 0.0}, {QStringLiteral("7.5"), 7.5},
                                                 {QStringLiteral("x"), 7.5}, {Value(), 7.5}, {nan, 10.0}};
    for (const auto& [v, at] : pointers) {
        send("R", v);
        EXPECT_EQ(ruler->value(), at) << v;
    }
}

// The session's path: the router caches the value and hands it to the screen
// sink, the canvas; a widget's write comes back the same way.
TEST_F(LiveValues, FromTheRouterAndBackFromAWrite)
{
    auto* label = load<StaticLabel>(R"({"tag_name": "Msg", "write_enabled": true})");
    auto* nd = load<NumericDisplay>(R"({"tag_name": "Level", "write_enabled": true})");
    run();

    TagRouter router;
    router.set_tags(List{Dict{{"name", Value("Msg")}, {"data_type", Value("STRING")}, {"internal", Value(true)}},
                         Dict{{"name", Value("Level")}, {"data_type", Value("REAL")}, {"internal", Value(true)}}});
    struct CanvasSink : TagSink {
        Canvas* canvas = nullptr;
        void update_tag(const QString& tag, const Value& value) override { canvas->update_tag(tag, value); }
    } screens;
    // The sink starts with a null canvas and uses it unchecked, so this must be set before the
    // router can deliver anything.
    screens.canvas = &canvas;
    router.set_sink(SinkRole::Screens, &screens);
    // Taken after both widgets were loaded, so that the set holds both Msg and Level.
    router.mark_relevant(canvas.all_tags());

    router.receive(QStringLiteral("Level"), 12.345);
    EXPECT_EQ(nd->value_text(), QStringLiteral("12.35"));

    // The canvas is the context object, so the connection ends with it. The write goes to the
    // router, which passes the value through the sink to the canvas and so back to the label.
    QObject::connect(label, &StaticLabel::write_tag, &canvas,
                     [&](const QString& tag, const Value& v) { router.write(tag, v); });
    QObject::connect(nd, &NumericDisplay::write_tag, &canvas,
                     [&](const QString& tag, const Value& v) { router.write(tag, v); });
    RecordingPrompter prompts;
    canvas.set_prompter(&prompts);
    // The answer has to be lined up before the click, because the prompt is answered and the value
    // written before mouseClick returns.
    prompts.answer(keyboard_enters(QStringLiteral("hello")));
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(label->text_label()->text(), QStringLiteral("hello"));
    // 150 is entered but 100 comes back, in the display and in the router's cache alike, so the
    // two agree on the limited value.
    prompts.answer(keypad_enters(QStringLiteral("150")));
    QTest::mouseClick(nd, Qt::LeftButton);
    EXPECT_EQ(nd->value_text(), QStringLiteral("100.00"));
    EXPECT_EQ(router.cached_value(QStringLiteral("Level")), Value(100.0));
    EXPECT_TRUE(prompts.mismatches().isEmpty());
}

}  // namespace
}  // namespace hmi::widgets::test
