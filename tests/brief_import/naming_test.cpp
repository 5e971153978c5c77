// Tag member names from brief text and descriptions back from them.
#include "brief_import/naming.h"

#include "brief_import/brief_values.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

// Checks how text and style turn into a member name: splitting into words, changing case, then
// replacing characters a name can't hold.
TEST(BriefNaming, StyleNameTable)
{
    struct Case {
        const char16_t* text;
        const char16_t* style;
        const char16_t* expected;
    };
    // The style is judged by its first word, without regard to case; a leading space leaves that
    // word empty and the text keeps its case. Spaces and underscores separate words and are
    // trimmed at the ends, but "-" or "." becomes "_" in place, so "Cyl 1 ext." keeps a trailing
    // one. Case changes come before replacement, which is why the sharp s turns into SS under
    // UPPER and not into "_". A leading digit gets "_" in front.
    const Case cases[] = {
        {u"Start button", u"UPPER_SNAKE", u"START_BUTTON"},
        {u"Start button", u"PascalCase", u"StartButton"},
        {u"start  button", u"Title_Snake", u"Start_Button"},
        {u"Start button", u"", u"Start_button"},
        {u"Start button", u" UPPER", u"Start_button"},
        {u"2nd motor", u"Title_Snake", u"_2nd_Motor"},
        {u"3 way valve", u"Pascal", u"_3WayValve"},
        {u"Motor-\u00dcberlast", u"PASCAL", u"Motor__berlast"},
        {u"Stra\u00dfe 1", u"UPPER", u"STRASSE_1"},
        {u" _ x _ y _ ", u"Title_Snake", u"X_Y"},
        {u"a_b c", u"PASCAL", u"ABC"},
        {u"e-Stop OK", u"upper case", u"E_STOP_OK"},
        {u"Cyl 1 ext.", u"TITLE", u"Cyl_1_Ext_"},
        {u"", u"UPPER", u""},
        // Only U+0020 ends the style word; other white space does not.
        {u"Start button", u"UPPER\u00a0x", u"START_BUTTON"},
        {u"Start button", u"x\u00a0UPPER", u"Start_button"},
        // Runs of any of the 29 white-space characters are one "_".
        {u"\u2003Start\u3000\u0085 button\u001f", u"", u"Start_button"},
        // One character outside the BMP is one "_".
        {u"Valve \U0001F600", u"", u"Valve__"},
        {u"\u00fcber", u"PASCAL", u"_ber"},
    };
    for (const Case& c : cases) {
        // Names both inputs, since several rows share a text and differ only in style.
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + " / " + QString::fromUtf16(c.style).toStdString());
        EXPECT_EQ(style_name(QString::fromUtf16(c.text), QString::fromUtf16(c.style)), QString::fromUtf16(c.expected));
    }
    // Null strings are accepted and give an empty name.
    EXPECT_EQ(style_name(QString(), QString()), QString());
}

// A word's first character as upper-casing makes it: ASCII, one that
// becomes two, one outside the BMP and an unpaired surrogate; and the style
// read afresh when it changes between names.
TEST(BriefNaming, StyleNameFirstCharacterTable)
{
    // The text is a QString, not a literal pointer as above, so a row can append an unpaired
    // surrogate.
    struct Case {
        QString text;
        const char16_t* style;
        const char16_t* expected;
    };
    // Only a word's first character is raised and the rest is left alone: "zeta", then an emoji
    // and x, gives Zeta__x, with one "_" as separator, one for the emoji and a small x. A first
    // character may grow, as the sharp s becomes SS.
    const Case cases[] = {
        {QStringLiteral("\u00dfx y"), u"PASCAL", u"SSxY"},
        {QStringLiteral("\ufb01ne tune"), u"Title_Snake", u"FIne_Tune"},
        {QStringLiteral("\U0001F600a b"), u"PASCAL", u"_aB"},
        {QStringLiteral("\u00fcber alles"), u"Title_Snake", u"_ber_Alles"},
        {QString(QChar(0xd800)) + QStringLiteral("ab c"), u"Title", u"_ab_C"},
        {QStringLiteral("ab c") + QChar(0xdc00), u"Title", u"Ab_C_"},
        {QStringLiteral("zeta \U0001F600x"), u"Title", u"Zeta__x"},
        {QStringLiteral("mixed Words"), u"", u"mixed_Words"},
        {QStringLiteral("mixed Words"), u"Pascal", u"MixedWords"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + QString::fromUtf16(c.style).toStdString());
        EXPECT_EQ(style_name(c.text, QString::fromUtf16(c.style)), QString::fromUtf16(c.expected));
    }
}

