/*
 * Draws the ladder symbols as fractions of a given box, so the same routines serve palette icons
 * and rung widgets. make_element_icon picks a routine by kind and paints on a pixmap;
 * SymbolWidget::paintEvent picks the colour and leaves the shape to the subclass's draw. The
 * contact and coil routines learn of the live state from that colour alone, and lay the live fill
 * down first so that the strokes stay visible on top.
 */
#include "widgets/ladder/ladder_glyphs.h"

#include "logic/ladder/rung_model.h"
#include "widgets/ladder/ladder_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace hmi::widgets::ladder {

namespace lad = hmi::logic::ladder;

namespace {

// Cuts to whole pixels for the integer drawLine calls: in a box 34 wide, contact bars at 12.24 and
// 21.76 land on x = 12 and 21.
int trunc(double v)
{
    return static_cast<int>(v);
}

QFont letter_font(double h, double factor)
{
    QFont font(QStringLiteral("Consolas"));
    font.setBold(true);
    // A 22 px symbol gives 0.32 * 22 = 7.04, so 7 points. The floor of 6 keeps letters in small
    // boxes readable and the size positive, as setPointSize requires.
    font.setPointSize(std::max(6, trunc(factor * h)));
    return font;
}

// The letter of an edge contact or a latch/unlatch coil, centred between
// the bars in a 16 px box on the wire.
void draw_letter(QPainter& p, double h, double x1, double x2, double cy, const QString& letter, const QColor& color)
{
    p.setFont(letter_font(h, 0.32));
    p.setPen(QPen(color));
    p.drawText(QRectF(x1, cy - 8, x2 - x1, 16), Qt::AlignCenter, letter);
}

}  // namespace

void draw_contact_glyph(QPainter& p, double w, double h, const QString& op, const QColor& color)
{
    const double cy = h / 2;
    const double bar_half = 0.32 * h;
    const double x1 = 0.36 * w;
    const double x2 = 0.64 * w;
    if (is_live_color(color))
        p.fillRect(QRectF(x1, cy - bar_half, x2 - x1, 2 * bar_half), QColor(C_LIVE_FILL));
    const QPen pen = wire_pen(p, color);
    p.setPen(pen);
    // Set explicitly because callers may arrive with antialiasing on, which would blur the level
    // wire and the upright bars. It goes back on below for the slash.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawLine(0, trunc(cy), trunc(w), trunc(cy));
    p.drawLine(trunc(x1), trunc(cy - bar_half), trunc(x1), trunc(cy + bar_half));
    p.drawLine(trunc(x2), trunc(cy - bar_half), trunc(x2), trunc(cy + bar_half));
    p.setRenderHint(QPainter::Antialiasing, true);
    // XIO gets a slash from lower left to upper right. Other kinds ask edge_letter, and an empty
    // answer leaves the bars plain.
    if (op == u"XIO") {
        p.drawLine(trunc(x1), trunc(cy + bar_half), trunc(x2), trunc(cy - bar_half));
    } else if (const QString letter = edge_letter(op); !letter.isEmpty()) {
        draw_letter(p, h, x1, x2, cy, letter, color);
    }
}

void draw_coil_glyph(QPainter& p, double w, double h, const QString& op, const QColor& color)
{
    const double cy = h / 2;
    const double r = 0.32 * h;
    const double x1 = 0.36 * w;
    const double x2 = 0.64 * w;
    if (is_live_color(color)) {
        // No pen, so the fill has no outline of its own. The brush is cleared afterwards, or later
        // shapes from this painter would be filled too.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(C_LIVE_FILL));
        p.drawRoundedRect(QRectF(x1 - r, cy - r, x2 - x1 + 2 * r, 2 * r), r, r);
        p.setBrush(Qt::NoBrush);
    }
    p.setPen(wire_pen(p, color));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawLine(0, trunc(cy), trunc(w), trunc(cy));
    p.setRenderHint(QPainter::Antialiasing, true);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
    // at 90 and sweeping 180 draws the left half circle; starting at 270 draws the right one.
    p.drawArc(QRectF(x1 - r, cy - r, 2 * r, 2 * r), 90 * 16, 180 * 16);
    p.drawArc(QRectF(x2 - r, cy - r, 2 * r, 2 * r), 270 * 16, 180 * 16);
    if (op == u"OTL")
        draw_letter(p, h, x1, x2, cy, QStringLiteral("L"), color);
    else if (op == u"OTU")
        draw_letter(p, h, x1, x2, cy, QStringLiteral("U"), color);
}

