/*
 * Keeps a shape's record fields as stored and works out what to paint from them at paint time.
 * _look() supplies the derived colours, border width, type flags and cache key, rebuilt when a
 * field or the widget's size has changed. paint_content() then passes one drawing lambda to
 * draw_through_cache(), once or several times, depending on border, opacity and kind of shape. For
 * a bordered solid, a counting pass must come before the passes that paint its layers.
 */
#include "widgets/types/shape.h"

#include "project/graphics_widget_records.h"
#include "widgets/base/sheet_color.h"
#include "widgets/types/display_common.h"
#include "widgets/types/graphics_geometry.h"
#include "widgets/types/shape_cache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

// The clamp comes before the narrowing to int, so a huge stored number cannot overflow the cast:
// 5000000000 gives 1000000. Floats are cut toward zero, so 2.9 gives 2 and -0.5 gives 0;
// infinities give `def`, like NaN.
int stored_int(const Value& v, int def)
{
    if (v.is_bool() || v.is_int())
        return int(std::clamp<std::int64_t>(v.to_int_exact().value_or(def), -1000000, 1000000));
    if (v.is_float()) {
        const double d = v.as_float();
        if (std::isfinite(d))
            return int(std::clamp(std::trunc(d), -1000000.0, 1000000.0));
    }
    return def;
}

ShapeWidget::ShapeWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Shape");
    resize(120, 80);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

// Writes the fields as stored, not as painted: a fill_alpha of 300 paints as 255 but is saved as
// 300.
Dict ShapeWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("shape_type"), stored_copy(shape_type));
    d.set(QStringLiteral("line_dir"), stored_copy(line_dir));
    d.set(QStringLiteral("fill_color"), stored_copy(fill_color));
    d.set(QStringLiteral("fill_alpha"), stored_copy(fill_alpha));
    d.set(QStringLiteral("border_color"), stored_copy(border_color));
    d.set(QStringLiteral("border_width"), stored_copy(border_width));
    d.set(QStringLiteral("border_alpha"), stored_copy(border_alpha));
    return d;
}

void ShapeWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = shape_keys();
    shape_type = read_key(d, t, u"shape_type");
    line_dir = read_key(d, t, u"line_dir");
    fill_color = read_key(d, t, u"fill_color");
    fill_alpha = read_key(d, t, u"fill_alpha");
    border_color = read_key(d, t, u"border_color");
    border_width = read_key(d, t, u"border_width");
    border_alpha = read_key(d, t, u"border_alpha");
    // No cached look has to be dropped here: the next paint compares the fields itself.
    update();
}

int ShapeWidget::border_width_value() const
{
    return std::max(0, stored_int(border_width, 2));
}

int ShapeWidget::fill_alpha_value() const
{
    return std::clamp(stored_int(fill_alpha, 200), 0, 255);
}

int ShapeWidget::border_alpha_value() const
{
    return std::clamp(stored_int(border_alpha, 255), 0, 255);
}

QColor ShapeWidget::fill_qcolor() const
{
    QColor c = color_of(fill_color);
    // Replaces any alpha the colour itself carries, so the painted opacity comes from fill_alpha
    // alone.
    c.setAlpha(fill_alpha_value());
    return c;
}

QColor ShapeWidget::border_qcolor() const
{
    QColor c = color_of(border_color);
    c.setAlpha(border_alpha_value());
    return c;
}

ShapeWidget::Look& ShapeWidget::_look()
{
    if (_last_look) {
        const Look& l = *_last_look;
        if (l.size == size() && same_stored(l.shape_type, shape_type) && same_stored(l.line_dir, line_dir) &&
            same_stored(l.fill_color, fill_color) && same_stored(l.fill_alpha, fill_alpha) &&
            same_stored(l.border_color, border_color) && same_stored(l.border_width, border_width) &&
            same_stored(l.border_alpha, border_alpha))
            return *_last_look;
    }
    // A fresh Look also puts solid_layers back to -1, so a solid's layers are counted again after
    // a change.
    Look l;
    l.shape_type = shape_type;
    l.line_dir = line_dir;
    l.fill_color = fill_color;
    l.fill_alpha = fill_alpha;
    l.border_color = border_color;
    l.border_width = border_width;
    l.border_alpha = border_alpha;
    l.size = size();
    l.fc = fill_qcolor();
    l.bc = border_qcolor();
    l.bw = border_width_value();
    l.line = text_of(shape_type) == u"Line";
    l.flat = shape_types_2d().contains(text_of(shape_type));
    l.solid = shape_types_3d().contains(text_of(shape_type));
    // Whatever alters the drawn pixels must be in the key. A new property used in drawing but left
    // out here would let two different looks share one picture.
    l.key.add(text_of(shape_type))
        .add(text_of(line_dir))
        .add(double(width()))
        .add(double(height()))
        .add(l.fc)
        .add(l.bc)
        .add(l.bw);
    _last_look = std::move(l);
    // The reference points into _last_look, so the layer count that paint_content() stores through
    // it is still there at the next paint.
    return *_last_look;
}

