/*
 * Plots the recent history of one or more tags as curves over a time axis that ends at now or,
 * when panned, earlier. The samples come from the session's trend store: a timer and arriving tag
 * values cue a pull, which copies the chart's entry into the curves' bounded buffers when its seq
 * has changed. _pan_samples, counted back from the newest sample, is shared by all curves and set
 * by drag, wheel and double click in Run mode. Painting limits the pan again, picks each curve's
 * window and maps it to the plot. Changes to the sample count or history multiplier must be
 * followed by a resize of the buffers, as the setters here do.
 */
#include "widgets/types/trend_chart.h"

#include "core/pycompat.h"
#include "project/chart_widget_records.h"
#include "runtime/chart_stores.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
#include "widgets/types/trend_paint.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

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

}  // namespace

// ---------------------------------------------------------------- TrendCurve

TrendCurve::TrendCurve(QString tag, QString label_text, QString colour, bool shown)
    : tag_name(std::move(tag)), label(std::move(label_text)), color(std::move(colour)), visible(shown)
{
}

// The oldest samples leave at the front, so the buffer holds the newest _capacity values in order
// of arrival.
void TrendCurve::append(double v)
{
    _data.push_back(v);
    while (_data.size() > _capacity)
        _data.pop_front();
}

// Shrinking discards the oldest samples for good; growing only makes room, and the older history
// returns with a later load from the store.
void TrendCurve::resize_buffer(std::size_t maxlen)
{
    _capacity = maxlen;
    while (_data.size() > _capacity)
        _data.pop_front();
}

// Copies just the newest part that fits: 1000 samples into a capacity of 600 skip the first 400.
// The capacity must therefore be set before this call.
void TrendCurve::assign(const std::deque<double>& samples)
{
    const std::size_t skip = samples.size() > _capacity ? samples.size() - _capacity : 0;
    _data.assign(samples.begin() + std::ptrdiff_t(skip), samples.end());
}

Dict TrendCurve::to_dict() const
{
    return Dict{{QStringLiteral("tag_name"), Value(tag_name)},
                {QStringLiteral("label"), Value(label)},
                {QStringLiteral("color"), Value(color)},
                {QStringLiteral("visible"), Value(visible)}};
}

// A stored colour that is no string falls back to the default blue. The record carries no samples
// or capacity, so the caller has to size the buffer afterwards.
TrendCurve TrendCurve::from_dict(const Dict& d)
{
    const Value colour = d.get(u"color");
    return TrendCurve(text_or(d.get(u"tag_name")), text_or(d.get(u"label")),
                      colour.is_string() ? colour.as_string() : QStringLiteral("#1a56b0"),
                      flag_or(d.get(u"visible"), true));
}

// ---------------------------------------------------------------- TrendChart

TrendChart::TrendChart(QWidget* parent) : HMIWidget(parent)
{
    // The chart starts with one untagged curve, and remove_curve never takes the last one, so the
    // general tag has a first curve to go to.
    curves.emplace_back(QString(), QString(), trend_curve_palette().first());
    widget_label = QStringLiteral("Trend");
    set_font_size(7);
    _refresh_timer.setParent(this);
    connect(&_refresh_timer, &QTimer::timeout, this, &TrendChart::_pull_curves);
    resize(300, 160);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

// Turns the stored value into a usable window length: a negative count gives 200, 0 or a fraction
// below 1 gives 1, and 3000000 is cut to 1000000 before the conversion to int. Painting, panning
// and buffer sizes all go through this, never through x_samples directly.
int TrendChart::x_samples_number() const
{
    const double x = num(x_samples, 200);
    if (x < 1)
        return x < 0 ? 200 : 1;
    return int(std::min(x, 1e6));
}

double TrendChart::time_span_number() const
{
    return num(time_span_sec, 100.0);
}

double TrendChart::interval_number() const
{
    return num(sample_interval_ms, TREND_POLL_INTERVAL_MS);
}

int TrendChart::history_samples() const
{
    return int(trend_history(x_samples_number(), history_multiplier));
}

// The base class's tag_name mirrors the first curve's tag. Call this after the list's front may
// have changed, or the general tag would still name a curve that has gone.
void TrendChart::sync_tag_name()
{
    tag_name = curves.empty() ? QString() : curves.front().tag_name;
}

Dict TrendChart::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    trend_paint::write_settings(d, *this);
    return d;
}

