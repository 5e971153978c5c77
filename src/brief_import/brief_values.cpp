#include "brief_import/brief_values.h"

#include "core/pycompat.h"

namespace hmi::brief {

namespace {

QString kind_name(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null: return QStringLiteral("null");
    case Value::Type::Bool: return QStringLiteral("a boolean");
    case Value::Type::Int:
    case Value::Type::Float: return QStringLiteral("a number");
    case Value::Type::String: return QStringLiteral("text");
    case Value::Type::List: return QStringLiteral("a list");
    case Value::Type::Dict: return QStringLiteral("an object");
    }
    return QString();
}

[[noreturn]] void wrong_kind(QStringView what, const char* expected, const Value& v)
{
    throw BriefValueError(QStringLiteral("%1: expected %2, found %3")
                              .arg(what.toString(), QLatin1String(expected), kind_name(v)));
}

Value get(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        wrong_kind(key, "a key of an object", rec);
    return rec.as_dict().get(key);
}

}  // namespace

BriefKeyError::BriefKeyError(const QString& key)
    : std::out_of_range(QStringLiteral("missing key '%1'").arg(key).toStdString())
{
}

BriefValueError::BriefValueError(const QString& message) : std::runtime_error(message.toStdString()) {}

Value required(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        wrong_kind(key, "a key of an object", rec);
    const Value* v = rec.as_dict().find(key);
    if (!v)
        throw BriefKeyError(key.toString());
    return *v;
}

Dict section(const Value& rec, QStringView key)
{
    const Value v = get(rec, key);
    if (!v.truthy())
        return Dict();
    if (!v.is_dict())
        wrong_kind(key, "an object", v);
    return v.as_dict();
}

Dict required_section(const Value& rec, QStringView key)
{
    const Value v = required(rec, key);
    if (!v.truthy())
        return Dict();
    if (!v.is_dict())
        wrong_kind(key, "an object", v);
    return v.as_dict();
}

List rows(const Value& rec, QStringView key)
{
    const Value v = get(rec, key);
    if (!v.truthy())
        return List();
    if (!v.is_list())
        wrong_kind(key, "a list", v);
    return v.as_list();
}

Dict row_dict(const Value& row, QStringView what)
{
    if (!row.is_dict())
        wrong_kind(what, "rows that are objects", row);
    return row.as_dict();
}

QString raw_text(const Value& rec, QStringView key)
{
    const Value v = get(rec, key);
    if (!v.truthy())
        return QString();
    if (!v.is_string())
        wrong_kind(key, "text", v);
    return v.as_string();
}

QString text(const Value& rec, QStringView key)
{
    return py_strip(raw_text(rec, key));
}

QString text_value(const Value& v, QStringView what)
{
    if (!v.truthy())
        return QString();
    if (!v.is_string())
        wrong_kind(what, "text", v);
    return py_strip(v.as_string());
}

bool switch_on(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        wrong_kind(key, "a key of an object", rec);
    const Value* v = rec.as_dict().find(key);
    return v ? v->truthy() : true;
}

}  // namespace hmi::brief
