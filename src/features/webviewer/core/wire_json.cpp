#include "features/webviewer/core/wire_json.h"

#include "core/json.h"
#include "core/pycompat.h"

#include <charconv>
#include <cmath>
#include <cstring>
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
    QByteArray out = json_dump_compact(value.is_dict() ? Value(wire_values(value.as_dict())) : wire_value(value));
    // The writer reserves for the worst escaping; the answer is kept (and
    // shared) while it goes out, at its own size.
    out.squeeze();
    return out;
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

// Writes what json_dump(v, -1) writes for a null, bool, int or finite real
// into `out` (room for 32) and returns its length; -1 (nothing written) for
// any other value.
int scalar_json(const Value& v, char* out)
{
    switch (v.type()) {
    case Value::Type::Null:
        std::memcpy(out, "null", 4);
        return 4;
    case Value::Type::Bool:
        if (v.as_bool()) {
            std::memcpy(out, "true", 4);
            return 4;
        }
        std::memcpy(out, "false", 5);
        return 5;
    case Value::Type::Int:
        return int(std::to_chars(out, out + 32, v.as_int()).ptr - out);
    case Value::Type::Float:
        if (!std::isfinite(v.as_float()))
            return -1;
        return int(detail::float_repr_ascii(v.as_float(), out));
    default:
        return -1;
    }
}

}  // namespace

QByteArray update_message(const QString& tag, const Value& value)
{
    QByteArray out;
    append_update_message(out, tag, value);
    return out;
}

void append_update_message(QByteArray& out, const QString& tag, const Value& value)
{
    // The one-line form of {"type": "update", "tag": tag, "value": value},
    // written without building the map: it runs once per received value.
    // A plain tag and a scalar value are written straight into one buffer;
    // anything else goes through the writer, with the same bytes.
    static constexpr char head[] = "{\"type\": \"update\", \"tag\": ";
    static constexpr char middle[] = ", \"value\": ";
    constexpr qsizetype head_size = qsizetype(sizeof head) - 1;
    constexpr qsizetype middle_size = qsizetype(sizeof middle) - 1;
    char number[32];
    const int number_size = scalar_json(value, number);
    const bool plain = plain_ascii(tag);
    if (plain && number_size >= 0) {
        // The common case in one piece: the buffer grows once and every
        // part is copied into place.
        const qsizetype start = out.size();
        out.resize(start + head_size + tag.size() + 2 + middle_size + number_size + 1);
        char* p = out.data() + start;
        std::memcpy(p, head, std::size_t(head_size));
        p += head_size;
        *p++ = '"';
        for (const QChar c : tag)
            *p++ = char(c.unicode());
        *p++ = '"';
        std::memcpy(p, middle, std::size_t(middle_size));
        p += middle_size;
        std::memcpy(p, number, std::size_t(number_size));
        p += number_size;
        *p = '}';
        return;
    }
    out.append(head, head_size);
    if (plain) {
        out += '"';
        for (const QChar c : tag)
            out += char(c.unicode());
        out += '"';
    } else {
        out += json_dump(Value(tag), -1);
    }
    out.append(middle, middle_size);
    if (number_size >= 0)
        out.append(number, number_size);
    else
        out += json_dump(wire_value(value), -1);
    out += '}';
}

UpdateParts update_parts(const QByteArray& update)
{
    // The tag is a JSON string: every quote inside it is escaped, so the
    // first ', "' after it is the one that begins "value".
    static constexpr char head[] = "{\"type\": \"update\", \"tag\": ";
    static constexpr char middle[] = ", \"value\": ";
    UpdateParts parts;
    parts.tag_begin = qsizetype(sizeof head) - 1;
    parts.tag_end = update.indexOf(middle, parts.tag_begin);
    parts.value_begin = parts.tag_end + qsizetype(sizeof middle) - 1;
    parts.value_end = update.size() - 1;
    return parts;
}

QByteArray snapshot_message(const Dict& tags)
{
    return json_dump(Value(Dict{{QStringLiteral("type"), Value(QStringLiteral("snapshot"))},
                                {QStringLiteral("tags"), Value(wire_values(tags))}}),
                     -1);
}

}  // namespace hmi::webviewer
