/*
 * Supplies the default keys of the display widgets and converts their stored colours and lamps
 * between older and newer record forms. Each key table is built on its first request and shared
 * from then on, so display_key_default hands out deep copies. Numeric colours are read into a
 * single list of ranges, whichever keys the record used. Lamps exist in three forms, "lamps",
 * "states" and flat keys: read_lamps takes the first one that is present in that order, and
 * write_lamps fills all three from one list. The lamp widget's default table is itself produced by
 * write_lamps, which keeps defaults and written records in step.
 */
#include "project/display_widget_records.h"

#include "core/pycompat.h"

namespace hmi {

namespace {

// The bound is stored as text; gauge_arc_color reads "60" as the number 60 through display_number.
Dict zone(const char* value, const char* color)
{
    return Dict{{QStringLiteral("value"), QString::fromLatin1(value)}, {QStringLiteral("color"), QString::fromLatin1(color)}};
}

List lamp_list(const std::vector<Lamp>& lamps)
{
    List out;
    out.reserve(qsizetype(lamps.size()));
    for (const Lamp& l : lamps)
        out.append(l.to_dict());
    return out;
}

// The list under `key` when it is a non-empty list; a missing, empty or
// other kind of value counts as absent.
std::optional<List> present_list(const Dict& record, QStringView key)
{
    const Value* v = record.find(key);
    if (!v || !v->is_list() || v->as_list().empty())
        return std::nullopt;
    return v->as_list();
}

// The flat keys of the first three lamps, with the defaults a record
// without any lamp form reads.
struct FlatLamp {
    QStringView name;
    QStringView color;
    QStringView trigger;
    bool blink;
};
// Position, not colour, ties a lamp to its keys: write_lamps puts the first lamp under the "red"
// keys even if it is blue. The triggers here count down from 2, whereas default_lamps counts up
// from 0.
constexpr std::array<FlatLamp, 3> kFlatLamps{{
    {u"red", u"#ff1744", u"2", true},
    {u"yellow", u"#ffea00", u"1", false},
    {u"green", u"#00e676", u"0", false},
}};

// Joins the two parts with an underscore, so "color" and "red" give "color_red".
QString flat_key(QStringView what, QStringView name)
{
    return what.toString() + QLatin1Char('_') + name.toString();
}

}  // namespace

// ------------------------------------------------------------- key tables

const KeyTable& static_label_keys()
{
    static const KeyTable table = {
        {QStringLiteral("h"), 40},
        {QStringLiteral("label"), QStringLiteral("Label")},
        {QStringLiteral("font_size"), 12},
        {QStringLiteral("show_frame"), false},
        {QStringLiteral("color_tag"), QString()},
        {QStringLiteral("color_default"), QStringLiteral("#ffffff")},
        {QStringLiteral("color_map"), List()},
        {QStringLiteral("message_enabled"), false},
        {QStringLiteral("message_tag"), QString()},
        {QStringLiteral("message_default"), QString()},
        {QStringLiteral("message_map"), List()},
        {QStringLiteral("write_enabled"), false},
        {QStringLiteral("text_align_h"), QStringLiteral("Center")},
        {QStringLiteral("text_align_v"), QStringLiteral("Middle")},
    };
    return table;
}

const KeyTable& numeric_display_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 140},
        {QStringLiteral("h"), 90},
        {QStringLiteral("label"), QStringLiteral("Value")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("font_bold"), true},
        {QStringLiteral("text_color"), QStringLiteral("#1a56b0")},
        {QStringLiteral("units"), QString()},
        {QStringLiteral("decimals"), 2},
        {QStringLiteral("notation"), QStringLiteral("fixed")},
        {QStringLiteral("write_enabled"), false},
        {QStringLiteral("background_enabled"), true},
        {QStringLiteral("color_tag"), QString()},
        {QStringLiteral("color_default"), QStringLiteral("#f8faff")},
        {QStringLiteral("color_map"), List()},
    };
    return table;
}

const KeyTable& indicator_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 130},  // the default label beside the default lamp
        {QStringLiteral("label"), QStringLiteral("Indicator")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("color_on"), QStringLiteral("#00e676")},
        {QStringLiteral("color_off"), QStringLiteral("#cccccc")},
        {QStringLiteral("lamp_ratio"), 4.0},
        {QStringLiteral("lamp_shape"), QStringLiteral("Circle")},
    };
    return table;
}

const KeyTable& multi_state_lamp_keys()
{
    // The lamp keys come from write_lamps rather than a hand-written list, so a change to the lamp
    // forms reaches the defaults by itself. They add "lamps", "states" and nine flat keys, three
    // for each entry of kFlatLamps.
    static const KeyTable table = [] {
        KeyTable t = {
            {QStringLiteral("w"), 70},
            {QStringLiteral("h"), 50 * DEFAULT_LAMP_COUNT + 20},
            {QStringLiteral("label"), QStringLiteral("Status")},
        };
        Dict own;
        write_lamps(own, default_lamps());
        for (const auto& [key, value] : own)
            t.push_back({key, value});
        return t;
    }();
    return table;
}

