// The user manual as a PDF: Markdown chapters rendered by Qt's Markdown
// reader into A4 pages with page numbers, with the pictures they name.
#pragma once

#include <QString>
#include <QStringList>

namespace hmi {

// Reads `chapters` (UTF-8 Markdown, in this order) and writes them as one
// PDF to `pdf_path`, through a temporary file renamed over it. A picture a
// chapter names (![caption](<Overview.png>)) is read from the first of
// `picture_dirs` that holds it and drawn at most the text's width. Throws
// std::runtime_error naming the file that could not be read or written, or
// the picture that is missing.
void write_manual_pdf(const QStringList& chapters, const QString& pdf_path, const QStringList& picture_dirs = {});

}  // namespace hmi
