// RotarySwitchWidget ("RotarySwitchWidget"): a selector switch with labelled
// positions (OFF, HAND, AUTO on a new one) spread over 270 degrees of a round
// dial, a pointer at the position its tag's value selects, that position's
// label below the dial and the caption above it. In Run mode a left click
// released anywhere on the widget chooses the position nearest to its
// direction from the dial centre and writes that position's value text. The
// click turns nothing: the pointer follows the value that comes back.
//
// A value that selects no position (and the time before the first value)
// shows no pointer and no position label; a choice of any position writes
// then.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QPointF>

namespace hmi::widgets {

class RotarySwitchWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"RotarySwitchWidget";

    explicit RotarySwitchWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // Selects the first position whose value matches, or none.
    void set_value(const Value& value) override;
    void _update_fonts() override { update(); }

    // The positions as stored; a value that is no list stands for none (and
    // is written back as it came).
    Value states;
    Value knob_color = QStringLiteral("#8899aa");
    Value pointer_color = QStringLiteral("#2563ab");

    // For code that edits `states` in place (the properties panel): the
    // position shown is looked up again from the last value received.
    void states_changed();

    // Number of positions; an entry that is no record counts as a position
    // without label or value.
    int position_count() const;
    // The shown position's index, or -1 when no position matches.
    int current_index() const { return _current_index; }
    // The label and value text of a position (empty for a missing key).
    QString position_label(int index) const;
    Value position_value(int index) const;

    // Angle of a position in degrees, clockwise from straight up.
    double _position_angle(int index) const;
    struct Dial {
        double cx;
        double cy;
        double r;
    };
    // The dial as drawn at the current size and font size.
    Dial _knob_geometry() const;
    // The position nearest to the direction of `pt` (widget coordinates, as
    // drawn: a rotated dial's point is turned back first). Needs positions.
    int _nearest_index_for_point(QPointF pt) const;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _select();

    int _current_index = -1;
    Value _last_value;
    bool _has_value = false;
};

}  // namespace hmi::widgets
