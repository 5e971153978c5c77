// The lamps, shapes and P&ID symbols drawn from kept pictures look as drawn
// directly over a shaded backdrop, for each look, size and position: the same
// pixels, but for soft edges that may differ by one step of 255 in a channel
// (a copy blends them in two roundings, drawing in one). A change of any
// part of a look shows at once, never an older look's picture.
#include "types_fixture.h"

#include "project/graphics_widget_records.h"

#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/shape.h"
#include "widgets/types/shape_cache.h"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace hmi::widgets::test {
namespace {

// Compares grabs of a canvas taken with the shape cache switched off and on, so a widget's kept
// picture is judged against its direct drawing. The look tests build one widget per case and pass
// it to expect_same_pixels, which also records how many pictures were kept, so that a test can
// tell that the cache took part. The last test keeps one widget and changes it step by step
// through expect_change_shows. Both helpers rely on first_difference, where an empty string means
// a match, and both leave the cache switched on.
class ShapeCache : public ::testing::Test {
protected:
    ShapeCache()
    {
        ensure_widget_types();
        // A backdrop of every shade, so that the lamps' soft edges blend
        // with colours that differ pixel by pixel.
        QLinearGradient backdrop(0, 0, 300, 200);
        // A point's shade follows from its projection on the line from (0, 0) to (300, 200): (150,
        // 100) projects to 0.5 and gets the middle colour exactly. Points projecting past the end
        // keep the last colour.
        backdrop.setColorAt(0, QColor(0x10, 0xe0, 0x30));
        backdrop.setColorAt(0.5, QColor(0xf0, 0x20, 0x90));
        backdrop.setColorAt(1, QColor(0x20, 0x40, 0xff));
        QPalette palette = canvas.palette();
        palette.setBrush(QPalette::Window, backdrop);
        canvas.setPalette(palette);
        // The palette's Window brush is painted behind the children only because of this flag; a
        // child widget does not fill its own background by default.
        canvas.setAutoFillBackground(true);
    }
    // The switch is set through a free function and so outlives the fixture. A test that ends
    // early must not leave the cache off for the tests after it.
    ~ShapeCache() override { set_shape_cache_enabled(true); }

    // The widget's area of the canvas, drawn directly and then twice through
    // the pictures (the first paint makes the picture, the second copies it).
    void expect_same_pixels(QWidget* w, const std::string& what)
    {
        // The reference picture. The canvas is grabbed rather than the widget, so that the
        // backdrop lies under the soft edges in each of the three images.
        set_shape_cache_enabled(false);
        const QImage direct = canvas.grab(w->geometry()).toImage();
        set_shape_cache_enabled(true);
        const QImage made = canvas.grab(w->geometry()).toImage();
        // Keeps the highest count seen, since a later case may leave fewer pictures than an
        // earlier one. It has to be read while the cache is on.
        pictures_made = std::max(pictures_made, kept_shape_pictures());
        const QImage copied = canvas.grab(w->geometry()).toImage();
        EXPECT_EQ(first_difference(direct, made), "") << what;
        EXPECT_EQ(first_difference(direct, copied), "") << what;
    }

    // A look painted (and kept), then changed by `change`: the next paint
    // shows the changed look as drawing it directly does.
    void expect_change_shows(QWidget* w, const std::function<void()>& change, const std::string& what)
    {
        // The cache must be on before the first grab: the old look has to be in it for a wrongly
        // reused picture to turn up in the grab after the change.
        set_shape_cache_enabled(true);
        const QImage before = canvas.grab(w->geometry()).toImage();
        change();
        // The geometry is read anew for each grab, because the change may have resized the widget.
        const QImage after = canvas.grab(w->geometry()).toImage();
        set_shape_cache_enabled(false);
        const QImage direct = canvas.grab(w->geometry()).toImage();
        set_shape_cache_enabled(true);
        // Guards the check below against passing for nothing: if the change did not alter the
        // drawing by more than one step somewhere, an outdated picture would match as well.
        EXPECT_NE(first_difference(before, direct), "") << what << ": the change shows nothing";
        EXPECT_EQ(first_difference(direct, after), "") << what;
    }