void TrendChart::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = trend_chart_keys();
    sample_interval_ms = stored_copy(read_key(d, t, u"sample_interval_ms"));
    x_samples = stored_copy(read_key(d, t, u"x_samples"));
    // A record without a span gets one from its sample count and the default poll interval, so
    // x_samples must be read first. If that interval is 500 ms, 200 samples make 100 seconds.
    if (const Value* span = d.find(u"time_span_sec"))
        time_span_sec = *span;
    else
        time_span_sec = num(x_samples, 200) * TREND_POLL_INTERVAL_MS / 1000.0;
    x_label = text_or(read_key(d, t, u"x_label"));
    show_x_grid = flag_or(read_key(d, t, u"show_x_grid"), true);
    show_x_labels = flag_or(read_key(d, t, u"show_x_labels"), true);
    y_min = read_key(d, t, u"y_min");
    y_max = read_key(d, t, u"y_max");
    y_auto = flag_or(read_key(d, t, u"y_auto"), false);
    y_label = text_or(read_key(d, t, u"y_label"));
    show_y_grid = flag_or(read_key(d, t, u"show_y_grid"), true);
    show_y_labels = flag_or(read_key(d, t, u"show_y_labels"), true);
    show_legend = flag_or(read_key(d, t, u"show_legend"), true);
    const Value bg = read_key(d, t, u"bg_color");
    bg_color = bg.is_string() ? bg.as_string() : QStringLiteral("#f8faff");
    history_multiplier = read_key(d, t, u"history_multiplier");
    curves = trend_paint::read_curves<TrendCurve>(d);
    sync_tag_name();
    // Taken only now because the capacity depends on both x_samples and history_multiplier, which
    // were loaded above.
    const std::size_t cap = std::size_t(history_samples());
    for (TrendCurve& c : curves)
        c.resize_buffer(cap);
    // The -1 stands for nothing loaded, so the next pull does not mistake the new curves for up to
    // date.
    _last_pulled_sig = -1;
    _pan_samples = 0;
    update();
}

// Carries an edited general tag over to the first curve. When that changes nothing, the samples
// stay; otherwise the old tag's samples are dropped at once, so they are never shown under the new
// name.
void TrendChart::refresh_labels()
{
    if (!trend_paint::adopt_general_tag(tag_name, curves))
        return;
    // The new tag's history, from the store at the next pull.
    curves.front().clear();
    _last_pulled_sig = -1;
    notify_bindings_changed();
    if (!edit_mode())
        _pull_curves();
    update();
}

QSet<QString> TrendChart::all_tags() const
{
    return trend_paint::curve_tags(curves);
}

// The value is only a cue and is not appended, since the store holds the samples. One pull reloads
// every curve, so the search ends at the first match even if several curves share the tag.
void TrendChart::receive_tag(const QString& tag, const Value& value)
{
    (void)value;
    for (const TrendCurve& c : curves) {
        if (c.tag_name == tag) {
            _pull_curves();
            return;
        }
    }
}

// Pulling before the timer starts fills the chart at once instead of after the first interval.
// Entering Edit mode also drops the pan, because the mouse then belongs to the base class and
// could not bring the chart back to live.
void TrendChart::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on) {
        _refresh_timer.stop();
        _pan_samples = 0;
    } else {
        _pull_curves();
        _refresh_timer.start(TREND_REFRESH_MS);
    }
}

// ---------------------------------------------------------------- store

void TrendChart::_pull_curves()
{
    // The session's store, also for a chart in a popup.
    CanvasInterface* canvas = CanvasInterface::of(this);
    const TrendStore* store = canvas ? canvas->store<TrendStore>() : nullptr;
    if (!store)
        return;
    const TrendEntry* entry = store->trend_entry(widget_id);
    // With no entry, or one already loaded, the curves stay as they are, which spares a full copy
    // and a repaint on most cues of an idle store.
    if (!entry || entry->seq == _last_pulled_sig)
        return;
    load_curves(*entry);
}

// Replaces each curve's samples rather than adding to them. Resizing comes first because assign
// trims to the capacity, and clearing makes a curve end up empty when it has no tag or the entry
// has no buffer for its tag. The pan is left alone; painting limits it to the new length.
void TrendChart::load_curves(const TrendEntry& entry)
{
    const std::size_t cap = std::size_t(history_samples());
    for (TrendCurve& c : curves) {
        c.resize_buffer(cap);
        c.clear();
        const auto it = entry.buffers.constFind(c.tag_name);
        if (!c.tag_name.isEmpty() && it != entry.buffers.cend())
            c.assign(it->samples());
    }
    _last_pulled_sig = entry.seq;
    update();
}

