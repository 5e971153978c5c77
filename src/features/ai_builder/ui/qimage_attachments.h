// The picture service of the builder's workspace, built on Qt's image
// classes: an attached image file decoded, scaled to the size the model is
// shown and encoded as PNG. QImage works on any thread, so the worker thread
// calls it directly.
#pragma once

#include "ai_workspace/attachment_images.h"

namespace hmi::ai_builder {

class QImageAttachments final : public ai_workspace::AttachmentImages {
public:
    std::optional<Picture> picture(const QString& path, int max_side) const override;
};

}  // namespace hmi::ai_builder
