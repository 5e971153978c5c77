// The OpenCV steps that text and code reading share with the engine-neutral
// code, so a build with Tesseract or ZBar but without OpenCV still reports
// OpenCV as what is missing.
#pragma once

#include "vision/bgr_frame.h"

namespace hmi::vision::detail {

// cvtColor BGR2GRAY.
GrayFrame to_gray(const BgrFrame& frame);
// The gray frame binarised with Otsu's threshold (255 above it, 0 else).
GrayFrame otsu_binarized(const BgrFrame& frame);

}  // namespace hmi::vision::detail
