// ComboBoxWidget ("ComboBoxWidget"): a drop-down selector with a caption
// above it. Each item has a label, which the operator sees, and a value,
// which is written to the General Tag (`tag_name`); the label may also go to
// a STRING text tag (`text_tag_name`). Both tags are followed: a General Tag
// value selects the item with that value, a text selects the item with that
// label.
//
// Values are compared by their text form (py_str): the float 1.0 is "1.0",
// true is "True". A General Tag value that matches no item shows no item: the
// box never shows a selection the PLC does not hold. After a choice the box
// forgets the last value it received, so when the PLC refuses the write the
// value it keeps selects its own item again, even when it is the one it held
// before the choice.
//
// With `runtime_add_enabled`, Run mode shows "+" and "−": operators add items
// (kept in the application's combo item store under the widget's
// widget_id, never in the record) and remove the ones they added. The text
// tag never writes the General Tag before the General Tag's own value is
// known, so a stored text cannot send a mode or a recipe to the PLC
// unasked.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QToolButton;

namespace hmi::widgets {

class ComboBoxWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ComboBoxWidget";
    static constexpr QLatin1StringView SESSION_ONLY_NOTICE{
        "Combo Box item added for this session only -- save the project to keep run-time items"};
    static constexpr int STATUS_MS = 5000;

    explicit ComboBoxWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override;
    QSet<QString> all_tags() const override;
    void receive_tag(const QString& tag_name, const Value& value) override;
    // Selects the item whose value has the value's text form; none when no
    // item has it. Writes nothing.
    void set_value(const Value& value) override;

    // The caption and the list again after a change of the settings.
    Q_INVOKABLE void refresh_labels();

    // Record fields. `items` is the designed list, kept as stored (the
    // properties panel edits its records in place).
    List items;
    QString text_tag_name;
    bool runtime_add_enabled = false;

    // State, open for tests.
    const List& runtime_items() const { return _runtime_items; }
    const std::optional<QString>& text_tag_value() const { return _text_tag_value; }
    const std::optional<QString>& last_value_key() const { return _last_value_key; }
    // The notice last shown for an item kept for this session only.
    const QString& last_notice() const { return _last_notice; }
    QComboBox* combo() const { return _combo; }
    QLabel* caption_label() const { return _lbl_name; }
    QToolButton* clear_button() const { return _btn_clear; }
    QToolButton* add_button() const { return _btn_add; }
    QToolButton* remove_button() const { return _btn_remove; }
    QToolButton* arrow_button() const { return _btn_arrow; }

    bool _is_runtime_index(int index) const;
    QString _next_default_value() const;
    void _rebuild_items();
    // The first row whose value has this text form, or -1.
    int _row_of_key(const QString& key) const;

    // The operator's gestures (Run mode only).
    void _show_popup();
    void _on_clear_clicked();
    void _on_activated(int index);
    void _on_add_clicked();
    void _on_remove_clicked();

signals:
    void write_tag(const QString& tag, const hmi::Value& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _sync_text_tag();
    void _select_text(const QString& text);
    void _update_clear_visibility();
    void _status_message(const QString& text);
    void _write(const QString& tag, const Value& value);

    List _runtime_items;
    std::optional<QString> _text_tag_value;
    std::optional<QString> _last_value_key;
    QString _last_notice;

    QLabel* _lbl_name = nullptr;
    QFrame* _box = nullptr;
    QComboBox* _combo = nullptr;
    QToolButton* _btn_clear = nullptr;
    QToolButton* _btn_add = nullptr;
    QToolButton* _btn_remove = nullptr;
    QToolButton* _btn_arrow = nullptr;
};

}  // namespace hmi::widgets
