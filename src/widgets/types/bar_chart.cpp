/*
 * Draws one bar per tag on a shared axis and loads, saves and feeds those bars. Incoming values go
 * into the bars' readings and ask for a repaint; the painting works out margins, grid and bars
 * afresh from the fields each time. The first bar's tag is the binding that counts, and the base
 * widget's tag_name is a copy of it, refreshed after a load, a rebinding or a removal. An edit of
 * tag_name from outside takes the opposite way, through refresh_labels.
 */
#include "widgets/types/bar_chart.h"

#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
#include "widgets/types/trend_paint.h"

#include <QFontMetrics>
#include <QLine>
#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

using namespace chart_plot;

// A live value as a bar takes it: a number, a boolean as 1 or 0, a text
// reading as a number; nothing for any other value.
std::optional<double> bar_value(const Value& v)
{
    return display_number(v);
}

QString caption_of(const BarItem& b)
{
    return !b.label.isEmpty() ? b.label : !b.tag_name.isEmpty() ? b.tag_name : QStringLiteral("\u2014");
}

// The bar's fill fraction within [0, 1]; a value that is no number fills it.
double fill_ratio(double value, double lo, double span)
{
    // On an axis from 0 with a span of 100, 25 gives 0.25, while 150 gives 1.5 and is cut to 1.
    // The order of the arguments matters where the value is NaN.
    return first_max(0.0, first_min(1.0, (value - lo) / span));
}

int trunc_px(double v)
{
    // Cuts towards zero, so 12.9 becomes 12. NaN and infinity give 0, because converting them to
    // int is undefined.
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

}  // namespace

// ---------------------------------------------------------------- BarItem

Dict BarItem::to_dict() const
{
    return Dict{{QStringLiteral("tag_name"), Value(tag_name)},
                {QStringLiteral("label"), Value(label)},
                {QStringLiteral("color"), Value(color)}};
}

BarItem BarItem::from_dict(const Dict& d)
{
    BarItem b;
    b.tag_name = text_or(d.get(u"tag_name"));
    b.label = text_or(d.get(u"label"));
    const Value colour = d.get(u"color");
    // A colour that is not a string leaves the member's default in place.
    if (colour.is_string())
        b.color = colour.as_string();
    return b;
}

// ---------------------------------------------------------------- BarChartWidget

BarChartWidget::BarChartWidget(QWidget* parent) : HMIWidget(parent)
{
    // A new chart has one unbound bar, so the code that reads the first bar has one to work on
    // from the start.
    bars.emplace_back();
    bars.front().color = bar_palette().first();
    widget_label = QStringLiteral("Bar Chart");
    set_font_size(8);
    resize(220, 160);
    setStyleSheet(QStringLiteral("background:#f8faff; border:1px solid #b0bcd4;"));
    sync_tag_name();
}

QString BarChartWidget::tag() const
{
    return bars.empty() ? QString() : bars.front().tag_name;
}

void BarChartWidget::set_tag(const QString& name)
{
    if (bars.empty())
        return;
    bars.front().tag_name = name;
    sync_tag_name();
}

void BarChartWidget::refresh_labels()
{
    // With nothing adopted there is no change to announce, so neither the bindings' notice nor the
    // repaint follows.
    if (!trend_paint::adopt_general_tag(tag_name, bars))
        return;
    notify_bindings_changed();
    update();
}

void BarChartWidget::sync_tag_name()
{
    tag_name = tag();
}

double BarChartWidget::value_min_number() const
{
    return chart_plot::number_or(value_min, 0.0);
}

double BarChartWidget::value_max_number() const
{
    return chart_plot::number_or(value_max, 100.0);
}

Dict BarChartWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    // Set after the base's entries and taken from the first bar, not from the tag_name member.
    d.set(QStringLiteral("tag_name"), Value(tag()));
    d.set(QStringLiteral("orientation"), Value(orientation));
    d.set(QStringLiteral("value_min"), stored_copy(value_min));
    d.set(QStringLiteral("value_max"), stored_copy(value_max));
    d.set(QStringLiteral("show_grid"), Value(show_grid));
    d.set(QStringLiteral("show_values"), Value(show_values));
    List list;
    for (const BarItem& b : bars)
        list.append(Value(b.to_dict()));
    d.set(QStringLiteral("bars"), Value(list));
    return d;
}

void BarChartWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = bar_chart_keys();
    orientation = text_or(read_key(d, t, u"orientation"), QStringLiteral("Vertical"));
    value_min = stored_copy(read_key(d, t, u"value_min"));
    value_max = stored_copy(read_key(d, t, u"value_max"));
    show_grid = flag_or(read_key(d, t, u"show_grid"), true);
    show_values = flag_or(read_key(d, t, u"show_values"), true);
    bars.clear();
    const Value stored = d.get(u"bars");
    // An entry that is no dict still becomes a default bar, so the bars after it keep their
    // positions: a dict, a number and a dict load as three bars.
    if (stored.is_list())
        for (const Value& b : stored.as_list())
            bars.push_back(b.is_dict() ? BarItem::from_dict(b.as_dict()) : BarItem());
    // A missing or empty list ends as one default bar.
    if (bars.empty())
        bars.emplace_back();
    // The base has loaded its own tag_name by now; the first bar's tag replaces it.
    sync_tag_name();
    update();
}

QSet<QString> BarChartWidget::all_tags() const
{
    QSet<QString> tags;
    for (const BarItem& b : bars)
        if (!b.tag_name.isEmpty())
            tags.insert(b.tag_name);
    return tags;
}

void BarChartWidget::receive_tag(const QString& name, const Value& value)
{
    bool changed = false;
    for (BarItem& b : bars) {
        // Goes on after a match, since several bars may show the same tag.
        if (b.tag_name != name)
            continue;
        // A value that gives no number leaves the bar at its last reading and asks for no repaint.
        if (const std::optional<double> v = bar_value(value)) {
            b._value = *v;
            changed = true;
        }
    }
    if (changed)
        update();
}

void BarChartWidget::set_value(const Value& value)
{
    if (bars.empty())
        return;
    if (const std::optional<double> v = bar_value(value)) {
        bars.front()._value = *v;
        update();
    }
}

QString BarChartWidget::_next_bar_color() const
{
    const QStringList& palette = bar_palette();
    for (const QString& c : palette) {
        // Colours are compared as text, so the same colour written in another letter case counts
        // as unused.
        const bool used = std::any_of(bars.begin(), bars.end(), [&](const BarItem& b) { return b.color == c; });
        if (!used)
            return c;
    }
    // With every palette colour taken, the bar count picks one in rotation: 7 bars on a palette of
    // 6 would give index 1.
    return palette.at(int(bars.size() % std::size_t(palette.size())));
}

BarItem& BarChartWidget::add_bar()
{
    BarItem b;
    b.color = _next_bar_color();
    bars.push_back(std::move(b));
    // The reference points into the vector, so adding or removing a bar may invalidate it.
    return bars.back();
}

void BarChartWidget::remove_bar(int index)
{
    // The sign is tested first, because a negative index would turn into a huge unsigned number in
    // the next test.
    if (index < 0 || std::size_t(index) >= bars.size() || bars.size() <= 1)
        return;
    bars.erase(bars.begin() + index);
    // Removing bar 0 makes the next bar the first, and with it the widget's binding.
    sync_tag_name();
}

void BarChartWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const int fs = text_size(font_size());
    const QFont font = _make_font(fs);
    const QFontMetrics fm(font);
    painter.setFont(font);

    // The margins are measured from the text first, and the plot gets what remains. Upright at
    // text size 8 with values shown, the title takes 14 pixels and the bottom 12 + 11 + 4 = 27, so
    // a height of 160 leaves 119 for the plot.
    const int title_h = fs + 6;
    const bool vertical = orientation == u"Vertical";
    const double lo = value_min_number();
    const double hi = value_max_number();
    const double span = span_of(lo, hi);
    const QString max_text = tick_text(hi);

    double ml = 0;
    double mb = 0;
    double mr = 8;
    const double mt = title_h;
    const int lbl_h = fs + 4;
    if (vertical) {
        ml = fm.horizontalAdvance(max_text) + 6;
        mb = lbl_h + (show_values ? fs + 3 : 0) + 4;
    } else {
        int widest = bars.empty() ? 40 : 0;
        for (const BarItem& b : bars)
            widest = std::max(widest, fm.horizontalAdvance(caption_of(b)));
        // Long captions may take at most 40% of the width: 88 pixels of 220.
        ml = first_min(widest + 6, 0.4 * w);
        mb = fs + 6;
        if (show_values)
            mr += fm.horizontalAdvance(max_text) + 6;
    }
    // The floor of 10 pixels keeps the plot's size positive in a widget smaller than its margins.
    const double pw = std::max(10.0, w - ml - mr);
    const double ph = std::max(10.0, h - mt - mb);
    painter.fillRect(QRectF(ml, mt, pw, ph), QColor("#ffffff"));

    for (int i = 0; i <= GRID_INTERVALS; ++i) {
        const double axis_value = lo + span * i / GRID_INTERVALS;
        const bool edge = i == 0 || i == GRID_INTERVALS;
        // Upright, the axis numbers are drawn even with the grid off; lying flat, the axis has
        // grid lines but no numbers.
        if (vertical) {
            // Painter y grows downwards, so the fraction is turned round to put the low end at the
            // bottom.
            const double y = mt + ph * (1.0 - double(i) / GRID_INTERVALS);
            if (show_grid) {
                painter.setPen(grid_pen(edge));
                painter.drawLine(QLine(trunc_px(ml), trunc_px(y), trunc_px(ml + pw), trunc_px(y)));
            }
            painter.setPen(tick_color());
            const QString text = tick_text(axis_value);
            const int tw = fm.horizontalAdvance(text);
            painter.drawText(QRectF(ml - tw - 4, y - fs / 2.0 - 1, tw, fs + 2), Qt::AlignRight | Qt::AlignVCenter,
                             text);
        } else if (show_grid) {
            const double x = ml + pw * i / GRID_INTERVALS;
            painter.setPen(grid_pen(edge));
            painter.drawLine(QLine(trunc_px(x), trunc_px(mt), trunc_px(x), trunc_px(mt + ph)));
        }
    }

    const double n = double(std::max<std::size_t>(1, bars.size()));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const BarItem& b = bars[i];
        const QColor colour(b.color);
        const double ratio = fill_ratio(b._value, lo, span);
        // The text shows the reading itself, not the clamped length: 150 on an axis of 0 to 100
        // fills the bar and reads 150.0.
        const QString value_text = format_fixed(b._value, 1);
        if (vertical) {
            // Each bar takes 70% of its slot and is centred in it. Four bars on a plot 200 wide
            // have slots of 50 and bars of 35, starting 7.5 into each slot.
            const double slot_w = pw / n;
            const double bar_w = 0.7 * slot_w;
            const double bx = ml + slot_w * double(i) + (slot_w - bar_w) / 2;
            const double bar_h = ph * ratio;
            // The rectangle is placed by its top edge, so the height is taken off the plot's
            // bottom for the bar to stand on it.
            const double by = mt + ph - bar_h;
            painter.setBrush(colour);
            painter.setPen(QPen(colour.darker(130), 1));
            painter.drawRect(QRectF(bx, by, bar_w, std::max(0.0, bar_h)));
            if (show_values) {
                painter.setPen(QColor("#1e2d4a"));
                painter.drawText(QRectF(bx, by - fs - 3, bar_w, fs + 2), Qt::AlignCenter, value_text);
            }
            painter.setPen(colour);
            painter.drawText(QRectF(bx - 4, mt + ph + 2, bar_w + 8, lbl_h), Qt::AlignCenter, caption_of(b));
        } else {
            const double slot_h = ph / n;
            const double bar_h = 0.7 * slot_h;
            const double by = mt + slot_h * double(i) + (slot_h - bar_h) / 2;
            const double bar_w = pw * ratio;
            painter.setBrush(colour);
            painter.setPen(QPen(colour.darker(130), 1));
            painter.drawRect(QRectF(ml, by, std::max(0.0, bar_w), bar_h));
            painter.setPen(colour);
            painter.drawText(QRectF(4, by, ml - 8, bar_h), Qt::AlignRight | Qt::AlignVCenter, caption_of(b));
            if (show_values) {
                painter.setPen(QColor("#1e2d4a"));
                // The reading follows the bar's end. At a full bar it falls in the right margin,
                // which was widened above by the width of the maximum's text.
                painter.drawText(QRectF(ml + bar_w + 4, by, mr, bar_h), Qt::AlignLeft | Qt::AlignVCenter, value_text);
            }
        }
    }

    painter.setPen(QPen(frame_color(), 1));
    // Without this the frame would be filled with the last bar's colour and cover the plot. The
    // frame comes after the bars so that their edges do not paint over it.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(ml, mt, pw, ph));

    painter.setPen(color_of(text_color));
    painter.setFont(_make_font(fs, true));
    draw_caption(painter, QRectF(0, 2, w, title_h - 2), Qt::AlignCenter, widget_label);
}

}  // namespace hmi::widgets
