#include "features/label_print/core/engine/zpl.h"

#include "features/label_print/core/engine/label_spec.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>

namespace hmi::label {

namespace {

using Builder = QString (*)(const LabelRecord& el, std::int64_t dpi);

QString num(std::int64_t v)
{
    return QString::number(v);
}

// The orientation letter of a rotation in degrees (rotation rule applied).
QChar rotation_letter(const LabelRecord& el)
{
    switch (el.rotation()) {
    case 90: return u'R';
    case 180: return u'I';
    case 270: return u'B';
    default: return u'N';
    }
}

// The print-mode letter of ^MM; an unknown or null mode tears off.
QChar media_letter(const LabelRecord& spec)
{
    const std::optional<QString> mode = spec.choice(u"media_mode", u"tear");
    if (mode == u"peel")
        return u'P';
    if (mode == u"cutter")
        return u'C';
    if (mode == u"rewind")
        return u'R';
    return u'T';
}

// Label data never opens a ZPL command: the caret and the tilde go.
QString _escape(QString text)
{
    text.remove(u'^');
    text.remove(u'~');
    return text;
}

QString field_origin(const LabelRecord& el, std::int64_t dpi)
{
    return QStringLiteral("^FO") + num(el.required_dots(u"x_mm", dpi)) + u',' + num(el.required_dots(u"y_mm", dpi));
}

QString _text(const LabelRecord& el, std::int64_t dpi)
{
    const QString fo = field_origin(el, dpi);
    const QString h = num(el.dots(u"font_size_mm", 4, dpi));
    const QChar r = rotation_letter(el);
    return fo + QStringLiteral("^A0") + r + u',' + h + u',' + h + QStringLiteral("^FD") +
           _escape(el.text(u"text", u"")) + QStringLiteral("^FS");
}

QString _barcode(const LabelRecord& el, std::int64_t dpi)
{
    const QString fo = field_origin(el, dpi);
    const QString h = num(el.dots(u"height_mm", 15, dpi));
    const QString module = num(el.dots_at_least_one(u"module_mm", 0.33, dpi));
    const QChar hr = el.truth(u"human_readable", true) ? u'Y' : u'N';
    const QChar r = rotation_letter(el);
    const QString data = _escape(el.text(u"data", u""));
    const QString cmd = el.choice(u"symbology", u"code128") == u"ean13"
                            ? QStringLiteral("^BE") + r + u',' + h + u',' + hr + QStringLiteral(",N")
                            : QStringLiteral("^BC") + r + u',' + h + u',' + hr + QStringLiteral(",N,N");
    return fo + QStringLiteral("^BY") + module + cmd + QStringLiteral("^FD") + data + QStringLiteral("^FS");
}

// A QR code prints upright: "rotation" is not read.
QString _qrcode(const LabelRecord& el, std::int64_t dpi)
{
    const QString fo = field_origin(el, dpi);
    const QString mag = num(el.qr_cell_size());
    const QString ecc = el.qr_ecc();
    return fo + QStringLiteral("^BQN,2,") + mag + QStringLiteral("^FD") + ecc + QStringLiteral("A,") +
           _escape(el.text(u"data", u"")) + QStringLiteral("^FS");
}

QString graphic_box(const QString& fo, std::int64_t w, std::int64_t h, std::int64_t t)
{
    return fo + QStringLiteral("^GB") + num(w) + u',' + num(h) + u',' + num(t) + QStringLiteral("^FS");
}

QString _box(const LabelRecord& el, std::int64_t dpi)
{
    const QString fo = field_origin(el, dpi);
    const std::int64_t w = el.dots(u"width_mm", 10, dpi);
    const std::int64_t h = el.dots(u"height_mm", 10, dpi);
    return graphic_box(fo, w, h, el.dots_at_least_one(u"thickness_mm", 0.5, dpi));
}

// A line is a graphic box whose short side is its thickness.
QString _line(const LabelRecord& el, std::int64_t dpi)
{
    const QString fo = field_origin(el, dpi);
    const std::int64_t length = el.dots(u"length_mm", 10, dpi);
    const std::int64_t t = el.dots_at_least_one(u"thickness_mm", 0.5, dpi);
    if (el.choice(u"orientation", u"horizontal") == u"vertical")
        return graphic_box(fo, t, length, t);
    return graphic_box(fo, length, t, t);
}

constexpr std::array<ElementBuilder<Builder>, 5> BUILDERS{{
    {u"text", _text},
    {u"barcode", _barcode},
    {u"qrcode", _qrcode},
    {u"box", _box},
    {u"line", _line},
}};

}  // namespace

QString generate_zpl(const Value& spec_value)
{
    const LabelRecord spec(spec_value, u"label");
    const std::int64_t dpi = spec.integer(u"dpi", 203);
    const std::int64_t width = spec.required_dots(u"width_mm", dpi);
    const std::int64_t height = spec.required_dots(u"height_mm", dpi);
    const std::int64_t copies = spec_copies(spec);

    QStringList lines;
    // Darkness stands ahead of ^XA, outside the label format.
    if (const auto darkness = spec.optional_integer(u"darkness"))
        lines << QStringLiteral("~SD%1").arg(std::clamp<std::int64_t>(*darkness, 0, 30), 2, 10, QLatin1Char('0'));
    lines << QStringLiteral("^XA") << QStringLiteral("^PW") + num(width) << QStringLiteral("^LL") + num(height)
          << QStringLiteral("^LH0,0") << QStringLiteral("^MM") + media_letter(spec);
    if (const auto speed = spec.optional_integer(u"speed"))
        lines << QStringLiteral("^PR") + num(*speed);
    if (spec.truth(u"feed_offset_mm", false))
        lines << QStringLiteral("^LT") + num(std::clamp<std::int64_t>(spec.dots(u"feed_offset_mm", 0, dpi), -120, 120));
    for (const Value& item : spec_elements(spec)) {
        const LabelRecord el(item, u"element");
        if (const Builder build = builder_for(el, BUILDERS))
            lines << build(el, dpi);
    }
    lines << QStringLiteral("^PQ") + num(copies) << QStringLiteral("^XZ");
    return lines.join(u'\n') + u'\n';
}

}  // namespace hmi::label
