// The static graphics widgets' records and pure rules: what a new widget
// writes, what a record gives back (values of any kind, unknown state keys,
// missing keys), the geometry their paints place things by, the picture
// text rules and the choice of the image state.
#include "types_fixture.h"

#include "core/json.h"
#include "project/display_value_rules.h"
#include "project/graphics_widget_records.h"
#include "project/widget_records.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::widgets::test {
namespace {

const QStringView kTypes[] = {u"ShapeWidget", u"ImageWidget", u"PIDSymbolWidget"};

// Records are compared as compact text, which makes key order count as well as values, and lets a
// stored NaN equal itself, which it would not do as a number.
QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

std::unique_ptr<HMIWidget> from_record(const Dict& rec)
{
    return build_widget(Value(rec), 1.0);
}

TEST(GraphicsRecords, NewWidgetsWriteTheirTypeTableAndMissingKeysTakeDefaults)
{
    ensure_widget_types();
    const std::pair<QStringView, QStringList> own_keys[] = {
        {u"ShapeWidget",
         {"shape_type", "line_dir", "fill_color", "fill_alpha", "border_color", "border_width", "border_alpha"}},
        {u"ImageWidget", {"image_data", "image_name", "scale_mode", "states"}},
        {u"PIDSymbolWidget", {"symbol_type", "line_color", "fill_color", "line_width"}},
    };
    for (const auto& [type, keys] : own_keys) {
        SCOPED_TRACE(type.toString().toStdString());
        const std::unique_ptr<HMIWidget> w = create_widget(type);
        ASSERT_EQ(dynamic_cast<PlaceholderWidget*>(w.get()), nullptr);
        Dict expected = default_widget_record(type);
        // The default record cannot know the id this instance holds, so the id is taken from the
        // widget itself; everything else has to match the defaults exactly.
        expected.set(QStringLiteral("widget_id"), w->widget_id);
        EXPECT_EQ(dump(w->to_dict()), dump(expected));
        // Own keys follow the common ones, in order.
        const QStringList written = w->to_dict().keys();
        // Skipping the common keys leaves the rest of the record, so an extra, missing or
        // reordered own key fails here.
        EXPECT_EQ(written.mid(WIDGET_COMMON_KEY_COUNT), keys);

        // A record with the type alone: the own keys' defaults, the base's
        // label (the record has none).
        Dict bare;
        bare.set(QStringLiteral("type"), type.toString());
        const Dict back = from_record(bare)->to_dict();
        for (const QString& k : keys)
            EXPECT_EQ(dump(back.get(k)), dump(expected.get(k))) << k.toStdString();
        EXPECT_EQ(back.get(u"label"), Value("Widget"));
    }
    EXPECT_EQ(create_widget(u"ShapeWidget")->size(), QSize(120, 80));
    EXPECT_EQ(create_widget(u"ImageWidget")->size(), QSize(160, 120));
    EXPECT_EQ(create_widget(u"PIDSymbolWidget")->size(), QSize(100, 100));
}

// Values of any kind come back as stored (an unknown shape, a text width, a
// NaN alpha, an integer trigger, a state that is no record, unknown state
// keys), and painting them never fails.
TEST(GraphicsRecords, StoredValuesComeBackAsStoredAndStillPaint)
{
    ensure_widget_types();
    const std::pair<QStringView, const char*> cases[] = {
        {u"ShapeWidget",
         R"({"shape_type": "rectangle", "line_dir": "", "fill_color": "nope", "fill_alpha": "half",
             "border_color": 7, "border_width": "thick", "border_alpha": "nan"})"},
        {u"ShapeWidget", R"({"shape_type": "Line", "border_width": -3, "fill_alpha": 999, "border_alpha": -5})"},
        {u"PIDSymbolWidget",
         R"({"symbol_type": "control valve", "line_color": "", "fill_color": [1], "line_width": "2"})"},
        {u"PIDSymbolWidget", R"({"symbol_type": "Flange", "line_width": 2.5, "label": ""})"},
        {u"ImageWidget",
         R"({"image_data": "", "image_name": 5, "scale_mode": "Tile",
             "states": [{"trigger": 5, "image_data": "", "image_name": "", "note": "kept", "x": [1, 2]},
                        "junk", {"image_name": "only"}]})"},
        {u"ImageWidget", R"({"states": "not a list"})"},
    };
    for (const auto& [type, json] : cases) {
        SCOPED_TRACE(json);
        Dict rec = default_widget_record(type);
        // Each case is laid over a full default record. It therefore names just the keys it
        // disturbs, while the comparison below still covers the whole record.
        rec.update(json_parse(QByteArray(json)).as_dict());
        // NaN stands in for a number no picture can use.
        for (const auto& [key, value] : json_parse(QByteArray(json)).as_dict()) {
            if (value == Value("nan"))
                rec.set(key, std::numeric_limits<double>::quiet_NaN());
        }
        // The widget is built before the expected states are completed below, so it really
        // receives the incomplete state and has to fill in the missing keys itself.
        const std::unique_ptr<HMIWidget> w = from_record(rec);
        // The state lacking keys gets them, in their order, on the way out.
        if (QByteArray(json).contains("only")) {
            List states = rec.get(u"states").as_list();
            // Index 2 is the state holding just an image name. The "junk" text at index 1 is left
            // alone, because an entry that is no record must come back unchanged.
            states[2] = Dict{{"trigger", QString()}, {"image_data", QString()}, {"image_name", "only"}};
        }
        EXPECT_EQ(dump(w->to_dict()), dump(rec));
        // grab() runs the paint code into a pixmap without the widget being shown, so the odd
        // values just stored are really used for drawing, here at a size smaller than the one the
        // types start with.
        w->resize(60, 40);
        EXPECT_FALSE(w->grab().isNull());
        w->rotation = std::numeric_limits<double>::quiet_NaN();  // set after the base's own checks
        EXPECT_FALSE(w->grab().isNull());
    }
}

