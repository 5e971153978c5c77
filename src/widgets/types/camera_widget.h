// CameraWidget ("CameraWidget"): a moving picture on a screen: a network
// stream, a USB camera or a clip embedded in the project. Nothing opens in
// Edit mode; leaving it starts capture. Network streams and clips are read on
// a capture thread of their own, USB cameras too on Linux (V4L2), and the GUI
// thread only takes the newest frame: it never waits on a device.
//
// In Run mode a USB camera's frames go to the vision pass (`run_vision`),
// which the vision pipeline fills in (set_camera_vision); without one the
// frames are only shown. A USB camera whose keep-running tag is on outlives
// its screen: the project's camera host holds it while it runs off screen.
//
// Building, reading and writing the widget never needs OpenCV: it is used
// only when capture starts and inside the vision routines.
#pragma once

#include "core/value.h"
#include "dialogs/vision/teach_frame_source.h"
#include "runtime/camera_host.h"
#include "vision/bgr_frame.h"
#include "vision/video_source.h"
#include "widgets/base/hmi_widget.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTimer;

namespace hmi::widgets {

class CameraWidget;
class CaptureThread;

inline const QStringList SOURCE_TYPES = {QStringLiteral("Network Camera"), QStringLiteral("USB Camera"),
                                         QStringLiteral("Video File")};
inline const QStringList CAMERA_SCALE_MODES = {QStringLiteral("Fit"), QStringLiteral("Fill"),
                                               QStringLiteral("Stretch")};
inline const QStringList COUNT_SOURCES = {QStringLiteral("By Target Color"), QStringLiteral("By Contrast"),
                                          QStringLiteral("By Shape"), QStringLiteral("By Symbol")};
inline const QStringList TRIGGER_MODES = {QStringLiteral("Continuous"), QStringLiteral("On Trigger Tag")};
inline const QStringList OCR_LANGUAGES = {QStringLiteral("eng"), QStringLiteral("fra"),     QStringLiteral("deu"),
                                          QStringLiteral("spa"), QStringLiteral("ita"),     QStringLiteral("por"),
                                          QStringLiteral("chi_sim"), QStringLiteral("jpn")};
inline constexpr QStringView VIDEO_FILTER = u"Video files (*.mp4 *.avi *.mkv *.mov *.wmv);;All files (*.*)";
// A clip larger than this is embedded after a warning.
inline constexpr qint64 WARN_EMBED_BYTES = 26214400;
// The GUI tick that takes the newest USB frame.
inline constexpr int USB_POLL_MS = 33;

// The vision pass over a camera's frames, filled in by the vision pipeline.
// `force`: a trigger asked for this frame (it runs whatever the interval says
// and does not advance the interval counter). Its results go to tags through
// CameraWidget::write_result and its overlay data into `_vision_result`.
class CameraVision {
public:
    virtual ~CameraVision() = default;
    virtual void run_vision(CameraWidget& camera, const vision::BgrFrame& frame, bool force) = 0;
    // A USB capture starts or stops: no result, the frame count from 0.
    virtual void reset_vision(CameraWidget& camera) { (void)camera; }
    // The overlay over a shown picture: (x, y) its top-left corner in widget
    // pixels, (scale_x, scale_y) frame pixels to widget pixels.
    virtual void draw_overlay(CameraWidget& camera, QPainter& painter, int x, int y, double scale_x, double scale_y)
    {
        (void)camera;
        (void)painter;
        (void)x;
        (void)y;
        (void)scale_x;
        (void)scale_y;
    }
};
// Installs the process's vision pass (null: none, frames are only shown).
// GUI thread, at start-up.
void set_camera_vision(CameraVision* vision);
CameraVision* camera_vision();

// Where the camera's frames come from; a test or the bench gives its own.
// `kind` is "network", "file" or "usb"; `target` the URL, the clip's path or
// the device number as text.
using CameraSourceFactory =
    std::function<std::unique_ptr<vision::VideoSource>(const QString& kind, const QString& target)>;
// Null puts back the OpenCV sources. GUI thread.
void set_camera_source_factory(CameraSourceFactory factory);

class CameraWidget : public HMIWidget, public HostedCamera, public TeachFrameSource {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"CameraWidget";

    explicit CameraWidget(QWidget* parent = nullptr);
    ~CameraWidget() override;

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    bool on_screen_teardown() override;
    // The detached camera of this id that the canvas's camera host holds,
    // now handed back; null when there is none.
    static HMIWidget* reattach(QWidget* canvas, const QString& widget_id);

