#include "widgets/types/dual_axis_trend_chart.h"

#include "core/pycompat.h"
#include "project/chart_widget_records.h"
#include "widgets/types/trend_chart.h"
#include "widgets/types/trend_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

double num(const Value& v, double def)
{
    if (v.is_number()) {
        const double d = *v.to_double();
        if (std::isfinite(d))
            return d;
    }
    return def;
}

QString text_or(const Value& v, const QString& def = QString())
{
    return v.is_string() ? v.as_string() : def;
}

bool flag_or(const Value& v, bool def)
{
    return v.is_bool() ? v.as_bool() : def;
}

Value key_or(const Dict& d, QStringView key, const Value& def)
{
    const Value* v = d.find(key);
    return v ? *v : def;
}

std::optional<double> as_sample(const Value& value)
{
    if (value.is_bool() || value.is_number())
        return value.to_double();
    if (value.is_string())
        return parse_py_float(value.as_string());
    return std::nullopt;
}

QString legend_text(const DualAxisCurve& c)
{
    return trend_paint::entry_text(c.label, c.tag_name, c.axis == u"Right" ? QStringLiteral(" (R)") : QString());
}

}  // namespace

// ---------------------------------------------------------------- curve

DualAxisCurve::DualAxisCurve(QString colour) : color(std::move(colour)) {}

void DualAxisCurve::append(double v)
{
    _data.push_back(v);
    while (_data.size() > _capacity)
        _data.pop_front();
}

void DualAxisCurve::resize_buffer(std::size_t maxlen)
{
    _capacity = maxlen;
    while (_data.size() > _capacity)
        _data.pop_front();
}

Dict DualAxisCurve::to_dict() const
{
    return Dict{{QStringLiteral("tag_name"), Value(tag_name)},
                {QStringLiteral("label"), Value(label)},
                {QStringLiteral("color"), Value(color)},
                {QStringLiteral("visible"), Value(visible)},
                {QStringLiteral("axis"), Value(axis)}};
}

DualAxisCurve DualAxisCurve::from_dict(const Dict& d)
{
    DualAxisCurve c(text_or(d.get(u"color"), QStringLiteral("#1a56b0")));
    c.tag_name = text_or(d.get(u"tag_name"));
    c.label = text_or(d.get(u"label"));
    c.visible = flag_or(d.get(u"visible"), true);
    const QString axis = text_or(d.get(u"axis"));
    c.axis = axis == u"Right" ? axis : QStringLiteral("Left");
    return c;
}

// ---------------------------------------------------------------- chart

DualAxisTrendChart::DualAxisTrendChart(QWidget* parent) : HMIWidget(parent)
{
    curves.emplace_back(trend_curve_palette().first());
    widget_label = QStringLiteral("Trend (2 Axis)");
    set_font_size(7);
    _sample_timer.setParent(this);
    connect(&_sample_timer, &QTimer::timeout, this, &DualAxisTrendChart::_on_sample_tick);
    resize(320, 180);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

int DualAxisTrendChart::x_samples_number() const
{
    const double x = num(x_samples, 200);
    return x < 0 ? 200 : int(std::min(x, 1e6));
}

double DualAxisTrendChart::interval_number() const
{
    return num(sample_interval_ms, DUAL_TREND_POLL_INTERVAL_MS);
}

int DualAxisTrendChart::sample_period_ms() const
{
    return int(std::max(50.0, std::min(interval_number(), 86400000.0)));
}

Dict DualAxisTrendChart::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("tag_name"), Value(curves.empty() ? QString() : curves.front().tag_name));
    d.set(QStringLiteral("time_span_sec"), time_span_sec);
    d.set(QStringLiteral("sample_interval_ms"), sample_interval_ms);
    d.set(QStringLiteral("x_samples"), x_samples);
    d.set(QStringLiteral("x_label"), x_label);
    d.set(QStringLiteral("show_x_grid"), show_x_grid);
    d.set(QStringLiteral("show_x_labels"), show_x_labels);
    d.set(QStringLiteral("y_min"), y_min);
    d.set(QStringLiteral("y_max"), y_max);
    d.set(QStringLiteral("y_label"), y_label);
    d.set(QStringLiteral("y2_min"), y2_min);
    d.set(QStringLiteral("y2_max"), y2_max);
    d.set(QStringLiteral("y2_label"), y2_label);
    d.set(QStringLiteral("show_y_grid"), show_y_grid);
    d.set(QStringLiteral("show_y_labels"), show_y_labels);
    d.set(QStringLiteral("show_legend"), show_legend);
    d.set(QStringLiteral("bg_color"), bg_color);
    List list;
    for (const DualAxisCurve& c : curves)
        list.append(Value(c.to_dict()));
    d.set(QStringLiteral("curves"), Value(list));
    return d;
}

