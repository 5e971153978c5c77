// The brief's I/O list as numbered points.
#include "brief_import/io_points.h"

#include "brief_import/brief_values.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

// Builds one row of the brief's I/O list with just the three keys that nearly all cases need.
// Description and address are absent, so a test that wants them sets them on the returned Dict.
// The text goes in untrimmed, which lets a case pass padded values through to io_points().
Dict io_row(const QString& kind, const QString& device, const QString& tag)
{
    return Dict{{QStringLiteral("kind"), kind}, {QStringLiteral("device"), device}, {QStringLiteral("tag"), tag}};
}

// Puts the rows at io.io_list and the settings at tags, the two sections io_points() reads. Both
// have to exist: SectionsAndTypes leaves out one at a time and expects BriefKeyError.
Value brief_of(const List& io_list, const Dict& tags)
{
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("io"), Dict{{QStringLiteral("io_list"), io_list}}}};
}

// The tests share this Dict, so one that needs another setting works on a deep_copy() of it.
const Dict TITLE{{QStringLiteral("case_style"), QStringLiteral("Title_Snake")}};

TEST(BriefIoPoints, WorkedExample)
{
    // Order matters here, because the first row to use a name keeps it plain. The "start button"
    // of RIO 1 becomes Start_Button; the later "Start button" of RIO 2 styles to the same name and
    // gets its device in front. Spares carry the device from the start, clash or not.
    const List rows{io_row("DI", "RIO 1", "start button"), io_row("DI", "RIO 1", "Spare 1"),
                    io_row("DO", "RIO 1", "lamp"),         io_row("DI", "RIO 2", "Spare_1"),
                    io_row("DI", "RIO 2", "Start button"), io_row("AI", "RIO 2", "tank level"),
                    io_row("XX", "RIO 2", "Foo")};
    // Seven rows give six points: the row of kind XX yields none and uses up no index.
    const std::vector<IoPoint> points = io_points(brief_of(rows, TITLE));
    struct Expected {
        const char* kind;
        const char* member;
        const char* tag;
        const char* desc;
        // Counts from 1 within a kind and runs on across devices, so the DI rows of RIO 1 and RIO
        // 2 share the run 1 to 4.
        int index;
    };
    const Expected expected[] = {
        {"DI", "Start_Button", "INPUTS.Start_Button", "Start Button", 1},
        {"DI", "RIO_1_Spare_1", "INPUTS.RIO_1_Spare_1", "Spare", 2},
        {"DO", "Lamp", "OUTPUTS.Lamp", "Lamp", 1},
        {"DI", "RIO_2_Spare_1", "INPUTS.RIO_2_Spare_1", "Spare", 3},
        {"DI", "RIO_2_Start_Button", "INPUTS.RIO_2_Start_Button", "RIO 2 Start Button", 4},
        {"AI", "Tank_Level", "INPUTS_ANALOG.Tank_Level", "Tank Level", 1},
    };
    // Has to stop the test on a mismatch, since the loop below indexes both arrays with one
    // counter.
    ASSERT_EQ(points.size(), std::size(expected));
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].kind, QLatin1String(expected[i].kind));
        EXPECT_EQ(points[i].member, QLatin1String(expected[i].member));
        EXPECT_EQ(points[i].tag, QLatin1String(expected[i].tag));
        EXPECT_EQ(points[i].desc, QLatin1String(expected[i].desc));
        EXPECT_EQ(points[i].index, expected[i].index);
    }
    EXPECT_EQ(points[0].device, QStringLiteral("RIO 1"));
    EXPECT_EQ(points[0].data_type, QStringLiteral("BOOL"));
    EXPECT_EQ(points[5].data_type, QStringLiteral("REAL"));
}

