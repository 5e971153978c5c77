// The two canvases of the live teach dialogs. Each shows a pixmap the dialog
// has already scaled to fit, centred with a letterbox margin, and hands out
// and takes marks in pixmap-local pixels: (0, 0) is the picture's own
// top-left corner, so the dialog needs only its display scale to turn a mark
// into frame pixels. Nothing is clamped: a mark in the margin or past the
// picture keeps its coordinates.
#pragma once

#include <QLabel>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <utility>

namespace hmi::widgets {

class FrameCanvas : public QLabel {
    Q_OBJECT

public:
    explicit FrameCanvas(QWidget* parent = nullptr);

    // Shows `pixmap` and places it in the middle of the whole widget.
    void set_frame_pixmap(const QPixmap& pixmap);
    // Where the pixmap's top-left corner sits in the widget.
    QPoint pixmap_offset() const;
    // A widget position in pixmap-local pixels (never clamped).
    QPoint to_pixmap_coords(const QPointF& label_pos) const;
    // Pictures handed in so far (each one repaints the canvas).
    int pictures_set() const { return _pictures_set; }

protected:
    bool has_picture() const;

private:
    int _pictures_set = 0;
};

// One dragged rectangle, and the labelled outlines of committed regions.
class RoiCanvas : public FrameCanvas {
    Q_OBJECT

public:
    using Committed = QList<std::pair<QString, QRect>>;

    explicit RoiCanvas(QWidget* parent = nullptr);

    // The rectangle dragged last (or pre-seeded); no value when none.
    std::optional<QRect> region_rect() const { return _rect; }
    bool dragging() const { return _drag_start.has_value(); }
    // Left presses taken so far: each one starts a new rectangle.
    int drags() const { return _drags; }
    void clear_drag();
    // Shows `rect` as if it had just been dragged.
    void set_initial_rect(const QRect& rect);
    void set_committed_regions(const Committed& regions);
    const Committed& committed_regions() const { return _committed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QRect> _rect;
    std::optional<QPoint> _drag_start;
    Committed _committed;
    int _drags = 0;
};

// Two clicked points and the line between them; a third click starts a new
// pair.
class TwoPointCanvas : public FrameCanvas {
    Q_OBJECT

public:
    explicit TwoPointCanvas(QWidget* parent = nullptr);

    // Both points, or no value unless both are set.
    std::optional<std::pair<QPoint, QPoint>> points() const;
    std::optional<QPoint> point_a() const { return _point_a; }
    void clear_points();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QPoint> _point_a;
    std::optional<QPoint> _point_b;
};

// Region outlines in "#f0a020" or "#39d353": the outline with a 2-pixel pen,
// its name just above its top-left corner, cut at its right edge.
void draw_named_region(QPainter& painter, const QRect& rect, const QString& name, const QColor& colour);

}  // namespace hmi::widgets
