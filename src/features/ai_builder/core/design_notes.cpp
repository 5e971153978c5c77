/*
 * Tries the project's folder, then the brief's, for one fixed file name and returns the first text
 * it can read in full.
 */
#include "features/ai_builder/core/design_notes.h"

#include "core/pycompat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hmi {

namespace {

// Every line-end convention read as one line feed.
QString one_line_feed(QString text)
{
    // The pair goes first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb" and add an
    // empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

QString design_notes_for(const QString& project_path, const QString& brief_dir)
{
    const QString candidates[] = {QFileInfo(project_path).path(), brief_dir};
    for (const QString& folder : candidates) {
        // QDir takes an empty path as the current directory, which would read unrelated notes.
        if (folder.isEmpty())
            continue;
        QFile file(QDir(folder).filePath(QString::fromUtf16(DESIGN_NOTES)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        return py_strip(one_line_feed(decode_utf8_replace(bytes)));
    }
    return {};
}

}  // namespace hmi
