// Pictures drawn from project records on throwaway canvases, offscreen, and
// written as PNG files.
#include "features/screen_pictures/ui/screen_pictures.h"

#include "support/test_support.h"
#include "widgets/sequence/step_card_widget.h"
#include "widgets/types/widget_types.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

// A framed label with a strong colour, so that drawing it changes pixels even where its caption
// shows no text.
Dict label(int x, int y, const QString& caption, Dict extra = {})
{
    Dict d{{QStringLiteral("type"), QStringLiteral("StaticLabel")},
           {QStringLiteral("x"), x},
           {QStringLiteral("y"), y},
           {QStringLiteral("w"), 160},
           {QStringLiteral("h"), 60},
           {QStringLiteral("label"), caption},
           {QStringLiteral("show_frame"), true},
           {QStringLiteral("color_default"), QStringLiteral("#d02020")}};
    // Applied last, so a key in extra replaces the default of the same name.
    d.update(extra);
    return d;
}

// All screens share the id 1; what tells their pictures apart is the name. A null master_id means
// the screen has no master.
Dict screen(const QString& name, List widgets, Value master_id = Value())
{
    return Dict{{QStringLiteral("screen_id"), 1},
                {QStringLiteral("name"), name},
                {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), widgets}}},
                {QStringLiteral("master_id"), master_id}};
}

// The initial value is mostly given as text, so the conversion to a number or boolean is part of
// what these pictures test.
Dict tag(const QString& name, const QString& type, const Value& initial)
{
    return Dict{{QStringLiteral("name"), name},
                {QStringLiteral("data_type"), type},
                {QStringLiteral("initial_value"), initial}};
}

// Scaling needs both last arguments: a scale without sizing changes nothing, as the grid test
// shows.
Dict grid(int cols, int rows, int zone_w, int zone_h, bool sizing = false, double scale = 1.0)
{
    return Dict{{QStringLiteral("zone_cols"), cols},       {QStringLiteral("zone_rows"), rows},
                {QStringLiteral("zone_w"), zone_w},         {QStringLiteral("zone_h"), zone_h},
                {QStringLiteral("auto_display_sizing"), sizing}, {QStringLiteral("manual_scale"), scale}};
}

class ScreenPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records name their widgets by a type text such as "StaticLabel", so the types are
        // registered before anything is drawn. This runs again for each test.
        widgets::register_widget_types();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a folder
        // that could not be made.
        ASSERT_TRUE(dir_.isValid());
    }
    // The throwaway canvases go when control returns to an event loop.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Renders one screen without going through files. The master is handed over directly here,
    // whereas export_pictures looks it up by its id.
    QImage draw(const Dict& s, const std::optional<Dict>& master = std::nullopt, const Dict& g = Dict(),
                const List& tags = List())
    {
        QImage image = render_screen(s, master, g, tags);
        // Destroys the canvas of this drawing at once, so a test that draws many screens does not
        // pile them up until TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // QImage treats pictures of different formats as unequal. One common format lets a drawn
        // picture be compared with another, or with one read back from a PNG.
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    QString folder() const { return dir_.filePath(QStringLiteral("Manual Pictures")); }

    QTemporaryDir dir_;
};

