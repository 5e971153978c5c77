/*
 * Charts are drawn in two steps: history_plan and curve_plan turn samples into a plan of pixel
 * positions, texts and colours, and the paint functions only replay that plan. Each panel keeps
 * its data, the plan made from it and a copy of its styled background. A setter drops the plan
 * when the data differ, and the next paint event rebuilds it if it is gone or the size has
 * changed. The background comes first in each paint, then the plan over it. Style and palette
 * changes reach the background copy through changeEvent, not through the plan.
 */
#include "widgets/types/twin_chart_panels.h"

#include "core/pycompat.h"

#include <QPainter>
#include <QEvent>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

const QColor& grid_colour()
{
    static const QColor c(TWIN_CHART_GRID.toString());
    return c;
}
const QColor& axis_colour()
{
    static const QColor c(TWIN_CHART_AXIS_TEXT.toString());
    return c;
}
const QColor& title_colour()
{
    static const QColor c(QStringLiteral("#1e2d4a"));
    return c;
}
// Built on the first call rather than at load time, when no QGuiApplication exists yet for a
// QFont. With `bold` set, `pt` is ignored and the 8 pt title font comes back; otherwise any size
// but 8 gives the 7 pt font.
const QFont& chart_font(int pt, bool bold)
{
    static const QFont title_font = [] {
        QFont f(QStringLiteral("Tahoma"), 8);
        f.setBold(true);
        return f;
    }();
    static const QFont text8(QStringLiteral("Tahoma"), 8);
    static const QFont text7(QStringLiteral("Tahoma"), 7);
    return bold ? title_font : pt == 8 ? text8 : text7;
}

const QString& no_data_text()
{
    static const QString t = QStringLiteral("no data yet");
    return t;
}

// A line end or a dot coordinate cut toward zero to a whole pixel, kept
// within what the painter can take.
int whole(double v)
{
    // Casting a NaN or an out-of-range double to int is undefined, so both are dealt with before
    // the cast: 12.9 gives 12, -3.7 gives -3, NaN gives 0.
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(v, -1.0e7, 1.0e7));
}

QLine whole_line(double x1, double y1, double x2, double y2)
{
    return QLine(whole(x1), whole(y1), whole(x2), whole(y2));
}

// `span` is the divisor when a value is mapped to a y position, so it must not be zero; padded()
// widens even a flat pool for that reason.
struct Range {
    double lo = 0.0;
    double hi = 0.0;
    double span = 1.0;
};

// The padded range of a pool of finite values (at least one).
Range padded(double lo, double hi)
{
    // 8 % of the spread on each side: 0 to 100 becomes -8 to 108, span 116. A flat pool has no
    // spread, so it takes a tenth of its size, or of 1 if that is larger: 50 alone gives 45 to 55,
    // 0 alone gives -0.1 to 0.1.
    double pad = (hi - lo) * 0.08;
    if (pad == 0.0)
        pad = std::max(std::fabs(hi), 1.0) * 0.1;
    Range r{lo - pad, hi + pad, 0.0};
    r.span = r.hi - r.lo;
    return r;
}

