// SelectionOverlay: the child of a screen widget that draws its selection
// frame and resize handles in Edit mode.
//
// It lies above the widget's other children, so a type whose face is an
// inner control (a push button, a slider, a combo box) shows its selection
// like any other. It takes no mouse events and no focus, and paints nothing
// but the decoration: being a class of its own, it takes no background or
// border from a style sheet the widget gives its children.
#pragma once

#include <QWidget>

namespace hmi::widgets {

class HMIWidget;

class SelectionOverlay : public QWidget {
    Q_OBJECT

public:
    explicit SelectionOverlay(HMIWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HMIWidget* _owner;
};

}  // namespace hmi::widgets
