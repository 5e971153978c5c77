#include "widgets/types/xy_chart.h"

#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

using namespace chart_plot;

int trunc_px(double v)
{
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

}  // namespace

XYChartWidget::XYChartWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("X-Y Chart");
    set_font_size(8);
    _sample_timer.setParent(this);
    connect(&_sample_timer, &QTimer::timeout, this, &XYChartWidget::_on_sample_tick);
    resize(220, 180);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

int XYChartWidget::timer_interval() const
{
    const double ms = number_or(sample_interval_ms, DEFAULT_SAMPLE_INTERVAL_MS);
    if (!std::isfinite(ms))
        return DEFAULT_SAMPLE_INTERVAL_MS;
    return int(std::max(50.0, std::min(ms, 86400000.0)));
}

void XYChartWidget::rebuild_buffer()
{
    // A stored count that is no whole number of at least 0 takes the default;
    // a large one is kept, its buffer growing only with its points.
    const std::optional<double> n =
        max_points.is_number() && !max_points.is_bool() ? max_points.to_double() : std::nullopt;
    _capacity = n && *n >= 0 && std::floor(*n) == *n && *n < 1e9 ? std::size_t(*n) : std::size_t(DEFAULT_XY_POINTS);
    while (_points.size() > _capacity)
        _points.pop_front();
}

Dict XYChartWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("x_tag_name"), Value(x_tag_name));
    d.set(QStringLiteral("y_tag_name"), Value(y_tag_name));
    d.set(QStringLiteral("x_min"), stored_copy(x_min));
    d.set(QStringLiteral("x_max"), stored_copy(x_max));
    d.set(QStringLiteral("y_min"), stored_copy(y_min));
    d.set(QStringLiteral("y_max"), stored_copy(y_max));
    d.set(QStringLiteral("x_label"), Value(x_label));
    d.set(QStringLiteral("y_label"), Value(y_label));
    d.set(QStringLiteral("point_color"), Value(point_color));
    d.set(QStringLiteral("show_lines"), Value(show_lines));
    d.set(QStringLiteral("show_grid"), Value(show_grid));
    d.set(QStringLiteral("max_points"), stored_copy(max_points));
    d.set(QStringLiteral("sample_interval_ms"), stored_copy(sample_interval_ms));
    d.set(QStringLiteral("bg_color"), Value(bg_color));
    return d;
}

void XYChartWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = xy_chart_keys();
    x_tag_name = text_or(read_key(d, t, u"x_tag_name"));
    y_tag_name = text_or(read_key(d, t, u"y_tag_name"));
    x_min = stored_copy(read_key(d, t, u"x_min"));
    x_max = stored_copy(read_key(d, t, u"x_max"));
    y_min = stored_copy(read_key(d, t, u"y_min"));
    y_max = stored_copy(read_key(d, t, u"y_max"));
    x_label = text_or(read_key(d, t, u"x_label"));
    y_label = text_or(read_key(d, t, u"y_label"));
    point_color = text_or(read_key(d, t, u"point_color"), QStringLiteral("#1a56b0"));
    show_lines = flag_or(read_key(d, t, u"show_lines"), true);
    show_grid = flag_or(read_key(d, t, u"show_grid"), true);
    max_points = stored_copy(read_key(d, t, u"max_points"));
    sample_interval_ms = stored_copy(read_key(d, t, u"sample_interval_ms"));
    bg_color = text_or(read_key(d, t, u"bg_color"), QStringLiteral("#f8faff"));
    _points.clear();
    rebuild_buffer();
    update();
}

QSet<QString> XYChartWidget::all_tags() const
{
    QSet<QString> tags;
    if (!x_tag_name.isEmpty())
        tags.insert(x_tag_name);
    if (!y_tag_name.isEmpty())
        tags.insert(y_tag_name);
    return tags;
}

void XYChartWidget::receive_tag(const QString& name, const Value& value)
{
    const std::optional<double> v = display_number(value);
    if (!v)
        return;
    if (name == x_tag_name)
        _last_x = *v;
    if (name == y_tag_name)
        _last_y = *v;
}

void XYChartWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on)
        _sample_timer.stop();
    else
        _sample_timer.start(timer_interval());
}

void XYChartWidget::restart_sampling()
{
    if (!edit_mode())
        _sample_timer.start(timer_interval());
}

void XYChartWidget::_on_sample_tick()
{
    if (!_last_x || !_last_y)
        return;
    if (_capacity == 0)
        return update();
    _points.emplace_back(*_last_x, *_last_y);
    while (_points.size() > _capacity)
        _points.pop_front();
    update();
}

