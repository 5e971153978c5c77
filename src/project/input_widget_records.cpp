/*
 * Supplies the default key tables of four operator input widgets and the test that ties a received
 * value to a rotary position. Each table is a function-local static, built once on the first call,
 * so the returned reference stays valid until the program ends. Row order is part of the data, so
 * a new key belongs at its proper place among the others.
 */
#include "project/input_widget_records.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"

namespace hmi {

const KeyTable& push_button_keys()
{
    // The mode comes from the header's constant instead of a literal, so the stored text and code
    // comparing against that constant stay equal.
    static const KeyTable table = {
        {QStringLiteral("h"), 50},
        {QStringLiteral("label"), QStringLiteral("Button")},
        {QStringLiteral("font_bold"), true},
        {QStringLiteral("text_color"), QStringLiteral("#ffffff")},
        {QStringLiteral("button_mode"), BUTTON_MODE_MOMENTARY.toString()},
        {QStringLiteral("write_value"), 1},
        {QStringLiteral("target_screen_id"), 1},
        {QStringLiteral("target_dialog_id"), 1},
        {QStringLiteral("color_tag"), QString()},
        {QStringLiteral("color_on"), QStringLiteral("#22a855")},
        {QStringLiteral("color_off"), QStringLiteral("#2563ab")},
        {QStringLiteral("button_shape"), QStringLiteral("Rectangle")},
        {QStringLiteral("style_3d"), false},
        {QStringLiteral("label_on"), QString()},
    };
    return table;
}

const KeyTable& toggle_switch_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 90},
        {QStringLiteral("h"), 70},
        {QStringLiteral("label"), QStringLiteral("Switch")},
        {QStringLiteral("color_on"), QStringLiteral("#22a855")},
        {QStringLiteral("color_off"), QStringLiteral("#94a3b8")},
        {QStringLiteral("write_value"), 1},
    };
    return table;
}

List default_rotary_states()
{
    List states;
    // The values are text even where they look like numbers; rotary_value_matches() bridges the
    // difference when a number is received.
    const char* const entries[][2] = {{"OFF", "0"}, {"HAND", "1"}, {"AUTO", "2"}};
    for (const auto& [label, value] : entries)
        states.append(Dict{{QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("value"), QString::fromLatin1(value)}});
    return states;
}

const KeyTable& rotary_switch_keys()
{
    static const KeyTable table = {
        {QStringLiteral("h"), 140},
        {QStringLiteral("label"), QStringLiteral("Selector")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("states"), default_rotary_states()},
        {QStringLiteral("knob_color"), QStringLiteral("#8899aa")},
        {QStringLiteral("pointer_color"), QStringLiteral("#2563ab")},
    };
    return table;
}

const KeyTable& slider_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 180},
        {QStringLiteral("h"), 70},
        {QStringLiteral("label"), QStringLiteral("Setpoint")},
        {QStringLiteral("units"), QString()},
        {QStringLiteral("decimals"), 1},
        {QStringLiteral("bar_thickness"), 6},
        {QStringLiteral("orientation"), QStringLiteral("Horizontal")},
    };
    return table;
}

bool rotary_value_matches(const Value& value, const Value& target)
{
    const std::optional<double> a = display_number(value);
    const std::optional<double> b = display_number(target);
    // Numbers decide only when both sides yield one; if just one side does, the text forms are
    // compared instead. NaN is unequal to itself under ==, and because this branch returns, two
    // NaNs are not compared again as equal text.
    if (a && b)
        return *a == *b;
    // A target that is no text (an imported number that did not read) is
    // compared by its text form too.
    return py_str(value) == (target.is_string() ? target.as_string() : py_str(target));
}

}  // namespace hmi
