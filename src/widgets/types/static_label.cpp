/*
 * Shows one text chosen in a fixed order by _display_text: a matched message, else the last tag
 * value, else the caption. Tag updates enter through receive_tag, which caches the value and
 * redraws what depends on it; record loads and property edits go through refresh_labels and
 * _apply_frame, which work from the same cached values. A changed text ends in _update_fonts,
 * where the font is fitted to the box. Input has two paths: a left press in Run mode opens a
 * keyboard whose result leaves as write_tag, and a double-click in Edit mode swaps in a line
 * editor that commits or cancels the caption.
 */
#include "widgets/types/static_label.h"

#include "core/paste_cleaning.h"
#include "project/display_value_rules.h"
#include "project/display_widget_records.h"
#include "dialogs/touch/text_keyboard.h"
#include "widgets/base/font_fit.h"
#include "widgets/base/canvas.h"
#include "widgets/types/display_common.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace hmi::widgets {

namespace {

constexpr int kMinFitSize = 6;

// The comparison is exact, so "left" in lower case centres the text, as does any other unknown
// entry.
Qt::Alignment horizontal(const Value& v)
{
    const QString& t = text_of(v);
    if (t == u"Left")
        return Qt::AlignLeft;
    if (t == u"Right")
        return Qt::AlignRight;
    return Qt::AlignHCenter;
}

Qt::Alignment vertical(const Value& v)
{
    const QString& t = text_of(v);
    if (t == u"Top")
        return Qt::AlignTop;
    if (t == u"Bottom")
        return Qt::AlignBottom;
    return Qt::AlignVCenter;
}

// A string is shown as stored; other types go through the same formatting as a tag value.
QString message_text(const Value& v)
{
    return v.is_string() ? v.as_string() : format_value_for_edit(v);
}

}  // namespace

StaticLabel::StaticLabel(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Label");
    set_font_size(12);
    resize(120, 40);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    _label = new QLabel(widget_label);
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    // The caption editor, and the stack that swaps it with the text, are
    // built on the first edit: most labels are never edited in place (none
    // are in Run mode or in a report).
    layout->addWidget(_label);

    _apply_alignment();
    _update_fonts();
    _apply_frame();
}

const QString& StaticLabel::text_of_tag(const Value& v)
{
    return text_of(v);
}

// ------------------------------------------------------------------ record

Dict StaticLabel::to_dict() const
{
    // Each key written here is read back in from_dict. A new field has to be added to both, or it
    // is lost between a save and a load.
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("show_frame"), stored_copy(show_frame));
    d.set(QStringLiteral("color_tag"), stored_copy(color_tag));
    d.set(QStringLiteral("color_default"), stored_copy(color_default));
    d.set(QStringLiteral("color_map"), stored_copy(color_map));
    d.set(QStringLiteral("message_enabled"), stored_copy(message_enabled));
    d.set(QStringLiteral("message_tag"), stored_copy(message_tag));
    d.set(QStringLiteral("message_default"), stored_copy(message_default));
    d.set(QStringLiteral("message_map"), stored_copy(message_map));
    d.set(QStringLiteral("write_enabled"), stored_copy(write_enabled));
    d.set(QStringLiteral("text_align_h"), stored_copy(text_align_h));
    d.set(QStringLiteral("text_align_v"), stored_copy(text_align_v));
    return d;
}

void StaticLabel::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = static_label_keys();
    show_frame = read_key(d, t, u"show_frame");
    color_tag = read_key(d, t, u"color_tag");
    color_default = read_key(d, t, u"color_default");
    color_map = read_key(d, t, u"color_map");
    message_enabled = read_key(d, t, u"message_enabled");
    message_tag = read_key(d, t, u"message_tag");
    message_default = read_key(d, t, u"message_default");
    message_map = read_key(d, t, u"message_map");
    write_enabled = read_key(d, t, u"write_enabled");
    text_align_h = read_key(d, t, u"text_align_h");
    text_align_v = read_key(d, t, u"text_align_v");
    // The cached tag values are not reset by a load, so a live label renders the new record at
    // once from the values it last received.
    _apply_alignment();
    _update_fonts();
    refresh_labels();
    _apply_frame();
}

