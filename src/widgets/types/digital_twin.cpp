/*
 * Turns the newest result entry of a twin into a snapshot and paints it as a badge, a trend line
 * and a verdict. _pull_latest fills _shown when the entry's cycle count differs from the
 * remembered one, and paint_content draws from _shown together with the alarm threshold, the
 * widget size and the font size. Colour, layout, trend points and verdict come from free functions
 * that work on plain values and keep no state. A baseline reset clears both the snapshot and the
 * remembered count, whereas _forget_pulled clears just the count, so the next pull takes the same
 * entry again.
 */
#include "widgets/types/digital_twin.h"

#include "core/pycompat.h"
#include "project/twin_widget_records.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

QColor twin_status_color(std::optional<double> fused_z, double alarm_sigma)
{
    if (!fused_z)
        return QColor(TWIN_COLOR_NONE.toString());
    // The higher bound is tested first, since with a positive threshold an alarm value also passes
    // the test for half of it. With alarm_sigma 2.5, an index of 2.5 gives alarm, 1.25 warning and
    // 1.2 OK.
    if (*fused_z >= alarm_sigma)
        return QColor(TWIN_COLOR_ALARM.toString());
    if (*fused_z >= 0.5 * alarm_sigma)
        return QColor(TWIN_COLOR_WARN.toString());
    return QColor(TWIN_COLOR_OK.toString());
}

DigitalTwinLayout digital_twin_layout(double w, double h, int f)
{
    // For 200 × 140 and f = 8 the title is 14 high, the badge is 56 wide at (72, 18), the caption
    // starts at 76, the strip covers 90 to 112, and the verdict gets the 24 pixels from 116 down.
    DigitalTwinLayout l;
    l.title_pt = std::max(7, f);
    const double title_h = l.title_pt + 6;
    l.title = QRectF(0, 2, w, title_h);
    // The 46 is what the rows around the badge take: 4 above it, 16 down to the strip, 22 for the
    // strip and 4 below. At f = 8 the badge reaches its full 56 pixels from a height of 116;
    // changing a row offset below means changing this sum.
    const double d = std::max(24.0, std::min(56.0, h - title_h - 46));
    const double y = title_h + 4;
    l.badge = QRectF(w / 2 - d / 2, y, d, d);
    // A badge of 56 gives 15.68, rounded to 16 points; the smallest badge of 24 gives 7, which is
    // raised to 8.
    l.badge_pt = std::max<int>(8, int(round_half_even_int(d * 0.28).value_or(8)));
    l.caption_pt = std::max(6, f - 2);
    l.caption = QRectF(0, y + d + 2, w, 12);
    const double s = y + d + 16;
    l.strip = QRectF(10, s, w - 20, 22);
    const double t = s + 22 + 4;
    l.verdict_pt = std::max(6, f - 1);
    l.verdict = QRectF(2, t, w - 4, h - t);
    return l;
}

std::vector<QPointF> twin_trend_points(const std::vector<double>& history, double alarm_sigma, const QRectF& strip)
{
    std::vector<QPointF> pts;
    // One value would make n - 1 zero in the division below.
    if (history.size() < 2)
        return pts;
    const double lo = std::min(*std::min_element(history.begin(), history.end()), 0.0);
    const double hi = std::max(*std::max_element(history.begin(), history.end()), alarm_sigma);
    // The range collapses only when both ends meet, as with a history of zeros and a threshold of
    // 0; a span of 1 then avoids dividing by zero. For the history 0.5, 1, 3 and threshold 2.5 the
    // range is 0 to 3, so the last point touches the strip's top edge.
    const double span = hi - lo == 0.0 ? 1.0 : hi - lo;
    const auto n = static_cast<double>(history.size());
    for (std::size_t i = 0; i < history.size(); ++i)
        pts.emplace_back(strip.left() + double(i) / (n - 1) * strip.width(),
                         strip.top() + strip.height() - (history[i] - lo) / span * strip.height());
    return pts;
}

QString digital_twin_verdict(const DigitalTwinShown& s)
{
    // The order sets the priority: a missing index hides an alarm flag, and an alarm hides the
    // forecast.
    if (!s.fused_z)
        return QStringLiteral("cycle %1 — building baseline").arg(s.cycle_count);
    if (s.alarm) {
        QString text = QStringLiteral("ALARM — ")
                       + (s.flagged_signals.isEmpty() ? QStringLiteral("fused index")
                                                      : s.flagged_signals.join(QStringLiteral(", ")));
        if (!s.diagnosis.isEmpty())
            text += QStringLiteral("\n(") + s.diagnosis + QLatin1Char(')');
        return text;
    }
    if (s.forecast_cycles)
        return QStringLiteral("~") + format_fixed(*s.forecast_cycles, 0) + QStringLiteral(" cycles to service");
    return QStringLiteral("no adverse trend");
}

