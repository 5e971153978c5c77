// The vision pass of the camera widgets: one pipeline per camera, fed the
// camera's record and frames, writing its results through the camera (to
// the camera host's write path) and drawing them over the shown picture.
#pragma once

#include "vision/vision_pipeline.h"
#include "widgets/types/camera_widget.h"

#include <QObject>

#include <memory>
#include <unordered_map>

namespace hmi::widgets {

class CameraVisionPass : public QObject, public CameraVision {
public:
    CameraVisionPass() = default;
    ~CameraVisionPass() override;

    void run_vision(CameraWidget& camera, const vision::BgrFrame& frame, bool force) override;
    void reset_vision(CameraWidget& camera) override;
    void draw_overlay(CameraWidget& camera, QPainter& painter, int x, int y, double scale_x,
                      double scale_y) override;

    // The camera's latest result (null: none, also after its capture
    // restarted); its pipeline while it has one.
    const vision::VisionResult* result_of(const CameraWidget& camera) const;
    vision::VisionPipeline* pipeline_of(const CameraWidget& camera) const;
    // The camera's taught images (made with its pipeline when it has none):
    // the teach tools decode through the same slots as the vision pass.
    vision::TaughtImages& taught_images_of(CameraWidget& camera);

private:
    struct Entry;
    Entry& entry(CameraWidget& camera);

    std::unordered_map<const CameraWidget*, std::unique_ptr<Entry>> entries_;
};

// The process's pass, installed as the camera widgets' vision (GUI thread,
// at start-up, with the widget types).
void install_camera_vision_pass();
CameraVisionPass& camera_vision_pass();

}  // namespace hmi::widgets
