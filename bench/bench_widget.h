// What the canvas benchmarks share: a widget that reads two tags and keeps
// the sum of what it was given, a screen filled on the canvas's master layer,
// a grid of cells, and the widget records of a stored screen.
#pragma once

#include "bench_timing.h"
#include "core/value.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

namespace hmi::bench {

class BenchWidget : public widgets::HMIWidget {
public:
    QSet<QString> all_tags() const override { return {tag_name, second_tag}; }
    void receive_tag(const QString& name, const Value& value) override
    {
        Q_UNUSED(name);
        sum += value.to_double().value_or(0.0);
    }
    QString second_tag;
    double sum = 0.0;
};

// Adds make(0) .. make(count - 1) to the canvas's master layer: adopting
// widgets there one by one records no undo state (each screen-layer
// add_widget is an undo step of its own, which records the whole layout), so
// building stays linear. Delivery and painting treat both layers alike.
template <class Make>
void fill_master_layer(widgets::Canvas& canvas, int count, Make&& make)
{
    canvas.set_master_edit_mode(true);
    for (int i = 0; i < count; ++i)
        canvas.add_widget(make(i));
    canvas.set_master_edit_mode(false);
}

// Cell i of a grid `columns` wide, laid out on a `pitch`, two pixels apart.
inline QRect grid_cell(int i, int columns, QSize pitch)
{
    return QRect((i % columns) * pitch.width(), (i / columns) * pitch.height(), pitch.width() - 2,
                 pitch.height() - 2);
}

// Widget records of a stored screen: `count` widgets of the given types in
// turn (starting `seed` along), laid out in a grid from `origin` on a
// `pitch` (`rows` rows, then over again; 0: as many as it takes), each of
// `size`, bound to Tag<i> and labelled W<i>, with ids unique to the seed;
// `extra` keys are set on every record.
struct ScreenRecords {
    QStringList types;
    int seed = 0;
    int columns = 1;
    int rows = 0;
    QPoint origin;
    QSize pitch;
    QSize size;
    Dict extra;
};

inline List widget_records(int count, const ScreenRecords& s)
{
    List widgets;
    for (int i = 0; i < count; ++i) {
        const int row = s.rows > 0 ? (i / s.columns) % s.rows : i / s.columns;
        Dict w;
        w.set(QStringLiteral("type"), s.types[(i + s.seed) % s.types.size()]);
        w.set(QStringLiteral("widget_id"),
              QStringLiteral("%1%2").arg(s.seed, 8, 16, QLatin1Char('0')).arg(i, 24, 16, QLatin1Char('0')));
        w.set(QStringLiteral("x"), s.origin.x() + (i % s.columns) * s.pitch.width());
        w.set(QStringLiteral("y"), s.origin.y() + row * s.pitch.height());
        w.set(QStringLiteral("w"), s.size.width());
        w.set(QStringLiteral("h"), s.size.height());
        w.set(QStringLiteral("tag_name"), QStringLiteral("Tag%1").arg(i));
        w.set(QStringLiteral("label"), QStringLiteral("W%1").arg(i));
        for (const auto& [key, value] : s.extra)
            w.set(key, value);
        widgets.append(w);
    }
    return widgets;
}

}  // namespace hmi::bench
