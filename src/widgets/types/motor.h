// Motor / pump ("MotorWidget"): the state of one motor or pump from its
// General Tag: 0 Stopped, 1 Running, 2 Fault (any other state shows as
// Stopped). Drawn as a shaded status disc with spokes and the state text
// ("Circular") or as a motor-driven pump seen from the side ("Pump Skid").
// While running in Run mode the spokes or fan blades turn 12° every 40 ms.
// Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

#include <QColor>

namespace hmi::widgets {

// The state texts: 0 "Stopped", 1 "Running", 2 "Fault"; "Stopped" for any
// other state.
QString motor_state_text(std::int64_t state);

// The state a value of the General Tag gives: a number (or a text that reads
// as one) truncated toward zero; a value that is no finite number by the
// shared on-rule, so "true" and "on" run while "false", "off" and NaN stop.
std::int64_t motor_state_of(const Value& value);

class MotorWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"MotorWidget";
    static constexpr std::chrono::milliseconds TICK{40};

    explicit MotorWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    std::int64_t state() const { return _state; }
    double anim_angle() const { return _anim_angle; }
    QColor _state_color() const;
    // max(font_size + 8, 20): the label band's height.
    int label_height() const { return std::max(font_size() + 8, 20); }

    // Record fields, kept as stored.
    Value motor_shape = QStringLiteral("Circular");
    Value color_stopped = QStringLiteral("#94a3b8");
    Value color_running = QStringLiteral("#22a855");
    Value color_fault = QStringLiteral("#c53030");

protected:
    void paint_content(QPainter& painter) override;

private:
    void _sync_timer() { anim_follow(_state == 1 && !edit_mode()); }
    void _paint_circular(QPainter& p) const;
    void _paint_pump_skid(QPainter& p) const;

    std::int64_t _state = 0;
    double _anim_angle = 0.0;
};

}  // namespace hmi::widgets
