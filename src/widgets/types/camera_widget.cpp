/*
 * Shows a USB camera, a network stream or an embedded video clip, and feeds USB frames to the
 * installed vision pass. Leaving Edit mode calls _start_capture, which resolves the source, starts
 * a CaptureThread and takes frames by a poll timer for USB or by the frame_ready signal otherwise;
 * a frame is kept as _image and converted to a pixmap when asked for. _stop_capture undoes this
 * and comes first in each start. A USB camera can also outlive its screen: it detaches to its
 * host, polls its tags from the host's cache, and later reattaches or is released.
 */
#include "widgets/types/camera_widget.h"

#include "core/error_log.h"
#include "core/redaction.h"
#include "project/camera_widget_records.h"
#include "vision/camera_address.h"
#include "vision/capture_sources.h"
#include "dialogs/prompter.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/camera_capture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>

#include <cmath>
#include <variant>

namespace hmi::widgets {

namespace {

CameraVision* g_vision = nullptr;
CameraSourceFactory g_factory;

// The camera keys in record order: each a field of the widget.
using Field = std::variant<QString CameraWidget::*, bool CameraWidget::*, Value CameraWidget::*>;
// Ties a record key to the widget field that holds it. One table drives both write_keys and
// read_keys, so a key added to it is saved and loaded alike.
struct Key {
    QStringView name;
    Field field;
};
using C = CameraWidget;
// Keys 1 to 52; teach_programs and the three after it follow.
const Key KEYS[] = {
    {u"source_type", &C::source_type},
    {u"network_url", &C::network_url},
    {u"usb_index", &C::usb_index},
    {u"video_data", &C::video_data},
    {u"video_name", &C::video_name},
    {u"scale_mode", &C::scale_mode},
    {u"keep_running_tag", &C::keep_running_tag},
    {u"vision_color_enabled", &C::vision_color_enabled},
    {u"color_target", &C::color_target},
    {u"color_tolerance", &C::color_tolerance},
    {u"color_match_threshold", &C::color_match_threshold},
    {u"color_coverage_tag", &C::color_coverage_tag},
    {u"color_match_tag", &C::color_match_tag},
    {u"color_name_tag", &C::color_name_tag},
    {u"vision_count_enabled", &C::vision_count_enabled},
    {u"count_source", &C::count_source},
    {u"count_invert", &C::count_invert},
    {u"count_min_area", &C::count_min_area},
    {u"count_tag", &C::count_tag},
    {u"count_shape", &C::count_shape},
    {u"count_roi_x", &C::count_roi_x},
    {u"count_roi_y", &C::count_roi_y},
    {u"count_roi_w", &C::count_roi_w},
    {u"count_roi_h", &C::count_roi_h},
    {u"count_symbol_image", &C::count_symbol_image},
    {u"count_symbol_threshold", &C::count_symbol_threshold},
    {u"vision_distance_enabled", &C::vision_distance_enabled},
    {u"distance_symbol_a_image", &C::distance_symbol_a_image},
    {u"distance_symbol_b_image", &C::distance_symbol_b_image},
    {u"distance_symbol_threshold", &C::distance_symbol_threshold},
    {u"distance_mm_per_px", &C::distance_mm_per_px},
    {u"distance_tag", &C::distance_tag},
    {u"vision_ocr_enabled", &C::vision_ocr_enabled},
    {u"ocr_language", &C::ocr_language},
    {u"ocr_whitelist", &C::ocr_whitelist},
    {u"ocr_min_confidence", &C::ocr_min_confidence},
    {u"ocr_text_tag", &C::ocr_text_tag},
    {u"ocr_match_text", &C::ocr_match_text},
    {u"ocr_match_tag", &C::ocr_match_tag},
    {u"ocr_tesseract_path", &C::ocr_tesseract_path},
    {u"ocr_roi_x", &C::ocr_roi_x},
    {u"ocr_roi_y", &C::ocr_roi_y},
    {u"ocr_roi_w", &C::ocr_roi_w},
    {u"ocr_roi_h", &C::ocr_roi_h},
    {u"vision_barcode_enabled", &C::vision_barcode_enabled},
    {u"barcode_data_tag", &C::barcode_data_tag},
    {u"barcode_type_tag", &C::barcode_type_tag},
    {u"barcode_count_tag", &C::barcode_count_tag},
    {u"vision_interval_frames", &C::vision_interval_frames},
    {u"vision_trigger_mode", &C::vision_trigger_mode},
    {u"vision_trigger_tag", &C::vision_trigger_tag},
    {u"teach_enabled", &C::teach_enabled},
};
// Kept apart from KEYS because teach_programs is written between the two tables and needs a deep
// copy of its own.
const Key TAIL_KEYS[] = {
    {u"teach_active_program_index", &C::teach_active_program_index},
    {u"teach_program_select_tag", &C::teach_program_select_tag},
    {u"teach_active_program_name_tag", &C::teach_active_program_name_tag},
};

void write_keys(const CameraWidget& w, Dict& d, std::span<const Key> keys)
{
    for (const Key& k : keys) {
        std::visit([&](auto member) { d.set(k.name.toString(), Value(w.*member)); }, k.field);
    }
}

const Value& default_of(QStringView key)
{
    for (const KeyDefault& k : camera_keys()) {
        if (k.key == key)
            return k.def;
    }
    static const Value none;
    return none;
}

// A present key is taken as it was stored. A text field given a value of
// another kind keeps its default, a boolean takes the value's truth: those
// keys hold nothing else.
void read_keys(CameraWidget& w, const Dict& d, std::span<const Key> keys)
{
    for (const Key& k : keys) {
        const Value* v = d.find(k.name);
        const Value& def = default_of(k.name);
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(w.*member)>;
                if constexpr (std::is_same_v<T, Value>) {
                    w.*member = v ? *v : def;
                } else if constexpr (std::is_same_v<T, bool>) {
                    w.*member = v ? v->truthy() : def.truthy();
                } else {
                    w.*member = v && v->is_string() ? v->as_string() : def.as_string();
                }
            },
            k.field);
    }
}

