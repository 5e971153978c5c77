/*
 * Exercises the widget palette: its static table, the look of its rows, and how mouse input
 * becomes a drag or a signal. The fixture shows a real palette but replaces the drag starter with
 * a recorder, so tests can send mouse events to a list's viewport and then read what would have
 * been dragged. Rows are found by the type name in their Qt::UserRole data, since the visible text
 * also carries a glyph and a display name. Each drag test runs press, move, release in that order,
 * because the press fixes the row and the release ends the gesture.
 */
#include "shell/palette.h"

#include "project/widget_records.h"

#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace hmi {
namespace {

// A palette whose drags are recorded instead of run.
struct PaletteFixture {
    PaletteFixture()
    {
        palette.resize(240, 1400);
        palette.show();
        // The callback owns the mime data and frees it on return, so text and formats are copied
        // out here. It captures this, so a fixture must stay where it was built. Texts and sources
        // pile up per drag, while formats holds only the latest drag's.
        palette.set_drag_starter([this](QListWidget* source, std::unique_ptr<QMimeData> data) {
            drags.append(data->text());
            sources.append(source);
            formats = data->formats();
        });
    }
    // Relies on palette_categories() and lists() sharing one order: the index of the matching
    // category picks the list. An unknown name gives nullptr.
    QListWidget* list_of(QStringView category)
    {
        const auto categories = palette_categories();
        for (std::size_t i = 0; i < categories.size(); ++i) {
            if (categories[i].name == category)
                return palette.lists()[int(i)];
        }
        return nullptr;
    }
    // The point is in viewport coordinates, which is why the tests send their events to viewport()
    // and not to the list. A type that is not in the list gives (0, 0), which is still a usable
    // position and not an error.
    static QPoint centre_of(QListWidget* list, const QString& type)
    {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == type)
                return list->visualItemRect(list->item(row)).center();
        }
        return {};
    }
    Palette palette;
    QStringList drags;
    QList<QListWidget*> sources;
    QStringList formats;
};

TEST(Palette, TheTableListsEveryWidgetTypeOnceAndTheTwoActions)
{
    QStringList types;
    int entries = 0;
    for (const PaletteCategory& c : palette_categories()) {
        for (const PaletteEntry& e : c.entries) {
            ++entries;
            if (e.type_name != ACTION_OPEN_DIALOGS && e.type_name != ACTION_CONNECT_PIPE)
                types.append(e.type_name.toString());
        }
    }
    // The count includes the action entries that the type list leaves out: with each action listed
    // once, 37 entries mean 35 widget types.
    EXPECT_EQ(entries, 37);
    QStringList registry;
    for (QStringView t : widget_type_names())
        registry.append(t.toString());
    // Sorting makes the comparison independent of table order but keeps duplicates, so a type
    // listed twice fails just as a missing one does.
    types.sort();
    registry.sort();
    EXPECT_EQ(types, registry);
    EXPECT_EQ(palette_display_name(u"MotorWidget").toString(), "Motor / Pump");
    // A type without an entry falls back to its own name.
    EXPECT_EQ(palette_display_name(u"NoSuchWidget").toString(), "NoSuchWidget");
}

