// DualAxisTrendChart ("DualAxisTrendChart"): a strip chart of several tags
// against two independently scaled Y axes, Left and Right, sharing one grid.
// Unlike the trend chart it samples itself: it keeps the latest value of each
// of its tags as the canvas delivers them and appends those values on its own
// timer (every max(50, sample_interval_ms) ms) while it is loaded in Run
// mode, so its history starts empty whenever its screen is loaded.
#pragma once

#include "core/value.h"
#include "project/chart_widget_records.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/trend_chart.h"

#include <QHash>
#include <QTimer>

#include <deque>
#include <vector>

namespace hmi::widgets {

inline constexpr int DUAL_TREND_MAX_SAMPLES = TREND_HISTORY_MAX;
inline constexpr int DUAL_TREND_POLL_INTERVAL_MS = 500;

// One trace: a trend curve's four saved fields, its axis and its unsaved,
// bounded buffer.
class DualAxisCurve : public TrendCurve {
public:
    explicit DualAxisCurve(QString color = QStringLiteral("#1a56b0"));

    QString axis = QStringLiteral("Left");  // "Left" or "Right"

    Dict to_dict() const;
    // An axis other than exactly "Left" or "Right" reads "Left".
    static DualAxisCurve from_dict(const Dict& d);
    bool operator==(const DualAxisCurve& o) const { return TrendCurve::operator==(o) && axis == o.axis; }
};

class DualAxisTrendChart : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"DualAxisTrendChart";

    explicit DualAxisTrendChart(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    // After a property edit: a General tag set from outside (the tag_name of
    // the widget) becomes the first curve's tag (see adopt_general_tag).
    Q_INVOKABLE void refresh_labels();

    std::vector<DualAxisCurve> curves;
    // Stored as read; the numeric views use the defaults for other kinds.
    Value time_span_sec = 100.0;
    Value x_samples = 200;
    Value sample_interval_ms = DUAL_TREND_POLL_INTERVAL_MS;
    Value y_min = 0.0, y_max = 100.0, y2_min = 0.0, y2_max = 100.0;
    QString x_label, y_label, y2_label;
    bool show_x_grid = true;
    bool show_x_labels = true;
    bool show_y_grid = true;
    bool show_y_labels = true;
    bool show_legend = true;
    QString bg_color = QStringLiteral("#f8faff");

    int x_samples_number() const;
    double interval_number() const;
    // The sampling period in milliseconds: max(50, sample_interval_ms).
    int sample_period_ms() const;

    void set_time_span(double seconds);
    QString _next_curve_color() const;
    DualAxisCurve& add_curve();
    void remove_curve(int index);
    // The range of an axis: the Right axis for "Right", else the Left one.
    std::pair<double, double> _range_for(const QString& axis) const;
    // After an interval edit: a running timer restarts at the new period.
    void restart_sampling();

    void _on_sample_tick();
    const QHash<QString, double>& last_values() const { return _last_values; }
    QTimer& sample_timer() { return _sample_timer; }

protected:
    void paint_content(QPainter& painter) override;

private:
    void store_latest(const QString& tag, const Value& value);

    QHash<QString, double> _last_values;
    QTimer _sample_timer;
};

}  // namespace hmi::widgets
