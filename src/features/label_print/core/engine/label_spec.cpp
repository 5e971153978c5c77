#include "features/label_print/core/engine/label_spec.h"

#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace hmi::label {

namespace {

QString quoted_name(QStringView what)
{
    return QLatin1Char('\'') + what.toString() + QLatin1Char('\'');
}

// The placeholder "{{ name }}": white space around a name of letters and
// digits of any script, underscores, spaces, full stops and hyphens, the
// name as short as possible. Compiled once; matching on a const pattern is
// safe from any thread.
const QRegularExpression& PLACEHOLDER()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(QStringLiteral(R"(\{\{\s*([\w .-]+?)\s*\}\})"),
                             QRegularExpression::UseUnicodePropertiesOption);
        r.optimize();
        return r;
    }();
    return re;
}

// `value` with every placeholder replaced from `row`, in one left-to-right
// pass. What `repl` returns is inserted as it stands: a value that holds a
// placeholder, a backslash or a dollar sign is not expanded again.
QString _substitute(const QString& value, const Value& row)
{
    const auto repl = [&row](const QRegularExpressionMatch& m) -> QString {
        if (!row.is_dict())
            throw InvalidValueError(QStringLiteral("the row of field values is not a map: ") + py_repr(row));
        const QString key = m.captured(1);
        if (const Value* v = row.as_dict().find(key))
            return py_str(*v);
        return m.captured(0);
    };
    QString out;
    qsizetype done = 0;
    auto it = PLACEHOLDER().globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(value).mid(done, m.capturedStart(0) - done);
        out += repl(m);
        done = m.capturedEnd(0);
    }
    if (done == 0)
        return value;
    out += QStringView(value).mid(done);
    return out;
}

// The element keys whose texts are filled.
const QString FILLED_KEYS[] = {QStringLiteral("text"), QStringLiteral("data")};

// A new map with the entries of `d` in their order; the values are shared.
Dict shallow_copy(const Dict& d)
{
    Dict out;
    out.reserve(d.size() + 1);
    for (const auto& [k, v] : d)
        out.set(k, v);
    return out;
}

}  // namespace

std::int64_t mm_to_dots(const Value& mm, std::int64_t dpi, QStringView what)
{
    double p = 0;
    if (mm.is_int() || mm.is_bool()) {
        const std::int64_t m = mm.is_bool() ? (mm.as_bool() ? 1 : 0) : mm.as_int();
        std::int64_t exact = 0;
        // An exact product where it fits; beyond 64 bits the result cannot
        // fit either, and the double product says so below.
        p = __builtin_mul_overflow(m, dpi, &exact) ? double(m) * double(dpi) : double(exact);
    } else if (mm.is_float()) {
        p = mm.as_float() * double(dpi);
    } else {
        throw InvalidValueError(quoted_name(what) + QStringLiteral(" is not a number: ") + py_repr(mm));
    }
    const double q = p / 25.4;
    if (const auto dots = round_half_even_int(q))
        return *dots;
    if (std::isnan(q))
        throw InvalidValueError(quoted_name(what) + QStringLiteral(" is not a number: ") + py_repr(mm));
    throw OverflowError(quoted_name(what) + QStringLiteral(" is out of range: ") + py_repr(mm));
}

std::int64_t integer_conversion(const Value& v, QStringView what)
{
    if (const auto i = py_int(v))
        return *i;
    // Only the kind of error is left to pick: a float other than NaN (an
    // infinity too), or a text whose whole number does not fit, is out of
    // range; anything else holds no whole number.
    bool overflow = false;
    if (v.is_float())
        overflow = !std::isnan(v.as_float());
    else if (v.is_string())
        parse_py_int(v.as_string(), &overflow);
    if (overflow)
        throw OverflowError(quoted_name(what) + QStringLiteral(" is out of range: ") + py_repr(v));
    throw InvalidValueError(quoted_name(what) + QStringLiteral(" is not a whole number: ") + py_repr(v));
}

