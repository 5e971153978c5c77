#include "logic/codegen/known_tags.h"

#include "logic/codegen/st_names.h"
#include "project/tag_database.h"

namespace hmi::logic::codegen {

namespace {

bool is_type(const QString& type, QLatin1StringView name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

}  // namespace

KnownTags known_tags_from(const List& tags)
{
    KnownTags known;
    for (const Value& rec : tags) {
        const QString name = tag::name(rec);
        if (name.isEmpty())
            continue;
        QString type = tag::data_type(rec);
        if (type.isEmpty())
            type = QStringLiteral("BOOL");
        else if (is_type(type, QLatin1StringView("SINT")))
            type = QStringLiteral("INT");
        else if (is_type(type, QLatin1StringView("UDT")))
            type = QStringLiteral("UDT");
        known[name] = type;
    }
    return known;
}

QString declared_type(const KnownTags& known_tags, const QString& name, QStringView fallback)
{
    const QString* type = known_tags.find(name);
    if (!type)
        return fallback.toString();
    if (*type == u"UDT")
        throw CodegenError(QStringLiteral("Tag '%1' is a UDT instance, which a routine cannot "
                                          "declare as a whole: use its members instead.")
                               .arg(single_line(name))
                               .toStdString());
    return *type;
}

}  // namespace hmi::logic::codegen