void DualAxisTrendChart::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    sample_interval_ms = key_or(d, u"sample_interval_ms", DUAL_TREND_POLL_INTERVAL_MS);
    x_samples = key_or(d, u"x_samples", 200);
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
    curves.clear();
    const Value stored = d.get(u"curves");
    if (stored.is_list())
        for (const Value& c : stored.as_list())
            if (c.is_dict())
                curves.push_back(DualAxisCurve::from_dict(c.as_dict()));
    if (curves.empty()) {
        // An older record bound its one tag at the top level: the first curve keeps it.
        curves.emplace_back(trend_curve_palette().first());
        curves.front().tag_name = text_or(d.get(u"tag_name"));
    }
    tag_name = curves.front().tag_name;
    for (DualAxisCurve& c : curves)
        c.resize_buffer(std::size_t(x_samples_number()));
    update();
}

void DualAxisTrendChart::refresh_labels()
{
    if (!trend_paint::adopt_general_tag(tag_name, curves))
        return;
    notify_bindings_changed();
    update();
}

QSet<QString> DualAxisTrendChart::all_tags() const
{
    QSet<QString> tags;
    for (const DualAxisCurve& c : curves)
        if (!c.tag_name.isEmpty())
            tags.insert(c.tag_name);
    return tags;
}

void DualAxisTrendChart::store_latest(const QString& tag, const Value& value)
{
    if (const std::optional<double> v = as_sample(value))
        _last_values.insert(tag, *v);
}

void DualAxisTrendChart::receive_tag(const QString& tag, const Value& value)
{
    store_latest(tag, value);
}

void DualAxisTrendChart::set_value(const Value& value)
{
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
    if (!edit_mode())
        _sample_timer.start(sample_period_ms());
}

