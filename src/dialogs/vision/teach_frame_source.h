// What the teach dialogs read of a camera: its newest USB frame, its taught
// programs and their decoded masters, and its picture of a frame. The camera
// widget implements it; tests give a plain object.
#pragma once

#include "core/value.h"
#include "vision/bgr_frame.h"

#include <QImage>

#include <cstdint>
#include <optional>

class QObject;

namespace hmi::widgets {

class TeachFrameSource {
public:
    virtual ~TeachFrameSource() = default;
    // The object whose deletion ends the source: the dialogs watch it and
    // stop reading the source once it is gone.
    virtual QObject* frame_source_object() = 0;
    // The newest USB frame; no value before the first or without capture.
    virtual std::optional<vision::BgrFrame> last_usb_frame() const = 0;
    // Counts the USB frames stored so far: it changes with every new frame,
    // even when the source reuses one pixel buffer for all of them.
    virtual std::uint64_t usb_frame_no() const = 0;
    // The taught programs (TeachProgram records) in stored order.
    virtual List teach_program_list() const = 0;
    // The master of program `index` decoded; no value when the index is out
    // of range or the image is missing or undecodable.
    virtual std::optional<vision::BgrFrame> get_teach_master_frame(int index) = 0;
    // A picture that owns its pixels, as the camera shows the frame.
    virtual QImage frame_image(const vision::BgrFrame& frame) const = 0;
};

}  // namespace hmi::widgets