TEST(GraphicsGeometry, ShapePlacement)
{
    // The rectangle is inset by half the border width on each side, so that a stroke centred on
    // the edge stays inside the widget. A border of 3 moves the corner to 1.5 and leaves 120 - 3 =
    // 117 by 80 - 3 = 77.
    EXPECT_EQ(shape_rect(120, 80, 2), QRectF(1, 1, 118, 78));
    EXPECT_EQ(shape_rect(120, 80, 3), QRectF(1.5, 1.5, 117, 77));
    EXPECT_EQ(shape_rect(120, 80, 0), QRectF(0, 0, 120, 80));
    // The corners run from the apex at the top middle to bottom right and then bottom left, all on
    // the same inset rectangle as above.
    const auto tri = shape_triangle(120, 80, 2);
    EXPECT_EQ(tri[0], QPointF(60, 1));
    EXPECT_EQ(tri[1], QPointF(119, 79));
    EXPECT_EQ(tri[2], QPointF(1, 79));
    const auto flat = shape_triangle(120, 80, 0);
    EXPECT_EQ(flat[1], QPointF(120, 80));
    EXPECT_EQ(flat[2], QPointF(0, 80));

    // Names match exactly, case included: "horizontal" is not "Horizontal" and gets the rising
    // diagonal, the choice for unknown names. Unlike the rectangle, a line runs to the widget's
    // very edges, with no inset for the border.
    const std::tuple<QString, QPointF, QPointF> lines[] = {
        {"Horizontal", {0, 40}, {120, 40}},
        {"Vertical", {60, 0}, {60, 80}},
        {QStringLiteral("Diagonal \u2198"), {0, 0}, {120, 80}},
        {QStringLiteral("Diagonal \u2197"), {0, 80}, {120, 0}},
        {"", {0, 80}, {120, 0}},
        {"horizontal", {0, 80}, {120, 0}},
    };
    for (const auto& [dir, from, to] : lines) {
        const auto got = shape_line(dir, 120, 80);
        EXPECT_EQ(got.first, from) << dir.toStdString();
        EXPECT_EQ(got.second, to) << dir.toStdString();
    }
    // A fraction is measured from the rectangle's own corner, not from the widget's: 0.28 of 78 is
    // 21.84, plus the top of 1 gives 22.84. Fractions outside 0 to 1 are not clamped, so parts of
    // a symbol may lie beyond its rectangle.
    EXPECT_EQ(frac_point(QRectF(1, 1, 118, 78), 0.0, 0.28), QPointF(1, 1 + 0.28 * 78));
    EXPECT_EQ(frac_point(QRectF(0, 0, 10, 10), -0.5, 1.5), QPointF(-5, 15));
}

