// The camera section's last group, "Teach": the comparison switch, the
// default active program, its master image, renaming and deleting programs,
// each program's result and score tags, and the program-select and
// active-program-name tags. Programs are taught in Run mode on the feed;
// this group creates none.
#pragma once

#include <optional>

class QComboBox;
class QFormLayout;

namespace hmi::widgets {
class CameraWidget;
}

namespace hmi {

class PropertiesPanel;

// Appends the group to `form`; it shows while `cb_source` reads "USB Camera".
void build_teach_section(PropertiesPanel& panel, QFormLayout* form, widgets::CameraWidget* w, QComboBox* cb_source);

// Refills `cb_program` with the programs' names (signals blocked) and selects
// `keep_index`, else the active index, clamped to the list. A stored active
// index past the end selects nothing: Run mode runs no program then.
void refresh_teach_program_combo(QComboBox* cb_program, const widgets::CameraWidget* w,
                                 std::optional<int> keep_index = std::nullopt);

}  // namespace hmi
