// The picture service of the workspace: an attached image file as the PNG
// bytes shown to the model.
//
// Decoding and scaling images needs QtGui, which the workspace does not
// link; the builder window hands it a service built on QImage, and the
// workspace only asks it for one file at a time. Pure sizes live here so
// that every service scales the same way.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace hmi::ai_workspace {

// The size an image of `size` is shown at: unchanged when its longer side
// is at most `max_side`, else the longer side becomes `max_side` and the
// shorter one is scaled in proportion, rounded down.
QSize view_size(QSize size, int max_side);

class AttachmentImages {
public:
    struct Picture {
        QByteArray png;  // the image as a PNG file, at view_size
        int width = 0;   // the file's own size, before any scaling
        int height = 0;
    };

    virtual ~AttachmentImages() = default;
    // The image file at `path` encoded as PNG, scaled smoothly (bilinear,
    // aspect kept) to view_size(its size, max_side); nullopt when the file
    // cannot be read or decoded. May be called from any thread.
    virtual std::optional<Picture> picture(const QString& path, int max_side) const = 0;
};

}  // namespace hmi::ai_workspace
