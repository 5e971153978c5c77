#include "brief_import/brief_load.h"

#include "brief_import/brief_values.h"
#include "comms/kit/device_tags.h"
#include "core/json.h"
#include "core/pycompat.h"

#include <QDir>
#include <QFile>

namespace hmi::brief {

Value load_brief(const QString& folder)
{
    const QString path = folder + QDir::separator() + QString::fromUtf16(BRIEF_FILE);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // The byte reader skips a byte-order mark; a brief must not have one, so
    // it goes to the text reader, which refuses it (Qt's decoder drops the
    // mark, so it is put back).
    const Value doc = bytes.startsWith("\xEF\xBB\xBF")
                          ? json_parse(QStringView(QChar(0xFEFF) + QString::fromUtf8(bytes.mid(3))))
                          : json_parse(bytes);
    const Value* schema = doc.is_dict() ? doc.as_dict().find(u"schema") : nullptr;
    if (!schema || !schema->is_string() || schema->as_string() != QStringView(BRIEF_SCHEMA))
        throw BriefValueError(folder + QStringLiteral(": not a Tornelo project brief"));
    return doc;
}

QString project_folder_name(const Value& brief)
{
    const Value project = required(brief, u"project");
    const QString name = text_value(required(project, u"project_name"), u"project_name");
    return comms::identifier_runs(name);
}

}  // namespace hmi::brief
