// StoredXYChartWidget ("StoredXYChartWidget"): one or two Y tags against an
// X tag, from the samples the session's background sampling records for every
// stored X-Y chart of the project, shown or not. The widget never samples:
// in Run mode it pulls its entry of the session's X-Y chart store every
// 300 ms and whenever one of its tags arrives, and repaints when the entry
// moved on. An optional second series has its own right-hand axis.
#pragma once

#include "core/value.h"
#include "runtime/chart_stores.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/xy_chart.h"

#include <QTimer>

#include <deque>
#include <vector>

namespace hmi::widgets {

inline constexpr int STORED_XY_REFRESH_MS = 300;

class StoredXYChartWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"StoredXYChartWidget";

    explicit StoredXYChartWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    // A value of the X, Y or Y2 tag is a cue to pull; the value is not used.
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override { (void)value; }
    // Pulls at once and every 300 ms exactly while out of Edit mode.
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }

    // Loads the entry of this chart's widget id when it moved on since the
    // last load; the first pull of an instance always loads.
    void _pull_points();
    // The trace becomes the newest `capacity()` of `points`, then a repaint.
    void load_points(const std::deque<XYSample>& points);
    // Empties the trace and, in place, the chart's store entry.
    void clear_points();
    // Clamps to 2..MAX_XY_POINTS and keeps the newest samples.
    void set_max_points(int n);

    // The trace's capacity: a stored max_points that is no whole number of
    // at least 0 uses the default.
    std::size_t capacity() const noexcept { return _capacity; }
    const std::deque<XYSample>& points() const noexcept { return _points; }
    // The trace's length after the last load; -1 before any, 0 after a clear.
    int last_pulled_len() const noexcept { return _last_pulled_len; }
    QTimer& refresh_timer() { return _refresh_timer; }

    QString x_tag_name;
    QString y_tag_name;
    QString y2_tag_name;
    // Stored as read, numbers keeping their kind.
    Value x_min = 0.0;
    Value x_max = 100.0;
    Value y_min = 0.0;
    Value y_max = 100.0;
    Value y2_min = 0.0;
    Value y2_max = 100.0;
    QString x_label;
    QString y_label;
    QString y2_label;
    QString point_color = QStringLiteral("#1a56b0");
    QString point_color2 = QStringLiteral("#e53935");
    bool show_lines = true;
    bool show_grid = true;
    Value max_points = DEFAULT_XY_POINTS;
    Value sample_interval_ms = DEFAULT_SAMPLE_INTERVAL_MS;
    QString bg_color = QStringLiteral("#f8faff");

protected:
    void paint_content(QPainter& painter) override;

private:
    void rebuild_buffer();
    XYChartStore* store() const;

    std::deque<XYSample> _points;
    std::size_t _capacity = DEFAULT_XY_POINTS;
    int _last_pulled_len = -1;
    // The entry's length at the last load (it may exceed the trace's).
    int _last_entry_len = -1;
    // The entry's seq at the last load: a full entry taking new samples keeps
    // its length, so the length alone would freeze the trace.
    std::uint64_t _last_pulled_seq = 0;
    QTimer _refresh_timer;
};

}  // namespace hmi::widgets
