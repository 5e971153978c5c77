#include "manual_pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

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

}  // namespace

void write_manual_pdf(const QStringList& chapters, const QString& pdf_path)
{
    QString markdown;
    for (const QString& chapter : chapters)
        markdown += read_chapter(chapter) + QStringLiteral("\n\n");

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setMarkdown(markdown);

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