const KeyTable& gauge_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 160},
        {QStringLiteral("h"), 110},
        {QStringLiteral("label"), QStringLiteral("Gauge")},
        {QStringLiteral("font_size"), 9},
        {QStringLiteral("units"), QString()},
        {QStringLiteral("color_map"), List{zone("60", "#00e676"), zone("85", "#ffea00"), zone("100", "#ff1744")}},
    };
    return table;
}

const KeyTable& ruler_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 340},
        {QStringLiteral("h"), 70},
        {QStringLiteral("label"), QStringLiteral("Ruler")},
        {QStringLiteral("orientation"), QStringLiteral("Horizontal")},
        {QStringLiteral("min_value"), 0.0},
        {QStringLiteral("max_value"), 10.0},
        {QStringLiteral("major_step"), 1.0},
        {QStringLiteral("minor_per_major"), 10},
        {QStringLiteral("line_color"), QStringLiteral("#1e2d4a")},
        {QStringLiteral("pointer_color"), QStringLiteral("#c53030")},
    };
    return table;
}

// Returns the default of the first entry with this key, or a none value when the table lacks it.
// The deep copy matters for list defaults such as "color_map": a caller may change its copy
// without altering the shared table.
Value display_key_default(const KeyTable& table, QStringView key)
{
    for (const KeyDefault& kd : table) {
        if (kd.key == key)
            return kd.def.deep_copy();
    }
    return Value();
}

const QStringList& ruler_orientations()
{
    static const QStringList list = {QStringLiteral("Horizontal"), QStringLiteral("Vertical")};
    return list;
}

// --------------------------------------------------------- numeric display

NumericColorRead read_numeric_colors(const Dict& record)
{
    NumericColorRead out;
    // The presence of the key decides, not its content: an empty or none "color_map" still keeps
    // "color_on" and "color_off" from being read.
    if (const Value* map = record.find(u"color_map")) {
        // The rows are rewritten further down, so a list is copied deeply to leave the caller's
        // record as it was. A value of another kind is passed on unchanged.
        out.color_map = map->is_list() ? Value(map->as_list().deep_copy()) : *map;
        out.color_default = record.get(u"color_default", NUMERIC_LEGACY_COLOR_OFF.toString());
    } else {
        const Value on = record.get(u"color_on", NUMERIC_LEGACY_COLOR_ON.toString());
        const Value off = record.get(u"color_off", NUMERIC_LEGACY_COLOR_OFF.toString());
        const Value* tag = record.find(u"color_tag");
        const bool has_tag = tag && tag->is_string() && !py_strip(tag->as_string()).isEmpty();
        List rows;
        // The older pair becomes one row plus a default: with a tag, a value of 1 shows the on
        // colour and other values the off colour. Without a tag, or with one of blanks, there is
        // no row and the off colour remains.
        if (has_tag)
            rows.append(Dict{{QStringLiteral("value"), QStringLiteral("1")}, {QStringLiteral("color"), on}});
        out.color_map = rows;
        out.color_default = off;
    }
    // One exact value of an older row becomes a range of that one value.
    if (out.color_map.is_list()) {
        for (Value& row : out.color_map.as_list()) {
            if (!row.is_dict())
                continue;
            Dict d = row.as_dict();
            // A row that already has either bound is left alone, even if it holds a "value" too.
            if (d.contains(u"min") || d.contains(u"max") || !d.contains(u"value"))
                continue;
            const Value v = d.take(u"value");
            // Both bounds are inclusive, so a row with value 5 becomes min 5 and max 5 and still
            // takes 5 alone.
            d.set(QStringLiteral("min"), v);
            d.set(QStringLiteral("max"), v);
        }
    }
    return out;
}

// --------------------------------------------------- multi-state lamp model

Dict LampCondition::to_dict() const
{
    // Deep copies keep later edits of the record from reaching back into the condition.
    return Dict{{QStringLiteral("trigger"), trigger.deep_copy()}, {QStringLiteral("blink"), blink.deep_copy()}};
}

// A missing trigger reads as the empty text, which MatchTarget treats as matching nothing, so such
// a condition never selects its lamp. The stored kinds are kept: a trigger of 1 stays a number,
// and "blink" is not forced to a boolean.
LampCondition LampCondition::from_dict(const Dict& d)
{
    LampCondition c;
    c.trigger = d.get(u"trigger", QString()).deep_copy();
    c.blink = d.get(u"blink", false).deep_copy();
    return c;
}

Dict Lamp::to_dict() const
{
    List conds;
    conds.reserve(qsizetype(conditions.size()));
    for (const LampCondition& c : conditions)
        conds.append(c.to_dict());
    return Dict{{QStringLiteral("color"), color.deep_copy()}, {QStringLiteral("conditions"), conds}};
}

