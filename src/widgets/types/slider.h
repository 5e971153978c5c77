// SliderWidget ("SliderWidget"): a setpoint slider with a caption above and a
// read-out of the value with its units below. It shows its tag's value; in
// Run mode the operator drags the handle, the read-out follows, and the
// release writes the chosen value once.
//
// The handle moves only by a drag or by the tag: the wheel, the keys and a
// click in the groove leave it where the tag put it, so the read-out always
// shows the tag or the drag under way. A range entered upside down (Min
// above Max) runs from the smaller to the larger bound. Before the first
// value arrives, and while the operator has not dragged, a release writes
// nothing.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

class QLabel;
class QSlider;
class QVBoxLayout;

namespace hmi::widgets {

class SliderWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"SliderWidget";
    // The inner slider's positions: 0 stands for the lower bound, this for
    // the upper one.
    static constexpr int POSITIONS = 1000;

    explicit SliderWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // A number (or a text that reads as one, or a boolean) clamped into the
    // range; NaN and values that are no number change nothing.
    void set_value(const Value& value) override;
    void _update_fonts() override;

    // The properties panel calls it through the meta-object after a Label edit.
    Q_INVOKABLE void refresh_labels();
    void _apply_orientation();
    void _apply_slider_style();

    // Value <-> handle position.
    int _to_slider(double value) const;
    double _from_slider(int pos) const;

    double value() const { return _value; }
    bool value_known() const { return _known; }
    QSlider* inner_slider() const { return _slider; }
    QLabel* caption_label() const { return _lbl_name; }
    QLabel* value_label() const { return _lbl_value; }
    // The read-out's text for the current value.
    QString value_text() const;

    // Record fields, kept as stored.
    Value units = QString();
    Value decimals = std::int64_t(1);
    Value bar_thickness = std::int64_t(6);
    Value orientation = QStringLiteral("Horizontal");

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The range's bounds, the smaller first.
    std::pair<double, double> _bounds() const;
    void _place_handle();
    void _refresh_value_label();
    void _on_slider_moved(int pos);
    void _on_slider_released();

    QVBoxLayout* _layout = nullptr;
    QLabel* _lbl_name = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _lbl_value = nullptr;
    double _value = 0.0;
    bool _known = false;
    QString _style;  // the inner slider's sheet as last set
};

}  // namespace hmi::widgets
