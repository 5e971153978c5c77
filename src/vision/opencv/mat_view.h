// A frame seen as a cv::Mat over the same pixels, and a new frame that a
// cv::Mat can be written into without a copy.
#pragma once

#include "vision/bgr_frame.h"

#include <opencv2/core.hpp>

namespace hmi::vision::detail {

template <int C>
cv::Mat as_mat(const Frame8<C>& frame)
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
    cv::Mat mat = as_mat(frame);
    return {std::move(frame), mat};
}

}  // namespace hmi::vision::detail
