/*
 * Supplies what a language model needs to edit an HMI canvas: the tool descriptions, the system
 * prompt, and the conversions between what the model writes and what the canvas uses. Tools are
 * JSON-schema-like records assembled from small builders, made on first use and then shared. Zone
 * names such as "B2" are parsed to zero-based column and row indexes, which are then turned into
 * pixel positions; a pixel position can also be turned back into indexes. Nothing here touches the
 * canvas itself.
 */
#include "ai/canvas_tools.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <limits>

namespace hmi::ai {

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty description or choice list leaves its key out of the schema, so a plain str_prop() is
// just {"type": "string"}.
Value str_prop(const QString& description = {}, const QStringList& choices = {})
{
    Dict p{{u"type"_s, Value(u"string"_s)}};
    if (!choices.isEmpty()) {
        List e;
        for (const QString& c : choices)
            e.append(Value(c));
        p.set(u"enum"_s, Value(e));
    }
    if (!description.isEmpty())
        p.set(u"description"_s, Value(description));
    return Value(p);
}

Value int_prop(const QString& description)
{
    return Value(Dict{{u"type"_s, Value(u"integer"_s)}, {u"description"_s, Value(description)}});
}

// The names in required must match keys of properties; nothing here checks that. When none are
// required the key is left out, as for list_widgets.
Value tool(const QString& name, const QString& description, Dict properties, const QStringList& required)
{
    Dict schema{{u"type"_s, Value(u"object"_s)}, {u"properties"_s, Value(std::move(properties))}};
    if (!required.isEmpty()) {
        List r;
        for (const QString& k : required)
            r.append(Value(k));
        schema.set(u"required"_s, Value(r));
    }
    return Value(Dict{{u"name"_s, Value(name)}, {u"description"_s, Value(description)},
                      {u"input_schema"_s, Value(schema)}});
}

// The tool and argument names are what the model sends back in its calls, so whatever carries out
// the calls must use the same spelling.
List build_tools()
{
    List tools;
    tools.append(tool(
        u"place_widget"_s,
        u"Place an HMI widget on the canvas at a specific zone. Zone format is column letter(s) + row number, e.g. "
        u"'B2', 'A1', 'C3', 'AA1'."_s,
        Dict{{u"widget_type"_s, str_prop(u"Type of widget to place"_s,
                                         {u"Button"_s, u"Indicator"_s, u"NumericDisplay"_s, u"Gauge"_s,
                                          u"TrendChart"_s, u"Label"_s})},
             {u"zone"_s, str_prop(u"Canvas zone such as 'B2' or 'C3'"_s)},
             {u"label"_s, str_prop(u"Display label shown on the widget"_s)},
             {u"tag_name"_s, str_prop(u"PLC/simulator tag name to bind to the widget"_s)},
             {u"width"_s, int_prop(u"Width in pixels (optional)"_s)},
             {u"height"_s, int_prop(u"Height in pixels (optional)"_s)}},
        {u"widget_type"_s, u"zone"_s}));
    tools.append(tool(u"set_widget_tag"_s, u"Attach a tag name to an existing widget identified by its label."_s,
                      Dict{{u"widget_label"_s, str_prop(u"Label of the widget to update"_s)},
                           {u"tag_name"_s, str_prop(u"Tag name to assign"_s)},
                           {u"tag_type"_s, str_prop(u"'tag' for the main data tag, 'color_tag' for PushButton color "
                                                    u"feedback"_s,
                                                    {u"tag"_s, u"color_tag"_s})}},
                      {u"widget_label"_s, u"tag_name"_s}));
    // The value is declared as a string for every property, numeric ones such as tag_min included.
    tools.append(tool(u"set_widget_property"_s, u"Set a property on an existing widget."_s,
                      Dict{{u"widget_label"_s, str_prop()},
                           {u"property"_s, str_prop({}, {u"label"_s, u"tag_name"_s, u"tag_min"_s, u"tag_max"_s,
                                                         u"units"_s, u"write_value"_s, u"button_mode"_s,
                                                         u"color_on"_s, u"color_off"_s})},
                           {u"value"_s, str_prop(u"New value as string"_s)}},
                      {u"widget_label"_s, u"property"_s, u"value"_s}));
    tools.append(tool(u"list_widgets"_s,
                      u"Return the list of all widgets currently on the canvas with their zones and tags."_s, Dict(),
                      {}));
    tools.append(tool(u"delete_widget"_s, u"Delete a widget from the canvas by its label."_s,
                      Dict{{u"widget_label"_s, str_prop()}}, {u"widget_label"_s}));
    return tools;
}

}  // namespace

const List& canvas_tools()
{
    // Built once, on the first call; the language makes that safe across threads, and the
    // reference stays valid for the life of the program.
    static const List tools = build_tools();
    return tools;
}

