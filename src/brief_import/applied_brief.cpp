#include "brief_import/applied_brief.h"

#include "core/json.h"
#include "core/value.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace hmi {

QString applied_brief_folder(const QString& project_file)
{
    QFile file(QFileInfo(project_file).absoluteDir().filePath(QStringLiteral("brief_applied.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        const Value info = json_parse(file.readAll());
        if (!info.is_dict())
            return {};
        const Value folder = info.as_dict().get(u"brief_folder");
        return folder.is_string() ? folder.as_string() : QString();
    } catch (const std::exception&) {
        return {};  // not JSON: no record
    }
}

QString brief_dir_for(const QString& project_file)
{
    const QString folder = applied_brief_folder(project_file);
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(QStringLiteral("brief.json"))).isFile())
        return {};
    return folder;
}

}  // namespace hmi