TEST_F(ScreenPicturesTest, ScreensAreWrittenInOrderUnderTheirSafeNames)
{
    // The names are chosen to collide: "Main" with "main", and the fourth screen with the name
    // that the sequence's diagram would take.
    const List screens{screen(QStringLiteral("Main"), List{label(60, 40, QStringLiteral("A"))}),
                       screen(QStringLiteral("main"), List()), screen(QStringLiteral("Line 1/2: Fill?"), List()),
                       screen(QStringLiteral("Sequence - Auto_Cycle"), List())};
    const Dict steps{{QStringLiteral("name"), QStringLiteral("Auto_Cycle")},
                     {QStringLiteral("steps"), List{Dict{{QStringLiteral("step"), 1}}}}};
    // A sequence without steps is passed over: it is neither drawn nor counted as not drawn.
    const Dict no_steps{{QStringLiteral("name"), QStringLiteral("Idle")}, {QStringLiteral("steps"), List()}};
    const List sequences{no_steps, steps};

    // Without a sequence renderer the sequences are only counted.
    PictureExport first = export_pictures(screens, List(), Dict(), List(), sequences, folder());
    EXPECT_EQ(first.written, (QStringList{"Main.png", "main_2.png", "Line 1-2- Fill-.png",
                                          "Sequence - Auto_Cycle.png"}));
    // Two sequences went in, but only the one with steps counts.
    EXPECT_EQ(first.sequences_not_drawn, 1);
    // The default grid: 40 + 21 x 35 by 26 + 17 x 25.
    const QImage main(QDir(folder()).filePath(QStringLiteral("Main.png")));
    EXPECT_EQ(main.size(), QSize(775, 451));

    // A second export replaces the pictures and leaves other files; a
    // sequence renderer gets a copy of each sequence that has steps.
    ASSERT_TRUE(write_file(QDir(folder()).filePath(QStringLiteral("notes.txt")), "kept"));
    List drawn;
    PictureContext context;
    context.render_sequence = [&drawn](const Dict& sequence) {
        drawn.append(sequence);
        // The size and colour do not matter; the exporter only needs an image it can save.
        QImage image(30, 20, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return image;
    };
    PictureExport second = export_pictures(screens, List(), Dict(), List(), sequences, folder(), context);
    // Four screens and the one sequence that has steps.
    EXPECT_EQ(second.written.size(), 5);
    // The fourth screen already holds "Sequence - Auto_Cycle", and the screens are written first,
    // so the diagram is the one that gets the suffix.
    EXPECT_EQ(second.written.last(), QStringLiteral("Sequence - Auto_Cycle_2.png"));
    EXPECT_EQ(second.sequences_not_drawn, 0);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawn[0], Value(steps));
    // Equal in content but another object, so a renderer that changes its argument cannot reach
    // the project's record.
    EXPECT_FALSE(drawn[0].as_dict().same_object(steps));
    // Five pictures and notes.txt. A second run that numbered its files after those of the first
    // would leave more.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 6);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("notes.txt"))));

    // Nothing to draw: the folder is still made.
    const QString empty = dir_.filePath(QStringLiteral("a/b/Manual Pictures"));
    // The parents "a" and "b" do not exist either, so the whole path is created, although the only
    // sequence has no steps.
    EXPECT_TRUE(export_pictures(List(), List(), Dict(), List(), List{no_steps}, empty).written.isEmpty());
    EXPECT_TRUE(QFileInfo(empty).isDir());
}

TEST_F(ScreenPicturesTest, WriteFailuresEndTheRunAndKeepTheEarlierPictures)
{
    // The folder is a file.
    ASSERT_TRUE(write_file(folder(), "x"));
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        export_pictures(List{screen(QStringLiteral("A"), List())}, List(), Dict(), List(), List(), folder());
        // Reached only if the export returns normally, which must fail the test.
        ADD_FAILURE() << "no error";
    } catch (const PictureIoError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(folder())) << e.what();
    }
    // The file has to go, or the folder needed for the second half could not be made.
    ASSERT_TRUE(QFile::remove(folder()));

    // The second picture's name is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(QDir(folder()).filePath(QStringLiteral("B.png"))));
    const List screens{screen(QStringLiteral("A"), List()), screen(QStringLiteral("B"), List()),
                       screen(QStringLiteral("C"), List())};
    try {
        export_pictures(screens, List(), Dict(), List(), List(), folder());
        ADD_FAILURE() << "no error";
    } catch (const PictureIoError& e) {
        // The message carries the picture's file name alone, without the folder.
        EXPECT_STREQ(e.what(), "Could not write B.png");
    }
    // Pictures are written in the order of the screens: A was finished before B failed and stays,
    // and C was not reached.
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("A.png"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("C.png"))));
}

