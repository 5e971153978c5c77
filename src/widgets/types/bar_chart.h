// BarChartWidget ("BarChartWidget"): the latest values of several tags side
// by side, one bar per tag on one shared value axis, upright or lying flat.
// It keeps no history and never writes a tag. The base widget's single tag
// binding is the first bar's tag.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <vector>

namespace hmi::widgets {

// One bar: three saved fields and the latest value received (never saved).
struct BarItem {
    QString tag_name;
    QString label;
    QString color = QStringLiteral("#1a56b0");
    double _value = 0.0;

    Dict to_dict() const;
    static BarItem from_dict(const Dict& d);
};

class BarChartWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"BarChartWidget";

    explicit BarChartWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    // Feeds every bar on the tag; one repaint when at least one took it.
    void receive_tag(const QString& tag_name, const Value& value) override;
    // Feeds the first bar.
    void set_value(const Value& value) override;
    void _update_fonts() override { update(); }
    // After a property edit: a General tag set from outside (the tag_name of
    // the widget) becomes the first bar's tag.
    Q_INVOKABLE void refresh_labels();

    // The widget's tag binding: the first bar's tag (dropped with no bar).
    QString tag() const;
    void set_tag(const QString& name);

    QString _next_bar_color() const;
    // Appends an unbound bar in the next colour; no repaint.
    BarItem& add_bar();
    // Removes the bar at `index` unless it is out of range or the last one;
    // no repaint.
    void remove_bar(int index);

    // The numbers the drawing uses: a stored value that is no number draws
    // at the default.
    double value_min_number() const;
    double value_max_number() const;

    std::vector<BarItem> bars;
    QString orientation = QStringLiteral("Vertical");
    // Stored as read, numbers keeping their kind.
    Value value_min = 0.0;
    Value value_max = 100.0;
    bool show_grid = true;
    bool show_values = true;

protected:
    void paint_content(QPainter& painter) override;

private:
    void sync_tag_name();
};

}  // namespace hmi::widgets
