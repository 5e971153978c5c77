/*
 * Pure conversions between tags, command text and reply values, with no state kept between calls.
 * For a read, the prefix and output suffix are cut off the tag to give the command; the reply then
 * goes through ascii_text() and decode_value(), and apply_output_suffix() shapes the result by the
 * suffix found at the start. A write takes a separate path that knows no output suffix.
 */
#include "comms/raw/pfeiffer_codec.h"

#include "comms/kit/driver_error.h"
#include "core/pycompat.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdio>

namespace hmi::comms::pfeiffer {

namespace {

QString printf_e(const char* format, double v)
{
    // Wide enough for both formats used here: "%.10E" gives at most 18 characters, as in
    // -1.2345678901E+308.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return QString::fromLatin1(buf);
}

}  // namespace

QString split_tag(const QString& tag)
{
    const qsizetype colon = tag.indexOf(u':');
    // Only this prefix is cut. In "LE:EXP" the text before the colon is something else, so the
    // whole stays for the suffix step.
    if (colon >= 0 && tag.left(colon).toUpper() == u"ASI")
        return tag.mid(colon + 1);
    return tag;
}

std::pair<QString, OutputSuffix> split_output_suffix(const QString& mnemonic)
{
    // The upper-cased copy serves the comparison only; the mnemonic goes back in its own letter
    // case, "Le:exp" as "Le".
    const QString upper = mnemonic.toUpper();
    const std::pair<const char*, OutputSuffix> suffixes[] = {
        {":STR", OutputSuffix::Str}, {":MANT", OutputSuffix::Mant}, {":EXP", OutputSuffix::Exp}};
    for (const auto& entry : suffixes) {
        const QLatin1StringView text(entry.first);
        if (upper.endsWith(text))
            return {mnemonic.left(mnemonic.size() - text.size()), entry.second};
    }
    return {mnemonic, OutputSuffix::None};
}

QString read_command(const QString& tag, OutputSuffix* suffix)
{
    // "ASI:LE:EXP" becomes "LE:EXP", then "LE" with Exp. Spaces are stripped only afterwards, so a
    // suffix followed by a space is not recognised.
    const auto split = split_output_suffix(split_tag(tag));
    if (suffix)
        *suffix = split.second;
    const QString command = py_strip(split.first);
    if (command.startsWith(u'?') || command.startsWith(u'!') || command.startsWith(u'='))
        return command;
    return u'?' + command;
}

QString write_command(const QString& tag, const Value& value)
{
    // The output suffix is not split off here: a ":STR" at the end would go out as part of the
    // command.
    const QString command = py_strip(split_tag(tag));
    // The value is joined without a separator, so "=X" with 5 sends "=X5". This is the only form
    // that uses the value.
    if (command.startsWith(u'='))
        return command + value.to_text();
    if (command.startsWith(u'!'))
        return command;
    if (command.startsWith(u'?'))
        throw DriverFailure(DriverErrorKind::BadAddress,
                            "cannot write a Request ('?') command -- use an '!' or '=' tag instead");
    return u'!' + command;
}

QString ascii_text(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    // One character per byte, so positions are kept. The cast matters where char is signed: a byte
    // such as 0x80 would be negative there and pass as ASCII.
    for (char c : bytes)
        out.append(static_cast<unsigned char>(c) > 0x7F ? QChar(0xFFFD) : QChar::fromLatin1(c));
    return out;
}

Value decode_value(const QString& text)
{
    // The exponent is exactly two digits, and the digits before it are a whole number with no
    // implied decimal point: "132-12R" is 132 x 10^-12, or 1.32e-10. "1-5" does not match and
    // stays text.
    static const QRegularExpression cf(QStringLiteral("\\A([0-9]+)([+-])([0-9]{2})[A-Za-z]?\\z"));
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString stripped = py_strip(text);
    if (const QRegularExpressionMatch m = cf.match(stripped); m.hasMatch()) {
        const double mantissa = m.captured(1).toDouble();
        const int exponent = m.captured(3).toInt() * (m.captured(2) == u"-" ? -1 : 1);
        return Value(mantissa * std::pow(10.0, exponent));
    }
    if (integer.match(stripped).hasMatch()) {
        bool ok = false;
        const qlonglong n = stripped.toLongLong(&ok);
        if (ok)
            return Value(n);
        // Wider than 64 bits: the text stands.
    }
    return Value(stripped);
}

std::pair<double, int> mantissa_exponent(double value)
{
    if (value == 0.0)
        return {0.0, 0};
    // Going through the printed form keeps the two parts consistent when rounding carries:
    // 9.99999999999 prints as 1.0000000000E+01 and gives 1 and 1. The mantissa is thereby rounded
    // to ten decimals.
    const QString text = printf_e("%.10E", value);
    const qsizetype e = text.indexOf(u'E');
    if (e < 0)  // an infinity or NaN has no exponent
        return {value, 0};
    return {text.left(e).toDouble(), text.mid(e + 1).toInt()};
}

QString format_as_string(const Value& value)
{
    // 1.32e-10 becomes "1.32E-10"; an integer keeps its plain digits.
    if (value.is_float())
        return printf_e("%.2E", value.as_float());
    return value.to_text();
}

Value apply_output_suffix(const Value& value, OutputSuffix suffix)
{
    if (value.is_null() || suffix == OutputSuffix::None)
        return value;
    const bool number = value.is_int() || value.is_float();
    if (suffix == OutputSuffix::Str)
        return number ? Value(format_as_string(value)) : value;
    // Text has no mantissa or exponent, so the result is null, while ":STR" above passes text
    // through unchanged.
    if (!number)
        return {};
    const auto [mantissa, exponent] = mantissa_exponent(value.is_int() ? double(value.as_int()) : value.as_float());
    return suffix == OutputSuffix::Mant ? Value(mantissa) : Value(double(exponent));
}

}  // namespace hmi::comms::pfeiffer
