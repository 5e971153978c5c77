// ToggleSwitchWidget ("ToggleSwitchWidget"): a pill-shaped track with a round
// knob, off at the left and on at the right, its colour blending from the off
// to the on colour as the knob slides, and a caption below. It shows the
// state its tag last reported; a left click released on it in Run mode
// writes `write_value` when it shows off and 0 when it shows on. The click
// itself moves nothing: the knob slides when the new value comes back.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QTimer>

namespace hmi::widgets {

class ToggleSwitchWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ToggleSwitchWidget";
    // The slide: a step of the knob every ANIM_MS, ANIM_STEP of its travel.
    static constexpr int ANIM_MS = 15;
    static constexpr double ANIM_STEP = 0.12;

    explicit ToggleSwitchWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // On for a text that is "1", "true" or "on" in any case, else by the
    // value's truth; the knob slides towards the state.
    void set_value(const Value& value) override;
    void _update_fonts() override { update(); }

    bool state() const { return _value; }
    double knob_frac() const { return _knob_frac; }
    bool animating() const { return _anim_timer.isActive(); }
    void _animate_to(double target);
    // One step of the slide (the timer's slot).
    void _on_anim_tick();

    // The drawing's parts at the current size and font: the track, the knob
    // and the caption band.
    struct Geometry {
        QRectF track;
        QRectF knob;
        QRectF caption;
    };
    Geometry geometry_now() const;
    // The track colour at a knob position.
    QColor track_color(double frac) const;

    // Record fields, kept as stored.
    Value color_on = QStringLiteral("#22a855");
    Value color_off = QStringLiteral("#94a3b8");
    Value write_value = std::int64_t(1);

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _value = false;
    double _knob_frac = 0.0;
    double _knob_target = 0.0;
    QTimer _anim_timer;
};

}  // namespace hmi::widgets