DigitalTwinWidget::DigitalTwinWidget(QWidget* parent) : TwinWidgetBase(digital_twin_own_keys(), parent)
{
    widget_label = QStringLiteral("Digital Twin");
    set_font_size(8);
    resize(200, 140);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4; background:#f8faff;"));
}

double DigitalTwinWidget::alarm_sigma() const
{
    // A setting that cannot be read as a number falls back to 2.5, so the colour and the trend
    // range still have a threshold.
    return twin_keys.get(u"alarm_sigma").to_double().value_or(2.5);
}

QSet<QString> DigitalTwinWidget::all_tags() const
{
    return twin_named_tags(twin_keys, {"pressure_tag", "current_tag", "temp_tag", "evac_tag", "p_ultimate_tag",
                                       "baseline_activated_tag"});
}

void DigitalTwinWidget::_pull_latest()
{
    const std::optional<Dict> entry = _latest_entry();
    if (!entry)
        return;
    // A missing or unreadable count becomes 0, so such an entry is taken once and then counts as
    // unchanged until a different count arrives.
    const std::int64_t sig = entry->get(u"cycle_count").to_double().value_or(0.0);
    if (_last_pulled_sig == sig)
        return;
    _last_pulled_sig = sig;
    // Built as a fresh object, so a field the new entry lacks falls back to its default instead of
    // keeping the previous cycle's value.
    DigitalTwinShown s;
    s.fused_z = twin_number(entry->get(u"fused_z"));
    s.alarm = entry->get(u"alarm").truthy();
    const Value flagged = entry->get(u"flagged_signals");
    if (flagged.is_list())
        for (const Value& f : flagged.as_list())
            s.flagged_signals << f.to_text();
    const Value diagnosis = entry->get(u"diagnosis");
    s.diagnosis = diagnosis.is_string() ? diagnosis.as_string() : QString();
    s.forecast_cycles = twin_number(entry->get(u"forecast_cycles"));
    // Items that are not numbers are skipped, and the remaining ones close up, so the trend line
    // shows no gap for them.
    const Value history = entry->get(u"history");
    if (history.is_list())
        for (const Value& h : history.as_list())
            if (const auto x = twin_number(h))
                s.history.push_back(*x);
    s.cycle_count = sig;
    _shown = std::move(s);
    update();
}

QString DigitalTwinWidget::_reset_confirm_text() const
{
    return QStringLiteral("Reset the health baseline for \"%1\"?\n\n"
                          "This starts a fresh baseline window -- Past cycle history is kept (not deleted) -- it's "
                          "just excluded from the new baseline and forecast going forward.\n\n"
                          "Use this after a known external change (fixture reseated, leak fixed, part changed) that "
                          "would otherwise look like pump drift.")
        .arg(widget_label);
}

void DigitalTwinWidget::_on_baseline_reset()
{
    _last_pulled_sig.reset();
    // Until the next pull the badge shows "--" in the neutral colour and the verdict reads as
    // cycle 0, building baseline.
    _shown = DigitalTwinShown{};
    update();
}

QColor DigitalTwinWidget::_status_color() const { return twin_status_color(_shown.fused_z, alarm_sigma()); }

void DigitalTwinWidget::paint_content(QPainter& p)
{
    const double w = width(), h = height();
    const DigitalTwinLayout l = digital_twin_layout(w, h, font_size());
    const QColor status = _status_color();
    _paint_title_and_badge(p, l.title, l.title_pt, l.badge, l.badge_pt, status,
                           _shown.fused_z ? format_fixed(*_shown.fused_z, 1) : QStringLiteral("--"));

    p.setFont(_make_font(l.caption_pt));
    p.setPen(QColor(QStringLiteral("#6680aa")));
    p.drawText(l.caption, Qt::AlignCenter, QStringLiteral("fused health index (σ)"));

    p.setPen(QPen(QColor(QStringLiteral("#dce8f0")), 1));
    p.drawRect(l.strip);

    const std::vector<QPointF> pts = twin_trend_points(_shown.history, alarm_sigma(), l.strip);
    if (!pts.empty()) {
        p.setPen(QPen(status, 1.5));
        p.drawPolyline(pts.data(), int(pts.size()));
    }

    p.setFont(_make_font(l.verdict_pt));
    p.setPen(QColor(QStringLiteral("#1e2d4a")));
    p.drawText(l.verdict, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, digital_twin_verdict(_shown));

    // Painted last, so it lies on top of whatever it overlaps.
    _paint_reset_icon(p, w);
}

}  // namespace hmi::widgets
