// DateTimeEntryWidget ("DateTimeEntryWidget"): shows a DATE_TIME tag (or the
// clock tag _Now) as a date, a time or both, in the formats chosen in the
// designer; before the first value it shows the format pattern itself. In
// Run mode a tap (or a key, Ctrl+V) on a writable, bound entry opens the
// touch date-time picker within the limits typed in the designer, and a
// confirmed pick is written once. The shown value changes only when the
// tag's value comes back.
//
// The limits are kept as the designer typed them and read each time the
// picker opens, so NOW means the moment of opening. The value text is always
// fitted to the widget: the record's font size is kept but never used.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <optional>
#include <utility>

class QLabel;

namespace hmi::widgets {

class DateTimeEntryWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"DateTimeEntryWidget";
    static constexpr QLatin1StringView PLACEHOLDER_COLOR{"#8899bb"};
    static constexpr QLatin1StringView ENTRY_TITLE_FALLBACK{"Enter Date / Time"};

    explicit DateTimeEntryWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;
    // A DATE_TIME integer or a text parse() reads; no value, booleans,
    // unreadable texts and non-finite numbers change nothing.
    void set_value(const Value& value) override;

    Q_INVOKABLE void refresh_labels();
    Q_INVOKABLE void _apply_bg_color();

    // (earliest, latest) from the limit texts; none for a blank or
    // unreadable text (no limit on that side).
    std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> limits() const;
    QString _placeholder_text() const;
    QString _format_value() const;
    int _autofit_value_size() const;
    void _start_edit(const QString& initial = QString());

    // Record fields (the type's own keys, in record order).
    QString mode;
    QString date_format;
    QString time_format;
    bool write_enabled = true;
    QString min_text;
    QString max_text;
    bool background_enabled = true;
    QString bg_color;

    const std::optional<std::int64_t>& value() const { return _value; }
    QLabel* value_label() const { return _lbl_value; }

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    void paint_content(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool _keyboard_writable() const override;
    void _open_keyboard_entry(const QString& initial = QString()) override;
    QString _keyboard_copy_text() const override;
    QString _keyboard_paste_text(const QString& text) const override;

private:
    std::optional<std::int64_t> _value;
    QLabel* _lbl_value = nullptr;
};

}  // namespace hmi::widgets
