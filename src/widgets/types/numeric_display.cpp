#include "widgets/types/numeric_display.h"

#include "core/paste_cleaning.h"
#include "project/display_widget_records.h"
#include "dialogs/touch/numeric_keypad.h"
#include "widgets/base/font_fit.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/display_common.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cstring>

namespace hmi::widgets {

namespace {

constexpr int kMinFitSize = 8;
constexpr int kMaxFitSize = 299;

QString units_text(const Value& units)
{
    return units.is_string() ? units.as_string() : format_value_for_edit(units);
}

}  // namespace

NumericDisplay::NumericDisplay(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Value");
    set_font_size(9);
    font_bold = true;
    text_color = QStringLiteral("#1a56b0");

    // The widget's own style sheet comes before its labels': they then share
    // its style, and giving them theirs applies no sheet a second time.
    _apply_bg_color();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    _lbl_value = new QLabel(QStringLiteral("0.00"), this);
    _lbl_value->setAlignment(Qt::AlignCenter);
    _lbl_units = new QLabel(QString(), this);
    _lbl_units->setAlignment(Qt::AlignCenter);
    layout->addWidget(_lbl_value);
    layout->addWidget(_lbl_units);
    resize(140, 90);

    refresh_labels();
    // The value is fitted to the widget's size; a record sets another.
    if (!building_for_record())
        _update_fonts();
}

// ------------------------------------------------------------------ record

Dict NumericDisplay::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("units"), stored_copy(units));
    d.set(QStringLiteral("decimals"), stored_copy(decimals));
    d.set(QStringLiteral("notation"), stored_copy(notation));
    d.set(QStringLiteral("write_enabled"), stored_copy(write_enabled));
    d.set(QStringLiteral("background_enabled"), stored_copy(background_enabled));
    d.set(QStringLiteral("color_tag"), stored_copy(color_tag));
    d.set(QStringLiteral("color_default"), stored_copy(color_default));
    d.set(QStringLiteral("color_map"), stored_copy(color_map));
    return d;
}

void NumericDisplay::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = numeric_display_keys();
    units = read_key(d, t, u"units");
    decimals = read_key(d, t, u"decimals");
    notation = read_key(d, t, u"notation");
    write_enabled = read_key(d, t, u"write_enabled");
    background_enabled = read_key(d, t, u"background_enabled");
    color_tag = read_key(d, t, u"color_tag");
    NumericColorRead colors = read_numeric_colors(d);
    color_map = std::move(colors.color_map);
    color_default = std::move(colors.color_default);
    refresh_labels();
    _update_fonts();
    _apply_bg_color();
}

QString NumericDisplay::_color_tag() const
{
    return text_of(color_tag);
}

// ------------------------------------------------------------ live values

bool NumericDisplay::scientific() const
{
    return text_of(notation) == u"scientific";
}

QString NumericDisplay::_format_value() const
{
    return format_display_number(_value, display_decimals(decimals), scientific());
}

void NumericDisplay::set_value(const Value& value)
{
    const std::optional<double> number = display_number(value);
    if (!number)
        return;
    _value = *number;
    char text[DISPLAY_NUMBER_ROOM];
    const std::size_t len = format_display_number(_value, display_decimals(decimals), scientific(), text);
    if (len == _shown_len && std::memcmp(text, _shown.data(), len) == 0)
        return;
    // Digits that change at the same width keep the fitted size.
    const bool refit = len != _shown_len;
    show_text(text, len);
    if (refit)
        _update_fonts();
}

void NumericDisplay::show_text(const char* text, std::size_t len)
{
    std::memcpy(_shown.data(), text, len);
    _shown_len = len;
    _lbl_value->setText(QString::fromLatin1(text, qsizetype(len)));
    _shown_value_changed();
}

void NumericDisplay::receive_tag(const QString& name, const Value& value)
{
    if (name == tag_name)
        set_value(value);
    if (!is_blank(color_tag) && name == text_of(color_tag) && value != _color_tag_value) {
        _color_tag_value = value;
        apply_background();
        _sync_blink_timer();
    }
}

void NumericDisplay::refresh_labels()
{
    _lbl_units->setText(units_text(units));
    _lbl_units->setVisible(!is_blank(units));
    char text[DISPLAY_NUMBER_ROOM];
    const std::size_t len = format_display_number(_value, display_decimals(decimals), scientific(), text);
    if (len != _shown_len || std::memcmp(text, _shown.data(), len) != 0 || _lbl_value->text().isEmpty())
        show_text(text, len);
}

// ------------------------------------------------------------------ fonts

void NumericDisplay::_update_fonts()
{
    if (!_lbl_value)
        return;
    const QFont widget_font = _make_font();
    if (_lbl_units->font() != widget_font)
        _lbl_units->setFont(widget_font);
    if (!_text_sheet_made || _text_sheet_of != text_color) {
        const QString sheet = QStringLiteral("background:transparent; border:none; ") + sheet_decl(u"color:", text_color);
        _lbl_units->setStyleSheet(sheet);
        _lbl_value->setStyleSheet(sheet);
        _text_sheet_of = text_color;
        _text_sheet_made = true;
    }
    const QFont fitted = _make_font(_autofit_value_size());
    if (_lbl_value->font() != fitted)
        _lbl_value->setFont(fitted);
}

