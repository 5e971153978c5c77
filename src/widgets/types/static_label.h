// StaticLabel ("StaticLabel"): a caption, the live value of its General Tag
// as text, or one of several messages chosen by a message tag, optionally in a
// frame box coloured by a Frame Color Tag. Its font is fitted to the box.
//
// In Edit mode a double-click edits the caption in place (Return or leaving
// the field keeps it, one undo step; Escape drops it). In Run mode a writable
// label (write_enabled and a General Tag) opens the on-screen text keyboard
// on a press or a key and emits write_tag with the text as entered; the shown
// value changes only when the write comes back through the canvas.
//
// Per value the label does as little as it can: an unchanged value sets no
// text, a text and box already fitted are not measured again, and the frame's
// style sheet is rebuilt only when the colour tag's value changes.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QString>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace hmi::widgets {

class StaticLabel : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"StaticLabel";
    // The keyboard's title when the caption is empty.
    static constexpr QStringView ENTRY_TITLE_FALLBACK = u"Enter Value";

    explicit StaticLabel(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;

    // Re-renders the shown text after a change of the caption, the messages
    // or the write setting.
    Q_INVOKABLE void refresh_labels();
    // Applies show_frame and the frame colour to the widget's style sheet.
    Q_INVOKABLE void _apply_frame();
    // Applies text_align_h and text_align_v to the text and the editor.
    Q_INVOKABLE void _apply_alignment();

    QString _display_text() const;
    QString _matched_frame_color() const;
    QString _matched_message() const;
    // The largest size up to font_size whose word-wrapped text fits the
    // height, at least 6.
    int _autofit_font_size() const;

    // Caption editing in place (Edit mode).
    void _start_label_edit();
    void _commit_label_edit();
    void _cancel_label_edit();
    bool caption_editing() const;

    // Record fields, kept as stored.
    Value show_frame = false;
    Value color_tag = QString();
    Value color_default = QStringLiteral("#ffffff");
    Value color_map = List();
    Value message_enabled = false;
    Value message_tag = QString();
    Value message_default = QString();
    Value message_map = List();
    Value write_enabled = false;
    Value text_align_h = QStringLiteral("Center");
    Value text_align_v = QStringLiteral("Middle");

    // The last values of the three tags (none until one arrives).
    const Value& tag_value() const { return _tag_value; }
    const Value& color_tag_value() const { return _color_tag_value; }
    const Value& message_tag_value() const { return _message_tag_value; }

    QLabel* text_label() const { return _label; }
    // The caption editor, built on first use.
    QLineEdit* caption_editor();

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* source, QEvent* event) override;

    bool _keyboard_writable() const override;
    void _open_keyboard_entry(const QString& initial = QString()) override;
    QString _keyboard_copy_text() const override;
    QString _keyboard_paste_text(const QString& text) const override;
    QString _color_tag() const override { return text_of_tag(color_tag); }

private:
    static const QString& text_of_tag(const Value& v);
    void _open_value_keyboard(const QString& initial = QString());
    // Shows a text, fitting the font only when the text changed.
    void set_text(const QString& text);
    // The first entry of `map` whose `value` matches `value`, its `key` (or
    // `def` when the entry lacks it); `def` when none matches.
    static QString matched(const Value& map, const Value& value, QStringView key, const Value& def);

    Value _tag_value;
    Value _color_tag_value;
    Value _message_tag_value;
    // The text shows _tag_value as it last arrived: the same value again
    // changes nothing.
    bool _text_is_value = false;

    QLabel* _label = nullptr;
    QLineEdit* _edit_label = nullptr;
    QStackedWidget* _label_stack = nullptr;

    // What the last fit and style applications were made from.
    struct Fit {
        QString text;
        QSize size;
        int max_size = 0;
        QString family;
        bool bold = false;
        bool italic = false;
        int result = 0;
    };
    mutable Fit _fit;
    QString _text_sheet_of;  // text_color the text's style sheet was made from
    bool _text_sheet_made = false;
};

}  // namespace hmi::widgets