void draw_branch_glyph(QPainter& p, double w, double h, const QColor& color)
{
    p.setPen(wire_pen(p, color));
    p.setRenderHint(QPainter::Antialiasing, false);
    // In the 40 × 26 icon the uprights stand at x = 6 and 33, and the level lines at y = 7 and 18.
    const int x1 = trunc(0.16 * w);
    const int x2 = trunc(0.84 * w);
    const int y1 = trunc(0.28 * h);
    const int y2 = trunc(0.72 * h);
    p.drawLine(x1, y1, x2, y1);
    p.drawLine(x1, y2, x2, y2);
    p.drawLine(x1, y1, x1, y2);
    p.drawLine(x2, y1, x2, y2);
}

void draw_box_glyph(QPainter& p, double w, double h, const QString& text, const QColor& color)
{
    p.setPen(wire_pen(p, color));
    const double margin = 0.08 * w;
    // The rounded corners rely on the caller's antialiasing, which this routine does not set;
    // make_element_icon turns it on.
    p.drawRoundedRect(QRectF(margin, 0.12 * h, w - 2 * margin, 0.76 * h), 3, 3);
    p.setFont(letter_font(h, 0.34));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
}

QIcon make_element_icon(const QString& kind)
{
    QPixmap pixmap(PALETTE_ICON_W, PALETTE_ICON_H);
    pixmap.setDevicePixelRatio(1.0);
    // A new pixmap holds undefined pixels, so it is cleared first. A kind that matches no case
    // below leaves it fully transparent.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon, since a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QColor color(C_PALETTE_INK);
        const double w = PALETTE_ICON_W;
        const double h = PALETTE_ICON_H;
        if (lad::is_contact_kind(kind))
            draw_contact_glyph(p, w, h, kind, color);
        else if (lad::is_coil_kind(kind))
            draw_coil_glyph(p, w, h, kind, color);
        else if (kind == u"BRANCH")
            draw_branch_glyph(p, w, h, color);
        else if (const QString text = box_glyph_text(kind); !text.isEmpty())
            draw_box_glyph(p, w, h, text, color);
    }
    return QIcon(pixmap);
}

SymbolWidget::SymbolWidget(const QString& op, QWidget* parent)
    : QWidget(parent)
    , op_(op)
{
    setFixedSize(W, H);
}

void SymbolWidget::set_op(const QString& op)
{
    op_ = op;
    update();
}

void SymbolWidget::set_live(bool active)
{
    if (active == live_)
        return;
    live_ = active;
    update();
}

void SymbolWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p, QColor(live_ ? C_LIVE_ON : C_SYMBOL));
}

ContactSymbolWidget::ContactSymbolWidget(const QString& op, QWidget* parent)
    : SymbolWidget(op, parent)
{
}

void ContactSymbolWidget::draw(QPainter& p, const QColor& color) const
{
    // With H = 22 the symbol's own wire lies at y = 11, which is also 11 px above its bottom edge.
    // It therefore meets the element's full-width wire when both widgets share that edge.
    draw_contact_glyph(p, W, H, op(), color);
}

CoilSymbolWidget::CoilSymbolWidget(const QString& op, QWidget* parent)
    : SymbolWidget(op, parent)
{
}

void CoilSymbolWidget::draw(QPainter& p, const QColor& color) const
{
    // At this size the radius is 7.04, so the arcs reach from x = 5.2 to 28.8 and stay inside W =
    // 34.
    draw_coil_glyph(p, W, H, op(), color);
}

}  // namespace hmi::widgets::ladder
