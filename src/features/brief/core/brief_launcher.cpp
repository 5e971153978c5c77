#include "features/brief/core/brief_launcher.h"

#include "core/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace hmi {

namespace {

// %Name% references replaced by the variables' values, the names matched
// without regard to case as Windows does; an unset one stays as written.
QString expand_vars(const QString& text)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList names = env.keys();
    static const QRegularExpression ref(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = ref.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        const QStringView name = m.capturedView(1);
        QString value = m.captured(0);
        for (const QString& candidate : names) {
            if (QStringView(candidate).compare(name, Qt::CaseInsensitive) == 0) {
                value = env.value(candidate);
                break;
            }
        }
        out += value;
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace

QString page_path(std::optional<bool> compiled)
{
#ifdef TORNELO_DEV_BUILD
    const bool in_package = compiled.value_or(false);
#else
    const bool in_package = compiled.value_or(true);
#endif
    const QString folder = in_package ? application_dir()
                                      : join_path(QStringLiteral(TORNELO_SOURCE_ROOT), u"tools/Project_Brief");
    return QDir::toNativeSeparators(QFileInfo(join_path(folder, PAGE)).absoluteFilePath());
}

QString find_browser()
{
    for (const QString& entry : BROWSERS) {
        const QString path = expand_vars(QDir::toNativeSeparators(entry));
        // A relative result (a variable set to a relative folder) would be
        // looked for in the current folder.
        if (path.contains(u'%') || !QDir::isAbsolutePath(path))
            continue;
        if (QFileInfo(path).isFile())
            return path;
    }
    // Only absolute folders of the search path: a relative entry (".", or
    // an empty one) would find a program in whatever folder the user is in.
    QStringList folders;
    const QString search = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    for (const QString& folder : search.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    if (folders.isEmpty())
        return {};
    for (const QString& name : {QStringLiteral("msedge"), QStringLiteral("chrome")}) {
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (!found.isEmpty())
            return QDir::toNativeSeparators(found);
    }
    return {};
}

QString file_url(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return QString::fromLatin1(
        QUrl::fromLocalFile(resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved).toEncoded());
}

}  // namespace hmi
