/*
 * Turns the JSON values of a brief into the type a reader asks for, or throws an error that names
 * the key or list concerned. Optional values pass through get() and then given(), which settles
 * "not given" against "wrong kind" before the value is unpacked. required() and switch_on() look
 * the key up themselves, because they must tell a missing key from a null one. No state is kept
 * between calls.
 */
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
    : std::out_of_range(QStringLiteral("missing key '%1'").arg(key).toStdString()), key_(key)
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

namespace {

// The value when it is given and of the kind, null when it is not given;
// BriefValueError for a value of another kind.
Value given(const Value& v, QStringView what, Value::Type type, const char* expected)
{
    // The truth test must come before the kind test: under a text key, 0 or false reads as not
    // given, while 5 throws "expected text, found a number". In the other order an empty value of
    // another kind would be an error too.
    if (!v.truthy())
        return Value();
    if (v.type() != type)
        wrong_kind(what, expected, v);
    return v;
}

Dict object_or_empty(const Value& v, QStringView what)
{
    const Value d = given(v, what, Value::Type::Dict, "an object");
    return d.is_null() ? Dict() : d.as_dict();
}

QString text_or_empty(const Value& v, QStringView what)
{
    const Value t = given(v, what, Value::Type::String, "text");
    return t.is_null() ? QString() : t.as_string();
}

}  // namespace

Dict section(const Value& rec, QStringView key)
{
    return object_or_empty(get(rec, key), key);
}

Dict required_section(const Value& rec, QStringView key)
{
    // A key that is present but null passes required() and still gives an empty object; its
    // absence is what raises BriefKeyError.
    return object_or_empty(required(rec, key), key);
}

List rows(const Value& rec, QStringView key)
{
    const Value l = given(get(rec, key), key, Value::Type::List, "a list");
    return l.is_null() ? List() : l.as_list();
}

Dict row_dict(const Value& row, QStringView what)
{
    if (!row.is_dict())
        wrong_kind(what, "rows that are objects", row);
    return row.as_dict();
}

QString raw_text(const Value& rec, QStringView key)
{
    return text_or_empty(get(rec, key), key);
}

QString text(const Value& rec, QStringView key)
{
    return py_strip(raw_text(rec, key));
}

QString text_value(const Value& v, QStringView what)
{
    return py_strip(text_or_empty(v, what));
}

bool switch_on(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        wrong_kind(key, "a key of an object", rec);
    // find() keeps a missing key apart from a null one: without the key the switch is on, with
    // null, 0 or an empty text it is off.
    const Value* v = rec.as_dict().find(key);
    return v ? v->truthy() : true;
}

}  // namespace hmi::brief
