/*
 * Converts decoded OPC UA variants to tag values and tag values back to variants of the type a
 * node expects. Reading checks the shape first, then converts each scalar while drawing on one
 * shared budget of resulting values. Writing picks between array, byte list and single value, then
 * converts each scalar with rounding and range checks. A failure gives nullopt with the reason in
 * *error when that pointer is set, and one bad element rejects the whole value. For a write,
 * builtin_type_of_data_type can supply the target type from a node's DataType id.
 */
#include "comms/opcua/opcua_value.h"

#include "core/error_log.h"

#include "core/pycompat.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace hmi::comms::opcua {

using ua::BuiltinType;
using ua::Scalar;

// ---------------------------------------------------------------------------
// DATE_TIME

std::int64_t date_time_value(const ua::DateTime& t)
{
    // The offset is the one in force at that instant, not today's, so daylight saving follows the
    // date. At one hour ahead of UTC, instant 0 becomes 3600000. If no valid local time exists,
    // the UTC count is returned unshifted.
    const std::int64_t utc_ms = t.to_unix_msecs();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::LocalTime);
    if (!local.isValid())
        return utc_ms;
    // The wall-clock reading, counted as if it were UTC.
    return utc_ms + static_cast<std::int64_t>(local.offsetFromUtc()) * 1000;
}

ua::DateTime ua_date_time(std::int64_t date_time_value)
{
    // Undoes date_time_value: the count is read as UTC just to get the date and clock fields,
    // which are then taken as local time. When clocks go back, two instants share one wall
    // reading, so a round trip cannot restore both.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(date_time_value, Qt::UTC);
    if (!wall.isValid())
        return ua::DateTime::from_unix_msecs(date_time_value);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    if (!local.isValid())
        return ua::DateTime::from_unix_msecs(date_time_value);
    return ua::DateTime::from_unix_msecs(local.toMSecsSinceEpoch());
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The tag values one variant may become, over its array and the byte lists
// of its ByteStrings: as many as one array may hold on the wire. A byte of a
// ByteString is one byte there and a whole Value here.
constexpr qsizetype MAX_VALUES = qsizetype(1) << 20;

std::nullopt_t too_many_values(QString* error)
{
    if (error)
        *error = QStringLiteral("a value of more than %1 elements and bytes in all is not supported").arg(MAX_VALUES);
    return std::nullopt;
}

// values_left is the budget left for the whole variant. Only a ByteString draws on it here,
// because to_value has already charged one value per array element.
std::optional<Value> scalar_to_value(const Scalar& s, QString* error, qsizetype& values_left)
{
    // The variant's index is used as the type number, so the alternatives of Scalar must stay in
    // the order of BuiltinType. A mismatch would make std::get throw.
    switch (static_cast<BuiltinType>(s.index())) {
    case BuiltinType::Null: return Value();
    case BuiltinType::Boolean: return Value(std::get<bool>(s));
    case BuiltinType::SByte: return Value(std::int64_t(std::get<std::int8_t>(s)));
    case BuiltinType::Byte: return Value(std::int64_t(std::get<std::uint8_t>(s)));
    case BuiltinType::Int16: return Value(std::int64_t(std::get<std::int16_t>(s)));
    case BuiltinType::UInt16: return Value(std::int64_t(std::get<std::uint16_t>(s)));
    case BuiltinType::Int32: return Value(std::int64_t(std::get<std::int32_t>(s)));
    case BuiltinType::UInt32: return Value(std::int64_t(std::get<std::uint32_t>(s)));
    case BuiltinType::Int64: return Value(std::get<std::int64_t>(s));
    case BuiltinType::UInt64: {
        const std::uint64_t u = std::get<std::uint64_t>(s);
        // Beyond the int64 range only a double can hold it (rounded).
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<double>(u));
        return Value(static_cast<std::int64_t>(u));
    }
    case BuiltinType::Float: return Value(static_cast<double>(std::get<float>(s)));
    case BuiltinType::Double: return Value(std::get<double>(s));
    case BuiltinType::String: {
        const QString& t = std::get<QString>(s);
        // A null text becomes an empty one, so a tag does not receive a null QString from a String
        // node.
        return Value(t.isNull() ? QString(QLatin1String("")) : t);
    }
    case BuiltinType::DateTime: return Value(date_time_value(std::get<ua::DateTime>(s)));
    case BuiltinType::Guid: return Value(std::get<ua::Guid>(s).to_string());
    case BuiltinType::ByteString: {
        const QByteArray& b = std::get<QByteArray>(s);
        // Checked before the list is reserved, so an oversized string costs no memory here. For an
        // array of 1000 ByteStrings, 1048576 - 1000 = 1047576 bytes remain for all of them
        // together.
        if (b.size() > values_left)
            return too_many_values(error);
        values_left -= b.size();
        List bytes;
        bytes.reserve(b.size());
        for (char c : b)
            bytes.append(Value(std::int64_t(static_cast<std::uint8_t>(c))));
        return Value(bytes);
    }
    case BuiltinType::XmlElement: return Value(QString::fromUtf8(std::get<ua::XmlElement>(s).xml));
    case BuiltinType::NodeId: return Value(std::get<ua::NodeId>(s).to_string());
    // Just the inner node id is kept; the other parts of the expanded id do not reach the tag.
    case BuiltinType::ExpandedNodeId: return Value(std::get<ua::ExpandedNodeId>(s).node_id.to_string());
    case BuiltinType::StatusCode: return Value(std::int64_t(std::get<ua::StatusCode>(s).code));
    case BuiltinType::QualifiedName: return Value(std::get<ua::QualifiedName>(s).name);
    case BuiltinType::LocalizedText: {
        const QString& t = std::get<ua::LocalizedText>(s).text;
        return Value(t.isNull() ? QString(QLatin1String("")) : t);
    }
    default:
        if (error)
            *error = QStringLiteral("values of type %1 are not supported")
                         .arg(QLatin1String(ua::builtin_type_name(static_cast<BuiltinType>(s.index()))));
        return std::nullopt;
    }
}

