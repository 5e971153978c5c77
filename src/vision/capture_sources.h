// The camera's video sources: an http:// or https:// MJPEG stream read
// within bounds, an rtsp:// or rtsps:// stream read with FFmpeg's libraries
// behind a relay that keeps it within the same bounds, with open and read
// timeouts, and on OpenCV's capture a clip file that rewinds and a local
// USB camera (DirectShow on Windows, V4L2 elsewhere). A build without OpenCV has none:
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
    // The largest part (one JPEG) of an MJPEG stream, and the part head;
    // for an RTSP stream, the largest message body (the DESCRIBE answer's
    // session description) and the most RTP bytes of one picture, and the
    // longest head of a message (its first line and headers).
    std::int64_t max_part_bytes = std::int64_t(16) << 20;
    int max_head_bytes = 16384;
    // The most pixels one frame may have (4096 x 4096).
    std::int64_t max_frame_pixels = std::int64_t(4096) * 4096;
    // The most bytes of pictures the decoder of an RTSP stream may hold at
    // once: the one it decodes and those it keeps to refer to or to put in
    // order. A little more than the one picture an MJPEG stream's largest
    // frame is decoded into (48 MB), so that a stream of the largest
    // pictures that refers to one of them is read: two H.264 pictures of
    // 4096 x 4096, five of 3840 x 2160 or seventeen of 1920 x 1080.
    std::int64_t max_decoder_bytes = std::int64_t(64) << 20;
};

// `open_timeout_ms` and `read_timeout_ms` bound how long the open and each
// read may block (a peer that accepts and never answers). An "http://" or
// "https://" URL is read here, as an MJPEG stream (multipart/x-mixed-
// replace), within `limits`: a part or a frame beyond them fails the read,
// with the reason in error(), as a dropped stream does, and an answer that
// is not such a stream fails the open; interrupt() ends a blocked open or
// read at once. An rtsp:// or rtsps:// stream is read over TCP only (an
// address asking for UDP, or a camera sending over UDP only, fails the
// open) through a relay on 127.0.0.1, which reads each message whole and
// writes it to the library anew: an RTSP message of the camera's that
// breaks the relay's rules (rtsp_message.h), declares a body larger than
// max_part_bytes or a head longer than max_head_bytes, a picture of more
// RTP bytes, a picture of more than max_frame_pixels, or a stream whose
// decoder would hold more than max_decoder_bytes of pictures fails the open
// or the read with the reason, and interrupt() ends either at once. Without FFmpeg's libraries
// in the build, such an address fails every open with the reason. A scheme is taken in any letter case. Any
// other address is not opened: every open fails (camera_address.h).
std::unique_ptr<CaptureSource> network_source(const QString& url, int open_timeout_ms = 10000,
                                              int read_timeout_ms = 10000, const StreamLimits& limits = {});
// A clip file: the open fails, opening nothing, unless `path` is a path
// (clip_path_refusal) to a regular file.
std::unique_ptr<CaptureSource> file_source(const QString& path);
std::unique_ptr<CaptureSource> usb_source(int index);
// The backend name a USB camera opens with ("V4L2", "DSHOW").
QString usb_backend_name();

}  // namespace hmi::vision
