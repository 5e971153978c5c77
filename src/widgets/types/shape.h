// Shape ("ShapeWidget"): one flat shape (rectangle, ellipse, line, triangle)
// or shaded solid (cube, sphere, cylinder, cone, pyramid) with a fill and a
// border colour, each with its own opacity, and a border width. Static: it
// reads no value and looks the same in both modes.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/shape_cache.h"

#include <QColor>
#include <QPen>
#include <QRectF>

namespace hmi::widgets {

class ShapeWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"ShapeWidget";

    explicit ShapeWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void _update_fonts() override { update(); }

    // The painted values of the record fields: a number of the wrong kind
    // (a text, NaN) paints with the field's default; alphas are held within
    // 0..255; the border width is never below 0.
    int border_width_value() const;
    int fill_alpha_value() const;
    int border_alpha_value() const;
    QColor fill_qcolor() const;
    QColor border_qcolor() const;

    // Record fields, kept as stored.
    Value shape_type = QStringLiteral("Rectangle");
    Value line_dir = QStringLiteral("Horizontal");
    Value fill_color = QStringLiteral("#a8c4e8");
    Value fill_alpha = 200;
    Value border_color = QStringLiteral("#2563ab");
    Value border_width = 2;
    Value border_alpha = 255;

    // One layer of a solid: each fill and each outline it draws is a layer,
    // in drawing order. A solid given one draws only the layer `wanted`
    // (none when it is out of range) and counts in `seen` the layers met.
    struct SolidLayer {
        int wanted = -1;
        int seen = 0;
    };

    // The solids; each draws in `rect` with the painter as the paint
    // handler prepared it and leaves pen and brush as it likes; all of it,
    // or one layer.
    static void _draw_cube(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen,
                           SolidLayer* layer = nullptr);
    static void _draw_sphere(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen,
                             SolidLayer* layer = nullptr);
    static void _draw_cylinder(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen,
                               SolidLayer* layer = nullptr);
    static void _draw_cone(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen,
                           SolidLayer* layer = nullptr);
    static void _draw_pyramid(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen,
                              SolidLayer* layer = nullptr);

protected:
    void paint_content(QPainter& painter) override;

private:
    // What a paint works out from the record (colours, border width, the
    // picture's key, a solid's layer count), kept with the fields it came
    // from and worked out again only when one of them differs; the fields
    // are public and may be set directly, so they are compared rather than
    // watched.
    struct Look {
        Value shape_type, line_dir, fill_color, fill_alpha, border_color, border_width, border_alpha;
        QSize size;

        QColor fc, bc;
        int bw = 0;
        bool line = false, flat = false, solid = false;
        ShapeKey key{'S'};
        // The layers of a bordered solid, counted by a dry run at its first
        // paint (-1: not yet).
        int solid_layers = -1;
    };
    Look& _look();

    std::optional<Look> _last_look;
};

// A stored whole number as painted: an integer, a bool or a finite float
// (truncated); anything else gives `def`.
int stored_int(const Value& v, int def);

}  // namespace hmi::widgets
