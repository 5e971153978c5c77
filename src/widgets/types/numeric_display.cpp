/*
 * Formats a tag's value into a fixed buffer, shows it as a fitted number with an optional units
 * line in a coloured box, and emits what is entered on the keypad. A new value is compared with
 * the characters already on show, and only a difference goes on to the line's text, the layout
 * and, when the length changed, the font fit. After construction, changes of text or font pass
 * through line_changed, which drops the measured room so that the layout asks the line items again
 * and sets the rectangles that paint_content draws in. Colour matching runs on rows compiled from
 * color_map, so the two have to be kept in step through _apply_bg_color.
 */
#include "widgets/types/numeric_display.h"

#include "core/paste_cleaning.h"
#include "project/display_widget_records.h"
#include "dialogs/touch/numeric_keypad.h"
#include "widgets/base/font_fit.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/display_common.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstring>

namespace hmi::widgets {

namespace {

// The bounds given to fitted_font_size for the number. Zero lies outside them, which lets
// Fit::result use 0 for "nothing fitted yet".
constexpr int kMinFitSize = 8;
constexpr int kMaxFitSize = 299;

// Stored units need not be a string: a number kept there is turned into text instead of being
// lost.
QString units_text(const Value& units)
{
    return units.is_string() ? units.as_string() : format_value_for_edit(units);
}

// The flags a centred label draws and measures its text with.
int line_flags(const QString& text)
{
    // The direction is forced from the text itself, so the widget's own layout direction has no
    // say. Measuring and drawing both start from these flags, which keeps the room asked for in
    // line with what is painted.
    return Qt::AlignCenter | Qt::TextExpandTabs |
           (text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
}

}  // namespace

// A line's place in the box's column. It asks for the room a centred label
// with this text and font asks for (no margins, no frame, no wrapping): its
// text's bounds as its hint and its least size, and any room beyond.
class NumericDisplay::LineItem final : public QLayoutItem {
public:
    LineItem(NumericDisplay& owner, TextLine& line) : _owner(owner), _line(line) {}

    QSize sizeHint() const override
    {
        if (isEmpty())
            return {0, 0};
        return hint().expandedTo(least());
    }
    QSize minimumSize() const override { return isEmpty() ? QSize(0, 0) : least(); }
    QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    QSizePolicy::ControlTypes controlTypes() const override { return QSizePolicy::Label; }
    // Either the line is off or the label stands in for it. In both cases the item must ask for no
    // room, or the column would hold a gap beside the label.
    bool isEmpty() const override { return !_line.shown || _line.by_label; }
    QRect geometry() const override { return _line.rect; }
    void setGeometry(const QRect& r) override
    {
        // A line not shown keeps its place, as a hidden label would.
        if (isEmpty() || r == _line.rect)
            return;
        // The old place is repainted as well as the new one, since the text would otherwise stay
        // visible where it was.
        _owner.update(_line.rect);
        _line.rect = r;
        _owner.update(_line.rect);
    }

private:
    QRect bounds(int width) const
    {
        // Measured from the corner: centred, a fractional width could round
        // up to one pixel more than the label asks for.
        const int flags = line_flags(_line.text) & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
        return QFontMetrics(_line.font).boundingRect(QRect(0, 0, width, 2000), flags, _line.text);
    }
    // The hint and the least size, measured once per text and font. The
    // text is not wrapped, so its bounds do not depend on the width it is
    // given: a label's hint and least size are both these bounds.
    const std::pair<QSize, QSize>& room() const
    {
        // Filled on the first request and emptied by line_changed. A text or font set on the line
        // without that call would leave the layout working with the old size.
        if (!_line.room) {
            const QSize hint = bounds(2000).size();
            _line.room.emplace(hint, hint);
        }
        return *_line.room;
    }
    QSize hint() const { return room().first; }
    QSize least() const { return room().second; }

