// Where the captions a selected widget drew on its last paint lie
// (draw_caption): its selection frame and handles leave those pixels to
// them. GUI thread only.
#pragma once

#include <QRegion>

namespace hmi::widgets {

struct ShownCaptions {
    QRegion letters;  // the captions' text boxes, in the widget's pixels
};

}  // namespace hmi::widgets
