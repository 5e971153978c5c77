// RulerWidget ("RulerWidget"): a graduated linear scale, horizontal or
// vertical, with numbered major ticks every major_step from min_value and
// minor ticks dividing each interval; with a General Tag, a triangular
// pointer shows the tag's value along the scale. It turns with `rotation`; a
// quarter turn set through set_rotation also turns its frame.
//
// Scales too dense for any screen are drawn thinned (see
// MAX_RULER_MAJOR_TICKS and MAX_RULER_MINOR_TICKS), so a record with a tiny
// step cannot stall painting.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <utility>

namespace hmi::widgets {

class RulerWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"RulerWidget";

    explicit RulerWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // Moves the pointer to a number (or numeric text) clamped to the scale;
    // repaints only when it moved.
    void set_value(const Value& value) override;
    void _update_fonts() override { update(); }

    // A rotation from the properties panel: a change between upright and a
    // quarter turn swaps the frame's width and height about its centre,
    // keeping the font size.
    Q_INVOKABLE void set_rotation(double new_rotation);
    static bool _is_perpendicular(double rotation);
    // The size the scale is laid out at: the frame's, swapped when turned a
    // quarter.
    std::pair<double, double> _effective_dims() const;
    std::vector<double> _major_values() const;
    static QString _fmt(double value);

    double value() const { return _value; }
    // The numbers the scale is drawn from (a stored value that is no finite
    // number counts as the default).
    double min_number() const;
    double max_number() const;
    double step_number() const;

    // Record fields, kept as stored.
    Value orientation = QStringLiteral("Horizontal");
    Value min_value = 0.0;
    Value max_value = 10.0;
    Value major_step = 1.0;
    Value minor_per_major = 10;
    Value line_color = QStringLiteral("#1e2d4a");
    Value pointer_color = QStringLiteral("#c53030");

protected:
    void paint_content(QPainter& painter) override;

private:
    void _paint_horizontal(QPainter& painter, double w, double h);
    void _paint_vertical(QPainter& painter, double w, double h);
    void _paint_scale(QPainter& painter, double w, double h, bool vertical);
    // Minor parts per major interval to draw (0: none).
    int minor_parts(std::size_t majors) const;

    double _value = 0.0;
};

}  // namespace hmi::widgets
