/*
 * Plots X-Y samples that are kept in the canvas's XYChartStore under widget_id, while the widget
 * holds a copy of the newest ones. A tag arrival or a timer tick in Run mode only prompts
 * _pull_points, which compares the store entry with the last pull and, on a change, copies it
 * through load_points and schedules a repaint. paint_content then works from the copy alone and
 * never reads the store. Loading a record drops the copy and forces the next pull to load.
 */
#include "widgets/types/stored_xy_chart.h"

#include "project/chart_widget_records.h"
#include "project/display_value_rules.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/chart_plot.h"
#include "widgets/types/display_common.h"
#include "widgets/types/xy_chart_settings.h"
#include "widgets/types/xy_plot.h"

#include <QPainter>

namespace hmi::widgets {

using namespace chart_plot;

StoredXYChartWidget::StoredXYChartWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Stored X-Y Chart");
    set_font_size(8);
    _refresh_timer.setParent(this);
    // The timer is only connected here; set_edit_mode starts and stops it.
    connect(&_refresh_timer, &QTimer::timeout, this, &StoredXYChartWidget::_pull_points);
    resize(220, 180);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4;"));
}

void StoredXYChartWidget::rebuild_buffer()
{
    _capacity = xy_settings::fit_points(_points, max_points);
}

// Null when the chart has no canvas, so callers check before use.
XYChartStore* StoredXYChartWidget::store() const
{
    // The session's store, also for a chart in a popup dialog.
    CanvasInterface* canvas = CanvasInterface::of(this);
    return canvas ? canvas->store<XYChartStore>() : nullptr;
}

Dict StoredXYChartWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    xy_settings::write(d, *this);
    return d;
}

void StoredXYChartWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    xy_settings::read(d, stored_xy_chart_keys(), *this);
    _points.clear();
    rebuild_buffer();
    // Forces the next pull to load even if the entry looks unchanged, since the copy was just
    // emptied.
    _last_pulled_len = -1;
    update();
}

QSet<QString> StoredXYChartWidget::all_tags() const
{
    // Starts from an empty set, not the base class's: only the three axis tags are reported, and a
    // tag used on two axes appears once.
    QSet<QString> tags;
    for (const QString* tag : {&x_tag_name, &y_tag_name, &y2_tag_name})
        if (!tag->isEmpty())
            tags.insert(*tag);
    return tags;
}

void StoredXYChartWidget::receive_tag(const QString& name, const Value& value)
{
    (void)value;
    if (name == x_tag_name || name == y_tag_name || name == y2_tag_name)
        _pull_points();
}

void StoredXYChartWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on) {
        _refresh_timer.stop();
    } else {
        // Pulls at once, so stored points show without waiting for the first tick.
        _pull_points();
        _refresh_timer.start(STORED_XY_REFRESH_MS);
    }
}

void StoredXYChartWidget::_pull_points()
{
    XYChartStore* s = store();
    if (!s)
        return;
    const XYChartEntry* entry = s->xy_entry(widget_id);
    const int len = entry ? int(entry->samples().size()) : 0;
    // Length alone would miss changes in an entry that drops an old sample for each new one: it
    // stays at, say, 500, and only seq can tell.
    const std::uint64_t seq = entry ? entry->seq() : 0;
    // The first pull of an instance (-1) always loads.
    if (_last_pulled_len >= 0 && len == _last_entry_len && seq == _last_pulled_seq)
        return;
    static const std::deque<XYSample> none;
    // A missing entry loads as empty, which blanks the chart.
    load_points(entry ? entry->samples() : none);
    _last_entry_len = len;
    // Recorded here because load_points sees only the samples, not their sequence number.
    _last_pulled_seq = seq;
}

void StoredXYChartWidget::load_points(const std::deque<XYSample>& points)
{
    // Keeps the newest samples: with 1500 stored and a capacity of 1000, those at 500 to 1499 are
    // copied. _last_entry_len still records 1500, because pulls compare the stored length, not the
    // copied one.
    const std::size_t n = std::min(points.size(), _capacity);
    _points.assign(points.end() - std::ptrdiff_t(n), points.end());
    _last_pulled_len = int(_points.size());
    _last_entry_len = int(points.size());
    update();
}

void StoredXYChartWidget::clear_points()
{
    _points.clear();
    _last_pulled_len = 0;
    _last_entry_len = 0;
    if (XYChartStore* s = store()) {
        s->clear_xy_entry(widget_id);
        const XYChartEntry* entry = s->xy_entry(widget_id);
        // Read back after the clearing, so the next pull compares against the emptied entry and
        // not the old one.
        _last_pulled_seq = entry ? entry->seq() : 0;
    }
    update();
}

void StoredXYChartWidget::set_max_points(int n)
{
    max_points = xy_settings::clamped_max_points(n);
    rebuild_buffer();
}

void StoredXYChartWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool has_y2 = !y2_tag_name.isEmpty();
    xy_plot::Setup setup =
        xy_settings::setup_of(*this, [this](int size, std::optional<bool> bold) { return _make_font(size, bold); });
    // Limits that give no number fall back to 0 and 100.
    if (has_y2)
        setup.y2 = xy_plot::Axis{number_or(y2_min, 0.0), number_or(y2_max, 100.0), y2_label};
    setup.y2_color = QColor(point_color2);
    // With a second series each axis takes its series' colour.
    setup.left_tick_color = has_y2 ? QColor(point_color) : tick_color();
    setup.y_title_color = setup.left_tick_color;
    const xy_plot::Layout layout(setup);
    xy_plot::draw_axes(painter, setup, layout);
    // Pixel positions depend on the current layout, so they are computed on each paint.
    QPolygonF pts;
    pts.reserve(qsizetype(_points.size()));
    for (const XYSample& p : _points)
        pts.append(QPointF(layout.to_px(p.x), layout.to_py(p.y1)));
    xy_plot::draw_trace(painter, pts, QColor(point_color), show_lines);
    if (has_y2) {
        pts.clear();
        // Samples without a second value are skipped, so this trace can have fewer points than the
        // first.
        for (const XYSample& p : _points)
            if (p.y2)
                pts.append(QPointF(layout.to_px(p.x), layout.to_py2(*p.y2)));
        xy_plot::draw_trace(painter, pts, QColor(point_color2), show_lines);
    }
    // Drawn last, so the frame and title lie over the traces.
    xy_plot::draw_frame_and_title(painter, setup, layout);
}

}  // namespace hmi::widgets
