#include "support/pdf_text.h"

#include <poppler-qt6.h>

#include <memory>

namespace hmi::test {

QString fold_ligatures(QStringView text)
{
    // U+FB00..U+FB06: ff, fi, fl, ffi, ffl, long s t, st.
    static const char* const letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFB00 && u <= 0xFB06)
            out += QLatin1StringView(letters[u - 0xFB00]);
        else
            out += c;
    }
    return out;
}

QString pdf_page_text(const QString& path, int index)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    if (!pdf || index < 0 || index >= pdf->numPages())
        return QString();
    const std::unique_ptr<Poppler::Page> page = pdf->page(index);
    if (!page)
        return QString();
    return fold_ligatures(page->text(QRectF()));
}

QStringList pdf_page_texts(const QString& path)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    QStringList pages;
    if (!pdf)
        return pages;
    for (int i = 0; i < pdf->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = pdf->page(i);
        pages << (page ? fold_ligatures(page->text(QRectF())) : QString());
    }
    return pages;
}

QString pdf_text(const QString& path)
{
    const QStringList pages = pdf_page_texts(path);
    if (pages.isEmpty())
        return QString();
    return pages.join(u' ') + u' ';
}

}  // namespace hmi::test