std::nullopt_t refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

QString holds_text(qsizetype most_elements)
{
    return most_elements == 0 ? QStringLiteral("a tag of one value")
                              : QStringLiteral("a tag of at most %1 elements").arg(most_elements);
}

// Why the variant is not of the shape the tags hold, or nothing when it is;
// told from sizes alone, before an element is converted.
std::optional<QString> shape_problem(const ua::Variant& v, qsizetype most_elements)
{
    // A negative limit such as ANY_ELEMENTS switches the shape check off; MAX_VALUES still applies
    // in to_value.
    if (most_elements < 0)
        return std::nullopt;
    if (!v.is_array) {
        const auto* bytes = std::get_if<QByteArray>(&v.scalar);
        // A ByteString reads as a list of its bytes: never one value.
        if (bytes && (most_elements == 0 || bytes->size() > most_elements))
            return QStringLiteral("a byte string of %1 bytes does not fit %2").arg(bytes->size()).arg(holds_text(most_elements));
        return std::nullopt;
    }
    const qsizetype n = qsizetype(v.array.size());
    // A scalar tag refuses even an array of one element. With a limit of 8, an array of 8 passes
    // and one of 9 is refused.
    if (most_elements == 0)
        return QStringLiteral("an array of %1 elements does not fit %2").arg(n).arg(holds_text(0));
    if (n > most_elements)
        return QStringLiteral("an array of %1 elements does not fit %2").arg(n).arg(holds_text(most_elements));
    // An array tag's elements are single values: a ByteString among them
    // would make one a list.
    if (v.type == BuiltinType::ByteString)
        return QStringLiteral("an array of byte strings does not fit %1").arg(holds_text(most_elements));
    return std::nullopt;
}

}  // namespace

