// WaypointHandle: the small square label ("T1", "T2" or "A") that names a
// connector of the sequence canvas and is its one bend point.
//
// It never touches the sequence: it moves itself while dragged (never past
// the canvas's left or top edge) and then reports `dragged`, so the canvas
// reads its new geometry; clicks, double-clicks and context requests are
// reported too. Read-only handles (the live view) click but never drag.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPoint>

#include <optional>

namespace hmi::widgets {

class SequenceCanvas;

class WaypointHandle : public QLabel {
    Q_OBJECT
public:
    WaypointHandle(const QString& label, const QColor& color, QWidget* parent = nullptr, bool read_only = false,
                   double zoom = 1.0);

    // Square of max(14, round(26 z)), bold "Segoe UI" of max(5, round(8 z))
    // points. Does not move the handle.
    void apply_zoom(double z);
    QString _style() const;
    void set_selected(bool selected);
    bool is_dragging() const { return _drag_offset.has_value(); }
    // Centres the handle on p (canvas pixels at the current zoom).
    void center_at(QPoint p);

    QColor _color;
    bool read_only = false;
    std::optional<QPoint> _drag_offset;
    bool _is_selected = false;
    double _zoom = 1.0;

signals:
    void dragged();
    void double_clicked();
    void clicked();
    void context_requested(QPoint global_pos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SequenceCanvas* canvas() const;
};

}  // namespace hmi::widgets