QSet<QString> StaticLabel::all_tags() const
{
    QSet<QString> tags = HMIWidget::all_tags();
    // An empty message tag is left out, so the set gains no blank name.
    if (const QString& m = text_of(message_tag); !m.isEmpty())
        tags.insert(m);
    return tags;
}

// ------------------------------------------------------------ live values

void StaticLabel::receive_tag(const QString& name, const Value& value)
{
    // The three checks are independent, not an else chain: one tag may serve as value, colour and
    // message tag at once, and a single arrival then updates all three.
    if (name == tag_name) {
        // An equal value is skipped only while the text really shows it. If 5 arrives during a
        // caption edit it is cached but not shown and the flag drops, so the next 5 is rendered
        // although the value is the same.
        const bool unchanged = _text_is_value && same_stored(_tag_value, value);
        _tag_value = value;
        if (!message_enabled.truthy() && !caption_editing()) {
            if (!unchanged) {
                set_text(_display_text());
                // A null value makes _display_text fall back to the caption, so the text does not
                // count as a value.
                _text_is_value = !_tag_value.is_null();
            }
        } else {
            _text_is_value = false;
        }
    }
    const QString& ctag = text_of(color_tag);
    if (!ctag.isEmpty() && name == ctag && value != _color_tag_value) {
        _color_tag_value = value;
        _apply_frame();
    }
    const QString& mtag = text_of(message_tag);
    if (!mtag.isEmpty() && name == mtag && value != _message_tag_value) {
        // Cached even while messages are off, so that switching them on and calling refresh_labels
        // picks the right message without waiting for a new value.
        _message_tag_value = value;
        if (message_enabled.truthy()) {
            set_text(_matched_message());
            _text_is_value = false;
        }
    }
}

// The order of the map matters: with two entries for 1, red then blue, the value 1 gives red. A
// map that is not a list gives the default.
QString StaticLabel::matched(const Value& map, const Value& value, QStringView key, const Value& def)
{
    if (map.is_list()) {
        // The numeric reading of the value does not depend on the entry, so it is made once for
        // the whole loop.
        const std::optional<double> number = display_number(value);
        for (const Value& entry : map.as_list()) {
            // Entries that are no record are passed over.
            if (!entry.is_dict())
                continue;
            const Dict e = entry.as_dict();
            if (value_matches(value, number, MatchTarget(e.get(u"value", QString()))))
                return message_text(e.get(key, def));
        }
    }
    return message_text(def);
}

QString StaticLabel::_matched_frame_color() const
{
    // Without a tag or a first value the map is not consulted, so no entry can match a value that
    // has not arrived.
    if (text_of(color_tag).isEmpty() || _color_tag_value.is_null())
        return message_text(color_default);
    return matched(color_map, _color_tag_value, u"color", color_default);
}

QString StaticLabel::_matched_message() const
{
    if (text_of(message_tag).isEmpty() || _message_tag_value.is_null())
        return message_text(message_default);
    return matched(message_map, _message_tag_value, u"message", message_default);
}

QString StaticLabel::_display_text() const
{
    if (message_enabled.truthy())
        return _matched_message();
    if (!tag_name.isEmpty() && !_tag_value.is_null())
        return format_value_for_edit(_tag_value);
    return widget_label;
}

void StaticLabel::refresh_labels()
{
    set_text(_display_text());
    // This repeats the condition under which _display_text returns the tag value. The two must
    // stay in step, or receive_tag would skip a value that is not on screen.
    _text_is_value = !message_enabled.truthy() && !tag_name.isEmpty() && !_tag_value.is_null();
    // A full re-render also re-applies the text's style.
    _update_fonts();
}

void StaticLabel::set_text(const QString& text)
{
    if (_label->text() == text)
        return;
    _label->setText(text);
    _update_fonts();
}

// ------------------------------------------------------- frame and fonts

