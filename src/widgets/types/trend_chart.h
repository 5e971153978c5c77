// TrendChart ("TrendChart"): a scrolling strip chart of several tags against
// one Y axis. It samples nothing itself: the background trend sampling keeps
// every chart's history in the session's trend store, on every screen, shown
// or not, and a chart on a canvas copies its own entry whenever the entry's
// change counter moved (at Run entry, every 300 ms and when a curve tag's
// value arrives). Its history therefore outlives the screen that shows it.
//
// Samples carry no timestamps: the operator pans back by a lag in samples
// behind the newest one (a drag, the wheel; a double-click returns to live),
// which moves on with every new sample.
#pragma once

#include "core/value.h"
#include "project/chart_widget_records.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/trend_paint.h"

#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

namespace hmi {
struct TrendEntry;
}

namespace hmi::widgets {

// The most samples a chart retains per curve (a stored x_samples above it is
// retained in full).
inline constexpr int TREND_CHART_MAX_SAMPLES = TREND_HISTORY_MAX;
inline constexpr int TREND_REFRESH_MS = 300;
inline constexpr int TREND_POLL_INTERVAL_MS = 250;

// One curve: its four saved fields and its unsaved, bounded sample buffer.
class TrendCurve {
public:
    explicit TrendCurve(QString tag = QString(), QString label = QString(),
                        QString color = QStringLiteral("#1a56b0"), bool visible = true);

    QString tag_name;
    QString label;
    QString color;
    bool visible = true;

    const std::deque<double>& data() const noexcept { return _data; }
    std::size_t capacity() const noexcept { return _capacity; }
    void append(double v);
    // A new capacity keeping the newest samples in order.
    void resize_buffer(std::size_t maxlen);
    void clear() { _data.clear(); }
    // Replaces the samples by the newest `capacity()` of `samples`.
    void assign(const std::deque<double>& samples);

    Dict to_dict() const;
    static TrendCurve from_dict(const Dict& d);
    bool operator==(const TrendCurve& o) const
    {
        return tag_name == o.tag_name && label == o.label && color == o.color && visible == o.visible;
    }

private:
    std::size_t _capacity = TREND_CHART_MAX_SAMPLES;
    std::deque<double> _data;
};

class TrendChart : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"TrendChart";

    explicit TrendChart(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override { (void)value; }
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    // After a property edit: a General tag set from outside (the tag_name of
    // the widget) becomes the first curve's tag (see adopt_general_tag).
    Q_INVOKABLE void refresh_labels();

    // ---- model
    std::vector<TrendCurve> curves;
    // Stored as read (a record's value of another kind is saved back as it
    // came); the numeric views below use the defaults for such values.
    Value time_span_sec = 100.0;
    Value x_samples = 200;
    Value history_multiplier = 2.0;
    Value sample_interval_ms = TREND_POLL_INTERVAL_MS;
    Value y_min = 0.0;
    Value y_max = 100.0;
    QString x_label;
    QString y_label;
    bool show_x_grid = true;
    bool show_x_labels = true;
    bool y_auto = false;
    bool show_y_grid = true;
    bool show_y_labels = true;
    bool show_legend = true;
    QString bg_color = QStringLiteral("#f8faff");

    int x_samples_number() const;
    double time_span_number() const;
    double interval_number() const;
    int history_samples() const;

    // ---- store
    void _pull_curves();
    void load_curves(const TrendEntry& entry);
    void clear_curves();
    std::int64_t last_pulled_sig() const { return _last_pulled_sig; }
    QTimer& refresh_timer() { return _refresh_timer; }

    // ---- settings the property sections call
    void set_time_span(double seconds);
    void set_history_multiplier(double mult);
    void _resize_curve_buffers();
    QString _next_curve_color() const;
    TrendCurve& add_curve();
    void remove_curve(int index);

    // ---- pan
    int _max_pan() const;
    int pan_samples() const { return _pan_samples; }
    void set_pan_samples(int lag) { _pan_samples = lag; }
    double last_plot_w() const { return _last_plot_w; }

    // ---- painting helpers
    static QString _format_ago(double seconds_ago);
    std::pair<double, double> _y_range() const;
    // What a paint at the current size draws: the plot area, the x of each
    // sample in view of curve `curve` (oldest first), the time labels kept.
    QRect plot_rect() const;
    std::vector<double> window_xs(std::size_t curve) const;
    std::vector<trend_paint::TimeLabel> drawn_time_labels() const;

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    using Layout = trend_paint::Frame<TrendCurve>;
    Layout layout(const QFontMetrics& fm, int fs) const;
    // The samples in view: the first index and how many.
    std::pair<int, int> window_of(const TrendCurve& c) const;
    std::vector<trend_paint::TimeLabel> time_labels(const QFontMetrics& fm, int ml, int pw) const;
    void sync_tag_name();

    std::int64_t _last_pulled_sig = -1;
    QTimer _refresh_timer;
    int _pan_samples = 0;
    std::optional<double> _drag_start_x;
    int _drag_start_pan = 0;
    double _last_plot_w = 1.0;
};

}  // namespace hmi::widgets
