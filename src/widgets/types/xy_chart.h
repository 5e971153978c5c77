// XYChartWidget ("XYChartWidget"): one tag's value against another's, one
// point per sample. It keeps the latest value of each tag and its own timer
// records the pair at a fixed interval, only outside Edit mode, so the trace
// advances steadily even while a tag stands still. Points live in memory
// only; the chart starts empty whenever it is built or read back.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QPointF>
#include <QTimer>

#include <deque>
#include <optional>

namespace hmi::widgets {

inline constexpr int MAX_XY_POINTS = 1000;
inline constexpr int DEFAULT_SAMPLE_INTERVAL_MS = 500;
inline constexpr int DEFAULT_XY_POINTS = 200;

class XYChartWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"XYChartWidget";

    explicit XYChartWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    // Caches a numeric value for the axis or axes the tag is bound to.
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override { (void)value; }
    // Samples exactly while out of Edit mode.
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }

    // One point from the latest X and Y; nothing until both arrived.
    void _on_sample_tick();
    void clear_points();
    // Clamps to 2..MAX_XY_POINTS and keeps the newest points.
    void set_max_points(int n);
    // Restarts the sampling timer at the current interval when sampling.
    void restart_sampling();

    // The buffer's capacity: a stored max_points that is no whole number of
    // at least 0 uses the default.
    std::size_t capacity() const noexcept { return _capacity; }
    // The timer's interval: max(50, sample_interval_ms), the default for a
    // stored value that is no number.
    int timer_interval() const;
    const std::deque<QPointF>& points() const noexcept { return _points; }
    QTimer& sample_timer() { return _sample_timer; }
    std::optional<double> last_x() const { return _last_x; }
    std::optional<double> last_y() const { return _last_y; }

    QString x_tag_name;
    QString y_tag_name;
    // Stored as read, numbers keeping their kind.
    Value x_min = 0.0;
    Value x_max = 100.0;
    Value y_min = 0.0;
    Value y_max = 100.0;
    QString x_label;
    QString y_label;
    QString point_color = QStringLiteral("#1a56b0");
    bool show_lines = true;
    bool show_grid = true;
    Value max_points = DEFAULT_XY_POINTS;
    QString bg_color = QStringLiteral("#f8faff");
    Value sample_interval_ms = DEFAULT_SAMPLE_INTERVAL_MS;

protected:
    void paint_content(QPainter& painter) override;

private:
    void rebuild_buffer();

    std::optional<double> _last_x;
    std::optional<double> _last_y;
    std::deque<QPointF> _points;
    std::size_t _capacity = DEFAULT_XY_POINTS;
    QTimer _sample_timer;
};

}  // namespace hmi::widgets
