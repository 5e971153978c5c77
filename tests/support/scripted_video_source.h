// A video source that plays a script: which opens fail, which frames the
// reads give and where a read fails. It stands in for a USB camera (none is
// attached to a test machine) and for any source whose failures a test needs
// to place exactly. Reads may come from a capture thread: the script is
// shared under a lock, and the test waits on `reads()` or `opens()`.
//
//     auto script = std::make_shared<ScriptedVideoScript>();
//     script->fail_opens = 2;                        // two failed opens first
//     script->frames = {solid_frame(4, 4, 10, 20, 30)};
//     script->loop = true;                           // then the frame for ever
//     auto source = std::make_unique<ScriptedVideoSource>(script);
#pragma once

#include "vision/bgr_frame.h"
#include "vision/video_source.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace hmi::test {

struct ScriptedVideoScript {
    std::mutex mutex;
    int fail_opens = 0;  // this many opens fail before one succeeds
    bool never_open = false;
    bool throw_on_open = false;  // an open raises (the capture run ends)
    // The frames the reads give in order; a read past the end fails, unless
    // `loop` starts them again.
    std::deque<vision::BgrFrame> frames;
    bool loop = false;
    // Reads that fail before the frames start (counted from each open).
    int fail_reads_after_open = 0;
    // A read with this number (counted over the source's life, from 0) fails.
    std::optional<int> fail_read_at;

    int opens = 0;   // opens tried
    int reads = 0;   // reads tried
    int closes = 0;  // closes

    // Replaces the frames (a test may feed new ones while a source reads).
    void set_frames(std::deque<vision::BgrFrame> f)
    {
        const std::lock_guard lock(mutex);
        frames = std::move(f);
        next = 0;
    }
    int opens_tried()
    {
        const std::lock_guard lock(mutex);
        return opens;
    }
    int reads_tried()
    {
        const std::lock_guard lock(mutex);
        return reads;
    }
    int closes_done()
    {
        const std::lock_guard lock(mutex);
        return closes;
    }

    std::size_t next = 0;  // the next frame's index
    int reads_since_open = 0;
};

// A frame of one colour (blue, green, red), `width` by `height`.
inline vision::BgrFrame solid_frame(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    vision::BgrFrame f(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = f.pixel(x, y);
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return f;
}

class ScriptedVideoSource : public vision::VideoSource {
public:
    explicit ScriptedVideoSource(std::shared_ptr<ScriptedVideoScript> script) : script_(std::move(script)) {}

    bool open() override
    {
        const std::lock_guard lock(script_->mutex);
        ++script_->opens;
        if (script_->throw_on_open)
            throw std::runtime_error("scripted open raised");
        if (script_->never_open || script_->fail_opens > 0) {
            if (script_->fail_opens > 0)
                --script_->fail_opens;
            error_ = QStringLiteral("scripted open failure");
            return false;
        }
        open_ = true;
        script_->reads_since_open = 0;
        error_.clear();
        return true;
    }
    bool is_open() const override { return open_; }
    std::optional<vision::BgrFrame> read() override
    {
        const std::lock_guard lock(script_->mutex);
        const int n = script_->reads++;
        const int since_open = script_->reads_since_open++;
        if (!open_ || since_open < script_->fail_reads_after_open || script_->fail_read_at == n) {
            error_ = QStringLiteral("scripted read failure");
            return std::nullopt;
        }
        if (script_->next >= script_->frames.size()) {
            if (!script_->loop || script_->frames.empty()) {
                error_ = QStringLiteral("scripted end of frames");
                return std::nullopt;
            }
            script_->next = 0;
        }
        return script_->frames[script_->next++];
    }
    void close() override
    {
        const std::lock_guard lock(script_->mutex);
        if (open_)
            ++script_->closes;
        open_ = false;
    }
    QString error() const override { return error_; }

private:
    std::shared_ptr<ScriptedVideoScript> script_;
    bool open_ = false;
    QString error_;
};

}  // namespace hmi::test
