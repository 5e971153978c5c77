// Symbols, icons, wiring furniture and the wire pen, checked pixel by pixel on
// device-pixel-ratio-1 images. Letters are not checked: they depend on the
// machine's fonts.
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/ladder_glyphs.h"
#include "widgets/ladder/ladder_style.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace hmi::widgets::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

using Draw = std::function<void(QPainter&)>;

// `draw` at logical size w × h, painted through a painter scaled by `scale`.
QImage paint(int w, int h, double scale, const Draw& draw)
{
    // The scale enlarges the image as well as the drawing, so a logical point (x, y) is found near
    // pixel (x * scale, y * scale).
    QImage img(int(w * scale), int(h * scale), QImage::Format_ARGB32);
    img.setDevicePixelRatio(1.0);
    // A new QImage has undefined contents. The tests read any alpha above zero as ink, so the
    // image must start fully transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p);
    return img;
}

// Even a faintly antialiased pixel counts as ink. A false result therefore means that nothing
// touched the pixel, while a true one says little about its strength; tests that care compare the
// colour too.
bool inked(const QImage& img, int x, int y)
{
    return qAlpha(img.pixel(x, y)) > 0;
}

// Gives the wire's thickness in device pixels, provided the chosen column crosses nothing but the
// wire.
int inked_rows(const QImage& img, int x)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        n += inked(img, x, y) ? 1 : 0;
    return n;
}