// Running minimum and maximum of the finite values offered.
struct Pool {
    double lo = 0.0;
    double hi = 0.0;
    // Until this is true, `lo` and `hi` mean nothing; the first finite value replaces both, so
    // their initial zeros never widen the range.
    bool any = false;
    void add(double v)
    {
        if (!std::isfinite(v))
            return;
        if (!any) {
            lo = hi = v;
            any = true;
            return;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// The padded range of a pool that holds a value, written into the plan,
// which then has data.
template <class Plan>
Range take_range(Plan& plan, const Pool& pool)
{
    // Callers check pool.any first; an empty pool would yield a range around 0 and mark the plan
    // as having data.
    const Range range = padded(pool.lo, pool.hi);
    plan.no_data = false;
    plan.lo = range.lo;
    plan.hi = range.hi;
    return range;
}

// Counts a surrogate pair once by skipping its second half, so a character outside the 16-bit
// range takes one step in the legend, not two.
int code_points(const QString& s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate())
            ++n;
    return n;
}

// Uses whatever font the painter holds, so the caller sets it first; the pen is left at the last
// text's colour.
void draw_texts(QPainter& p, const std::vector<PlanText>& texts)
{
    for (const PlanText& t : texts) {
        p.setPen(t.color);
        p.drawText(t.rect, t.flags, t.text);
    }
}

void draw_title(QPainter& p, const QRectF& rect, const QString& title)
{
    // Antialiasing stays on after this call, so it also applies to whatever the plan painters draw
    // after the title.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(chart_font(8, true));
    p.setPen(title_colour());
    p.drawText(rect, Qt::AlignCenter, title);
}

void draw_no_data(QPainter& p, const QRectF& plot)
{
    p.setFont(chart_font(8, false));
    p.setPen(axis_colour());
    p.drawText(plot, Qt::AlignCenter, no_data_text());
}

// The outline a 1 px pen strokes around `plot`, as four filled strips: the
// same pixels, at a fraction of what stroking a rectangle costs.
void draw_frame(QPainter& p, const QRectF& plot)
{
    const QColor& c = grid_colour();
    const double l = plot.left() - 0.5;
    const double t = plot.top() - 0.5;
    const double w = plot.width() + 1;
    const double h = plot.height() + 1;
    p.fillRect(QRectF(l, t, w, 1), c);
    p.fillRect(QRectF(l, t + h - 1, w, 1), c);
    // The side strips start below the top one and stop above the bottom one, so no corner is
    // filled twice; at half-pixel positions a second blend would darken it.
    p.fillRect(QRectF(l, t + 1, 1, h - 2), c);
    p.fillRect(QRectF(l + w - 1, t + 1, 1, h - 2), c);
}

// An opaque fill with a one-pixel border in one colour is the shape plain_ground looks for.
const char* const kChartStyle = "background:#ffffff; border:1px solid #c8d0e0;";


// Relies on the order of QTransform's types: none and translation come before scaling, rotation
// and the rest.
bool whole_pixels(const QTransform& t)
{
    return t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
}

// Whether an opaque ground is one colour inside a one-pixel frame of one
// colour (both found), at least 3 × 3.
bool plain_ground(const QImage& img, QRgb& inside, QRgb& frame)
{
    // `img` must have 32-bit pixels, as the rows are read as QRgb. Below 3 × 3 the pixel at (1, 1)
    // would not lie inside a frame. The two colours count only when the result is true.
    const int w = img.width();
    const int h = img.height();
    if (w < 3 || h < 3)
        return false;
    frame = img.pixel(0, 0);
    inside = img.pixel(1, 1);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        const bool edge = y == 0 || y == h - 1;
        for (int x = 0; x < w; ++x) {
            const QRgb want = edge || x == 0 || x == w - 1 ? frame : inside;
            if (line[x] != want)
                return false;
        }
    }
    return true;
}

// NaN equals NaN here, unlike with ==; otherwise data holding one NaN would look changed at each
// set and force a new plan.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_number(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || same_number(*a, *b));
}

template <class T>
bool same_numbers(const std::vector<T>& a, const std::vector<T>& b)
{
    return std::ranges::equal(a, b, [](const T& x, const T& y) { return same_number(x, y); });
}

}  // namespace

// The key compared in paint() holds size, pixel ratio, state, direction and palette, but not the
// style sheet, so a style change has to be caught here.
void PanelGround::note_change(const QEvent& event)
{
    if (event.type() == QEvent::StyleChange || event.type() == QEvent::PaletteChange)
        reset();
}

