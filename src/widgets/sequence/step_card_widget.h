// StepCardWidget: the box that stands for one step on the sequence canvas.
//
// It shows the step's number, name, description and time badge, writes its
// own position into the step record while it is dragged (zoom-1 pixels,
// halves to even, never below 0) and reports presses, double-clicks, context
// requests and drags to the canvas. Read-only cards (the live view) select
// but never drag or open popups; the live highlight wins over the selection
// border.
#pragma once

#include "core/value.h"

#include <QFrame>
#include <QPoint>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace hmi::widgets {

class SequenceCanvas;

// Card colours as style-sheet colour texts.
inline constexpr char C_CARD_BG[] = "#ffffff";
inline constexpr char C_CARD_BORDER[] = "#c8d0e0";
inline constexpr char C_CARD_SELECTED[] = "#2563ab";
inline constexpr char C_CARD_ACTIVE[] = "#1a8a4a";
inline constexpr char C_CARD_TIMEOUT[] = "#cc2222";

// The type selector a style sheet needs for this object's class: Qt writes
// a namespaced class name with "--" in place of "::".
QString style_type_selector(const QObject* object);

// The badge "Time 2.5s   TimeOut 5s": each non-zero part with "%g", joined
// by three blanks; empty when both are zero.
QString time_badge_text(double time_secs, double timeout_secs);

class StepCardWidget : public QFrame {
    Q_OBJECT
public:
    explicit StepCardWidget(Dict step, QWidget* parent = nullptr, bool read_only = false, double zoom = 1.0);

    // Size, place (from `canvas_x`, `canvas_y`) and scale the label fonts.
    void apply_zoom(double z);
    QString _style() const;
    void _apply_label_styles();
    // Re-reads the texts and re-applies the card's style sheet.
    void refresh();
    // The badge with live values where given; a given zero hides its part.
    void update_time_badge(std::optional<double> time_val = std::nullopt,
                           std::optional<double> timeout_val = std::nullopt);
    void set_selected(bool selected);
    // "", "active" or "timeout"; an unchanged mode restyles nothing.
    void set_live_highlight(const QString& mode);

    Dict step;
    bool read_only = false;
    double _zoom = 1.0;
    bool _is_selected = false;
    std::optional<QPoint> _drag_offset;
    QString _live_mode;
    QLabel* _lbl_num = nullptr;
    QLabel* _lbl_name = nullptr;
    QLabel* _lbl_desc = nullptr;
    QLabel* _lbl_time = nullptr;
    QVBoxLayout* _layout = nullptr;

signals:
    void card_selected(hmi::Dict step);
    void card_double_clicked(hmi::Dict step);
    void context_requested(hmi::Dict step, QPoint global_pos);
    void dragged_by(int dx, int dy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SequenceCanvas* canvas() const;
};

}  // namespace hmi::widgets