void DualAxisTrendChart::_on_sample_tick()
{
    bool changed = false;
    for (DualAxisCurve& c : curves) {
        if (!c.visible || c.tag_name.isEmpty())
            continue;
        const auto it = _last_values.constFind(c.tag_name);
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
    time_span_sec = std::max(1.0, seconds);
    const double n = round_half_even(num(time_span_sec, 100.0) * 1000.0 / std::max(50.0, interval_number()));
    x_samples = std::int64_t(std::max(10.0, std::min(double(DUAL_TREND_MAX_SAMPLES), n)));
    for (DualAxisCurve& c : curves)
        c.resize_buffer(std::size_t(x_samples_number()));
}

QString DualAxisTrendChart::_next_curve_color() const
{
    const QStringList& palette = trend_curve_palette();
    for (const QString& colour : palette)
        if (std::none_of(curves.begin(), curves.end(), [&](const DualAxisCurve& c) { return c.color == colour; }))
            return colour;
    return palette[int(curves.size() % std::size_t(palette.size()))];
}

DualAxisCurve& DualAxisTrendChart::add_curve()
{
    DualAxisCurve c(_next_curve_color());
    c.resize_buffer(std::size_t(x_samples_number()));
    curves.push_back(std::move(c));
    return curves.back();
}

void DualAxisTrendChart::remove_curve(int index)
{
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

    const int title_h = fs + 6;
    const int lbl_w = show_y_labels ? fm.horizontalAdvance(trend_paint::label_reference()) + 4 : 4;
    const int y_axis_w = y_label.isEmpty() ? 0 : fm.horizontalAdvance(y_label) + 4;
    const int ml = y_axis_w + lbl_w + 2;
    const int y2_axis_w = y2_label.isEmpty() ? 0 : fm.horizontalAdvance(y2_label) + 4;
    const int mr = lbl_w + y2_axis_w + 4;
    const int x_lbl_h = show_x_labels ? fs + 4 : 4;
    const int x_axis_h = x_label.isEmpty() ? 0 : fs + 2;
    const int mb = x_lbl_h + x_axis_h + 2;
    const int pw = std::max(10, w - ml - mr);
    using Rows = std::vector<std::vector<const DualAxisCurve*>>;
    const Rows rows = show_legend ? trend_paint::legend_rows(curves, fm, fs, pw, legend_text) : Rows();
    const int legend_h = show_legend ? (fs + 4) * std::max<int>(1, int(rows.size())) : 0;
    const int mt = title_h + legend_h + 2;
    const int ph = std::max(10, h - mt - mb);

    const std::pair<double, double> left = _range_for(QStringLiteral("Left"));
    const std::pair<double, double> right = _range_for(QStringLiteral("Right"));
    const double span = std::max(left.second - left.first, 1e-09);
    const double span2 = std::max(right.second - right.first, 1e-09);
    auto frac_to_py = [mt, ph](double f) {
        return std::max(double(mt + 2), std::min(double(mt + ph - 2), mt + ph * f));
    };
    auto to_py = [&](double val, bool on_right) {
        const double lo = on_right ? right.first : left.first;
        const double s = on_right ? span2 : span;
        double f = 1.0 - (val - lo) / s;
        f = std::isnan(f) ? 1.0 : std::max(0.0, std::min(1.0, f));
        return frac_to_py(f);
    };

    const QColor bg(bg_color);
    p.fillRect(QRectF(0, 0, w, h), bg);
    p.fillRect(QRectF(ml, mt, pw, ph), bg);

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
    auto axis_title = [&](const QString& text, double x, double degrees) {
        p.save();
        p.setPen(QColor("#5577aa"));
        p.translate(x, mt + ph / 2);
        p.rotate(degrees);
        p.drawText(QRectF(-ph / 2, -fs - 1, ph, fs + 2), Qt::AlignCenter, text);
        p.restore();
    };
    if (!y_label.isEmpty())
        axis_title(y_label, fs + 2, -90);
    if (!y2_label.isEmpty())
        axis_title(y2_label, w - fs - 2, 90);
    if (show_x_grid) {
        for (int i = 0; i <= 5; ++i) {
            const double x = ml + pw * i / 5.0;
            p.setPen(trend_paint::grid_pen(i == 0 || i == 5));
            p.drawLine(QLineF(int(x), mt, int(x), mt + ph));
        }
    }
    if (show_x_labels) {
        const double span_sec = num(time_span_sec, 100.0);
        const auto text_of = [span_sec](int i) { return TrendChart::_format_ago(span_sec * (1 - i / 5.0)); };
        trend_paint::draw_time_labels(p, trend_paint::time_labels(fm, ml, pw, w, text_of), mt + ph + 2, x_lbl_h);
    }
    if (!x_label.isEmpty()) {
        p.setPen(QColor("#5577aa"));
        p.drawText(QRectF(ml, mt + ph + x_lbl_h + 2, pw, fs + 2), Qt::AlignCenter, x_label);
    }

    p.setClipRect(QRect(ml, mt, pw, ph));
    const int cap = x_samples_number();
    std::vector<QPointF> points;
    for (const DualAxisCurve& c : curves) {
        if (!c.visible || c.data().empty())
            continue;
        const int n = int(c.data().size());
        const bool on_right = c.axis == u"Right";
        points.clear();
        points.reserve(std::size_t(n));
        for (int j = 0; j < n; ++j) {
            points.emplace_back(trend_paint::sample_x(ml, pw, cap, n - 1 - j),
                                to_py(c.data()[std::size_t(j)], on_right));
        }
        const QColor colour(c.color);
        p.setPen(trend_paint::curve_pen(colour));
        if (n == 1) {
            p.setBrush(colour);
            p.drawEllipse(points.front(), 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
        }
        p.drawPolyline(points.data(), int(points.size()));
    }
    p.setClipping(false);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor("#b0bcd4"), 1));
    p.drawRect(QRectF(ml, mt, pw, ph));
    p.setPen(QColor(text_color));
    p.setFont(_make_font(fs, true));
    p.drawText(QRectF(ml, 2, pw, title_h - 2), Qt::AlignCenter, widget_label);

    if (show_legend) {
        p.setFont(font);
        int ly = title_h + 2;
        for (const auto& row : rows) {
            int lx = ml;
            for (const DualAxisCurve* c : row) {
                const QColor colour(c->color);
                p.fillRect(QRectF(lx, ly + 1, fs + 2, fs - 1), colour);
                p.setPen(colour);
                const QString text = legend_text(*c);
                p.drawText(QRectF(lx + fs + 6, ly, fm.horizontalAdvance(text) + 4, fs + 4),
                           Qt::AlignLeft | Qt::AlignVCenter, text);
                lx += trend_paint::entry_width(fm, fs, text);
            }
            ly += fs + 4;
        }
    }
}

}  // namespace hmi::widgets
