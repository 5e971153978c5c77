#include "widgets/types/xy_chart.h"

#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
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

int XYChartWidget::timer_interval() const
{
    const double ms = number_or(sample_interval_ms, DEFAULT_SAMPLE_INTERVAL_MS);
    if (!std::isfinite(ms))
        return DEFAULT_SAMPLE_INTERVAL_MS;
    return int(std::max(50.0, std::min(ms, 86400000.0)));
}

void XYChartWidget::rebuild_buffer()
{
    _capacity = point_capacity(max_points, DEFAULT_XY_POINTS);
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
    xy_plot::Setup setup;
    setup.width = width();
    setup.height = height();
    setup.fs = text_size(font_size());
    setup.tick_font = _make_font(setup.fs);
    setup.title_font = _make_font(setup.fs, true);
    setup.title = widget_label;
    setup.title_color = color_of(text_color);
    setup.x = {number_or(x_min, 0.0), number_or(x_max, 100.0), x_label};
    setup.y = {number_or(y_min, 0.0), number_or(y_max, 100.0), y_label};
    setup.left_tick_color = tick_color();
    setup.y_title_color = QColor("#5577aa");
    setup.bg = QColor(bg_color);
    setup.show_grid = show_grid;
    const xy_plot::Layout layout(setup);
    xy_plot::draw_axes(painter, setup, layout);
    QPolygonF pts;
    pts.reserve(qsizetype(_points.size()));
    for (const QPointF& p : _points)
        pts.append(QPointF(layout.to_px(p.x()), layout.to_py(p.y())));
    xy_plot::draw_trace(painter, pts, QColor(point_color), show_lines);
    xy_plot::draw_frame_and_title(painter, setup, layout);
}

}  // namespace hmi::widgets
