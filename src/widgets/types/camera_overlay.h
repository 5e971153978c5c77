// What a camera shows of its vision results over the live picture: the
// outlines of its OCR and count regions, the boxes of counted objects, of the
// two distance symbols and of read codes, the measuring line with its label,
// one rectangle per teach region, and a readout in the picture's top-left
// corner. It only paints: it keeps no state and changes nothing.
#pragma once

#include "core/value.h"
#include "vision/vision_pipeline.h"

#include <QRect>
#include <QStringList>

class QPainter;

namespace hmi::widgets {

// The region keys of a camera the outlines are drawn from.
struct OverlayRegions {
    bool ocr_enabled = false;
    double ocr_x = 0, ocr_y = 0, ocr_w = 0, ocr_h = 0;
    bool count_enabled = false;
    double count_x = 0, count_y = 0, count_w = 0, count_h = 0;
};

// Frame pixels to widget pixels: the picture's top-left pixel at (x, y),
// scale_x and scale_y widget pixels per frame pixel; coordinates truncated
// toward zero, a box never under 1 px either way.
struct OverlayMapping {
    int x = 0;
    int y = 0;
    double scale_x = 1.0;
    double scale_y = 1.0;

    QPoint point(double px, double py) const;
    QRect box(double bx, double by, double bw, double bh) const;
    QRect box(const vision::PixelBox& b) const { return box(b.x, b.y, b.w, b.h); }
};

// The readout's lines in their fixed order: count, distance, colour, teach,
// OCR, codes.
QStringList vision_readout_lines(const vision::VisionResult& result);

// Draws the overlay with the painter's current font; leaves the pen and brush
// as last set. `result` null: the region outlines only.
void draw_vision_overlay(QPainter& painter, const OverlayRegions& regions, const vision::VisionResult* result,
                         const OverlayMapping& mapping);

}  // namespace hmi::widgets
