// The scene and the bare OpenCV calls the vision benchmarks share: a 640 x
// 480 frame of shapes, a red blob, text and noise, its view as a BgrFrame,
// and the colour mask and blob boxes written straight on a cv::Mat.
#pragma once

#include "bench_timing.h"
#include "vision/bgr_frame.h"

#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace hmi::bench {

// Shapes, a red blob, text, a QR-like block pattern and noise.
inline cv::Mat scene()
{
    cv::Mat m(480, 640, CV_8UC3, cv::Scalar(225, 230, 235));
    cv::circle(m, {100, 100}, 50, {90, 60, 40}, cv::FILLED, cv::LINE_AA);
    cv::rectangle(m, cv::Rect(200, 50, 100, 100), {90, 60, 40}, cv::FILLED);
    cv::rectangle(m, cv::Rect(350, 60, 180, 70), {90, 60, 40}, cv::FILLED);
    const std::vector<cv::Point> tri{{60, 400}, {140, 250}, {220, 400}};
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{tri}, {90, 60, 40}, cv::LINE_AA);
    cv::ellipse(m, {450, 350}, {60, 40}, 0, 0, 360, {30, 40, 200}, cv::FILLED, cv::LINE_AA);
    cv::putText(m, "OK 42A", {260, 300}, cv::FONT_HERSHEY_SIMPLEX, 1.5, {0, 0, 0}, 3, cv::LINE_AA);
    cv::Mat noise(m.size(), CV_8UC3);
    cv::randu(noise, 0, 9);
    m += noise;
    return m;
}

inline vision::BgrFrame view(const std::shared_ptr<cv::Mat>& m)
{
    return vision::BgrFrame::adopt(m, m->data, m->cols, m->rows, static_cast<std::ptrdiff_t>(m->step[0]));
}

// Keeps a result from being folded away; it is destroyed after.
template <class T>
void keep(const T& v)
{
    clobber(const_cast<T*>(&v));
}

inline double time_ms(const std::function<void()>& f, int reps)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i)
        f();
    return ms_since(t0) / reps;
}

// Outer outlines of a mask after the 3x3 opening and 5x5 closing.
inline std::vector<cv::Rect> bare_boxes(const cv::Mat& mask, int min_area)
{
    static const cv::Mat k3 = cv::Mat::ones(3, 3, CV_8U);
    static const cv::Mat k5 = cv::Mat::ones(5, 5, CV_8U);
    cv::Mat a;
    cv::Mat b;
    cv::morphologyEx(mask, a, cv::MORPH_OPEN, k3);
    cv::morphologyEx(a, b, cv::MORPH_CLOSE, k5);
    std::vector<std::vector<cv::Point>> cs;
    cv::findContours(b, cs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> out;
    for (const auto& c : cs) {
        if (cv::contourArea(c) >= min_area)
            out.push_back(cv::boundingRect(c));
    }
    return out;
}

// The hue mask as whole-image operations: |h - target|, its circular
// distance, the window and the colourful floors.
inline cv::Mat bare_hue_mask(const cv::Mat& bgr, int target_hue, double hue_tol)
{
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> ch;
    cv::split(hsv, ch);
    cv::Mat h16;
    ch[0].convertTo(h16, CV_16S);
    cv::Mat d = cv::abs(h16 - target_hue);
    cv::Mat dist = cv::min(d, 180 - d);
    cv::Mat in_window = dist <= hue_tol;
    cv::Mat colourful = (ch[1] >= 40) & (ch[2] >= 40);
    return in_window & colourful;
}

// The most frequent hue among the colourful pixels, as a histogram.
inline void bare_dominant_hue(const cv::Mat& bgr)
{
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::Mat counted;
    cv::inRange(hsv, cv::Scalar(0, 40, 40), cv::Scalar(255, 255, 255), counted);
    const int channels[] = {0};
    const int bins[] = {180};
    const float range[] = {0, 180};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&hsv, 1, channels, counted, hist, 1, bins, ranges);
    cv::Point at;
    cv::minMaxLoc(hist, nullptr, nullptr, nullptr, &at);
    clobber(&at);
}

}  // namespace hmi::bench
