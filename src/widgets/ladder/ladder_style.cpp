/*
 * Turns element kinds, zones and rung positions into glyph letters and drag texts, reads those
 * texts back, picks the line pen for a painter and runs a drag through QDrag.
 */
#include "widgets/ladder/ladder_style.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace hmi::widgets::ladder {

using namespace Qt::Literals::StringLiterals;

QString edge_letter(QStringView op)
{
    if (op == u"OSR")
        return u"P"_s;
    if (op == u"OSF")
        return u"N"_s;
    return {};
}

QString box_glyph_text(QStringView kind)
{
    static const std::pair<QStringView, QStringView> table[] = {
        {u"COMPARE", u"A=B"}, {u"FBBIT", u".Q"}, {u"TIMER", u"TON"},
        {u"COUNTER", u"CTU"}, {u"MOTION", u"MC"}, {u"RAWST", u"ST"},
    };
    for (const auto& [k, text] : table)
        if (k == kind)
            return text.toString();
    return {};
}

QString palette_payload(QStringView kind)
{
    return MIME_PREFIX.toString() + kind.toString();
}

QString element_move_payload(QStringView zone)
{
    return ELEMENT_MOVE_PREFIX.toString() + zone.toString();
}

QString rung_payload(int position)
{
    return RUNG_MIME_PREFIX.toString() + QString::number(position);
}

std::optional<QString> payload_suffix(const QString& text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return std::nullopt;
    return text.mid(prefix.size());
}

std::optional<int> rung_payload_position(const QString& text)
{
    const auto suffix = payload_suffix(text, RUNG_MIME_PREFIX);
    if (!suffix)
        return std::nullopt;
    // Spaces around the number are dropped. "+3" and "-2" pass, "1.5" does not, and a number
    // beyond the range of int fails in toInt(); whether the position exists is left to the caller.
    const QString s = suffix->trimmed();
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    if (!whole.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool is_live_color(const QColor& color)
{
    return color == QColor(C_LIVE_ON);
}

QPen wire_pen(const QPainter& p, const QColor& color)
{
    double scale = std::abs(p.deviceTransform().m11());
    if (scale == 0.0)
        scale = 1.0;
    const int logical = is_live_color(color) ? LIVE_LINE_W : LINE_W;
    QPen pen(color);
    pen.setCosmetic(true);
    // At scale 1.5 a plain line gives floor(2.0) = 2 pixels and a live one floor(3.5) = 3; at 0.25
    // a plain line would give 0 and is raised to 1. The pen is cosmetic, so the painter does not
    // scale this width again.
    pen.setWidth(std::max(1, static_cast<int>(std::floor(scale * logical + 0.5))));
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

}  // namespace hmi::widgets::ladder

#include <QDrag>
#include <QWidget>
#include <QMimeData>

namespace hmi::widgets::ladder {

void run_drag(QWidget* source, const QString& text, const QPixmap& picture, Qt::DropAction action)
{
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setText(text);
    drag->setMimeData(mime);
    if (!picture.isNull())
        drag->setPixmap(picture);
    // Runs a nested event loop and returns when the drag has ended, so drop handlers run inside
    // this call.
    drag->exec(action);
}

}  // namespace hmi::widgets::ladder
