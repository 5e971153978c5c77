/*
 * Wraps a QPushButton and turns its use into tag writes or into requests for a screen or dialog,
 * as the stored mode says. Momentary mode works through pressed and released, the other modes
 * through clicked. A press keeps its tag in `_held_tag` until _end_press sends the closing 0, at
 * once or after a minimum hold. Tag values come back through set_value into `_color_active`, which
 * decides the label, the colour and what a toggle writes next. Font, label and shape changes all
 * finish in _apply_color, which rebuilds the style sheet only for new inputs.
 */
#include "widgets/types/push_button.h"

#include "runtime/press_hold.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/base/widget_registry.h"

#include "core/pycompat.h"
#include "project/input_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/write_contract.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <utility>

namespace hmi::widgets {

namespace {

// An id to send: a whole number that fits an int; nothing for anything else.
std::optional<int> id_of(const Value& v)
{
    const std::optional<std::int64_t> id = py_int(v);
    // The range is checked before the cast, which would otherwise change the number: 3000000000
    // yields nothing instead of some other id.
    if (!id || *id < INT_MIN || *id > INT_MAX)
        return std::nullopt;
    return int(*id);
}

QString gradient(const QString& top, const QString& bottom)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)").arg(top, bottom);
}

}  // namespace

PushButton::PushButton(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Button");
    font_bold = true;
    text_color = QStringLiteral("#ffffff");
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _btn = new QPushButton(widget_label, this);
    _btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The filter lets this widget see events of the inner button that its signals do not report,
    // such as a loss of focus during a press.
    _btn->installEventFilter(this);
    _layout->addWidget(_btn);
    connect(_btn, &QPushButton::pressed, this, &PushButton::_on_pressed);
    connect(_btn, &QPushButton::released, this, &PushButton::_on_released);
    connect(_btn, &QPushButton::clicked, this, &PushButton::_on_clicked);

    resize(120, 50);
    // A button built for a record takes its font, shape and colours from
    // the record (from_dict applies all three).
    if (!building_for_record()) {
        _update_fonts();
        _apply_shape();
    }
}

PushButton::~PushButton()
{
    // A screen switch or a closed popup deletes a held button.
    _end_press();
}

Dict PushButton::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("button_mode"), stored_copy(button_mode));
    d.set(QStringLiteral("write_value"), stored_copy(write_value));
    d.set(QStringLiteral("target_screen_id"), stored_copy(target_screen_id));
    d.set(QStringLiteral("target_dialog_id"), stored_copy(target_dialog_id));
    d.set(QStringLiteral("color_tag"), stored_copy(color_tag));
    d.set(QStringLiteral("color_on"), stored_copy(color_on));
    d.set(QStringLiteral("color_off"), stored_copy(color_off));
    d.set(QStringLiteral("button_shape"), stored_copy(button_shape));
    d.set(QStringLiteral("style_3d"), stored_copy(style_3d));
    d.set(QStringLiteral("label_on"), stored_copy(label_on));
    return d;
}

void PushButton::from_dict(const Dict& d)
{
    // Taken before anything is loaded, to tell afterwards whether the binding changed.
    const QString old_color_tag = _color_tag();
    HMIWidget::from_dict(d);
    // Applies to any record with exactly this text colour; other colours stay as loaded.
    if (text_color == PUSH_BUTTON_LEGACY_TEXT_COLOR)
        text_color = QStringLiteral("#ffffff");
    const KeyTable& t = push_button_keys();
    button_mode = read_key(d, t, u"button_mode");
    write_value = read_key(d, t, u"write_value");
    target_screen_id = read_key(d, t, u"target_screen_id");
    target_dialog_id = read_key(d, t, u"target_dialog_id");
    color_tag = read_key(d, t, u"color_tag");
    color_on = read_key(d, t, u"color_on");
    color_off = read_key(d, t, u"color_off");
    button_shape = read_key(d, t, u"button_shape");
    style_3d = read_key(d, t, u"style_3d");
    label_on = read_key(d, t, u"label_on");
    // The base announced its bindings before the colour tag was read.
    if (_color_tag() != old_color_tag)
        notify_bindings_changed();
    // Both calls end in _apply_color. The second one finds the same inputs and returns early.
    refresh_labels();
    _apply_shape();
}