Value value_or(const Dict& d, QStringView key, Value def)
{
    const Value* v = d.find(key);
    return v ? *v : def;
}

// An empty dict or empty text counts as missing, like null; other kinds go by their truth.
bool non_empty(const Value& v)
{
    if (v.is_null())
        return false;
    if (v.is_string())
        return !v.as_string().isEmpty();
    if (v.is_dict())
        return !v.as_dict().empty();
    return v.truthy();
}

std::unique_ptr<vision::VideoSource> make_source(CaptureThread::Kind kind, const QString& target)
{
    // The name is what a replacement factory gets in place of the enum; with no factory set, the
    // built-in source for the kind is made.
    const QString name = kind == CaptureThread::Kind::Usb      ? QStringLiteral("usb")
                         : kind == CaptureThread::Kind::Network ? QStringLiteral("network")
                                                                : QStringLiteral("file");
    if (g_factory)
        return g_factory(name, target);
    switch (kind) {
    case CaptureThread::Kind::Usb: return vision::usb_source(target.toInt());
    case CaptureThread::Kind::Network: return vision::network_source(target);
    case CaptureThread::Kind::File: return vision::file_source(target);
    }
    return nullptr;
}

}  // namespace

void set_camera_vision(CameraVision* vision) { g_vision = vision; }
CameraVision* camera_vision() { return g_vision; }
void set_camera_source_factory(CameraSourceFactory factory) { g_factory = std::move(factory); }

