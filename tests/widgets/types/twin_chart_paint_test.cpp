// The chart panels keep their ground and their plan between paints: what a
// repaint shows must be the very pixels of the style's ground and a plan made
// afresh, for several data sets, sizes, a changed data set after a paint and
// a ground the style paints with see-through corners, a dense screen and a
// style sheet changed after a paint. Both pictures are
// painted in this process with the same fonts, so no font is assumed.
#include "widgets/types/twin_chart_panels.h"

#include "support/test_support.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using namespace hmi::widgets;

// The device pixel ratio of the pictures: 1, or 2 as on a dense screen.
qreal ratio = 1.0;

QImage blank(QSize size)
{
    QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(QColor(12, 34, 56));
    return img;
}

// A panel painted as it was before anything was kept: the style's ground,
// then the plan made for this paint.
QImage painted_afresh(QWidget& panel, const std::function<void(QPainter&)>& chart)
{
    QImage img = blank(panel.size());
    QPainter p(&img);
    QStyleOption opt;
    opt.initFrom(&panel);
    panel.style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, &panel);
    chart(p);
    return img;
}

QImage rendered(QWidget& panel)
{
    // Without the window background render() would fill first: the fresh
    // picture starts from the bare image, so this one does too.
    QImage img = blank(panel.size());
    panel.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

std::vector<HistorySeries> history_data(int which)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HistorySeries a{{}, QStringLiteral("#264653"), QStringLiteral("tau"), QStringLiteral("dots"), 20.0};
    HistorySeries b{{}, QStringLiteral("#e76f51"), QStringLiteral("leak"), QStringLiteral("line"), std::nullopt};
    for (int i = 0; i < 300; ++i) {
        a.values.push_back(20.0 + std::sin(i * 0.07 + which) * 3.0);
        b.values.push_back(i % 17 == 0 ? std::optional<double>() : std::optional<double>(18.0 + (i % 11) * 0.4));
    }
    if (which == 1)
        b.values[40] = nan;
    if (which == 2)
        return {};
    return {a, b};
}

PhaseCurves curve_data(int which)
{
    PhaseCurves c;
    if (which == 2)
        return c;
    for (int i = 0; i < 100; ++i) {
        c.baseline_mean.push_back(1000.0 * std::exp(-i / 30.0));
        c.baseline_std.push_back(50.0 * std::exp(-i / 40.0));
        c.calibration.push_back(1100.0 * std::exp(-i / 28.0));
        c.latest.push_back(which == 1 && i == 50 ? std::nan("") : 900.0 * std::exp(-i / 33.0));
    }
    return c;
}

TEST(HistoryPanelPaint, KeptGroundAndPlanGiveTheFreshPixels)
{
    for (const qreal dpr : {1.0, 2.0})
        for (const char* sheet : {"", "border-radius:9px;"})
            for (int which = 0; which < 3; ++which) {
                ratio = dpr;
                SCOPED_TRACE(testing::Message() << "ratio " << dpr << " sheet " << sheet << " data " << which);
                QWidget parent;
                parent.setStyleSheet(QStringLiteral("border:1px solid #b0bcd4; background:#f0f2f7;"));
                auto* panel = new HistoryPanel(QStringLiteral("Pump-down Tau (s)"), &parent);
                if (*sheet)
                    panel->setStyleSheet(panel->styleSheet() + QString::fromLatin1(sheet));
                panel->resize(260, 170);
                panel->ensurePolished();
                panel->set_series(history_data(which), which == 0 ? std::optional<int>(120) : std::nullopt);
                const auto afresh = [&] {
                    return painted_afresh(*panel, [&](QPainter& p) {
                        paint_history_plan(p, panel->title,
                                           history_plan(panel->series(), panel->vline_x(), panel->width(),
                                                        panel->height()));
                    });
                };
                EXPECT_TRUE(rendered(*panel) == afresh());
                EXPECT_TRUE(rendered(*panel) == afresh());  // the kept ground and plan
                panel->resize(300, 200);
                EXPECT_TRUE(rendered(*panel) == afresh());
                panel->set_series(history_data((which + 1) % 3));
                EXPECT_TRUE(rendered(*panel) == afresh());
            }
    ratio = 1.0;
}

TEST(CurvePanelPaint, KeptGroundAndPlanGiveTheFreshPixels)
{
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        CurvePanel panel(QStringLiteral("Pump-down"));
        panel.resize(240, 130);
        panel.ensurePolished();
        panel.set_curves(curve_data(which));
        const auto afresh = [&] {
            return painted_afresh(panel, [&](QPainter& p) {
                paint_curve_plan(p, panel.title, curve_plan(panel.curves(), panel.width(), panel.height()));
            });
        };
        EXPECT_TRUE(rendered(panel) == afresh());
        EXPECT_TRUE(rendered(panel) == afresh());
        panel.resize(320, 180);
        EXPECT_TRUE(rendered(panel) == afresh());
        panel.set_curves(curve_data((which + 1) % 3));
        EXPECT_TRUE(rendered(panel) == afresh());
        panel.setStyleSheet(QStringLiteral("background:#ffffff; border:3px solid #123456;"));
        EXPECT_TRUE(rendered(panel) == afresh());  // a new sheet, a new ground
    }
}

}  // namespace
