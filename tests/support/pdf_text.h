// Text read back from a PDF, in a form that does not depend on the fonts the
// machine has. Where the face behind a font name has ligature glyphs, the PDF
// writer draws "fi", "ffl"... as one glyph, and the reader gives back that
// ligature's character (U+FB01 for "fi"); each is folded to its letters, as
// NFKC does for them.
#pragma once

#include <QString>
#include <QStringView>

namespace hmi::test {

QString fold_ligatures(QStringView text);

// The text of page `index` of the PDF at `path`, ligatures folded; a null
// string when the file or the page cannot be read.
QString pdf_page_text(const QString& path, int index = 0);

}  // namespace hmi::test