// Reads a whole number from the kinds of value a tag or record can hold. Booleans give 1 or 0, and
// fractions are cut towards zero, 2.9 to 2 and -2.9 to -2. Text must consist of digits with an
// optional sign once trimmed: " 7 " gives 7, "1.5" gives nothing.
std::optional<std::int64_t> camera_whole_number(const Value& value)
{
    if (value.is_bool())
        return value.as_bool() ? 1 : 0;
    if (value.is_int())
        return value.as_int();
    if (value.is_number()) {
        const double d = value.to_double().value_or(NAN);
        // The limit lies just below the largest 64-bit integer, about 9.22e18, since casting a
        // double beyond that range is undefined.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    if (value.is_string()) {
        const QString t = value.as_string().trimmed();
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
        if (!whole.match(t).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // Digits can still overflow 64 bits, in which case toLongLong clears ok.
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

struct CameraWidget::SourceChoice {
    CaptureThread::Kind kind;
    QString target;
};

CameraWidget::CameraWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Camera");
    resize(240, 180);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setStyleSheet(QStringLiteral("background:transparent;"));
    connect(this, &CameraWidget::on_feed_button, this, &CameraWidget::_open_tool);
}

CameraWidget::~CameraWidget()
{
    // The host forgets a deleted camera by itself (it watches the object).
    // The clip's playback file goes with the widget.
    _stop_capture();
    _cleanup_tmp_file();
}

Dict CameraWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    write_keys(*this, d, KEYS);
    // A copy: undo snapshots and saved records share no program with the
    // live list the teach tools edit in place.
    d.set(QStringLiteral("teach_programs"), Value(teach_programs.deep_copy()));
    write_keys(*this, d, TAIL_KEYS);
    return d;
}

void CameraWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    read_keys(*this, d, KEYS);
    if (const Value* programs = d.find(u"teach_programs")) {
        // A teach_programs key that is present but not a list gives an empty list, and the single
        // master and region below are not consulted.
        teach_programs = programs->is_list() ? programs->as_list().deep_copy() : List();
    } else {
        teach_programs = List();
        const Value master = value_or(d, u"teach_master_image", Value(QString()));
        const Value region = value_or(d, u"teach_region", Value());
        // A record with one master picture and one region, but no program list, becomes one
        // program with a single region. Both must be non-empty; the region's tolerance falls back
        // to 20 and its match threshold to 60.
        if (non_empty(master) && non_empty(region)) {
            Dict r = region.is_dict() ? region.as_dict().deep_copy() : Dict();
            r.set(QStringLiteral("name"), Value(QStringLiteral("Region 1")));
            r.set(QStringLiteral("tolerance"), value_or(d, u"teach_color_tolerance", Value(20)));
            r.set(QStringLiteral("match_threshold"), value_or(d, u"teach_match_threshold", Value(60.0)));
            r.set(QStringLiteral("score_tag"), value_or(d, u"teach_score_tag", Value(QString())));
            r.set(QStringLiteral("match_tag"), value_or(d, u"teach_match_tag", Value(QString())));
            Dict program;
            program.set(QStringLiteral("name"), Value(QStringLiteral("Program 1")));
            program.set(QStringLiteral("master_image"), master);
            program.set(QStringLiteral("regions"), Value(List{Value(r)}));
            program.set(QStringLiteral("result_tag"), Value(QString()));
            program.set(QStringLiteral("score_tag"), Value(QString()));
            teach_programs.append(Value(program));
        }
    }
    read_keys(*this, d, TAIL_KEYS);
    update();
}

void CameraWidget::set_edit_mode(bool on)
{
    // Read before the base class call, which takes over the new mode.
    const bool changed = on != edit_mode();
    // The mode's look and visibility apply every time: a new widget, built
    // in Edit mode, is shown by the canvas's first call.
    HMIWidget::set_edit_mode(on);
    // The same mode twice never restarts a camera.
    if (!changed)
        return;
    if (on)
        _stop_capture();
    else
        _start_capture();
}

