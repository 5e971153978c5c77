// Kept pictures of a drawing step: a screen drawn with them is, pixel for
// pixel, the screen drawn without them, whatever the widgets show and
// wherever they stand; a change of any input draws afresh.
#include "types_fixture.h"

#include "core/json.h"
#include "widgets/base/canvas.h"
#include "widgets/base/painted_layers.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/gauge.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <vector>

namespace hmi::widgets::test {
namespace {

class PaintedLayersTest : public ::testing::TestWithParam<bool> {
protected:
    PaintedLayersTest()
    {
        ensure_widget_types();
        // Parameter: the canvas in a window styled as the runtime's.
        if (GetParam())
            window.setStyleSheet(QStringLiteral("QMainWindow { background:#f0f2f7; } "
                                                "QSplitter::handle { background:#b0bcd4; }"));
        window.resize(900, 700);
        canvas = new Canvas(&window);
        canvas->resize(900, 700);
        window.show();
        QCoreApplication::sendPostedEvents();
    }
    ~PaintedLayersTest() override { PaintedLayers::shared().set_enabled(true); }

    HMIWidget* add(const char* record, QPoint at)
    {
        Dict rec = json_parse(QByteArray(record)).as_dict();
        HMIWidget* w = build_widget(Value(rec), 1.0).release();
        canvas->add_widget(w, at);
        w->move(at);
        return w;
    }

    // The canvas drawn into an image as the window's backing store is: one
    // device pixel per pixel, unless `ratio` says otherwise.
    QImage render(bool layers, qreal ratio = 1.0)
    {
        PaintedLayers::shared().set_enabled(layers);
        QCoreApplication::sendPostedEvents();
        QImage image(canvas->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        canvas->render(&image);
        return image;
    }

    // Drawn without kept pictures (twice: a glyph's first picture may differ
    // from later ones), then with them twice (the first keeps, the second
    // reuses what the first kept): all the same, pixel for pixel.
    void expect_same(const char* step, qreal ratio = 1.0)
    {
        render(false, ratio);
        const QImage plain = render(false, ratio);
        const QImage first = render(true, ratio);
        const QImage second = render(true, ratio);
        ASSERT_EQ(plain.size(), first.size());
        EXPECT_TRUE(plain == first) << step;
        EXPECT_TRUE(plain == second) << step;
    }

    QWidget window;
    Canvas* canvas = nullptr;
};

TEST_P(PaintedLayersTest, GaugesDrawAsWithoutThem)
{
    // Sizes cramped to large, ranges plain, reversed and empty, readings at
    // both ends and between, zones, fonts, captions, units; each record
    // three times at odd and even places, so that pictures are reused.
    const char* const records[] = {
        R"({"type": "Gauge", "w": 80, "h": 60})",
        R"({"type": "Gauge", "w": 160, "h": 110, "label": "Pressure", "units": "bar"})",
        R"({"type": "Gauge", "w": 40, "h": 30, "font_size": 14})",
        R"({"type": "Gauge", "w": 200, "h": 150, "tag_min": 100, "tag_max": 0, "font_size": 12})",
        R"({"type": "Gauge", "w": 120, "h": 90, "tag_min": 5, "tag_max": 5, "text_color": "#80ff0000"})",
        R"({"type": "Gauge", "w": 131, "h": 97, "color_map": [{"value": 30, "color": "#00ff00"},
            {"value": 70, "color": "#ffaa00"}, {"value": 100, "color": "#ff0000"}], "font_family": "Serif"})",
    };
    const double readings[] = {0.0, 37.5, 100.0};
    std::vector<HMIWidget*> gauges;
    int slot = 0;
    for (const char* record : records) {
        for (int copy = 0; copy < 3; ++copy) {
            const QPoint at(7 + (slot % 4) * 215 + copy, 5 + (slot / 4) * 160 + (copy % 2));
            gauges.push_back(add(record, at));
            ++slot;
        }
    }
    for (const bool run : {false, true}) {
        canvas->set_edit_mode(!run);
        for (const bool enabled : {true, false}) {
            for (HMIWidget* g : gauges)
                g->setEnabled(enabled);
            for (const double reading : readings) {
                for (HMIWidget* g : gauges)
                    g->set_value(Value(reading));
                const long long reused = PaintedLayers::shared().reused();
                expect_same(run ? "run" : "edit");
                EXPECT_GT(PaintedLayers::shared().reused(), reused) << "pictures were reused";
            }
        }
    }
    // Two device pixels per pixel: drawn, never copied.
    const long long reused = PaintedLayers::shared().reused();
    expect_same("ratio 2", 2.0);
    EXPECT_EQ(PaintedLayers::shared().reused(), reused);
}

