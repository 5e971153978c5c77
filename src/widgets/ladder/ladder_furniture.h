// The painted pieces that join a rung's element widgets into one wire: the
// left power rail, the arrow into the outputs, the bus in front of several
// outputs, the chevron markers of a condition split over rows, and the
// full-width wire an element draws behind its symbol. Every horizontal wire
// runs SYMBOL_H / 2 (11 px) above the bottom edge of the widget drawing it.
// GUI thread only.
#pragma once

#include "widgets/ladder/ladder_style.h"

#include <QColor>
#include <QFrame>
#include <QWidget>

namespace hmi::widgets::ladder {

// A filled RAIL_W bar flush against the right edge; a wider widget leaves
// the rest unpainted (easier to click).
class PowerRail : public QFrame {
    Q_OBJECT
public:
    explicit PowerRail(int width = RAIL_W, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    // Repaints on every call.
    void set_color(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// Base of the wire pieces whose look follows one live flag.
class LiveWire : public QWidget {
    Q_OBJECT
public:
    bool live() const { return live_; }
    // Repaints only on a change.
    void set_live(bool active);

protected:
    using QWidget::QWidget;
    QPen pen_for(const QPainter& p) const;

private:
    bool live_ = false;
};

class WireArrowWidget : public LiveWire {
    Q_OBJECT
public:
    static constexpr int W = 20;
    explicit WireArrowWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OutputsBusRail : public LiveWire {
    Q_OBJECT
public:
    static constexpr int W = 3;
    explicit OutputsBusRail(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ContinuationMarker : public LiveWire {
    Q_OBJECT
public:
    static constexpr int W = 24;
    // incoming: the wire continues from the previous row (chevrons on the
    // left); otherwise it continues on the next row.
    explicit ContinuationMarker(bool incoming, QWidget* parent = nullptr);
    bool incoming() const { return incoming_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool incoming_;
};

// The wire across `widget`'s whole width, from its own paint handler.
void paint_full_width_rail(QWidget* widget, bool live);

}  // namespace hmi::widgets::ladder