QImage render(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.setDevicePixelRatio(1.0);
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the widget's background out; otherwise
    // every pixel would be opaque and count as ink.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

const QColor symbol(C_SYMBOL);
const QColor live(C_LIVE_ON);

TEST(LadderGlyph, ContactAndCoilAtSymbolSize)
{
    const QImage xic = paint(34, 22, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIC"_s, symbol); });
    // The wire crosses the whole width on y 11, through the gap.
    for (const int x : {0, 5, 16, 30, 33})
        EXPECT_TRUE(inked(xic, x, 11)) << x;
    // An exact colour match means the pixel is fully covered: the wire sits on whole pixels and is
    // not smeared over two rows by antialiasing.
    EXPECT_EQ(xic.pixelColor(5, 11), symbol);
    EXPECT_EQ(inked_rows(xic, 5), 1);
    // Bars at x 12 and 21 from y 3 to 18; nothing between them off the wire.
    for (const int x : {12, 21}) {
        for (int y = 3; y < 18; ++y)
            EXPECT_TRUE(inked(xic, x, y)) << x << "," << y;
        EXPECT_FALSE(inked(xic, x, 1));
        EXPECT_FALSE(inked(xic, x, 20));
    }
    for (const int y : {4, 8, 15})
        EXPECT_FALSE(inked(xic, 16, y)) << y;

    // An unknown op draws the plain contact; XIO adds its slash.
    EXPECT_EQ(paint(34, 22, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XYZ"_s, symbol); }), xic);
    const QImage xio = paint(34, 22, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIO"_s, symbol); });
    // The slash runs from the foot of the left bar to the head of the right.
    EXPECT_TRUE(inked(xio, 14, 13) || inked(xio, 14, 14) || inked(xio, 14, 15));
    // Several neighbouring pixels are allowed, as a slanted line's exact pixels depend on
    // rasterising. The two checks after this one sit on the opposite diagonal and fix the
    // direction of the slash.
    EXPECT_TRUE(inked(xio, 19, 6) || inked(xio, 19, 7) || inked(xio, 19, 8));
    EXPECT_FALSE(inked(xio, 14, 6));
    EXPECT_FALSE(inked(xio, 19, 15));

    const QImage ote = paint(34, 22, 1, [](QPainter& p) { draw_coil_glyph(p, 34, 22, u"OTE"_s, symbol); });
    // An unknown op falls back to the plain coil, just as an unknown contact op falls back to XIC.
    EXPECT_EQ(paint(34, 22, 1, [](QPainter& p) { draw_coil_glyph(p, 34, 22, u"BAD"_s, symbol); }), ote);
    // Arcs bulge outward: "(" reaches x 5, ")" reaches x 28; the middle is open.
    EXPECT_TRUE(inked(ote, 5, 11) || inked(ote, 6, 11));
    EXPECT_TRUE(inked(ote, 12, 4));
    EXPECT_TRUE(inked(ote, 21, 17));
    EXPECT_FALSE(inked(ote, 17, 5));
    EXPECT_FALSE(inked(ote, 17, 17));
    EXPECT_FALSE(inked(ote, 2, 5));
}

TEST(LadderGlyph, EnergisedGlyphsFillUnderAWiderPen)
{
    const QImage on = paint(34, 22, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIC"_s, live); });
    // The point lies between the bars and above the wire, the same area that must be empty on a
    // glyph that is not live.
    EXPECT_EQ(on.pixelColor(16, 6), QColor(C_LIVE_FILL));
    EXPECT_EQ(on.pixelColor(2, 11), live);
    EXPECT_EQ(inked_rows(on, 2), 2);
    // The wire lies on top of the fill.
    EXPECT_EQ(on.pixelColor(16, 11), live);
    const QImage coil = paint(34, 22, 1, [](QPainter& p) { draw_coil_glyph(p, 34, 22, u"OTE"_s, live); });
    EXPECT_EQ(coil.pixelColor(17, 6), QColor(C_LIVE_FILL));
    // The fill stops at the arcs and does not cover the whole rectangle.
    EXPECT_EQ(coil.pixelColor(2, 5).alpha(), 0);
}

TEST(LadderGlyph, ScaledPainterKeepsGeometryAndWidensThePen)
{
    const QImage x2 = paint(34, 22, 2, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIC"_s, symbol); });
    // Column 10 is logical x 5, where a wire one unit wide now covers two device pixels. The live
    // wire further down goes from 2 to 4 in the same way.
    EXPECT_EQ(inked_rows(x2, 10), 2);
    EXPECT_TRUE(inked(x2, 10, 22) || inked(x2, 10, 21));
    EXPECT_TRUE(inked(x2, 24, 20));  // left bar at logical x 12
    EXPECT_FALSE(inked(x2, 32, 10));
    const QImage live2 = paint(34, 22, 2, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIC"_s, live); });
    EXPECT_EQ(inked_rows(live2, 4), 4);
    // An odd height puts the wire on the floor of h / 2.
    const QImage odd = paint(34, 21, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 21, u"XIC"_s, symbol); });
    // 21 / 2 rounds down to 10, and the wire stays one sharp row instead of straddling two.
    EXPECT_TRUE(inked(odd, 2, 10));
    EXPECT_EQ(inked_rows(odd, 2), 1);
}

// The widths follow the rounded scale, or twice the scale for a live colour, with a minimum of 1.
// At 1.25 that gives 1 and, from 2.5, 3; at 0.4 both are 1. A mirrored painter counts by its
// absolute scale, so -2 gives 2 and 4.
TEST(LadderGlyph, WirePenFollowsTheDeviceScale)
{
    const struct {
        double scale;
        int normal;
        int energised;
    } cases[] = {{0.4, 1, 1}, {1.0, 1, 2}, {1.25, 1, 3}, {1.5, 2, 3}, {2.0, 2, 4}, {3.0, 3, 6}, {-2.0, 2, 4}};
    QImage img(4, 4, QImage::Format_ARGB32);
    for (const auto& c : cases) {
        // A fresh painter for each row, because scale() multiplies into the transform already set.
        QPainter p(&img);
        p.scale(c.scale, c.scale);
        const QPen n = wire_pen(p, symbol);
        EXPECT_EQ(n.width(), c.normal) << c.scale;
        EXPECT_EQ(wire_pen(p, u"#16A34A"_s).width(), c.energised) << c.scale;
        // A cosmetic pen is not scaled by the painter, so the width already computed in device
        // pixels is not enlarged a second time.
        EXPECT_TRUE(n.isCosmetic());
        EXPECT_EQ(n.capStyle(), Qt::FlatCap);
        EXPECT_EQ(n.style(), Qt::SolidLine);
        EXPECT_EQ(n.color(), symbol);
    }
    QPainter flat(&img);
    // This transform squashes x to nothing, so no usable horizontal scale can be read from it. The
    // live pen then has the width it has at scale 1.
    flat.setTransform(QTransform(0, 0, 0, 1, 0, 0));
    EXPECT_EQ(wire_pen(flat, live).width(), 2);
    EXPECT_TRUE(is_live_color(QColor(u"#16a34a"_s)));
    EXPECT_FALSE(is_live_color(QColor(C_SYMBOL)));
    EXPECT_FALSE(is_live_color(QColor(C_ACCENT)));
}

TEST(LadderGlyph, PaletteIcons)
{
    for (const auto& item : PALETTE_ITEMS) {
        const QIcon icon = make_element_icon(item.kind.toString());
        const QImage img = icon.pixmap(QSize(PALETTE_ICON_W, PALETTE_ICON_H)).toImage();
        ASSERT_EQ(img.size(), QSize(40, 26)) << item.kind.toString().toStdString();
        bool any = false;
        for (int y = 0; y < img.height() && !any; ++y)
            for (int x = 0; x < img.width() && !any; ++x)
                any = inked(img, x, y);
        EXPECT_TRUE(any) << item.kind.toString().toStdString();
    }
    // An unknown kind gives a fully transparent icon of the normal size instead of a null one, so
    // a layout around it keeps its shape.
    const QImage none = make_element_icon(u"NOPE"_s).pixmap(QSize(40, 26)).toImage();
    EXPECT_EQ(none.size(), QSize(40, 26));
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_FALSE(inked(none, x, y));

    const QColor ink(C_PALETTE_INK);
    const QImage xic = make_element_icon(u"XIC"_s).pixmap(QSize(40, 26)).toImage();
    // The same contact drawing rules at 40 × 26: the wire is at 26 / 2 = 13, one pixel thick.
    EXPECT_EQ(xic.pixelColor(2, 13), ink);
    EXPECT_EQ(inked_rows(xic, 2), 1);
    for (int y = 4; y < 21; ++y)
        EXPECT_TRUE(inked(xic, 14, y) && inked(xic, 25, y)) << y;
    const QImage branch = make_element_icon(u"BRANCH"_s).pixmap(QSize(40, 26)).toImage();
    // Two horizontal wires at y 7 and 18 are joined by verticals at x 6 and 33, and the inside
    // stays open.
    EXPECT_TRUE(inked(branch, 20, 7));
    EXPECT_TRUE(inked(branch, 20, 18));
    EXPECT_TRUE(inked(branch, 6, 12));
    EXPECT_TRUE(inked(branch, 33, 12));
    EXPECT_FALSE(inked(branch, 20, 12));
    EXPECT_FALSE(inked(branch, 2, 13));  // no stubs to the edges
    const QImage box = make_element_icon(u"TIMER"_s).pixmap(QSize(40, 26)).toImage();
    EXPECT_TRUE(inked(box, 3, 13));   // left side of the outline at x 3.2
    EXPECT_TRUE(inked(box, 20, 3));   // top at y 3.12
    EXPECT_FALSE(inked(box, 1, 13));
}

TEST(LadderGlyph, SymbolWidgets)
{
    ContactSymbolWidget contact(u"XIO"_s);
    CoilSymbolWidget coil;
    EXPECT_EQ(contact.size(), QSize(34, 22));
    EXPECT_EQ(coil.size(), QSize(34, 22));
    EXPECT_EQ(coil.op(), u"OTE"_s);
    EXPECT_EQ(ContactSymbolWidget().op(), u"XIC"_s);
    const QImage img = render(contact);
    // The widget must paint exactly what the free function draws, so the glyph tests above hold
    // for it as well.
    EXPECT_EQ(img, paint(34, 22, 1, [](QPainter& p) { draw_contact_glyph(p, 34, 22, u"XIO"_s, symbol); }));
    contact.set_live(true);
    EXPECT_EQ(render(contact).pixelColor(16, 6), QColor(C_LIVE_FILL));
}

TEST(LadderGlyph, Furniture)
{
    const QColor accent(C_ACCENT);
    PowerRail wide(5);
    wide.resize(5, 30);
    const QImage rail = render(wide);
    for (int y : {0, 29}) {
        // Of the five columns only the two at the right edge are coloured; the extra width is left
        // as empty space to the left.
        EXPECT_EQ(rail.pixelColor(3, y), accent);
        EXPECT_EQ(rail.pixelColor(4, y), accent);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(rail.pixelColor(x, y).alpha(), 0);
    }
    PowerRail plain;
    EXPECT_EQ(plain.minimumWidth(), 2);
    EXPECT_EQ(plain.maximumWidth(), 2);
    plain.set_color(live);
    plain.resize(2, 10);
    EXPECT_EQ(render(plain).pixelColor(0, 5), live);

    WireArrowWidget arrow;
    arrow.resize(WireArrowWidget::W, 40);
    const QImage a = render(arrow);
    // The wire runs at y 29 although the widget is 40 high, so its position is fixed and not the
    // middle. The full-width wire is expected on the same y, which lets the pieces join up.
    EXPECT_EQ(a.pixelColor(0, 29), symbol);
    EXPECT_EQ(a.pixelColor(12, 29), symbol);
    EXPECT_EQ(inked_rows(a, 5), 1);
    // The arrowhead spreads three pixels above and below the wire at x 15 and has not begun at x
    // 10.
    EXPECT_TRUE(inked(a, 15, 26));
    EXPECT_TRUE(inked(a, 15, 32));
    EXPECT_FALSE(inked(a, 10, 25));
    arrow.set_live(true);
    const QImage al = render(arrow);
    EXPECT_EQ(al.pixelColor(5, 29), live);
    EXPECT_EQ(inked_rows(al, 5), 2);

    OutputsBusRail bus;
    bus.resize(OutputsBusRail::W, 90);
    const QImage b = render(bus);
    // The bus has to reach from the first row to the last, or stacked pieces would show gaps.
    for (int y = 0; y < 90; ++y)
        ASSERT_EQ(b.pixelColor(1, y), symbol) << y;
    EXPECT_FALSE(inked(b, 0, 45));
    EXPECT_FALSE(inked(b, 2, 45));

    // The flag mirrors the marker: false puts the wire at the left with its chevrons after it,
    // true puts the chevrons first and the wire at the right.
    ContinuationMarker out(false);
    ContinuationMarker in(true);
    EXPECT_EQ(out.size(), QSize(24, 22));
    const QImage o = render(out);
    const QImage i = render(in);
    EXPECT_TRUE(inked(o, 2, 11));
    EXPECT_TRUE(inked(o, 12, 11));
    EXPECT_FALSE(inked(o, 23, 11));
    EXPECT_TRUE(inked(o, 14, 8));  // first chevron from (13, 7)
    EXPECT_FALSE(inked(i, 2, 11));
    EXPECT_TRUE(inked(i, 20, 11));
    EXPECT_TRUE(inked(i, 5, 8));  // first chevron from (4, 7)
    EXPECT_FALSE(inked(i, 5, 3));
}

// The wire function paints on a widget from within its paint event, so the test needs a widget to
// call it. `live` can be set without update(), because render() paints afresh each time.
class RailedWidget : public QWidget {
public:
    bool live = false;

protected:
    void paintEvent(QPaintEvent*) override { paint_full_width_rail(this, live); }
};

TEST(LadderGlyph, FullWidthWire)
{
    RailedWidget w;
    w.resize(60, 40);
    const QImage img = render(w);
    for (const int x : {0, 30, 59})
        EXPECT_EQ(img.pixelColor(x, 29), symbol) << x;
    EXPECT_EQ(inked_rows(img, 30), 1);
    w.live = true;
    const QImage on = render(w);
    EXPECT_EQ(on.pixelColor(30, 29), live);
    EXPECT_EQ(inked_rows(on, 30), 2);
}

// Furniture drawn through a painter scaled by 2 (as the Run-mode zoom and a
// high-density display do): same places, a pen of whole device pixels.
TEST(LadderGlyph, FurnitureAtScaleTwo)
{
    // Scales the painter instead of the widget, so the widget still lays itself out in logical
    // units and has to read the scale from its painter.
    const auto render2 = [](QWidget& w) {
        QImage img(w.size() * 2, QImage::Format_ARGB32);
        img.setDevicePixelRatio(1.0);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(2, 2);
        w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    RailedWidget w;
    w.resize(60, 40);
    const QImage img = render2(w);
    // Column 60 is logical x 30, and row 58 is logical y 29.
    EXPECT_EQ(inked_rows(img, 60), 2);
    EXPECT_TRUE(inked(img, 60, 58) || inked(img, 60, 57));
    w.live = true;
    EXPECT_EQ(inked_rows(render2(w), 60), 4);

    OutputsBusRail bus;
    bus.resize(OutputsBusRail::W, 30);
    const QImage b = render2(bus);
    // The bus is vertical, so its thickness is the number of inked columns along one row.
    int cols = 0;
    for (int x = 0; x < b.width(); ++x)
        cols += inked(b, x, 30) ? 1 : 0;
    EXPECT_EQ(cols, 2);

    ContinuationMarker out(false);
    const QImage o = render2(out);
    EXPECT_EQ(inked_rows(o, 4), 2);
    EXPECT_TRUE(inked(o, 4, 22) || inked(o, 4, 21));
}

TEST(LadderGlyph, PayloadTexts)
{
    EXPECT_EQ(palette_payload(u"TIMER"), u"ladder_element:TIMER"_s);
    EXPECT_EQ(element_move_payload(u"outputs"), u"ladder_move_element:outputs"_s);
    EXPECT_EQ(rung_payload(3), u"ladder_rung:3"_s);
    EXPECT_EQ(payload_suffix(u"ladder_element:XIC"_s, MIME_PREFIX), u"XIC"_s);
    // The suffix is returned only when the text starts with the full prefix.
    // "ladder_move_element:" merely contains similar words, so a moved element is not mistaken for
    // a new one from the palette.
    EXPECT_FALSE(payload_suffix(u"ladder_move_element:condition"_s, MIME_PREFIX));
    EXPECT_EQ(rung_payload_position(u"ladder_rung:12"_s), 12);
    // The rest after the prefix must be a whole number. A fraction, an empty rest or another
    // payload's prefix gives no position, not 0, which could pass for a real one.
    EXPECT_FALSE(rung_payload_position(u"ladder_rung:1.5"_s));
    EXPECT_FALSE(rung_payload_position(u"ladder_rung:"_s));
    EXPECT_FALSE(rung_payload_position(u"ladder_element:3"_s));
}

}  // namespace
}  // namespace hmi::widgets::ladder
