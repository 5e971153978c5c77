// The sequence settings screen: one Grid View per chosen step of a sequence,
// showing and writing the step's minimum, maximum, dwell-time and maximum-time
// tags, placed top to bottom on the zone grid and wrapping into new columns.
// The same step choice also names the tags the screen needs, so a generated
// screen never refers to a tag the project lacks.
//
// Pure functions: they build records and keep nothing. The step choice is a
// list of step display names (none: every step in stored order).
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hmi::logic::codegen {

// Space in zone cells between two Grid Views of a column and between columns.
inline constexpr double GAP_ZONES = 0.5;
inline constexpr char16_t SCREEN_BACKGROUND_COLOR[] = u"#1b2842";

using StepSelection = std::optional<QStringList>;

// The sequence's name, trimmed ("" when missing or null).
QString settings_seq_name(const Dict& sequence);
// The step's trimmed name, or "Step " and its number when that is blank.
QString step_display_name(const Dict& step);
// The steps a selection names, in its order (none: all steps as stored). A
// display name shared by two steps picks the first; an unknown name is
// skipped; a name listed twice gives its step twice.
std::vector<Dict> selected_steps(const Dict& sequence, const StepSelection& selection);

// Four entries {name, data_type} per selected step: minimum and maximum
// (REAL), dwell time and maximum time (DINT).
List sequence_settings_tag_entries(const Dict& sequence, const StepSelection& selection = std::nullopt);

// The 2 x 3 cell grid of a step: labels in column 1, the four writable
// value cells in columns 2 and 3.
List step_grid_cells(const QString& seq, const QString& step);

struct StepWidgetPlace {
    double zone_col = 0;
    double zone_row = 0;
    std::array<int, 3> col_spans{2, 2, 1};
    int rows_span = 2;
    Value zone_w;  // the zone size keeps its number kind in `w` and `h`
    Value zone_h;
    int row_header_w = 40;
    int col_header_h = 26;
    int font_size = 6;
};

// One Grid View record titled with the step's display name.
Dict build_step_widget(const QString& seq, const Dict& step, const StepWidgetPlace& place);

struct SettingsScreenLayout {
    std::array<int, 3> col_spans{2, 2, 1};
    int rows_span = 2;
    Value zone_w;
    Value zone_h;
    int bottom_end_zone_row = 0;  // the last zone row a Grid View may occupy
    int row_header_w = 40;
    int col_header_h = 26;
    int font_size = 6;
    int start_zone_col = 0;
    int start_zone_row = 0;
    StepSelection selected_step_names;
};

// The screen canvas {widgets, connections, background_color}.
Dict build_settings_screen(const Dict& sequence, const SettingsScreenLayout& layout);

}  // namespace hmi::logic::codegen
