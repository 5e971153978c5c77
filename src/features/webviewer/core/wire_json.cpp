#include "features/webviewer/core/wire_json.h"

#include "core/json.h"
#include "core/pycompat.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hmi::webviewer {

namespace {

bool is_special(const Value& v)
{
    return v.is_float() && !std::isfinite(v.as_float());
}

QString special_text(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    return x > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
}

// True when something inside needs replacing (bounded by the writer's own
// nesting: a value that holds itself is left to the writer to refuse).
bool needs_sanitizing(const Value& v, int depth)
{
    if (depth > 1000)
        return false;
    if (is_special(v))
        return true;
    if (v.is_list()) {
        for (const Value& item : v.as_list())
            if (needs_sanitizing(item, depth + 1))
                return true;
    } else if (v.is_dict()) {
        for (const auto& entry : v.as_dict())
            if (needs_sanitizing(entry.second, depth + 1))
                return true;
    }
    return false;
}

Value sanitized(const Value& v, int depth)
{
    if (is_special(v))
        return Value(special_text(v.as_float()));
    if (depth > 1000 || !needs_sanitizing(v, depth))
        return v;
    if (v.is_list()) {
        List out;
        out.reserve(v.as_list().size());
        for (const Value& item : v.as_list())
            out.append(sanitized(item, depth + 1));
        return Value(std::move(out));
    }
    Dict out;
    out.reserve(v.as_dict().size());
    for (const auto& entry : v.as_dict())
        out.set(entry.first, sanitized(entry.second, depth + 1));
    return Value(std::move(out));
}

}  // namespace

Value sanitize(const Value& value)
{
    return sanitized(value, 0);
}

Value wire_value(const Value& value)
{
    Value clean = sanitize(value);
    if (clean.is_container()) {
        try {
            (void)json_dump(clean, -1);
        } catch (const std::exception&) {
            clean = Value(value.to_text());
        }
    }
    return clean;
}

Dict wire_values(const Dict& tags)
{
    Dict clean;
    clean.reserve(tags.size());
    for (const auto& entry : tags)
        clean.set(entry.first, wire_value(entry.second));
    return clean;
}

QByteArray http_json(const Value& value)
{
    return json_dump_compact(value.is_dict() ? Value(wire_values(value.as_dict())) : wire_value(value));
}

namespace {

// A string that the one-line writer copies as it stands: printable ASCII
// without a quote or backslash (most tag names).
bool plain_ascii(const QString& s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7F || u == '"' || u == '\\')
            return false;
    }
    return true;
}

// Appends what json_dump(v, -1) writes for a null, bool, int or finite real
// and returns true; false (nothing written) for any other value.
bool append_scalar(QByteArray& out, const Value& v)
{
    char digits[32];
    switch (v.type()) {
    case Value::Type::Null:
        out += "null";
        return true;
    case Value::Type::Bool:
        out += v.as_bool() ? "true" : "false";
        return true;
    case Value::Type::Int:
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v.as_int()).ptr - digits);
        return true;
    case Value::Type::Float:
        if (!std::isfinite(v.as_float()))
            return false;
        out.append(digits, qsizetype(detail::float_repr_ascii(v.as_float(), digits)));
        return true;
    default:
        return false;
    }
}

}  // namespace

QByteArray update_message(const QString& tag, const Value& value)
{
    // The one-line form of {"type": "update", "tag": tag, "value": value},
    // written without building the map: it runs once per received value.
    // A plain tag and a scalar value are written straight into one buffer;
    // anything else goes through the writer, with the same bytes.
    static constexpr char head[] = "{\"type\": \"update\", \"tag\": ";
    static constexpr char middle[] = ", \"value\": ";
    QByteArray out;
    out.reserve(qsizetype(sizeof head + sizeof middle) + tag.size() + 40);
    out.append(head, qsizetype(sizeof head) - 1);
    if (plain_ascii(tag)) {
        out += '"';
        for (const QChar c : tag)
            out += char(c.unicode());
        out += '"';
    } else {
        out += json_dump(Value(tag), -1);
    }
    out.append(middle, qsizetype(sizeof middle) - 1);
    if (!append_scalar(out, value))
        out += json_dump(wire_value(value), -1);
    out += '}';
    return out;
}

QByteArray snapshot_message(const Dict& tags)
{
    return json_dump(Value(Dict{{QStringLiteral("type"), Value(QStringLiteral("snapshot"))},
                                {QStringLiteral("tags"), Value(wire_values(tags))}}),
                     -1);
}

}  // namespace hmi::webviewer
