// The View Master viewer: its chooser, the clamped start, the master scaled
// with its regions painted in, the summary lines and its messages.
#include "teach_fixture.h"

#include "dialogs/vision/view_master_dialog.h"

#include <QComboBox>
#include <QLabel>

namespace hmi::test {
namespace {

using widgets::ViewMasterDialog;

// The regions made here differ only in name and place. The threshold is a half on purpose for the
// summary test: 72.5 must read as 72%, which rounding halves up would turn into 73%.
Dict region(const QString& name, int x, int y, int w, int h)
{
    Dict r;
    r.set(QStringLiteral("name"), Value(name));
    r.set(QStringLiteral("x"), Value(x));
    r.set(QStringLiteral("y"), Value(y));
    r.set(QStringLiteral("w"), Value(w));
    r.set(QStringLiteral("h"), Value(h));
    r.set(QStringLiteral("detect"), Value(QStringLiteral("Shape")));
    r.set(QStringLiteral("match_threshold"), Value(72.5));
    return r;
}

// An absent name leaves the key out, while an empty QString stores an empty name. The chooser
// tells the two apart: the first reads "(unnamed)", the second stays blank.
Dict program(const std::optional<QString>& name, const QString& master, const List& regions)
{
    Dict p;
    if (name)
        p.set(QStringLiteral("name"), Value(*name));
    p.set(QStringLiteral("master_image"), Value(master));
    p.set(QStringLiteral("regions"), Value(regions));
    return p;
}

// Black, so that a painted outline stands out from the picture in the pixel checks.
QString black_master(int w, int h)
{
    return encode_picture(*vision::encode_jpeg(solid_frame(w, h, 0, 0, 0)));
}

class ViewMasterTest : public ::testing::Test {
protected:
    ViewMasterTest()
    {
        camera.programs.append(Value(program(QStringLiteral("Line A"), black_master(480, 360),
                                             List{Value(region(QStringLiteral("Cap"), 100, 100, 80, 60))})));
        camera.programs.append(Value(program(std::nullopt, black_master(240, 180), List())));
        camera.programs.append(Value(program(QString(), QStringLiteral("not a picture"), List())));
    }
    FakeTeachCamera camera;
};

TEST_F(ViewMasterTest, TheChooserListsTheProgramsAndStartsClamped)
{
    struct Case {
        std::optional<int> start;
        int shown;
    };
    // With three programs the valid indexes are 0 to 2, so -1 is raised to 0, 5 is lowered to 2,
    // and no start at all means 0.
    for (const Case& c : {Case{std::nullopt, 0}, Case{-1, 0}, Case{1, 1}, Case{5, 2}}) {
        ViewMasterDialog d(&camera, nullptr, c.start);
        EXPECT_EQ(d.windowTitle(), u"View Master Image");
        ASSERT_EQ(d._cb_program->count(), 3);
        EXPECT_EQ(d._cb_program->itemText(0), u"Line A");
        EXPECT_EQ(d._cb_program->itemText(1), u"(unnamed)");
        EXPECT_EQ(d._cb_program->itemText(2), u"");
        EXPECT_EQ(d._cb_program->currentIndex(), c.shown);
    }
}

TEST_F(ViewMasterTest, TheMasterShowsWithItsRegionsOutlinedAndSummarised)
{
    ViewMasterDialog d(&camera);
    // The label gets the size of the first master, which makes the scale 1, so region coordinates
    // can be used directly as pixel positions.
    d._image_label->resize(480, 360);
    d._show_program(0);
    EXPECT_EQ(d._lbl_regions->text(), u"Cap: Shape, 80\u00d760px, \u226572%");
    const QImage img = d._image_label->pixmap().toImage();
    ASSERT_EQ(img.size(), QSize(480, 360));
    EXPECT_EQ(img.pixelColor(100, 130), QColor(0xf0, 0xa0, 0x20));  // the outline's left edge
    // The point lies in the middle of the 80 by 60 region. JPEG is lossy, so black is tested as a
    // small red value and not as exactly 0.
    EXPECT_LT(img.pixelColor(140, 130).red(), 10);                   // inside: the master itself
    // A small master is enlarged with its outlines.
    d._show_program(1);
    EXPECT_EQ(d._lbl_regions->text(), u"No regions in this program.");
    // 240 by 180 has the label's proportions, so doubling it fills the label exactly.
    EXPECT_EQ(d._image_label->pixmap().size(), QSize(480, 360));
    d._show_program(2);
    EXPECT_EQ(d._image_label->text(), u"Couldn't decode this program's master image.");
    EXPECT_EQ(d._lbl_regions->text(), u"");
    // Counted just before the call, so an index outside the list is shown to return without asking
    // the camera for a master.
    const int requests = camera.master_requests;
    d._show_program(7);  // outside the list: unchanged
    EXPECT_EQ(camera.master_requests, requests);
    d._cb_program->setCurrentIndex(1);  // the chooser shows a program that decodes again
    EXPECT_FALSE(d._image_label->pixmap().isNull());
    EXPECT_EQ(d._lbl_regions->text(), u"No regions in this program.");
}

TEST_F(ViewMasterTest, NoProgramsSaySoAndAMissingKeyReadsEmpty)
{
    FakeTeachCamera none;
    // The start of 3 has nothing to be clamped to here; the dialog must still open and show its
    // message.
    ViewMasterDialog empty(&none, nullptr, 3);
    EXPECT_EQ(empty._cb_program->count(), 0);
    EXPECT_EQ(empty._image_label->text(), u"No programs taught yet.");
    EXPECT_EQ(empty._lbl_regions->text(), u"");

    // Neither name, detect nor match_threshold is set: the texts read as empty and the threshold
    // as 0, but the separators stay.
    Dict bare;
    bare.set(QStringLiteral("x"), Value(1));
    bare.set(QStringLiteral("y"), Value(1));
    bare.set(QStringLiteral("w"), Value(4));
    bare.set(QStringLiteral("h"), Value(5));
    EXPECT_EQ(widgets::view_master_region_line(bare), u": , 4\u00d75px, \u22650%");
}

}  // namespace
}  // namespace hmi::test
