#include "brief_import/applied_brief.h"

#include "core/record.h"
#include "core/value.h"
#include "features/brief/core/brief_update_plan.h"

#include <QDir>
#include <QFileInfo>

namespace hmi {

QString applied_brief_folder(const QString& project_file)
{
    return str(Value(brief::applied_info(project_file)), u"brief_folder");
}

QString brief_dir_for(const QString& project_file)
{
    const QString folder = applied_brief_folder(project_file);
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(QStringLiteral("brief.json"))).isFile())
        return {};
    return folder;
}

}  // namespace hmi
