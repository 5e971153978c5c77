// The user manual as a PDF: Markdown chapters rendered by Qt's Markdown
// reader into A4 pages with page numbers.
#pragma once

#include <QString>
#include <QStringList>

namespace hmi {

// Reads `chapters` (UTF-8 Markdown, in this order) and writes them as one
// PDF to `pdf_path`, through a temporary file renamed over it. Throws
// std::runtime_error naming the file that could not be read or written.
void write_manual_pdf(const QStringList& chapters, const QString& pdf_path);

}  // namespace hmi
