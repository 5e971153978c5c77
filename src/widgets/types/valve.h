// Valve ("ValveWidget"): a two-position valve. Its feedback tag shows it
// Closed (0), Open (1) or Moving (anything else), each in its own colour;
// the Moving colour pulses in Run mode (40 ms ticks). In Run mode a click can
// command it through `write_tag`: "toggle" writes the opposite of the
// current state on release, "momentary" writes 1 on press and 0 on release,
// to the command tag when one is set, else to the feedback tag. Drawn as a
// bowtie or as an electric-actuator valve.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

#include <QColor>

namespace hmi::widgets {

// The number a feedback or command value stands for: its number when it
// reads as one, else 1 or 0 by the shared on-rule, so "false" and "off" are
// 0 like "0".
double valve_number(const Value& value);

class ValveWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ValveWidget";
    static constexpr std::chrono::milliseconds TICK{40};
    static constexpr double PULSE_STEP = 0.15;  // radians a tick

    explicit ValveWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag, const Value& value) override;
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    bool _is_moving() const { return _value != 0.0 && _value != 1.0; }
    QColor _state_color() const;
    double value() const { return _value; }
    int cmd_value() const { return _cmd_value; }
    double pulse_phase() const { return _pulse_phase; }

    // Record fields, kept as stored.
    Value valve_shape = QStringLiteral("Bowtie");
    Value color_open = QStringLiteral("#22a855");
    Value color_closed = QStringLiteral("#c53030");
    Value color_moving = QStringLiteral("#f59e0b");
    Value write_mode = QStringLiteral("none");
    QString write_tag_name;

signals:
    // An operator's request to write one tag (Run mode, from a click).
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _sync_timer() { anim_follow(_is_moving() && !edit_mode()); }
    const QString& target() const { return write_tag_name.isEmpty() ? tag_name : write_tag_name; }
    void _paint_bowtie(QPainter& p) const;
    void _paint_electric_actuator(QPainter& p) const;

    double _value = 0.0;
    int _cmd_value = 0;
    double _pulse_phase = 0.0;
};

}  // namespace hmi::widgets