void StaticLabel::_apply_frame()
{
    QString sheet;
    if (show_frame.truthy()) {
        sheet = sheet_decl(u"background:", _matched_frame_color());
        // An empty declaration leaves the background out and only the border is set.
        if (!sheet.isEmpty())
            sheet += QLatin1Char(' ');
        sheet += QStringLiteral("border:1px solid #b0bcd4; border-radius:3px;");
    } else {
        sheet = QStringLiteral("background:transparent; border:none;");
    }
    // Setting a style sheet makes Qt restyle the widget and its children even when the text is the
    // same, hence the comparison.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void StaticLabel::_apply_alignment()
{
    const Qt::Alignment h = horizontal(text_align_h);
    _label->setAlignment(h | vertical(text_align_v));
    // The editor has a single line, so it takes the horizontal choice only and stays centred
    // vertically.
    if (_edit_label)
        _edit_label->setAlignment(h | Qt::AlignVCenter);
}

void StaticLabel::_update_fonts()
{
    // _label is null until the constructor has built it; a call before that has nothing to style.
    if (!_label)
        return;
    const QFont fitted = _make_font(_autofit_font_size());
    if (_label->font() != fitted)
        _label->setFont(fitted);
    // The flag is needed besides the colour: an empty text_color equals the initial
    // _text_sheet_of, and the first sheet would otherwise never be set.
    if (!_text_sheet_made || _text_sheet_of != text_color) {
        _label->setStyleSheet(QStringLiteral("background:transparent; border:none; ") +
                              sheet_decl(u"color:", text_color));
        _text_sheet_of = text_color;
        _text_sheet_made = true;
    }
    // The editor uses the configured size, not the fitted one.
    if (_edit_label) {
        const QFont configured = _make_font();
        if (_edit_label->font() != configured)
            _edit_label->setFont(configured);
    }
}

int StaticLabel::_autofit_font_size() const
{
    // An empty text is measured as the caption, so the label keeps a font size that suits its box.
    const QString text = _label->text().isEmpty() ? widget_label : _label->text();
    if (text.isEmpty())
        return font_size();
    // A result of 0 marks a fit not yet made. Every varying input of fitted_font_size must be
    // compared here and stored below, or a change to it would return a stale size.
    if (_fit.result != 0 && _fit.text == text && _fit.size == size() && _fit.max_size == font_size() &&
        _fit.family == font_family && _fit.bold == font_bold && _fit.italic == font_italic)
        return _fit.result;

    // The 8 and 4 are the layout margins set in the constructor: a 120 by 40 label leaves 112 by
    // 36 for text. The floor of 10 keeps the box positive when the label is tiny.
    const int avail_w = std::max(10, width() - 8);
    const int avail_h = std::max(10, height() - 4);
    const int best = fitted_font_size(
        {text, font_family, font_bold, font_italic, kMinFitSize, font_size(), avail_w, avail_h, FitLayout::WordWrap});
    _fit = Fit{text, size(), font_size(), font_family, font_bold, font_italic, best};
    return best;
}

// ------------------------------------------------------------- painting

void StaticLabel::paint_content(QPainter& painter)
{
    // The badge depends on write_enabled alone, so it appears in Edit mode even before a tag is
    // assigned.
    if (write_enabled.truthy() && edit_mode())
        paint_edit_badge(painter, width());
}

// ------------------------------------------------------------ modes, input

void StaticLabel::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    // Set after the base call, so that this cursor is the one that stays.
    if (!on && _keyboard_writable())
        setCursor(Qt::PointingHandCursor);
}

bool StaticLabel::_keyboard_writable() const
{
    return write_enabled.truthy() && !tag_name.isEmpty();
}

void StaticLabel::mousePressEvent(QMouseEvent* event)
{
    HMIWidget::mousePressEvent(event);
    if (!edit_mode() && event->button() == Qt::LeftButton && _keyboard_writable())
        _open_value_keyboard();
}

void StaticLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        HMIWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Where _handle_at reports a handle, the double-click goes to the base class and no edit
    // starts.
    if (edit_mode() && _handle_at(event->position().toPoint()).isEmpty()) {
        _start_label_edit();
        return;
    }
    HMIWidget::mouseDoubleClickEvent(event);
}

