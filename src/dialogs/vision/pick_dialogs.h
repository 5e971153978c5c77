// The single-mark teach dialogs over the live mirror: the text and counting
// region pickers (where a region lies, in frame pixels, or the whole frame
// again), the symbol picker (the crop itself as a JPEG in Base64) and the
// distance calibration (millimetres per frame pixel from two clicked
// points). Each result holds a value only once its dialog was accepted.
#pragma once

#include "dialogs/vision/live_teach_dialog.h"
#include "vision/bgr_frame.h"

#include <optional>

class QDoubleSpinBox;
class QPushButton;

namespace hmi::widgets {

// One rectangle on the live picture: the OCR and the counting regions.
class RegionPickDialog : public LiveTeachDialog {
    Q_OBJECT

public:
    // (x, y, w, h) in frame pixels; no value after "Clear (use whole
    // frame)" or when not accepted.
    std::optional<vision::PixelBox> result_rect;

    RoiCanvas* _canvas = nullptr;
    QPushButton *_btn_clear = nullptr, *_btn_ok = nullptr, *_btn_cancel = nullptr;
    bool cleared() const { return _cleared; }

    void _on_clear();
    void _on_accept();

protected:
    RegionPickDialog(TeachFrameSource* camera_widget, std::optional<vision::PixelBox> initial_rect,
                     const QString& title, const QString& hint, Prompter& prompter, QWidget* parent);
    void take_frame(const vision::BgrFrame& frame) override;

private:
    // The configured region shown while the operator has not dragged: placed
    // at the scale of each picture shown, so it covers the same frame pixels.
    bool seed_untouched() const;
    std::optional<vision::PixelBox> _initial_rect;
    bool _cleared = false;
    int _seed_drags = -1;
};

class OcrRegionDialog : public RegionPickDialog {
    Q_OBJECT

public:
    OcrRegionDialog(TeachFrameSource* camera_widget, std::optional<vision::PixelBox> initial_rect,
                    Prompter& prompter, QWidget* parent = nullptr);
};

class CountRegionDialog : public RegionPickDialog {
    Q_OBJECT

public:
    CountRegionDialog(TeachFrameSource* camera_widget, std::optional<vision::PixelBox> initial_rect,
                      Prompter& prompter, QWidget* parent = nullptr);
};

QString default_symbol_hint();

class SymbolTemplateDialog : public LiveTeachDialog {
    Q_OBJECT

public:
    SymbolTemplateDialog(TeachFrameSource* camera_widget, Prompter& prompter, QWidget* parent = nullptr,
                         const QString& title = QStringLiteral("Teach Symbol"),
                         const QString& hint = default_symbol_hint());

    // The crop as Base64 of a JPEG file; never empty once accepted.
    std::optional<QString> result_symbol_b64;

    RoiCanvas* _canvas = nullptr;
    QPushButton *_btn_ok = nullptr, *_btn_cancel = nullptr;
    void _on_accept();
};

class DistanceCalibrationDialog : public LiveTeachDialog {
    Q_OBJECT

public:
    DistanceCalibrationDialog(TeachFrameSource* camera_widget, Prompter& prompter, QWidget* parent = nullptr);

    // Millimetres per frame pixel, above 0, once accepted.
    std::optional<double> result_mm_per_px;

    TwoPointCanvas* _canvas = nullptr;
    QDoubleSpinBox* _s_mm = nullptr;
    QPushButton *_btn_clear = nullptr, *_btn_ok = nullptr, *_btn_cancel = nullptr;
    void _on_clear();
    void _on_accept();
};

}  // namespace hmi::widgets
