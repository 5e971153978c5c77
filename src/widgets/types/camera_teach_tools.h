// How the camera's teach openers make their dialogs: one factory for the
// six dialogs, replaceable (a test, a differently sized window). The opener
// runs what it gets through the widget's prompter, reads the result of the
// dialog type it asked for and deletes the dialog afterwards.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace hmi::widgets {

class CameraWidget;
class Prompter;

enum class TeachTool { Teach, ViewMaster, OcrRegion, CountRegion, Symbol, Calibration };

struct TeachDialogRequest {
    TeachTool tool = TeachTool::Teach;
    std::optional<vision::PixelBox> initial_rect;  // the region pickers
    QString title;                                 // the symbol picker
    QString hint;
};

using TeachDialogFactory = std::function<QDialog*(const TeachDialogRequest& request, CameraWidget& camera,
                                                  Prompter& prompter, QWidget* parent)>;

// The real dialogs.
QDialog* make_teach_dialog(const TeachDialogRequest& request, CameraWidget& camera, Prompter& prompter,
                           QWidget* parent);
// Null puts back make_teach_dialog. GUI thread.
void set_teach_dialog_factory(TeachDialogFactory factory);

}  // namespace hmi::widgets
