// "View Master Image": the read-only viewer of a camera's taught programs.
// A chooser picks the program; its stored master is shown scaled to fit with
// every region outlined and named, and one summary line per region below.
// It needs no running camera (it works in Edit mode) and changes nothing.
#pragma once

#include "dialogs/vision/teach_frame_source.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace hmi::widgets {

// A summary line: "Region 1: Color, 40×30px, ≥60%".
QString view_master_region_line(const Dict& region);

class ViewMasterDialog : public QDialog {
    Q_OBJECT

public:
    ViewMasterDialog(TeachFrameSource* camera_widget, QWidget* parent = nullptr,
                     std::optional<int> initial_program_index = std::nullopt);

    void _show_program(int index);

    QComboBox* _cb_program = nullptr;
    QLabel* _image_label = nullptr;
    QLabel* _lbl_regions = nullptr;
    QPushButton* _btn_close = nullptr;

private:
    TeachFrameSource* camera() const { return _camera_object ? _camera : nullptr; }
    List programs() const;

    TeachFrameSource* _camera;
    QPointer<QObject> _camera_object;
};

}  // namespace hmi::widgets
