// What the widget type tests share: the types registered, a picture of a
// widget and colour comparison with a tolerance for antialiasing.
#pragma once

#include "support/fake_canvas.h"
#include "widgets/types/widget_types.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <ostream>

namespace hmi::widgets::test {

inline void ensure_widget_types()
{
    static const bool done = [] {
        register_widget_types();
        return true;
    }();
    (void)done;
}

// What the widget shows now, drawn offscreen.
inline QImage shot(QWidget* w)
{
    return w->grab().toImage();
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QColor pixel(const QImage& image, QPointF p)
{
    return image.pixelColor(p.toPoint());
}

}  // namespace hmi::widgets::test

inline std::ostream& operator<<(std::ostream& os, const QColor& c)
{
    return os << c.name(QColor::HexArgb).toStdString();
}