QString PushButton::_color_tag() const
{
    return text_of(color_tag);
}

void PushButton::set_edit_mode(bool on)
{
    // Ends the press before the mode changes, so the closing 0 goes out while the button is still
    // in Run mode.
    if (on)
        _end_press();
    HMIWidget::set_edit_mode(on);
}

void PushButton::receive_tag(const QString& tag, const Value& value)
{
    // A colour tag replaces the General Tag as the source of the state instead of adding to it:
    // once it is set, values of `tag_name` no longer change the look, unless both name the same
    // tag.
    const QString& feedback = text_of(color_tag);
    if (tag == (feedback.isEmpty() ? tag_name : feedback))
        set_value(value);
}

void PushButton::set_value(const Value& value)
{
    const bool active = is_on(value);
    // Repeated values of the same state stop here, without touching label or sheet.
    if (active == _color_active)
        return;
    _color_active = active;
    refresh_labels();
}

void PushButton::_update_fonts()
{
    _btn->setFont(_make_font());
    _apply_color();
}

void PushButton::refresh_labels()
{
    const QString& mode = text_of(button_mode);
    const QString& on_text = text_of(label_on);
    // The on label needs an active state, a text of its own and one of the two writing modes.
    // Buttons that open screens or dialogs keep their normal label even while their tag is on.
    const bool on_look = _color_active && !on_text.isEmpty() &&
                         (mode == BUTTON_MODE_MOMENTARY || mode == BUTTON_MODE_TOGGLE);
    const QString& text = on_look ? on_text : widget_label;
    if (_btn->text() != text)
        _btn->setText(text);
    _apply_color();
}

int PushButton::_shape_side() const
{
    // At least 1, so that a frame without width or height still gives a usable size and radius.
    return std::max(1, std::min(width(), height()));
}

void PushButton::_apply_shape()
{
    const QString& shape = text_of(button_shape);
    if (shape == u"Rectangle") {
        // setFixedSize in the other branch sets both limits, so both are lifted here, and the
        // centring and the mask are undone, for a button that was round or square before.
        _btn->setMinimumSize(0, 0);
        _btn->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _layout->setAlignment(_btn, Qt::Alignment());
        _btn->clearMask();
    } else {
        // Any shape text other than Rectangle gets a centred square: a frame of 120 by 50 holds a
        // button of 50 by 50. Only Round adds the mask.
        const int side = _shape_side();
        _btn->setFixedSize(side, side);
        _layout->setAlignment(_btn, Qt::AlignCenter);
        // The ellipse is one pixel larger on each side, for 50 from -1 to 51, so it does not cut
        // into the rounded border. A mask also limits the mouse, so the corners outside it take no
        // clicks.
        if (shape == u"Round")
            _btn->setMask(QRegion(-1, -1, side + 2, side + 2, QRegion::Ellipse));
        else
            _btn->clearMask();
    }
    _apply_color();
}

