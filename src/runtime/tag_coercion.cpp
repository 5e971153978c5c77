#include "runtime/tag_coercion.h"

#include "core/datetime_value.h"
#include "core/pycompat.h"
#include "project/tag_types.h"

#include <cmath>

namespace hmi {

namespace {

bool type_is(QStringView data_type, QLatin1StringView name)
{
    return data_type.compare(name, Qt::CaseInsensitive) == 0;
}

// float(raw) of the original rule: numbers as they are, bools as 0 or 1,
// texts parsed (blanks, sign, exponent, "nan", "inf"); nothing else.
std::optional<double> read_float(const Value& raw)
{
    switch (raw.type()) {
    case Value::Type::Bool: return raw.as_bool() ? 1.0 : 0.0;
    case Value::Type::Int: return double(raw.as_int());
    case Value::Type::Float: return raw.as_float();
    case Value::Type::String: return parse_py_float(raw.as_string());
    default: return std::nullopt;
    }
}

// int(float(raw)), except that a text or number that already is a whole
// number is taken exactly: a LINT beyond 2^53 keeps its last digits.
std::optional<Value> read_integer(const Value& raw)
{
    switch (raw.type()) {
    case Value::Type::Bool: return Value(std::int64_t(raw.as_bool() ? 1 : 0));
    case Value::Type::Int: return raw;
    case Value::Type::Float:
        if (auto i = float_to_int(raw.as_float()))
            return Value(*i);
        return std::nullopt;
    case Value::Type::String: {
        if (auto i = parse_py_int(raw.as_string()))
            return Value(*i);
        if (auto f = parse_py_float(raw.as_string()))
            if (auto i = float_to_int(*f))
                return Value(*i);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

TagKind tag_kind(QStringView data_type)
{
    if (type_is(data_type, QLatin1StringView("BOOL")))
        return TagKind::Bool;
    for (const char* t : {"SINT", "INT", "DINT", "LINT", "TIME"})
        if (type_is(data_type, QLatin1StringView(t)))
            return TagKind::Integer;
    if (type_is(data_type, QLatin1StringView("REAL")) || type_is(data_type, QLatin1StringView("LREAL")))
        return TagKind::Real;
    if (type_is(data_type, QLatin1StringView("DATE_TIME")))
        return TagKind::DateTime;
    return TagKind::Other;
}

std::optional<Value> coerce_tag_value(TagKind kind, const Value& raw)
{
    switch (kind) {
    case TagKind::Bool: return Value(read_bool(raw));
    case TagKind::Integer: return read_integer(raw);
    case TagKind::Real:
        if (auto f = read_float(raw))
            return Value(*f);
        return std::nullopt;
    case TagKind::DateTime: {
        std::optional<std::int64_t> ms;
        try {
            ms = datetime_value::parse(raw);
        } catch (...) {
            // A date with impossible parts, a NaN or an infinity: unreadable,
            // and not retried as a plain number.
            return std::nullopt;
        }
        if (ms)
            return Value(*ms);
        return read_integer(raw);
    }
    case TagKind::Other: return raw;
    }
    return raw;
}

std::optional<Value> coerce_tag_value(QStringView data_type, const Value& raw)
{
    return coerce_tag_value(tag_kind(data_type), raw);
}

std::optional<Value> coerce_written_value(TagKind kind, const Value& value)
{
    if (kind == TagKind::Other)
        return Value(value.to_text());
    return coerce_tag_value(kind, value);
}

Value internal_tag_default(QStringView data_type)
{
    if (type_is(data_type, QLatin1StringView("STRING")))
        return Value(QString());
    if (auto v = coerce_tag_value(data_type, Value(QStringLiteral("0"))))
        return *v;
    return Value(std::int64_t(0));
}

TagRange tag_range(QStringView data_type)
{
    TagRange r;
    r.type = data_type.toString().toUpper();
    if (r.type == u"REAL") {
        r.kind = TagRange::Kind::Real32;
        return r;
    }
    const auto range = type_range(r.type);
    if (!range || r.type == u"BOOL" || r.type == u"LREAL")
        return r;
    r.kind = TagRange::Kind::Integer;
    r.min = std::int64_t(range->first);
    r.max = std::int64_t(range->second);
    return r;
}

std::optional<QString> tag_value_range_error(const TagRange& range, const Value& native)
{
    switch (range.kind) {
    case TagRange::Kind::None: return std::nullopt;
    case TagRange::Kind::Integer:
        if (native.is_int() && (native.as_int() < range.min || native.as_int() > range.max))
            return QStringLiteral("%1 is out of range for %2 (%3..%4)")
                .arg(native.to_text(), range.type, QString::number(range.min), QString::number(range.max));
        return std::nullopt;
    case TagRange::Kind::Real32: {
        // The single-precision maximum as the tag tables write it.
        constexpr double REAL_MAX = 3.4028235e+38;
        if (native.is_float() && std::isfinite(native.as_float()) && std::fabs(native.as_float()) > REAL_MAX)
            return QStringLiteral("%1 is out of range for REAL").arg(native.to_text());
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<QString> tag_value_range_error(QStringView data_type, const Value& native)
{
    return tag_value_range_error(tag_range(data_type), native);
}

int tag_bit_width(QStringView data_type)
{
    if (type_is(data_type, QLatin1StringView("BOOL")))
        return 1;
    if (type_is(data_type, QLatin1StringView("SINT")))
        return 8;
    if (type_is(data_type, QLatin1StringView("INT")))
        return 16;
    if (type_is(data_type, QLatin1StringView("DINT")))
        return 32;
    return 64;
}

std::int64_t narrow_to_width(std::int64_t value, int width, std::int64_t reference)
{
    if (width >= 64 || width <= 0)
        return value;
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    std::uint64_t v = std::uint64_t(value) & mask;
    const bool top_bit = (v >> (width - 1)) & 1;
    if (reference < 0 && top_bit)
        v |= ~mask;
    return std::int64_t(v);
}

}  // namespace hmi
