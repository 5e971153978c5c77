// Indicator ("Indicator"): the on/off state of its General Tag as a shaded
// lamp (circle, rounded rectangle or triangle) at the right of its box, with
// the caption at the left. The lamp's size follows the font size, not the box:
// its diameter is font_size × lamp_ratio pixels. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

namespace hmi::widgets {

class Indicator : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"Indicator";

    explicit Indicator(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // On for a text that is "1", "true" or "on" in any case, else by the
    // value's truth; repaints only when the state turns.
    void set_value(const Value& value) override;
    bool reports_value_repaints() const override { return true; }
    void _update_fonts() override { update(); }

    bool state() const { return _value; }

    // The lamp's box for the current fields and size.
    QRectF lamp_rect() const;

    // Record fields, kept as stored.
    Value color_on = QStringLiteral("#00e676");
    Value color_off = QStringLiteral("#cccccc");
    Value lamp_ratio = 4.0;
    Value lamp_shape = QStringLiteral("Circle");

protected:
    void paint_content(QPainter& painter) override;

private:
    bool _value = false;
};

}  // namespace hmi::widgets
