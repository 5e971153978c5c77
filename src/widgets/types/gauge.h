// Gauge ("Gauge"): one numeric tag on a 240-degree dial: a light track, a
// value arc from the left end coloured by zones (upper bounds in percent of
// the range), a needle and hub, the reading with one decimal, the caption
// above, the units below the centre and the two range ends as whole numbers.
// A reversed range (tag_min above tag_max) turns the dial round: tag_min
// stays at the left end. Display only; always drawn upright.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QColor>

namespace hmi::widgets {

class Gauge : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"Gauge";

    explicit Gauge(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // Takes a number (or a numeric text), clamped into the range; repaints
    // only when the reading changed.
    void set_value(const Value& value) override;
    void _update_fonts() override { update(); }

    double value() const { return _value; }
    // (reading - tag_min) / span within 0..1; 0 for an empty span.
    double ratio() const;
    QColor _arc_color(double ratio) const;

    // Record fields, kept as stored.
    Value units = QString();
    Value color_map;  // the zones: {value (upper bound, %), color}

protected:
    void paint_content(QPainter& painter) override;

private:
    double _value = 0.0;
};

}  // namespace hmi::widgets