std::optional<Value> to_value(const ua::Variant& v, QString* error, qsizetype most_elements)
{
    // The order matters: shape, then element count, then conversion, so a value of the wrong size
    // is refused before a List is built for it.
    if (const std::optional<QString> problem = shape_problem(v, most_elements))
        return refuse(error, *problem);
    qsizetype values_left = MAX_VALUES;
    if (!v.is_array)
        return scalar_to_value(v.scalar, error, values_left);
    if (qsizetype(v.array.size()) > values_left)
        return too_many_values(error);
    // The elements are charged up front, which leaves the ByteStrings among them only the
    // remainder.
    values_left -= qsizetype(v.array.size());
    List items;
    items.reserve(static_cast<qsizetype>(v.array.size()));
    for (const Scalar& e : v.array) {
        auto item = scalar_to_value(e, error, values_left);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return Value(items);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Lets scalar_for and ranged set the message and return the empty result in one statement.
struct Fail {
    QString* error;
    std::optional<Scalar> operator()(const QString& why) const
    {
        if (error)
            *error = why;
        return std::nullopt;
    }
};

const char* type_name(BuiltinType t)
{
    return ua::builtin_type_name(t);
}

// The integer a value stands for: bools 0/1, whole or rounded numbers, texts
// that read as numbers.
std::optional<std::int64_t> integer_of(const Value& v, bool* overflow)
{
    *overflow = false;
    if (v.is_bool())
        return v.as_bool() ? 1 : 0;
    if (v.is_int())
        return v.as_int();
    double d;
    if (v.is_float()) {
        d = v.as_float();
    } else if (v.is_string()) {
        bool int_overflow = false;
        // The text is tried as an integer first, because going through double would lose digits:
        // 9007199254740993 would become 9007199254740992.
        if (auto i = parse_py_int(v.as_string(), &int_overflow))
            return i;
        // Must come before the float attempt, which could accept the same digits as a rounded
        // double.
        if (int_overflow) {
            *overflow = true;
            return std::nullopt;
        }
        auto f = parse_py_float(v.as_string());
        if (!f)
            return std::nullopt;
        d = *f;
    } else {
        return std::nullopt;
    }
    // NaN has to be caught before rounding, where an empty result is taken as overflow; it is
    // reported as not a number instead.
    if (std::isnan(d))
        return std::nullopt;
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    auto r = round_half_even_int(d);
    if (!r)
        *overflow = true;
    return r;
}

// Null, lists and texts that do not parse give nullopt, which the Float and Double cases report as
// not a number.
std::optional<double> real_of(const Value& v)
{
    if (v.is_bool() || v.is_number())
        return v.to_double();
    if (v.is_string())
        return parse_py_float(v.as_string());
    return std::nullopt;
}

// Rounding comes before the range check. For a Byte, 255.4 becomes 255 and is accepted, while
// 255.5 becomes 256 and is refused.
template <class T>
std::optional<Scalar> ranged(const Value& v, BuiltinType t, const Fail& fail)
{
    bool overflow = false;
    const auto i = integer_of(v, &overflow);
    if (!i && !overflow)
        return fail(QStringLiteral("%1 is not a number").arg(log_quote(v)));
    // overflow has to be tested first: when it is set, i is empty and must not be dereferenced.
    if (overflow || *i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (std::numeric_limits<T>::max() <= std::numeric_limits<std::int64_t>::max() &&
         *i > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
        return fail(QStringLiteral("%1 is out of range for %2").arg(log_quote(v), QLatin1String(type_name(t))));
    // Naming the alternative by type fixes the variant's index, and with it the wire type; a plain
    // conversion might pick another integer type.
    return Scalar(std::in_place_type<T>, static_cast<T>(*i));
}

// Converts one single value, either a whole scalar write or one element of an array. A null or a
// nested list is refused here for every target type.
std::optional<Scalar> scalar_for(const Value& v, BuiltinType t, QString* error)
{
    const Fail fail{error};
    if (v.is_null())
        return fail(QStringLiteral("no value to write"));
    if (v.is_container())
        return fail(QStringLiteral("%1 is not a single value").arg(log_quote(v)));
    switch (t) {
    // Texts go through is_on because truthiness alone would not look at what the text says.
    case BuiltinType::Boolean:
        if (v.is_string())
            return Scalar(is_on(v));
        return Scalar(v.truthy());
    case BuiltinType::SByte: return ranged<std::int8_t>(v, t, fail);
    case BuiltinType::Byte: return ranged<std::uint8_t>(v, t, fail);
    case BuiltinType::Int16: return ranged<std::int16_t>(v, t, fail);
    case BuiltinType::UInt16: return ranged<std::uint16_t>(v, t, fail);
    case BuiltinType::Int32: return ranged<std::int32_t>(v, t, fail);
    case BuiltinType::UInt32: return ranged<std::uint32_t>(v, t, fail);
    case BuiltinType::Int64: return ranged<std::int64_t>(v, t, fail);
    // Cannot use ranged, whose upper bound test is made in int64. Since integer_of also yields
    // int64, the accepted range is 0 to 9223372036854775807.
    case BuiltinType::UInt64: {
        bool overflow = false;
        const auto i = integer_of(v, &overflow);
        if (!i && !overflow)
            return fail(QStringLiteral("%1 is not a number").arg(log_quote(v)));
        if (overflow || *i < 0)
            return fail(QStringLiteral("%1 is out of range for UInt64").arg(log_quote(v)));
        return Scalar(static_cast<std::uint64_t>(*i));
    }
    case BuiltinType::Float: {
        const auto d = real_of(v);
        if (!d)
            return fail(QStringLiteral("%1 is not a number").arg(log_quote(v)));
        // A finite double beyond float's range has no defined narrowing, so it is refused.
        // Infinities and NaN pass, as float can hold them.
        if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
            return fail(QStringLiteral("%1 is out of range for Float").arg(log_quote(v)));
        return Scalar(static_cast<float>(*d));
    }
    case BuiltinType::Double: {
        const auto d = real_of(v);
        if (!d)
            return fail(QStringLiteral("%1 is not a number").arg(log_quote(v)));
        return Scalar(*d);
    }
    case BuiltinType::String: return Scalar(v.to_text());
    case BuiltinType::LocalizedText: return Scalar(ua::LocalizedText{QString(), v.to_text()});
    case BuiltinType::XmlElement: return Scalar(ua::XmlElement{v.to_text().toUtf8()});
    // Only texts are converted here, as UTF-8. to_variant handles a list of byte values for a
    // single ByteString node before calling this.
    case BuiltinType::ByteString:
        if (v.is_string())
            return Scalar(v.as_string().toUtf8());
        return fail(QStringLiteral("%1 is not a list of bytes or a text").arg(log_quote(v)));
    case BuiltinType::DateTime: {
        // A text must be an ISO date and time and is not tried as a count; without an offset, Qt
        // reads it as local time. A number is a wall-clock DATE_TIME value, so it needs
        // ua_date_time to become an instant.
        if (v.is_string()) {
            QDateTime dt = QDateTime::fromString(v.as_string(), Qt::ISODateWithMs);
            if (!dt.isValid())
                return fail(QStringLiteral("%1 is not a date and time").arg(log_quote(v)));
            return Scalar(ua::DateTime::from_unix_msecs(dt.toMSecsSinceEpoch()));
        }
        bool overflow = false;
        const auto ms = integer_of(v, &overflow);
        if (!ms)
            return fail(QStringLiteral("%1 is not a date and time").arg(log_quote(v)));
        return Scalar(ua_date_time(*ms));
    }
    case BuiltinType::NodeId: {
        QString why;
        auto id = ua::NodeId::parse(v.to_text(), &why);
        if (!id)
            return fail(why);
        return Scalar(*id);
    }
    case BuiltinType::StatusCode: {
        bool overflow = false;
        const auto i = integer_of(v, &overflow);
        // An overflow leaves i empty, so the first test covers both a value that is no number and
        // one too large for int64.
        if (!i || *i < 0 || *i > 0xFFFFFFFFLL)
            return fail(QStringLiteral("%1 is not a status code").arg(log_quote(v)));
        return Scalar(ua::StatusCode{static_cast<std::uint32_t>(*i)});
    }
    default:
        return fail(QStringLiteral("nodes of type %1 cannot be written").arg(QLatin1String(type_name(t))));
    }
}

// Null here means that the value has no kind of its own to write, as with null and lists;
// to_variant then refuses it.
BuiltinType own_kind(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Bool: return BuiltinType::Boolean;
    case Value::Type::Int: return BuiltinType::Int64;
    case Value::Type::Float: return BuiltinType::Double;
    case Value::Type::String: return BuiltinType::String;
    default: return BuiltinType::Null;
    }
}

}  // namespace

std::optional<ua::Variant> to_variant(const Value& value, NodeValueType target, QString* error)
{
    // A known node type decides the shape; for an unknown one, target.is_array is ignored and the
    // value's own shape counts.
    const bool as_array = target.type != BuiltinType::Null ? target.is_array : value.is_list();
    if (!as_array && target.type == BuiltinType::ByteString && value.is_list()) {
        // Byte values, as a ByteString reads.
        QByteArray bytes;
        for (const Value& item : value.as_list()) {
            // Bytes must be exact: unlike the integer targets, nothing is rounded here, and a
            // value outside 0 to 255 rejects the whole list.
            const auto b = item.to_int_exact();
            if (!b || *b < 0 || *b > 255) {
                if (error)
                    *error = QStringLiteral("%1 is not a byte").arg(log_quote(item));
                return std::nullopt;
            }
            bytes.append(static_cast<char>(*b));
        }
        // An empty list leaves bytes null, because nothing was appended. It is replaced so that
        // the variant carries a zero-length string rather than a null one.
        if (bytes.isNull())
            bytes = QByteArray("");
        return ua::Variant::of(bytes);
    }
    if (!as_array) {
        const BuiltinType t = target.type != BuiltinType::Null ? target.type : own_kind(value);
        if (t == BuiltinType::Null) {
            if (error)
                *error = QStringLiteral("%1 cannot be written").arg(log_quote(value));
            return std::nullopt;
        }
        auto s = scalar_for(value, t, error);
        if (!s)
            return std::nullopt;
        ua::Variant v;
        v.type = t;
        v.scalar = std::move(*s);
        return v;
    }
    // An array node: a List element by element; a ByteString node also takes
    // a list of byte values as one value.
    if (!value.is_list()) {
        if (error)
            *error = QStringLiteral("%1 is not a list for an array node").arg(log_quote(value));
        return std::nullopt;
    }
    const List items = value.as_list();
    BuiltinType t = target.type;
    // The first element alone sets the type and the rest are converted to it: [1, 2.5] becomes an
    // Int64 array of 1 and 2. An empty list tells nothing, so it can be written only when the
    // node's type is known.
    if (t == BuiltinType::Null)
        t = items.empty() ? BuiltinType::Null : own_kind(items[0]);
    if (t == BuiltinType::Null) {
        if (error)
            *error = QStringLiteral("%1 cannot be written").arg(log_quote(value));
        return std::nullopt;
    }
    std::vector<Scalar> elements;
    elements.reserve(static_cast<std::size_t>(items.size()));
    for (const Value& item : items) {
        auto s = scalar_for(item, t, error);
        if (!s)
            return std::nullopt;
        elements.push_back(std::move(*s));
    }
    return ua::Variant::array_of(t, std::move(elements));
}

// Null is the answer for every id outside namespace 0 and for every non-numeric one. Used as a
// target type, it makes to_variant fall back to the value's own kind.
ua::BuiltinType builtin_type_of_data_type(const ua::NodeId& id)
{
    if (id.ns != 0 || id.kind != ua::NodeId::Kind::Numeric)
        return BuiltinType::Null;
    const std::uint32_t n = id.numeric;
    // The built-in types' own DataType nodes share their numbers.
    if (n >= 1 && n <= 22)
        return static_cast<BuiltinType>(n);
    switch (n) {
    case 288:  // IntegerId
    case 289:  // Counter
        return BuiltinType::UInt32;
    case 290:  // Duration
        return BuiltinType::Double;
    case 294:  // UtcTime
        return BuiltinType::DateTime;
    case 291:  // NumericRange
    case 295:  // LocaleId
    case 12877:  // NormalizedString
    case 12878:  // DecimalString
    case 12879:  // DurationString
    case 12880:  // TimeString
    case 12881:  // DateString
        return BuiltinType::String;
    case 311:  // ApplicationInstanceCertificate
        return BuiltinType::ByteString;
    // An enumeration value travels as an Int32, so the abstract type has a definite carrier.
    case 29:   // Enumeration
        return BuiltinType::Int32;
    default:
        return BuiltinType::Null;
    }
}

}  // namespace hmi::comms::opcua
