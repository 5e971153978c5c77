// NumericDisplay ("NumericDisplay"): the live value of one numeric tag as a
// number with fixed decimals or in scientific notation, an optional units
// line, and a box coloured (and blinking) by the range a colour tag's value
// falls in. The number is drawn as large as the box allows.
//
// A writable display (write_enabled and a tag) opens the touch keypad in Run
// mode on a press or a key; Enter writes the number, limited to the widget's
// Min/Max, through write_tag. The shown value changes only when the write
// comes back through the canvas.
//
// The receive path is cheap: a value whose text is what the display shows
// already changes nothing (no text, no repaint, no allocation); a new text of
// the same length keeps the fitted size; the box's style sheet is rebuilt
// only when the colour tag's value changes or a blink phase turns.
//
// The number and the units line are drawn by the display itself, each in
// the place a centred one-line label would have in the box's column (the
// box's layout places them): a screen of displays loads, polishes and paints
// one widget per display, not three. Units that may be rich text (a
// superscript, an entity) are shown by a label in their line's place, as a
// label shows them.
#pragma once

#include "core/value.h"
#include "project/display_value_rules.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/blink_clock.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace hmi::widgets {

class NumericDisplay : public HMIWidget, public BlinkClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"NumericDisplay";
    static constexpr QStringView ENTRY_TITLE_FALLBACK = u"Enter Value";
    // Characters a typed key may pre-fill the keypad with; a longer
    // (pasted) text may also carry an exponent.
    static constexpr QStringView KEY_PREFILL_CHARS = u"0123456789.-+";
    static constexpr QStringView PASTE_PREFILL_CHARS = u"0123456789.-+eE";

    explicit NumericDisplay(QWidget* parent = nullptr);
    ~NumericDisplay() override;

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;
    bool reports_value_repaints() const override { return true; }

    // The units line and the number from the fields (no fitting).
    Q_INVOKABLE void refresh_labels();
    // The box's style sheet from the background settings and the colour
    // rows (read afresh: call it after changing color_map).
    Q_INVOKABLE void _apply_bg_color();
    // Starts or stops blinking as the matched row and the mode ask.
    Q_INVOKABLE void _sync_blink_timer();
    void _on_blink_tick() override;

    // The number as shown (without units).
    QString _format_value() const;
    int _autofit_value_size() const;
    // The index in color_map of the row the colour tag's value selects, or
    // -1 (no colour tag, no value yet, no row).
    int _matched_entry() const;
    bool blinking() const { return blink_running(); }

    // Record fields, kept as stored.
    Value units = QString();
    Value decimals = 2;
    Value notation = QStringLiteral("fixed");
    Value write_enabled = false;
    Value background_enabled = true;
    Value color_tag = QString();
    Value color_default = QStringLiteral("#f8faff");
    Value color_map = List();

    // The last accepted value, and the colour tag's last value (none before).
    double value() const { return _value; }
    const Value& color_tag_value() const { return _color_tag_value; }

    // The number as shown, and the font it is drawn in.
    const QString& value_text() const { return _number_line.text; }
    const QFont& value_font() const { return _number_line.font; }
    // The units line (shown when the units are not blank) and its font.
    const QString& units_line() const { return _units_line.text; }
    const QFont& units_font() const { return _units_line.font; }
    bool units_shown() const { return _units_line.shown; }
    // Where the number and the units line are drawn (the units' rect is
    // empty while they are not shown).
    QRect value_rect() const { return _number_line.rect; }
    QRect units_rect() const;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;

    bool _keyboard_writable() const override;
    void _open_keyboard_entry(const QString& initial = QString()) override;
    QString _keyboard_copy_text() const override { return _format_value(); }
    QString _keyboard_paste_text(const QString& text) const override;
    QString _color_tag() const override;

public:
    // The keypad round trip and the write.
    void _start_edit(const QString& initial = QString());

private:
    void compile_rows();
    std::optional<Dict> matched_row() const;
    void apply_background();
    void show_text(const char* text, std::size_t len);
    bool scientific() const;

    double _value = 0.0;
    Value _color_tag_value;

    std::vector<ColorRange> _rows;  // color_map, compiled

    // One line of text in the box's column: sized, placed and drawn as a
    // centred one-line label of its font would be.
    struct TextLine {
        QString text;
        QFont font;
        bool shown = true;
        // Shown by a label in its place (rich text), not drawn.
        bool by_label = false;
        QRect rect;
        // The room it asks for (measured when first asked after a change).
        mutable std::optional<std::pair<QSize, QSize>> room;
    };
    class LineItem;
    void set_line_text(TextLine& line, const QString& text);
    void set_line_font(TextLine& line, const QFont& font);
    // Measured again and redrawn (when shown) after its text or font changed.
    void line_changed(TextLine& line);
    void draw_line(QPainter& painter, const TextLine& line) const;

    TextLine _number_line;
    TextLine _units_line;
    // Units that may be rich text are shown as a label shows them: by a
    // label made when they first are, in the units line's place, hidden
    // while the units are plain.
    QLabel* _units_label = nullptr;
    void sync_units_label();

    // The number's text as shown now.
    std::array<char, DISPLAY_NUMBER_ROOM> _shown{};
    std::size_t _shown_len = 0;

    struct Fit {
        QString text;
        QSize size;
        bool units_shown = false;
        QFont font;
        int result = 0;
    };
    mutable Fit _fit;
    // The colour the texts are drawn in (invalid: the box's text colour).
    QColor _text_color;
};

}  // namespace hmi::widgets
