// The image types of the vision routines: a frame of 8-bit pixels with one
// (gray, mask) or three (blue, green, red) channels over a shared pixel
// buffer. Copies and crops share the pixels, as a region of interest does, and
// keep them alive; the OpenCV side views a frame as a cv::Mat without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace hmi::vision {

// (x, y, w, h) in frame pixels from the frame's top-left corner.
struct PixelBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

template <int Channels>
class Frame8 {
public:
    static constexpr int channels = Channels;

    // An empty frame: zero rows, zero columns.
    Frame8() = default;

    // A frame of its own, every byte 0.
    Frame8(int width, int height)
    {
        if (width <= 0 || height <= 0)
            return;
        stride_ = static_cast<std::ptrdiff_t>(width) * Channels;
        const auto bytes = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
        auto* pixels = new std::uint8_t[bytes]();
        owner_ = std::shared_ptr<std::uint8_t[]>(pixels);
        data_ = pixels;
        width_ = width;
        height_ = height;
    }

    // A view of pixels that `owner` keeps alive (a capture buffer, a decoded
    // image): rows of `stride` bytes from `data`.
    static Frame8 adopt(std::shared_ptr<const void> owner, std::uint8_t* data, int width, int height,
                        std::ptrdiff_t stride)
    {
        Frame8 f;
        if (width <= 0 || height <= 0 || data == nullptr)
            return f;
        f.owner_ = std::move(owner);
        f.data_ = data;
        f.width_ = width;
        f.height_ = height;
        f.stride_ = stride;
        return f;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes from one row to the next.
    std::ptrdiff_t stride() const { return stride_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::uint8_t* data() const { return data_; }
    std::uint8_t* row(int y) const { return data_ + stride_ * y; }
    std::uint8_t* pixel(int x, int y) const { return row(y) + static_cast<std::ptrdiff_t>(x) * Channels; }
    // Whether the frame's rows follow each other without a gap.
    bool continuous() const { return stride_ == static_cast<std::ptrdiff_t>(width_) * Channels; }
    // Who keeps the pixels alive.
    const std::shared_ptr<const void>& owner() const { return owner_; }

    // Columns x0..x1-1 and rows y0..y1-1, sharing the pixels; the bounds are
    // the caller's to check (crop_frame clamps them).
    Frame8 region(int x0, int y0, int x1, int y1) const
    {
        if (x1 <= x0 || y1 <= y0)
            return {};
        return adopt(owner_, pixel(x0, y0), x1 - x0, y1 - y0, stride_);
    }

    // A frame of its own with the same pixels.
    Frame8 clone() const
    {
        Frame8 copy(width_, height_);
        for (int y = 0; y < height_; ++y)
            std::memcpy(copy.row(y), row(y), static_cast<std::size_t>(width_) * Channels);
        return copy;
    }

private:
    std::shared_ptr<const void> owner_;
    std::uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
};

// Blue, green, red.
using BgrFrame = Frame8<3>;
// One channel: a gray image or a mask (255 set, 0 clear).
using GrayFrame = Frame8<1>;

}  // namespace hmi::vision
