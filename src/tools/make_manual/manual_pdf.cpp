#include "manual_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QImage>
#include <QSaveFile>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <vector>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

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

// The fonts the manual is set in, named so that it comes out the same on
// every machine: the text's and the code's, of the DejaVu family, and for
// the few pictographs (which DejaVu lacks) Noto Color Emoji, all three of
// them brought by the install. Without names the code would take whatever
// the machine calls "monospace", and a pictograph any font that has it.
const QString TEXT_FONT = QStringLiteral("DejaVu Sans");
const QString CODE_FONT = QStringLiteral("DejaVu Sans Mono");
const QString PICTOGRAPH_FONT = QStringLiteral("Noto Color Emoji");

// Every run of code (spans and blocks, which the Markdown reader gives the
// system's fixed-pitch font) set in CODE_FONT.
void name_code_font(QTextDocument& doc)
{
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    struct Run {
        int position;
        int length;
    };
    std::vector<Run> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QStringList families = format.fontFamilies().toStringList();
            if (fragment.isValid() && (format.fontFixedPitch() || families.contains(fixed)))
                runs.push_back({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat code;
    code.setFontFamilies(QStringList{CODE_FONT, PICTOGRAPH_FONT});
    code.setFontFixedPitch(true);
    for (const Run& run : runs) {
        QTextCursor cursor(&doc);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(code);
    }
}

// The pages (from 0) the first and the last line of `block` fall on; none
// for a block without lines.
std::optional<std::pair<int, int>> block_pages(const QTextDocument& doc, const QTextBlock& block, double page_height)
{
    // Laid out up to the block first: the layout works lazily.
    const double top = doc.documentLayout()->blockBoundingRect(block).top();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return std::pair{int(std::floor((top + first.y()) / page_height)),
                     int(std::floor((top + last.y() + last.height() - 1) / page_height))};
}

// Whether `block` starts its page.
bool starts_page(const QTextDocument& doc, const QTextBlock& block, double page_height)
{
    const std::optional<std::pair<int, int>> pages = block_pages(doc, block, page_height);
    const double top = doc.documentLayout()->blockBoundingRect(block).top();
    return pages && pages->first != int(std::floor((top - 1) / page_height));
}

// A heading whose lines the page's end cuts, or that would end its page
// with the text it heads on the next, starts a new page instead, and so do
// the headings right above it (a chapter's over its first section's). The
// layout paginates line by line only, so this is decided on the document
// laid out at its page size, heading after heading (each new break moves
// what follows). A heading that starts its page already stays where it is.
void keep_headings_with_text(QTextDocument& doc, double page_height)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        const std::optional<std::pair<int, int>> heading = block_pages(doc, block, page_height);
        if (!heading)
            continue;
        int last = heading->second;
        if (const QTextBlock next = block.next(); next.isValid())
            if (const std::optional<std::pair<int, int>> text = block_pages(doc, next, page_height))
                last = std::max(last, text->first);
        if (heading->first == last || starts_page(doc, block, page_height))
            continue;
        QTextBlock first = block;
        while (first.previous().isValid() && first.previous().blockFormat().headingLevel() != 0 &&
               !starts_page(doc, first, page_height))
            first = first.previous();
        if (starts_page(doc, first, page_height))
            first = block;
        block = first;
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
        // Laid out anew from there: without it the layout keeps some of the
        // places of what follows from before the break.
        doc.markContentsDirty(block.position(), doc.characterCount() - block.position());
    }
}

}  // namespace

void write_manual_pdf(const QStringList& chapters, const QString& pdf_path, const QStringList& picture_dirs)
{
    QString markdown;
    for (const QString& chapter : chapters)
        markdown += read_chapter(chapter) + QStringLiteral("\n\n");

    QTextDocument doc;
    QFont text(TEXT_FONT, 10);
    text.setFamilies({TEXT_FONT, PICTOGRAPH_FONT});
    doc.setDefaultFont(text);
    doc.setMarkdown(markdown);
    name_code_font(doc);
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
        // Laid out anew for the writer itself, at its page size, with a
        // margin of 2 cm inside the page's own (in the document's units,
        // which the layout scales from the screen's resolution to the
        // writer's) and the page's number in it below the text; so the
        // pages checked for their headings are the ones drawn.
        const std::unique_ptr<QTextDocument> paged(doc.clone());
        paged->documentLayout()->setPaintDevice(&pdf);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double screen_dpi = screen ? std::round(screen->logicalDotsPerInchY()) : 100.0;
        const double dpi = pdf.logicalDpiY();
        const int units = int(2 / 2.54 * screen_dpi);
        QTextFrameFormat frame = paged->rootFrame()->frameFormat();
        frame.setMargin(units);
        paged->rootFrame()->setFrameFormat(frame);
        const double margin = units * dpi / screen_dpi;
        const QSizeF page(pdf.width(), pdf.height());
        paged->setPageSize(page);
        keep_headings_with_text(*paged, page.height());
        QPainter painter(&pdf);
        const QFont number_font(paged->defaultFont(), &pdf);
        const double number_y = page.height() - margin + QFontMetricsF(number_font).ascent() + 5 * dpi / 72.0;
        const int pages = paged->pageCount();
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                pdf.newPage();
            const QRectF view(0, i * page.height(), page.width(), page.height());
            painter.save();
            painter.translate(0, -view.top());
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            context.palette.setColor(QPalette::Text, Qt::black);
            paged->documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(number_font);
            const QString number = QString::number(i + 1);
            painter.drawText(QPointF(page.width() - margin - QFontMetricsF(number_font).horizontalAdvance(number),
                                     number_y),
                             number);
        }
    }
    if (!out.commit())
        throw std::runtime_error("cannot write " + pdf_path.toStdString() + ": " + out.errorString().toStdString());
}

}  // namespace hmi