bool StaticLabel::eventFilter(QObject* source, QEvent* event)
{
    // Returning true consumes Escape, so neither the editor nor a window around it acts on the
    // key.
    if (source == _edit_label && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        _cancel_label_edit();
        return true;
    }
    return HMIWidget::eventFilter(source, event);
}

void StaticLabel::_open_keyboard_entry(const QString& initial)
{
    _open_value_keyboard(initial);
}

QString StaticLabel::_keyboard_copy_text() const
{
    return format_value_for_edit(_tag_value);
}

QString StaticLabel::_keyboard_paste_text(const QString& text) const
{
    return clean_text_paste(text);
}

void StaticLabel::_open_value_keyboard(const QString& initial)
{
    run_guarded("text entry", [&] {
        const QPointer<StaticLabel> self(this);
        const QString current = format_value_for_edit(_tag_value);
        const QString title = widget_label.isEmpty() ? ENTRY_TITLE_FALLBACK.toString() : widget_label;
        // Copied before the dialog opens, so the entry goes to the tag it was started for even if
        // tag_name changes meanwhile.
        const QString tag = tag_name;
        const auto [text, accepted] = TextKeyboardDialog::get_text(prompter(), this, title, current, initial);
        // Values keep arriving while the keyboard is open; one of them may
        // have taken the label away.
        if (!self || !accepted)
            return;
        emit write_tag(tag, Value(text));
    });
}

// --------------------------------------------------------- caption editor

bool StaticLabel::caption_editing() const
{
    // The stack is created in the same call as the editor, so testing the editor covers both
    // pointers.
    return _edit_label && _label_stack->currentWidget() == _edit_label;
}

QLineEdit* StaticLabel::caption_editor()
{
    if (!_edit_label) {
        // The text moves into the stack in its place: same box, same look.
        _label_stack = new QStackedWidget;
        _label_stack->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
        // Adding the label to the stack reparents it, which takes it out of the outer layout; the
        // stack then fills its place.
        _label_stack->addWidget(_label);
        layout()->addWidget(_label_stack);
        _label_stack->show();
        _edit_label = new QLineEdit(widget_label);
        // editingFinished fires on Return and on loss of focus, so both keep the caption.
        connect(_edit_label, &QLineEdit::editingFinished, this, [this] {
            run_guarded("caption edit", [this] { _commit_label_edit(); });
        });
        _edit_label->installEventFilter(this);
        _label_stack->addWidget(_edit_label);
        // Alignment and font updates made earlier skipped the editor because it did not exist, so
        // they are applied now.
        _apply_alignment();
        _edit_label->setFont(_make_font());
        // Gives the stack its geometry at once instead of at the next event loop pass.
        layout()->activate();
    }
    return _edit_label;
}

void StaticLabel::_start_label_edit()
{
    // Reloaded on each start, so text dropped by an earlier Escape does not come back. The editor
    // must be the current page before it takes focus, since a hidden widget cannot hold it.
    caption_editor()->setText(widget_label);
    _label_stack->setCurrentWidget(_edit_label);
    _edit_label->setFocus(Qt::OtherFocusReason);
    _edit_label->selectAll();
}

void StaticLabel::_commit_label_edit()
{
    // A late editingFinished, once the label is back in front, commits nothing.
    if (!caption_editing())
        return;
    _label_stack->setCurrentWidget(_label);
    const QString text = _edit_label->text();
    // An unchanged caption leaves no undo step and does not mark the canvas modified.
    if (text == widget_label)
        return;
    widget_label = text;
    refresh_labels();
    // The snapshot follows the assignment, so it holds the new caption.
    if (CanvasInterface* c = canvas())
        c->save_snapshot();
    if (auto* real = qobject_cast<Canvas*>(parentWidget()))
        emit real->modified();
}

void StaticLabel::_cancel_label_edit()
{
    if (!_edit_label)
        return;
    // Swapping the editor out takes its focus, which can emit editingFinished and so commit the
    // very text being dropped. Signals are blocked for the swap only, then put back as they were.
    const bool blocked = _edit_label->blockSignals(true);
    _label_stack->setCurrentWidget(_label);
    _edit_label->blockSignals(blocked);
}

}  // namespace hmi::widgets
