// The brief folder the screen tests work on (tests/data/ai_workspace/brief)
// and a picture service that reads what the tests need of a PNG file without
// QtGui: its size from the header, its bytes unchanged when they need no
// scaling. Anything that is not a PNG file cannot be read.
#pragma once

#include "ai_workspace/attachment_images.h"
#include "brief_import/brief_load.h"

#include <QFile>

#include <memory>

namespace hmi::ai_workspace::test {

inline QString brief_folder()
{
    return QStringLiteral(TORNELO_TEST_DATA_DIR "/ai_workspace/brief");
}

inline Dict filler_brief()
{
    return brief::load_brief(brief_folder()).as_dict();
}

class PngHeaderImages : public AttachmentImages {
public:
    mutable QStringList opened;

    std::optional<Picture> picture(const QString& path, int max_side) const override
    {
        opened.append(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.size() < 24)
            return std::nullopt;
        const auto be32 = [&](int at) {
            return (static_cast<quint8>(bytes[at]) << 24) | (static_cast<quint8>(bytes[at + 1]) << 16)
                   | (static_cast<quint8>(bytes[at + 2]) << 8) | static_cast<quint8>(bytes[at + 3]);
        };
        const QSize size(be32(16), be32(20));
        const QSize shown = view_size(size, max_side);
        Picture p;
        p.width = size.width();
        p.height = size.height();
        p.png = shown == size ? bytes
                              : QByteArray("scaled ") + QByteArray::number(shown.width()) + 'x'
                                    + QByteArray::number(shown.height());
        return p;
    }
};

}  // namespace hmi::ai_workspace::test
