// The design canvas of a popup dialog or report page: its zone grid follows
// the popup's size, never the stored counts; and the Run-mode window size.
#include "project/popup_layouts.h"

#include "core/record.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hmi {
namespace {

// A null width or height leaves its key out instead of storing null, and an empty canvas is left
// out too, so dialog(Value(), Value()) is a record with only its id.
Dict dialog(Value width, Value height, Dict canvas = {})
{
    Dict d{{QStringLiteral("dialog_id"), 1}};
    if (!width.is_null())
        d.set(QStringLiteral("width"), width);
    if (!height.is_null())
        d.set(QStringLiteral("height"), height);
    if (!canvas.empty())
        d.set(QStringLiteral("canvas"), canvas);
    return d;
}

Dict report(const QString& page, const QString& orientation)
{
    return Dict{{QStringLiteral("report_id"), 1},
                {QStringLiteral("page_size"), page},
                {QStringLiteral("orientation"), orientation}};
}

struct GridCase {
    const char* what;
    Dict entry;
    // Decides where the size comes from: a "dialog" entry carries width and height, a "report"
    // entry a page size and orientation.
    QStringView kind;
    std::int64_t cols, rows, zone_w, zone_h;
};

TEST(PopupLayouts, TheZoneGridFollowsThePopupsSize)
{
    const Dict zone35{{QStringLiteral("zone_w"), 35}};
    // A dialog designed at 400 x 300 (18 x 13) and made larger afterwards.
    const Dict stale{{QStringLiteral("zone_cols"), 18}, {QStringLiteral("zone_rows"), 13}};
    // Neither value can serve as a divisor, so both fall back to 20 and the grid stays 18 x 13.
    const Dict zero{{QStringLiteral("zone_w"), 0}, {QStringLiteral("zone_h"), -5}};
    // The counts fit a margin taken off before dividing by the zone size and rounding down, with
    // at least one zone each way. With 40 off the width, 400 gives 360 / 20 = 18 columns, or 360 /
    // 35 = 10. The margin is smaller down than across: 794 pixels make 37 columns on A4 portrait
    // but 38 rows on A4 landscape.
    const std::vector<GridCase> cases{
        {"new dialog", dialog(Value(), Value()), u"dialog", 18, 13, 20, 20},
        {"400 x 300", dialog(400, 300), u"dialog", 18, 13, 20, 20},
        {"600 x 400, stored counts ignored", dialog(600, 400, stale), u"dialog", 28, 18, 20, 20},
        {"zone 35", dialog(400, 300, zone35), u"dialog", 10, 13, 35, 20},
        {"fractional width", dialog(400.9, 300.0), u"dialog", 18, 13, 20, 20},
        {"tiny", dialog(50, 20), u"dialog", 1, 1, 20, 20},
        {"zone 0 or less is absent", dialog(400, 300, zero), u"dialog", 18, 13, 20, 20},
        {"A4 portrait", report("A4", "Portrait"), u"report", 37, 54, 20, 20},
        {"A4 landscape", report("A4", "Landscape"), u"report", 54, 38, 20, 20},
        {"Letter portrait", report("Letter", "Portrait"), u"report", 38, 51, 20, 20},
        {"Letter landscape", report("Letter", "Landscape"), u"report", 50, 39, 20, 20},
        {"other page as A4, other orientation portrait", report("A3", "landscape"), u"report", 37, 54, 20, 20},
    };
    for (const GridCase& c : cases) {
        const Dict out = dialog_canvas_data(Value(c.entry), c.kind);
        EXPECT_EQ(out.get(u"zone_cols"), Value(c.cols)) << c.what;
        EXPECT_EQ(out.get(u"zone_rows"), Value(c.rows)) << c.what;
        EXPECT_EQ(out.get(u"zone_w"), Value(c.zone_w)) << c.what;
        EXPECT_EQ(out.get(u"zone_h"), Value(c.zone_h)) << c.what;
    }
}

TEST(PopupLayouts, TheStoredRecordIsCopiedNotChanged)
{
    const List widgets{Value(Dict{{QStringLiteral("type"), QStringLiteral("StaticLabel")}})};
    const Dict stored{{QStringLiteral("zone_cols"), 3},
                      {QStringLiteral("background_color"), QStringLiteral("#101010")},
                      {QStringLiteral("widgets"), widgets}};
    const Dict entry = dialog(600, 400, stored);
    const Dict out = dialog_canvas_data(Value(entry), u"dialog");
    EXPECT_EQ(out.get(u"background_color"), Value("#101010"));
    // The result holds the very same list object as the stored canvas, so only the canvas's own
    // keys are independent of it.
    EXPECT_TRUE(out.get(u"widgets").as_list().same_object(widgets));  // one level deep
    // Had the counts been written into the stored canvas, this would now be 28, the columns of a
    // dialog 600 wide.
    EXPECT_EQ(stored.get(u"zone_cols"), Value(3));
    EXPECT_FALSE(stored.contains(u"zone_w"));
}

TEST(PopupLayouts, PageSizesAndThePopupWindowSize)
{
    // The sizes match the paper at 96 dots per inch: Letter is 8.5 x 11 inches, so 816 x 1056,
    // swapped for landscape.
    EXPECT_EQ(page_pixel_size(u"A4", u"Portrait"), QSize(794, 1123));
    EXPECT_EQ(page_pixel_size(u"Letter", u"Landscape"), QSize(1056, 816));
    // An unknown page name is taken as A4, while the orientation still applies.
    EXPECT_EQ(page_pixel_size(u"letter", u"Landscape"), QSize(1123, 794));  // names are exact

    EXPECT_EQ(popup_window_size(Value(Dict{{QStringLiteral("dialog_id"), 1}})), QSize(400, 300));
    // The window has a floor of 120 x 80, which the design grid does not share: the same 50 x 20
    // dialog gets a single zone there.
    EXPECT_EQ(popup_window_size(Value(dialog(50, 20))), QSize(120, 80));
    // Fractions are cut off, not rounded: 299.99 becomes 299.
    EXPECT_EQ(popup_window_size(Value(dialog(400.9, 299.99))), QSize(400, 299));
    // A hand-edited size that is no number takes the default.
    EXPECT_EQ(popup_window_size(Value(dialog("wide", Value(std::nan(""))))), QSize(400, 300));
}

}  // namespace
}  // namespace hmi