CameraHost* CameraWidget::host() const
{
    // A detached camera has no parent canvas to search, so it keeps its host in _host.
    if (_host)
        return _host;
    if (CanvasInterface* c = CanvasInterface::of(this))
        return c->store<CameraHostPart>();
    return nullptr;
}

// ------------------------------------------------------------------ capture

std::optional<CameraWidget::SourceChoice> CameraWidget::_resolve_source(bool& no_source, QString& refusal)
{
    // Sets no_source when there is nothing to open and refusal when a source is given but not
    // accepted; in both cases nothing is returned. Any source_type other than the two named below
    // is read as a network address, and that address may in turn name a file.
    no_source = false;
    refusal.clear();
    if (source_type == u"USB Camera") {
        const std::optional<std::int64_t> index = camera_whole_number(usb_index);
        if (!index) {
            no_source = true;
            return std::nullopt;
        }
        return SourceChoice{CaptureThread::Kind::Usb, QString::number(*index)};
    }
    if (source_type == u"Video File") {
        const QString path = _ensure_tmp_file();
        if (path.isEmpty()) {
            no_source = true;
            return std::nullopt;
        }
        refusal = vision::clip_path_refusal(path);
        if (!refusal.isEmpty())
            return std::nullopt;
        return SourceChoice{CaptureThread::Kind::File, path};
    }
    const QString url = network_url.trimmed();
    if (url.isEmpty()) {
        no_source = true;
        return std::nullopt;
    }
    const vision::CameraAddress address = vision::network_camera_address(url);
    switch (address.kind) {
    case vision::CameraAddress::Kind::Stream: return SourceChoice{CaptureThread::Kind::Network, address.target};
    case vision::CameraAddress::Kind::File: return SourceChoice{CaptureThread::Kind::File, address.target};
    case vision::CameraAddress::Kind::Refused: break;
    }
    refusal = address.refusal;
    return std::nullopt;
}

// Writes the embedded clip to a temporary file and gives its path, or an empty string on failure.
// The file is reused while it exists and the SHA-1 of the base64 text is unchanged, so restarting
// a camera does not decode the clip again.
QString CameraWidget::_ensure_tmp_file()
{
    if (video_data.isEmpty())
        return {};
    for (const QChar c : video_data) {
        if (c.unicode() > 127)
            return {};
    }
    const QByteArray ascii = video_data.toLatin1();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Sha1).toHex());
    if (!_tmp_path.isEmpty() && _tmp_hash == digest && QFileInfo::exists(_tmp_path))
        return _tmp_path;
    _cleanup_tmp_file();
    // A clip named clip.avi keeps .avi, while a name without a suffix gets .mp4.
    const QString suffix = QFileInfo(video_name).suffix().isEmpty() || !video_name.contains(u'.')
                               ? QStringLiteral(".mp4")
                               : QStringLiteral(".") + QFileInfo(video_name).suffix();
    // Characters outside the alphabet are skipped; bad padding fails.
    QByteArray kept;
    kept.reserve(ascii.size());
    for (const char ch : ascii) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
            ch == '/' || ch == '=')
            kept.append(ch);
    }
    // For example, "QU I=" is reduced to "QUI=" and decodes to the two bytes "AB"; "QUI" has three
    // characters and is refused by the length test.
    const auto decoded = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || kept.size() % 4 != 0)
        return {};
    const QByteArray& bytes = *decoded;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/hmi_cam_XXXXXX") + suffix);
    // The path outlives this QTemporaryFile object, so removal is left to _cleanup_tmp_file.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    if (file.write(bytes) != bytes.size()) {
        file.remove();
        return {};
    }
    file.close();
    _tmp_path = file.fileName();
    _tmp_hash = digest;
    return _tmp_path;
}

void CameraWidget::_cleanup_tmp_file()
{
    if (!_tmp_path.isEmpty())
        QFile::remove(_tmp_path);
    _tmp_path.clear();
    _tmp_hash.clear();
}

