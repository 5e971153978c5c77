// Piston ("PistonWidget"): a pneumatic or hydraulic cylinder whose rod
// glides to fully extended on an extend command and to fully retracted on a
// retract command, then stops. Commands come from the General Tag (on
// extends, off retracts) and from the separate Forward and Reverse tags (on
// extends or retracts, off commands nothing); the last command wins. In Run
// mode the rod covers `move_speed` of the remaining distance every 30 ms; in
// Edit mode it jumps. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

#include <QSizeF>

namespace hmi::widgets {

class PistonWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"PistonWidget";
    static constexpr std::chrono::milliseconds TICK{30};

    explicit PistonWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag, const Value& value) override;
    // The General Tag: extend when on by the shared on-rule, else retract.
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    // Stores the rotation; a change between upright and quarter-turned
    // swaps the frame's width and height about its centre, so the cylinder
    // keeps its proportions. The properties panel calls it.
    Q_INVOKABLE void set_rotation(double degrees);
    // Rounded to a whole degree (ties to even), 90 or 270 modulo 360.
    static bool _is_perpendicular(double degrees);
    // The box the cylinder is laid out in: the frame, turned with it.
    QSizeF _effective_dims() const;

    double target() const { return _target; }
    double extension() const { return _extension; }
    bool moving() const { return _moving; }
    // The share of the remaining distance covered per tick, as used: the
    // stored speed within (0, 1], so every stroke settles without
    // overshooting.
    double effective_speed() const;

    // Record fields, kept as stored.
    Value direction = QStringLiteral("Horizontal");
    Value move_speed = 0.15;
    Value color_barrel = QStringLiteral("#5c6b7a");
    Value color_rod = QStringLiteral("#c9ced6");
    Value color_running = QStringLiteral("#e0a72e");
    QString tag_forward;
    QString tag_reverse;

protected:
    void paint_content(QPainter& painter) override;

private:
    void _command(double new_target);
    void _sync_timer() { anim_follow(_moving && !edit_mode()); }

    double _target = 0.0;
    double _extension = 0.0;
    bool _moving = false;
};

}  // namespace hmi::widgets
