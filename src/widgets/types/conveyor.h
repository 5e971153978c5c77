// Conveyor ("ConveyorWidget"): one straight belt segment with a roller at
// each end. While its General Tag is on the belt takes its running colour and
// carries chevrons, which slide the way they point (left to right, or top to
// bottom) by 2 px every 60 ms in Run mode. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

namespace hmi::widgets {

class ConveyorWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ConveyorWidget";
    static constexpr std::chrono::milliseconds TICK{60};
    // Distance between chevrons, and the modulus of the offset.
    static constexpr double CHEVRON_PITCH = 24.0;

    explicit ConveyorWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // On by the shared on-rule ("1", "true", "on" in any case, else truth).
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    bool running() const { return _running; }
    double chevron_offset() const { return _chevron_offset; }

    // Record fields, kept as stored.
    Value direction = QStringLiteral("Horizontal");
    Value belt_width = 30;
    Value color_idle = QStringLiteral("#94a3b8");
    Value color_running = QStringLiteral("#3a4a63");
    Value color_chevron = QStringLiteral("#fbbf24");

protected:
    void paint_content(QPainter& painter) override;

private:
    void _sync_timer() { anim_follow(_running && !edit_mode()); }
    void _draw_chevrons(QPainter& painter, const QRectF& belt, bool vertical, double length) const;

    bool _running = false;
    double _chevron_offset = 0.0;
};

}  // namespace hmi::widgets
