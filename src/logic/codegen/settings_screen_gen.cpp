/*
 * Turns a sequence's steps into Grid View records on a zone grid and lists the tags those views
 * use. The screen builder works out how many views fit in one column, then walks the selected
 * steps and gives each a column and a slot. The widget builder converts that zone position to
 * screen units and fills the cells. Tag entries and cells take their names from the same helpers
 * with the same arguments, which keeps the two in agreement.
 */
#include "logic/codegen/settings_screen_gen.h"

#include "core/pycompat.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/sequence_step_tags.h"
#include "project/widget_records.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace hmi::logic::codegen {

namespace {

// The range of a REAL, as the minimum and maximum cells' limits.
constexpr double REAL_LIMIT = 3.4028235e+38;
constexpr int TIME_LIMIT = 999999;

Dict text_cell(const QString& label)
{
    return Dict{{QStringLiteral("cell_type"), QStringLiteral("Text")},
                {QStringLiteral("label"), label},
                {QStringLiteral("access"), QStringLiteral("Read")}};
}

Dict value_cell(const QString& tag_name, const QString& label, int decimals, Value low, Value high)
{
    return Dict{{QStringLiteral("cell_type"), QStringLiteral("Value")},
                {QStringLiteral("tag_name"), tag_name},
                {QStringLiteral("label"), label},
                {QStringLiteral("access"), QStringLiteral("Write")},
                {QStringLiteral("decimals"), decimals},
                {QStringLiteral("value_min"), std::move(low)},
                {QStringLiteral("value_max"), std::move(high)}};
}

// span x zone size, an integer while the zone size is one.
Value times_zone(double span, const Value& zone)
{
    // A whole span over an integer zone size stays an integer: 5 x 20 gives 100, while 5 x 20.5
    // gives the float 102.5. A size with no numeric value counts as 0.
    if (zone.is_int() && span == std::floor(span))
        return Value(std::int64_t(span) * zone.as_int());
    return Value(span * zone.to_double().value_or(0.0));
}

std::int64_t zone_offset(double zone, const Value& size)
{
    // Halves go to the even neighbour: 0.5 x 25 = 12.5 becomes 12, and 1.5 x 25 = 37.5 becomes 38.
    return round_half_even_int(zone * size.to_double().value_or(0.0)).value_or(0);
}

Dict tag_entry(const QString& name, QLatin1StringView data_type)
{
    return Dict{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), QString(data_type)}};
}

}  // namespace

QString settings_seq_name(const Dict& sequence)
{
    return py_strip(text_field(sequence, u"name"));
}

QString step_display_name(const Dict& step)
{
    const QString name = py_strip(text_field(step, u"name"));
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Step ") + text_field(step, u"step_number");
}

std::vector<Dict> selected_steps(const Dict& sequence, const StepSelection& selection)
{
    std::vector<Dict> steps = records_of(sequence.get(u"steps"));
    // Only an absent selection means all steps. A selection that is present but empty falls
    // through and yields none.
    if (!selection)
        return steps;
    QHash<QString, qsizetype> by_name;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const QString name = step_display_name(steps[i]);
        // The first step with a name keeps its index; a plain insert would replace it with the
        // last one.
        if (!by_name.contains(name))
            by_name.insert(name, qsizetype(i));
    }
    std::vector<Dict> out;
    for (const QString& name : *selection) {
        const auto it = by_name.constFind(name);
        if (it != by_name.constEnd())
            out.push_back(steps[std::size_t(*it)]);
    }
    return out;
}

List sequence_settings_tag_entries(const Dict& sequence, const StepSelection& selection)
{
    const QString seq = settings_seq_name(sequence);
    const QLatin1StringView real("REAL");
    const QLatin1StringView dint("DINT");
    List out;
    for (const Dict& step : selected_steps(sequence, selection)) {
        const QString name = step_display_name(step);
        // build_step_widget derives the segment from the same three values. Changing one call
        // without the other would make cells refer to tags that are not listed here.
        const QString segment = step_tag_segment_of(seq, name, text_field(step, u"time_tag"));
        out.append(tag_entry(step_min_tag(segment, name), real));
        out.append(tag_entry(step_max_tag(segment, name), real));
        out.append(tag_entry(step_time_tag(segment, name), dint));
        out.append(tag_entry(step_timeout_tag(segment, name), dint));
    }
    return out;
}

