/*
 * Builds the map from tag name to declared type, from a tag list or a plain dictionary, and
 * answers lookups on it. Both builders pass types through known_type, so declared_type sees them
 * already normalized.
 */
#include "logic/codegen/known_tags.h"

#include "logic/codegen/st_names.h"
#include "project/tag_database.h"

namespace hmi::logic::codegen {

namespace {

bool is_type(const QString& type, QLatin1StringView name)
{
    return type.compare(name, Qt::CaseInsensitive) == 0;
}

// A tag's data type as a routine declares it.
QString known_type(QString type)
{
    if (type.isEmpty())
        return QStringLiteral("BOOL");
    if (is_type(type, QLatin1StringView("SINT")))
        return QStringLiteral("INT");
    // Any letter case, such as "Udt", becomes "UDT" here because declared_type compares with
    // exactly that spelling.
    if (is_type(type, QLatin1StringView("UDT")))
        return QStringLiteral("UDT");
    return type;
}

}  // namespace

KnownTags known_tags_from(const List& tags)
{
    KnownTags known;
    for (const Value& rec : tags) {
        const QString name = tag::name(rec);
        if (name.isEmpty())
            continue;
        known[name] = known_type(tag::data_type(rec));
    }
    return known;
}

KnownTags known_tags_from(const Dict& types)
{
    KnownTags known;
    known.reserve(types.size());
    for (const auto& [name, type] : types) {
        if (name.isEmpty())
            continue;
        known[name] = known_type(type.is_string() ? type.as_string() : QString());
    }
    return known;
}

QString declared_type(const KnownTags& known_tags, const QString& name, QStringView fallback)
{
    // A tag listed without a type is already stored as BOOL, so the fallback reaches only names
    // absent from the map.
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
