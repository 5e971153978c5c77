// Reading barcodes and QR codes with the ZBar decoder on the gray frame, with
// the scanner's default configuration.
#pragma once

#include "vision/bgr_frame.h"

#include <QString>

#include <vector>

namespace hmi::vision {

struct CodeReading {
    QString type;  // "QRCODE", "CODE128", "EAN13", ...
    QString data;  // the payload as UTF-8, malformed bytes as U+FFFD
    PixelBox box;  // the rectangle spanning the code's location points
};

// Every code found, in the decoder's order; empty when there is none. Needs
// OpenCV and ZBar (MissingDependency naming the one that is missing).
std::vector<CodeReading> read_codes(const BgrFrame& frame);

}  // namespace hmi::vision
