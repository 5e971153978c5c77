/*
 * Runs two helpers of the picture export through tables of cases, with no window or disk involved.
 * picture_file_name turns a record's name into a PNG file name, and its rows depend on each other:
 * one set of taken names passes through all the calls, so moving a row can change the suffixes
 * after it. picture_initial_value turns a tag's stored initial value into what a canvas is given,
 * and there each row builds its own tag and stands alone.
 */
#include "features/screen_pictures/core/picture_names.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hmi {
namespace {

// A run of forbidden characters becomes one dash, so "a//b" gives "a-b", while "1/2: Fill?" has
// three separate runs and gets three. Dots and spaces at the ends are trimmed, and a name with
// nothing left falls back to "Screen", which is numbered like any other name.
TEST(PictureFileName, NamesAreSafeForWindowsAndUniqueIgnoringCase)
{
    struct Case {
        Value name;
        QString file;
    };
    // One run of names through one export: later names see the earlier ones.
    const Case cases[] = {
        {QStringLiteral("Main"), QStringLiteral("Main.png")},
        {QStringLiteral("main"), QStringLiteral("main_2.png")},
        {QStringLiteral("Main"), QStringLiteral("Main_3.png")},
        {QStringLiteral("Line 1/2: Fill?"), QStringLiteral("Line 1-2- Fill-.png")},
        {QStringLiteral("a//b"), QStringLiteral("a-b.png")},
        {QStringLiteral("x\\/:*?\"<>|y"), QStringLiteral("x-y.png")},
        {QStringLiteral(" . Auto_Cycle Settings. "), QStringLiteral("Auto_Cycle Settings.png")},
        {QString(), QStringLiteral("Screen.png")},
        {QStringLiteral(". . "), QStringLiteral("Screen_2.png")},
        {Value(), QStringLiteral("Screen_3.png")},
        {QStringLiteral("Sequence - Auto_Cycle"), QStringLiteral("Sequence - Auto_Cycle.png")},
        {QStringLiteral("Sequence - Auto_Cycle"), QStringLiteral("Sequence - Auto_Cycle_2.png")},
        // Lower-casing covers letters beyond ASCII.
        {QStringLiteral("\u00c4rger"), QStringLiteral("\u00c4rger.png")},
        {QStringLiteral("\u00e4RGER"), QStringLiteral("\u00e4RGER_2.png")},
        {42, QStringLiteral("42.png")},
        // A name stored before the screen-name rule: a line break or a
        // direction mark (one beyond U+FFFF too) makes no file name of its
        // own; a character beyond U+FFFF that is no mark stays.
        {QStringLiteral("Two\nLines"), QStringLiteral("Two-Lines.png")},
        {QStringLiteral("Pay\u202E/exe"), QStringLiteral("Pay-exe.png")},
        {QStringLiteral("Tag\U000E0001"), QStringLiteral("Tag-.png")},
        {QStringLiteral("Fire \U0001F525"), QStringLiteral("Fire \U0001F525.png")},
    };
    // picture_file_name adds each name it gives out. "Main" takes the plain name, "main" then
    // becomes main_2, and the second "Main" finds both taken and becomes Main_3. A new set for
    // each row would lose these suffixes.
    QSet<QString> taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.repr().toStdString());
        EXPECT_EQ(picture_file_name(c.name, taken), c.file);
    }
    // The set holds lower-cased names without the extension, which is how names that differ only
    // in case collide.
    EXPECT_TRUE(taken.contains(QStringLiteral("main_2")));
    EXPECT_TRUE(taken.contains(QStringLiteral("sequence - auto_cycle_2")));
    EXPECT_FALSE(taken.contains(QStringLiteral("main_2.png")));
}

TEST(PictureInitialValue, TextsBecomeWhatTheCanvasTakes)
{
    // The data type matters as well as the text: "true" stays text for a STRING.
    const auto tag = [](const QString& type, const Value& initial) {
        return Dict{{QStringLiteral("name"), QStringLiteral("T")},
                    {QStringLiteral("data_type"), type},
                    {QStringLiteral("initial_value"), initial}};
    };
    // The kind of the expected value counts too: "1" on a BOOL becomes the number 1.0, not true.
    struct Case {
        QString type;
        Value initial;
        Value expected;
    };
    const Case cases[] = {
        {QStringLiteral("BOOL"), QStringLiteral("TRUE"), true},
        {QStringLiteral("BOOL"), QStringLiteral("false"), false},
        {QStringLiteral("BOOL"), QStringLiteral("1"), 1.0},
        {QStringLiteral("INT"), QStringLiteral(" 5 "), 5.0},
        {QStringLiteral("REAL"), QStringLiteral("-2.5e1"), -25.0},
        {QStringLiteral("STRING"), QStringLiteral("true"), QStringLiteral("true")},
        {QStringLiteral("STRING"), QStringLiteral("12"), QStringLiteral("12")},
        {QStringLiteral("INT"), QStringLiteral("abc"), QStringLiteral("abc")},
        {QStringLiteral("INT"), QString(), Value()},
        {QStringLiteral("INT"), Value(), Value()},
        // Stored as numbers or booleans: unchanged, kind included.
        {QStringLiteral("INT"), 7, 7},
        {QStringLiteral("BOOL"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + u' ' + c.initial.repr()).toStdString());
        const Value got = picture_initial_value(tag(c.type, c.initial));
        // The kinds are compared on their own, so an integer 7 that came back as 7.0 fails here
        // whatever equality says about the two.
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_EQ(got, c.expected);
    }
    // A tag without the initial_value key gives null, like one that stores null.
    EXPECT_TRUE(picture_initial_value(Dict{{QStringLiteral("name"), QStringLiteral("T")}}).is_null());
}

}  // namespace
}  // namespace hmi