int NumericDisplay::_autofit_value_size() const
{
    const QString text = _lbl_value->text().isEmpty() ? _format_value() : _lbl_value->text();
    const bool units_shown = !is_blank(units);
    const QFont widget_font = _make_font();
    if (_fit.result != 0 && _fit.text == text && _fit.size == size() && _fit.units_shown == units_shown &&
        _fit.font == widget_font)
        return _fit.result;

    const int avail_w = std::max(10, width() - 16);
    int units_h = 0;
    if (units_shown)
        units_h = QFontMetrics(widget_font).height() + layout()->spacing();
    const int avail_h = std::max(10, height() - 8 - units_h - 2);
    const int best = fitted_font_size(
        {text, font_family, font_bold, font_italic, kMinFitSize, kMaxFitSize, avail_w, avail_h, FitLayout::SingleLine});
    _fit = Fit{text, size(), units_shown, widget_font, best};
    return best;
}

// ------------------------------------------------------------- background

void NumericDisplay::compile_rows()
{
    _rows.clear();
    if (!color_map.is_list())
        return;
    for (const Value& row : color_map.as_list())
        _rows.emplace_back(row);
}

int NumericDisplay::_matched_entry() const
{
    if (is_blank(color_tag) || _color_tag_value.is_null())
        return -1;
    const std::optional<double> number = display_number(_color_tag_value);
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].matches(number))
            return int(i);
    }
    return -1;
}

std::optional<Dict> NumericDisplay::matched_row() const
{
    const int i = _matched_entry();
    // The rows are compiled from color_map; a list replaced since (without
    // _apply_bg_color) may no longer hold the row.
    if (i < 0 || !color_map.is_list() || i >= color_map.as_list().size() || !color_map.as_list()[i].is_dict())
        return std::nullopt;
    return color_map.as_list()[i].as_dict();
}

void NumericDisplay::_apply_bg_color()
{
    compile_rows();
    apply_background();
}

void NumericDisplay::apply_background()
{
    QString sheet;
    if (!background_enabled.truthy()) {
        sheet = QStringLiteral("background:transparent; border:none; color:#1e2d4a;");
    } else {
        Value color = color_default;
        bool blink = false;
        if (const std::optional<Dict> row = matched_row()) {
            color = row->get(u"color", color_default);
            blink = row->get(u"blink", false).truthy();
        }
        if (blink && !blink_on() && !edit_mode())
            color = color_default;
        sheet = box_background_decl(color) +
                QStringLiteral(" color:#1e2d4a; border:1px solid #b0bcd4; border-radius:4px;");
    }
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
        _shown_value_changed();
    }
}

void NumericDisplay::_sync_blink_timer()
{
    const std::optional<Dict> row = matched_row();
    blink_follow(row && !edit_mode() && row->get(u"blink", false).truthy());
}

void NumericDisplay::_on_blink_tick()
{
    apply_background();
}

// ------------------------------------------------------------- painting

void NumericDisplay::paint_content(QPainter& painter)
{
    if (write_enabled.truthy() && edit_mode())
        paint_edit_badge(painter, width());
}

// ------------------------------------------------------------ modes, input

void NumericDisplay::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (!on && _keyboard_writable())
        setCursor(Qt::PointingHandCursor);
    _sync_blink_timer();
    apply_background();
}

bool NumericDisplay::_keyboard_writable() const
{
    return write_enabled.truthy() && !tag_name.isEmpty();
}

void NumericDisplay::mousePressEvent(QMouseEvent* event)
{
    HMIWidget::mousePressEvent(event);
    if (!edit_mode() && event->button() == Qt::LeftButton && _keyboard_writable())
        _start_edit();
}

QString NumericDisplay::_keyboard_paste_text(const QString& text) const
{
    return clean_numeric_paste(text);
}

void NumericDisplay::_open_keyboard_entry(const QString& initial)
{
    const QStringView allowed = initial.size() > 1 ? PASTE_PREFILL_CHARS : KEY_PREFILL_CHARS;
    for (const QChar c : initial) {
        if (!allowed.contains(c))
            return;
    }
    _start_edit(initial);
}

void NumericDisplay::_start_edit(const QString& initial)
{
    run_guarded("numeric entry", [&] {
        const QPointer<NumericDisplay> self(this);
        const QString title = widget_label.isEmpty() ? ENTRY_TITLE_FALLBACK.toString() : widget_label;
        const QString tag = tag_name;
        const double lo = tag_min_value();
        const double hi = tag_max_value();
        const auto [number, accepted] = NumericKeypadDialog::get_value(
            prompter(), this, title, _value, display_decimals(decimals), lo, hi, units_text(units), initial);
        if (!self || !accepted)
            return;
        // Within Min/Max as the original limits it: a reversed range writes Min.
        const double below_max = number < hi ? number : hi;
        const double limited = below_max > lo ? below_max : lo;
        emit write_tag(tag, Value(limited));
    });
}

}  // namespace hmi::widgets
