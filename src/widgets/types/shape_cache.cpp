#include "widgets/types/shape_cache.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

// Enough for every look of a large screen of alike widgets; a screen of
// many sizes and colours draws some of its shapes again.
constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;
// A shape larger than this is drawn directly: a picture of it would crowd
// out the others.
constexpr qsizetype kMaxPictureBytes = kMaxBytes / 16;

struct Pictures {
    QHash<QByteArray, QImage> images;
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

}  // namespace

void draw_through_cache(QPainter& painter, const QRectF& bounds, const ShapeKey& key,
                        const std::function<void(QPainter&)>& draw)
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
    QByteArray name = key.bytes();
    const int frame[] = {area.x(), area.y(), area.width(), area.height(), int(painter.renderHints())};
    name.append(reinterpret_cast<const char*>(frame), sizeof frame);
    auto it = p.images.constFind(name);
    if (it == p.images.cend()) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setRenderHints(painter.renderHints());
            q.translate(-area.topLeft());
            draw(q);
        }
        if (p.bytes + image.sizeInBytes() > kMaxBytes) {
            p.images.clear();
            p.bytes = 0;
        }
        p.bytes += image.sizeInBytes();
        it = p.images.insert(name, std::move(image));
    }
    painter.drawImage(area.topLeft(), *it);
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