TEST_F(ScreenPicturesTest, TheProjectGridAndItsDisplayScaleGiveThePictureSize)
{
    // The screen's own grid is 5 columns of 30, which gives 40 + 150 = 190 and is raised to the
    // least width of 600. Its scale of 3.0 has no effect although its sizing is on.
    Dict s = screen(QStringLiteral("S"), List());
    // The screen's own grid and scale give way to the project's.
    s.get(u"canvas").as_dict().update(grid(5, 25, 30, 20, true, 3.0));
    // Its own grid without a project grid (never scaled), at least 600 wide.
    EXPECT_EQ(draw(s).size(), QSize(600, 26 + 25 * 20));
    // 30 columns of 40 and 20 rows of 30 are 1200 by 600, plus the fixed 40 and 26.
    EXPECT_EQ(draw(s, std::nullopt, grid(30, 20, 40, 30)).size(), QSize(40 + 1200, 26 + 600));
    // A key the project grid lacks comes from the screen.
    Dict partial = grid(30, 20, 40, 30);
    partial.remove(u"zone_rows");
    // The 25 rows come from the screen and the zone height of 30 from the project: 26 + 750 = 776.
    EXPECT_EQ(draw(s, std::nullopt, partial).size(), QSize(1240, 26 + 25 * 30));
    // Scaled at launch: drawn at that zoom; the scale alone changes nothing.
    EXPECT_EQ(draw(s, std::nullopt, grid(30, 20, 40, 30, true, 1.5)).size(), QSize(40 + 1800, 26 + 900));
    // With sizing on, only the zones grow, from 1200 to 1800 and from 600 to 900, while the 40 and
    // 26 stay. With sizing off the factor is ignored.
    EXPECT_EQ(draw(s, std::nullopt, grid(30, 20, 40, 30, false, 1.5)).size(), QSize(1240, 626));
}

TEST_F(ScreenPicturesTest, MasterInitialValuesAndDesignTextsShowAsInRunMode)
{
    // The reference for "nothing drawn": a picture equal to this one shows no trace of a widget.
    const QImage blank = draw(screen(QStringLiteral("S"), List()));
    // The position stays the same for all these labels, so two pictures can differ only in the
    // text shown.
    const auto bound = [](const QString& caption) {
        return label(100, 100, caption, Dict{{QStringLiteral("tag_name"), QStringLiteral("Level")}});
    };

    // The master template's widgets are drawn; an id no master carries draws none.
    const Dict master{{QStringLiteral("master_id"), 3},
                      {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List{label(300, 200, "M")}}}}};
    const QImage with_master = draw(screen(QStringLiteral("S"), List(), 3), master);
    EXPECT_NE(with_master, blank);
    PictureExport none = export_pictures(List{screen(QStringLiteral("S"), List(), 9)}, List{master}, Dict(), List(),
                                         List(), folder());
    // PNG keeps the pixels exactly, so the file read back can be compared pixel by pixel with a
    // direct drawing.
    EXPECT_EQ(QImage(QDir(folder()).filePath(none.written[0])).convertToFormat(QImage::Format_ARGB32), blank);
    // Both exports write the same file name into the same folder, so the first picture had to be
    // read before this call replaces it.
    PictureExport found = export_pictures(List{screen(QStringLiteral("S"), List(), 3)}, List{master}, Dict(), List(),
                                          List(), folder());
    EXPECT_EQ(QImage(QDir(folder()).filePath(found.written[0])).convertToFormat(QImage::Format_ARGB32),
              with_master);

    // A tag-bound label still captioned "Label" shows no text; any other
    // caption, or a value, shows.
    const QImage empty_caption = draw(screen(QStringLiteral("S"), List{bound(QString())}));
    // Compared with a label whose caption is empty, not with the blank screen, because the frame
    // is drawn in either case.
    EXPECT_EQ(draw(screen(QStringLiteral("S"), List{bound(QStringLiteral("Label"))})), empty_caption);
    EXPECT_NE(draw(screen(QStringLiteral("S"), List{bound(QStringLiteral("Tank"))})), empty_caption);
    // The value is stored as the text "42" on an INT tag, so it also passes through the conversion
    // of initial values.
    const List level{tag(QStringLiteral("Level"), QStringLiteral("INT"), QStringLiteral("42"))};
    const QImage valued = draw(screen(QStringLiteral("S"), List{bound(QStringLiteral("Label"))}), std::nullopt,
                               Dict(), level);
    EXPECT_NE(valued, empty_caption);
    // Only tags the screen uses are delivered, and only those with a value.
    EXPECT_EQ(draw(screen(QStringLiteral("S"), List{bound(QStringLiteral("Label"))}), std::nullopt, Dict(),
                   List{tag(QStringLiteral("Other"), QStringLiteral("INT"), QStringLiteral("42")),
                        tag(QStringLiteral("Level"), QStringLiteral("INT"), QString())}),
              empty_caption);

    // An image widget without a picture to show is absent, not a "No Image"
    // hint; one with a picture shows.
    const Dict no_picture{{QStringLiteral("type"), QStringLiteral("ImageWidget")},
                          {QStringLiteral("x"), 100},
                          {QStringLiteral("y"), 100}};
    // This check has to stay ahead of the one with a picture, which changes the same record.
    EXPECT_EQ(draw(screen(QStringLiteral("S"), List{no_picture})), blank);
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    // The buffer has to be open for writing before save can put the PNG into the byte array.
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    // Copying a Dict shares its record, so the set below reaches no_picture as well.
    Dict with_picture = no_picture;
    with_picture.set(QStringLiteral("image_data"), QString::fromLatin1(png.toBase64()));
    // The record gives no width or height, so the widget's default size has to cover this pixel.
    EXPECT_EQ(draw(screen(QStringLiteral("S"), List{with_picture})).pixelColor(150, 150), QColor(Qt::red));

    // A widget whose visibility tag's initial value hides it is absent.
    const Dict shown_by =
        label(100, 100, QStringLiteral("V"), Dict{{QStringLiteral("visibility_tag"), QStringLiteral("Show")}});
    // The text "FALSE" becomes the boolean false, and the picture then equals the blank one: the
    // frame is gone too, not just the caption.
    EXPECT_EQ(draw(screen(QStringLiteral("S"), List{shown_by}), std::nullopt, Dict(),
                   List{tag(QStringLiteral("Show"), QStringLiteral("BOOL"), QStringLiteral("FALSE"))}),
              blank);
    // "1" on a BOOL becomes the number 1.0, which has to count as shown just like true.
    EXPECT_NE(draw(screen(QStringLiteral("S"), List{shown_by}), std::nullopt, Dict(),
                   List{tag(QStringLiteral("Show"), QStringLiteral("BOOL"), QStringLiteral("1"))}),
              blank);
}

