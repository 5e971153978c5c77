// Frames the vision tests draw, colours of a known HSV hue, and the reference
// values of Debian's python3-opencv for the same operations.
#pragma once

#include "vision/bgr_frame.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hmi::vision::test {

using Bgr = std::array<int, 3>;

BgrFrame solid(int width, int height, Bgr colour);
GrayFrame solid_mask(int width, int height, int value);
void fill_rect(BgrFrame& frame, int x, int y, int w, int h, Bgr colour);
void fill_rect(GrayFrame& mask, int x, int y, int w, int h, int value);
void set_pixel(BgrFrame& frame, int x, int y, Bgr colour);

// A fully saturated, full-value colour whose 8-bit HSV hue is exactly `hue`.
Bgr colour_of_hue(int hue);
// The 8-bit HSV conversion of one colour.
std::array<int, 3> hsv_of(Bgr colour);

// A copy of an image in blue, green, red.
BgrFrame from_image(const QImage& image);

// `text` in DejaVu Sans at `pixel_size` px, black on white, its top-left
// corner at (x, y). The font file is loaded by path, so nothing depends on
// which fonts the machine has.
BgrFrame rendered_text(int width, int height, int x, int y, const QString& text = QStringLiteral("OK 42A"),
                       int pixel_size = 36);

// The picture a code generator ("qrencode", "zint") writes with `args` and
// "-o <file in dir>", read back; a null image (and a test failure) when it
// fails.
QImage generated_code(const QString& dir, const QString& program, QStringList args,
                      const QByteArray& stdin_bytes = {});

// Runs `script` under Debian's /usr/bin/python3 with cv2 and numpy imported
// and `frames` (a list of numpy arrays of the given frames) defined; returns
// what it prints, or no value with `reason` set when python3-opencv is missing.
std::optional<QByteArray> python_opencv(const QString& script, const std::vector<BgrFrame>& frames,
                                        QString* reason);

}  // namespace hmi::vision::test