void PushButton::_apply_color()
{
    // The screen and dialog modes have fixed colours. Any other mode, an unknown text included,
    // follows the state with the on and off colours.
    const QString& mode = text_of(button_mode);
    Value base_text;
    if (mode == BUTTON_MODE_SCREEN)
        base_text = QStringLiteral("#8e24aa");
    else if (mode == BUTTON_MODE_DIALOG)
        base_text = QStringLiteral("#0d9488");
    else if (mode == BUTTON_MODE_CLOSE_DIALOG)
        base_text = QStringLiteral("#64748b");
    else
        base_text = _color_active ? color_on : color_off;

    const bool round = text_of(button_shape) == u"Round";
    // Half the side makes the border a full circle: 25 for a side of 50.
    const int radius = round ? _shape_side() / 2 : 6;
    const int pad_v = round ? 2 : 6;
    const int pad_h = round ? 2 : 10;
    const QColor c = color_of(base_text);

    // The sheet follows from these alone: a load, a resize or a font change
    // that leaves them as they were builds no sheet.
    SheetInputs inputs{c, text_color, radius, round, style_3d.truthy()};
    if (_sheet_inputs == inputs)
        return;
    _sheet_inputs = std::move(inputs);

    // Colours reach the sheet only as the colours they parse to; a text that
    // is no colour is left out rather than copied into the sheet.
    const QString base = sheet_color(base_text);
    // Factors are percentages: 115 makes the colour 1.15 times as bright, and a darker factor of
    // 120 divides the brightness by 1.2. HexRgb writes no alpha, so shades are opaque.
    const auto shade = [&](bool light, int factor) {
        return (light ? c.lighter(factor) : c.darker(factor)).name(QColor::HexRgb);
    };
    const QString text = sheet_decl(u"color:", Value(text_color));
    const QString shape = QStringLiteral("border-radius:%1px; padding:%2px %3px;").arg(radius).arg(pad_v).arg(pad_h);

    QString sheet;
    if (!style_3d.truthy()) {
        sheet = QStringLiteral("QPushButton{") + (base.isEmpty() ? QString() : QStringLiteral("background:") + base + u';') +
                text + QStringLiteral("border:none;") + shape + u'}';
        // Hover and pressed shades are derived from the base colour, so without a valid one these
        // rules are left out.
        if (c.isValid()) {
            sheet += QStringLiteral("QPushButton:hover{background:%1;}").arg(shade(true, 115));
            sheet += QStringLiteral("QPushButton:pressed{background:%1;}").arg(shade(false, 120));
        }
    } else if (c.isValid()) {
        const QString highlight = shade(true, 140), shadow = shade(false, 150);
        const QString top = shade(true, 125), bottom = shade(false, 115);
        // Light edges at the top and left, dark ones elsewhere and a gradient that darkens
        // downwards make the button look raised.
        sheet = QStringLiteral("QPushButton{background:%1;").arg(gradient(top, bottom)) + text +
                QStringLiteral("border:2px solid %1; border-top-color:%2; border-left-color:%2;").arg(shadow, highlight) +
                shape + u'}';
        sheet += QStringLiteral("QPushButton:hover{background:%1;}").arg(gradient(shade(true, 135), shade(false, 105)));
        // Pressed swaps the gradient's ends and the light and dark edges, so the button looks
        // sunk. The text moves down by 2 while the total padding stays: 6 and 6 become 8 and 4.
        sheet += QStringLiteral("QPushButton:pressed{background:%1; border-color:%2; border-top-color:%3;"
                                " border-left-color:%3; padding:%4px %5px %6px %5px;}")
                     .arg(gradient(bottom, top), highlight, shadow)
                     .arg(pad_v + 2)
                     .arg(pad_h)
                     .arg(std::max(0, pad_v - 2));
    } else {
        sheet = QStringLiteral("QPushButton{") + text + QStringLiteral("border:2px solid;") + shape + u'}';
    }
    // Rebuilding a sheet re-polishes the button: only when it changed.
    if (sheet != _sheet) {
        _sheet = sheet;
        _btn->setStyleSheet(sheet);
    }
}

void PushButton::resizeEvent(QResizeEvent* event)
{
    HMIWidget::resizeEvent(event);
    // Square and round buttons take their side from the frame and must be fitted again; a
    // rectangle follows through the layout, with a fixed radius.
    if (text_of(button_shape) != u"Rectangle")
        _apply_shape();
}

bool PushButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _btn)
        return HMIWidget::eventFilter(watched, event);
    // In Edit mode the inner button's events go to the base helper, whose answer decides whether
    // the button sees them; the press handling below is skipped.
    if (edit_mode())
        return _edit_mouse_to_self(_btn, event);
    switch (event->type()) {
    // The inner button drops a press without a release signal when it loses
    // the focus (a modal window opening over it), and a hidden or deactivated
    // one never sees the release.
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
        _end_press();
        break;
    default:
        break;
    }
    // The events are only watched: the inner button still handles them itself.
    return false;
}

void PushButton::hideEvent(QHideEvent* event)
{
    _end_press();
    HMIWidget::hideEvent(event);
}

void PushButton::changeEvent(QEvent* event)
{
    // The event comes for enabling as well as disabling, and also when a parent is disabled; only
    // the loss of the enabled state ends a press.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        _end_press();
    HMIWidget::changeEvent(event);
}

