/*
 * Lets an operator choose a tag's value by dragging a handle, and shows readings of that tag in
 * between. The inner QSlider works in whole positions from 0 to POSITIONS, while `_value` holds
 * the real number; _to_slider() and _from_slider() convert between them using the tag's bounds.
 * Readings enter through set_value() and move the handle silently. A drag changes `_value` and the
 * label at once, but write_tag is emitted only on release.
 */
#include "widgets/types/slider.h"

#include "core/pycompat.h"
#include "project/display_value_rules.h"
#include "project/input_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/write_contract.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// A whole-number setting, or `def` for anything else.
int whole_setting(const Value& v, int def, int lo, int hi)
{
    // A text gives `def` even when it spells a number; it never reaches py_int().
    if (v.is_string() || v.is_null())
        return def;
    const std::optional<std::int64_t> n = py_int(v);
    if (!n)
        return def;
    return int(std::clamp<std::int64_t>(*n, lo, hi));
}

}  // namespace

SliderWidget::SliderWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Setpoint");
    resize(180, 70);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(8, 4, 8, 4);
    _layout->setSpacing(2);
    _lbl_name = new QLabel(widget_label, this);
    _lbl_name->setAlignment(Qt::AlignCenter);
    _layout->addWidget(_lbl_name);
    _slider = new QSlider(Qt::Horizontal, this);
    // This range stays fixed. A change of the tag's bounds alters only the conversion, so the
    // handle then has to be placed again.
    _slider->setRange(0, POSITIONS);
    // The keys never move the handle (a value is chosen by dragging it), so
    // the inner slider takes no keyboard focus.
    _slider->setFocusPolicy(Qt::NoFocus);
    connect(_slider, &QSlider::valueChanged, this, &SliderWidget::_on_slider_moved);
    connect(_slider, &QSlider::sliderReleased, this, &SliderWidget::_on_slider_released);
    _layout->addWidget(_slider, 1);
    _lbl_value = new QLabel(this);
    _lbl_value->setAlignment(Qt::AlignCenter);
    _lbl_value->setStyleSheet(QStringLiteral("color:#1a56b0;"));
    _layout->addWidget(_lbl_value);
    _slider->installEventFilter(this);
    _refresh_value_label();
    _update_fonts();
    _apply_orientation();
}

Dict SliderWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("units"), stored_copy(units));
    d.set(QStringLiteral("decimals"), stored_copy(decimals));
    d.set(QStringLiteral("bar_thickness"), stored_copy(bar_thickness));
    d.set(QStringLiteral("orientation"), stored_copy(orientation));
    return d;
}

void SliderWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = slider_keys();
    units = read_key(d, t, u"units");
    decimals = read_key(d, t, u"decimals");
    bar_thickness = read_key(d, t, u"bar_thickness");
    orientation = read_key(d, t, u"orientation");
    // Orientation and thickness must be read before this call, which builds the style sheet from
    // both.
    _apply_orientation();
    _place_handle();
    refresh_labels();
}

std::pair<double, double> SliderWidget::_bounds() const
{
    const double a = tag_min_value(), b = tag_max_value();
    // Bounds entered the wrong way round are swapped: a minimum of 100 and a maximum of 0 give (0,
    // 100).
    return a <= b ? std::pair(a, b) : std::pair(b, a);
}

int SliderWidget::_to_slider(double value) const
{
    const auto [lo, hi] = _bounds();
    // The floor on the span avoids dividing by zero when both bounds are equal: with 5 and 5, a
    // value of 5 gives fraction 0. With bounds 0 and 200, a value of 50 gives 0.25 of POSITIONS.
    const double span = std::max(hi - lo, 1e-9);
    double fraction = (value - lo) / span;
    fraction = std::max(0.0, std::min(1.0, fraction));
    // NaN (an infinite span) sits at the first position.
    if (std::isnan(fraction))
        fraction = 0.0;
    return int(round_half_even(fraction * POSITIONS));
}

double SliderWidget::_from_slider(int pos) const
{
    const auto [lo, hi] = _bounds();
    // A dragged value is therefore one of evenly spaced steps of (hi - lo) / POSITIONS. Equal
    // bounds give `lo` at any position.
    return lo + (pos / double(POSITIONS)) * (hi - lo);
}

void SliderWidget::set_value(const Value& value)
{
    const std::optional<double> n = display_number(value);
    if (!n || std::isnan(*n))
        return;
    const auto [lo, hi] = _bounds();
    // A reading outside the bounds is held at the nearer one, so the label shows the limit and not
    // the raw reading.
    _value = std::max(lo, std::min(hi, *n));
    _known = true;
    _place_handle();
    _refresh_value_label();
}

