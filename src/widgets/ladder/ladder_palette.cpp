/*
 * Builds a row of draggable icon buttons, one for each entry of PALETTE_ITEMS. A button remembers
 * where the left button went down; once the pointer has moved far enough, it hands drag_start_ the
 * payload text for its kind and the icon as picture.
 */
#include "widgets/ladder/ladder_palette.h"

#include "widgets/ladder/ladder_glyphs.h"

#include <QHBoxLayout>
#include <QMouseEvent>

namespace hmi::widgets::ladder {

PaletteIconButton::PaletteIconButton(const QString& kind, const QString& tooltip, DragStart drag_start,
                                     QWidget* parent)
    : QToolButton(parent)
    , kind_(kind)
    , drag_start_(std::move(drag_start))
{
    setIcon(make_element_icon(kind));
    setIconSize(QSize(PALETTE_ICON_W, PALETTE_ICON_H));
    setToolTip(tooltip);
    setFixedSize(PALETTE_ICON_W + 8, PALETTE_ICON_H + 8);
    setAutoRaise(true);
    setCursor(Qt::OpenHandCursor);
}

void PaletteIconButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press_pos_ = event->position().toPoint();
    QToolButton::mousePressEvent(event);
}

void PaletteIconButton::mouseMoveEvent(QMouseEvent* event)
{
    // A move of (3, 3) has length 6 and still goes on to QToolButton; (4, 3) has length 7 and
    // starts the drag.
    if (press_pos_ && (event->position().toPoint() - *press_pos_).manhattanLength() > DRAG_THRESHOLD) {
        // Cleared first, so one press starts at most one drag.
        press_pos_.reset();
        if (drag_start_)
            drag_start_(this, palette_payload(kind_), icon().pixmap(iconSize()), Qt::CopyAction);
        return;
    }
    QToolButton::mouseMoveEvent(event);
}

void PaletteIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    press_pos_.reset();
    QToolButton::mouseReleaseEvent(event);
}

LadderPalette::LadderPalette(QWidget* parent, DragStart drag_start)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    for (const auto& item : PALETTE_ITEMS)
        row->addWidget(new PaletteIconButton(item.kind.toString(), item.tooltip.toString(), drag_start, this));
    // The stretch takes the spare width, so the icons stay packed at the left.
    row->addStretch(1);
}

}  // namespace hmi::widgets::ladder