// On the window's own pixels (its backing store, as the screen shows it):
// the gauges painted with kept pictures are those painted without.
TEST_P(PaintedLayersTest, OnTheWindowsOwnPixels)
{
    for (int i = 0; i < 6; ++i)
        add(R"({"type": "Gauge", "w": 90, "h": 70, "label": "Flow"})", QPoint(10 + i * 101, 20 + i % 2));
    add(R"({"type": "Gauge", "w": 90, "h": 70, "tag_min": 50})", QPoint(10, 150));
    canvas->set_edit_mode(false);
    const auto painted = [&](bool layers) {
        PaintedLayers::shared().set_enabled(layers);
        QCoreApplication::processEvents();
        canvas->repaint();
        return window.screen()->grabWindow(window.winId()).toImage();
    };
    painted(false);
    const QImage plain = painted(false);
    const long long reused = PaintedLayers::shared().reused();
    const QImage first = painted(true);
    const QImage second = painted(true);
    EXPECT_GE(PaintedLayers::shared().reused(), reused + 5 + 7);
    ASSERT_EQ(plain.size(), first.size());
    // The dials are there (the track's light blue at the top of the first).
    EXPECT_EQ(plain.pixelColor(canvas->mapTo(&window, QPoint(55, 20 + 23))), QColor(0xdc, 0xe8, 0xf0));
    EXPECT_TRUE(plain == first);
    EXPECT_TRUE(plain == second);
}

// A kept picture is put in place only for the same inputs over the same
// pixels: a new reading, range, zone colour, size, font size or background
// draws afresh, and the screen is what it would be without pictures.
TEST_P(PaintedLayersTest, FollowsEveryInput)
{
    auto* a = static_cast<Gauge*>(add(R"({"type": "Gauge", "w": 100, "h": 80, "tag_name": "T"})", {10, 10}));
    auto* b = static_cast<Gauge*>(add(R"({"type": "Gauge", "w": 100, "h": 80, "tag_name": "U"})", {150, 10}));
    canvas->set_edit_mode(false);
    expect_same("loaded");
    const auto step = [&](const char* name, const std::function<void()>& change) {
        change();
        expect_same(name);
    };
    step("reading", [&] { a->set_value(Value(60.0)); });
    step("same reading", [&] { b->set_value(Value(60.0)); });
    step("range", [&] {
        a->tag_max = Value(200.0);
        a->update();
    });
    step("zones", [&] {
        b->color_map = json_parse(R"([{"value": 100, "color": "#123456"}])");
        b->update();
    });
    step("size", [&] { a->resize(120, 90); });
    step("font size", [&] { b->set_font_size(15); });
    step("background", [&] {
        canvas->background_color = QStringLiteral("#203040");
        canvas->_apply_background_color();
        canvas->update();
    });
    step("overlapping", [&] { b->move(60, 30); });
}

// A widget whose own sheet is only a clear background without a border
// skips the background pass before its paint: the screen is, pixel for
// pixel, the screen drawn with it, in both modes, enabled or not, and a
// widget given another sheet has its pass again.
TEST_P(PaintedLayersTest, ClearSheetsSkipTheBackgroundPass)
{
    const char* const types[] = {"Gauge", "TankWidget", "PushButton", "Indicator", "MotorWidget", "ValveWidget",
                                 "ToggleSwitchWidget", "ScaleWidget", "RulerWidget", "MultiStateLampWidget",
                                 "PistonWidget", "ConveyorWidget", "RotarySwitchWidget", "ComboBoxWidget"};
    std::vector<HMIWidget*> widgets;
    int slot = 0;
    for (const char* type : types) {
        const QByteArray record = QByteArray(R"({"type": ")") + type + R"(", "w": 100, "h": 80})";
        widgets.push_back(add(record.constData(), QPoint(5 + (slot % 6) * 140, 5 + (slot / 6) * 110)));
        ++slot;
    }
    render(false);
    for (HMIWidget* w : widgets)
        EXPECT_TRUE(w->testAttribute(Qt::WA_NoSystemBackground)) << w->typeName().toStdString();
    const auto pass = [&](bool on) {
        for (HMIWidget* w : widgets)
            w->setAttribute(Qt::WA_NoSystemBackground, !on);
        canvas->update();
        return render(false);
    };
    for (const bool run : {false, true}) {
        canvas->set_edit_mode(!run);
        for (const bool enabled : {true, false}) {
            for (HMIWidget* w : widgets)
                w->setEnabled(enabled);
            pass(true);
            const QImage with_pass = pass(true);
            EXPECT_TRUE(with_pass == pass(false)) << "run " << run << " enabled " << enabled;
        }
    }
    // Another sheet: the pass is back, and draws the sheet's background.
    widgets.front()->setStyleSheet(QStringLiteral("background:#ff0000; border:none;"));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(widgets.front()->testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_EQ(render(false).pixelColor(widgets.front()->geometry().topLeft() + QPoint(1, 1)), QColor(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(Window, PaintedLayersTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("Styled") : std::string("Plain");
});

}  // namespace
}  // namespace hmi::widgets::test