    NumericDisplay& _owner;
    TextLine& _line;
};

NumericDisplay::NumericDisplay(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Value");
    set_font_size(9);
    font_bold = true;
    text_color = QStringLiteral("#1a56b0");

    _apply_bg_color();

    // Set on the fields directly: set_line_font would reach line_changed, which calls
    // layout()->invalidate(), and the layout does not exist yet.
    _number_line.font = font();
    _units_line.font = font();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    // The number is item 0 and the units line item 1; sync_units_label counts on this when it
    // inserts its label at index 2.
    layout->addItem(new LineItem(*this, _number_line));
    layout->addItem(new LineItem(*this, _units_line));
    // This does not touch _shown_len, which is still 0, so refresh_labels below sees the formatted
    // number as new and fills the buffer.
    set_line_text(_number_line, QStringLiteral("0.00"));
    resize(140, 90);

    refresh_labels();
    // The value is fitted to the widget's size; a record sets another.
    if (!building_for_record())
        _update_fonts();
}

NumericDisplay::~NumericDisplay()
{
    // The layout's items point at the lines, which go before the layout would.
    delete layout();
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
    // The texts come before the fonts, because _update_fonts fits the number to the text that
    // refresh_labels leaves in the line. _apply_bg_color then compiles the rows just read.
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
    // A value that gives no number is dropped: the last accepted number stays both in _value and
    // on the screen.
    const std::optional<double> number = display_number(value);
    if (!number)
        return;
    // Kept even when the text stays the same. With two fixed decimals 1.001 and 1.002 both show as
    // 1.00, yet the keypad is handed the newer one.
    _value = *number;
    char text[DISPLAY_NUMBER_ROOM];
    const std::size_t len = format_display_number(_value, display_decimals(decimals), scientific(), text);
    if (len == _shown_len && std::memcmp(text, _shown.data(), len) == 0)
        return;
    // Digits that change at the same width keep the fitted size.
    const bool refit = len != _shown_len;
    // This overwrites _shown_len, so refit has to be worked out before it. With two fixed
    // decimals, 9.99 to 10.00 grows from 4 to 5 characters and is fitted again, while 10.00 to
    // 10.01 is not.
    show_text(text, len);
    if (refit)
        _update_fonts();
}

void NumericDisplay::show_text(const char* text, std::size_t len)
{
    // len must not exceed DISPLAY_NUMBER_ROOM, the size of _shown; both callers format into a
    // buffer of that size.
    std::memcpy(_shown.data(), text, len);
    _shown_len = len;
    set_line_text(_number_line, QString::fromLatin1(text, qsizetype(len)));
    _shown_value_changed();
}

void NumericDisplay::receive_tag(const QString& name, const Value& value)
{
    // The two tests are independent, not alternatives: one tag may supply both the number and the
    // colour, and then both parts run.
    if (name == tag_name)
        set_value(value);
    if (!is_blank(color_tag) && name == text_of(color_tag) && value != _color_tag_value) {
        // Stored before the two calls below, because both find their row through matched_row,
        // which reads this field.
        _color_tag_value = value;
        apply_background();
        _sync_blink_timer();
    }
}

void NumericDisplay::refresh_labels()
{
    set_line_text(_units_line, units_text(units));
    const bool units_on = !is_blank(units);
    // set_line_text invalidates the layout only for a line that is shown. Turning the line on or
    // off changes whether its item is empty, so the layout has to be told here as well.
    if (_units_line.shown != units_on) {
        _units_line.shown = units_on;
        update(_units_line.rect);
        layout()->invalidate();
    }
    // Follows the change of shown, which decides together with the text whether the label is
    // needed.
    sync_units_label();
    char text[DISPLAY_NUMBER_ROOM];
    const std::size_t len = format_display_number(_value, display_decimals(decimals), scientific(), text);
    if (len != _shown_len || std::memcmp(text, _shown.data(), len) != 0 || _number_line.text.isEmpty())
        show_text(text, len);
}

QRect NumericDisplay::units_rect() const
{
    if (!_units_line.shown)
        return {};
    return _units_line.by_label ? _units_label->geometry() : _units_line.rect;
}

void NumericDisplay::sync_units_label()
{
    // A line that is off never counts as rich, so blank units also hide a label made earlier.
    const bool rich = _units_line.shown && Qt::mightBeRichText(_units_line.text);
    if (rich && !_units_label) {
        // After the number's and the units line's items: with the line's
        // item empty, the label takes its place in the column.
        _units_label = new QLabel(this);
        _units_label->setAlignment(Qt::AlignCenter);
        static_cast<QVBoxLayout*>(layout())->insertWidget(2, _units_label);
    }
    // Changing by_label makes the line's item empty or gives it its room back, so the column is
    // laid out again and the text drawn there before is cleared.
    if (_units_line.by_label != rich) {
        _units_line.by_label = rich;
        update(_units_line.rect);
        layout()->invalidate();
    }
    if (!_units_label)
        return;
    if (rich) {
        _units_label->setText(_units_line.text);
        // Font and style sheet are set only when they differ, since setting a sheet makes Qt
        // polish the label again even if the text of the sheet is the same.
        if (_units_label->font() != _units_line.font)
            _units_label->setFont(_units_line.font);
        const QString sheet =
            QStringLiteral("background:transparent; border:none; ") + sheet_decl(u"color:", text_color);
        if (_units_label->styleSheet() != sheet)
            _units_label->setStyleSheet(sheet);
    }
    // The label is kept for later rich units and only hidden; a hidden widget takes no room in a
    // Qt layout.
    _units_label->setVisible(rich);
}

void NumericDisplay::set_line_text(TextLine& line, const QString& text)
{
    if (line.text == text)
        return;
    line.text = text;
    line_changed(line);
}

void NumericDisplay::set_line_font(TextLine& line, const QFont& font)
{
    if (line.font == font)
        return;
    line.font = font;
    line_changed(line);
}

void NumericDisplay::line_changed(TextLine& line)
{
    // Dropped before the test for shown: the text or font of a line that is off can change too,
    // and its old size must not be used once it is turned on.
    line.room.reset();
    if (!line.shown)
        return;
    // Its room may change with it, as a label's would.
    layout()->invalidate();
    update(line.rect);
}

void NumericDisplay::draw_line(QPainter& painter, const TextLine& line) const
{
    if (!line.shown || line.by_label || line.rect.isEmpty() || line.text.isEmpty())
        return;
    // As the line's label drew it: in its own place and clip, its font, the
    // box's palette with the text colour, through the widget's style.
    QStyleOption opt;
    opt.initFrom(this);
    if (_text_color.isValid()) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            opt.palette.setBrush(group, QPalette::WindowText, _text_color);
    }
    // Clip, offset, font and pen set for one line must not carry over to the next, as both lines
    // are drawn with the same painter.
    painter.save();
    // Intersecting keeps the clip the painter came with, so a partial repaint stays partial.
    painter.setClipRect(line.rect, Qt::IntersectClip);
    painter.translate(line.rect.topLeft());
    painter.setFont(line.font);
    painter.setPen(QPen(palette().color(foregroundRole())));
    style()->drawItemText(&painter, QRect(QPoint(0, 0), line.rect.size()), line_flags(line.text), opt.palette,
                          isEnabled(), line.text, QPalette::WindowText);
    painter.restore();
}

// ------------------------------------------------------------------ fonts

void NumericDisplay::_update_fonts()
{
    // Without a layout there is nothing to fit in: line_changed and _autofit_value_size both use
    // layout() without asking.
    if (!layout())
        return;
    set_line_font(_units_line, _make_font());
    // A text colour that names no colour leaves the box's.
    const QColor color = color_of(text_color);
    // A new colour changes neither text nor font, so line_changed would not run for it and the
    // repaint is asked for here.
    if (color != _text_color) {
        _text_color = color;
        update();
    }
    set_line_font(_number_line, _make_font(_autofit_value_size()));
    // Comes last because the label copies the units line's font, set above, along with text_color.
    sync_units_label();
}

int NumericDisplay::_autofit_value_size() const
{
    const QString text = _number_line.text.isEmpty() ? _format_value() : _number_line.text;
    const bool units_shown = !is_blank(units);
    const QFont widget_font = _make_font();
    // The last fit holds while text, widget size, presence of units and widget font are unchanged.
    // Anything new that affects the fit has to join both this test and Fit.
    if (_fit.result != 0 && _fit.text == text && _fit.size == size() && _fit.units_shown == units_shown &&
        _fit.font == widget_font)
        return _fit.result;

    // The side margins of the layout take 12 of the 16 pixels, which leaves 4 to spare. The floor
    // of 10 keeps the room positive in a tiny widget.
    const int avail_w = std::max(10, width() - 16);
    int units_h = 0;
    if (units_shown)
        units_h = QFontMetrics(widget_font).height() + layout()->spacing();
    // The 8 is the top and bottom margin together. A box of 140 by 90 without units leaves 124 by
    // 80; units 15 high with a spacing of 6 would bring the height down to 59.
    const int avail_h = std::max(10, height() - 8 - units_h - 2);
    const int best = fitted_font_size(
        {text, font_family, font_bold, font_italic, kMinFitSize, kMaxFitSize, avail_w, avail_h, FitLayout::SingleLine});
    _fit = Fit{text, size(), units_shown, widget_font, best};
    return best;
}

// ------------------------------------------------------------- background

void NumericDisplay::compile_rows()
{
    // Cleared before the type is looked at, so a color_map that is no list leaves no rows from an
    // earlier one.
    _rows.clear();
    if (!color_map.is_list())
        return;
    // Each entry gives one row, whatever it holds, so an index into _rows is also the index into
    // color_map that matched_row uses.
    for (const Value& row : color_map.as_list())
        _rows.emplace_back(row);
}

int NumericDisplay::_matched_entry() const
{
    if (is_blank(color_tag) || _color_tag_value.is_null())
        return -1;
    const std::optional<double> number = display_number(_color_tag_value);
    // The first match wins, so the order of the rows matters: where two ranges overlap, the
    // earlier row gives the colour.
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
        // In the off phase the box falls back to the default colour. In Edit mode the row's colour
        // stays on steadily.
        if (blink && !blink_on() && !edit_mode())
            color = color_default;
        sheet = box_background_decl(color) +
                QStringLiteral(" color:#1e2d4a; border:1px solid #b0bcd4; border-radius:4px;");
    }
    // Setting a style sheet makes Qt polish the widget again, so an equal one is skipped. This
    // also keeps a tick silent when the row's colour is the default colour.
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
    // The badge lies under the texts, as it lay under the labels.
    if (write_enabled.truthy() && edit_mode())
        paint_edit_badge(painter, width());
    draw_line(painter, _number_line);
    draw_line(painter, _units_line);
}

