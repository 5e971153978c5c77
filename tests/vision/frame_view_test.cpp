/*
 * Checks that OpenCV matrices and the library's frames work on the same memory, in both
 * directions: a write through a matrix over a crop lands in the parent frame, and an OpenCV result
 * lands directly in a new frame.
 */
#include "vision/colour.h"
#include "vision/opencv/mat_view.h"
#include "vision_test_support.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace hmi::vision {
namespace {

TEST(VisionFrameView, MatsShareTheFramesPixels)
{
    const BgrFrame frame = test::solid(64, 48, {1, 2, 3});
    const BgrFrame crop = crop_frame(frame, 10, 5, 20, 8);
    cv::Mat m = detail::as_mat(crop);
    EXPECT_EQ(m.data, crop.data());
    EXPECT_EQ(static_cast<std::ptrdiff_t>(m.step[0]), frame.stride());
    EXPECT_EQ(m.cols, 20);
    EXPECT_EQ(m.rows, 8);
    m.setTo(cv::Scalar(9, 9, 9));
    // The crop covers columns 10 to 29 and rows 5 to 12. Two opposite corners must change, while
    // the next column and the next row keep their 3.
    EXPECT_EQ(frame.pixel(10, 5)[0], 9);
    EXPECT_EQ(frame.pixel(29, 12)[2], 9);
    EXPECT_EQ(frame.pixel(30, 12)[2], 3);
    EXPECT_EQ(frame.pixel(10, 13)[2], 3);

    // OpenCV writes a result straight into a frame of our own.
    auto [gray, out] = detail::output_frame<1>(crop.width(), crop.height());
    cv::cvtColor(m, out, cv::COLOR_BGR2GRAY);
    // OpenCV allocates a new buffer when the output's size or type does not fit, so equal
    // addresses show that it kept the frame's.
    EXPECT_EQ(out.data, gray.data());
    EXPECT_EQ(*gray.pixel(19, 7), 9);
    EXPECT_TRUE(detail::as_mat(BgrFrame()).empty());
}

}  // namespace
}  // namespace hmi::vision