void XYChartWidget::clear_points()
{
    _points.clear();
    update();
}

void XYChartWidget::set_max_points(int n)
{
    max_points = std::int64_t(std::max(2, std::min(MAX_XY_POINTS, n)));
    rebuild_buffer();
}

void XYChartWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const int fs = text_size(font_size());
    const QFont font = _make_font(fs);
    const QFontMetrics fm(font);
    painter.setFont(font);

    const double xmin = number_or(x_min, 0.0);
    const double ymin = number_or(y_min, 0.0);
    const double ymax = number_or(y_max, 100.0);
    const int title_h = fs + 6;
    const int y_lbl_w = fm.horizontalAdvance(tick_text(ymax)) + 4;
    const int y_axis_w = y_label.isEmpty() ? 0 : fs + 2;
    const double ml = y_axis_w + y_lbl_w + 4;
    const int x_lbl_h = fs + 4;
    const int x_axis_h = x_label.isEmpty() ? 0 : fs + 2;
    const double mb = x_lbl_h + x_axis_h + 2;
    const double mr = 8;
    const double mt = title_h;
    const double pw = std::max(10.0, w - ml - mr);
    const double ph = std::max(10.0, h - mt - mb);
    const double x_span = span_of(xmin, number_or(x_max, 100.0));
    const double y_span = span_of(ymin, ymax);
    auto to_px = [&](double vx) { return first_max(ml + 2, first_min(ml + pw - 2, ml + pw * (vx - xmin) / x_span)); };
    auto to_py = [&](double vy) {
        return first_max(mt + 2, first_min(mt + ph - 2, mt + ph * (1.0 - (vy - ymin) / y_span)));
    };

    const QColor bg(bg_color);
    painter.fillRect(QRectF(0, 0, w, h), bg);
    const QRectF plot(ml, mt, pw, ph);
    painter.fillRect(plot, bg);

    for (int i = 0; i <= GRID_INTERVALS; ++i) {
        const bool edge = i == 0 || i == GRID_INTERVALS;
        const double yval = ymin + y_span * i / GRID_INTERVALS;
        const double py = mt + ph * (1.0 - double(i) / GRID_INTERVALS);
        if (show_grid) {
            painter.setPen(grid_pen(edge));
            painter.drawLine(QLine(trunc_px(ml), trunc_px(py), trunc_px(ml + pw), trunc_px(py)));
        }
        painter.setPen(tick_color());
        QString txt = tick_text(yval);
        int tw = fm.horizontalAdvance(txt);
        painter.drawText(QRectF(ml - tw - 4, py - fs / 2.0 - 1, tw, fs + 2), Qt::AlignRight | Qt::AlignVCenter, txt);
        const double xval = xmin + x_span * i / GRID_INTERVALS;
        const double px = ml + pw * i / GRID_INTERVALS;
        if (show_grid) {
            painter.setPen(grid_pen(edge));
            painter.drawLine(QLine(trunc_px(px), trunc_px(mt), trunc_px(px), trunc_px(mt + ph)));
        }
        painter.setPen(tick_color());
        txt = tick_text(xval);
        tw = fm.horizontalAdvance(txt);
        painter.drawText(QRectF(px - tw / 2.0, mt + ph + 2, tw, x_lbl_h), Qt::AlignCenter, txt);
    }

    const QColor axis_title("#5577aa");
    if (!y_label.isEmpty()) {
        painter.save();
        painter.setPen(axis_title);
        painter.translate(fs + 2, mt + ph / 2);
        painter.rotate(-90);
        painter.drawText(QRectF(-ph / 2, -fs - 1, ph, fs + 2), Qt::AlignCenter, y_label);
        painter.restore();
    }
    if (!x_label.isEmpty()) {
        painter.setPen(axis_title);
        painter.drawText(QRectF(ml, mt + ph + x_lbl_h + 2, pw, fs + 2), Qt::AlignCenter, x_label);
    }

    painter.setClipRect(plot);
    QPolygonF pts;
    pts.reserve(qsizetype(_points.size()));
    for (const QPointF& p : _points)
        pts.append(QPointF(to_px(p.x()), to_py(p.y())));
    const QColor colour(point_color);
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
    painter.setClipping(false);

    painter.setPen(QPen(frame_color(), 1));
    painter.drawRect(plot);

    painter.setPen(color_of(text_color));
    painter.setFont(_make_font(fs, true));
    painter.drawText(QRectF(0, 2, w, title_h - 2), Qt::AlignCenter, widget_label);
}

}  // namespace hmi::widgets