List step_grid_cells(const QString& seq, const QString& step)
{
    return List{
        List{text_cell(QStringLiteral("Values Setting")),
             value_cell(step_min_tag(seq, step), QStringLiteral("Min"), 2, -REAL_LIMIT, REAL_LIMIT),
             value_cell(step_max_tag(seq, step), QStringLiteral("Max"), 2, -REAL_LIMIT, REAL_LIMIT)},
        List{text_cell(QStringLiteral("Time Setting")),
             value_cell(step_time_tag(seq, step), QStringLiteral("Dwell Time"), 0, 0, TIME_LIMIT),
             value_cell(step_timeout_tag(seq, step), QStringLiteral("Max Time"), 0, 0, TIME_LIMIT)},
    };
}

Dict build_step_widget(const QString& seq, const Dict& step, const StepWidgetPlace& place)
{
    const QString name = step_display_name(step);
    const auto& [c1, c2, c3] = place.col_spans;
    // The sum is both the view's width in zones and the divisor for the column fractions, so it
    // must not be 0. Spans 2, 2, 1 give 5 and the fractions 0.4, 0.4, 0.2.
    const double sum = double(c1) + c2 + c3;
    // Position is the header size plus the rounded zone offset: column 5.5 with zones 20 wide and
    // a header of 40 gives x = 150. The width and height are not rounded.
    return Dict{
        {QStringLiteral("type"), QStringLiteral("GridView")},
        {QStringLiteral("widget_id"), new_widget_id()},
        {QStringLiteral("x"), place.row_header_w + zone_offset(place.zone_col, place.zone_w)},
        {QStringLiteral("y"), place.col_header_h + zone_offset(place.zone_row, place.zone_h)},
        {QStringLiteral("w"), times_zone(sum, place.zone_w)},
        {QStringLiteral("h"), times_zone(place.rows_span, place.zone_h)},
        {QStringLiteral("label"), name},
        {QStringLiteral("show_label"), true},
        {QStringLiteral("font_size"), place.font_size},
        {QStringLiteral("grid_rows"), 2},
        {QStringLiteral("grid_cols"), 3},
        {QStringLiteral("col_fracs"), List{c1 / sum, c2 / sum, c3 / sum}},
        {QStringLiteral("cells"), step_grid_cells(step_tag_segment_of(seq, name, text_field(step, u"time_tag")), name)},
    };
}

Dict build_settings_screen(const Dict& sequence, const SettingsScreenLayout& layout)
{
    const QString seq = settings_seq_name(sequence);
    const auto& [c1, c2, c3] = layout.col_spans;
    const double sum = double(c1) + c2 + c3;
    // Both the start row and the end row are usable, hence the added 1: rows 0 to 9 give 10.
    const double available = double(layout.bottom_end_zone_row) - layout.start_zone_row + 1;
    // n views need n heights but only n - 1 gaps, so one gap is added to the space before
    // dividing. With 10 rows, height 2 and gap 0.5, 10.5 / 2.5 floors to 4, and those take 9.5
    // rows. The minimum of 1 still places a view when none fits and keeps the division below from
    // having a zero divisor.
    const auto per_column = std::max<std::int64_t>(
        1, std::int64_t(std::floor((available + GAP_ZONES) / (layout.rows_span + GAP_ZONES))));

    // One place record serves every step; the loop changes just its zone column and row.
    StepWidgetPlace place;
    place.col_spans = layout.col_spans;
    place.rows_span = layout.rows_span;
    place.zone_w = layout.zone_w;
    place.zone_h = layout.zone_h;
    place.row_header_w = layout.row_header_w;
    place.col_header_h = layout.col_header_h;
    place.font_size = layout.font_size;
    List widgets;
    std::int64_t i = 0;
    for (const Dict& step : selected_steps(sequence, layout.selected_step_names)) {
        // With 4 views per column, step index 5 lands in column 1, slot 1. At the default spans
        // and a start of 0 that is zone column 5.5 and zone row 2.5.
        const std::int64_t column = i / per_column;
        const std::int64_t slot = i % per_column;
        place.zone_col = layout.start_zone_col + double(column) * (sum + GAP_ZONES);
        place.zone_row = layout.start_zone_row + double(slot) * (layout.rows_span + GAP_ZONES);
        widgets.append(build_step_widget(seq, step, place));
        ++i;
    }
    return Dict{{QStringLiteral("widgets"), widgets},
                {QStringLiteral("connections"), List()},
                {QStringLiteral("background_color"), QString::fromUtf16(SCREEN_BACKGROUND_COLOR)}};
}

}  // namespace hmi::logic::codegen