void SliderWidget::_place_handle()
{
    // Unblocked, setValue() would call _on_slider_moved(), which during a drag would replace
    // `_value` with the rounded value of the handle's position.
    const QSignalBlocker block(_slider);
    _slider->setValue(_to_slider(_value));
}

QString SliderWidget::value_text() const
{
    // The units follow the digits directly, so any blank between them has to be part of `units`.
    return format_fixed(_value, whole_setting(decimals, 1, 0, MAX_FIXED_DECIMALS)) + text_of(units);
}

void SliderWidget::_refresh_value_label()
{
    const QString text = value_text();
    if (_lbl_value->text() != text)
        _lbl_value->setText(text);
}

void SliderWidget::refresh_labels()
{
    if (_lbl_name->text() != widget_label)
        _lbl_name->setText(widget_label);
    _refresh_value_label();
}

void SliderWidget::_on_slider_moved(int pos)
{
    // Only a drag of the handle chooses a value; anything else that moved
    // the inner slider (a click in the groove, the wheel or a key reaching
    // it in Edit mode) is put back where the value says.
    if (edit_mode() || !_slider->isSliderDown()) {
        _place_handle();
        return;
    }
    _value = _from_slider(pos);
    _known = true;
    _refresh_value_label();
}

void SliderWidget::_on_slider_released()
{
    // `_known` is set by a reading or a drag. Until then a press and release without movement
    // writes nothing, so the starting `_value` is not sent to the tag.
    if (!_known || !operator_may_write(*this, tag_name))
        return;
    emit write_tag(tag_name, Value(_value));
}

void SliderWidget::_apply_orientation()
{
    const Qt::Orientation o = text_of(orientation) == u"Vertical" ? Qt::Vertical : Qt::Horizontal;
    if (_slider->orientation() != o)
        _slider->setOrientation(o);
    // Comes after setOrientation(), because the style is built from the inner slider's current
    // orientation.
    _apply_slider_style();
}

void SliderWidget::_apply_slider_style()
{
    // A thickness of 6 gives a handle of 14 and a margin of 4; 20 gives 26 and 3. The margin is
    // applied as a negative one, so the handle stands out over both sides of the groove.
    const int t = whole_setting(bar_thickness, 6, 2, 10000);
    const int d = std::max(t + 6, 14);
    const int m = (d - t) / 2;
    const bool vertical = _slider->orientation() == Qt::Vertical;
    const QString o = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    QString sheet = QStringLiteral("QSlider::groove:%1{%2:%3px; background:#c8d0e0; border-radius:%4px;}")
                        .arg(o, vertical ? QStringLiteral("width") : QStringLiteral("height"))
                        .arg(t)
                        .arg(t / 2);
    sheet += QStringLiteral("QSlider::sub-page:%1{background:#2563ab; border-radius:%2px;}").arg(o).arg(t / 2);
    sheet += QStringLiteral("QSlider::handle:%1{background:#2563ab; border:2px solid #ffffff; width:%2px; height:%2px;"
                            " margin:%3; border-radius:%4px;}")
                 .arg(o)
                 .arg(d)
                 .arg(vertical ? QStringLiteral("0px -%1px").arg(m) : QStringLiteral("-%1px 0px").arg(m))
                 .arg(d / 2);
    if (sheet != _style) {
        _style = sheet;
        _slider->setStyleSheet(sheet);
    }
}

void SliderWidget::_update_fonts()
{
    if (!_lbl_name)
        return;
    _lbl_name->setFont(_make_font());
    _lbl_value->setFont(_make_font(std::nullopt, true));
    // A sheet without a selector also reaches the child widgets; the value label keeps its blue
    // because its own sheet takes precedence.
    setStyleSheet(QStringLiteral("background:transparent; ") + sheet_decl(u"color:", Value(text_color)) +
                  QStringLiteral(" border:none;"));
}

void SliderWidget::resizeEvent(QResizeEvent* event)
{
    if (text_of(orientation) != u"Vertical") {
        HMIWidget::resizeEvent(event);
        return;
    }
    // An upright slider keeps its text size when made taller or shorter.
    const int size = font_size();
    HMIWidget::resizeEvent(event);
    // The base class may have changed the font size during the resize. Setting it back is not
    // enough: _update_fonts() has to hand the font to the labels again.
    if (font_size() != size) {
        set_font_size(size);
        _update_fonts();
    }
}

bool SliderWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _slider)
        return HMIWidget::eventFilter(watched, event);
    if (_edit_mouse_to_self(_slider, event))
        return true;
    switch (event->type()) {
    // The wheel never moves the handle: a value is chosen by dragging it,
    // and the release writes what the drag chose.
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

}  // namespace hmi::widgets
