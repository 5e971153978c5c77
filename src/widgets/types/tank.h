// Tank / level ("TankWidget"): a vessel outline in one of five shapes whose
// liquid rises from the bottom with its tag's value between tag_min and
// tag_max, the value written inside and the caption in a strip above. In Run
// mode the liquid eases towards a new value (a fifth of the gap every
// 40 ms) while the text shows the value at once; in Edit mode the level
// jumps. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

#include <QPainterPath>
#include <QRectF>

namespace hmi::widgets {

class TankWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"TankWidget";
    static constexpr std::chrono::milliseconds TICK{40};

    explicit TankWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // A number, or a text that reads as one; anything else is ignored.
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    double value() const { return _value; }
    double display_value() const { return _display_value; }
    // The vessel's rectangle under the label strip.
    QRectF body_rect() const;
    // Share of the vessel the liquid fills now, 0 to 1.
    double fill_ratio() const;
    QString value_text() const;
    QPainterPath _outline_path(const QRectF& body) const;

    // Record fields, kept as stored.
    Value units = QStringLiteral("%");
    Value decimals = 1;
    Value fill_color = QStringLiteral("#2ea8e8");
    Value tank_shape = QStringLiteral("Rectangle");

protected:
    void paint_content(QPainter& painter) override;

private:
    int label_height() const { return std::max(font_size() + 8, 20); }

    double _value = 0.0;
    double _display_value = 0.0;
};

}  // namespace hmi::widgets
