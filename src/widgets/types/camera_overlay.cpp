#include "widgets/types/camera_overlay.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "vision/symbols.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

const QColor OCR_REGION_COLOUR(QStringLiteral("#b06cff"));
const QColor COUNT_REGION_COLOUR(QStringLiteral("#ffd23f"));
const QColor COUNTED_COLOUR(QStringLiteral("#39d353"));
const QColor DISTANCE_COLOUR(QStringLiteral("#ff6bd6"));
const QColor CODE_COLOUR(QStringLiteral("#00d4ff"));
const QColor TEACH_COLOUR(QStringLiteral("#f0a020"));
const QColor READOUT_TEXT_COLOUR(QStringLiteral("#f0f0f0"));
const QColor DISTANCE_LABEL_BG(0, 0, 0, 170);
const QColor READOUT_BG(0, 0, 0, 150);

constexpr int OCR_PREVIEW_CHARS = 40;

void outline_pen(QPainter& p, const QColor& colour, Qt::PenStyle style = Qt::SolidLine)
{
    p.setPen(QPen(colour, 2, style));
    p.setBrush(Qt::NoBrush);
}

QString mark(bool on)
{
    return on ? QStringLiteral("\u2713") : QStringLiteral("\u2717");
}

int int_of(const Dict& d, QStringView key, int def)
{
    const Value* v = d.find(key);
    const std::optional<double> n = v ? v->to_double() : std::nullopt;
    return n ? vision::pixel_int(*n) : def;
}

}  // namespace

QPoint OverlayMapping::point(double px, double py) const
{
    return {vision::pixel_int(x + px * scale_x), vision::pixel_int(y + py * scale_y)};
}

QRect OverlayMapping::box(double bx, double by, double bw, double bh) const
{
    return {vision::pixel_int(x + bx * scale_x), vision::pixel_int(y + by * scale_y), std::max(1, vision::pixel_int(bw * scale_x)),
            std::max(1, vision::pixel_int(bh * scale_y))};
}

QStringList vision_readout_lines(const vision::VisionResult& r)
{
    QStringList lines;
    if (r.count)
        lines << QStringLiteral("Count: %1").arg(*r.count);
    else if (r.count_error && !r.count_error->isEmpty())
        lines << QStringLiteral("Count: ") + *r.count_error;
    if (r.distance_mm)
        lines << QStringLiteral("Distance: ") + format_fixed(*r.distance_mm, 2) + QStringLiteral(" mm");
    else if (r.distance_error && !r.distance_error->isEmpty())
        lines << QStringLiteral("Distance: ") + *r.distance_error;
    if (r.coverage)
        lines << r.color_name.value_or(QString()) + QStringLiteral(": ") + format_fixed(*r.coverage, 0) +
                     QStringLiteral("% ") + mark(r.match.value_or(false));
    if (r.teach_regions && !r.teach_regions->empty())
        lines << QStringLiteral("Teach [") + r.teach_program_name.value_or(QString()) + QStringLiteral("]: ") +
                     format_fixed(r.teach_overall_score.value_or(0.0), 0) + QStringLiteral("% ") +
                     mark(r.teach_overall_match.value_or(false));
    if (r.ocr_text) {
        QString shown = *r.ocr_text;
        if (shown.size() > OCR_PREVIEW_CHARS)
            shown = shown.left(OCR_PREVIEW_CHARS) + QStringLiteral("\u2026");
        QString line = QStringLiteral("OCR: ") + (shown.isEmpty() ? QStringLiteral("(no text)") : shown);
        if (r.ocr_match)
            line += QStringLiteral("  ") + mark(*r.ocr_match);
        lines << line;
    } else if (r.ocr_error && !r.ocr_error->isEmpty()) {
        lines << QStringLiteral("OCR: ") + *r.ocr_error;
    }
    if (r.barcodes && !r.barcodes->empty()) {
        const auto n = static_cast<int>(r.barcodes->size());
        QStringList preview;
        for (int i = 0; i < std::min(2, n); ++i)
            preview << (*r.barcodes)[static_cast<std::size_t>(i)].type + u':' +
                           (*r.barcodes)[static_cast<std::size_t>(i)].data;
        QString line = QStringLiteral("Codes (%1): ").arg(n) + preview.join(QStringLiteral(", "));
        if (n > 2)
            line += QStringLiteral(" (+%1 more)").arg(n - 2);
        lines << line;
    } else if (r.barcodes) {
        lines << QStringLiteral("Codes: none");
    } else if (r.barcode_error && !r.barcode_error->isEmpty()) {
        lines << QStringLiteral("Barcode: ") + *r.barcode_error;
    }
    return lines;
}

