// The one screen-name rule, read by code point.
#include "project/screen_names.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

TEST(ScreenNames, TheRuleReadsCodePointsAndFitsRunsToOneHyphen)
{
    struct Case {
        QString name;
        bool fit;
        QString fitted;
    };
    const Case cases[] = {
        {QStringLiteral("Line 1: Fill?"), true, QStringLiteral("Line 1: Fill?")},
        {QStringLiteral("Fire \U0001F525"), true, QStringLiteral("Fire \U0001F525")},
        {QStringLiteral("\u0645\u0631\u062d\u0628\u0627"), true, QStringLiteral("\u0645\u0631\u062d\u0628\u0627")},
        {QStringLiteral("../../SCREEN"), false, QStringLiteral("..-..-SCREEN")},
        {QStringLiteral("C:\\X"), false, QStringLiteral("C:-X")},
        {QStringLiteral("A\nB"), false, QStringLiteral("A-B")},
        {QStringLiteral("A\r\n\tB"), false, QStringLiteral("A-B")},
        {QStringLiteral("Pay\u202Eexe"), false, QStringLiteral("Pay-exe")},
        {QStringLiteral("Zero\u200Bwidth"), false, QStringLiteral("Zero-width")},
        {QStringLiteral("Line\u2028Para\u2029"), false, QStringLiteral("Line-Para-")},
        // Beyond U+FFFF: a format character is one character of two units.
        {QStringLiteral("Tag\U000E0001"), false, QStringLiteral("Tag-")},
        // Half of a pair standing alone is no character at all.
        {QStringLiteral("Half") + QChar(0xD83D), false, QStringLiteral("Half-")},
        {QChar(0xDC00) + QStringLiteral("Low"), false, QStringLiteral("-Low")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // An empty problem text means the name is accepted, which is why fit is compared with
        // isEmpty(). Dots and colons pass this rule: "../../SCREEN" is refused for its slashes
        // alone and fits to "..-..-SCREEN".
        EXPECT_EQ(screen_name_problem(c.name).isEmpty(), c.fit);
        EXPECT_EQ(fit_screen_name(c.name), c.fitted);
        // Fitting has to end in a name the rule accepts, for good and bad input alike, so its
        // result can be used without another round.
        EXPECT_TRUE(screen_name_problem(fit_screen_name(c.name)).isEmpty());
    }
    // The message writes the character as an escape with eight hex digits, both inside the quoted
    // name and on its own, so an invisible character can be read.
    EXPECT_EQ(screen_name_problem(QStringLiteral("Tag\U000E0001")),
              "Screen name 'Tag\\U000e0001' holds '\\U000e0001' -- a screen name has no control character and no / "
              "or \\; choose another name.");
    // The file stem is stricter: blanks and dots go from both ends, and a colon is replaced too.
    // The slash gives the first hyphen, the run of line break and colon the second.
    EXPECT_EQ(file_name_stem(QStringLiteral(" ./A\n:B. "), u"Screen"), "-A-B");
    // Trimming leaves nothing here, so the fallback given as the second argument is returned.
    EXPECT_EQ(file_name_stem(QStringLiteral(" . "), u"Screen"), "Screen");
}

}  // namespace
}  // namespace hmi
