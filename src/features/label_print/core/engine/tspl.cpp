#include "features/label_print/core/engine/tspl.h"

#include "core/pycompat.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "features/label_print/core/engine/label_spec.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace hmi::label {

namespace {

using Builder = QString (*)(const LabelRecord& el, std::int64_t dpi);

QString num(std::int64_t v)
{
    return QString::number(v);
}

// A millimetre value written as stored: an integer as its digits, a
// floating number in its shortest form with a fraction (50.0), a text as it
// stands. Anything else (null, a truth value) is no length.
QString natural(const Value& v, QStringView key)
{
    if (v.is_number() || v.is_string())
        return py_str(v);
    throw InvalidValueError(QLatin1Char('\'') + key.toString() + QStringLiteral("' is not a number: ") + py_repr(v));
}

// Text fit for a double-quoted field: a double quote becomes an apostrophe;
// line ends go, and so does ESC, which opens TSPL's immediate commands.
QString _escape(QString text)
{
    text.replace(u'"', u'\'');
    text.remove(u'\r');
    text.remove(u'\n');
    text.remove(QChar(0x1B));
    return text;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString _rot(const LabelRecord& el)
{
    return num(el.rotation());
}

struct Origin {
    std::int64_t x, y;
};

Origin origin(const LabelRecord& el, std::int64_t dpi)
{
    return {el.required_dots(u"x_mm", dpi), el.required_dots(u"y_mm", dpi)};
}

// The built-in font's magnification: the font size / 3, halves to even, at
// least 1; the same across and down, whatever the resolution.
std::int64_t font_multiplier(const LabelRecord& el)
{
    const Value size = el.get(u"font_size_mm", 4);
    const std::optional<double> mm = size.to_double();
    if (!mm)
        throw InvalidValueError(QStringLiteral("'font_size_mm' is not a number: ") + py_repr(size));
    const auto m = round_half_even_int(*mm / 3.0);
    if (!m)
        throw OverflowError(QStringLiteral("'font_size_mm' is out of range: ") + py_repr(size));
    return std::max<std::int64_t>(1, *m);
}

QString _text(const LabelRecord& el, std::int64_t dpi)
{
    const Origin o = origin(el, dpi);
    const QString rot = _rot(el);
    const QString m = num(font_multiplier(el));
    return QStringLiteral("TEXT ") + num(o.x) + u',' + num(o.y) + QStringLiteral(",\"3\",") + rot + u',' + m + u',' + m +
           u',' + quoted(_escape(el.text(u"text", u"")));
}

QString _barcode(const LabelRecord& el, std::int64_t dpi)
{
    const Origin o = origin(el, dpi);
    const QString code = el.choice(u"symbology", u"") == u"ean13" ? QStringLiteral("EAN13") : QStringLiteral("128");
    const QString height = num(el.dots(u"height_mm", 15, dpi));
    const QChar hr = el.truth(u"human_readable", true) ? u'1' : u'0';
    const QString rot = _rot(el);
    const std::int64_t narrow = el.dots_at_least_one(u"module_mm", 0.33, dpi);
    return QStringLiteral("BARCODE ") + num(o.x) + u',' + num(o.y) + u',' + quoted(code) + u',' + height + u',' + hr +
           u',' + rot + u',' + num(narrow) + u',' + num(2 * narrow) + u',' + quoted(_escape(el.text(u"data", u"")));
}

QString _qrcode(const LabelRecord& el, std::int64_t dpi)
{
    const Origin o = origin(el, dpi);
    const QString ecc = el.qr_ecc();
    const QString cell = num(el.qr_cell_size());
    const QString rot = _rot(el);
    return QStringLiteral("QRCODE ") + num(o.x) + u',' + num(o.y) + u',' + ecc + u',' + cell + QStringLiteral(",A,") +
           rot + u',' + quoted(_escape(el.text(u"data", u"")));
}

// The end corner is the start plus the separately converted size.
QString _box(const LabelRecord& el, std::int64_t dpi)
{
    const Origin o = origin(el, dpi);
    const std::int64_t w = el.dots(u"width_mm", 10, dpi);
    const std::int64_t h = el.dots(u"height_mm", 10, dpi);
    const std::int64_t t = el.dots_at_least_one(u"thickness_mm", 0.5, dpi);
    return QStringLiteral("BOX ") + num(o.x) + u',' + num(o.y) + u',' + num(o.x + w) + u',' + num(o.y + h) + u',' +
           num(t);
}

QString _line(const LabelRecord& el, std::int64_t dpi)
{
    const Origin o = origin(el, dpi);
    const std::int64_t length = el.dots(u"length_mm", 10, dpi);
    const std::int64_t t = el.dots_at_least_one(u"thickness_mm", 0.5, dpi);
    const bool vertical = el.choice(u"orientation", u"horizontal") == u"vertical";
    return QStringLiteral("BAR ") + num(o.x) + u',' + num(o.y) + u',' + num(vertical ? t : length) + u',' +
           num(vertical ? length : t);
}

constexpr std::array<ElementBuilder<Builder>, 5> BUILDERS{{
    {u"text", _text},
    {u"barcode", _barcode},
    {u"qrcode", _qrcode},
    {u"box", _box},
    {u"line", _line},
}};

// The media handling lines of each mode; an unknown mode tears off.
QStringList media_lines(const LabelRecord& spec)
{
    const std::optional<QString> mode = spec.choice(u"media_mode", u"tear");
    if (mode == u"peel")
        return {QStringLiteral("SET TEAR OFF"), QStringLiteral("SET CUTTER OFF"), QStringLiteral("SET PEEL ON")};
    if (mode == u"cutter")
        return {QStringLiteral("SET TEAR OFF"), QStringLiteral("SET PEEL OFF"), QStringLiteral("SET CUTTER ON,1")};
    if (mode == u"rewind")
        return {QStringLiteral("SET TEAR OFF"), QStringLiteral("SET PEEL OFF"), QStringLiteral("SET CUTTER OFF"),
                QStringLiteral("SET REWIND ON")};
    return {QStringLiteral("SET PEEL OFF"), QStringLiteral("SET CUTTER OFF"), QStringLiteral("SET TEAR ON")};
}

}  // namespace

QString generate_tspl(const Value& spec_value)
{
    const LabelRecord spec(spec_value, u"label");
    const std::int64_t dpi = spec.integer(u"dpi", 203);
    const QString width = natural(spec.required(u"width_mm"), u"width_mm");
    const QString height = natural(spec.required(u"height_mm"), u"height_mm");
    const QString gap = natural(spec.get(u"gap_mm", 2), u"gap_mm");
    const std::int64_t copies = spec_copies(spec);

    QStringList lines;
    lines << QStringLiteral("SIZE ") + width + QStringLiteral(" mm,") + height + QStringLiteral(" mm")
          << QStringLiteral("GAP ") + gap + QStringLiteral(" mm,0 mm");
    if (spec.truth(u"feed_offset_mm", false))
        lines << QStringLiteral("OFFSET ") + natural(spec.required(u"feed_offset_mm"), u"feed_offset_mm") +
                     QStringLiteral(" mm");
    lines << media_lines(spec) << QStringLiteral("DIRECTION 1") << QStringLiteral("CLS");
    if (const auto darkness = spec.optional_integer(u"darkness"))
        lines << QStringLiteral("DENSITY ") + num(std::clamp<std::int64_t>(*darkness, 0, 15));
    if (const auto speed = spec.optional_integer(u"speed"))
        lines << QStringLiteral("SPEED ") + num(*speed);
    for (const Value& item : spec_elements(spec)) {
        const LabelRecord el(item, u"element");
        if (const Builder build = builder_for(el, BUILDERS))
            lines << build(el, dpi);
    }
    lines << QStringLiteral("PRINT ") + num(copies) + QStringLiteral(",1");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace hmi::label