// Stops whatever runs, then goes through the checks in order: the keep-running tag for USB, the
// source, the capture library. The first that fails leaves a status and no thread. Calling it
// again is therefore a restart.
void CameraWidget::_start_capture()
{
    _stop_capture();
    if (source_type == u"USB Camera" && !keep_running_tag.isEmpty() && !_current_keep_running_tag_value()) {
        _status = QStringLiteral("idle");
        update();
        return;
    }
    bool no_source = false;
    QString refusal;
    std::optional<SourceChoice> choice = _resolve_source(no_source, refusal);
    if (!choice) {
        _status = QStringLiteral("error");
        // Refused for good: nothing is opened and nothing tried again until
        // the next start.
        if (!refusal.isEmpty()) {
            _refusal = refusal;
            const QString shown = source_type == u"Video File" ? video_name : network_url.trimmed();
            app_logger().error("CameraWidget: source %r refused: %s", redact_credentials(shown), refusal);
        }
        update();
        return;
    }
    if (!g_factory && !vision::capture_available()) {
        _status = QStringLiteral("missing_dependency");
        update();
        return;
    }
    _pixmap = QPixmap();
    _image = QImage();
    // A detached camera is known to its host through detach and must not be listed among the shown
    // ones.
    if (CameraHost* h = host(); h && !_detached) {
        h->camera_shown(this);
        _registered = true;
    }
    _usb_source = choice->kind == CaptureThread::Kind::Usb;
    if (_usb_source) {
        // _stop_capture leaves the pipeline's own result in place, so it is cleared here before
        // the first new frame.
        if (g_vision)
            g_vision->reset_vision(*this);
        _vision_result.reset();
        _last_usb_frame.reset();
        _trigger_prev_state = false;
    }
    std::unique_ptr<vision::VideoSource> source = make_source(choice->kind, choice->target);
    // The log names the source without any password it carries.
    _thread = new CaptureThread(choice->kind, std::move(source), redact_credentials(choice->target));
    _status = QStringLiteral("connecting");
    connect(_thread, &CaptureThread::status_changed, this, &CameraWidget::_on_status);
    // USB frames are pulled at a fixed pace, so that vision and the detached tag poll run on ticks
    // with a new frame; other sources announce their frames, which are only shown.
    if (_usb_source) {
        _usb_timer = new QTimer(this);
        connect(_usb_timer, &QTimer::timeout, this, &CameraWidget::_usb_tick);
        _usb_timer->start(USB_POLL_MS);
    } else {
        connect(_thread, &CaptureThread::frame_ready, this, &CameraWidget::_take_frame);
    }
    _thread->start();
    update();
}

void CameraWidget::_stop_capture()
{
    if (_thread) {
        // Never joined: whatever the old thread still emits reaches nobody,
        // and it deletes itself when its run ends.
        disconnect(_thread, nullptr, this, nullptr);
        _thread->stop();
        _thread = nullptr;
    }
    if (_usb_timer) {
        _usb_timer->stop();
        delete _usb_timer;
        _usb_timer = nullptr;
    }
    _status = QStringLiteral("idle");
    _refusal.clear();
    _pixmap = QPixmap();
    _image = QImage();
    // The next USB start resets the vision pass.
    _vision_result.reset();
    _last_usb_frame.reset();
    _trigger_prev_state = false;
    _teach_btn_rect = _view_btn_rect = _ocr_region_btn_rect = _count_region_btn_rect = _symbol_teach_btn_rect =
        _distance_symbol_a_btn_rect = _distance_symbol_b_btn_rect = _distance_calibrate_btn_rect = QRect();
}

const QPixmap& CameraWidget::pixmap() const
{
    // The exchange empties _image, so further calls return the cached pixmap until the next frame
    // arrives. Frames that are replaced before anyone asks for a pixmap are not converted at all.
    if (!_image.isNull()) {
        // The picture shown before goes first, not after its successor is
        // made: at 4096 x 4096 pixels each is 64 MB.
        _pixmap = QPixmap();
        _pixmap = QPixmap::fromImage(std::exchange(_image, QImage()));
    }
    return _pixmap;
}

