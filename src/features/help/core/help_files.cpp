/*
 * Picks the help paths at compile time and builds the two texts shown to the user, the guide as
 * Markdown and the About box as HTML. Nothing here reports an error: paths go out untested, and a
 * guide that cannot be read becomes a page of its own.
 */
#include "features/help/core/help_files.h"

#include "core/app_paths.h"
#include "core/user_docs.h"
#include "core/version.h"

#include <QFile>

namespace hmi {

HelpFiles default_help_files()
{
#ifdef TORNELO_SOURCE_ROOT
    const QString guide = join_path(QStringLiteral(TORNELO_SOURCE_ROOT), u"HELP.md");
#else
    const QString guide = join_path(application_dir(), u"HELP.md");
#endif
    // Initialised by position in the field order of HelpFiles; all three are QString, so a swapped
    // pair would still compile.
    return {guide, manual_path(), demo_source_dir()};
}

QString usage_guide_markdown(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // readAll returns what it got even when reading fails midway, so without this check a
        // partial guide would pass as the whole.
        if (file.error() == QFileDevice::NoError)
            return QString::fromUtf8(bytes);
    }
    return QStringLiteral("# Help file not found\n\nExpected it at:\n\n`") + path +
           QStringLiteral("`\n\nSee CHANGELOG.md / UPDATE_LOG.md in the project folder instead.");
}

QString about_text()
{
    return QStringLiteral("<h3>Tornelo Studio</h3><p>Version ") + QLatin1StringView(DEVTOOL_VERSION) +
           QStringLiteral("<br>Project file format ") + QString::number(PROJECT_FORMAT_VERSION) +
           QStringLiteral("</p>") +
           QStringLiteral("<p>A screen designer for building industrial HMI/SCADA projects \u2014 screens, "
                          "widgets, tags, alarms, recipes, reports, and data logging \u2014 and exporting "
                          "them as a standalone Runtime.</p><p>See <b>Help \u2192 Help\u2026</b> for the full "
                          "usage guide.</p>");
}

}  // namespace hmi
