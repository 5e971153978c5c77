/*
 * Gathers the text names of a list of records and finds the first "(Imported)" form of a base name
 * that is not taken yet.
 */
#include "logic/bundles/bundle_names.h"

namespace hmi::bundles {

QString imported_name_suggestion(const QString& base, const QSet<QString>& taken)
{
    QString suggestion = base + QStringLiteral(" (Imported)");
    // Whether `base` itself is free is left to the caller.
    for (std::int64_t n = 2; taken.contains(suggestion); ++n)
        suggestion = base + QStringLiteral(" (Imported ") + QString::number(n) + u')';
    return suggestion;
}

QSet<QString> record_names(const List& records)
{
    QSet<QString> names;
    for (const Value& r : records) {
        const Value name = r.is_dict() ? r.as_dict().get(u"name") : Value();
        if (name.is_string())
            names.insert(name.as_string());
    }
    return names;
}

}  // namespace hmi::bundles