void CameraWidget::_take_frame()
{
    if (!_thread)
        return;
    if (std::optional<CaptureThread::Newest> newest = _thread->take_newest())
        _on_frame(newest->image);
}

void CameraWidget::_on_frame(const QImage& image)
{
    _image = image;
    ++_frames_shown;
    if (_status != u"live")
        _status = QStringLiteral("live");
    update();
}

void CameraWidget::_on_status(const QString& status)
{
    // A status queued by a thread already stopped must not undo "idle".
    if (!_thread || sender() != _thread.data())
        return;
    _status = status;
    update();
}

void CameraWidget::_usb_tick()
{
    if (!_thread)
        return;
    std::optional<CaptureThread::Newest> newest = _thread->take_newest();
    if (!newest)
        return;
    _image = newest->image;
    ++_frames_shown;
    // Stored before the tag poll below, which may run triggered vision on this very frame.
    _last_usb_frame = newest->frame;
    ++_usb_frame_no;
    // No parent means detached. A false return says the session has been released and the widget
    // awaits deletion, so the tick ends here.
    if (!parentWidget() && !_poll_detached_tags())
        return;
    if (vision_trigger_mode == u"Continuous")
        run_vision(newest->frame, false);
    _status = QStringLiteral("live");
    update();
}

// ------------------------------------------------------------------ vision

void CameraWidget::run_vision(const vision::BgrFrame& frame, bool force)
{
    // The gate for all callers: no vision in Edit mode or for sources other than USB, even when
    // forced.
    if (g_vision && !edit_mode() && source_type == u"USB Camera")
        g_vision->run_vision(*this, frame, force);
}

// A result with a blank tag name is dropped. With a host the write carries WriteOrigin::Logic;
// without one it goes out as the widget's write_tag signal.
void CameraWidget::write_result(const QString& tag, const Value& value)
{
    if (tag.trimmed().isEmpty())
        return;
    if (CameraHost* h = host())
        h->write_tag(tag, value, WriteOrigin::Logic);
    else
        emit write_tag(tag, value);
}

// ------------------------------------------------------------------ tags

QSet<QString> CameraWidget::all_tags() const
{
    QSet<QString> tags = HMIWidget::all_tags();
    if (vision_trigger_mode == u"On Trigger Tag" && !vision_trigger_tag.isEmpty())
        tags.insert(vision_trigger_tag);
    if (!teach_program_select_tag.isEmpty())
        tags.insert(teach_program_select_tag);
    if (!keep_running_tag.isEmpty())
        tags.insert(keep_running_tag);
    return tags;
}

QString CameraWidget::camera_trigger_tag() const
{
    return vision_trigger_mode == u"On Trigger Tag" ? vision_trigger_tag : QString();
}

// One tag may fill several roles, so the three tests are independent and not an else chain. Only a
// tag with none of them goes to the base class. The keep-running value is just remembered here;
// starting and stopping are done by start_camera and stop_camera.
void CameraWidget::receive_tag(const QString& tag_name, const Value& value)
{
    bool handled = false;
    if (vision_trigger_mode == u"On Trigger Tag" && !vision_trigger_tag.isEmpty() && tag_name == vision_trigger_tag) {
        handled = true;
        const bool on = value.truthy();
        // Vision fires on the change from false to true: 0, 1, 1, 0, 1 runs it on the second and
        // the fifth value. The state is stored even when there is no frame yet, so such an edge is
        // not made up for later.
        const bool rising = on && !_trigger_prev_state;
        _trigger_prev_state = on;
        if (rising && source_type == u"USB Camera" && _last_usb_frame) {
            // A copy, because the member is reset when the capture stops, which a result write
            // could bring about while vision still uses the frame.
            const vision::BgrFrame frame = *_last_usb_frame;
            run_vision(frame, true);
            update();
        }
    }
    if (!teach_program_select_tag.isEmpty() && tag_name == teach_program_select_tag) {
        handled = true;
        // A value that is not a whole number keeps the last selection.
        if (const auto n = camera_whole_number(value))
            _teach_selected_program_index = n;
    }
    if (!keep_running_tag.isEmpty() && tag_name == keep_running_tag) {
        handled = true;
        _keep_running_tag_value = value.truthy();
    }
    if (!handled)
        HMIWidget::receive_tag(tag_name, value);
}

