// The camera's video sources on OpenCV's capture: an http:// MJPEG stream
// read within bounds, any other network stream through FFmpeg with open and
// read timeouts, a clip file that rewinds, a local USB camera (DirectShow on
// Windows, V4L2 elsewhere). A build without OpenCV has none:
// capture_available() is false and every source fails to open.
#pragma once

#include "vision/video_source.h"

#include <QString>

#include <cstdint>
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

// What one network camera may make this process hold: a camera is outside
// input, and a part that declares 2 GB, or a frame of 8000 x 8000 pixels,
// would otherwise be held (and decoded) whole.
struct StreamLimits {
    // The largest part (one JPEG) of an MJPEG stream, and the part head.
    std::int64_t max_part_bytes = std::int64_t(16) << 20;
    int max_head_bytes = 16384;
    // The most pixels one frame may have (4096 x 4096).
    std::int64_t max_frame_pixels = std::int64_t(4096) * 4096;
};

// `open_timeout_ms` and `read_timeout_ms` bound how long the open and each
// read may block (a peer that accepts and never answers). An "http://" URL
// is read here, as an MJPEG stream (multipart/x-mixed-replace), within
// `limits`: a part or a frame beyond them fails the read, with the reason in
// error(), as a dropped stream does, and an answer that is not such a stream
// fails the open; interrupt() ends a blocked open or read at once. An
// rtsp://, rtsps:// or https:// stream goes to FFmpeg, unbounded, its
// scheme in lower case whatever case it was given in, and its
// reads end only at their timeouts. Any other address is not opened: every
// open fails (camera_address.h).
std::unique_ptr<CaptureSource> network_source(const QString& url, int open_timeout_ms = 10000,
                                              int read_timeout_ms = 10000, const StreamLimits& limits = {});
// A clip file: the open fails, opening nothing, unless `path` is a path
// (clip_path_refusal) to a regular file.
std::unique_ptr<CaptureSource> file_source(const QString& path);
std::unique_ptr<CaptureSource> usb_source(int index);
// The backend name a USB camera opens with ("V4L2", "DSHOW").
QString usb_backend_name();

}  // namespace hmi::vision