void PanelGround::paint(QWidget& w, QPainter& p)
{
    QStyleOption opt;
    opt.initFrom(&w);
    const qreal dpr = p.device()->devicePixelRatio();
    // Any of these can alter what the style draws; the widget state, for instance, includes
    // enabled and hover.
    const bool same = key_valid_ && size_ == opt.rect.size() && dpr_ == dpr && state_ == int(opt.state)
                      && direction_ == int(opt.direction) && palette_key_ == opt.palette.cacheKey();
    if (!same) {
        key_valid_ = true;
        size_ = opt.rect.size();
        dpr_ = dpr;
        state_ = int(opt.state);
        direction_ = int(opt.direction);
        palette_key_ = opt.palette.cacheKey();
        // Cleared before the size check, so an empty widget keeps no old copy and falls through to
        // the style at the end.
        opaque_ = false;
        plain_ = false;
        image_ = QImage();
        const QSize pixels = (QSizeF(size_) * dpr).toSize();
        if (!pixels.isEmpty()) {
            QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(dpr);
            img.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the image's pixels are read.
                QPainter ip(&img);
                w.style()->drawPrimitive(QStyle::PE_Widget, &opt, &ip, &w);
            }
            // One pixel that is not fully opaque rules the copy out, since what lies beneath must
            // then show through.
            opaque_ = true;
            for (int y = 0; y < img.height() && opaque_; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(line[x]) != 255) {
                        opaque_ = false;
                        break;
                    }
            }
            if (opaque_) {
                image_ = img.convertToFormat(QImage::Format_RGB32);
                // Limited to a pixel ratio of 1, where the one-pixel frame found in the image is
                // also one unit wide in the fills below.
                plain_ = dpr == 1.0 && plain_ground(image_, inside_, frame_);
            }
        }
    }
    if (plain_ && whole_pixels(p.worldTransform())) {
        const QRect r(QPoint(0, 0), size_);
        p.fillRect(r.adjusted(1, 1, -1, -1), QColor(inside_));
        const QColor frame(frame_);
        p.fillRect(QRect(0, 0, r.width(), 1), frame);
        p.fillRect(QRect(0, r.height() - 1, r.width(), 1), frame);
        p.fillRect(QRect(0, 1, 1, r.height() - 2), frame);
        p.fillRect(QRect(r.width() - 1, 1, 1, r.height() - 2), frame);
        return;
    }
    // The copy is the same pixels only where it lands on whole pixels,
    // unscaled; any other painter gets the ground from the style.
    if (opaque_ && whole_pixels(p.worldTransform()))
        p.drawImage(QPointF(0, 0), image_);
    else
        w.style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, &w);
}

bool HistorySeries::operator==(const HistorySeries& other) const
{
    return color == other.color && label == other.label && style == other.style && same_number(ref, other.ref)
           && same_numbers(values, other.values);
}

bool PhaseCurves::operator==(const PhaseCurves& other) const
{
    return same_numbers(baseline_mean, other.baseline_mean) && same_numbers(baseline_std, other.baseline_std)
           && same_numbers(calibration, other.calibration) && same_numbers(latest, other.latest);
}

