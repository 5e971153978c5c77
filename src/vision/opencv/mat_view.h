// A frame seen as a cv::Mat over the same pixels, and a new frame that a
// cv::Mat can be written into without a copy.
#pragma once

#include "vision/bgr_frame.h"

#include <opencv2/core.hpp>

namespace hmi::vision::detail {

// The frame as an OpenCV input. cv::Mat has no read-only form, so the view
// drops the const: pass it only where OpenCV reads (a source, a template),
// never as an output; writable_mat is the view for outputs.
template <int C>
cv::Mat as_mat(const Frame8<C>& frame)
{
    if (frame.empty())
        return cv::Mat(0, 0, CV_8UC(C));
    return cv::Mat(frame.height(), frame.width(), CV_8UC(C), const_cast<std::uint8_t*>(frame.data()),
                   static_cast<std::size_t>(frame.stride()));
}

// The frame as an OpenCV output: OpenCV writes into its pixels.
template <int C>
cv::Mat writable_mat(Frame8<C>& frame)
{
    if (frame.empty())
        return cv::Mat(0, 0, CV_8UC(C));
    return cv::Mat(frame.height(), frame.width(), CV_8UC(C), frame.data(), static_cast<std::size_t>(frame.stride()));
}

// A frame of its own of the given size, and the Mat that writes into it: an
// OpenCV call given the Mat as its output fills the frame (the Mat's size and
// type already agree, so OpenCV allocates nothing).
template <int C>
std::pair<Frame8<C>, cv::Mat> output_frame(int width, int height)
{
    Frame8<C> frame(width, height);
    cv::Mat mat = writable_mat(frame);
    return {std::move(frame), mat};
}

}  // namespace hmi::vision::detail