void ShapeWidget::paint_content(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    _apply_rotation(painter);
    Look& look = _look();
    const double w = width();
    const double h = height();
    const QColor& fc = look.fc;
    const QColor& bc = look.bc;
    const int bw = look.bw;
    const QString& type = text_of(shape_type);
    const QString& dir = text_of(line_dir);
    // What a flat shape's paint draws of it: both its fill and its border,
    // or one of them.
    enum Layers { Both, FillOnly, BorderOnly } layers = Both;
    // And of a solid: all of it, or one of its layers.
    SolidLayer* solid_layer = nullptr;
    // `layers` and `solid_layer` are captured by reference: the branches below change them between
    // calls to make the same lambda draw another part.
    const auto draw = [&](QPainter& p) {
        QPen pen = bw > 0 ? QPen(bc, bw) : QPen(Qt::NoPen);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(layers == FillOnly ? QPen(Qt::NoPen) : pen);
        const QBrush brush = layers == BorderOnly ? QBrush(Qt::NoBrush) : QBrush(fc);
        const QRectF rect = shape_rect(w, h, bw);
        if (type == u"Rectangle") {
            p.setBrush(brush);
            p.drawRect(rect);
        } else if (type == u"Ellipse") {
            p.setBrush(brush);
            p.drawEllipse(rect);
        } else if (type == u"Line") {
            // Replaces the pen set above. A line is nothing but its stroke, so a border width of 0
            // draws it 2 wide instead of not at all.
            p.setPen(QPen(bc, bw > 0 ? bw : 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            const std::pair<QPointF, QPointF> line = shape_line(dir, w, h);
            p.drawLine(line.first, line.second);
        } else if (type == u"Triangle") {
            p.setBrush(brush);
            const std::array<QPointF, 3> pts = shape_triangle(w, h, bw);
            p.drawPolygon(pts.data(), int(pts.size()));
        } else if (type == u"Cube") {
            _draw_cube(p, rect, fc, pen, solid_layer);
        } else if (type == u"Sphere") {
            _draw_sphere(p, rect, fc, pen, solid_layer);
        } else if (type == u"Cylinder") {
            _draw_cylinder(p, rect, fc, pen, solid_layer);
        } else if (type == u"Cone") {
            _draw_cone(p, rect, fc, pen, solid_layer);
        } else if (type == u"Pyramid") {
            _draw_pyramid(p, rect, fc, pen, solid_layer);
        }
    };
    // Translucent fills and shaded solids are slow to rasterize; a look is
    // drawn once and copied after (a turned shape is drawn directly). No
    // one picture of a border over a translucent fill copies to within a
    // step of drawing them in turn, so a flat shape's fill and border are
    // then two pictures, copied in that order; a bordered solid is one
    // picture per fill and per outline of its faces.
    const ShapeKey& key = look.key;
    const bool line = look.line;
    const bool bordered = bw > 0 && bc.alpha() > 0;
    const bool flat = look.flat;
    const QRectF bounds(rect());
    if (line || !bordered) {
        draw_through_cache(painter, bounds, key, draw, ShapeDepth::Flat);
    } else if (flat && fc.alpha() == 255 && bc.alpha() == 255) {
        draw_through_cache(painter, bounds, key, draw, ShapeDepth::Deep);
    } else if (flat) {
        layers = FillOnly;
        // The key is copied and extended with 1 for the fill, then with 2 for the border. Under
        // the same key the second call would find the fill's picture and copy that again.
        draw_through_cache(painter, bounds, ShapeKey(key).add(int(layers)), draw, ShapeDepth::Flat);
        layers = BorderOnly;
        draw_through_cache(painter, bounds, ShapeKey(key).add(int(layers)), draw, ShapeDepth::Flat);
    } else if (look.solid) {
        if (look.solid_layers < 0) {
            // A dry run counts the layers.
            SolidLayer count{-2, 0};
            // Layers are numbered from 0, so a `wanted` of -2 matches none and the pass only
            // advances `seen`. A bordered cube ends at 6: a fill and an outline for each of three
            // faces.
            solid_layer = &count;
            painter.save();
            draw(painter);
            painter.restore();
            look.solid_layers = count.seen;
        }
        for (int i = 0; i < look.solid_layers; ++i) {
            // Each pass needs a new counter, because `seen` must start at 0 for the numbers to
            // agree with the dry run. Pass i walks through the whole solid but paints only layer
            // i.
            SolidLayer one{i, 0};
            solid_layer = &one;
            draw_through_cache(painter, bounds, ShapeKey(key).add(i), draw, ShapeDepth::Flat);
        }
    }
}

}  // namespace hmi::widgets
