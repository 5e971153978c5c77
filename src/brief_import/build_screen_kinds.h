// The bodies of the built screens, each appended to the item's widgets
// below its heading: manual (mode buttons, actuator rows, output toggles and
// the input panel), alarm, settings, operation and placeholder screens.
#pragma once

#include "brief_import/build_screens.h"

namespace hmi::brief {

void manual_screen(BuildState& s, ScreenItem& item);
// The lamps of the digital inputs and the values of the analog inputs, in
// 300 px columns right of `cols_o` output columns.
void input_panel(const BuildState& s, ScreenItem& item, std::int64_t cols_o);
void alarm_screen(const BuildState& s, ScreenItem& item);
void settings_screen(const BuildState& s, ScreenItem& item);
void operation_screen(BuildState& s, ScreenItem& item);
void placeholder_screen(BuildState& s, ScreenItem& item);

// A step's delay or timeout cell of the settings table: an editable display
// of `tag` when the step has its settings tag (`has_tag`), else the fixed
// seconds as framed text ("—" for none).
Dict step_time_cell(std::int64_t x, std::int64_t y, bool has_tag, const QString& tag, const Value& secs);

}  // namespace hmi::brief
