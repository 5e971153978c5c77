// What the static graphics widgets draw, read back from offscreen pictures,
// and how the image widget follows values and picks its pictures.
#include "types_fixture.h"

#include "project/graphics_widget_records.h"
#include "support/test_support.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/shape.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

::testing::AssertionResult looks(const QImage& img, QPointF p, const QColor& want, int tolerance = 12)
{
    // The pixel must be nearly opaque as well as near the wanted colour. An alpha of exactly 200
    // fails, so a new shape's translucent fill cannot be checked with this and the tests that use
    // it on a fill raise fill_alpha to 255 first.
    const QColor got = pixel(img, p);
    if (got.alpha() > 200 && near(got, want, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") " << got << " is not near "
                                         << want;
}

::testing::AssertionResult empty_at(const QImage& img, QPointF p)
{
    // Alpha must be exactly 0, so even a faint smoothed edge counts as painted. Probes for bare
    // places therefore have to keep clear of outlines.
    const QColor got = pixel(img, p);
    if (got.alpha() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << p.x() << ", " << p.y() << ") painted " << got;
}

// Base of the fixture tests here: it registers the widget types before a test body runs and hosts
// the widgets on a fake canvas, which also holds the prompts and snapshot count that the browse
// tests read. Widgets from make() go to that canvas, and no test deletes them.
class Graphics : public ::testing::Test {
protected:
    Graphics() { ensure_widget_types(); }

    template <class W>
    W* make()
    {
        return canvas.add(new W);
    }

    FakeCanvas canvas;
};

// The fill and border of a ShapeWidget whose colours were never set. No test here sets them, so a
// change of the widget's defaults fails these tests.
const QColor kFill(0xa8, 0xc4, 0xe8);
const QColor kBorder(0x25, 0x63, 0xab);

TEST_F(Graphics, FlatShapes)
{
    auto* s = make<ShapeWidget>();
    QImage img = shot(s);
    // A new shape: a 2 px border round a translucent fill.
    EXPECT_TRUE(near(pixel(img, {60, 40}), kFill));
    // The colour was compared without its alpha, so the translucency needs its own check.
    EXPECT_EQ(pixel(img, {60, 40}).alpha(), 200);
    EXPECT_TRUE(looks(img, {1, 40}, kBorder));
    EXPECT_TRUE(looks(img, {118, 79}, kBorder));

    // Fill and border have separate alphas: clearing this one must leave the border as it was.
    s->fill_alpha = 0;
    img = shot(s);
    EXPECT_TRUE(empty_at(img, {60, 40}));
    EXPECT_TRUE(looks(img, {1, 40}, kBorder));

    // A full alpha is needed from here on, because looks() rejects anything at 200 or below.
    s->fill_alpha = 255;
    s->shape_type = QStringLiteral("Ellipse");
    img = shot(s);
    EXPECT_TRUE(looks(img, {60, 40}, kFill));
    EXPECT_TRUE(empty_at(img, {4, 4}));

    s->shape_type = QStringLiteral("Triangle");
    img = shot(s);
    EXPECT_TRUE(looks(img, {60, 60}, kFill));
    // Both upper corners bare with a filled point low in the middle means the apex is at the top.
    EXPECT_TRUE(empty_at(img, {10, 10}));
    EXPECT_TRUE(empty_at(img, {110, 10}));

    s->shape_type = QStringLiteral("Line");
    s->line_dir = QStringLiteral("Vertical");
    s->border_width = 0;  // still a 2 px line
    img = shot(s);
    EXPECT_TRUE(looks(img, {60, 40}, kBorder));
    // A horizontal line through the centre would cross this point, so the bare pixel tells the two
    // directions apart.
    EXPECT_TRUE(empty_at(img, {30, 40}));
    s->line_dir = QString();  // bottom-left to top-right
    img = shot(s);
    EXPECT_TRUE(looks(img, {60, 40}, kBorder));
    // The centre lies on the vertical line and on the diagonal alike; only this point, which the
    // vertical line would cover, shows that the direction changed.
    EXPECT_TRUE(empty_at(img, {60, 10}));
    // A line is drawn with the border's colour and alpha, so it vanishes here although the fill
    // alpha is still 255.
    s->border_alpha = 0;
    EXPECT_TRUE(empty_at(shot(s), {60, 40}));

    s->shape_type = QStringLiteral("rectangle");
    img = shot(s);
    // The fill alpha is still 255, so a bare centre means that the lower-case name selected no
    // shape at all. Type names have to match exactly.
    EXPECT_TRUE(empty_at(img, {60, 40}));
    EXPECT_TRUE(empty_at(img, {1, 40}));
}

TEST_F(Graphics, ShadedSolids)
{
    auto* s = make<ShapeWidget>();
    // An opaque fill lets the shaded faces be compared with plain colours, and a border width of 0
    // keeps outlines away from the probes.
    s->fill_alpha = 255;
    s->border_width = 0;
    const QColor fc = kFill;
    struct Probe {
        const char* type;
        QPointF at;
        QColor want;  // invalid: painted at all
    };
    // Each face is a fixed lighter() or darker() step of the fill, which works on the HSV value.
    // The fill's value is 232: darker(140) gives about 165, while lighter(130) would give 301, so
    // Qt caps it at 255 and takes the excess off the saturation, which makes the cube's top paler
    // rather than just brighter.
    const Probe painted[] = {
        {"Cube", {60, 12}, fc.lighter(130)},   {"Cube", {20, 50}, fc.darker(110)},
        {"Cube", {100, 50}, fc.darker(140)},   {"Sphere", {60, 40}, QColor()},
        {"Cylinder", {60, 9}, fc.lighter(120)}, {"Cylinder", {60, 40}, fc.lighter(115)},
        {"Cylinder", {60, 77}, fc.darker(140)}, {"Cone", {60, 72}, fc.darker(140)},
        {"Cone", {60, 40}, fc.lighter(115)},   {"Pyramid", {40, 50}, fc.darker(120)},
        {"Pyramid", {80, 50}, fc.lighter(110)},
    };
    // Points inside the widget but outside each outline. The cone is bare beside its apex, the
    // pyramid in its two lower corners.
    const std::pair<const char*, QPointF> unpainted[] = {
        {"Cube", {3, 77}},  {"Cube", {117, 3}},  {"Sphere", {3, 3}},     {"Cylinder", {3, 3}},
        {"Cone", {10, 10}}, {"Cone", {110, 10}}, {"Pyramid", {3, 77}},   {"Pyramid", {117, 77}},
    };
    for (const Probe& p : painted) {
        s->shape_type = QString::fromLatin1(p.type);
        const QImage img = shot(s);
        // An invalid colour marks a place without one predictable shade, such as the sphere's
        // centre; there only the alpha is checked.
        if (p.want.isValid())
            EXPECT_TRUE(looks(img, p.at, p.want)) << p.type;
        else
            EXPECT_GT(pixel(img, p.at).alpha(), 200) << p.type;
    }
    for (const auto& [type, at] : unpainted) {
        s->shape_type = QString::fromLatin1(type);
        EXPECT_TRUE(empty_at(shot(s), at)) << type;
    }
    // The sphere is lit from the upper left.
    s->shape_type = QStringLiteral("Sphere");
    const QImage img = shot(s);
    EXPECT_GT(pixel(img, {45, 25}).lightness(), pixel(img, {80, 60}).lightness());
}

TEST_F(Graphics, PidSymbolFamilies)
{
    auto* w = make<PIDSymbolWidget>();  // 100 x 100: symbol (4, 2, 92, 78)
    // The symbol's default fill and line colours; the test sets neither.
    const QColor fc(0xdc, 0xe8, 0xf8);
    const QColor line(0x25, 0x63, 0xab);
    struct Probe {
        const char* type;
        QPointF at;
        QColor want;  // invalid: unpainted
    };
    // Most symbols get one point inside and one in the symbol area that must stay bare, so a wrong
    // outline fails even if the fill is right. The darker() entries are inner parts drawn over the
    // plain fill. The last name is no exact symbol name, so nothing is drawn for it.
    const Probe probes[] = {
        {"Centrifugal Pump", {50, 41}, fc.darker(135)},
        {"Centrifugal Pump", {78, 41}, fc},
        {"Centrifugal Pump", {8, 6}, QColor()},
        {"Control Valve", {28, 50}, fc},
        {"Control Valve", {56, 16}, fc},
        {"Control Valve", {8, 6}, QColor()},
        {"Check Valve", {48, 41}, fc.darker(140)},
        {"Check Valve", {50, 14}, fc},
        {"Check Valve", {8, 6}, QColor()},
        {"Relief Valve", {50, 65}, fc},
        {"Relief Valve", {20, 20}, QColor()},
        {"Pressure Regulator", {40, 30}, fc},
        {"Pressure Regulator", {28, 50}, fc},
        {"Pressure Regulator", {40, 23}, line},
        {"Heat Exchanger", {50, 70}, fc},
        {"Compressor", {80, 10}, fc},
        {"Compressor", {9, 5}, QColor()},
        {"Filter / Strainer", {50, 20}, fc},
        {"Filter / Strainer", {50, 77}, QColor()},
        {"Storage Tank", {50, 60}, fc},
        {"Storage Tank", {6, 4}, QColor()},
        {"Pressure Vessel", {50, 41}, fc},
        {"Pressure Vessel", {6, 4}, QColor()},
        {"Mixer / Agitator", {20, 60}, fc},
        {"Mixer / Agitator", {40, 9}, fc.darker(120)},
        {"Mixer / Agitator", {10, 10}, QColor()},
        {"Flange", {12, 41}, line},
        {"Flange", {46, 28}, line},
        {"Flange", {30, 28}, QColor()},
        {"Reducer", {10, 26}, fc},
        {"Reducer", {90, 26}, QColor()},
        {"Pressure Gauge", {50, 10}, fc},
        {"Pressure Gauge", {3, 3}, QColor()},
        {"Instrument Bubble", {50, 90}, fc},  // no label band under a bubble
        {"pump", {50, 41}, QColor()},
    };
    for (const Probe& p : probes) {
        w->symbol_type = QString::fromLatin1(p.type);
        const QImage img = shot(w);
        if (p.want.isValid())
            EXPECT_TRUE(looks(img, p.at, p.want)) << p.type;
        else
            EXPECT_TRUE(empty_at(img, p.at)) << p.type;
    }
    // A value changes nothing.
    w->symbol_type = QStringLiteral("Centrifugal Pump");
    // The pictures are compared whole, so a single pixel that depended on the value would fail.
    const QImage before = shot(w);
    w->set_value(42);
    EXPECT_EQ(shot(w), before);
}

TEST_F(Graphics, PidLabelBandAndBubbleText)
{
    auto* w = make<PIDSymbolWidget>();
    w->widget_label = QStringLiteral("\u2588\u2588\u2588\u2588");  // solid blocks: easy to find
    w->text_color = QStringLiteral("#ff0000");
    QImage img = shot(w);
    bool red = false;
    // The symbol area ends at y 80 (2 + 78), so row 91 lies in the label band below it. The scan
    // stops at the first red pixel, and the loose tolerance of 40 allows for smoothed glyph edges.
    for (int x = 0; x < 100 && !red; ++x)
        red = near(pixel(img, QPointF(x, 91)), QColor(0xff, 0, 0), 40) && pixel(img, QPointF(x, 91)).alpha() > 200;
    EXPECT_TRUE(red) << "the label band shows the label in the text colour";

    // A bubble writes it in the line colour, bold, inside the circle.
    w->symbol_type = QStringLiteral("Level Transmitter");
    w->line_color = QStringLiteral("#00ff00");
    img = shot(w);
    bool green = false;
    for (int x = 0; x < 100 && !green; ++x)
        green = near(pixel(img, QPointF(x, 50)), QColor(0, 0xff, 0), 40);
    EXPECT_TRUE(green);
}

// ------------------------------------------------------------------ image

QByteArray png(const QImage& img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    // The buffer writes straight into bytes and has to be open before the image is saved to it.
    // PNG is lossless, so the decoded picture has the same colours again.
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Left half red, right half blue.
QImage halves(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    return img;
}

QImage solid(const QColor& c)
{
    // The picture is square on purpose: in a 4:3 widget it cannot cover the whole frame unless it
    // is stretched or cropped.
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// A minimal image record; keys left out take the widget's defaults. The probes below are measured
// in its 160 by 120 frame, so changing the size here moves what they hit.
Dict image_record(const QString& data, const QString& mode = QStringLiteral("Fit"))
{
    return Dict{{"type", "ImageWidget"}, {"w", 160}, {"h", 120}, {"image_data", data}, {"scale_mode", mode}};
}

const QColor kRed(0xff, 0, 0);
const QColor kBlue(0, 0, 0xff);
const QColor kGreen(0, 0xff, 0);

TEST_F(Graphics, ImageScaleModes)
{
    auto* w = make<ImageWidget>();
    const QString data = encode_picture(png(halves(400, 100)));
    struct Probe {
        const char* mode;
        QPointF at;
        QColor want;  // invalid: unpainted
    };
    // The picture is 400 by 100. Fit scales it by 160 / 400 = 0.4 to 160 by 40, which fills y 40
    // to 80 and leaves y 20 and y 100 bare. Fill and Stretch reach the edges, so their probes at y
    // 2 and y 5 are painted. The red and blue halves meet at x 80 when the picture is centred.
    // Tile leaves y 20 bare here too, so a picture wider than the widget is not simply repeated
    // over the frame.
    const Probe probes[] = {
        {"Fit", {40, 60}, kRed},       {"Fit", {120, 60}, kBlue},    {"Fit", {80, 20}, QColor()},
        {"Fit", {80, 100}, QColor()},  {"Fill", {20, 60}, kRed},     {"Fill", {140, 60}, kBlue},
        {"Fill", {60, 2}, kRed},       {"Stretch", {10, 5}, kRed},   {"Stretch", {150, 115}, kBlue},
        {"Center", {60, 60}, kRed},    {"Center", {100, 60}, kBlue}, {"Center", {60, 5}, QColor()},
        {"Tile", {40, 60}, kRed},      {"Tile", {80, 20}, QColor()},
    };
    for (const Probe& p : probes) {
        w->from_dict(image_record(data, QString::fromLatin1(p.mode)));
        const QImage img = shot(w);
        if (p.want.isValid())
            EXPECT_TRUE(looks(img, p.at, p.want, 40)) << p.mode;
        else
            EXPECT_TRUE(empty_at(img, p.at)) << p.mode;
    }
}

// A GIF made elsewhere decodes through Qt's plugins, line breaks and all.
TEST_F(Graphics, ImageFromCommittedGifWithLineBreaks)
{
    const QByteArray gif = hmi::test::read_file(hmi::test::data_path(QStringLiteral("widgets/red_dot.gif")));
    ASSERT_FALSE(gif.isEmpty());
    QString data = encode_picture(gif);
    // The break lands inside the encoded text. Decoding has to skip it, yet saving has to keep it:
    // the last check compares with this text, not with a fresh encoding of the picture.
    data.insert(12, QStringLiteral("\n"));
    auto* w = make<ImageWidget>();
    w->from_dict(image_record(data, QStringLiteral("Stretch")));
    ASSERT_FALSE(w->pixmap().isNull());
    EXPECT_TRUE(looks(shot(w), {80, 60}, kRed));
    EXPECT_EQ(w->to_dict().get(u"image_data"), Value(data));
}

bool shows_placeholder(const QImage& img)
{
    // The dashed frame runs down the left edge at x 1.
    for (int y = 0; y < img.height(); ++y) {
        // One hit is enough, and one is all that can be asked of a single row, since the gaps
        // between the dashes leave other rows unpainted.
        if (near(pixel(img, QPointF(1, y)), QColor(0xa0, 0xaa, 0xbb), 8) && pixel(img, QPointF(1, y)).alpha() > 0)
            return true;
    }
    return false;
}

TEST_F(Graphics, ImagePlaceholderForNoPictureBadBytesAndCorruptText)
{
    auto* w = make<ImageWidget>();
    EXPECT_TRUE(shows_placeholder(shot(w)));
    // The hint is the designer's: Run mode shows nothing there.
    w->set_edit_mode(false);
    const QImage running = shot(w);
    EXPECT_FALSE(shows_placeholder(running));
    // Every pixel is checked, and the assertion ends the test at the first painted one instead of
    // reporting thousands.
    for (int y = 0; y < running.height(); ++y)
        for (int x = 0; x < running.width(); ++x)
            ASSERT_TRUE(empty_at(running, QPointF(x, y))) << x << ',' << y;
    // The checks below look for the placeholder, which is drawn only in Edit mode.
    w->set_edit_mode(true);

    // This text is good base64, but the bytes in it are no picture, so the failure comes one step
    // later than with the corrupt text below.
    w->from_dict(image_record(encode_picture("not a picture")));
    EXPECT_TRUE(w->_active_pixmap().isNull());
    EXPECT_TRUE(shows_placeholder(shot(w)));

    // Text that is no base64 loads, shows the placeholder, is saved back as
    // it stands and is decoded (and logged) once.
    const QString corrupt = QStringLiteral("@@not base64\u00e9@@");
    // The widget has already decoded a picture text above, so only the difference from this count
    // matters.
    const int decodes = w->decode_count();
    w->from_dict(image_record(corrupt));
    EXPECT_TRUE(shows_placeholder(shot(w)));
    EXPECT_EQ(w->to_dict().get(u"image_data"), Value(corrupt));
    // The second load brings the same text and must not decode it again: two loads raise the count
    // by one.
    w->from_dict(w->to_dict());
    EXPECT_EQ(w->decode_count(), decodes + 1);
}

// Adds one Run mode image bound to the tag Sel, with a blue base picture and three states, and
// counts its paint events.
class ImageStates : public Graphics {
protected:
    ImageStates()
    {
        w = make<ImageWidget>();
        Dict rec = image_record(encode_picture(png(solid(Qt::blue))), QStringLiteral("Stretch"));
        rec.set(QStringLiteral("tag_name"), QStringLiteral("Sel"));
        // Two states share the trigger "2" and the first has no picture, so a value of 2 has to
        // pass it over and show green. The last trigger is a number where the others are texts,
        // which covers both kinds in matching and in saving.
        rec.set(QStringLiteral("states"),
                List{Dict{{"trigger", "2"}, {"image_data", ""}, {"image_name", ""}},
                     Dict{{"trigger", "2"}, {"image_data", encode_picture(png(solid(Qt::green)))}},
                     Dict{{"trigger", 1}, {"image_data", encode_picture(png(solid(Qt::red)))}}});
        w->from_dict(rec);
        w->set_edit_mode(false);
        // The counter is destroyed before the canvas in the base class. That is harmless, as Qt
        // drops a destroyed object from the event filters it was installed in.
        w->installEventFilter(&paints);
    }

    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            // Returning false passes the event on; true would swallow the paint and leave the
            // widget undrawn.
            return false;
        }
    } paints;

    QColor centre() { return pixel(shot(w), {80, 60}); }

    ImageWidget* w = nullptr;
};

TEST_F(ImageStates, FirstMatchingStateWithAPictureWins)
{
    EXPECT_TRUE(near(centre(), kBlue));  // no value yet: the base picture
    // Values and triggers match as numbers across kinds: the text "2.0" matches "2", and true
    // matches 1. Values that match no trigger, "nan" and the empty text among them, fall back to
    // the base picture.
    const std::pair<Value, QColor> cases[] = {
        {2, kGreen},   {"2.0", kGreen}, {1, kRed},   {"1.0", kRed}, {true, kRed},
        {3, kBlue},    {"nan", kBlue},  {"", kBlue},
    };
    for (const auto& [value, colour] : cases) {
        w->receive_tag(QStringLiteral("Sel"), value);
        EXPECT_TRUE(near(centre(), colour)) << value;
    }
    // Clearing the base picture leaves the states.
    w->clear_image();
    // Only the base picture is gone: 1 still finds its state, while 3 has nothing left to fall
    // back on.
    w->set_value(1);
    EXPECT_TRUE(near(centre(), kRed));
    w->set_value(3);
    EXPECT_TRUE(w->_active_pixmap().isNull());
    EXPECT_FALSE(shows_placeholder(shot(w)));  // Run mode: no designer's hint
}

TEST_F(ImageStates, ValueRepaintsOnlyWhenThePictureChanges)
{
    // Paints still pending from the setup are delivered first, so that they are not counted
    // against the values below.
    QCoreApplication::processEvents();
    const int start = paints.count;
    w->set_value(3);  // still the base picture
    w->set_value(4);
    // A repaint is only queued when it is requested, so the events must run before an unchanged
    // count proves that none was.
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, start);
    w->set_value(1);
    ASSERT_TRUE(hmi::test::wait_until([&] { return paints.count > start; }, hmi::test::HANG_GUARD));
    // Decoding happened at load only.
    EXPECT_EQ(w->decode_count(), 3);
}

TEST_F(ImageStates, AddRemoveAndClearKeepTheOthers)
{
    // With three states the valid indexes are 0 to 2. An index below or just past them is ignored.
    w->remove_state(-1);
    w->remove_state(3);
    ASSERT_EQ(w->states.size(), 3u);
    w->remove_state(0);
    ASSERT_EQ(w->states.size(), 2u);
    EXPECT_EQ(w->states[0].trigger, Value("2"));
    EXPECT_EQ(w->states[1].trigger, Value(1));
    w->set_value(1);
    EXPECT_TRUE(near(centre(), kRed));  // the pictures moved with their states
    w->add_state();
    // A new state's trigger is its own index as text. Two states were left, so it gets "2", even
    // though another state already has that trigger.
    EXPECT_EQ(w->states.back().trigger, Value("2"));
    EXPECT_TRUE(w->state_pixmap(2).isNull());
    // Only the picture is cleared; the state and its trigger stay. The value is still 1, so the
    // image falls back to the blue base at once.
    w->clear_state_image(1);
    EXPECT_TRUE(near(centre(), kBlue));
    EXPECT_EQ(w->to_dict().get(u"states").as_list()[1].as_dict().get(u"trigger"), Value(1));
}

TEST_F(Graphics, BrowseThroughTheCanvasPrompter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pump.png"));
    ASSERT_TRUE(hmi::test::write_file(file, png(solid(Qt::red))));
    auto* w = make<ImageWidget>();
    w->add_state();

    // Each answer is set before the call that asks for it. A cancelled choice must leave no
    // snapshot, as nothing was changed.
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    w->browse_image();
    EXPECT_EQ(canvas.snapshots, 0);
    ASSERT_EQ(canvas.prompts.calls().size(), 1u);
    EXPECT_EQ(canvas.prompts.calls()[0].title, QStringLiteral("Select Image"));
    EXPECT_EQ(canvas.prompts.calls()[0].filter, IMAGE_FILTER.toString());

    canvas.prompts.answer(file);
    w->browse_image();
    EXPECT_EQ(w->image_name, Value("pump.png"));
    EXPECT_FALSE(w->pixmap().isNull());
    EXPECT_EQ(canvas.snapshots, 1);

    // A file that cannot be read is reported and changes nothing.
    canvas.prompts.answer(dir.filePath(QStringLiteral("missing.png")));
    w->browse_image();
    // This path exists but cannot be read as a file, so it fails in another way than the missing
    // one.
    canvas.prompts.answer(dir.path());  // a folder
    w->browse_state_image(0);
    EXPECT_EQ(w->image_name, Value("pump.png"));
    EXPECT_EQ(w->states[0].image_name, Value(QString()));
    EXPECT_EQ(canvas.snapshots, 1);
    // The cancelled and the successful choice asked once each. The two failed ones asked and then
    // warned, which makes 1 + 1 + 2 + 2 = 6, with the warnings at indexes 3 and 5.
    ASSERT_EQ(canvas.prompts.calls().size(), 6u);
    EXPECT_EQ(canvas.prompts.calls()[3].kind, PromptKind::Warning);
    EXPECT_EQ(canvas.prompts.calls()[5].kind, PromptKind::Warning);

    canvas.prompts.answer(file);
    w->browse_state_image(0);
    EXPECT_EQ(w->states[0].image_name, Value("pump.png"));
    EXPECT_EQ(canvas.snapshots, 2);
    EXPECT_TRUE(canvas.prompts.mismatches().isEmpty());
}

TEST_F(Graphics, ImageDoubleClickBrowsesAwayFromHandles)
{
    auto* w = make<ImageWidget>();
    int tag_browse = 0;
    QObject::connect(w, &HMIWidget::tag_browse_requested, [&] { ++tag_browse; });
    // The event is built by hand and sent directly to the widget, so its position and button are
    // exactly those given.
    const auto dbl = [&](QPoint at, Qt::MouseButton b) {
        QMouseEvent ev(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ev);
    };
    // The first two points are taken by the handles near the corner and the top centre, and the
    // third uses the wrong button. None may open a prompt, so no answer is set for them.
    dbl({2, 2}, Qt::LeftButton);
    dbl({80, 14}, Qt::LeftButton);
    dbl({80, 60}, Qt::RightButton);
    EXPECT_TRUE(canvas.prompts.calls().empty());
    canvas.prompts.answer(RecordingPrompter::Cancel{});
    dbl({80, 60}, Qt::LeftButton);
    EXPECT_EQ(canvas.prompts.calls().size(), 1u);
    w->set_edit_mode(false);
    dbl({80, 60}, Qt::LeftButton);
    EXPECT_EQ(canvas.prompts.calls().size(), 1u);
    // Double-clicking an image chooses a picture; it must not ask for a tag as well.
    EXPECT_EQ(tag_browse, 0);
}

}  // namespace
}  // namespace hmi::widgets::test