Dict fill_spec(const Value& spec, const Value& row)
{
    const LabelRecord source(spec, u"label specification");
    const List list = spec_elements(source);
    Dict filled = shallow_copy(source.dict());
    List elements;
    elements.reserve(list.size());
    for (const Value& item : list) {
        if (!item.is_dict())
            throw InvalidValueError(QStringLiteral("a label element is not a map: ") + py_repr(item));
        Dict el = shallow_copy(item.as_dict());
        for (const QString& key : FILLED_KEYS) {
            const Value* v = el.find(key);
            if (v && v->is_string())
                el.set(key, _substitute(v->as_string(), row));
        }
        elements.append(std::move(el));
    }
    filled.set(QStringLiteral("elements"), std::move(elements));
    return filled;
}

// ---------------------------------------------------------------- LabelRecord

LabelRecord::LabelRecord(const Value& record, QStringView what)
{
    if (!record.is_dict())
        throw InvalidValueError(QStringLiteral("the ") + what.toString() + QStringLiteral(" is not a map: ") +
                                py_repr(record));
    d_ = record.as_dict();
}

Value LabelRecord::get(QStringView key, const Value& def) const
{
    const Value* v = d_.find(key);
    return v ? *v : def;
}

const Value& LabelRecord::required(QStringView key) const
{
    const Value* v = d_.find(key);
    if (!v)
        throw NotFoundError(key.toString());
    return *v;
}

std::int64_t LabelRecord::integer(QStringView key, std::int64_t def) const
{
    const Value* v = d_.find(key);
    return v ? integer_conversion(*v, key) : def;
}

std::optional<std::int64_t> LabelRecord::optional_integer(QStringView key) const
{
    const Value* v = d_.find(key);
    if (!v || v->is_null())
        return std::nullopt;
    return integer_conversion(*v, key);
}

bool LabelRecord::truth(QStringView key, bool def) const
{
    const Value* v = d_.find(key);
    return v ? v->truthy() : def;
}

QString LabelRecord::text(QStringView key, QStringView def) const
{
    const Value* v = d_.find(key);
    if (!v)
        return def.toString();
    if (!v->is_string())
        throw InvalidValueError(quoted_name(key) + QStringLiteral(" is not a text: ") + py_repr(*v));
    return v->as_string();
}

std::optional<QString> LabelRecord::choice(QStringView key, QStringView def) const
{
    const Value* v = d_.find(key);
    if (!v)
        return def.toString();
    if (!v->is_string())
        return std::nullopt;
    return v->as_string();
}

std::int64_t LabelRecord::dots(QStringView key, const Value& def_mm, std::int64_t dpi) const
{
    const Value* v = d_.find(key);
    return mm_to_dots(v ? *v : def_mm, dpi, key);
}

std::int64_t LabelRecord::required_dots(QStringView key, std::int64_t dpi) const
{
    return mm_to_dots(required(key), dpi, key);
}

std::int64_t LabelRecord::dots_at_least_one(QStringView key, const Value& def_mm, std::int64_t dpi) const
{
    return std::max<std::int64_t>(1, dots(key, def_mm, dpi));
}

int LabelRecord::rotation() const
{
    const std::int64_t angle = *floor_mod(integer(u"rotation", 0), std::int64_t{360});
    return angle == 90 || angle == 180 || angle == 270 ? int(angle) : 0;
}

QString LabelRecord::qr_ecc() const
{
    const QString ecc = text(u"ecc", u"M").toUpper();
    return ecc == u"L" || ecc == u"M" || ecc == u"Q" || ecc == u"H" ? ecc : QStringLiteral("M");
}

std::int64_t LabelRecord::qr_cell_size() const
{
    return std::clamp<std::int64_t>(integer(u"cell_size", 4), 1, 10);
}

List spec_elements(const LabelRecord& spec)
{
    const Value* v = spec.find(u"elements");
    if (!v)
        return List();
    if (!v->is_list())
        throw InvalidValueError(QStringLiteral("'elements' is not a list: ") + py_repr(*v));
    return v->as_list();
}

std::int64_t spec_copies(const LabelRecord& spec)
{
    return std::max<std::int64_t>(1, spec.integer(u"copies", 1));
}

}  // namespace hmi::label
