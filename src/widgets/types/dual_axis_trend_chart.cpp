/*
 * Samples the latest number of each curve's tag on a timer and draws the collected points against
 * a left and a right scale. Tag updates only overwrite an entry in _last_values; _on_sample_tick
 * copies those entries into the curve buffers, so the timer, not the update rate, sets the spacing
 * of points. Buffer sizes follow x_samples: from_dict, set_time_span and add_curve resize to it,
 * and paint_content uses the same count for its horizontal scale. from_dict and remove_curve read
 * curves.front() directly, so the list has to keep at least one curve.
 */
#include "widgets/types/dual_axis_trend_chart.h"

#include "core/pycompat.h"
#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/trend_chart.h"
#include "widgets/types/trend_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

using chart_plot::flag_or;
using chart_plot::text_or;

namespace {

double num(const Value& v, double def)
{
    return trend_number(v, def);
}

Value key_or(const Dict& d, QStringView key, const Value& def)
{
    // The stored value is returned as it stands, even when it is not a number; turning it into one
    // is left to num at the point of use. A null that is present in the record does not trigger
    // the default.
    const Value* v = d.find(key);
    return v ? *v : def;
}

QString legend_text(const DualAxisCurve& c)
{
    return trend_paint::entry_text(c.label, c.tag_name, c.axis == u"Right" ? QStringLiteral(" (R)") : QString());
}

}  // namespace

// ---------------------------------------------------------------- curve

DualAxisCurve::DualAxisCurve(QString colour) : TrendCurve(QString(), QString(), std::move(colour)) {}

Dict DualAxisCurve::to_dict() const
{
    Dict d = TrendCurve::to_dict();
    d.set(QStringLiteral("axis"), Value(axis));
    return d;
}

DualAxisCurve DualAxisCurve::from_dict(const Dict& d)
{
    DualAxisCurve c;
    // The cast assigns just the TrendCurve part of c; the axis is filled in separately below.
    static_cast<TrendCurve&>(c) = TrendCurve::from_dict(d);
    const QString axis = text_or(d.get(u"axis"));
    // Only the exact text Right selects the right scale; any other text becomes Left, so the
    // comparisons elsewhere need to test for Right alone.
    c.axis = axis == u"Right" ? axis : QStringLiteral("Left");
    return c;
}

// ---------------------------------------------------------------- chart

DualAxisTrendChart::DualAxisTrendChart(QWidget* parent) : HMIWidget(parent)
{
    curves.emplace_back(trend_curve_palette().first());
    widget_label = QStringLiteral("Trend (2 Axis)");
    set_font_size(7);
    // The timer is a member that also has this widget as its parent. Members are destroyed before
    // the QObject base deletes its children, and the timer leaves the child list as it goes, so it
    // is not deleted twice.
    _sample_timer.setParent(this);
    connect(&_sample_timer, &QTimer::timeout, this, &DualAxisTrendChart::_on_sample_tick);
    resize(320, 180);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

int DualAxisTrendChart::x_samples_number() const
{
    const double x = num(x_samples, 200);
    // A negative count gives the default 200, and the cap of a million bounds the buffers and
    // keeps the conversion within int. A setting of 150.7 becomes 150, and 0 stays 0.
    return x < 0 ? 200 : int(std::min(x, 1e6));
}

double DualAxisTrendChart::interval_number() const
{
    return num(sample_interval_ms, DUAL_TREND_POLL_INTERVAL_MS);
}

int DualAxisTrendChart::sample_period_ms() const
{
    // Limits the period to between 50 ms and one day, so a setting of 10 runs at 50, and the
    // result fits in an int.
    return int(std::max(50.0, std::min(interval_number(), 86400000.0)));
}

Dict DualAxisTrendChart::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    trend_paint::write_settings(d, *this);
    return d;
}

void DualAxisTrendChart::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    sample_interval_ms = key_or(d, u"sample_interval_ms", DUAL_TREND_POLL_INTERVAL_MS);
    x_samples = key_or(d, u"x_samples", 200);
    // The fallback uses x_samples, so that has to be read first: a record with 300 samples and no
    // span gets 300 times DUAL_TREND_POLL_INTERVAL_MS, converted to seconds.
    time_span_sec = key_or(d, u"time_span_sec", num(x_samples, 200) * DUAL_TREND_POLL_INTERVAL_MS / 1000.0);
    x_label = text_or(d.get(u"x_label"));
    show_x_grid = flag_or(d.get(u"show_x_grid"), true);
    show_x_labels = flag_or(d.get(u"show_x_labels"), true);
    y_min = key_or(d, u"y_min", 0.0);
    y_max = key_or(d, u"y_max", 100.0);
    y_label = text_or(d.get(u"y_label"));
    y2_min = key_or(d, u"y2_min", 0.0);
    y2_max = key_or(d, u"y2_max", 100.0);
    y2_label = text_or(d.get(u"y2_label"));
    show_y_grid = flag_or(d.get(u"show_y_grid"), true);
    show_y_labels = flag_or(d.get(u"show_y_labels"), true);
    show_legend = flag_or(d.get(u"show_legend"), true);
    bg_color = text_or(d.get(u"bg_color"), QStringLiteral("#f8faff"));
    curves = trend_paint::read_curves<DualAxisCurve>(d);
    // The widget's general tag mirrors the first curve's tag; remove_curve keeps the same rule.
    tag_name = curves.front().tag_name;
    for (DualAxisCurve& c : curves)
        c.resize_buffer(std::size_t(x_samples_number()));
    update();
}

