/*
 * Holds the last readable date-time integer of a tag, shows it as formatted text and turns an
 * operator's pick into a write request. Values enter through set_value, which parses them into
 * _value and rewrites the label; from_dict and refresh_labels redo text, font and frame together.
 * A left click in Run mode and the keyboard entry hook both end in _start_edit, which waits for
 * the picker and emits write_tag without touching _value. The label text has to be set before the
 * font is fitted, because the fit measures what the label currently holds.
 */
#include "widgets/types/date_time_entry.h"

#include "core/datetime_value.h"
#include "core/paste_cleaning.h"
#include "core/pycompat.h"
#include "dialogs/touch/datetime_picker.h"
#include "project/entry_widget_records.h"
#include "widgets/base/font_fit.h"
#include "widgets/types/display_common.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace dtv = datetime_value;

DateTimeEntryWidget::DateTimeEntryWidget(QWidget* parent)
    : HMIWidget(parent),
      mode(dtv::MODES[0].toString()),
      date_format(dtv::DEFAULT_DATE_FORMAT.toString()),
      time_format(dtv::DEFAULT_TIME_FORMAT.toString()),
      bg_color(QStringLiteral("#f8faff"))
{
    widget_label = QStringLiteral("Date / Time");
    font_bold = true;
    text_color = QStringLiteral("#1a56b0");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    _lbl_value = new QLabel(this);
    _lbl_value->setAlignment(Qt::AlignCenter);
    layout->addWidget(_lbl_value);
    resize(200, 50);
    // Comes last because it writes through _lbl_value and fits the text to the 200 by 50 size just
    // set, which leaves a box of 184 by 40 pixels for the text.
    refresh_labels();
}

Dict DateTimeEntryWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("mode"), mode);
    d.set(QStringLiteral("date_format"), date_format);
    d.set(QStringLiteral("time_format"), time_format);
    d.set(QStringLiteral("write_enabled"), write_enabled);
    d.set(QStringLiteral("min_text"), min_text);
    d.set(QStringLiteral("max_text"), max_text);
    d.set(QStringLiteral("background_enabled"), background_enabled);
    d.set(QStringLiteral("bg_color"), bg_color);
    return d;
}

void DateTimeEntryWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = date_time_entry_keys();
    // A key the record lacks takes the table's default, and a value stored as something other than
    // a text is converted with py_str instead of being dropped.
    const auto text = [&](QStringView key) {
        const Value v = read_key(d, t, key);
        return v.is_string() ? v.as_string() : py_str(v);
    };
    mode = text(u"mode");
    date_format = text(u"date_format");
    time_format = text(u"time_format");
    write_enabled = is_on(read_key(d, t, u"write_enabled"));
    min_text = text(u"min_text");
    max_text = text(u"max_text");
    background_enabled = is_on(read_key(d, t, u"background_enabled"));
    bg_color = text(u"bg_color");
    // _value is not reloaded here, so a value already on screen is shown again in the newly loaded
    // mode and formats.
    refresh_labels();
}

QString DateTimeEntryWidget::_placeholder_text() const
{
    QStringList parts;
    // Each format is left out only in the one mode that excludes it: Date gives date_format, Time
    // gives time_format, and any other mode text gives both, joined by one space.
    if (mode != u"Time")
        parts << date_format;
    if (mode != u"Date")
        parts << time_format;
    return parts.join(QLatin1Char(' '));
}

QString DateTimeEntryWidget::_format_value() const
{
    // An empty result from format_value is treated like a missing value, so the label falls back
    // to the pattern instead of going blank.
    const QString text = _value ? dtv::format_value(Value(*_value), mode, date_format, time_format) : QString();
    return text.isEmpty() ? _placeholder_text() : text;
}

int DateTimeEntryWidget::_autofit_value_size() const
{
    // The layout margins already take 12 by 8 pixels; 16 and 10 leave a little more room. The
    // floor of 10 keeps the box positive on a tiny widget: a width of 20 would leave 4 and is
    // raised to 10.
    const int avail_w = std::max(10, width() - 16);
    const int avail_h = std::max(10, height() - 10);
    const QString text = _lbl_value->text().isEmpty() ? _format_value() : _lbl_value->text();
    return fitted_font_size({text, font_family, font_bold, font_italic, 8, 199, avail_w, avail_h, FitLayout::SingleLine});
}

void DateTimeEntryWidget::_update_fonts()
{
    // _lbl_value is null until the constructor body creates the label, so a call that comes
    // earlier has nothing to style.
    if (!_lbl_value)
        return;
    // The record's colours reach the sheets only as the colours they parse
    // to; a text that is no colour is left out.
    const QString colour = _value ? text_color : QString(PLACEHOLDER_COLOR);
    _lbl_value->setFont(_make_font(_autofit_value_size()));
    _lbl_value->setStyleSheet(QStringLiteral("background:transparent; border:none; ") +
                              sheet_decl(u"color:", Value(colour)));
}

