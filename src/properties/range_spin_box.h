// RangeSpinBox: the double spin box of a value-range row (Min, Max). The
// type ranges of REAL and LREAL tags are far beyond what fixed decimals can
// show in a form row, so values from 1e15 up are shown, and may be typed, in
// exponent form ("-3.4028235e+38"); smaller ones keep the box's fixed
// decimals.
#pragma once

#include <QDoubleSpinBox>

namespace hmi {

class RangeSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    // From this magnitude on a value is shown in exponent form.
    static constexpr double EXPONENT_FROM = 1e15;

    using QDoubleSpinBox::QDoubleSpinBox;

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
};

}  // namespace hmi
