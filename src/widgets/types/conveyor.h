// Conveyor ("ConveyorWidget"): one straight belt segment with a roller at
// each end. While its General Tag is on the belt takes its running colour and
// carries chevrons, which slide the way they point (left to right, or top to
// bottom) by 2 px every 60 ms in Run mode. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/equipment_common.h"

namespace hmi::widgets {

class ConveyorWidget : public OnOffAnimatedWidget {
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

    bool running() const { return _on; }
    double chevron_offset() const { return _phase; }

    // Record fields, kept as stored.
    Value direction = QStringLiteral("Horizontal");
    Value belt_width = 30;
    Value color_idle = QStringLiteral("#94a3b8");
    Value color_running = QStringLiteral("#3a4a63");
    Value color_chevron = QStringLiteral("#fbbf24");

protected:
    void paint_content(QPainter& painter) override;

private:
    void _draw_chevrons(QPainter& painter, const QRectF& belt, bool vertical, double length) const;
};

}  // namespace hmi::widgets
