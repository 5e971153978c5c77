/*
 * Decodes an attached picture, resizes it to what view_size gives for max_side and encodes it as
 * PNG; a file that cannot be decoded or encoded gives nullopt.
 */
#include "features/ai_builder/ui/qimage_attachments.h"

#include <QBuffer>
#include <QImage>

namespace hmi::ai_builder {

std::optional<QImageAttachments::Picture> QImageAttachments::picture(const QString& path, int max_side) const
{
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    Picture result;
    // Taken before the scaling, so the caller learns the file's own size.
    result.width = image.width();
    result.height = image.height();
    const QSize shown = ai_workspace::view_size(image.size(), max_side);
    if (shown != image.size())
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(&result.png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return result;
}

}  // namespace hmi::ai_builder