// ------------------------------------------------------------ modes, input

void NumericDisplay::set_edit_mode(bool on)
{
    // The base goes first because the calls below read edit_mode().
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
    // One character counts as a typed key and more as a paste: "e" alone is refused, while "1e5"
    // passes. A single character outside the set abandons the whole entry, and an empty text opens
    // the keypad with no pre-fill.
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
        // Turns null if the display is destroyed while the keypad is open; after that no member
        // may be touched, so it is tested before anything else.
        const QPointer<NumericDisplay> self(this);
        const QString title = widget_label.isEmpty() ? ENTRY_TITLE_FALLBACK.toString() : widget_label;
        // Tag and limits are taken before the keypad opens, so a change to the widget meanwhile
        // does not send the number to another tag.
        const QString tag = tag_name;
        const double lo = tag_min_value();
        const double hi = tag_max_value();
        const auto [number, accepted] = NumericKeypadDialog::get_value(
            prompter(), this, title, _value, display_decimals(decimals), lo, hi, units_text(units), initial);
        if (!self || !accepted)
            return;
        // Within Min/Max as the original limits it: a reversed range writes Min.
        const double below_max = number < hi ? number : hi;
        // With limits 0 and 100, an entry of 150 becomes 100. With Min 10 and Max 5, an entry of 7
        // first becomes 5 and then 10.
        const double limited = below_max > lo ? below_max : lo;
        emit write_tag(tag, Value(limited));
    });
}

}  // namespace hmi::widgets