TEST_F(ScreenPicturesTest, ACropCountsDevicePixels)
{
    // At a ratio of 1.5 these 300 by 150 device pixels are 200 by 100 logical ones, the unit in
    // which the crop rectangle is given.
    QImage image(300, 150, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setDevicePixelRatio(1.5);
    // 10.5 and 2.5 round to 10 and 2; 33 x 1.5 = 49.5 to 50; 7 x 1.5 = 10.5 to 10.
    const QImage cropped = crop_picture(image, QRect(7, 33, 7, 33));
    // Halves go to the even neighbour. Rounding them up would make the width 11, since 7 x 1.5 is
    // 10.5.
    EXPECT_EQ(cropped.size(), QSize(10, 50));
    // The full logical area gives back all the device pixels.
    EXPECT_EQ(crop_picture(image, QRect(0, 0, 200, 100)).size(), QSize(300, 150));
}

}  // namespace
}  // namespace hmi::test

namespace hmi::test {
namespace {

// Each step gets one transition without terms. A null target leaves it leading nowhere, as on the
// last step of the sequence below.
Dict card_step(std::int64_t n, int x, int y, const QString& name, const Value& target = Value())
{
    return Dict{{QStringLiteral("step_number"), n},
                {QStringLiteral("name"), name},
                {QStringLiteral("canvas_x"), x},
                {QStringLiteral("canvas_y"), y},
                {QStringLiteral("transitions"),
                 List{Dict{{QStringLiteral("terms"), List()}, {QStringLiteral("target_step"), target}}}}};
}

// A sequence picture is the read-only canvas at 100%, cropped to the cards
// and handles plus the margin, and it leaves the record alone.
TEST_F(ScreenPicturesTest, SequencePicturesAreTheCanvasCroppedToItsDiagram)
{
    // The second card holds a name too long for it, so the crop also has to come out right where
    // the text must be fitted.
    const Dict sequence{
        {QStringLiteral("name"), QStringLiteral("Fill")},
        {QStringLiteral("steps"),
         List{card_step(10, 100, 60, QStringLiteral("Start"), 20),
              card_step(20, 400, 260, QStringLiteral("A very long step name that cannot fit on a card"))}}};
    // A plain copy would share the record and change along with it, so the comparison after the
    // drawing needs a deep one.
    const Dict before = sequence.deep_copy();
    const QImage picture = render_sequence(sequence).convertToFormat(QImage::Format_ARGB32);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Value(sequence), Value(before));
    // Cards span (100, 60) to (569, 339); the T1 handle lies between them.
    EXPECT_EQ(picture.size(), QSize(470 + 32, 280 + 32));
    // The margin is 16 pixels on each side, so (2, 2) shows the canvas background.
    EXPECT_EQ(picture.pixelColor(2, 2).name(), QStringLiteral("#eef1f6"));
    // The first card starts at (16, 16) and measures 170 by 80. This point is halfway across and 5
    // pixels above its lower edge, on the card's white body.
    EXPECT_EQ(picture.pixelColor(16 + 85, 16 + 75).name(), QStringLiteral("#ffffff"));
    // The same column in the card's top row, where the border is drawn. A crop one pixel off would
    // miss it.
    EXPECT_EQ(picture.pixelColor(16 + 85, 16).name(), QStringLiteral("#c8d0e0"));

