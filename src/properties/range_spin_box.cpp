#include "properties/range_spin_box.h"

#include "core/pycompat.h"

#include <QRegularExpression>

#include <cmath>

namespace hmi {

namespace {

// The number without the box's prefix and suffix and outer blanks.
QString bare(const QDoubleSpinBox& box, QString text)
{
    if (!box.prefix().isEmpty() && text.startsWith(box.prefix()))
        text.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && text.endsWith(box.suffix()))
        text.chop(box.suffix().size());
    return text.trimmed();
}

}  // namespace

QString RangeSpinBox::textFromValue(double value) const
{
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
    if (!v)
        return QValidator::Intermediate;
    if (!std::isfinite(*v) || *v < minimum() || *v > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

}  // namespace hmi