    // --- the record (every key of the widget's record after the common ones)
    QString source_type = QStringLiteral("Network Camera");
    QString network_url;
    Value usb_index{std::int64_t(0)};
    QString video_data;
    QString video_name;
    QString scale_mode = QStringLiteral("Fit");
    QString keep_running_tag;
    bool vision_color_enabled = false;
    QString color_target = QStringLiteral("#ff0000");
    Value color_tolerance{std::int64_t(20)};
    Value color_match_threshold{10.0};
    QString color_coverage_tag;
    QString color_match_tag;
    QString color_name_tag;
    bool vision_count_enabled = false;
    QString count_source = QStringLiteral("By Target Color");
    bool count_invert = false;
    Value count_min_area{std::int64_t(200)};
    QString count_tag;
    QString count_shape = QStringLiteral("Any");
    Value count_roi_x{std::int64_t(0)};
    Value count_roi_y{std::int64_t(0)};
    Value count_roi_w{std::int64_t(0)};
    Value count_roi_h{std::int64_t(0)};
    QString count_symbol_image;
    Value count_symbol_threshold{70.0};
    bool vision_distance_enabled = false;
    QString distance_symbol_a_image;
    QString distance_symbol_b_image;
    Value distance_symbol_threshold{70.0};
    Value distance_mm_per_px{0.0};
    QString distance_tag;
    bool vision_ocr_enabled = false;
    QString ocr_language = QStringLiteral("eng");
    QString ocr_whitelist;
    Value ocr_min_confidence{std::int64_t(60)};
    QString ocr_text_tag;
    QString ocr_match_text;
    QString ocr_match_tag;
    QString ocr_tesseract_path;
    Value ocr_roi_x{std::int64_t(0)};
    Value ocr_roi_y{std::int64_t(0)};
    Value ocr_roi_w{std::int64_t(0)};
    Value ocr_roi_h{std::int64_t(0)};
    bool vision_barcode_enabled = false;
    QString barcode_data_tag;
    QString barcode_type_tag;
    QString barcode_count_tag;
    Value vision_interval_frames{std::int64_t(3)};
    QString vision_trigger_mode = QStringLiteral("Continuous");
    QString vision_trigger_tag;
    bool teach_enabled = false;
    List teach_programs;
    Value teach_active_program_index{std::int64_t(0)};
    QString teach_program_select_tag;
    QString teach_active_program_name_tag;

    // --- the vision seam ------------------------------------------------------
    // One vision pass over `frame` through the installed CameraVision (none
    // installed: nothing). Only for a USB camera in Run mode.
    void run_vision(const vision::BgrFrame& frame, bool force);
    // A vision result to a tag: through the camera host's write path with
    // WriteOrigin::Logic (so a detached camera writes too, and each result
    // reaches the path once); without a host, through `write_tag`. A blank
    // tag name writes nothing.
    void write_result(const QString& tag, const Value& value);
    // The latest vision result as a record (what the overlay draws); the
    // vision pass keeps the rest of its state across frames.
    std::optional<Dict> _vision_result;
    // The newest USB frame (the teach dialogs mirror it, a trigger analyses it).
    std::optional<vision::BgrFrame> _last_usb_frame;
    // USB frames stored so far (the teach mirror tells new frames by it).
    std::uint64_t _usb_frame_no = 0;
    // The last value of the select tag that converted to a whole number.
    std::optional<std::int64_t> _teach_selected_program_index;

    // --- the teach tools (camera_teach_tools.cpp) -----------------------------
    // The on-feed buttons' openers: each runs its dialog through the prompter
    // and stores what the operator taught only when it was accepted.
    void _open_teach_dialog();
    void _open_view_master_dialog();
    void _open_ocr_region_dialog();
    void _open_count_region_dialog();
    void _open_symbol_teach_dialog();
    void _open_distance_symbol_teach_dialog(const QString& which);
    void _open_distance_calibration_dialog();
    // Replaces the first program of exactly the same name, else appends;
    // either way the program becomes the active one.
    void _save_teach_program(const Dict& program);
    QObject* frame_source_object() override { return this; }
    std::optional<vision::BgrFrame> last_usb_frame() const override { return _last_usb_frame; }
    std::uint64_t usb_frame_no() const override { return _usb_frame_no; }
    List teach_program_list() const override { return teach_programs; }
    std::optional<vision::BgrFrame> get_teach_master_frame(int index) override;
    QImage frame_image(const vision::BgrFrame& frame) const override;