namespace hmi::widgets::test {
namespace {

// An image whose picture covers it with opaque pixels is painted without
// the canvas behind it; once the picture shown leaves part of the widget
// bare (another aspect, a new size) or lets it show through, the canvas is
// painted there again. Read back from the window's own pixels, where a
// part left unpainted would keep the picture before.
TEST(ImageOnCanvas, TheCanvasIsLeftUnpaintedOnlyWhileAnOpaquePictureCoversTheWidget)
{
    ensure_widget_types();
    const auto picture = [](const QColor& c) {
        QImage img(40, 30, QImage::Format_ARGB32);
        img.fill(c);
        return encode_picture(png(img));
    };
    Canvas canvas;
    canvas.resize(300, 200);
    // Without the zones the bare canvas is plain white at the probed edge, which the steps below
    // rely on.
    canvas.show_zones = false;
    auto* w = new ImageWidget;
    Dict rec = image_record(picture(Qt::green));
    rec.set(QStringLiteral("states"),
            List{Dict{{"trigger", 1}, {"image_data", encode_picture(png(solid(Qt::blue)))}},
                 Dict{{"trigger", 2}, {"image_data", picture(QColor(255, 0, 0, 128))}}});
    w->from_dict(rec);
    canvas.add_widget(w, QPoint(20, 20));
    canvas.set_edit_mode(false);
    canvas.show();
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    w->installEventFilter(&counter);
    // The window's pixel at the widget's left edge, once the widget has
    // painted again.
    const auto edge = [&] {
        // A change only schedules the repaint, so the count read here is still the one before it.
        // Call this after the change and before any events run, or the wait may miss the paint.
        const int before = paints;
        EXPECT_TRUE(hmi::test::wait_until([&] { return paints > before; }, hmi::test::HANG_GUARD));
        const QImage shown = canvas.screen()->grabWindow(canvas.winId()).toImage();
        // Where the picture does not cover the widget it leaves a band 20 px wide on the left, and
        // x 5 lies well inside it.
        return pixel(shown, {double(w->x() + 5), double(w->y() + 60)});
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool opaque;
        QColor edge;
    };
    const QColor white(Qt::white);
    // The 40 by 30 picture fits 160 by 120 exactly. The square one becomes 120 by 120 and leaves
    // 20 px on each side; at a width of 200 the 4:3 picture leaves the same. Red at alpha 128 over
    // white gives 255 * (1 - 128 / 255) = 127 for green and blue. The value 0 matches no trigger
    // and brings the base back.
    const std::vector<Step> steps = {
        {"a 4:3 picture in a 4:3 widget", [&] { w->update(); }, true, kGreen},
        {"a square picture", [&] { w->set_value(1); }, false, white},
        {"a half transparent picture", [&] { w->set_value(2); }, false, QColor(255, 127, 127)},
        {"the 4:3 picture again", [&] { w->set_value(0); }, true, kGreen},
        {"a wider widget", [&] { w->resize(200, 120); }, false, white},
        {"stretched", [&] {
             // The record is taken from the widget itself, so the width of 200 stays and only the
             // scale mode changes.
             Dict d = w->to_dict();
             d.set(QStringLiteral("scale_mode"), QStringLiteral("Stretch"));
             w->from_dict(d);
         }, true, kGreen},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // This is checked before any repaint, so the change itself has to update the attribute.
        // With it set, Qt does not paint the canvas behind the widget, and a stale true would
        // leave old pixels in the bare part.
        EXPECT_EQ(w->paints_opaquely(), step.opaque);
        EXPECT_EQ(w->testAttribute(Qt::WA_OpaquePaintEvent), step.opaque);
        EXPECT_TRUE(near(edge(), step.edge, 2));
    }
}

// The designer's round: a pump, a shape and an image with pictures for two
// states of a tag, saved to a file and opened again; in Run mode the image
// follows the tag.
TEST(GraphicsDesigner, SavedScreenReopensAndTheImageFollowsItsTag)
{
    ensure_widget_types();
    QTemporaryDir dir;
    const QString off = dir.filePath(QStringLiteral("off.png"));
    const QString on = dir.filePath(QStringLiteral("on.png"));
    ASSERT_TRUE(hmi::test::write_file(off, png(solid(Qt::red))));
    ASSERT_TRUE(hmi::test::write_file(on, png(solid(Qt::green))));
    // Declared ahead of both canvases, which keep a pointer to it, so it outlives them.
    RecordingPrompter prompts;
    const QString file = dir.filePath(QStringLiteral("screen.json"));
    {
        // The block destroys the first canvas before the file is opened, so only the file carries
        // the screen over.
        Canvas canvas;
        canvas.set_prompter(&prompts);
        canvas.resize(800, 600);
        canvas.show();
        // create_widget returns a unique_ptr; release() hands the widget over to the canvas.
        canvas.add_widget(create_widget(u"PIDSymbolWidget").release(), QPoint(10, 10));
        canvas.add_widget(create_widget(u"ShapeWidget").release(), QPoint(200, 10));
        auto* image = static_cast<ImageWidget*>(create_widget(u"ImageWidget").release());
        canvas.add_widget(image, QPoint(400, 10));
        image->tag_name = QStringLiteral("Valve.State");
        // The two new states get the triggers "0" and "1", so the first shows off.png and the
        // second on.png without setting a trigger.
        image->add_state();
        image->add_state();
        prompts.answer(off);
        image->browse_state_image(0);
        prompts.answer(on);
        image->browse_state_image(1);
        canvas.save_to_file(file);
    }
    Canvas canvas;
    canvas.set_prompter(&prompts);
    canvas.resize(800, 600);
    canvas.load_from_file(file);
    canvas.show();
    // The widgets are found again by type, so the test does not depend on the order in which they
    // were loaded.
    const QList<HMIWidget*> widgets = canvas.findChildren<HMIWidget*>();
    QStringList types;
    ImageWidget* image = nullptr;
    for (HMIWidget* w : widgets) {
        types << w->typeName();
        if (auto* i = qobject_cast<ImageWidget*>(w))
            image = i;
    }
    EXPECT_TRUE(types.contains(QStringLiteral("PIDSymbolWidget")));
    EXPECT_TRUE(types.contains(QStringLiteral("ShapeWidget")));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->states[1].image_name, Value("on.png"));

    canvas.set_edit_mode(false);
    canvas.update_tag(QStringLiteral("Valve.State"), 1);
    EXPECT_TRUE(near(pixel(shot(image), {80, 60}), kGreen));
    canvas.update_tag(QStringLiteral("Valve.State"), 0);
    EXPECT_TRUE(near(pixel(shot(image), {80, 60}), kRed));
    // No state has the trigger 7 and the image has no base picture, so there is nothing to show.
    canvas.update_tag(QStringLiteral("Valve.State"), 7);
    EXPECT_TRUE(image->_active_pixmap().isNull());
}

}  // namespace
}  // namespace hmi::widgets::test
