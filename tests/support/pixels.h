// Reading a picture of a widget: how dark its darkest pixel in a rectangle is
// (the grey level, 0 black to 255 white), to tell a visible border or text
// from a faint one.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace hmi::test {

inline int darkest_grey(const QImage& image, const QRect& area)
{
    int darkest = 255;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            darkest = std::min(darkest, (c.red() + c.green() + c.blue()) / 3);
        }
    }
    return darkest;
}

}  // namespace hmi::test