    // --- capture --------------------------------------------------------------
    QString status() const { return _status; }
    // What the card shows while there is no picture: the state, or why the
    // source was refused.
    QString status_text() const;
    // Pictures taken for display since the widget was built.
    int frames_shown() const { return _frames_shown; }
    // The picture shown; made from the newest frame when it is asked for,
    // so frames that no paint shows cost the GUI thread nothing.
    const QPixmap& pixmap() const;
    // The temporary clip file and the digest of the text it was written from.
    QString tmp_path() const { return _tmp_path; }
    void _start_capture();
    void _stop_capture();
    void _cleanup_tmp_file();
    // The keep-running value the start gate reads: the cache's first.
    bool _current_keep_running_tag_value() const;
    bool keep_running_value() const { return _keep_running_tag_value; }
    void set_keep_running_value(bool on) { _keep_running_tag_value = on; }

    // --- clips ----------------------------------------------------------------
    void browse_video();
    // False when the file could not be read (the widget is unchanged).
    bool load_video_from_file(const QString& path);
    void clear_video();

    // --- HostedCamera ------------------------------------------------------------
    QString camera_id() const override { return widget_id; }
    QObject* camera_object() override { return this; }
    QString camera_status() const override { return _status; }
    bool camera_detached() const override { return _detached; }
    void start_camera() override;
    void stop_camera() override;
    void release_camera(const QString& why) override;
    QString camera_keep_running_tag() const override { return keep_running_tag; }
    QString camera_trigger_tag() const override;
    QString camera_select_tag() const override { return teach_program_select_tag; }

    // Where the last paint put the picture (its top-left corner) and the
    // factors from frame pixels to widget pixels.
    QPoint shown_at() const { return _shown_at; }
    std::pair<double, double> shown_scale() const { return _shown_scale; }

    // Where the on-feed buttons were last drawn (empty: not drawn).
    QRect _teach_btn_rect, _view_btn_rect, _ocr_region_btn_rect, _count_region_btn_rect, _symbol_teach_btn_rect,
        _distance_symbol_a_btn_rect, _distance_symbol_b_btn_rect, _distance_calibrate_btn_rect;

    // Runs the camera without a screen for `host`, which holds it from now
    // on: out of Edit mode without the switch's effects, the keep-running
    // gate open, capture started. Used for a screen that is not shown.
    void run_detached(CameraHost& host);

    // The camera host this widget reports to (its canvas's, or the one that
    // cold-started or holds it).
    CameraHost* host() const;
    void set_host(CameraHost* host) { _host = host; }

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
    // Run-mode on-feed buttons (the teach and region tools listen).
    void on_feed_button(const QString& which);

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class CameraWidgetProbe;
    struct SourceChoice;
    // The source to open; none when there is none (`no_source`) or when it
    // is refused (`refusal` says why).
    std::optional<SourceChoice> _resolve_source(bool& no_source, QString& refusal);
    QString _ensure_tmp_file();
    void _on_frame(const QImage& image);
    void _take_frame();
    void _on_status(const QString& status);
    void _usb_tick();
    void _detach_for_background_survival();
    void _release_detached_session(const QString& why);
    bool _poll_detached_tags();
    void _paint_placeholder(QPainter& p);
    void _paint_feed(QPainter& p);
    void _paint_status_card(QPainter& p);
    void _draw_on_feed_buttons(QPainter& p);
    void _open_tool(const QString& which);

    mutable QPixmap _pixmap;
    mutable QImage _image;  // the newest picture not yet made a pixmap
    // Where the last paint put the picture and its frame-to-widget factors.
    QPoint _shown_at;
    std::pair<double, double> _shown_scale{1.0, 1.0};
    QString _status = QStringLiteral("idle");
    // Why the source was not opened at the last start; empty otherwise.
    QString _refusal;
    QString _tmp_path;
    QString _tmp_hash;
    // The run deletes itself when it ends (a crash or an error included):
    // the pointer clears then.
    QPointer<CaptureThread> _thread;
    QTimer* _usb_timer = nullptr;
    bool _usb_source = false;
    int _frames_shown = 0;
    bool _trigger_prev_state = false;
    bool _keep_running_tag_value = false;
    bool _detached = false;
    bool _registered = false;
    QPointer<QObject> _host_owner;
    CameraHost* _host = nullptr;
};

// The frame as a picture that owns its pixels (never the frame's memory);
// a null image for an empty frame.
QImage frame_to_qimage(const vision::BgrFrame& frame);

// A select value as a whole number: integers, booleans, finite reals
// (truncated) and texts holding a signed decimal whole number.
std::optional<std::int64_t> camera_whole_number(const Value& value);

}  // namespace hmi::widgets
