// Reading a picture of a widget: how dark its darkest pixel in a rectangle is
// (the grey level, 0 black to 255 white), to tell a visible border or text
// from a faint one.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QWidget>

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

namespace hmi::test {

// A picture of `w` at `dpr` device pixels per logical pixel, as a denser
// screen would show it.
inline QImage picture_at(QWidget* w, qreal dpr)
{
    QPixmap pixmap(w->size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    w->render(&pixmap);
    return pixmap.toImage();
}

// Whether the pixels of `colour` in `area` form one clean arrow: a triangle
// whose rows are centred on one column and grow (pointing up) or shrink
// (pointing down) by one pixel each side per row, with no gap and no stray
// pixel. A scaled image fails it (uneven or blurred rows), so does a missing
// arrow (no rows). `rows` receives the number of rows found.
inline bool is_clean_arrow(const QImage& image, const QRect& area, const QColor& colour, bool up, int* rows)
{
    const QRect r = area.intersected(image.rect());
    const auto match = [&](int x, int y) { return image.pixelColor(x, y).rgb() == colour.rgb(); };
    int first = -1, last = -1, centre2 = -1, prev_width = -1, count = 0;
    bool ok = true;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int left = -1, right = -1, n = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            if (match(x, y)) {
                if (left < 0)
                    left = x;
                right = x;
                ++n;
            }
        }
        if (n == 0) {
            if (first >= 0 && last < 0)
                last = y - 1;
            continue;
        }
        if (last >= 0 || n != right - left + 1)  // a second shape, or a gap in the row
            ok = false;
        if (first < 0)
            first = y;
        const int width = right - left + 1;
        if (centre2 >= 0 && left + right != centre2)
            ok = false;
        centre2 = left + right;
        if (prev_width < 0 ? (up ? width != 1 : false) : width != prev_width + (up ? 2 : -2))
            ok = false;
        prev_width = width;
        ++count;
    }
    if (!up && prev_width != 1)
        ok = false;
    *rows = count;
    return ok && count >= 3;
}

}  // namespace hmi::test
