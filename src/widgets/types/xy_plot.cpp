#include "widgets/types/xy_plot.h"

#include "widgets/base/hmi_widget.h"
#include "widgets/types/chart_plot.h"

#include <QFontMetrics>
#include <QLine>
#include <QLineF>
#include <QVector>

#include <cmath>

namespace hmi::widgets::xy_plot {

namespace {

using namespace chart_plot;

int trunc_px(double v)
{
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

}  // namespace

Layout::Layout(const Setup& setup)
{
    const int fs = setup.fs;
    const QFontMetrics fm(setup.tick_font);
    const int y_lbl_w = fm.horizontalAdvance(tick_text(setup.y.max)) + 4;
    const int y_axis_w = setup.y.label.isEmpty() ? 0 : fs + 2;
    ml_ = y_axis_w + y_lbl_w + 4;
    if (setup.y2) {
        const int y2_lbl_w = fm.horizontalAdvance(tick_text(setup.y2->max)) + 4;
        const int y2_axis_w = setup.y2->label.isEmpty() ? 0 : fs + 2;
        mr_ = y2_lbl_w + y2_axis_w + 4;
    } else {
        mr_ = 8;
    }
    x_lbl_h_ = fs + 4;
    const int x_axis_h = setup.x.label.isEmpty() ? 0 : fs + 2;
    const double mb = x_lbl_h_ + x_axis_h + 2;
    mt_ = fs + 6;
    pw_ = std::max(10.0, setup.width - ml_ - mr_);
    ph_ = std::max(10.0, setup.height - mt_ - mb);
    x_min_ = setup.x.min;
    y_min_ = setup.y.min;
    x_span_ = span_of(setup.x.min, setup.x.max);
    y_span_ = span_of(setup.y.min, setup.y.max);
    y2_min_ = setup.y2 ? setup.y2->min : 0.0;
    y2_span_ = setup.y2 ? span_of(setup.y2->min, setup.y2->max) : 1.0;
}

double Layout::to_px(double vx) const
{
    return first_max(ml_ + 2, first_min(ml_ + pw_ - 2, ml_ + pw_ * (vx - x_min_) / x_span_));
}

double Layout::to_py(double vy) const
{
    return first_max(mt_ + 2, first_min(mt_ + ph_ - 2, mt_ + ph_ * (1.0 - (vy - y_min_) / y_span_)));
}

double Layout::to_py2(double vy) const
{
    return first_max(mt_ + 2, first_min(mt_ + ph_ - 2, mt_ + ph_ * (1.0 - (vy - y2_min_) / y2_span_)));
}

void draw_axes(QPainter& painter, const Setup& setup, const Layout& l)
{
    painter.setFont(setup.tick_font);
    const QFontMetrics fm(setup.tick_font);
    const int fs = setup.fs;
    const double ml = l.ml_, mt = l.mt_, pw = l.pw_, ph = l.ph_;
    painter.fillRect(QRectF(0, 0, setup.width, setup.height), setup.bg);
    const QRectF plot = l.plot();
    painter.fillRect(plot, setup.bg);

    for (int i = 0; i <= GRID_INTERVALS; ++i) {
        const bool edge = i == 0 || i == GRID_INTERVALS;
        const double yval = l.y_min_ + l.y_span_ * i / GRID_INTERVALS;
        const double py = mt + ph * (1.0 - double(i) / GRID_INTERVALS);
        if (setup.show_grid) {
            painter.setPen(grid_pen(edge));
            painter.drawLine(QLine(trunc_px(ml), trunc_px(py), trunc_px(ml + pw), trunc_px(py)));
        }
        painter.setPen(setup.left_tick_color);
        QString txt = tick_text(yval);
        int tw = fm.horizontalAdvance(txt);
        painter.drawText(QRectF(ml - tw - 4, py - fs / 2.0 - 1, tw, fs + 2), Qt::AlignRight | Qt::AlignVCenter, txt);
        if (setup.y2) {
            const double y2val = l.y2_min_ + l.y2_span_ * i / GRID_INTERVALS;
            painter.setPen(setup.y2_color);
            const QString t2 = tick_text(y2val);
            painter.drawText(QRectF(ml + pw + 4, py - fs / 2.0 - 1, fm.horizontalAdvance(t2) + 4, fs + 2),
                             Qt::AlignLeft | Qt::AlignVCenter, t2);
        }
        const double xval = l.x_min_ + l.x_span_ * i / GRID_INTERVALS;
        const double px = ml + pw * i / GRID_INTERVALS;
        if (setup.show_grid) {
            painter.setPen(grid_pen(edge));
            painter.drawLine(QLine(trunc_px(px), trunc_px(mt), trunc_px(px), trunc_px(mt + ph)));
        }
        painter.setPen(tick_color());
        txt = tick_text(xval);
        tw = fm.horizontalAdvance(txt);
        painter.drawText(QRectF(px - tw / 2.0, mt + ph + 2, tw, l.x_lbl_h_), Qt::AlignCenter, txt);
    }

    if (!setup.y.label.isEmpty()) {
        painter.save();
        painter.setPen(setup.y_title_color);
        painter.translate(fs + 2, mt + ph / 2);
        painter.rotate(-90);
        painter.drawText(QRectF(-ph / 2, -fs - 1, ph, fs + 2), Qt::AlignCenter, setup.y.label);
        painter.restore();
    }
    if (setup.y2 && !setup.y2->label.isEmpty()) {
        painter.save();
        painter.setPen(setup.y2_color);
        painter.translate(setup.width - fs - 2, mt + ph / 2);
        painter.rotate(90);
        painter.drawText(QRectF(-ph / 2, -fs - 1, ph, fs + 2), Qt::AlignCenter, setup.y2->label);
        painter.restore();
    }
    if (!setup.x.label.isEmpty()) {
        painter.setPen(QColor("#5577aa"));
        painter.drawText(QRectF(ml, mt + ph + l.x_lbl_h_ + 2, pw, fs + 2), Qt::AlignCenter, setup.x.label);
    }
    painter.setClipRect(plot);
}

void draw_trace(QPainter& painter, const QPolygonF& pts, const QColor& colour, bool show_lines)
{
    if (show_lines && pts.size() >= 2) {
        // Consecutive points joined in sampling order, each segment on its
        // own (its own caps, no joins), all in one call.
        QVector<QLineF> segments;
        segments.reserve(pts.size() - 1);
        for (qsizetype k = 0; k + 1 < pts.size(); ++k)
            segments.append(QLineF(pts[k], pts[k + 1]));
        painter.setPen(QPen(colour, 1.2));
        painter.drawLines(segments);
    }
    painter.setPen(QPen(colour.darker(140), 1));
    painter.setBrush(colour);
    for (const QPointF& p : pts)
        painter.drawEllipse(p, 2.2, 2.2);
    painter.setBrush(Qt::NoBrush);
}

void draw_frame_and_title(QPainter& painter, const Setup& setup, const Layout& l)
{
    painter.setClipping(false);
    painter.setPen(QPen(frame_color(), 1));
    painter.drawRect(l.plot());
    painter.setPen(setup.title_color);
    painter.setFont(setup.title_font);
    draw_caption(painter, QRectF(0, 2, setup.width, setup.fs + 6 - 2), Qt::AlignCenter, setup.title);
}

}  // namespace hmi::widgets::xy_plot