    // Empty when equal to within one step, else where they first differ by
    // more, and by how much at most.
    static std::string first_difference(const QImage& a, const QImage& b)
    {
        // Also the way a resize counts as a visible change: a widget going from 120x80 to 100x90
        // gives two grabs of different size, so the result is not empty. Past this point both
        // images can be read with the same coordinates.
        if (a.size() != b.size())
            return "sizes differ";
        std::string first;
        int count = 0, most = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                // The largest gap of the three colour channels, not their sum: (200, 10, 10)
                // against (201, 11, 9) gives 1 and passes, while (200, 10, 10) against (203, 10,
                // 10) gives 3 and is counted. Alpha is not compared.
                const int by = std::max(
                    {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
                if (by <= 1)
                    continue;
                // Rows are scanned from the top and each from the left, so the pixel named is the
                // leftmost one in the topmost row that differs.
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
    // Zero at the end of a look test would mean that no picture was ever kept, and that direct
    // drawing had only been compared with itself.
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
        // The same lamp takes both states, so the lit lamp is painted when the unlit one has
        // already gone through the cache.
        for (const bool on : {false, true}) {
            ind->set_value(on);
            expect_same_pixels(ind, std::string(c.shape) + " " + std::to_string(c.ratio) + (on ? " on" : " off"));
        }
        // The canvas lists the widget by pointer, so it leaves the list before it is deleted. It
        // has to go before the next case, because the geometries overlap and a grab shows whatever
        // lies in that area of the canvas.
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
            // -1 is only a marker: it skips set_value, so the first comparison sees the stack as
            // it was built. A value may exceed the number of lamps, such as 5 with two lamps; the
            // two ways of drawing must agree there too.
            if (value >= 0)
                msl->set_value(value);
            expect_same_pixels(msl, std::to_string(c.lamps) + " lamps, value " + std::to_string(value));
        }
        canvas.widgets.removeAll(msl);
        delete msl;
    }
    // The turned stack adds nothing here, so the count has to come from the unturned ones.
    EXPECT_GT(pictures_made, 0);
}

TEST_F(ShapeCache, ShapesLookAsDrawnDirectly)
{
    struct Case {
        QRect geometry;
        const char* fill;
        int fill_alpha;
        int border_width;
        int border_alpha;
        // An index into hmi::line_dirs(), not an angle. The cases use 0 to 3, so that list must
        // hold at least four entries for at() to be valid.
        int line_dir;
        double rotation;  // turned shapes draw directly, and still match
    };
    const Case cases[] = {
        {{10, 10, 120, 80}, "#a8c4e8", 200, 2, 255, 0, 0},
        {{13, 17, 77, 101}, "#ff8800", 255, 3, 128, 1, 0},
        {{23, 9, 81, 67}, "#ff8800", 255, 3, 255, 1, 0},
        {{7, 21, 60, 45}, "#3060ff", 90, 0, 255, 2, 0},
        {{31, 5, 99, 91}, "#20c040", 200, 1, 255, 3, 0},
        {{15, 12, 90, 60}, "#a8c4e8", 200, 2, 255, 0, 30},
    };
    QStringList types = hmi::shape_types();
    types.append(QStringLiteral("Hexagon"));  // an unknown type draws nothing
    for (const QString& type : types) {
        for (const Case& c : cases) {
            auto* shape = canvas.add(new ShapeWidget);
            shape->shape_type = type;
            shape->fill_color = QString::fromLatin1(c.fill);
            shape->fill_alpha = c.fill_alpha;
            shape->border_width = c.border_width;
            shape->border_alpha = c.border_alpha;
            shape->line_dir = hmi::line_dirs().at(c.line_dir);
            shape->rotation = c.rotation;
            shape->setGeometry(c.geometry);
            expect_same_pixels(shape, type.toStdString() + " in " + std::to_string(c.geometry.width()) + "x" +
                                          std::to_string(c.geometry.height()) + ", border " +
                                          std::to_string(c.border_width) + ", turned " + std::to_string(c.rotation));
            canvas.widgets.removeAll(shape);
            delete shape;
        }
    }
    // One count for the whole test: the unknown type and the turned case need not keep a picture
    // for it to pass.
    EXPECT_GT(pictures_made, 0);
}

TEST_F(ShapeCache, SymbolsLookAsDrawnDirectly)
{
    struct Case {
        QRect geometry;
        const char* line;
        const char* fill;
        double line_width;
        const char* label;
        int font_size;
        double rotation;
    };
    const Case cases[] = {
        {{10, 10, 100, 100}, "#2563ab", "#dce8f8", 2, "PT-101", 10, 0},
        {{13, 17, 73, 121}, "#aa2020", "#ffe0a0", 3.5, "P-7", 14, 0},
        {{7, 21, 151, 64}, "#000000", "#ffffff", 1, "", 8, 0},
        {{15, 12, 90, 90}, "#2563ab", "#dce8f8", 2, "FV-3", 10, 45},
    };
    QStringList types = hmi::pid_symbols();
    types.append(QStringLiteral("Gate Valve"));  // an unknown symbol draws its label only
    for (const QString& type : types) {
        for (const Case& c : cases) {
            auto* sym = canvas.add(new PIDSymbolWidget);
            sym->symbol_type = type;
            sym->line_color = QString::fromLatin1(c.line);
            sym->fill_color = QString::fromLatin1(c.fill);
            // Set to whole and fractional widths, 3.5 among them, so that strokes whose edges fall
            // between pixels are compared as well.
            sym->line_width = c.line_width;
            sym->widget_label = QString::fromLatin1(c.label);
            sym->set_font_size(c.font_size);
            sym->rotation = c.rotation;
            sym->setGeometry(c.geometry);
            expect_same_pixels(sym, type.toStdString() + " in " + std::to_string(c.geometry.width()) + "x" +
                                        std::to_string(c.geometry.height()) + " \"" + c.label + "\", turned " +
                                        std::to_string(c.rotation));
            canvas.widgets.removeAll(sym);
            delete sym;
        }
    }
    EXPECT_GT(pictures_made, 0);
}

TEST_F(ShapeCache, EveryPartOfALookHasItsOwnPicture)
{
    // One widget goes through the whole list and its changes add up, so the order of the entries
    // matters: each starts from the look the previous one left. Moving or inserting an entry can
    // make a later change invisible and fail the EXPECT_NE in expect_change_shows.
    auto* shape = canvas.add(new ShapeWidget);
    shape->fill_alpha = 255;
    shape->setGeometry(10, 10, 120, 80);
    const std::pair<const char*, std::function<void()>> shape_changes[] = {
        {"shape type", [&] { shape->shape_type = QStringLiteral("Ellipse"); }},
        {"fill colour", [&] { shape->fill_color = QStringLiteral("#ff0000"); }},
        {"border colour", [&] { shape->border_color = QStringLiteral("#00ff00"); }},
        {"border width", [&] { shape->border_width = 5; }},
        {"size", [&] { shape->resize(100, 90); }},
        {"line direction",
         [&] {
             shape->shape_type = QStringLiteral("Line");
             // This extra paint keeps a picture of the line in its old direction. Without it the
             // last picture would be of the ellipse, and the new shape type alone would be enough
             // to get a fresh one. The starting direction must not be Vertical.
             canvas.grab(shape->geometry());
             shape->line_dir = QStringLiteral("Vertical");
         }},
        {"solid", [&] { shape->shape_type = QStringLiteral("Cube"); }},
        {"solid's fill", [&] { shape->fill_color = QStringLiteral("#2040ff"); }},
        {"no border", [&] { shape->border_width = 0; }},
        {"fill alpha", [&] { shape->fill_alpha = 60; }},
        {"border alpha",
         [&] {
             // The "no border" entry left the width at 0, so a border is brought back first;
             // otherwise its alpha would have nothing to act on.
             shape->border_width = 2;
             shape->border_alpha = 90;
         }},
    };
    for (const auto& change : shape_changes)
        expect_change_shows(shape, change.second, std::string("shape: ") + change.first);

    auto* sym = canvas.add(new PIDSymbolWidget);
    // The shape stays on the canvas, so the symbol is placed clear of it: after its resize the
    // shape covers x from 10 to 109, and the symbol starts at 150.
    sym->setGeometry(150, 10, 100, 100);
    // These changes add up too. The label is set before the text colour and the font entries, so
    // there is text for them to alter, and it is changed again once the symbol has become a
    // bubble.
    const std::pair<const char*, std::function<void()>> symbol_changes[] = {
        {"symbol type", [&] { sym->symbol_type = QStringLiteral("Control Valve"); }},
        {"line colour", [&] { sym->line_color = QStringLiteral("#ff0000"); }},
        {"fill colour", [&] { sym->fill_color = QStringLiteral("#ffff00"); }},
        {"line width", [&] { sym->line_width = 4; }},
        {"label", [&] { sym->widget_label = QStringLiteral("FV-202"); }},
        {"text colour", [&] { sym->text_color = QStringLiteral("#ff00ff"); }},
        {"font size", [&] { sym->set_font_size(14); }},
        {"bold font", [&] { sym->font_bold = true; }},
        {"italic font", [&] { sym->font_italic = true; }},
        {"font family", [&] { sym->font_family = QStringLiteral("Courier"); }},
        {"bubble", [&] { sym->symbol_type = QStringLiteral("Pressure Gauge"); }},
        {"bubble's label", [&] { sym->widget_label = QStringLiteral("TT-9"); }},
    };
    // A failed expectation does not stop the loop, so the remaining changes are still applied in
    // order; the name in the message tells which part of the look was at fault.
    for (const auto& change : symbol_changes)
        expect_change_shows(sym, change.second, std::string("symbol: ") + change.first);
}

}  // namespace
}  // namespace hmi::widgets::test