TEST(BriefNaming, DescribeExpandsAbbreviations)
{
    // The rows cover the special cases: a word with alternatives uses the part before the slash,
    // an empty "abbr" falls back to "use", and an empty "word" leaves the abbreviation as it is.
    const List rows{
        Dict{{QStringLiteral("abbr"), QStringLiteral("Snsr")}, {QStringLiteral("word"), QStringLiteral("Sensor")}},
        Dict{{QStringLiteral("abbr"), QStringLiteral("Ext")}, {QStringLiteral("word"), QStringLiteral("Extended / Extend")}},
        Dict{{QStringLiteral("abbr"), QString()}, {QStringLiteral("use"), QStringLiteral("cyl")},
             {QStringLiteral("word"), QStringLiteral("Cylinder")}},
        Dict{{QStringLiteral("abbr"), QStringLiteral("RS")}, {QStringLiteral("word"), QString()}},
    };
    // Parts match as a whole, so Cyl1 is not read as Cyl and stays. In Cyl_1 below, Cyl stands
    // alone and is expanded.
    EXPECT_EQ(describe(QStringLiteral("Cyl1_Ext_Snsr"), rows), QStringLiteral("Cyl1 Extended Sensor"));
    // Lookup ignores case, so CYL finds the row written as "cyl".
    EXPECT_EQ(describe(QStringLiteral("CYL_EXT_SNSR"), rows), QStringLiteral("Cylinder Extended Sensor"));
    // The empty part between two underscores is dropped and leaves no double space.
    EXPECT_EQ(describe(QStringLiteral("Cyl_1__Ext"), rows), QStringLiteral("Cylinder 1 Extended"));
    EXPECT_EQ(describe(QStringLiteral("RS_Snsr"), rows), QStringLiteral("RS Sensor"));
    EXPECT_EQ(describe(QStringLiteral("_Snsr_"), rows), QStringLiteral("Sensor"));
    EXPECT_EQ(describe(QStringLiteral("_Snsr_"), List()), QStringLiteral("Snsr"));

    // A later row replaces an earlier one; a row that is no object fails.
    List later = rows.deep_copy();
    // The key matches the earlier "Snsr" without regard to case, so this row replaces it.
    later.append(Dict{{QStringLiteral("abbr"), QStringLiteral("SNSR")}, {QStringLiteral("word"), QStringLiteral("Probe")}});
    EXPECT_EQ(describe(QStringLiteral("Snsr"), later), QStringLiteral("Probe"));
    // The name "x" matches no row, yet the call throws: the rows are checked while the lookup is
    // built, not only when one is used.
    EXPECT_THROW(describe(QStringLiteral("x"), List{QStringLiteral("Snsr")}), BriefValueError);
    EXPECT_THROW(describe(QStringLiteral("x"), List{Dict{{QStringLiteral("abbr"), 5}}}), BriefValueError);
}

TEST(BriefNaming, DeviceKeyTrimsAndKeepsCase)
{
    // Only the ends are trimmed; the inner space stays part of the key.
    EXPECT_EQ(device_key(QStringLiteral("  RIO 1 ")), QStringLiteral("RIO 1"));
    // Devices that differ only in case are different devices, unlike abbreviations, where case is
    // ignored.
    EXPECT_NE(device_key(QStringLiteral("rio 1")), device_key(QStringLiteral("RIO 1")));
    EXPECT_EQ(device_key(QString()), QString());
}

// The cases include the characters just outside A to Z and a to z, where a wrong range check would
// show, and a dotted capital I, whose lower case is longer than one character.
TEST(BriefNaming, LowerNameAgreesWithToLower)
{
    // The ASCII path and the Unicode fallback give what toLower() gives.
    const QString cases[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("fill_step.s10"),
        QStringLiteral("Fill_STEP.Wait_Level"),
        QStringLiteral("AZaz09_@[`{.\x7f"),
        QStringLiteral("ZZZ"),
        QString::fromUtf8("Ventil_\xc3\x84U\xc3\x9f"),
        QString::fromUtf8("PUMPE_\xce\xa3\xce\xa3"),
        QString::fromUtf8("\xc4\xb0STANBUL"),
    };
    for (const QString& text : cases) {
        EXPECT_EQ(lower_name(text), text.toLower()) << text.toStdString();
        // QString compares null and empty as equal, so the check above can't tell them apart and
        // this one has to.
        EXPECT_EQ(lower_name(text).isNull(), text.toLower().isNull()) << text.toStdString();
    }
}

}  // namespace
}  // namespace hmi::brief
