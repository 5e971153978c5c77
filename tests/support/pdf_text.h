// Text read back from a PDF, in a form that does not depend on the fonts the
// machine has. Where the face behind a font name has ligature glyphs, the PDF
// writer draws "fi", "ffl"... as one glyph, and the reader gives back that
// ligature's character (U+FB01 for "fi"); each is folded to its letters, as
// NFKC does for them.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace hmi::test {

QString fold_ligatures(QStringView text);

// The text of page `index` of the PDF at `path`, ligatures folded; a null
// string when the file or the page cannot be read.
QString pdf_page_text(const QString& path, int index = 0);

// The text of each page of the PDF at `path`, ligatures folded; empty when
// the file cannot be read.
QStringList pdf_page_texts(const QString& path);

// The text of every page of the PDF at `path`, one after the other with a
// space between pages, ligatures folded; a null string when the file cannot
// be read.
QString pdf_text(const QString& path);

}  // namespace hmi::test