TEST(BriefIoPoints, KindsSparesDescriptionsAndAddresses)
{
    // The padded lower-case kind and padded device have to come out as "DI" and "RIO 1".
    Dict own = io_row(" di ", "  RIO 1 ", "Start");
    own.set(QStringLiteral("description"), QStringLiteral("  Green button  "));
    own.set(QStringLiteral("address"), QStringLiteral(" X0 "));
    // "Spare" followed by digits is a spare whatever its case and with spaces, underscores or
    // nothing between. "Spare A", "Spare-7" and "7 Spare" are ordinary names and get no device
    // prefix.
    const List rows{own,
                    io_row("DI", "", "Spare 3"),
                    io_row("DI", "R", "SPARE__07"),
                    io_row("DI", "R", "spare 7"),
                    io_row("DI", "R", "Spare7"),
                    io_row("DI", "R", "Spare A"),
                    io_row("DI", "R", "Spare-7"),
                    io_row("DI", "R", "7 Spare"),
                    io_row("DO", "R", "Start")};
    for (const bool descriptions : {true, false}) {
        SCOPED_TRACE(descriptions);
        Dict tags = TITLE.deep_copy();
        // The switch only stops generated descriptions. The text the first row brings itself is
        // expected in both passes.
        if (!descriptions)
            tags.set(QStringLiteral("descriptions"), false);
        const std::vector<IoPoint> p = io_points(brief_of(rows, tags));
        ASSERT_EQ(p.size(), 9u);
        EXPECT_EQ(p[0].kind, QStringLiteral("DI"));
        EXPECT_EQ(p[0].device, QStringLiteral("RIO 1"));
        EXPECT_EQ(p[0].desc, QStringLiteral("Green button"));
        EXPECT_EQ(p[0].address, QStringLiteral("X0"));
        // An empty device is written as "Device" in the prefix.
        EXPECT_EQ(p[1].member, QStringLiteral("Device_Spare_3"));
        // The digits stay as typed, so 07 and 7 are two different spares.
        EXPECT_EQ(p[2].member, QStringLiteral("R_Spare_07"));
        EXPECT_EQ(p[3].member, QStringLiteral("R_Spare_7"));
        // The same spare twice on one device: prefixed once, not tested again.
        EXPECT_EQ(p[4].tag, QStringLiteral("INPUTS.R_R_Spare_7"));
        EXPECT_EQ(p[5].member, QStringLiteral("Spare_A"));
        EXPECT_EQ(p[6].member, QStringLiteral("Spare_7"));
        EXPECT_EQ(p[7].member, QStringLiteral("_7_Spare"));
        // Same name, other kind: another group, no prefix.
        EXPECT_EQ(p[8].tag, QStringLiteral("OUTPUTS.Start"));
        EXPECT_EQ(p[8].index, 1);
        // All eight DI rows count, spares included, whatever their device.
        EXPECT_EQ(p[7].index, 8);
        EXPECT_EQ(p[1].desc, descriptions ? QStringLiteral("Spare") : QString());
        EXPECT_EQ(p[5].desc, descriptions ? QStringLiteral("Spare A") : QString());
    }
    EXPECT_TRUE(is_spare_name(QStringLiteral("Spare \u0663")));  // digits of other scripts count
}

TEST(BriefIoPoints, SectionsAndTypes)
{
    // An empty list is valid and gives no points; only a missing section is an error.
    EXPECT_TRUE(io_points(brief_of(List(), TITLE)).empty());
    EXPECT_THROW(io_points(Dict{{QStringLiteral("tags"), Dict()}}), BriefKeyError);
    EXPECT_THROW(io_points(Dict{{QStringLiteral("io"), Dict()}}), BriefKeyError);
    EXPECT_THROW(io_points(brief_of(List{QStringLiteral("DI")}, TITLE)), BriefValueError);
    // The row itself is good; the number where the abbreviation list belongs causes the error.
    EXPECT_THROW(io_points(brief_of(List{io_row("DI", "R", "x").deep_copy()}, Dict{{QStringLiteral("abbrev"), 3}})),
                 BriefValueError);
    Dict numeric = io_row("DI", "R", "x");
    // A numeric tag is refused, not turned into the text "12".
    numeric.set(QStringLiteral("tag"), 12);
    EXPECT_THROW(io_points(brief_of(List{numeric}, TITLE)), BriefValueError);
}

}  // namespace
}  // namespace hmi::brief