TEST(Palette, RowsShowTheGlyphAndNameAndListsFitTheirRows)
{
    PaletteFixture f;
    QListWidget* display = f.list_of(u"Display");
    ASSERT_TRUE(display);
    EXPECT_EQ(display->item(0)->text(), QString::fromUtf16(u"  \U0001F522  Numeric Display"));
    EXPECT_EQ(display->item(0)->data(Qt::UserRole).toString(), "NumericDisplay");
    EXPECT_TRUE(display->item(0)->toolTip().isEmpty());
    // Looked up by position, so adding or removing a Display entry above this row shifts the
    // index.
    QListWidgetItem* dialogs = display->item(13);
    EXPECT_EQ(dialogs->data(Qt::UserRole).toString(), ACTION_OPEN_DIALOGS);
    EXPECT_TRUE(dialogs->font().bold());
    EXPECT_EQ(dialogs->toolTip(), "Manage popup Dialog windows (click to open)");
    for (QListWidget* list : f.palette.lists()) {
        int row_height = 0;
        for (int row = 0; row < list->count(); ++row)
            row_height = std::max(row_height, list->sizeHintForRow(row));
        // The tallest row sets the height for all: three rows of at most 20 pixels give 3 * 20 + 2
        // = 62.
        EXPECT_EQ(list->height(), row_height * list->count() + 2);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
}

TEST(Palette, ADragStartsBeyondSixPixelsFromTheRowUnderThePress)
{
    PaletteFixture f;
    QListWidget* display = f.list_of(u"Display");
    QWidget* vp = display->viewport();
    const QPoint gauge = PaletteFixture::centre_of(display, "Gauge");

    QTest::mousePress(vp, Qt::LeftButton, {}, gauge);
    QTest::mouseMove(vp, gauge + QPoint(4, 2));  // Manhattan length 6: nothing
    EXPECT_TRUE(f.drags.isEmpty());
    // Over another row before the threshold: the pressed row still decides.
    const QPoint ruler = PaletteFixture::centre_of(display, "RulerWidget");
    // The sideways offset of 4 is below the threshold by itself; the vertical distance between the
    // two rows carries the move past it.
    QTest::mouseMove(vp, QPoint(gauge.x() + 4, ruler.y()));
    ASSERT_EQ(f.drags, QStringList{"Gauge"});
    EXPECT_EQ(f.sources, QList<QListWidget*>{display});
    EXPECT_EQ(f.formats, QStringList{"text/plain"});
    // One drag per press.
    QTest::mouseMove(vp, gauge + QPoint(30, 0));
    EXPECT_EQ(f.drags.size(), 1);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, gauge + QPoint(30, 0));

    QTest::mousePress(vp, Qt::LeftButton, {}, gauge);
    QTest::mouseMove(vp, gauge + QPoint(4, 3));  // 7: a drag
    EXPECT_EQ(f.drags, (QStringList{"Gauge", "Gauge"}));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, gauge + QPoint(4, 3));

    // A move after the release starts nothing.
    QTest::mouseMove(vp, gauge + QPoint(40, 0));
    EXPECT_EQ(f.drags.size(), 2);
}

TEST(Palette, ActionRowsNeverDragAndClickToAsk)
{
    PaletteFixture f;
    QSignalSpy dialogs(&f.palette, &Palette::open_dialogs_requested);
    QSignalSpy pipe(&f.palette, &Palette::connect_pipe_toggled);
    QListWidget* display = f.list_of(u"Display");
    const QPoint row = PaletteFixture::centre_of(display, ACTION_OPEN_DIALOGS.toString());
    QTest::mousePress(display->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseMove(display->viewport(), row + QPoint(20, 0));
    // The release is 20 pixels away but on the same row, so the request is still emitted, once,
    // although a widget row would have started a drag.
    QTest::mouseRelease(display->viewport(), Qt::LeftButton, {}, row + QPoint(20, 0));
    EXPECT_TRUE(f.drags.isEmpty());
    EXPECT_EQ(dialogs.count(), 1);

    QListWidget* pid = f.list_of(u"P&ID Symbols");
    QTest::mouseClick(pid->viewport(), Qt::LeftButton, {}, PaletteFixture::centre_of(pid, ACTION_CONNECT_PIPE.toString()));
    EXPECT_EQ(pipe.count(), 1);
    // A widget row's click only selects it.
    QTest::mouseClick(pid->viewport(), Qt::LeftButton, {}, PaletteFixture::centre_of(pid, "PIDSymbolWidget"));
    EXPECT_EQ(pipe.count(), 1);
    EXPECT_EQ(dialogs.count(), 1);
}

TEST(Palette, ConnectPipeRowShowsTheToolState)
{
    PaletteFixture f;
    // The same item is read after both calls, so the tool state has to be applied to the existing
    // row; replacing the row would leave this pointer dangling.
    QListWidgetItem* row = f.palette.connect_pipe_item();
    ASSERT_TRUE(row);
    f.palette.set_connect_pipe_active(true);
    EXPECT_EQ(row->background().color(), QColor("#2563ab"));
    EXPECT_EQ(row->foreground().color(), QColor("#ffffff"));
    // Switching off must set both colours back, as the active ones would otherwise remain on the
    // item.
    f.palette.set_connect_pipe_active(false);
    EXPECT_EQ(row->background().color(), QColor("#ffffff"));
    EXPECT_EQ(row->foreground().color(), QColor("#2563ab"));
}

}  // namespace
}  // namespace hmi