void PushButton::_on_pressed()
{
    if (edit_mode() || text_of(button_mode) != BUTTON_MODE_MOMENTARY || press_held())
        return;
    if (!operator_may_write(*this, tag_name))
        return;
    // Kept apart from `tag_name`, so the 0 goes to the tag that got the press even if the binding
    // changes meanwhile. It is set before the emit, so a receiver that hides or disables the
    // button already triggers the release.
    _held_tag = tag_name;
    const CanvasInterface* canvas = CanvasInterface::of(this);
    const PressHold* hold = canvas ? canvas->store<PressHold>() : nullptr;
    // Without a canvas or a hold store there is no start time, and the release then goes out
    // without waiting.
    _pressed_at = hold ? std::optional(hold->clock().now()) : std::nullopt;
    emit write_tag(_held_tag, write_value);
}

void PushButton::_on_released()
{
    _release_after_hold();
}

void PushButton::_release_after_hold()
{
    // Nothing to do without a held tag; a release already waiting keeps its original end time.
    if (_held_tag.isEmpty() || (_release_timer && _release_timer->isActive()))
        return;
    const CanvasInterface* canvas = CanvasInterface::of(this);
    const PressHold* hold = canvas ? canvas->store<PressHold>() : nullptr;
    if (!hold || !_pressed_at) {
        _end_press();
        return;
    }
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(hold->clock().now() - *_pressed_at);
    // If the tag's hold is 200 ms and the button was held for 50, the 0 follows 150 ms later;
    // after 300 ms the rest is negative and it goes out at once.
    const std::chrono::milliseconds rest = hold->hold_for(_held_tag) - held;
    if (rest.count() <= 0) {
        _end_press();
        return;
    }
    if (!_release_timer) {
        // Made on the first release that has to wait, then reused; as a child it is deleted with
        // the button.
        _release_timer = new QTimer(this);
        _release_timer->setSingleShot(true);
        // Qt's default coarse timer may be off by some percent, which could cut the hold short.
        _release_timer->setTimerType(Qt::PreciseTimer);
        connect(_release_timer, &QTimer::timeout, this, &PushButton::_end_press);
    }
    _release_timer->start(rest);
}

void PushButton::_end_press()
{
    // Hidden, disabled or deleted: the release goes out at once, hold or not.
    if (_release_timer)
        _release_timer->stop();
    // Runs even without a held tag. Several events can end the same press, so repeated calls must
    // do no harm.
    _pressed_at.reset();
    if (_held_tag.isEmpty())
        return;
    // Cleared before the emit, so a call that comes back here from a receiver finds no held tag
    // and sends no second 0.
    const QString tag = std::exchange(_held_tag, QString());
    emit write_tag(tag, Value(std::int64_t(0)));
}

void PushButton::_on_clicked()
{
    // Momentary mode has no branch below: its writes come from pressed and released, and a click
    // adds nothing.
    if (edit_mode() || isHidden() || !isEnabled())
        return;
    const QString& mode = text_of(button_mode);
    // With a write value of 5 a click writes 5 while the state is off and 0 while it is on.
    // `_color_active` is not changed here.
    if (mode == BUTTON_MODE_TOGGLE) {
        if (!operator_may_write(*this, tag_name))
            return;
        // From the state the tag last reported (the colour tag when set):
        // a button that was switched off elsewhere switches on again, and
        // the look follows the echo of the write, so a refused write leaves
        // the button showing what the tag holds.
        emit write_tag(tag_name, _color_active ? Value(std::int64_t(0)) : write_value);
    } else if (mode == BUTTON_MODE_SCREEN) {
        // A stored id that is no whole number, or does not fit an int, makes the click do nothing.
        if (const std::optional<int> id = id_of(target_screen_id))
            emit navigate_screen(*id);
    } else if (mode == BUTTON_MODE_DIALOG) {
        if (const std::optional<int> id = id_of(target_dialog_id))
            emit open_dialog_requested(*id);
    } else if (mode == BUTTON_MODE_CLOSE_DIALOG) {
        emit close_dialog_requested();
    }
}

}  // namespace hmi::widgets
