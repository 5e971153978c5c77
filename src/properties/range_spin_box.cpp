/*
 * Lets a double spin box hold, show and read values of any finite size. Below EXPONENT_FROM
 * textFromValue leaves the text to QDoubleSpinBox, and typed text with an e in it is parsed and
 * validated here instead of by the base class. Since the range itself may be infinite,
 * textFromValue, stepEnabled and clamp_finite each put the largest finite double in place of
 * infinity.
 */
#include "properties/range_spin_box.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace hmi {

namespace {

// The number without the box's prefix and suffix and outer blanks.
QString bare(const QDoubleSpinBox& box, QString text)
{
    // Both affixes must go before callers look for an e: with a suffix of " deg", a plain "5 deg"
    // would pass for exponent form.
    if (!box.prefix().isEmpty() && text.startsWith(box.prefix()))
        text.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && text.endsWith(box.suffix()))
        text.chop(box.suffix().size());
    return text.trimmed();
}

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

void RangeSpinBox::set_whole_range()
{
    setRange(-kInfinity, kInfinity);
}

double RangeSpinBox::clamp_finite(double value)
{
    if (value > kLargest)
        return kLargest;
    if (value < -kLargest)
        return -kLargest;
    return value;
}

QAbstractSpinBox::StepEnabled RangeSpinBox::stepEnabled() const
{
    StepEnabled steps = QDoubleSpinBox::stepEnabled();
    // Below an infinite maximum the base class still offers a step up at the largest double.
    if (value() >= kLargest)
        steps &= ~StepUpEnabled;
    if (value() <= -kLargest)
        steps &= ~StepDownEnabled;
    return steps;
}

QString RangeSpinBox::textFromValue(double value) const
{
    // An infinite bound is shown, and sizes the box, as the largest double.
    if (std::isinf(value))
        value = std::copysign(kLargest, value);
    if (std::isfinite(value) && std::fabs(value) >= EXPONENT_FROM) {
        // The shortest text that reads back the same, always with an exponent.
        QString text = float_repr(value);
        if (!text.contains(u'e'))
            text = QString::number(value, 'g', 17);
        return text;
    }
    return QDoubleSpinBox::textFromValue(value);
}

double RangeSpinBox::valueFromText(const QString& text) const
{
    const QString number = bare(*this, text);
    if (number.contains(u'e', Qt::CaseInsensitive)) {
        if (const std::optional<double> v = parse_py_float(number); v && std::isfinite(*v))
            return *v;
    }
    // The base class gets the full text, as it strips the affixes itself.
    return QDoubleSpinBox::valueFromText(text);
}

QValidator::State RangeSpinBox::validate(QString& input, int& pos) const
{
    const QString number = bare(*this, input);
    if (!number.contains(u'e', Qt::CaseInsensitive))
        return QDoubleSpinBox::validate(input, pos);
    // A number in exponent form, complete or still being typed.
    static const QRegularExpression partial(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)[eE][+-]?\d*$)"));
    if (!partial.match(number).hasMatch())
        return QValidator::Invalid;
    const std::optional<double> v = parse_py_float(number);
    // An unfinished "1e" ends here, so typing can go on.
    if (!v)
        return QValidator::Intermediate;
    // Infinite bounds would let infinity through the range test, so "1e999" needs the finite test
    // to be held back.
    if (!std::isfinite(*v) || *v < minimum() || *v > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

}  // namespace hmi
