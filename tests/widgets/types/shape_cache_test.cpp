// The lamps drawn from kept pictures look as drawn directly over a shaded
// backdrop, for each look, size and position: the same pixels, but for soft
// edges that may differ by one step of 255 in a channel (a copy blends them
// in two roundings, drawing in one).
#include "types_fixture.h"

#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/shape_cache.h"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace hmi::widgets::test {
namespace {

class ShapeCache : public ::testing::Test {
protected:
    ShapeCache()
    {
        ensure_widget_types();
        // A backdrop of every shade, so that the lamps' soft edges blend
        // with colours that differ pixel by pixel.
        QLinearGradient backdrop(0, 0, 300, 200);
        backdrop.setColorAt(0, QColor(0x10, 0xe0, 0x30));
        backdrop.setColorAt(0.5, QColor(0xf0, 0x20, 0x90));
        backdrop.setColorAt(1, QColor(0x20, 0x40, 0xff));
        QPalette palette = canvas.palette();
        palette.setBrush(QPalette::Window, backdrop);
        canvas.setPalette(palette);
        canvas.setAutoFillBackground(true);
    }
    ~ShapeCache() override { set_shape_cache_enabled(true); }

    // The widget's area of the canvas, drawn directly and then twice through
    // the pictures (the first paint makes the picture, the second copies it).
    void expect_same_pixels(QWidget* w, const std::string& what)
    {
        set_shape_cache_enabled(false);
        const QImage direct = canvas.grab(w->geometry()).toImage();
        set_shape_cache_enabled(true);
        const QImage made = canvas.grab(w->geometry()).toImage();
        pictures_made = std::max(pictures_made, kept_shape_pictures());
        const QImage copied = canvas.grab(w->geometry()).toImage();
        EXPECT_EQ(first_difference(direct, made), "") << what;
        EXPECT_EQ(first_difference(direct, copied), "") << what;
    }

    // Empty when equal to within one step, else where they first differ by
    // more, and by how much at most.
    static std::string first_difference(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return "sizes differ";
        std::string first;
        int count = 0, most = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                const int by = std::max(
                    {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
                if (by <= 1)
                    continue;
                if (first.empty())
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                            p.name(QColor::HexArgb).toStdString() + " against " + q.name(QColor::HexArgb).toStdString();
                ++count;
                most = std::max(most, by);
            }
        }
        if (first.empty())
            return first;
        return first + "; " + std::to_string(count) + " pixels differ, by up to " + std::to_string(most);
    }

    FakeCanvas canvas;
    int pictures_made = 0;
};

TEST_F(ShapeCache, IndicatorsLookAsDrawnDirectly)
{
    struct Case {
        const char* shape;
        double ratio;  // fractional ratios put the lamp between pixels
        QRect geometry;
        const char* on;
        const char* off;
    };
    const Case cases[] = {
        {"Circle", 4.0, {10, 10, 100, 80}, "#00e676", "#cccccc"},
        {"Circle", 3.3, {13, 17, 101, 77}, "#ff8800", "#202020"},
        {"Rectangle", 2.7, {7, 21, 120, 50}, "#3060ff", "#cccccc"},
        {"Triangle", 4.45, {31, 5, 99, 91}, "#ffff00", "#800000"},
        // A lamp larger than its box: the widget clips it.
        {"Circle", 5.0, {40, 60, 48, 30}, "#00e676", "#cccccc"},
    };
    for (const Case& c : cases) {
        auto* ind = canvas.add(new Indicator);
        ind->lamp_shape = QString::fromLatin1(c.shape);
        ind->lamp_ratio = c.ratio;
        ind->color_on = QString::fromLatin1(c.on);
        ind->color_off = QString::fromLatin1(c.off);
        ind->setGeometry(c.geometry);
        for (const bool on : {false, true}) {
            ind->set_value(on);
            expect_same_pixels(ind, std::string(c.shape) + " " + std::to_string(c.ratio) + (on ? " on" : " off"));
        }
        canvas.widgets.removeAll(ind);
        delete ind;
    }
    EXPECT_GT(pictures_made, 0);  // the lamps were copied, not drawn
}

TEST_F(ShapeCache, LampStacksLookAsDrawnDirectly)
{
    struct Case {
        QRect geometry;
        int lamps;
        double rotation;  // turned stacks draw directly, and still match
    };
    const Case cases[] = {
        {{10, 10, 70, 320}, 6, 0},
        {{23, 11, 61, 173}, 3, 0},
        {{40, 60, 48, 30}, 3, 0},
        {{15, 12, 90, 120}, 2, 90},
    };
    for (const Case& c : cases) {
        auto* msl = canvas.add(new MultiStateLampWidget);
        msl->lamps.resize(std::size_t(c.lamps));
        msl->rotation = c.rotation;
        msl->setGeometry(c.geometry);
        // Nothing lit, then lamps lit in turn by their values.
        for (const int value : {-1, 0, 1, 2, 5}) {
            if (value >= 0)
                msl->set_value(value);
            expect_same_pixels(msl, std::to_string(c.lamps) + " lamps, value " + std::to_string(value));
        }
        canvas.widgets.removeAll(msl);
        delete msl;
    }
    EXPECT_GT(pictures_made, 0);
}

}  // namespace
}  // namespace hmi::widgets::test