bool CameraWidget::_current_keep_running_tag_value() const
{
    // The host's cached value wins; the last value received or set counts only when there is no
    // host or nothing cached.
    if (CameraHost* h = host()) {
        if (const std::optional<Value> v = h->cached_value(keep_running_tag))
            return v->truthy();
    }
    return _keep_running_tag_value;
}

// Tells whether the camera lives on without its screen. That takes a live USB capture in Run mode,
// a keep-running tag that was last true, and a host. The answer is _detached, not simply true,
// since the host may turn the camera down.
bool CameraWidget::on_screen_teardown()
{
    const bool keep = source_type == u"USB Camera" && !edit_mode() && _status == u"live" &&
                      !keep_running_tag.isEmpty() && _keep_running_tag_value && _thread && host();
    if (!keep)
        return false;
    _detach_for_background_survival();
    return _detached;
}

void CameraWidget::_detach_for_background_survival()
{
    CameraHost* h = host();
    app_logger().info("CameraWidget: %s detaching to keep running off-screen (keep_running_tag=%r)", widget_id,
                      keep_running_tag);
    // The host's detach moves it out of the shown cameras.
    _registered = false;
    // Must be set before setParent, because host() otherwise finds the host through the canvas
    // that is about to be left.
    _host = h;
    setParent(nullptr);
    hide();
    _detached = true;
    if (!h->detach(this)) {
        // An id already held: this one cannot live on without a screen.
        h->camera_gone(this);
        _detached = false;
        _host = nullptr;
        _stop_capture();
        deleteLater();
    }
}

// Takes the camera with this id from the host and marks it shown, leaving its thread, timer and
// last frame untouched, so the picture goes on. Null means the canvas has no host part or the host
// gave no such camera.
HMIWidget* CameraWidget::reattach(QWidget* canvas, const QString& widget_id)
{
    auto* ci = dynamic_cast<CanvasInterface*>(canvas);
    CameraHostPart* h = ci ? ci->store<CameraHostPart>() : nullptr;
    if (!h)
        return nullptr;
    HostedCamera* camera = h->take_detached(widget_id);
    auto* w = camera ? qobject_cast<CameraWidget*>(camera->camera_object()) : nullptr;
    if (!w)
        return nullptr;
    app_logger().info("CameraWidget: %s reattaching to its still-running session", widget_id);
    // The canvas that adopts it drops its old connections before it wires
    // the widget again.
    w->_detached = false;
    w->_host = nullptr;
    h->camera_shown(w);
    w->_registered = true;
    return w;
}

