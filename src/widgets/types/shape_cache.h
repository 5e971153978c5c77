// Pictures of the shapes that widgets paint again with every frame: a lamp's
// gradient and rim, a lamp stack's body and lamps, a shape or solid, a P&ID
// symbol with its label. They depend only on the widget's size and look, not
// on a value's digits, so each look is drawn once into a picture and later
// paints copy it.
//
// Antialiased outlines, gradients and translucent fills are what make such
// widgets slow to paint: each one is rasterized again and, past a hundred
// spans, Qt hands its blending to worker threads and waits for them, for
// every shape of every frame. Copying a picture is one untransformed blend
// (of the picture cut to its drawn pixels).
//
// A copy lands where drawing would: the picture is drawn with the painter's
// hints at the same sub-pixel position (it starts at a whole pixel of the
// widget) and copied untransformed. Solid pixels come out the same; a soft
// edge of a shape over what lies below it may differ by one step of 255 in a
// channel (drawing blends an opaque shape's edge in one rounding, a copy of
// its picture in two). Where a copy could be further off (a rotated, scaled
// or fractionally moved painter, a painter with an opacity or another
// composition mode, another paint engine), the shape is drawn directly, as it
// always was.
//
// Pictures are shared by every widget of a screen (a screen of a thousand
// alike lamps keeps two), up to a bound in bytes; past it they are dropped
// and drawn again as needed. GUI thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStringView>
#include <QVarLengthArray>

#include <cstddef>
#include <functional>

class QPainter;

namespace hmi::widgets {

// What one picture shows: the words of a look (a kind tag, positions,
// colours, states), in an order fixed by its caller.
class ShapeKey {
public:
    explicit ShapeKey(char kind) { bytes_.append(kind); }

    ShapeKey& add(double d) { return raw(&d, sizeof d); }
    ShapeKey& add(int i) { return raw(&i, sizeof i); }
    ShapeKey& add(bool b) { return raw(&b, sizeof b); }
    ShapeKey& add(const QColor& c)
    {
        const QRgba64 rgba = c.rgba64();
        return raw(&rgba, sizeof rgba);
    }
    ShapeKey& add(const QRectF& r) { return add(r.x()).add(r.y()).add(r.width()).add(r.height()); }
    // Texts carry their length, so that two texts in a row cannot be read
    // as another pair.
    ShapeKey& add(QStringView s)
    {
        add(int(s.size()));
        return raw(s.data(), std::size_t(s.size()) * sizeof(QChar));
    }
    ShapeKey& add(const QString& s) { return add(QStringView(s)); }
    // What QFont::toString() would spell, without formatting the text on
    // every paint.
    ShapeKey& add(const QFont& f);

    const char* data() const { return bytes_.constData(); }
    qsizetype size() const { return bytes_.size(); }

private:
    ShapeKey& raw(const void* p, std::size_t n)
    {
        bytes_.append(static_cast<const char*>(p), qsizetype(n));
        return *this;
    }
    // Built on every paint: a look's words fit without touching the heap.
    QVarLengthArray<char, 256> bytes_;
};

// How a picture is drawn. Flat: in 8 bits a channel, as the screen is; a
// single layer of soft edges (a lamp, a shape without a border) copies to
// within one step. Deep: in 16 bits, rounded to 8 once; opaque layers whose
// soft edges meet (an outline over a fill, two strokes) would otherwise be
// rounded once per layer before the copy rounds again, and land two steps
// off. Translucent layers over one another match in neither: draw those
// directly.
enum class ShapeDepth { Flat, Deep };

// Paints what `draw` paints (in the painter's coordinates, nothing outside
// `bounds`, depending on nothing but `key`), through the key's picture where
// the painter allows it. The painter's state is as before either way.
void draw_through_cache(QPainter& painter, const QRectF& bounds, const ShapeKey& key,
                        const std::function<void(QPainter&)>& draw, ShapeDepth depth = ShapeDepth::Flat);

// For tests: false draws every shape directly (the pictures kept are
// dropped).
void set_shape_cache_enabled(bool on);
// For tests: how many pictures are kept.
int kept_shape_pictures();

}  // namespace hmi::widgets