void draw_vision_overlay(QPainter& p, const OverlayRegions& g, const vision::VisionResult* r,
                         const OverlayMapping& m)
{
    if (g.ocr_enabled && g.ocr_w > 0 && g.ocr_h > 0) {
        outline_pen(p, OCR_REGION_COLOUR, Qt::DashDotLine);
        p.drawRect(m.box(g.ocr_x, g.ocr_y, g.ocr_w, g.ocr_h));
    }
    if (g.count_enabled && g.count_w > 0 && g.count_h > 0) {
        outline_pen(p, COUNT_REGION_COLOUR, Qt::DashDotLine);
        p.drawRect(m.box(g.count_x, g.count_y, g.count_w, g.count_h));
    }
    if (r == nullptr || r->empty())
        return;
    if (r->boxes && !r->boxes->empty()) {
        outline_pen(p, COUNTED_COLOUR);
        for (const vision::PixelBox& b : *r->boxes)
            p.drawRect(m.box(b));
    }
    if (r->distance_mm && r->distance_box_a && r->distance_box_b) {
        outline_pen(p, DISTANCE_COLOUR);
        p.drawRect(m.box(*r->distance_box_a));
        p.drawRect(m.box(*r->distance_box_b));
        const auto [ax, ay] = vision::box_center(*r->distance_box_a);
        const auto [bx, by] = vision::box_center(*r->distance_box_b);
        const QPoint p1 = m.point(ax, ay);
        const QPoint p2 = m.point(bx, by);
        p.drawLine(p1, p2);
        const int mid_x = static_cast<int>(std::floor((p1.x() + p2.x()) / 2.0));
        const int mid_y = static_cast<int>(std::floor((p1.y() + p2.y()) / 2.0));
        const QString label = format_fixed(*r->distance_mm, 2) + QStringLiteral(" mm");
        const QFontMetrics fm = p.fontMetrics();
        const int tw = fm.horizontalAdvance(label);
        const int th = fm.height();
        const QRect bg(mid_x - static_cast<int>(std::floor(tw / 2.0)) - 3, mid_y - th - 4, tw + 6, th + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(DISTANCE_LABEL_BG);
        p.drawRect(bg);
        p.setPen(QPen(DISTANCE_COLOUR, 1));
        p.drawText(bg, Qt::AlignCenter, label);
    }
    if (r->barcodes && !r->barcodes->empty()) {
        outline_pen(p, CODE_COLOUR);
        for (const vision::CodeReading& c : *r->barcodes)
            p.drawRect(m.box(c.box));
    }
    if (r->teach_regions && !r->teach_regions->empty()) {
        for (const Value& region : *r->teach_regions) {
            const Dict d = region.is_dict() ? region.as_dict() : Dict();
            const bool matched = flag(region, u"match");
            outline_pen(p, TEACH_COLOUR, matched ? Qt::SolidLine : Qt::DashLine);
            const int left = int_of(d, u"found_x", int_of(d, u"x", 0));
            const int top = int_of(d, u"found_y", int_of(d, u"y", 0));
            p.drawRect(m.box(left, top, num(region, u"w"), num(region, u"h")));
        }
    }
    const QStringList lines = vision_readout_lines(*r);
    if (lines.isEmpty())
        return;
    const QString text = lines.join(u'\n');
    QRect box = p.fontMetrics().boundingRect(QRect(0, 0, 300, 200), Qt::AlignLeft, text);
    box.adjust(-3, -3, 3, 3);
    box.moveTopLeft(QPoint(m.x + 4, m.y + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(READOUT_BG);
    p.drawRect(box);
    p.setPen(QPen(READOUT_TEXT_COLOUR, 1));
    p.drawText(box.adjusted(3, 3, -3, -3), Qt::AlignLeft, text);
}

}  // namespace hmi::widgets
