// The stacking a layout load leaves on a shown canvas: the screen layer in
// record order, first lowest, and the master layer above it in its own
// record order, whatever lay on the canvas before (an earlier layer still
// waiting for its deletion, widgets added by hand, other children).
#include "support/canvas_fixture.h"

#include <QCoreApplication>

namespace hmi::widgets::test {
namespace {

using CanvasStacking = CanvasTest;

Dict layout_of(int count, const QString& prefix)
{
    List widgets;
    for (int i = 0; i < count; ++i) {
        widgets.append(Value(Dict{{"type", Value("FutureWidget")},
                                  {"widget_id", Value(prefix + QString::number(i))},
                                  {"x", Value(10 * i)},
                                  {"y", Value(5)},
                                  {"w", Value(30)},
                                  {"h", Value(20)}}));
    }
    return Dict{{"widgets", Value(widgets)}};
}

// The ids of the canvas's widgets on either layer, lowest first.
QStringList stacked_ids(const Canvas& canvas)
{
    QStringList ids;
    for (QObject* child : canvas.children()) {
        auto* w = qobject_cast<HMIWidget*>(child);
        if (w && (canvas.widgets().contains(w) || canvas.master_widgets().contains(w)))
            ids.append(w->widget_id);
    }
    return ids;
}

QStringList ids_of(const QList<HMIWidget*>& layer)
{
    QStringList ids;
    for (const HMIWidget* w : layer)
        ids.append(w->widget_id);
    return ids;
}

TEST_F(CanvasStacking, LoadsStackTheScreenLayerInRecordOrderBelowTheMaster)
{
    const auto expect_stacking = [&](const char* step) {
        EXPECT_EQ(stacked_ids(canvas), ids_of(canvas.widgets()) + ids_of(canvas.master_widgets())) << step;
        for (const HMIWidget* w : canvas.widgets())
            EXPECT_TRUE(w->isVisible()) << step;
    };
    canvas.load_dict(layout_of(4, QStringLiteral("s")));
    expect_stacking("first load");
    ASSERT_EQ(ids_of(canvas.widgets()), (QStringList{"s0", "s1", "s2", "s3"}));

    // A widget added by hand lies on top until the next load replaces it.
    add();
    new QObject(&canvas);  // a child that is no widget, last of all
    canvas.load_master(layout_of(3, QStringLiteral("m")));
    expect_stacking("master loaded");
    // The earlier layer is still a child of the canvas, hidden.
    canvas.load_dict(layout_of(5, QStringLiteral("t")));
    expect_stacking("second load");
    canvas.load_dict(layout_of(2, QStringLiteral("u")));
    expect_stacking("third load, two layers awaiting deletion");
    canvas.load_master(layout_of(2, QStringLiteral("n")));
    expect_stacking("master replaced");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expect_stacking("earlier layers deleted");
    EXPECT_EQ(stacked_ids(canvas), (QStringList{"u0", "u1", "n0", "n1"}));
}

}  // namespace
}  // namespace hmi::widgets::test
