// What the camera reads its frames through: a network stream, a USB camera or
// a clip file behind one small interface. The sources themselves live with
// the camera.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>

#include <optional>

namespace hmi::vision {

class VideoSource {
public:
    virtual ~VideoSource() = default;

    // Opens the source; false when it cannot, with the reason in error().
    virtual bool open() = 0;
    virtual bool is_open() const = 0;
    // The next frame; no value at the end of a clip or when the read fails
    // (error() then says why; empty at a clip's end).
    virtual std::optional<BgrFrame> read() = 0;
    // Releases the source; open() may be called again.
    virtual void close() = 0;
    // The last failure's text, empty when there was none.
    virtual QString error() const = 0;
    // The source is being given up: an open or a read blocked on another
    // thread ends as soon as the source can end it, and every later open
    // fails. Safe from any thread; the others are the reading thread's.
    virtual void interrupt() {}
};

}  // namespace hmi::vision
