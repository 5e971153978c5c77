// Scale ("ScaleWidget"): an industrial platform scale: a platform on two
// feet, a digital readout of the General Tag's weight above it and a load
// bar inside the platform, the reading as a share of `capacity`. At or above
// a positive capacity the scale is in Overload: bar and readout take the
// overload colour and, in Run mode, blink on the 500 ms rhythm that starts
// with a whole on phase. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/blink_clock.h"

#include <QRectF>

namespace hmi::widgets {

class ScaleWidget : public HMIWidget, public BlinkClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ScaleWidget";

    explicit ScaleWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    // Also re-judges Overload against the loaded capacity.
    void from_dict(const Dict& d) override;
    // A reading: a number, or a text that reads as a number other than NaN.
    // Anything else is ignored and changes nothing.
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_blink_tick() override { update(); }

    // A new capacity (the properties panel): the bar and Overload follow it
    // at once.
    void set_capacity(const Value& capacity);

    double reading() const { return _value; }
    bool overloaded() const { return _overloaded; }
    // The reading as the readout shows it: fixed decimals, a blank, units.
    QString readout_text() const;
    // Share of the capacity the bar shows, 0 to 1.
    double load_ratio() const;
    QRectF readout_rect() const;
    QRectF platform_rect() const;
    QRectF track_rect() const;

    // Record fields, kept as stored.
    Value units = QStringLiteral("kg");
    Value decimals = 1;
    Value capacity = 100.0;
    Value color_platform = QStringLiteral("#5c6b7a");
    Value color_load = QStringLiteral("#22a855");
    Value color_overload = QStringLiteral("#c53030");

protected:
    void paint_content(QPainter& painter) override;

private:
    double capacity_value() const;
    void _judge();
    void _sync_blink_timer() { blink_follow(_overloaded && !edit_mode()); }

    double _value = 0.0;
    bool _overloaded = false;
};

}  // namespace hmi::widgets