    // The export writes exactly that picture under the sequence's name, and
    // counts nothing as not drawn.
    PictureContext context;
    context.render_sequence = render_sequence;
    // There are no screens, so the diagram is the only picture and its name is still free.
    const PictureExport done = export_pictures(List(), List(), Dict(), List(), List{sequence}, folder(), context);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(done.written, QStringList{"Sequence - Fill.png"});
    EXPECT_EQ(done.sequences_not_drawn, 0);
    const QImage written(QDir(folder()).filePath(QStringLiteral("Sequence - Fill.png")));
    // Equal pixels show that saving neither scales the picture nor draws anything over it.
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32), picture);
}

// Needs neither the fixture's folder nor its canvases: the card is built directly from a record.
TEST(SequencePicture, CardTextsShrinkToFit)
{
    widgets::StepCardWidget card(Dict{{QStringLiteral("step_number"), 10},
                                      {QStringLiteral("name"), QStringLiteral("A very long step name that cannot fit")},
                                      {QStringLiteral("description"),
                                       QStringLiteral("A description of several lines that the card cannot hold "
                                                      "at its normal size, so it must shrink")},
                                      {QStringLiteral("time_secs"), 5}});
    // The card is shown and its events handled first, because the fitting measures the laid-out
    // size of the contents.
    card.show();
    QCoreApplication::processEvents();
    fit_card_text(&card);
    // 9 points is the normal size of the name, which the short card below keeps.
    EXPECT_LT(card._lbl_name->font().pointSizeF(), 9.0);
    // The name may use the width of the contents less 12 pixels; the extra pixel allows for
    // rounding in the font metrics.
    EXPECT_LE(QFontMetrics(card._lbl_name->font()).horizontalAdvance(card._lbl_name->text()),
              card.contentsRect().width() - 12 + 1);
    // The spacing between the lines is given up as well, from its normal 1, to make room for the
    // text.
    EXPECT_EQ(card._layout->spacing(), 0);
    // The wrapped description makes the height depend on the width, so the layout is asked for its
    // height at the card's real width.
    EXPECT_LE(card._layout->totalHeightForWidth(card.contentsRect().width()), card.contentsRect().height());
    // The text adapts to the card: the card itself must keep its size, because the diagram's
    // positions and crop rest on it.
    EXPECT_EQ(card.size(), QSize(170, 80));

    // The counterpart: a text that already fits keeps its font and spacing, so fitting is no
    // blanket shrinking.
    widgets::StepCardWidget small(Dict{{QStringLiteral("step_number"), 10}, {QStringLiteral("name"), QStringLiteral("S")}});
    small.show();
    QCoreApplication::processEvents();
    fit_card_text(&small);
    EXPECT_DOUBLE_EQ(small._lbl_name->font().pointSizeF(), 9.0);
    EXPECT_EQ(small._layout->spacing(), 1);
}

}  // namespace
}  // namespace hmi::test
