// PaintedLayers: the pixels one drawing step left, kept to be put in place
// again where the same step would leave the same pixels.
//
// Widgets of one screen often draw the same thing: ten dials of one size
// showing the same reading draw the same track, arc and needle over the same
// background. The first draws it; for the others its pixels are copied in
// place. A picture is used only where that is exact:
//   - a raster painter on a 32-bit image at one device pixel per pixel,
//     moved by whole pixels only, at full opacity, in SourceOver, with no
//     clip of its own;
//   - the paint's region is exactly the step's rectangle (nothing of it is
//     left out, nothing beyond it may be drawn on);
//   - the pixels under the rectangle are those the picture was drawn over,
//     and the key (every other input of the step: sizes, values, colours,
//     fonts, texts) is the same, as are the painter's render hints.
// Anything else draws the step as before, and keeps nothing.
//
// GUI thread only. Memory: a few pictures of widget size (see the limits in
// the source); the oldest is dropped first.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

class QPainter;

namespace hmi::widgets {

class PaintedLayers {
public:
    // The one set shared by the widgets of the GUI thread.
    static PaintedLayers& shared();

    // Runs `draw`, which paints within `area` (the painter's coordinates),
    // or puts the pixels it left the last time in place (see above).
    void paint(QPainter& painter, const QRect& area, const QByteArray& key, const std::function<void()>& draw);

    // Off: every step draws and nothing is kept; the pictures kept so far
    // stay (for tests comparing both ways).
    void set_enabled(bool on);
    // How many steps were put in place from a kept picture (for tests).
    long long reused() const { return _reused; }

private:
    struct Picture {
        QByteArray key;
        QImage under;
        QImage over;
    };
    std::vector<Picture> _pictures;  // newest last
    bool _enabled = true;
    long long _reused = 0;
};

}  // namespace hmi::widgets
