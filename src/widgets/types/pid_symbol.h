// P&ID symbol ("PIDSymbolWidget"): one standard process diagram symbol
// chosen by name (pumps, valves, equipment, fittings, instrument bubbles)
// with its equipment or instrument tag number. A diagram element only: a
// bound tag changes nothing in its picture. The canvas's Connect Pipe tool
// takes these widgets as pipe ends.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/shape_cache.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRectF>

namespace hmi::widgets {

class PIDSymbolWidget : public HMIWidget {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"PIDSymbolWidget";

    explicit PIDSymbolWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_value(const Value& value) override { Q_UNUSED(value); }
    void _update_fonts() override { update(); }

    // The outline pen's width: the stored number, never below 1; a value of
    // the wrong kind (a text, NaN) draws 2 wide.
    double line_width_value() const;

    // Record fields, kept as stored.
    Value symbol_type = QStringLiteral("Centrifugal Pump");
    Value line_color = QStringLiteral("#2563ab");
    Value fill_color = QStringLiteral("#dce8f8");
    Value line_width = 2;

    // The symbols. Each draws in `rect` with the painter prepared by the
    // paint handler (pen `pen`, a solid brush of `fc`) and may leave other
    // pens and brushes set.
    static void _draw_pump(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_control_valve(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_check_valve(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_relief_valve(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    void _draw_pressure_regulator(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen) const;
    static void _draw_heat_exchanger(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_compressor(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    void _draw_filter(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen) const;
    static void _draw_storage_tank(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_pressure_vessel(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    static void _draw_mixer(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);
    void _draw_flange(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen) const;
    static void _draw_reducer(QPainter& p, const QRectF& rect, const QColor& fc, const QPen& pen);

protected:
    void paint_content(QPainter& painter) override;

private:
    // What a paint works out from the record: colours, pen width, font and
    // the picture's key. Parsing colours and building a font for every
    // paint of every symbol is a visible share of a screen's repaint, so a
    // look is kept with the fields it came from and worked out again only
    // when one of them differs (the fields are public and may be set
    // directly, so they are compared rather than watched).
    struct Look {
        Value symbol_type, line_color, fill_color, line_width;
        QString text_color, font_family, label;
        int font_size = 0;
        bool bold = false, italic = false;
        QSize size;

        QColor fc, lc, tc;
        double lw = 0;
        bool bubble = false;
        QFont font;
        ShapeKey key{'P'};
    };
    const Look& _look();
    bool _look_current() const;

    void _draw_bubble(QPainter& p, const QColor& fc, const QPen& pen) const;
    // A dashed pen of the line colour, as wide as the outline.
    QPen _dash_pen() const;

    std::optional<Look> _last_look;
};

}  // namespace hmi::widgets
