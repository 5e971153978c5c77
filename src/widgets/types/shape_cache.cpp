#include "widgets/types/shape_cache.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// Enough for every look of a large screen of alike widgets; a screen of
// many sizes and colours draws some of its shapes again.
constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
// A shape larger than this is drawn directly: a picture of it would crowd
// out the others.
constexpr qsizetype kMaxPictureBytes = kMaxBytes / 16;

// A look's picture cut to its drawn pixels, and where it starts.
struct Picture {
    QImage image;
    QPoint at;
};

struct Pictures {
    QHash<QByteArray, Picture> images;
    qsizetype bytes = 0;
    bool enabled = true;
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

bool whole(double d)
{
    return d == std::floor(d);
}

// Whether a picture copied through this painter lands on the pixels that
// drawing through it would.
bool copies_in_place(const QPainter& painter)
{
    const QTransform t = painter.deviceTransform();
    const QPaintEngine* engine = painter.paintEngine();
    return t.type() <= QTransform::TxTranslate && whole(t.dx()) && whole(t.dy()) && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver && engine &&
           engine->type() == QPaintEngine::Raster;
}

// The picture cut to the pixels that are not fully transparent: a copy
// blends every pixel it holds, and the clear margins of a shape's frame
// would change nothing. Null when nothing was drawn.
Picture cropped(const QImage& image, QPoint at)
{
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x0 = 0;
        while (x0 < image.width() && row[x0] == 0)
            ++x0;
        if (x0 == image.width())
            continue;
        int x1 = image.width() - 1;
        while (row[x1] == 0)
            --x1;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (bottom < 0)
        return {QImage(), at};
    const QRect drawn(QPoint(left, top), QPoint(right, bottom));
    if (drawn == image.rect())
        return {image, at};
    return {image.copy(drawn), at + drawn.topLeft()};
}

}  // namespace

ShapeKey& ShapeKey::add(const QFont& f)
{
    add(f.family()).add(f.styleName()).add(f.pointSizeF()).add(f.pixelSize()).add(int(f.styleHint()));
    add(int(f.weight())).add(int(f.style())).add(f.underline()).add(f.strikeOut()).add(f.fixedPitch());
    add(int(f.capitalization())).add(f.letterSpacing()).add(int(f.letterSpacingType())).add(f.wordSpacing());
    add(f.stretch()).add(int(f.styleStrategy())).add(int(f.hintingPreference())).add(f.kerning());
    return add(f.overline());
}

void draw_through_cache(QPainter& painter, const QRectF& bounds, const ShapeKey& key,
                        const std::function<void(QPainter&)>& draw, ShapeDepth depth)
{
    Pictures& p = pictures();
    const QRect area = bounds.toAlignedRect();
    if (!p.enabled || area.isEmpty() || qsizetype(area.width()) * area.height() * 4 > kMaxPictureBytes ||
        !copies_in_place(painter)) {
        painter.save();
        draw(painter);
        painter.restore();
        return;
    }
    // The key holds the shapes' own positions; the picture starts at a
    // whole pixel, so they are drawn at the same sub-pixel offsets.
    ShapeKey name(key);
    name.add(area.x()).add(area.y()).add(area.width()).add(area.height()).add(int(painter.renderHints()));
    name.add(int(depth));
    // Looked up in place; copied only to be kept.
    auto it = p.images.constFind(QByteArray::fromRawData(name.data(), name.size()));
    if (it == p.images.cend()) {
        QImage image(area.size(), depth == ShapeDepth::Deep ? QImage::Format_RGBA64_Premultiplied
                                                            : QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setRenderHints(painter.renderHints());
            q.translate(-area.topLeft());
            draw(q);
        }
        if (depth == ShapeDepth::Deep)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        Picture picture = cropped(image, area.topLeft());
        if (p.bytes + picture.image.sizeInBytes() > kMaxBytes) {
            p.images.clear();
            p.bytes = 0;
        }
        p.bytes += picture.image.sizeInBytes();
        it = p.images.insert(QByteArray(name.data(), name.size()), std::move(picture));
    }
    if (!it->image.isNull())
        painter.drawImage(it->at, it->image);
}

void set_shape_cache_enabled(bool on)
{
    Pictures& p = pictures();
    p.enabled = on;
    p.images.clear();
    p.bytes = 0;
}

int kept_shape_pictures()
{
    return int(pictures().images.size());
}

}  // namespace hmi::widgets
