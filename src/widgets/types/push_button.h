// PushButton ("PushButton"): a Qt push button filling its box (or a square or
// round one centred in it) that in Run mode writes a tag on press and release
// (momentary), toggles a tag on each click (toggle), or asks the window to
// show a screen, open a popup or close the popup it is on. Its colour and
// text switch between an OFF and an ON look by the value of its colour tag,
// else of its General Tag.
//
// A momentary press always ends with its release write: also when the press
// ends without a release (the button hidden, disabled, destroyed, switched to
// Edit mode, its focus or mouse grab taken by another window), so a jog
// command never stays on.
#pragma once

#include "core/value.h"
#include "project/input_widget_records.h"
#include "widgets/base/hmi_widget.h"

#include <QColor>
#include <QString>

#include <chrono>
#include <optional>

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace hmi::widgets {

class PushButton : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"PushButton";

    explicit PushButton(QWidget* parent = nullptr);
    ~PushButton() override;

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    // Only the colour tag's values when one is set, else the General Tag's.
    void receive_tag(const QString& tag, const Value& value) override;
    // Turns the ON look on or off by the value's state; nothing when the
    // state is unchanged.
    void set_value(const Value& value) override;
    void _update_fonts() override;

    // The text and look for the current state and keys. The properties panel
    // finds these through the meta-object after an edit, so they must stay
    // invokable.
    Q_INVOKABLE void refresh_labels();
    Q_INVOKABLE void _apply_color();
    Q_INVOKABLE void _apply_shape();
    // The shorter side of the box, at least 1.
    int _shape_side() const;

    QPushButton* inner_button() const { return _btn; }
    bool color_active() const { return _color_active; }
    // Whether a momentary press has written its press value and not yet its
    // release value.
    bool press_held() const { return !_held_tag.isEmpty(); }

    // Record fields, kept as stored.
    Value button_mode = BUTTON_MODE_MOMENTARY.toString();
    Value write_value = std::int64_t(1);
    Value target_screen_id = std::int64_t(1);
    Value target_dialog_id = std::int64_t(1);
    Value color_tag = QString();
    Value color_on = QStringLiteral("#22a855");
    Value color_off = QStringLiteral("#2563ab");
    Value button_shape = QStringLiteral("Rectangle");
    Value style_3d = false;
    Value label_on = QString();

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
    void navigate_screen(int screen_id);
    void open_dialog_requested(int dialog_id);
    void close_dialog_requested();

protected:
    QString _color_tag() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _on_pressed();
    void _on_released();
    void _on_clicked();
    // Sends the release write of a held momentary press, once, at once.
    void _end_press();
    // The release of a press that the tag's readers may not have seen yet
    // waits out the rest of its hold (see runtime/press_hold.h).
    void _release_after_hold();

    QVBoxLayout* _layout = nullptr;
    QPushButton* _btn = nullptr;
    bool _color_active = false;
    QString _held_tag;  // the tag a held press wrote its press value to
    std::optional<std::chrono::steady_clock::time_point> _pressed_at;  // on the hold's clock
    QTimer* _release_timer = nullptr;  // a release waiting out its hold
    QString _sheet;     // the inner button's sheet as last set
    // What that sheet was built from (none before the first).
    struct SheetInputs {
        QColor base;  // the colour of the current look, invalid when none
        QString text_color;
        int radius = 0;
        bool round = false;
        bool raised = false;  // style_3d
        bool operator==(const SheetInputs&) const = default;
    };
    std::optional<SheetInputs> _sheet_inputs;
};

}  // namespace hmi::widgets
