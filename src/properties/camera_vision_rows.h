// The tool blocks of a camera's "Vision Processing" group: colour detection,
// object counting, distance measurement, text reading and code reading. Each
// block is an enable check box and the rows it shows while ticked; inside
// counting, some rows follow the counting method. The symbols, calibration
// and regions taught on the live picture show as status texts here, and the
// calibration and regions can be cleared.
#pragma once

#include <QString>

class QFormLayout;

namespace hmi {

namespace widgets {
class HMIWidget;
}
class PropertiesPanel;

// Adds the five blocks to `gf_vis`, after its hint line and before the
// processing rows, and sets each block's first visibility from the
// widget's enable keys. Building writes nothing to the widget.
void add_camera_vision_rows(PropertiesPanel& panel, QFormLayout* gf_vis, widgets::HMIWidget* w);

// Makes these the rows the camera section's "Vision Processing" group holds.
void install_camera_vision_rows();

// The status texts, from the widget's record as it is now.
QString camera_region_status_text(const widgets::HMIWidget& w, const QString& prefix);  // "count_roi_", "ocr_roi_"
QString camera_taught_status_text(const widgets::HMIWidget& w, const QString& image_key);
QString camera_calibration_status_text(const widgets::HMIWidget& w);

}  // namespace hmi
