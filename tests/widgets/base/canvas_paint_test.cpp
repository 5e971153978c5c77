// Canvas painting, checked on pixels of an offscreen grab.
#include "support/canvas_fixture.h"

#include "support/test_support.h"
#include "widgets/base/widget_registry.h"

#include <QImage>
#include <QScreen>

namespace hmi::widgets::test {
namespace {

QColor rgb(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

class CanvasPaint : public CanvasTest {
protected:
    QImage grab() { return canvas.grab().toImage(); }
    static QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
    // Colours of antialiased strokes: within a few levels of each channel.
    static bool near(const QColor& a, const QColor& b, int tolerance = 6)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

// Pixels that no text, dot or line touches, per zone of the default grid.
constexpr QPoint kA1(72, 48), kB1(107, 48), kA2(72, 73), kB2(107, 73);

TEST_F(CanvasPaint, ZoneShadesFollowTheBackground)
{
    struct Case {
        const char* background;
        QColor even, odd, hover;
    };
    // Lightness is shifted, not scaled; grey 128 counts as dark (its weighted
    // sum comes just under 128), 129 as light.
    const std::vector<Case> cases = {
        {"#ffffff", QColor(247, 247, 247), QColor(239, 239, 239), QColor(225, 225, 225)},
        {"#000000", QColor(12, 12, 12), QColor(22, 22, 22), QColor(45, 45, 45)},
        {"#808080", QColor(140, 140, 140), QColor(150, 150, 150), QColor(173, 173, 173)},
        {"#818181", QColor(121, 121, 121), QColor(113, 113, 113), QColor(99, 99, 99)},
    };
    canvas.show_zones = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        canvas.background_color = QString::fromLatin1(c.background);
        send_mouse(&canvas, QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::NoButton);  // zone C3
        const QImage img = grab();
        EXPECT_EQ(at(img, kA1.x(), kA1.y()), c.even);
        EXPECT_EQ(at(img, kB1.x(), kB1.y()), c.odd);
        EXPECT_EQ(at(img, kA2.x(), kA2.y()), c.odd);
        EXPECT_EQ(at(img, kB2.x(), kB2.y()), c.even);
        EXPECT_EQ(at(img, 142, 98), c.hover);  // C3 spans 110..144, 76..100
    }
    EXPECT_FALSE(_is_dark(QColor(129, 129, 129)));
    EXPECT_TRUE(_is_dark(QColor(128, 128, 128)));
    EXPECT_EQ(_shade(Qt::white, 45), QColor(Qt::white));
    EXPECT_EQ(_shade(Qt::black, -8), QColor(Qt::black));
    EXPECT_EQ(_shade(QColor(10, 20, 30, 40), 0).alpha(), 255);
}

TEST_F(CanvasPaint, GridHeadersAndDotsByMode)
{
    canvas.show_zones = true;
    send_mouse(&canvas, QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::NoButton);  // C3
    QImage img = grab();
    EXPECT_EQ(at(img, 75, 45), rgb("#c8d0e0"));      // grid line between A and B
    EXPECT_EQ(at(img, 60, 46), rgb("#d8dce8"));      // a dot
    EXPECT_EQ(at(img, 70, 46), QColor(247, 247, 247));  // none on x = 70, a multiple of 35
    EXPECT_EQ(at(img, 2, 2), rgb("#d4dced"));        // corner box
    EXPECT_EQ(at(img, 20, 25), rgb("#b0bcd4"));      // its bottom border
    EXPECT_EQ(at(img, 287, 3), rgb("#e2e8f4"));      // column band
    EXPECT_EQ(at(img, 700, 3), rgb("#e2e8f4"));      // across the whole width
    EXPECT_EQ(at(img, 5, 190), QColor(Qt::white));   // the row band has no fill
    EXPECT_EQ(at(img, 112, 3), rgb("#c0d4ee"));      // hovered column's header
    EXPECT_EQ(at(img, 3, 78), rgb("#c0d4ee"));       // hovered row's header

    // Run mode: checkerboard, lines and headers, but no hover, names or dots.
    canvas.set_edit_mode(false);
    img = grab();
    EXPECT_EQ(at(img, 60, 46), QColor(247, 247, 247));
    EXPECT_EQ(at(img, 142, 98), QColor(247, 247, 247));  // C3 unhovered (even)
    EXPECT_EQ(at(img, 112, 3), rgb("#e2e8f4"));
    EXPECT_EQ(at(img, 75, 45), rgb("#c8d0e0"));

    // At zoom 0.5 the bands and the dot spacing stay in canvas pixels.
    canvas.set_edit_mode(true);
    canvas._set_zoom(0.5);
    img = grab();
    EXPECT_EQ(at(img, 20, 25), rgb("#b0bcd4"));
    EXPECT_EQ(canvas.zone_w, 18);  // 17.5 to the even 18
    EXPECT_EQ(at(img, 50, 46), rgb("#d8dce8"));

    // Grid off: only the background.
    canvas.show_zones = false;
    img = grab();
    for (const QPoint p : {QPoint(60, 46), QPoint(2, 2), QPoint(75, 45)})
        EXPECT_EQ(at(img, p.x(), p.y()), QColor(Qt::white));
}

// A widget's frame comes from its frame shape; without one, its edge is what
// it paints (red), style sheet or not (a style sheet's border is drawn with
// the widget's background, which these widgets do not paint).
TEST_F(CanvasPaint, AWidgetsFrameComesFromItsShapeOrItsStyleSheet)
{
    canvas.set_edit_mode(false);
    TestWidget* bare = add({100, 100});
    TestWidget* boxed = add({200, 100});
    boxed->setFrameStyle(QFrame::Box | QFrame::Plain);
    boxed->setLineWidth(2);
    TestWidget* styled = add({300, 100});
    styled->setStyleSheet(QStringLiteral("border: 3px solid #0000ff;"));
    const QImage img = grab();
    EXPECT_EQ(at(img, 100, 120), QColor(Qt::red));
    EXPECT_EQ(at(img, 201, 120), bare->palette().color(QPalette::WindowText));
    EXPECT_EQ(at(img, 203, 120), QColor(Qt::red));
    EXPECT_EQ(at(img, 300, 120), QColor(Qt::red));
}

// An opaque background hides what lies below the canvas, which is then not
// painted first; a translucent one shows it through. Read back from the
// window's own pixels, where what was not painted keeps the colour before.
TEST(CanvasBackground, WhatLiesBelowShowsThroughOnlyATranslucentBackground)
{
    QWidget parent;
    parent.resize(200, 150);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0, 0xff, 0));
    parent.setPalette(palette);
    auto* canvas = new Canvas(&parent);
    canvas->setGeometry(0, 0, 200, 150);
    parent.show();
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    canvas->installEventFilter(&paints);
    const struct {
        const char* background;
        bool opaque;
        QColor shown;
    } cases[] = {
        {"#ffffff", true, QColor(0xff, 0xff, 0xff)},
        {"#80ff0000", false, QColor(0x80, 0x7f, 0)},
        {"no colour", true, QColor(0xff, 0xff, 0xff)},
        {"#0000ff", true, QColor(0, 0, 0xff)},
        {"#80ff0000", false, QColor(0x80, 0x7f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        const int before = paints.count;
        canvas->background_color = QString::fromLatin1(c.background);
        canvas->_apply_background_color();
        EXPECT_EQ(canvas->testAttribute(Qt::WA_OpaquePaintEvent), c.opaque);
        ASSERT_TRUE(hmi::test::wait_until([&] { return paints.count > before; }, hmi::test::HANG_GUARD));
        const QColor shown = parent.screen()->grabWindow(parent.winId()).toImage().pixelColor(100, 75);
        EXPECT_NEAR(shown.red(), c.shown.red(), 1);
        EXPECT_NEAR(shown.green(), c.shown.green(), 1);
        EXPECT_NEAR(shown.blue(), c.shown.blue(), 1);
    }
}

TEST_F(CanvasPaint, OverlaysAndPipes)
{
    // Rubber band, whichever way it is dragged.
    send_mouse(&canvas, QEvent::MouseButtonPress, {500, 300}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(&canvas, QEvent::MouseMove, {400, 200}, Qt::NoButton, Qt::LeftButton);
    QImage img = grab();
    EXPECT_EQ(at(img, 400, 200), rgb("#2563ab"));  // its outline, dashes start at the corner
    EXPECT_EQ(_corner_rect({500, 300}, {400, 200}), _corner_rect({400, 200}, {500, 300}));
    EXPECT_EQ(_corner_rect({500, 300}, {400, 200}), QRect(400, 200, 101, 101));
    const QColor fill = at(img, 450, 250);
    EXPECT_LT(fill.red(), 230);
    EXPECT_GT(fill.blue(), fill.red());
    send_mouse(&canvas, QEvent::MouseButtonRelease, {400, 200}, Qt::LeftButton, Qt::NoButton);

    // Group outlines around the selected widgets' groups.
    TestWidget* g1 = add({100, 100}, QStringLiteral("g"));
    TestWidget* g2 = add({200, 150}, QStringLiteral("g"));
    canvas._select_with_modifiers(g1, Qt::NoModifier);
    img = grab();
    EXPECT_EQ(at(img, 96, 96), rgb("#e58a1a"));  // (100, 100) out by 4
    g2->hide();  // one visible member: no outline
    img = grab();
    EXPECT_EQ(at(img, 96, 96), QColor(Qt::white));
    g2->show();
    canvas.deselect();

    // Pipes: straight between the symbols' edges, selected in the accent
    // colour; one naming no widget is not drawn; none in master editing.
    HMIWidget* a = create_widget(u"PIDSymbolWidget").release();
    HMIWidget* b = create_widget(u"PIDSymbolWidget").release();
    canvas.add_widget(a);
    canvas.add_widget(b);
    a->setGeometry(300, 300, 100, 100);
    b->setGeometry(600, 300, 100, 100);
    const Dict pipe{{QStringLiteral("from_id"), a->widget_id}, {QStringLiteral("to_id"), b->widget_id}};
    CanvasTestAccess::connections(canvas).append(pipe);
    CanvasTestAccess::connections(canvas).append(
        Dict{{QStringLiteral("from_id"), a->widget_id}, {QStringLiteral("to_id"), QStringLiteral("gone")}});
    img = grab();
    EXPECT_EQ(at(img, 500, 349), rgb("#94a3b8"));
    EXPECT_EQ(at(img, 500, 352), QColor(Qt::white));  // 4 wide: 347..350
    CanvasTestAccess::select_connection(canvas, pipe);
    img = grab();
    EXPECT_EQ(at(img, 500, 349), rgb("#e58a1a"));
    EXPECT_EQ(at(img, 500, 351), rgb("#e58a1a"));  // 2 wider
    CanvasTestAccess::select_connection(canvas, pipe.deep_copy());  // equal, not the one
    EXPECT_EQ(at(grab(), 500, 349), rgb("#94a3b8"));
    canvas.set_master_edit_mode(true);
    EXPECT_EQ(at(grab(), 500, 349), QColor(Qt::white));
    canvas.set_master_edit_mode(false);

    // Connect Pipe: a dashed frame round the anchor, and the rubber line while
    // a press is held.
    const auto accent_pixels = [&](const QImage& shot, QPoint from, QPoint step, int count) {
        int n = 0;
        for (int i = 0; i < count; ++i, from += step)
            n += near(at(shot, from.x(), from.y()), rgb("#e58a1a"), 30) ? 1 : 0;
        return n;
    };
    canvas.set_connect_mode(true);
    img = grab();
    EXPECT_EQ(accent_pixels(img, {297, 300}, {0, 1}, 100), 0);
    CanvasTestAccess::set_connect_from(canvas, a);  // pointer at (5, 5)
    img = grab();
    // The left side of the frame (3 out), dashed: partly drawn.
    const int frame = accent_pixels(img, {297, 300}, {0, 1}, 100);
    EXPECT_GT(frame, 30);
    EXPECT_LT(frame, 100);
    // The line from the anchor's edge (299, 299) toward the pointer.
    EXPECT_GT(accent_pixels(img, {290, 290}, {-1, -1}, 250), 50);
    EXPECT_EQ(accent_pixels(img, {310, 290}, {-1, -1}, 250), 0);
}

}  // namespace
}  // namespace hmi::widgets::test
