/*
 * Reads the JSON record beside a project file and narrows it in three steps, from the whole record
 * to the brief folder it names to that folder only while it still holds a brief, giving an empty
 * result where a step fails.
 */
#include "brief_import/applied_brief.h"

#include "core/json.h"
#include "core/record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace hmi {

Dict applied_brief_record(const QString& project_file)
{
    QFile file(QFileInfo(project_file).absoluteDir().filePath(QString::fromUtf16(APPLIED_BRIEF_FILE)));
    if (!file.open(QIODevice::ReadOnly))
        return Dict();
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself, so a read that broke off midway shows only here, and its
    // partial bytes are dropped.
    if (file.error() != QFileDevice::NoError)
        return Dict();
    try {
        const Value record = json_parse(bytes);
        return record.is_dict() ? record.as_dict() : Dict();
    } catch (const std::exception&) {
        return Dict();
    }
}

QString applied_brief_folder(const QString& project_file)
{
    return str(Value(applied_brief_record(project_file)), u"brief_folder");
}

QString brief_dir_for(const QString& project_file)
{
    const QString folder = applied_brief_folder(project_file);
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(QStringLiteral("brief.json"))).isFile())
        return {};
    return folder;
}

}  // namespace hmi