void DualAxisTrendChart::refresh_labels()
{
    // When the curves take nothing from tag_name the refresh ends here, without announcing
    // bindings or repainting.
    if (!trend_paint::adopt_general_tag(tag_name, curves))
        return;
    notify_bindings_changed();
    update();
}

QSet<QString> DualAxisTrendChart::all_tags() const
{
    return trend_paint::curve_tags(curves);
}

void DualAxisTrendChart::store_latest(const QString& tag, const Value& value)
{
    // A value that gives no number leaves the earlier one in place, so the curve goes on at its
    // last number.
    if (const std::optional<double> v = display_number(value))
        _last_values.insert(tag, *v);
}

void DualAxisTrendChart::receive_tag(const QString& tag, const Value& value)
{
    store_latest(tag, value);
}

void DualAxisTrendChart::set_value(const Value& value)
{
    // The call carries no tag name, so the value is filed under the first curve's tag; another
    // curve bound to the same tag samples it as well.
    if (!curves.empty())
        store_latest(curves.front().tag_name, value);
}

void DualAxisTrendChart::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on)
        _sample_timer.stop();
    else
        _sample_timer.start(sample_period_ms());
}

void DualAxisTrendChart::restart_sampling()
{
    // Starting a running QTimer restarts it, so a changed interval takes effect at once. In Edit
    // mode nothing is needed, as set_edit_mode reads the period when it starts the timer.
    if (!edit_mode())
        _sample_timer.start(sample_period_ms());
}

void DualAxisTrendChart::_on_sample_tick()
{
    bool changed = false;
    for (DualAxisCurve& c : curves) {
        // A hidden curve collects nothing. Once shown again, its new points follow directly on the
        // old ones, with no gap for the hidden time.
        if (!c.visible || c.tag_name.isEmpty())
            continue;
        const auto it = _last_values.constFind(c.tag_name);
        // A tag without a number so far adds no point, while one that has stopped changing repeats
        // its last number at each tick and draws a flat line.
        if (it == _last_values.cend())
            continue;
        c.append(*it);
        changed = true;
    }
    if (changed)
        update();
}

void DualAxisTrendChart::set_time_span(double seconds)
{
    // The order matters: the sample count is worked out from the new span, and the buffers are
    // then sized from that count. Spans under one second are raised to one.
    time_span_sec = std::max(1.0, seconds);
    x_samples = trend_paint::x_samples_for_span(num(time_span_sec, 100.0), interval_number());
    for (DualAxisCurve& c : curves)
        c.resize_buffer(std::size_t(x_samples_number()));
}

QString DualAxisTrendChart::_next_curve_color() const
{
    return trend_paint::next_curve_color(curves);
}

DualAxisCurve& DualAxisTrendChart::add_curve()
{
    DualAxisCurve c(_next_curve_color());
    c.resize_buffer(std::size_t(x_samples_number()));
    curves.push_back(std::move(c));
    // The reference points into curves, so do not hold on to it across a later add or remove.
    return curves.back();
}

void DualAxisTrendChart::remove_curve(int index)
{
    // The last remaining curve cannot be removed, which keeps the front() call below valid.
    if (index < 0 || index >= int(curves.size()) || curves.size() < 2)
        return;
    curves.erase(curves.begin() + index);
    tag_name = curves.front().tag_name;
}

std::pair<double, double> DualAxisTrendChart::_range_for(const QString& axis) const
{
    if (axis == u"Right")
        return {num(y2_min, 0.0), num(y2_max, 100.0)};
    return {num(y_min, 0.0), num(y_max, 100.0)};
}

// ---------------------------------------------------------------- painting

