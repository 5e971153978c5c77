// An RTSP stream read with FFmpeg's libraries directly, not through
// OpenCV's capture: only so can the decoder be given its limits. The
// address is the relay's (RtspRelay), which bounds what the camera sends;
// here the stream is asked for over TCP only, interleaved on the RTSP
// connection (no UDP, which would pass by the relay), its video only, and
// decoded with at most `max_frame_pixels` to a picture, at most
// `max_decoder_bytes` of pictures in all, and slice threads only (frame
// threads would hold one picture each). Every wait ends at its deadline or
// at interrupt(), from any thread. What the library logs goes to error.log
// (its errors, credentials removed) or nowhere, never to standard error.
#pragma once

#include "vision/bgr_frame.h"
#include "vision/capture_sources.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace hmi::vision {

// A JPEG's width and height from its frame header, read before anything is
// decoded; nullopt when it holds none ahead of its scan (with the MJPEG
// reader, in capture_sources.cpp).
std::optional<std::pair<int, int>> jpeg_size(const unsigned char* p, qsizetype n);

class RtspReader {
public:
    // `on_packet` runs each time the library gives a packet of the video
    // (the relay counts what it passed on since).
    RtspReader(const StreamLimits& limits, std::function<void()> on_packet);
    ~RtspReader();
    RtspReader(const RtspReader&) = delete;
    RtspReader& operator=(const RtspReader&) = delete;

    bool open(const QString& url, int open_ms, QString* error);
    bool is_open() const { return format_ != nullptr; }
    std::optional<BgrFrame> read(int read_ms, QString* error);
    void close();
    void interrupt() { interrupted_.store(true); }

private:
    static int interrupt_callback(void* self);
    static int get_picture(AVCodecContext* codec, AVFrame* frame, int flags);
    void set_deadline(int ms);
    std::optional<BgrFrame> convert(QString* error);
    QString failure(int code, const char* what) const;

    const StreamLimits limits_;
    const std::function<void()> on_packet_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool jpeg_ = false;
    // The bytes of the decoder's pictures now, and why it was refused one.
    std::atomic<std::int64_t> held_bytes_{0};
    QString refusal_;
    std::atomic<bool> interrupted_{false};
    std::atomic<std::chrono::steady_clock::rep> deadline_{0};
};

}  // namespace hmi::vision
