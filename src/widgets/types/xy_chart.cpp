/*
 * Samples two tags into a bounded trace and paints it. Incoming values only overwrite the last X
 * or Y; the timer turns the pair into a point, so the sampling interval, not the tag traffic, sets
 * the trace's pace. _capacity is derived from max_points and must be refreshed through
 * rebuild_buffer() whenever that setting changes.
 */
#include "widgets/types/xy_chart.h"

#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
#include "widgets/types/xy_chart_settings.h"
#include "widgets/types/xy_plot.h"

#include <QPainter>

#include <cmath>

namespace hmi::widgets {

using namespace chart_plot;

XYChartWidget::XYChartWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("X-Y Chart");
    set_font_size(8);
    _sample_timer.setParent(this);
    connect(&_sample_timer, &QTimer::timeout, this, &XYChartWidget::_on_sample_tick);
    resize(220, 180);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

// The limits keep the conversion to int in range: 10 gives 50 and 1e9 gives 86400000. NaN and
// infinity are caught first and give the default of 500.
int XYChartWidget::timer_interval() const
{
    const double ms = number_or(sample_interval_ms, DEFAULT_SAMPLE_INTERVAL_MS);
    if (!std::isfinite(ms))
        return DEFAULT_SAMPLE_INTERVAL_MS;
    return int(std::max(50.0, std::min(ms, 86400000.0)));
}

void XYChartWidget::rebuild_buffer()
{
    _capacity = xy_settings::fit_points(_points, max_points);
}

Dict XYChartWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    xy_settings::write(d, *this);
    return d;
}

void XYChartWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    xy_settings::read(d, xy_chart_keys(), *this);
    _points.clear();
    rebuild_buffer();
    update();
}

// Builds the set without the base's, so only the two axis tags are reported.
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
    // Two separate tests let one tag bound to both axes update both. A non-numeric value has
    // already returned, leaving the last good number in use.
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

// Starting a running QTimer restarts it with the new interval; in Edit mode nothing happens, and
// leaving it reads the interval afresh.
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
    // Drops from the front, where the oldest points are: at capacity 200, the 201st point pushes
    // out the first.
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
    // The clamp turns 1 into 2 and 5000 into 1000 before the buffer is trimmed.
    max_points = xy_settings::clamped_max_points(n);
    rebuild_buffer();
}

void XYChartWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const xy_plot::Setup setup =
        xy_settings::setup_of(*this, [this](int size, std::optional<bool> bold) { return _make_font(size, bold); });
    const xy_plot::Layout layout(setup);
    xy_plot::draw_axes(painter, setup, layout);
    QPolygonF pts;
    pts.reserve(qsizetype(_points.size()));
    // The deque runs from oldest to newest, so connecting lines follow the sampling order. Axes
    // are painted before the trace, frame and title after it.
    for (const QPointF& p : _points)
        pts.append(QPointF(layout.to_px(p.x()), layout.to_py(p.y())));
    xy_plot::draw_trace(painter, pts, QColor(point_color), show_lines);
    xy_plot::draw_frame_and_title(painter, setup, layout);
}

}  // namespace hmi::widgets