// Does for a detached camera what receive_tag does for a shown one, reading the host's cache when
// a new USB frame has come. A keep-running tag that is missing from the cache counts as false and
// releases the session.
bool CameraWidget::_poll_detached_tags()
{
    CameraHost* h = host();
    const std::optional<Value> keep = h ? h->cached_value(keep_running_tag) : std::nullopt;
    if (!keep || !keep->truthy()) {
        _release_detached_session(QStringLiteral("keep_running_tag went false -- releasing"));
        return false;
    }
    if (!teach_program_select_tag.isEmpty()) {
        if (const std::optional<Value> v = h->cached_value(teach_program_select_tag)) {
            if (const auto n = camera_whole_number(*v))
                _teach_selected_program_index = n;
        }
    }
    if (vision_trigger_mode == u"On Trigger Tag" && !vision_trigger_tag.isEmpty()) {
        const std::optional<Value> v = h->cached_value(vision_trigger_tag);
        const bool on = v && v->truthy();
        // Shares _trigger_prev_state with receive_tag, so a tag that stays true across detaching
        // does not trigger a second time.
        const bool rising = on && !_trigger_prev_state;
        _trigger_prev_state = on;
        if (rising && _last_usb_frame) {
            const vision::BgrFrame frame = *_last_usb_frame;
            run_vision(frame, true);
        }
    }
    return true;
}

void CameraWidget::_release_detached_session(const QString& why)
{
    app_logger().info("CameraWidget: %s %s", widget_id, why);
    // The host must be told before _host is cleared, as host() could not find it afterwards.
    if (CameraHost* h = host())
        h->forget_detached(widget_id);
    _detached = false;
    _host = nullptr;
    _stop_capture();
    // Deferred because this can run inside the widget's own _usb_tick, which still has to return.
    deleteLater();
}

// Starts a camera that has no screen. It calls the base set_edit_mode, since the override could
// start the capture before the host has accepted the widget. When detach refuses, the fields are
// put back and nothing starts, but the widget is not deleted here.
void CameraWidget::run_detached(CameraHost& h)
{
    HMIWidget::set_edit_mode(false);
    _keep_running_tag_value = true;
    _host = &h;
    _detached = true;
    if (!h.detach(this)) {
        _detached = false;
        _host = nullptr;
        return;
    }
    _start_capture();
}

void CameraWidget::start_camera()
{
    // Only the fallback: a false value in the host's cache still leaves a USB camera with a
    // keep-running tag idle.
    _keep_running_tag_value = true;
    _start_capture();
}

void CameraWidget::stop_camera()
{
    // For a detached camera this also schedules the widget's deletion, so the caller must not keep
    // the pointer.
    if (_detached)
        _release_detached_session(QStringLiteral("keep_running_tag went false -- releasing"));
    else
        _stop_capture();
}

void CameraWidget::release_camera(const QString& why)
{
    _release_detached_session(why);
}

// ------------------------------------------------------------------ clips

void CameraWidget::browse_video()
{
    const QString path =
        prompter().get_open_file_name(this, QStringLiteral("Select Video"), QString(), VIDEO_FILTER.toString());
    if (path.isEmpty())
        return;
    if (!load_video_from_file(path))
        return;
    // Saved only after a clip has been loaded, so cancelling or a read failure adds no snapshot.
    if (CanvasInterface* c = CanvasInterface::of(this))
        c->save_snapshot();
}

// Embeds the file as base64 text, which takes 4 characters for 3 bytes, so a 30 MB clip adds about
// 40 MB to the record. The size warning informs but does not stop the load, and a failed read
// leaves the earlier clip untouched.
bool CameraWidget::load_video_from_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (bytes.size() > WARN_EMBED_BYTES) {
        const double mb = double(bytes.size()) / 1048576.0;
        prompter().warning(this, QStringLiteral("Large Video File"),
                           QStringLiteral("This clip is %1 MB. It will be embedded directly in the project file, "
                                          "which will noticeably increase its size and slow down project "
                                          "load/save. Consider a shorter clip or a lower resolution/bitrate.")
                               .arg(mb, 0, 'f', 1));
    }
    video_data = QString::fromLatin1(bytes.toBase64());
    video_name = QFileInfo(path).fileName();
    // The playback file belongs to the old clip; the next start writes a new one from video_data.
    _cleanup_tmp_file();
    update();
    return true;
}

void CameraWidget::clear_video()
{
    video_data.clear();
    video_name.clear();
    _cleanup_tmp_file();
    update();
}

}  // namespace hmi::widgets
