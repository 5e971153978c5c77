// The Run-mode power button: a small dark disc with a power mark pinned to
// the window's bottom-right corner, for touch panels without keyboard or
// taskbar. A press of any mouse button (a tap) only calls the callable it was
// given, which opens the power menu; the button never acts by itself.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QColor;
class QLabel;
class QMouseEvent;

namespace hmi {

// The power mark (a ring open at the top, a stroke down into it) in `color`,
// `size` pixels square; drawn because few fonts have its character.
QPixmap power_mark_pixmap(const QColor& color, int size);

class ShutdownMenuButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int SIZE = 48;

    explicit ShutdownMenuButton(std::function<void()> on_clicked, QWidget* parent = nullptr);

    // The label that shows the mark over the disc.
    QLabel* glyph_label() const { return _glyph; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> _on_clicked;
    QLabel* _glyph = nullptr;
};

}  // namespace hmi