void DateTimeEntryWidget::_apply_bg_color()
{
    setStyleSheet(background_enabled ? QStringLiteral("color:#1e2d4a; border:1px solid #b0bcd4; border-radius:4px; ") +
                                           box_background_decl(Value(bg_color))
                                     : QStringLiteral("background:transparent; border:none; color:#1e2d4a;"));
}

void DateTimeEntryWidget::refresh_labels()
{
    _lbl_value->setText(_format_value());
    _update_fonts();
    _apply_bg_color();
}

void DateTimeEntryWidget::resizeEvent(QResizeEvent* event)
{
    // Of text, font and frame only the font depends on the size, so the other two are not redone
    // here.
    HMIWidget::resizeEvent(event);
    _update_fonts();
}

void DateTimeEntryWidget::set_value(const Value& value)
{
    if (value.is_null() || value.is_bool())
        return;
    // parse() raises for a NaN or an infinity: such a value shows nothing.
    if (value.is_float() && !std::isfinite(value.as_float()))
        return;
    std::optional<std::int64_t> parsed;
    try {
        parsed = dtv::parse(value);
    } catch (const std::exception&) {
        return;
    }
    if (!parsed)
        return;
    // Read before _value is replaced. The first value must run _update_fonts even when its text is
    // as long as the pattern it replaces, because the label also changes from the placeholder
    // colour to text_color.
    const bool had_value = _value.has_value();
    _value = parsed;
    // Only the lengths are compared below: going from 12:00:01 to 12:00:02 keeps the font, while a
    // text that grows from 9 to 10 characters is fitted again.
    const QString old_text = _lbl_value->text();
    const QString new_text = _format_value();
    _lbl_value->setText(new_text);
    // A fit measures up to 192 fonts: a clock that ticks keeps its size.
    if (new_text.size() != old_text.size() || !had_value)
        _update_fonts();
    update();
}

void DateTimeEntryWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    // These are the conditions mousePressEvent tests before it opens the picker; keep the two in
    // step so that the hand cursor matches what a click does.
    if (!on && write_enabled && !tag_name.isEmpty())
        setCursor(Qt::PointingHandCursor);
    _apply_bg_color();
}

void DateTimeEntryWidget::paint_content(QPainter& painter)
{
    if (!edit_mode() || !write_enabled)
        return;
    // The circle has a radius of 8 around a centre 12 pixels in, which leaves 4 pixels to the top
    // and right edges. The filled strip of 2 pixels over the 8 by 7 outline makes it look like a
    // calendar page.
    const double cx = width() - 12.0;
    const double cy = 12.0;
    const QColor ink(QStringLiteral("#2563ab"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(QColor(QStringLiteral("#dce8f8")));
    painter.drawEllipse(QPointF(cx, cy), 8.0, 8.0);
    painter.setPen(QPen(ink, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(cx - 4, cy - 3, 8, 7));
    painter.setBrush(ink);
    painter.drawRect(QRectF(cx - 4, cy - 3, 8, 2));
    painter.restore();
}

void DateTimeEntryWidget::mousePressEvent(QMouseEvent* event)
{
    HMIWidget::mousePressEvent(event);
    if (!edit_mode() && write_enabled && !tag_name.isEmpty() && event->button() == Qt::LeftButton)
        _start_edit();
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> DateTimeEntryWidget::limits() const
{
    // Each side is read on its own, so an unreadable min_text still leaves max_text in force.
    const auto read = [](const QString& text) -> std::optional<std::int64_t> {
        if (text.isEmpty())
            return std::nullopt;
        try {
            return dtv::parse(Value(text));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return {read(min_text), read(max_text)};
}

void DateTimeEntryWidget::_start_edit(const QString& initial)
{
    run_guarded("date-time entry", [&] {
        // The widget can be destroyed while get_value waits for the operator. The pointer is
        // therefore tested before the signal is emitted, and nothing after the dialog reads a
        // member before that test.
        const QPointer<DateTimeEntryWidget> self(this);
        const auto [earliest, latest] = limits();
        const QString title = widget_label.isEmpty() ? QString(ENTRY_TITLE_FALLBACK) : widget_label;
        // Copied before the dialog opens, so the write goes to the tag that was bound when the
        // operator started, even if tag_name changes meanwhile.
        const QString tag = tag_name;
        const Value current = _value ? Value(*_value) : Value();
        const auto [picked, accepted] = DateTimePickerDialog::get_value(
            prompter(), this, title, current, mode, date_format, time_format, earliest, latest, initial);
        if (!self || !accepted)
            return;
        emit write_tag(tag, picked);
    });
}

bool DateTimeEntryWidget::_keyboard_writable() const
{
    return write_enabled && !tag_name.isEmpty();
}

void DateTimeEntryWidget::_open_keyboard_entry(const QString& initial)
{
    _start_edit(initial);
}

QString DateTimeEntryWidget::_keyboard_copy_text() const
{
    // Unlike _format_value this gives an empty text before the first value, so the format pattern
    // is not handed out as if it were a date.
    return _value ? dtv::format_value(Value(*_value), mode, date_format, time_format) : QString();
}

QString DateTimeEntryWidget::_keyboard_paste_text(const QString& text) const
{
    return clean_text_paste(text);
}

}  // namespace hmi::widgets
