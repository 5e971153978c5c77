// RangeSpinBox: the double spin box of a value-range row (Min, Max). The
// type ranges of REAL and LREAL tags are far beyond what fixed decimals can
// show in a form row, so values from 1e15 up are shown, and may be typed, in
// exponent form ("-3.4028235e+38"); smaller ones keep the box's fixed
// decimals.
//
// The box takes every finite double (set_whole_range). Its range is held
// as the infinities, not as the largest doubles: the box rounds each bound
// it is given to its decimals by writing it out in fixed notation, which for
// a 309-digit bound costs more than the rest of the box's making. The
// largest doubles stay the limits the user sees: the texts the box sizes
// itself by, the arrows, and the values it takes.
#pragma once

#include <QDoubleSpinBox>

namespace hmi {

class RangeSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    // From this magnitude on a value is shown in exponent form.
    static constexpr double EXPONENT_FROM = 1e15;

    using QDoubleSpinBox::QDoubleSpinBox;

    // Every finite value, from the lowest double to the largest.
    void set_whole_range();
    // value, brought into that range (NaN stays NaN, as in the box).
    static double clamp_finite(double value);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;
};

}  // namespace hmi
