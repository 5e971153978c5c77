// The camera widget's section: "Camera / Video" (where the picture comes
// from and how it fills the widget) and "Vision Processing" (the tool rows,
// then when they run). Both follow the source type in place.
#pragma once

#include <functional>

class QFormLayout;

namespace hmi::widgets {
class CameraWidget;
}

namespace hmi {

class PropertiesPanel;
class SectionRegistry;

// The vision tools' rows (colour, counting, distance, text and code
// reading), which the vision rows' file adds to the "Vision Processing"
// group between its hint line and the processing rows. Installed once at
// start-up, on the GUI thread, before a panel shows a camera; none
// installed: the group holds only its hint and the processing rows.
using CameraVisionRows = std::function<void(PropertiesPanel& panel, QFormLayout* vision_form, widgets::CameraWidget* w)>;
void set_camera_vision_rows(CameraVisionRows rows);

// CameraWidget: Camera / Video, Vision Processing.
void add_camera_sections(SectionRegistry& registry);

}  // namespace hmi