TEST(GraphicsGeometry, PidSymbolPlacement)
{
    // The label strip is 8 higher than the third argument and sits at the bottom; the symbol gets
    // what is left, less margins of 4 at the sides and 2 above and below. For 100 x 100 with 10,
    // the strip takes 18 and the symbol 100 - 18 - 4 = 78.
    EXPECT_EQ(pid_symbol_rect(100, 100, 10), QRectF(4, 2, 92, 78));
    EXPECT_EQ(pid_symbol_rect(120, 60, 12), QRectF(4, 2, 112, 36));
    EXPECT_EQ(pid_label_rect(120, 60, 12), QRectF(0, 40, 120, 20));
    // In a 10 x 10 widget the sums would give 2 by -12, so both sides are held at 6. The label
    // keeps its full 18 and starts above the widget, at 10 - 18 = -8.
    EXPECT_EQ(pid_symbol_rect(10, 10, 10), QRectF(4, 2, 6, 6));
    EXPECT_EQ(pid_label_rect(10, 10, 10), QRectF(0, -8, 10, 18));

    // The bubble is a centred square, 4 smaller than the shorter side and at least 6. In 40 x 200
    // it measures 36 and starts at (200 - 36) / 2 = 82; in 5 x 5 the minimum pushes it half a unit
    // outside.
    EXPECT_EQ(pid_bubble_rect(100, 100), QRectF(2, 2, 96, 96));
    EXPECT_EQ(pid_bubble_rect(40, 200), QRectF(2, 82, 36, 36));
    EXPECT_EQ(pid_bubble_rect(5, 5), QRectF(-0.5, -0.5, 6, 6));
    // The sizes follow 0.18 of the diameter, never below 7, with halves rounded to the even
    // number: 75 gives 13.5 and so 14, while 125 gives 22.5 and so 22. Rounding halves up would
    // fail for 125 and 225.
    const std::pair<double, int> fonts[] = {{96, 17}, {36, 7}, {75, 14}, {125, 22}, {225, 40}, {6, 7}};
    for (const auto& [d, size] : fonts)
        EXPECT_EQ(pid_bubble_font_size(d), size) << d;

    // A new symbol's pump: radius 39 x 0.9 about (50, 41).
    const QRectF r(4, 2, 92, 78);
    EXPECT_DOUBLE_EQ(pid_pump_radius(r), 35.1);
    const auto tri = pid_pump_triangle(r);
    // The triangle points right: its upright edge lies 0.4 of the radius left of the centre, at
    // 35.96, and its tip 0.55 right of it, at 69.305.
    EXPECT_DOUBLE_EQ(tri[0].x(), 50 - 0.4 * 35.1);
    EXPECT_DOUBLE_EQ(tri[0].y(), 41 - 0.5 * 35.1);
    EXPECT_DOUBLE_EQ(tri[1].y(), 41 + 0.5 * 35.1);
    EXPECT_DOUBLE_EQ(tri[2].x(), 50 + 0.55 * 35.1);
    EXPECT_DOUBLE_EQ(tri[2].y(), 41);

    // The actuator hangs from the stem's top, whole above the body.
    const QRectF act = pid_actuator_rect(r);
    // The radius is 0.16 x 78 = 12.48, so the circle spans 9.8 to 34.76 and ends above the limit
    // of 37.88 tested last.
    EXPECT_DOUBLE_EQ(act.width(), 2 * 0.16 * 78);
    EXPECT_DOUBLE_EQ(act.top(), 2 + 0.1 * 78);
    EXPECT_DOUBLE_EQ(act.center().y(), 2 + 0.1 * 78 + 0.16 * 78);
    EXPECT_DOUBLE_EQ(act.center().x(), 50);
    EXPECT_LT(act.bottom(), 2 + 0.46 * 78);
}