HistoryPlan history_plan(const std::vector<HistorySeries>& series, std::optional<int> vline_x, double w, double h)
{
    HistoryPlan plan;
    // For a 240 × 160 panel the plot runs from x 40 to 232 and y 22 to 142; the margins hold the
    // value labels on the left and the cycle text below.
    plan.title = QRectF(0, 4, w, 16);
    plan.plot = QRectF(40, 22, w - 48, h - 40);
    const QRectF& r = plan.plot;

    Pool pool;
    std::size_t longest = 0;
    for (const HistorySeries& s : series) {
        for (const std::optional<double>& v : s.values)
            if (v)
                pool.add(*v);
        // Missing values count towards the length, because a value's index is its cycle and sets
        // its x.
        longest = std::max(longest, s.values.size());
    }
    // References join the pool so that their lines fall within the plot, even when they lie far
    // from the samples.
    for (const HistorySeries& s : series)
        if (s.ref)
            pool.add(*s.ref);
    // take_range is what clears no_data, so this return leaves it at its default, with only the
    // title and plot rectangles filled in.
    if (!pool.any)
        return plan;
    const Range range = take_range(plan, pool);
    // The cap keeps the count within int.
    plan.n = int(std::min<std::size_t>(longest, 1u << 30));
    const int n = plan.n;

    plan.axis_texts = {
        {QRectF(0, r.top() - 6, 36, 12), Qt::AlignRight, format_fixed(range.hi, 2), axis_colour()},
        {QRectF(0, r.bottom() - 6, 36, 12), Qt::AlignRight, format_fixed(range.lo, 2), axis_colour()},
        {QRectF(r.left(), r.bottom() + 2, r.width(), 14), Qt::AlignHCenter,
         QStringLiteral("cycle 0 - ") + QString::number(std::max(n - 1, 0)), axis_colour()},
    };

    // All series share the longest one's scale, so a shorter one ends before the right edge. With
    // n = 5 and a 192 px plot from 40, index 2 lies at 40 + 2 / 4 * 192 = 136; a single cycle sits
    // on the left edge.
    const auto x_at = [&](int i) { return n > 1 ? r.left() + double(i) / double(n - 1) * r.width() : r.left(); };
    // Pixel y grows downwards, hence the subtraction from the bottom: with range -8 to 108 and a
    // plot from 22 to 142, the value 50 lands at 142 - 58 / 116 * 120 = 82.
    const auto y_at = [&](double v) { return r.bottom() - (v - range.lo) / range.span * r.height(); };

    if (vline_x && n > 1 && *vline_x >= 0 && *vline_x < n) {
        const double x = x_at(*vline_x);
        plan.marker = whole_line(x, r.top(), x, r.bottom());
    }
    for (const HistorySeries& s : series)
        if (s.ref && std::isfinite(*s.ref)) {
            const double y = y_at(*s.ref);
            plan.refs.emplace_back(whole_line(r.left(), y, r.right(), y), QColor(s.color));
        }

    plan.series.reserve(series.size());
    std::vector<QPointF> points;
    for (const HistorySeries& s : series) {
        points.clear();
        // Missing and non-finite values are dropped but the others keep their x, so a line bridges
        // the hole: 1, none, 3 gives one segment from index 0 to index 2.
        for (std::size_t i = 0; i < s.values.size(); ++i)
            if (s.values[i] && std::isfinite(*s.values[i]))
                points.emplace_back(x_at(int(i)), y_at(*s.values[i]));
        // Such a series gets no entry, so positions in plan.series need not match those in
        // `series`; its legend text is still added below.
        if (points.empty())
            continue;
        HistorySeriesPlan sp;
        sp.color = QColor(s.color);
        // A line needs two points; a lone one is drawn as a dot so that it stays visible.
        sp.line = s.style == u"line" && points.size() >= 2;
        if (sp.line) {
            sp.segments.reserve(points.size() - 1);
            for (std::size_t i = 1; i < points.size(); ++i)
                sp.segments.push_back(
                    whole_line(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y()));
        } else {
            sp.dots.reserve(points.size());
            for (const QPointF& pt : points)
                sp.dots.emplace_back(whole(pt.x()), whole(pt.y()));
        }
        plan.series.push_back(std::move(sp));
    }

    double x = r.left() + 4;
    for (const HistorySeries& s : series) {
        plan.legend.push_back({QRectF(x, r.top() + 2, 90, 12), Qt::AlignLeft, s.label, QColor(s.color)});
        // The step is estimated at 8 px per character plus 10, without font metrics: a four-letter
        // label moves the next one 42 px on.
        x += 8.0 * code_points(s.label) + 10;
    }
    return plan;
}

void paint_history_plan(QPainter& p, const QString& title, const HistoryPlan& plan)
{
    draw_title(p, plan.title, title);
    if (plan.no_data) {
        draw_no_data(p, plan.plot);
        return;
    }
    draw_frame(p, plan.plot);
    p.setFont(chart_font(7, false));
    draw_texts(p, plan.axis_texts);
    if (plan.marker) {
        p.setPen(QPen(QColor(QStringLiteral("#8899bb")), 1, Qt::DotLine));
        p.drawLine(*plan.marker);
    }
    for (const auto& [line, colour] : plan.refs) {
        p.setPen(QPen(colour, 1, Qt::DashLine));
        p.drawLine(line);
    }
    // The marker and references lie beneath the samples, the legend above them. The series painter
    // leaves the font alone, so the legend still uses the 7 pt one.
    paint_history_series(p, plan.series);
    draw_texts(p, plan.legend);
}