// The store's entry is cleared along with the curves; otherwise the next pull would bring the old
// history straight back.
void TrendChart::clear_curves()
{
    for (TrendCurve& c : curves)
        c.clear();
    _last_pulled_sig = -1;
    _pan_samples = 0;
    CanvasInterface* canvas = CanvasInterface::of(this);
    if (TrendStore* store = canvas ? canvas->store<TrendStore>() : nullptr)
        store->clear_trend_entry(widget_id);
    update();
}

// ---------------------------------------------------------------- settings

void TrendChart::set_time_span(double seconds)
{
    // The span is stored before the count is worked out, because time_span_number reads it back.
    // Anything below one second, and NaN too, becomes 1.
    time_span_sec = std::max(1.0, seconds);
    x_samples = trend_paint::x_samples_for_span(time_span_number(), interval_number());
    _resize_curve_buffers();
}

// A factor below 1 or NaN becomes 1. The buffers are resized right away so that they match the new
// history length.
void TrendChart::set_history_multiplier(double mult)
{
    history_multiplier = std::max(1.0, mult);
    _resize_curve_buffers();
}

// Keeps the pan within what the new capacity can hold: with 600 samples kept and a window of 200,
// at most 400.
void TrendChart::_resize_curve_buffers()
{
    const int cap = history_samples();
    for (TrendCurve& c : curves)
        c.resize_buffer(std::size_t(cap));
    _pan_samples = std::min(_pan_samples, std::max(0, cap - x_samples_number()));
}

QString TrendChart::_next_curve_color() const
{
    return trend_paint::next_curve_color(curves);
}

// The colour is chosen before the new curve joins the list, so the curve does not count as a user
// of its own colour. Use the returned reference before changing the list again, as that may move
// the curves.
TrendCurve& TrendChart::add_curve()
{
    TrendCurve curve(QString(), QString(), _next_curve_color());
    curve.resize_buffer(std::size_t(history_samples()));
    curves.push_back(std::move(curve));
    return curves.back();
}

// An index out of range, or a list with a single curve, is ignored. Removing index 0 makes the
// next curve the first, hence the sync.
void TrendChart::remove_curve(int index)
{
    if (index < 0 || index >= int(curves.size()) || curves.size() < 2)
        return;
    curves.erase(curves.begin() + index);
    sync_tag_name();
}

// ---------------------------------------------------------------- pan

int TrendChart::_max_pan() const
{
    // The longest curve sets the limit, hidden ones included: 600 samples with a window of 200
    // allow a pan of 400. While the history is no longer than the window there is nothing to pan.
    std::size_t longest = 0;
    for (const TrendCurve& c : curves)
        longest = std::max(longest, c.data().size());
    return std::max(0, int(longest) - x_samples_number());
}

void TrendChart::mousePressEvent(QMouseEvent* event)
{
    if (!edit_mode() && event->button() == Qt::LeftButton) {
        // A set _drag_start_x also marks a drag as running, which the move and release handlers
        // test.
        _drag_start_x = event->position().x();
        _drag_start_pan = _pan_samples;
        event->accept();
        return;
    }
    HMIWidget::mousePressEvent(event);
}

void TrendChart::mouseMoveEvent(QMouseEvent* event)
{
    if (!_drag_start_x) {
        HMIWidget::mouseMoveEvent(event);
        return;
    }
    const double dx = event->position().x() - *_drag_start_x;
    // Measured from the press rather than the last move, so rounding does not add up. With 200
    // samples across 250 pixels, 50 pixels to the right go 40 samples back in time. The floor of 1
    // guards the division before a first paint has set the width.
    const int delta = int(round_half_even(dx * x_samples_number() / std::max(1.0, _last_plot_w)));
    _pan_samples = std::max(0, std::min(_drag_start_pan + delta, _max_pan()));
    update();
    event->accept();
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (_drag_start_x) {
        _drag_start_x.reset();
        event->accept();
        return;
    }
    HMIWidget::mouseReleaseEvent(event);
}

void TrendChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (edit_mode()) {
        HMIWidget::mouseDoubleClickEvent(event);
        return;
    }
    _pan_samples = 0;
    update();
    event->accept();
}

void TrendChart::wheelEvent(QWheelEvent* event)
{
    if (edit_mode()) {
        HMIWidget::wheelEvent(event);
        return;
    }
    const double steps = event->angleDelta().y() / 120.0;
    // One wheel notch, 120 units of angleDelta, moves a twentieth of the window: 10 samples of
    // 200. Windows under 20 samples would get 0 from the integer division, so they move by 1.
    const int step = std::max(1, x_samples_number() / 20);
    _pan_samples = std::max(0, std::min(_pan_samples + int(round_half_even(steps * step)), _max_pan()));
    update();
    event->accept();
}

// ---------------------------------------------------------------- painting

