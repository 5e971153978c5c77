/*
 * Turns frames into JPEG bytes and encoded image bytes back into frames through OpenCV's codecs;
 * empty input and a reported codec failure both come back as nullopt.
 */
#include "vision/image_codec.h"

#include "vision/opencv/mat_view.h"

#include <opencv2/imgcodecs.hpp>

#include <memory>
#include <vector>

namespace hmi::vision {

std::optional<QByteArray> encode_jpeg(const BgrFrame& frame)
{
    if (frame.empty())
        return std::nullopt;
    std::vector<uchar> bytes;
    if (!cv::imencode(".jpg", detail::as_mat(frame), bytes, {cv::IMWRITE_JPEG_QUALITY, JPEG_QUALITY}))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::optional<BgrFrame> decode_image(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // imdecode takes a Mat, so the bytes are viewed as one row of 8-bit values without a copy. The
    // const_cast only satisfies the constructor; the bytes are read, not written.
    const cv::Mat in(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    auto decoded = std::make_shared<cv::Mat>(cv::imdecode(in, cv::IMREAD_COLOR));
    if (decoded->empty() || decoded->type() != CV_8UC3)
        return std::nullopt;
    // The frame keeps the decoder's pixels alive.
    return BgrFrame::adopt(decoded, decoded->data, decoded->cols, decoded->rows,
                           static_cast<std::ptrdiff_t>(decoded->step[0]));
}

}  // namespace hmi::vision