const QString& canvas_system_prompt()
{
    // Decoded as UTF-8 because the text holds characters outside ASCII, such as the ellipsis and
    // the multiplication sign. It also names place_widget and set_widget_tag, so renaming either
    // in build_tools() means changing it here too.
    static const QString text = QString::fromUtf8(
        "You are an AI assistant embedded in Tornelo, a drag-and-drop SCADA/HMI development tool.\n"
        "You help engineers build HMI screens using natural-language commands.\n"
        "\n"
        "Canvas layout:\n"
        "- The canvas is divided into zones like a spreadsheet: columns A, B, C … Z, AA … and rows 1, 2, 3 …\n"
        "- Default grid: 21 columns × 17 rows (A–U, rows 1–17)\n"
        "\n"
        "Widget types you can place:\n"
        "- Button (PushButton): writes a value to a tag on press, Momentary or Toggle mode\n"
        "- Indicator: shows the ON/OFF state of a boolean tag\n"
        "- NumericDisplay: shows a numeric value from a tag\n"
        "- Gauge: semicircular analog gauge\n"
        "- TrendChart: scrolling history chart\n"
        "- Label (StaticLabel): static text\n"
        "\n"
        "Rules:\n"
        "- Always act on the canvas through the tools; never just describe what to do.\n"
        "- When the user asks to place a widget, call place_widget immediately.\n"
        "- When asked to set a tag, call set_widget_tag.\n"
        "- You may chain several tool calls in one turn.\n"
        "- After tool calls, give a brief confirmation of what was done.\n"
        "- If information is ambiguous (e.g., no zone given), ask once then proceed.\n");
    return text;
}

// Turns the short names of the tool schema into widget class names. "Numeric" and "Trend" are
// accepted although the schema doesn't offer them. Any other name comes back unchanged, known or
// not, so the result is no proof that such a widget exists.
QString canvas_widget_class(const QString& widget_type)
{
    if (widget_type == u"Button"_s)
        return u"PushButton"_s;
    if (widget_type == u"Label"_s)
        return u"StaticLabel"_s;
    if (widget_type == u"Numeric"_s)
        return u"NumericDisplay"_s;
    if (widget_type == u"Trend"_s)
        return u"TrendChart"_s;
    return widget_type;
}

// Counts as spreadsheets do, in base 26 with digits from 1 to 26 and no zero, then shifts to a
// zero-based index: "A" is 0, "Z" is 25, "AA" is 1 * 26 + 1 - 1 = 26. Empty text and anything but
// letters give -1.
std::int64_t zone_to_col(QStringView letters)
{
    std::int64_t value = 0;
    for (QChar ch : letters) {
        const char16_t c = ch.toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return -1;
        // Tested before multiplying, so the result always fits 32 bits: the largest value let
        // through is 82595523, and 82595523 * 26 + 26 = 2147483624.
        if (value > (std::numeric_limits<std::int32_t>::max() - 26) / 26)
            return -1;
        value = value * 26 + (c - u'A' + 1);
    }
    return value - 1;
}

ZoneIndex parse_zone(const QString& zone)
{
    // Matches the whole text, ASCII letters and digits only. \z, unlike $, doesn't accept a line
    // break at the end.
    static const QRegularExpression re(u"\\A([A-Za-z]+)([0-9]+)\\z"_s);
    const auto invalid = [&zone] {
        return ZoneError((u"Invalid zone: "_s + py_repr_string(zone)).toStdString());
    };
    // The captured views below point into text held by the match, so m has to outlive them.
    const QRegularExpressionMatch m = re.match(py_strip(zone));
    if (!m.hasMatch())
        throw invalid();
    const std::int64_t column = zone_to_col(m.capturedView(1));
    bool overflow = false;
    const auto number = parse_plain_int(m.capturedView(2), &overflow);
    if (column < 0 || !number || *number > std::numeric_limits<std::int32_t>::max())
        throw invalid();
    // Rows are written from 1 but counted from 0: " b12 " gives column 1, row 11.
    return ZoneIndex{column, *number - 1};
}

std::optional<ZonePoint> zone_place_point(ZoneIndex zone, int zone_w, int zone_h, int row_header_w, int col_header_h)
{
    // Rounds up to a multiple of ten, so the point never falls before the zone's edge: 41 becomes
    // 50 and 40 stays. Negative values need their own branch because C++ division cuts towards
    // zero: -15 becomes -10.
    const auto up_to_ten = [](std::int64_t v) {
        const std::int64_t q = v >= 0 ? (v + 9) / 10 : -((-v) / 10);
        return q * 10;
    };
    // Multiplied in 64 bits, since a column near the 32-bit limit times the zone width would
    // overflow an int. With a 30 pixel header and zones 64 wide, column 1 starts at 94 and the
    // widget goes to 100.
    const std::int64_t x = up_to_ten(row_header_w + zone.column * std::int64_t(zone_w));
    const std::int64_t y = up_to_ten(col_header_h + zone.row * std::int64_t(zone_h));
    // Qt positions are ints; the widget must also fit its size beyond them.
    constexpr std::int64_t limit = 1 << 24;
    if (x > limit || y > limit)
        return std::nullopt;
    return ZonePoint{int(x), int(y)};
}

// The way back from zone_place_point: with the same 30 pixel header and 64 pixel zones, x = 100
// gives 70 / 64, column 1. Points on or before the headers count as the first column or row, and
// there is no upper limit.
ZoneIndex zone_of_point(int x, int y, int zone_w, int zone_h, int row_header_w, int col_header_h)
{
    const auto index = [](int offset, int size) {
        // A size of zero or less is taken as 1, so the division has a valid divisor and its result
        // can be dereferenced.
        return std::max<std::int64_t>(0, *floor_div(std::int64_t(offset), std::int64_t(std::max(1, size))));
    };
    return ZoneIndex{index(x - row_header_w, zone_w), index(y - col_header_h, zone_h)};
}

}  // namespace hmi::ai