void paint_history_series(QPainter& p, const std::vector<HistorySeriesPlan>& series)
{
    for (const HistorySeriesPlan& s : series) {
        if (s.line) {
            p.setPen(QPen(s.color, 1.5));
            for (const QLine& l : s.segments)
                p.drawLine(l);
        } else {
            // A point is drawn at the pen's size, so width 3 makes the dot.
            p.setPen(QPen(s.color, 3));
            for (const QPoint& d : s.dots)
                p.drawPoint(d);
        }
    }
}

CurvePlan curve_plan(const PhaseCurves& c, double w, double h)
{
    CurvePlan plan;
    plan.title = QRectF(0, 4, w, 14);
    plan.plot = QRectF(34, 20, w - 42, h - 36);
    const QRectF& r = plan.plot;

    const std::vector<double>& mean = c.baseline_mean;
    const std::vector<double>& dev = c.baseline_std;
    const std::size_t paired = std::min(mean.size(), dev.size());
    Pool pool;
    for (double v : c.calibration)
        pool.add(v);
    for (double v : c.latest)
        pool.add(v);
    if (!mean.empty() && !dev.empty()) {
        // The band's edges are pooled, not just its middle, so the whole band fits: mean 10 with
        // deviation 2 offers 12 and 8.
        for (std::size_t i = 0; i < paired; ++i) {
            pool.add(mean[i] + dev[i]);
            pool.add(mean[i] - dev[i]);
        }
    } else {
        for (double v : mean)
            pool.add(v);
    }
    if (!pool.any)
        return plan;
    const Range range = take_range(plan, pool);
    plan.axis_texts = {
        {QRectF(0, r.top() - 6, 30, 12), Qt::AlignRight, format_g(range.hi, 2), axis_colour()},
        {QRectF(0, r.bottom() - 6, 30, 12), Qt::AlignRight, format_g(range.lo, 2), axis_colour()},
        {QRectF(r.left(), r.bottom() + 2, r.width(), 12), Qt::AlignHCenter, QStringLiteral("phase progress"),
         axis_colour()},
    };

    // `n` is the list's own length, so each curve spans the full width whatever its sample count;
    // 50 and 100 samples both end at the right edge.
    const auto x_at = [&](std::size_t i, std::size_t n) {
        return n > 1 ? r.left() + double(i) / double(n - 1) * r.width() : r.left();
    };
    const auto y_at = [&](double v) { return r.bottom() - (v - range.lo) / range.span * r.height(); };

    if (!mean.empty() && !dev.empty() && mean.size() >= 2) {
        const std::size_t n = mean.size();
        std::vector<QPointF> lower;
        for (std::size_t i = 0; i < paired; ++i) {
            const double up = mean[i] + dev[i];
            const double down = mean[i] - dev[i];
            // Both edges are skipped together, which keeps the upper and lower outlines paired.
            if (!std::isfinite(up) || !std::isfinite(down))
                continue;  // a gap: the band closes over it
            plan.band << QPointF(x_at(i, n), y_at(up));
            lower.emplace_back(x_at(i, n), y_at(down));
        }
        // The lower edge is added from right to left so that the outline runs round the band
        // without crossing itself: up 0, up 1, up 2, down 2, down 1, down 0.
        for (auto it = lower.rbegin(); it != lower.rend(); ++it)
            plan.band << *it;
        for (std::size_t i = 1; i < n; ++i)
            if (std::isfinite(mean[i - 1]) && std::isfinite(mean[i]))
                plan.mean_line.emplace_back(x_at(i - 1, n), y_at(mean[i - 1]), x_at(i, n), y_at(mean[i]));
    }
    // Unlike the history lines, these break at a non-finite sample: 1, 2, NaN, 4, 5 gives the
    // segments 1-2 and 4-5 only.
    const auto segments = [&](const std::vector<double>& v, std::vector<QLine>& out) {
        const std::size_t n = v.size();
        if (n < 2)
            return;
        out.reserve(n - 1);
        for (std::size_t i = 1; i < n; ++i)
            if (std::isfinite(v[i - 1]) && std::isfinite(v[i]))
                out.push_back(whole_line(x_at(i - 1, n), y_at(v[i - 1]), x_at(i, n), y_at(v[i])));
    };
    segments(c.calibration, plan.calibration);
    segments(c.latest, plan.latest);
    return plan;
}