QString TrendChart::_format_ago(double seconds_ago)
{
    // Gives "now" for 0.03, "-45s" for 45 and "-2.0m" for 120; from two minutes on, minutes with
    // one decimal keep the text short.
    if (seconds_ago <= 0.05)
        return QStringLiteral("now");
    if (seconds_ago >= 120)
        return u'-' + format_fixed(seconds_ago / 60.0, 1) + u'm';
    return u'-' + format_fixed(seconds_ago, 0) + u's';
}

// With y_auto, the range covers the whole buffers of the visible curves, not just the window, so
// panning does not rescale the axis. Values from 10 to 30 give 9 to 31, and a flat line at 5 gives
// 4 to 6 so that the range has a height. Without a finite sample the fixed limits apply.
std::pair<double, double> TrendChart::_y_range() const
{
    if (y_auto) {
        // Non-finite samples stay out of the range: one would blank the chart
        // for as long as it is retained.
        double lo = 0, hi = 0;
        // Marks whether lo and hi hold a sample yet; without it their starting 0 would be part of
        // every range.
        bool any = false;
        for (const TrendCurve& c : curves) {
            if (!c.visible)
                continue;
            for (double v : c.data()) {
                if (!std::isfinite(v))
                    continue;
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
        }
        if (any) {
            double pad = (hi - lo) * 0.05;
            if (pad == 0)
                pad = 1.0;
            return {lo - pad, hi + pad};
        }
    }
    return {num(y_min, 0.0), num(y_max, 100.0)};
}

namespace {

QString legend_text(const TrendCurve& c)
{
    return trend_paint::entry_text(c.label, c.tag_name);
}

}  // namespace

TrendChart::Layout TrendChart::layout(const QFontMetrics& fm, int fs) const
{
    const trend_paint::FrameSettings settings{show_y_labels, y_label, show_x_labels, x_label, show_legend, 8};
    return trend_paint::frame(fm, fs, width(), height(), settings, curves, legend_text);
}

// Returns the first index and the count of the samples in view. With 600 samples, a pan of 50 and
// a window of 200 this is 350 and 200. A curve shorter than the pan gives a count of 0, which the
// painting loop skips.
std::pair<int, int> TrendChart::window_of(const TrendCurve& c) const
{
    const int end = std::max(0, int(c.data().size()) - _pan_samples);
    const int begin = std::max(0, end - x_samples_number());
    return {begin, end - begin};
}

std::vector<trend_paint::TimeLabel> TrendChart::time_labels(const QFontMetrics& fm, int ml, int pw) const
{
    // The pan shifts every label by the same time. With a span of 100 seconds, i = 0 reads "-100s"
    // and i = 5 "now"; panned by 20 seconds, they read "-120s" worth of time as "-2.0m", and
    // "-20s".
    const double pan_sec = _pan_samples * interval_number() / 1000.0;
    const double span = time_span_number();
    return trend_paint::time_labels(fm, ml, pw, width(),
                                    [&](int i) { return _format_ago(pan_sec + span * (1 - i / 5.0)); });
}

// Uses the same font floor and layout call as paint_content, so the result matches the plot as
// drawn; change both together.
QRect TrendChart::plot_rect() const
{
    const int fs = std::max(6, font_size());
    const Layout l = layout(QFontMetrics(_make_font(fs)), fs);
    return QRect(l.ml, l.mt, l.pw, l.ph);
}

std::vector<double> TrendChart::window_xs(std::size_t curve) const
{
    std::vector<double> xs;
    if (curve >= curves.size())
        return xs;
    const QRect plot = plot_rect();
    const int n = window_of(curves[curve]).second;
    for (int j = 0; j < n; ++j)
        xs.push_back(trend_paint::sample_x(plot.x(), plot.width(), x_samples_number(), n - 1 - j));
    return xs;
}

std::vector<trend_paint::TimeLabel> TrendChart::drawn_time_labels() const
{
    if (!show_x_labels)
        return {};
    const int fs = std::max(6, font_size());
    const QFontMetrics fm(_make_font(fs));
    const Layout l = layout(fm, fs);
    return time_labels(fm, l.ml, l.pw);
}

void TrendChart::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const int w = width(), h = height();
    const int fs = std::max(6, font_size());
    const QFont font = _make_font(fs);
    const QFontMetrics fm(font);
    p.setFont(font);

    // The buffers may have become shorter since the last drag or wheel event, so the pan is
    // limited again before anything is derived from it.
    _pan_samples = std::max(0, std::min(_pan_samples, _max_pan()));
    const Layout lay = layout(fm, fs);
    const int title_h = lay.title_h, ml = lay.ml, mt = lay.mt, pw = lay.pw, ph = lay.ph, x_lbl_h = lay.x_lbl_h;
    // Kept for mouseMoveEvent, which turns pixels into samples with the width last drawn.
    _last_plot_w = pw;
    const double pan_sec = _pan_samples * interval_number() / 1000.0;
    const auto& rows = lay.rows;

    const auto [y_lo, y_hi] = _y_range();
    // A flat or reversed range gets a tiny positive span, so to_py never divides by zero.
    const double span = std::max(y_hi - y_lo, 1e-09);
    const double lo = y_lo;
    // Larger values lie higher, so the scale is flipped: with mt 20, ph 100 and a range of 0 to
    // 100, 75 lands on row 45. Values beyond the range, infinities included, stop 2 pixels inside
    // the plot; 150 lands on row 22.
    auto to_py = [mt, ph, lo, span](double val) {
        const double row = mt + ph * (1.0 - (val - lo) / span);
        return std::max(double(mt + 2), std::min(double(mt + ph - 2), row));
    };

    const QColor bg(bg_color);
    p.fillRect(QRectF(0, 0, w, h), bg);
    p.fillRect(QRectF(ml, mt, pw, ph), bg);

    for (int i = 0; i <= 4; ++i) {
        const double value = y_lo + span * i / 4;
        const double row = to_py(value);
        if (show_y_grid) {
            p.setPen(trend_paint::grid_pen(i == 0 || i == 4));
            p.drawLine(QLineF(int(ml), int(row), int(ml + pw), int(row)));
        }
        if (show_y_labels) {
            p.setPen(QColor("#6680aa"));
            const QString text = format_fixed(value, 1);
            const int tw = fm.horizontalAdvance(text);
            p.drawText(QRectF(ml - tw - 4, row - fs / 2 - 1, tw, fs + 2), Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    if (!y_label.isEmpty())
        trend_paint::draw_axis_title(p, y_label, fs + 2, -90, mt, ph, fs);
    if (show_x_grid)
        trend_paint::draw_x_grid(p, ml, mt, pw, ph);
    if (show_x_labels)
        trend_paint::draw_time_labels(p, time_labels(fm, ml, pw), mt + ph + 2, x_lbl_h);
    trend_paint::draw_x_title(p, x_label, ml, mt + ph + x_lbl_h + 2, pw, fs);

    // Keeps the curves' strokes inside the plot; it is lifted again before the frame and texts,
    // part of which lie outside.
    p.setClipRect(QRect(ml, mt, pw, ph));
    const int cap = x_samples_number();
    std::vector<QPointF> points;
    for (const TrendCurve& c : curves) {
        if (!c.visible || c.data().empty())
            continue;
        const std::deque<double>& data = c.data();
        const auto [begin, n] = window_of(c);
        if (n <= 0)
            continue;
        points.clear();
        points.reserve(std::size_t(n));
        for (int j = 0; j < n; ++j) {
            const double v = data[std::size_t(begin + j)];
            // A non-finite sample breaks nothing: it sits on the edge lines.
            const double y = std::isnan(v) ? to_py(lo) : to_py(v);
            // The position counts back from the newest sample in view, n - 1 - j, so curves of
            // different lengths line up at their newest ends and a short history does not stretch
            // over the window.
            points.emplace_back(trend_paint::sample_x(ml, pw, cap, n - 1 - j), y);
        }
        trend_paint::draw_curve(p, points, QColor(c.color));
    }
    p.setClipping(false);

    // While panned, an amber frame and a note with the age of the right edge show that the chart
    // is not live.
    const bool panned = _pan_samples > 0;
    p.setBrush(Qt::NoBrush);
    p.setPen(panned ? QPen(QColor("#e0a030"), 1.5) : QPen(QColor("#b0bcd4"), 1));
    p.drawRect(QRectF(ml, mt, pw, ph));

    trend_paint::draw_title(p, widget_label, _make_font(fs, true), QColor(text_color), ml, pw, title_h);

    if (panned) {
        const QFont pan_font = _make_font(std::max(6, fs - 1));
        p.setFont(pan_font);
        const QString text = _format_ago(pan_sec) + QStringLiteral("  (dbl-click = live)");
        const int tw = QFontMetrics(pan_font).horizontalAdvance(text);
        p.setPen(QColor("#c07800"));
        p.drawText(QRectF(ml + pw - tw - 4, 2, tw, title_h - 2), Qt::AlignRight | Qt::AlignVCenter, text);
    }

    if (show_legend)
        trend_paint::draw_legend(p, rows, font, fm, fs, ml, title_h + 2, legend_text);
}

}  // namespace hmi::widgets
