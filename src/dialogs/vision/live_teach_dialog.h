// The live-frame mirror of the teach dialogs that mark something on the
// camera's picture: every LIVE_POLL_MS the dialog copies the camera's newest
// USB frame, scales it into its canvas and keeps the display scale (shown
// width / frame width). It never opens the camera. The mirror starts at the
// end of construction with one pull and stops however the dialog finishes
// (OK, Cancel, Escape, the close control), and for good once the camera is
// deleted under it: a dialog that lost its camera keeps no result.
#pragma once

#include "dialogs/vision/frame_canvases.h"
#include "dialogs/vision/teach_frame_source.h"
#include "vision/bgr_frame.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

class QTimer;

namespace hmi::widgets {

class Prompter;

inline constexpr int LIVE_POLL_MS = 150;
inline constexpr char C_PANEL_BG[] = "#f0f2f7";
inline constexpr char C_ACCENT[] = "#2563ab";
inline constexpr char C_EDIT[] = "background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; padding:2px;";
// The dialogs' own style, the OK button's and the hint line's.
QString teach_dialog_ss();
QString teach_ok_button_ss();
inline constexpr char TEACH_HINT_SS[] = "color:#6680aa; font-size:9pt;";

// Frame pixels to pixmap-local, and back, each truncated toward zero.
QRect frame_to_preview(int x, int y, int w, int h, double scale);
QRect preview_to_frame(const QRect& preview, double scale);

class LiveTeachDialog : public QDialog {
    Q_OBJECT

public:
    const std::optional<vision::BgrFrame>& frame() const { return _frame; }
    double display_scale() const { return _display_scale; }
    QTimer* live_timer() const { return _live_timer; }
    // The camera, or null once it has been deleted.
    TeachFrameSource* camera() const { return _camera_object ? _camera : nullptr; }
    bool camera_lost() const { return !_camera_object; }

    void done(int r) override;

public slots:
    // One mirror tick (the timer's slot).
    void pull_live_frame();

protected:
    LiveTeachDialog(TeachFrameSource* camera, Prompter& prompter, QWidget* parent);
    // Starts the mirror on `canvas` (the last step of construction).
    void start_mirror(FrameCanvas* canvas);
    // The tick after the camera gave `frame`; the base form stores and shows
    // it. Not called while frozen.
    virtual void take_frame(const vision::BgrFrame& frame);
    virtual bool frozen() const { return false; }
    void show_frame(const vision::BgrFrame& frame);
    // The display scale, 1.0 when it is 0.
    double scale_or_one() const { return _display_scale == 0.0 ? 1.0 : _display_scale; }
    void closeEvent(QCloseEvent* event) override;
    Prompter& prompter() const { return _prompter; }

    std::optional<vision::BgrFrame> _frame;
    double _display_scale = 1.0;

private:
    TeachFrameSource* _camera;
    QPointer<QObject> _camera_object;
    Prompter& _prompter;
    FrameCanvas* _canvas = nullptr;
    QTimer* _live_timer = nullptr;
    // The number of the frame last pulled, and what the canvas shows: that
    // frame's number and size and the canvas size it was scaled for; a tick
    // that finds all unchanged redraws nothing.
    std::uint64_t _pulled_no = 0;
    std::optional<std::uint64_t> _shown_no;
    QSize _shown_frame_size;
    QSize _shown_canvas_size;
};

}  // namespace hmi::widgets