void paint_curve_plan(QPainter& p, const QString& title, const CurvePlan& plan)
{
    draw_title(p, plan.title, title);
    draw_frame(p, plan.plot);
    if (plan.no_data) {
        draw_no_data(p, plan.plot);
        return;
    }
    p.setFont(chart_font(7, false));
    draw_texts(p, plan.axis_texts);
    if (!plan.band.isEmpty()) {
        // No outline, only the translucent fill; each line drawn afterwards therefore sets its own
        // pen.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(93, 202, 165, 90));
        p.drawPolygon(plan.band, Qt::OddEvenFill);
        p.setBrush(Qt::NoBrush);
    }
    if (!plan.mean_line.empty()) {
        p.setPen(QPen(QColor(QStringLiteral("#0F6E56")), 1, Qt::DashLine));
        for (const QLineF& l : plan.mean_line)
            p.drawLine(l);
    }
    p.setPen(QPen(QColor(QStringLiteral("#E24B4A")), 1.5, Qt::DashLine));
    for (const QLine& l : plan.calibration)
        p.drawLine(l);
    // Drawn last, so the latest curve lies on top of the calibration, the mean and the band.
    p.setPen(QPen(QColor(QStringLiteral("#185FA5")), 2));
    for (const QLine& l : plan.latest)
        p.drawLine(l);
}

HistoryPanel::HistoryPanel(const QString& title_text, QWidget* parent) : QWidget(parent), title(title_text)
{
    setMinimumSize(240, 160);
    setStyleSheet(QString::fromLatin1(kChartStyle));
}

void HistoryPanel::set_series(std::vector<HistorySeries> series, std::optional<int> vline_x)
{
    // Equal data return early, keeping the plan and asking for no repaint, so callers may pass the
    // same series repeatedly at the cost of a comparison.
    if (series == series_ && vline_x == vline_x_)
        return;
    series_ = std::move(series);
    vline_x_ = vline_x;
    plan_.reset();
    update();
}

void HistoryPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ground_.paint(*this, p);
    // The plan is built here and not in set_series, so several updates between two paints cost one
    // plan. The size check covers resizing, which does not reset the plan.
    if (!plan_ || plan_size_ != size()) {
        plan_ = history_plan(series_, vline_x_, width(), height());
        plan_size_ = size();
    }
    paint_history_plan(p, title, *plan_);
}

void HistoryPanel::changeEvent(QEvent* event)
{
    // The copy has to be dropped before the next paint; the base class still needs the event for
    // its own handling.
    ground_.note_change(*event);
    QWidget::changeEvent(event);
}

CurvePanel::CurvePanel(const QString& title_text, QWidget* parent) : QWidget(parent), title(title_text)
{
    setMinimumSize(240, 130);
    setStyleSheet(QString::fromLatin1(kChartStyle));
}

void CurvePanel::set_curves(PhaseCurves curves)
{
    if (curves == curves_)
        return;
    curves_ = std::move(curves);
    // Without this the next paint would replay the old curves, as paintEvent itself looks only at
    // the plan's presence and size.
    plan_.reset();
    update();
}

void CurvePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ground_.paint(*this, p);
    if (!plan_ || plan_size_ != size()) {
        plan_ = curve_plan(curves_, width(), height());
        plan_size_ = size();
    }
    paint_curve_plan(p, title, *plan_);
}

void CurvePanel::changeEvent(QEvent* event)
{
    ground_.note_change(*event);
    QWidget::changeEvent(event);
}

}  // namespace hmi::widgets
