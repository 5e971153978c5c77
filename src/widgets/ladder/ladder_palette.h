// The toolbar of instruction icons above an editable ladder canvas. Icons are
// dragged, not clicked: a drag past DRAG_THRESHOLD carries "ladder_element:"
// and the kind to a rung, which decides where the element goes; a plain
// click inserts nothing. GUI thread only.
#pragma once

#include "widgets/ladder/ladder_style.h"

#include <QPoint>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace hmi::widgets::ladder {

class PaletteIconButton : public QToolButton {
    Q_OBJECT
public:
    PaletteIconButton(const QString& kind, const QString& tooltip, DragStart drag_start = run_drag,
                      QWidget* parent = nullptr);
    QString kind() const { return kind_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString kind_;
    DragStart drag_start_;
    std::optional<QPoint> press_pos_;
};

class LadderPalette : public QWidget {
    Q_OBJECT
public:
    explicit LadderPalette(QWidget* parent = nullptr, DragStart drag_start = run_drag);
};

}  // namespace hmi::widgets::ladder
