#include "widgets/base/painted_layers.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hmi::widgets {

namespace {

// At most this many pictures, each of at most this many pixels: a screen's
// widgets of a few kinds and sizes, about 6.5 MB at worst (each kept with
// the pixels it was drawn over).
constexpr std::size_t kMaxPictures = 8;
constexpr qint64 kMaxPixels = 320 * 320;

bool whole(double x)
{
    return std::isfinite(x) && x == std::floor(x);
}

bool same_pixels(const QImage& image, const QRect& at, const QImage& picture)
{
    const std::size_t row = std::size_t(at.width()) * 4;
    for (int y = 0; y < at.height(); ++y) {
        const uchar* a = image.constScanLine(at.y() + y) + std::size_t(at.x()) * 4;
        if (std::memcmp(a, picture.constScanLine(y), row) != 0)
            return false;
    }
    return true;
}

}  // namespace

PaintedLayers& PaintedLayers::shared()
{
    static PaintedLayers layers;
    return layers;
}

void PaintedLayers::set_enabled(bool on)
{
    _enabled = on;
}

void PaintedLayers::paint(QPainter& painter, const QRect& area, const QByteArray& key,
                          const std::function<void()>& draw)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!_enabled || !device || engine->type() != QPaintEngine::Raster || device->devType() != QInternal::Image ||
        area.isEmpty() || qint64(area.width()) * area.height() > kMaxPixels) {
        draw();
        return;
    }
    // The image is written in place below: it must be this painter's own
    // buffer (not shared, so never copied on a write).
    auto& image = *static_cast<QImage*>(device);
    const QImage::Format format = image.format();
    const bool plain_32 = format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
                          format == QImage::Format_ARGB32;
    const QTransform to_device = painter.deviceTransform();
    if (!plain_32 || !image.isDetached() || image.devicePixelRatio() != 1.0 ||
        to_device.type() > QTransform::TxTranslate || !whole(to_device.dx()) || !whole(to_device.dy()) ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.hasClipping()) {
        draw();
        return;
    }
    const QRect at = area.translated(int(to_device.dx()), int(to_device.dy()));
    // The paint covers exactly the rectangle: every pixel the step may
    // touch is in the picture, and the picture is put in place whole.
    if (!image.rect().contains(at) || engine->systemClip() != QRegion(at)) {
        draw();
        return;
    }

    QByteArray full = key;
    full += '\0';
    full += QByteArray::number(int(format));
    full += ',';
    full += QByteArray::number(int(painter.renderHints()));
    full += ',';
    full += QByteArray::number(image.dotsPerMeterX());
    full += ',';
    full += QByteArray::number(image.dotsPerMeterY());

    for (auto it = _pictures.begin(); it != _pictures.end(); ++it) {
        if (it->key != full || it->under.size() != at.size() || !same_pixels(image, at, it->under))
            continue;
        const std::size_t row = std::size_t(at.width()) * 4;
        for (int y = 0; y < at.height(); ++y) {
            // The painter draws straight into these bytes; nothing of it is
            // pending, and the image holds them alone (checked above).
            auto* line = const_cast<uchar*>(image.constScanLine(at.y() + y)) + std::size_t(at.x()) * 4;
            std::memcpy(line, it->over.constScanLine(y), row);
        }
        ++_reused;
        // The newest used last: the one dropped is the one unused longest.
        std::rotate(it, it + 1, _pictures.end());
        return;
    }

    QImage under = image.copy(at);
    draw();
    if (_pictures.size() >= kMaxPictures)
        _pictures.erase(_pictures.begin());
    _pictures.push_back({std::move(full), std::move(under), image.copy(at)});
}

}  // namespace hmi::widgets
