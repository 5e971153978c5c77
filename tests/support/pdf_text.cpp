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

QString pdf_text(const QString& path)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    if (!pdf)
        return QString();
    QString text;
    for (int i = 0; i < pdf->numPages(); ++i)
        if (const std::unique_ptr<Poppler::Page> page = pdf->page(i))
            text += page->text(QRectF()) + u' ';
    return fold_ligatures(text);
}

}  // namespace hmi::test
