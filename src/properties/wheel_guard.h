// WheelGuard: the mouse wheel over a form scrolls the form.
//
// Spin boxes, combo boxes and sliders change their value on the wheel even
// without focus, so scrolling a long form past one of them changes a
// property. Under a guarded root these controls take the focus only by a
// click or the Tab key, and take the wheel only while they have the focus;
// otherwise the wheel passes on to what holds them (the scroll area). Controls
// added to the root later are guarded too.
#pragma once

#include <QObject>

class QWidget;

namespace hmi {

class WheelGuard : public QObject {
    Q_OBJECT

public:
    // Guards `root` and everything under it, now and later; the guard
    // belongs to `root`.
    static WheelGuard* guard(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}
    void watch(QWidget* w);
};

// Whether the wheel changes `w`'s value (a spin box, a combo box or a slider,
// not a scroll bar).
bool takes_wheel_value(const QObject* w);

}  // namespace hmi