TEST(GraphicsGeometry, ImagePlacementFloorsHalves)
{
    const QSize widget(160, 120);
    const QSize pic(400, 100);
    // Fit takes the smaller scale, 160 / 400 = 0.4, giving 160 x 40 centred at y 40. Fill takes
    // the larger, 120 / 100 = 1.2, giving 480 x 120 from x -160. Unknown names, a lower-case one
    // included, are placed as Fit. In these cases clip is set exactly where the target reaches
    // outside the widget.
    const std::tuple<QString, QRect, bool> cases[] = {
        {"Fit", {0, 40, 160, 40}, false},   {"Fill", {-160, 0, 480, 120}, true},
        {"Stretch", {0, 0, 160, 120}, false}, {"Center", {-120, 10, 400, 100}, true},
        {"Tile", {0, 40, 160, 40}, false},  {"fit", {0, 40, 160, 40}, false},
    };
    for (const auto& [mode, target, clip] : cases) {
        const ImagePlacement p = image_placement(mode, widget, pic);
        EXPECT_EQ(p.target, target) << mode.toStdString();
        EXPECT_EQ(p.clip, clip) << mode.toStdString();
    }
    // (100 - 201) / 2 is -50.5, which must floor to -51; plain integer division would truncate
    // towards zero and give -50.
    EXPECT_EQ(image_placement(u"Center", QSize(100, 100), QSize(201, 1)).target.x(), -51);
    EXPECT_EQ(image_placement(u"Center", QSize(100, 100), QSize(1, 201)).target.y(), -51);
}

TEST(GraphicsRules, PictureText)
{
    const QByteArray bytes("\x89PNG\r\n\x1a\nsome bytes", 18);
    const QString text = encode_picture(bytes);
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(decode_picture(text), bytes);
    // Line breaks and blanks inside are skipped.
    QString broken = text;
    // The later position is filled first, so that 4 and 8 both count characters of the untouched
    // text.
    broken.insert(8, QStringLiteral("\r\n "));
    broken.insert(4, QStringLiteral("\n"));
    EXPECT_EQ(decode_picture(broken), bytes);
    EXPECT_EQ(decode_picture(u""), QByteArray());
    // Non-ASCII, lost padding and stray pad characters are damage.
    EXPECT_EQ(decode_picture(QStringLiteral("QUJD\u00e9")), std::nullopt);
    EXPECT_EQ(decode_picture(u"QUI"), std::nullopt);
    // The same characters with the pad in its proper place, "QUI=", decode to two bytes below, so
    // it is the position of the pad that is refused here.
    EXPECT_EQ(decode_picture(u"QU=I"), std::nullopt);
    EXPECT_EQ(decode_picture(u"QUI="), QByteArray("AB"));
}

TEST(GraphicsRules, TriggerMatching)
{
    // NaN equals nothing, so even the text "nan" against the trigger "nan" must not match, whereas
    // infinity matches under either spelling.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        Value trigger;
        bool match;
    };
    // When both sides read as numbers they compare as numbers, so " 1", "1.0" and true all match
    // "1". Otherwise their texts must be equal, case included: true is written "True" and matches
    // that trigger, but the text "true" does not.
    const Case cases[] = {
        {1, "1", true},         {1.0, "1", true},      {"1", "1", true},      {" 1", "1", true},
        {"1.0", "1", true},     {true, "1", true},     {1, "1e0", true},      {1, "+1", true},
        {true, "True", true},   {"true", "True", false}, {"ON", "ON", true},  {"on", "ON", false},
        {"nan", "nan", false},  {nan, "nan", false},   {"Infinity", "inf", true}, {inf, "inf", true},
        {5, 5, true},           {"5.0", 5, true},      {"5", 5, true},        {"five", 5, false},
        {QString(), "", false}, {0, "", false},        {QString(), "0", false}, {Value(), "None", true},
        {false, "False", true}, {2, "2", true},        {3, "2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_matches(c.value, c.trigger), c.match) << c.value.repr().toStdString() << " vs "
                                                              << c.trigger.repr().toStdString();
}

}  // namespace
}  // namespace hmi::widgets::test