Lamp Lamp::from_dict(const Dict& d)
{
    Lamp lamp;
    // A new Lamp starts with a condition, which numbered_lamp and read_lamps rely on when they
    // call front(). It is removed here so that it does not precede the stored ones.
    lamp.conditions.clear();
    if (const Value* conds = d.find(u"conditions"); conds && conds->is_list()) {
        for (const Value& c : conds->as_list()) {
            if (c.is_dict())
                lamp.conditions.push_back(LampCondition::from_dict(c.as_dict()));
        }
    }
    lamp.color = d.get(u"color", LAMP_DEFAULT_COLOR.toString()).deep_copy();
    // Restores the rule that a lamp read from a record has at least one condition, also when
    // "conditions" is missing, is no list or holds no records.
    if (lamp.conditions.empty())
        lamp.conditions.emplace_back();
    return lamp;
}

// Gives lamp n its colour and the text of n as trigger; past the end of DEFAULT_LAMP_COLORS the
// colours start again. n must not be negative, because the remainder would be negative too and the
// cast would turn it into a huge index.
Lamp numbered_lamp(int n)
{
    Lamp lamp;
    lamp.color = DEFAULT_LAMP_COLORS[std::size_t(n % int(DEFAULT_LAMP_COLORS.size()))].toString();
    lamp.conditions.front().trigger = QString::number(n);
    return lamp;
}

std::vector<Lamp> default_lamps()
{
    std::vector<Lamp> lamps;
    for (int i = 0; i < DEFAULT_LAMP_COUNT; ++i)
        lamps.push_back(numbered_lamp(i));
    // The first lamp, with trigger "0", is the one that blinks. Both front() calls need
    // DEFAULT_LAMP_COUNT to be at least 1.
    lamps.front().conditions.front().blink = true;
    return lamps;
}

// Reads the lamps from whichever form the record has. The result is never empty, since a list
// without a usable entry gives the default lamps.
std::vector<Lamp> read_lamps(const Dict& record)
{
    std::vector<Lamp> lamps;
    if (const std::optional<List> list = present_list(record, u"lamps")) {
        for (const Value& entry : *list) {
            if (entry.is_dict())
                lamps.push_back(Lamp::from_dict(entry.as_dict()));
        }
        // A non-empty "lamps" list settles the form: if none of its entries is a record, the
        // defaults are returned and "states" is not consulted.
        return lamps.empty() ? default_lamps() : lamps;
    }
    if (const std::optional<List> states = present_list(record, u"states")) {
        for (const Value& entry : *states) {
            if (!entry.is_dict())
                continue;
            const Dict s = entry.as_dict();
            Lamp lamp;
            lamp.color = s.get(u"color", LAMP_DEFAULT_COLOR.toString()).deep_copy();
            // An entry of "states" carries "trigger" and "blink" next to its "color", so the
            // condition reader can take the whole entry and simply ignores the colour.
            lamp.conditions.front() = LampCondition::from_dict(s);
            lamps.push_back(std::move(lamp));
        }
        return lamps.empty() ? default_lamps() : lamps;
    }
    // Each key falls back on its own: a record holding only "color_red" gets that colour with
    // trigger "2" and blinking on, and the yellow and green lamps entirely from kFlatLamps. This
    // form gives three lamps in every case.
    for (const FlatLamp& f : kFlatLamps) {
        Lamp lamp;
        lamp.color = record.get(flat_key(u"color", f.name), f.color.toString()).deep_copy();
        lamp.conditions.front().trigger = record.get(flat_key(u"trigger", f.name), f.trigger.toString()).deep_copy();
        lamp.conditions.front().blink = record.get(flat_key(u"blink", f.name), f.blink).deep_copy();
        lamps.push_back(std::move(lamp));
    }
    return lamps;
}

// Replaces all three forms together, so that none keeps values from an earlier write. For an empty
// vector both lists are empty, and read_lamps then goes on to the flat keys and returns three
// lamps.
void write_lamps(Dict& record, const std::vector<Lamp>& lamps)
{
    record.set(QStringLiteral("lamps"), lamp_list(lamps));
    // The older forms carry the first condition of each lamp.
    const auto first = [](const Lamp& l) {
        return l.conditions.empty() ? LampCondition() : l.conditions.front();
    };
    List states;
    for (const Lamp& l : lamps) {
        const LampCondition c = first(l);
        // Further conditions survive only under "lamps": a lamp with triggers "1" and "3" is
        // stored here with "1".
        states.append(Dict{{QStringLiteral("trigger"), c.trigger.deep_copy()},
                           {QStringLiteral("color"), l.color.deep_copy()},
                           {QStringLiteral("blink"), c.blink.deep_copy()}});
    }
    record.set(QStringLiteral("states"), states);
    for (std::size_t i = 0; i < kFlatLamps.size(); ++i) {
        // Slots beyond the given lamps are filled from a blank Lamp: with two lamps the "green"
        // keys are still overwritten. A fourth lamp has no flat keys and appears in the two lists
        // only.
        const Lamp lamp = i < lamps.size() ? lamps[i] : Lamp();
        const LampCondition c = first(lamp);
        record.set(flat_key(u"color", kFlatLamps[i].name), lamp.color.deep_copy());
        record.set(flat_key(u"trigger", kFlatLamps[i].name), c.trigger.deep_copy());
        record.set(flat_key(u"blink", kFlatLamps[i].name), c.blink.deep_copy());
    }
}

}  // namespace hmi