void DualAxisTrendChart::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const int w = width(), h = height();
    const int fs = std::max(6, font_size());
    const QFont font = _make_font(fs);
    const QFontMetrics fm(font);
    p.setFont(font);

    const int y2_axis_w = y2_label.isEmpty() ? 0 : fm.horizontalAdvance(y2_label) + 4;
    // The right margin holds the second scale's numbers, its title if there is one, and 4 pixels
    // of space.
    const int mr = trend_paint::value_labels_width(fm, show_y_labels) + y2_axis_w + 4;
    const trend_paint::FrameSettings settings{show_y_labels, y_label, show_x_labels, x_label, show_legend, mr};
    const trend_paint::Frame<DualAxisCurve> lay = trend_paint::frame(fm, fs, w, h, settings, curves, legend_text);
    const int title_h = lay.title_h, ml = lay.ml, mt = lay.mt, pw = lay.pw, ph = lay.ph, x_lbl_h = lay.x_lbl_h;

    const std::pair<double, double> left = _range_for(QStringLiteral("Left"));
    const std::pair<double, double> right = _range_for(QStringLiteral("Right"));
    // The floor prevents a division by zero when the maximum is not above the minimum. With both
    // at 50, a value of 50 lies at the bottom and one of 51 is clamped to the top.
    const double span = std::max(left.second - left.first, 1e-09);
    const double span2 = std::max(right.second - right.first, 1e-09);
    auto frac_to_py = [mt, ph](double f) {
        // Fraction 0 is the top and 1 the bottom, kept 2 pixels inside the plot so that a curve at
        // its limit stays clear of the frame. With mt = 20 and ph = 100 the results run from 22 to
        // 118.
        return std::max(double(mt + 2), std::min(double(mt + ph - 2), mt + ph * f));
    };
    auto to_py = [&](double val, bool on_right) {
        const double lo = on_right ? right.first : left.first;
        const double s = on_right ? span2 : span;
        // On a scale of 0 to 100 a value of 25 gives 0.75, and 150 gives -0.5, which is clamped to
        // the top edge. A NaN is placed at the bottom.
        double f = 1.0 - (val - lo) / s;
        f = std::isnan(f) ? 1.0 : std::max(0.0, std::min(1.0, f));
        return frac_to_py(f);
    };

    const QColor bg(bg_color);
    p.fillRect(QRectF(0, 0, w, h), bg);
    p.fillRect(QRectF(ml, mt, pw, ph), bg);

    // Five rows serve both scales, counted from the top: with 0 to 100 on the left and 0 to 10 on
    // the right, row 1 reads 75.0 and 7.5.
    for (int i = 0; i <= 4; ++i) {
        const double f = i / 4.0;
        const double y = frac_to_py(f);
        if (show_y_grid) {
            p.setPen(trend_paint::grid_pen(i == 0 || i == 4));
            p.drawLine(QLineF(int(ml), int(y), int(ml + pw), int(y)));
        }
        if (show_y_labels) {
            p.setPen(QColor("#6680aa"));
            const QString lt = format_fixed(left.second - span * f, 1);
            const int tw = fm.horizontalAdvance(lt);
            p.drawText(QRectF(ml - tw - 4, y - fs / 2 - 1, tw, fs + 2), Qt::AlignRight | Qt::AlignVCenter, lt);
            const QString rt = format_fixed(right.second - span2 * f, 1);
            p.drawText(QRectF(ml + pw + 4, y - fs / 2 - 1, fm.horizontalAdvance(rt), fs + 2),
                       Qt::AlignLeft | Qt::AlignVCenter, rt);
        }
    }
    if (!y_label.isEmpty())
        trend_paint::draw_axis_title(p, y_label, fs + 2, -90, mt, ph, fs);
    if (!y2_label.isEmpty())
        trend_paint::draw_axis_title(p, y2_label, w - fs - 2, 90, mt, ph, fs);
    if (show_x_grid)
        trend_paint::draw_x_grid(p, ml, mt, pw, ph);
    if (show_x_labels) {
        const double span_sec = num(time_span_sec, 100.0);
        // Label i stands for the time left to the right edge: with a span of 100 seconds, label 0
        // means 100 seconds ago, label 1 means 80 and label 5 means now.
        const auto text_of = [span_sec](int i) { return TrendChart::_format_ago(span_sec * (1 - i / 5.0)); };
        trend_paint::draw_time_labels(p, trend_paint::time_labels(fm, ml, pw, w, text_of), mt + ph + 2, x_lbl_h);
    }
    trend_paint::draw_x_title(p, x_label, ml, mt + ph + x_lbl_h + 2, pw, fs);

    // Keeps the curves inside the plot area; clipping is switched off again before the frame,
    // title and legend are drawn.
    p.setClipRect(QRect(ml, mt, pw, ph));
    const int cap = x_samples_number();
    std::vector<QPointF> points;
    for (const DualAxisCurve& c : curves) {
        if (!c.visible || c.data().empty())
            continue;
        const int n = int(c.data().size());
        const bool on_right = c.axis == u"Right";
        // The vector is reused from curve to curve, so its memory is kept.
        points.clear();
        points.reserve(std::size_t(n));
        for (int j = 0; j < n; ++j) {
            // The last argument is the sample's age, 0 for the newest and n - 1 for the oldest.
            // Passing cap instead of n makes the scale independent of how full the buffer is.
            points.emplace_back(trend_paint::sample_x(ml, pw, cap, n - 1 - j),
                                to_py(c.data()[std::size_t(j)], on_right));
        }
        trend_paint::draw_curve(p, points, QColor(c.color));
    }
    p.setClipping(false);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor("#b0bcd4"), 1));
    // Drawn after the curves so that the border covers their ends.
    p.drawRect(QRectF(ml, mt, pw, ph));
    trend_paint::draw_title(p, widget_label, _make_font(fs, true), QColor(text_color), ml, pw, title_h);

    if (show_legend)
        trend_paint::draw_legend(p, lay.rows, font, fm, fs, ml, title_h + 2, legend_text);
}

}  // namespace hmi::widgets
