// The camera's video sources on OpenCV's capture: a network stream through
// FFmpeg with open and read timeouts, a clip file that rewinds, a local USB
// camera (DirectShow on Windows, V4L2 elsewhere). A build without OpenCV
// has none: capture_available() is false and every source fails to open.
#pragma once

#include "vision/video_source.h"

#include <QString>

#include <memory>

namespace hmi::vision {

// A source that can go back to its first frame (a clip file).
class CaptureSource : public VideoSource {
public:
    // Back to frame 0; false when the source cannot seek.
    virtual bool rewind() { return false; }
};

// Whether this build reads video at all.
bool capture_available();

// `open_timeout_ms` and `read_timeout_ms` bound how long the open and each
// read may block (a peer that accepts and never answers).
std::unique_ptr<CaptureSource> network_source(const QString& url, int open_timeout_ms = 10000,
                                              int read_timeout_ms = 10000);
std::unique_ptr<CaptureSource> file_source(const QString& path);
std::unique_ptr<CaptureSource> usb_source(int index);
// The backend name a USB camera opens with ("V4L2", "DSHOW").
QString usb_backend_name();

}  // namespace hmi::vision
