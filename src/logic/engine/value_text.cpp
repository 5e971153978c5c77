/*
 * Renders a runtime value or a tag value as one line of text for people to read. Each _fmt_value
 * overload starts a recursive append function at depth 0, which writes into a single growing
 * string and passes depth + 1 to its elements. Both families share fmt_real and close_array, so
 * numbers and shortened arrays look alike whichever side a value comes from. Texts are written
 * without quotes, so the result cannot be parsed back reliably.
 */
#include "logic/engine/value_text.h"

#include "core/pycompat.h"

#include <cmath>

namespace hmi::logic {

namespace {

// Deeper than this a value shows "..." (runtime values are kept free of
// cycles; this only bounds the recursion).
constexpr int MAX_DEPTH = kMaxValueDepth;

QString fmt_real(double x)
{
    if (std::isnan(x))
        return QStringLiteral("nan");
    // Three decimals would show such a small number as 0.000, so it gets an exponent instead. Zero
    // itself is left to the fixed form.
    if (x != 0.0 && std::fabs(x) < 0.001)
        return format_exp(x, 3);
    QString text = format_fixed(x, 3);
    if (!std::isfinite(x))
        return text;
    // Trailing zeros go first, then a bare point: 2.5 becomes "2.500" and then "2.5", while 1000.0
    // becomes "1000.000", "1000." and then "1000". The point stops the loop before it reaches
    // zeros of the whole part.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u'0')
        --end;
    if (end > 0 && text[end - 1] == u'.')
        --end;
    text.truncate(end);
    return text;
}

// Appends ", … (N total)" when the element count passes the limit.
void close_array(QString& out, qsizetype total)
{
    // Takes the full element count, not the number shown. An array exactly at the limit was shown
    // whole and closes with the bracket alone.
    if (total > FMT_ARRAY_LIMIT)
        out += QStringLiteral(", \u2026 (") + QString::number(total) + QStringLiteral(" total)");
    out += u']';
}

// Declared ahead because arrays and blocks call back into it for their elements.
void append_st(QString& out, const StValue& v, int depth);

void append_array(QString& out, const std::vector<StValue>& items, int depth)
{
    out += u'[';
    // The limit applies at each nesting level separately, so an array of arrays can still give a
    // long text.
    const std::size_t shown = std::min<std::size_t>(items.size(), FMT_ARRAY_LIMIT);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i)
            out += QStringLiteral(", ");
        append_st(out, items[i], depth + 1);
    }
    close_array(out, qsizetype(items.size()));
}

void append_block(QString& out, const FbInstance& block, int depth)
{
    out += block.type_name();
    out += u'(';
    // A user block's variables live in its own scope: it has no public
    // members of its own.
    if (block.origin() == FbInstance::Origin::Builtin) {
        bool first = true;
        for (int i = 0; i < block.member_count(); ++i) {
            // Absent members are passed over before their name or value is asked for.
            if (!block.has_member(i))
                continue;
            const QString name = block.member_name(i);
            // Members whose name starts with an underscore are left out of the text.
            if (name.startsWith(u'_'))
                continue;
            // A flag decides on the separator, not the index, because skipped members would
            // otherwise leave a leading comma.
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += name;
            out += u'=';
            append_st(out, block.member(i), depth + 1);
        }
    }
    out += u')';
}

void append_st(QString& out, const StValue& v, int depth)
{
    // The outermost value has depth 0, so a value at exactly MAX_DEPTH is still written and the
    // next level down becomes "...".
    if (depth > MAX_DEPTH) {
        out += QStringLiteral("...");
        return;
    }
    switch (v.kind()) {
    case ValueKind::Absent: out += QStringLiteral("None"); return;
    case ValueKind::Bool: out += v.as_bool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); return;
    case ValueKind::Int: out += QString::number(v.as_int()); return;
    case ValueKind::Real: out += fmt_real(v.as_real()); return;
    case ValueKind::String: out += v.as_string(); return;
    case ValueKind::Array: append_array(out, v.as_array().items, depth); return;
    case ValueKind::Struct: {
        const StructValue& s = v.as_struct();
        out += u'{';
        const std::vector<QString>& names = s.layout->names();
        // Stops at the shorter of names and values, so a mismatch between them never reads past
        // either end.
        for (std::size_t i = 0; i < names.size() && i < s.values.size(); ++i) {
            if (i)
                out += QStringLiteral(", ");
            out += names[i];
            out += u'=';
            append_st(out, s.values[i], depth + 1);
        }
        out += u'}';
        return;
    }
    case ValueKind::Block: append_block(out, v.as_block(), depth); return;
    }
}

// The tag-side twin of append_st; a change of format in one needs the same change in the other to
// keep their texts alike.
void append_value(QString& out, const Value& v, int depth)
{
    if (depth > MAX_DEPTH) {
        out += QStringLiteral("...");
        return;
    }
    switch (v.type()) {
    case Value::Type::Bool: out += v.as_bool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); return;
    case Value::Type::Float: out += fmt_real(v.as_float()); return;
    case Value::Type::List: {
        const List list = v.as_list();
        out += u'[';
        const qsizetype shown = std::min<qsizetype>(list.size(), FMT_ARRAY_LIMIT);
        for (qsizetype i = 0; i < shown; ++i) {
            if (i)
                out += QStringLiteral(", ");
            append_value(out, list[i], depth + 1);
        }
        close_array(out, list.size());
        return;
    }
    case Value::Type::Dict: {
        out += u'{';
        bool first = true;
        for (const auto& [name, member] : v.as_dict()) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            out += name;
            out += u'=';
            append_value(out, member, depth + 1);
        }
        out += u'}';
        return;
    }
    case Value::Type::Null:
    case Value::Type::Int:
    case Value::Type::String: out += v.to_text(); return;
    }
}

}  // namespace

QString _fmt_value(const StValue& value)
{
    // The common scalars without building a text piece by piece.
    switch (value.kind()) {
    // These shortcuts must give the same text as the matching cases of append_st, which still
    // formats such scalars inside arrays, structures and blocks.
    case ValueKind::Bool: return value.as_bool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ValueKind::Int: return QString::number(value.as_int());
    case ValueKind::Real: return fmt_real(value.as_real());
    case ValueKind::String: return value.as_string();
    default: break;
    }
    QString out;
    append_st(out, value, 0);
    return out;
}

QString _fmt_value(const Value& value)
{
    QString out;
    append_value(out, value, 0);
    return out;
}

}  // namespace hmi::logic
