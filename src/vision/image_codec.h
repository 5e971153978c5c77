// JPEG files of frames (taught symbols, master images) and frames of image
// files. Base64 text is the caller's: the taught images' text is decoded by
// the picture rule of the records. Both need OpenCV.
#pragma once

#include "vision/bgr_frame.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace hmi::vision {

inline constexpr int JPEG_QUALITY = 95;

// The bytes of a JPEG file of the frame at JPEG_QUALITY; no value for an
// empty frame or when the encoder fails.
std::optional<QByteArray> encode_jpeg(const BgrFrame& frame);
// The frame of an image file's bytes (JPEG, PNG, ...) in blue, green, red;
// no value when they are not an image the decoder reads.
std::optional<BgrFrame> decode_image(QByteArrayView bytes);

}  // namespace hmi::vision
