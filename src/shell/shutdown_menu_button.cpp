#include "shell/shutdown_menu_button.h"

#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <utility>

namespace hmi {

namespace {

// The mark's size: about what the 20 pt character would take.
constexpr int MARK_SIZE = 26;

}  // namespace

QPixmap power_mark_pixmap(const QColor& color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen_w = std::max(1.5, size / 10.0);
    QPen pen(color, pen_w);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double c = size / 2.0;
    const double r = size * 0.36;
    // The ring, open 60 degrees about the top (angles in 1/16 degree,
    // counter-clockwise from three o'clock).
    painter.drawArc(QRectF(c - r, c - r + pen_w / 4, 2 * r, 2 * r), 120 * 16, 300 * 16);
    // The stroke from above the ring down to its middle.
    painter.drawLine(QPointF(c, c - r - pen_w / 4), QPointF(c, c));
    painter.end();
    return pixmap;
}

ShutdownMenuButton::ShutdownMenuButton(std::function<void()> on_clicked, QWidget* parent)
    : QWidget(parent), _on_clicked(std::move(on_clicked))
{
    setFixedSize(SIZE, SIZE);
    setCursor(Qt::PointingHandCursor);
    // A plain QWidget paints a style-sheet background only with this set.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background: rgba(26,37,64,225); border-radius:24px;"));
    _glyph = new QLabel(this);
    _glyph->setGeometry(0, 0, SIZE, SIZE);
    _glyph->setAlignment(Qt::AlignCenter);
    _glyph->setStyleSheet(QStringLiteral("color:#ffffff; font-size:20pt; background:transparent;"));
    // The power character (U+23FB) is missing from most installed fonts and
    // would show as an empty box: the mark is drawn instead, and the
    // character stays the label's name for assistive tools.
    _glyph->setPixmap(power_mark_pixmap(Qt::white, MARK_SIZE));
    _glyph->setAccessibleName(QStringLiteral("\u23FB"));
}

void ShutdownMenuButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (_on_clicked)
        _on_clicked();
}

}  // namespace hmi
