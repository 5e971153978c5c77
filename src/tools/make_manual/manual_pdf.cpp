#include "manual_pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QImage>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <vector>

#include <algorithm>
#include <stdexcept>

namespace hmi {

namespace {

QString read_chapter(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    return QString::fromUtf8(file.readAll());
}

// The widest a picture is drawn, in the document's units: a little less than
// the text width of the A4 page, to which the document's printing adds a
// margin of its own inside the page's 20 mm.
constexpr double PICTURE_MAX_WIDTH = 470.0;

// The image of a picture from the first folder that holds it.
QImage find_picture(const QString& name, const QStringList& dirs)
{
    for (const QString& dir : dirs) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo::exists(path)) {
            const QImage image(path);
            if (image.isNull())
                throw std::runtime_error("unreadable picture " + path.toStdString());
            return image;
        }
    }
    throw std::runtime_error("missing picture " + name.toStdString() + " (looked in " +
                             dirs.join(QStringLiteral(", ")).toStdString() + ")");
}

// Gives every picture the chapters name its image from `dirs`, drawn no
// wider than the text.
void place_pictures(QTextDocument& doc, const QStringList& dirs)
{
    struct Picture {
        int position = 0;
        int length = 0;
        QTextImageFormat format;
    };
    std::vector<Picture> pictures;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                pictures.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    for (Picture& picture : pictures) {
        const QString name = picture.format.name();
        const QImage image = find_picture(name, dirs);
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        const double width = std::min(PICTURE_MAX_WIDTH, double(image.width()));
        picture.format.setWidth(width);
        picture.format.setHeight(width * image.height() / image.width());
        QTextCursor cursor(&doc);
        cursor.setPosition(picture.position);
        cursor.setPosition(picture.position + picture.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(picture.format);
    }
}

}  // namespace

void write_manual_pdf(const QStringList& chapters, const QString& pdf_path, const QStringList& picture_dirs)
{
    QString markdown;
    for (const QString& chapter : chapters)
        markdown += read_chapter(chapter) + QStringLiteral("\n\n");

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setMarkdown(markdown);
    place_pictures(doc, picture_dirs);

    QDir().mkpath(QFileInfo(pdf_path).absolutePath());
    // The PDF writer writes to a device it is given; a save file keeps the
    // old manual whole until the new one is complete.
    QSaveFile out(pdf_path);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + pdf_path.toStdString() + ": " + out.errorString().toStdString());
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(QStringLiteral("Tornelo User Manual"));
        pdf.setCreator(QStringLiteral("Tornelo"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        doc.print(&pdf);
    }
    if (!out.commit())
        throw std::runtime_error("cannot write " + pdf_path.toStdString() + ": " + out.errorString().toStdString());
}

}  // namespace hmi
