/*
 * Runs each camera's frames through a vision pipeline of its own and publishes the outcome on the
 * widget. run_vision decides whether a frame is due, runs the pipeline and turns a changed result
 * into the camera's _vision_result record; tag writes go back out through
 * CameraWidget::write_result. Entries are created on first use, keyed by the camera's address, and
 * erased when the camera is destroyed.
 */
#include "widgets/types/camera_vision_pass.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "widgets/types/camera_overlay.h"

#include <QPainter>

#include <algorithm>

namespace hmi::widgets {

namespace {

// Writes through the camera: its host's write path with WriteOrigin::Logic,
// on screen and detached alike.
class CameraWrites : public vision::VisionHost {
public:
    explicit CameraWrites(CameraWidget& camera) : camera_(camera) {}
    void write_tag(const QString& tag, const Value& value) override { camera_.write_result(tag, value); }

private:
    CameraWidget& camera_;
};

double number_of(const Value& v)
{
    return v.to_double().value_or(0.0);
}

// What the pipeline reads from the record to decide whether a frame is
// analysed, read from the widget's fields: most polled frames are not, and
// need no record.
bool any_vision_enabled(const CameraWidget& c)
{
    return c.vision_color_enabled || c.vision_count_enabled || c.vision_distance_enabled || c.vision_ocr_enabled ||
           c.vision_barcode_enabled || (c.teach_enabled && !c.teach_programs.empty());
}

std::int64_t interval_frames(const CameraWidget& c)
{
    // The divisor for the frame count, kept at 1 or more so the modulo in run_vision cannot divide
    // by zero: 0 and -5 both give 1, a value that does not convert gives 3.
    const Value& v = c.vision_interval_frames;
    const std::optional<std::int64_t> n = v.is_float() ? float_to_int(v.as_float()) : v.to_int_exact();
    return std::max<std::int64_t>(1, n.value_or(3));
}

}  // namespace

struct CameraVisionPass::Entry {
    explicit Entry(CameraWidget& camera) : writes(camera), pipeline(writes) {}
    // Declared before the pipeline, which is constructed with it and must be destroyed first.
    CameraWrites writes;
    vision::VisionPipeline pipeline;
    // The result the camera's record was built from.
    std::shared_ptr<const vision::VisionResult> published;
};

// Defined here because destroying the map needs the complete Entry, which the header only
// declares.
CameraVisionPass::~CameraVisionPass() = default;

CameraVisionPass::Entry& CameraVisionPass::entry(CameraWidget& camera)
{
    auto it = entries_.find(&camera);
    if (it == entries_.end()) {
        it = entries_.emplace(&camera, std::make_unique<Entry>(camera)).first;
        const CameraWidget* key = &camera;
        // The address serves only as a map key here; by the time destroyed is emitted the
        // CameraWidget part no longer exists.
        connect(&camera, &QObject::destroyed, this, [this, key] { entries_.erase(key); });
    }
    return *it->second;
}

void CameraVisionPass::run_vision(CameraWidget& camera, const vision::BgrFrame& frame, bool force)
{
    Entry& e = entry(camera);
    vision::VisionPipeline& p = e.pipeline;
    if (!any_vision_enabled(camera)) {
        // The gate clears the result and keeps the count.
        if (p.result()) {
            const std::int64_t n = p.frame_no();
            p.reset();
            p.set_frame_no(n);
        }
    } else {
        if (!force) {
            // With an interval of 3, counting from 0, frames 1 and 2 return here with the previous
            // result left in place and frame 3 is analysed. A forced frame neither counts nor
            // waits.
            p.set_frame_no(p.frame_no() + 1);
            if (p.frame_no() % interval_frames(camera) != 0)
                return;
        }
        p.taught_images().set_selected_program_index(camera._teach_selected_program_index);
        // Counted above: the pipeline analyses this frame without counting it.
        p.run(frame, Value(camera.to_dict()), /*force=*/true);
    }
    // Compares the pointers, not the contents. Since published keeps the old result alive, a new
    // result cannot reuse its address and pass for unchanged.
    if (p.result() == e.published)
        return;
    e.published = p.result();
    if (e.published)
        camera._vision_result = vision::vision_result_record(*e.published);
    else
        camera._vision_result.reset();
}

void CameraVisionPass::reset_vision(CameraWidget& camera)
{
    const auto it = entries_.find(&camera);
    if (it == entries_.end())
        return;
    it->second->pipeline.reset();
    it->second->published.reset();
}

const vision::VisionResult* CameraVisionPass::result_of(const CameraWidget& camera) const
{
    const auto it = entries_.find(&camera);
    // Stopping a capture clears the widget's record while the pipeline may still hold its result,
    // which must not be drawn then.
    if (it == entries_.end() || !camera._vision_result)
        return nullptr;
    return it->second->pipeline.result().get();
}

vision::VisionPipeline* CameraVisionPass::pipeline_of(const CameraWidget& camera) const
{
    const auto it = entries_.find(&camera);
    return it == entries_.end() ? nullptr : &it->second->pipeline;
}

vision::TaughtImages& CameraVisionPass::taught_images_of(CameraWidget& camera)
{
    return entry(camera).pipeline.taught_images();
}

void CameraVisionPass::draw_overlay(CameraWidget& camera, QPainter& painter, int x, int y, double scale_x,
                                    double scale_y)
{
    // The regions come straight from the widget's fields, so they are passed on even when there is
    // no result yet.
    OverlayRegions regions;
    regions.ocr_enabled = camera.vision_ocr_enabled;
    regions.ocr_x = number_of(camera.ocr_roi_x);
    regions.ocr_y = number_of(camera.ocr_roi_y);
    regions.ocr_w = number_of(camera.ocr_roi_w);
    regions.ocr_h = number_of(camera.ocr_roi_h);
    regions.count_enabled = camera.vision_count_enabled;
    regions.count_x = number_of(camera.count_roi_x);
    regions.count_y = number_of(camera.count_roi_y);
    regions.count_w = number_of(camera.count_roi_w);
    regions.count_h = number_of(camera.count_roi_h);
    draw_vision_overlay(painter, regions, result_of(camera), {x, y, scale_x, scale_y});
}

CameraVisionPass& camera_vision_pass()
{
    static CameraVisionPass pass;
    return pass;
}

void install_camera_vision_pass()
{
    set_camera_vision(&camera_vision_pass());
}

}  // namespace hmi::widgets
