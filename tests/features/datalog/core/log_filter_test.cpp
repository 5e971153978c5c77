// The column filter language: the worked examples as one table (box text,
// cells it must accept, cells it must reject), the inactive boxes, number
// reading and the code point order of texts.
#include "features/datalog/core/log_filter.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace hmi::log_filter;

struct Example {
    const char16_t* box;
    QStringList accepts;
    QStringList rejects;
};

// An operator counts only at the start of a condition, so "10 <" is a plain search, and & requires
// both sides to hold. Where box and cell both read as numbers they compare as numbers, otherwise
// as text without regard to case. That is why "abc" passes >10 but fails <10, and why ">=10 & <20"
// rejects it. An empty cell fails every ordering operator, even a bare >=.
TEST(LogFilter, WorkedExamples)
{
    // Digits outside ASCII read as numbers too, so this cell equals 5.
    const QString full5 = QString(QChar(0xFF15));  // full-width 5
    const std::vector<Example> table{
        {u"temp", {"Temp high", "ATTEMPT"}, {"tmp", ""}},
        {u"ALARM", {"alarm 3", "Alarm"}, {"Alrm"}},
        {u"=ok", {"OK", "ok"}, {"OK ", "OKAY", ""}},
        {u"=5", {"5", "5.0", "+5", "05", "5e0", " 5 ", full5}, {"5 kg", "50", ""}},
        {u"=true", {"True", "TRUE"}, {"1"}},
        {u"=", {""}, {" ", "x"}},
        {u"=abc", {"ABC"}, {" abc"}},
        {u"!alarm", {"Normal", ""}, {"ALARM 3"}},
        {u"!", {}, {"", "x", " "}},
        {u">10", {"10.5", "1e2", "inf", "abc", "1_000"}, {"10", "9", "", "nan"}},
        {u" > 10 ", {"10.5", "1e2", "inf", "abc"}, {"10", "9", ""}},
        {u">=10 & <20", {"10", "15.5", "1.5e1", "19.999"}, {"20", "9.99", "abc", ""}},
        {u">abc", {"abd", "ABD", "b"}, {"abc", "ab", ""}},
        {u">", {"x", " ", "0"}, {""}},
        {u">=", {"x", "0"}, {""}},
        {u"<", {}, {"", "x", "0"}},
        {u"<=", {}, {"", "x"}},
        {u"<10", {"9", "-inf"}, {"abc", "10", "nan", ""}},
        {u"a&b", {"Batch", "bar", "Beta"}, {"Alpha", "Bob"}},
        {u"!=5", {"5", "7", "abc", ""}, {"x=5"}},
        {u"R&D", {"dry", "Red"}, {"R&", "D"}},
        {u"10 <", {"a 10 < b"}, {"9", "10"}},
        {u"=\u00C4", {"\u00E4", "\u00C4"}, {"a"}},
        {u"=nan", {}, {"nan", "NaN", "5"}},
        {u"hot water", {"HOT WATER tank"}, {"hot", "hotwater"}},
        // The log time sorts chronologically as text; a date never reads as a number.
        {u">=2026-09-01", {"2026-09-01 00:00:00.000", "2026-10-02 08:00:00.000"}, {"2026-08-31 23:59:59.999"}},
        {u"<2026-09-01", {"2026-08-31 23:59:59.999"}, {"2026-09-01 00:00:00.000"}},
        {u"<=2026-09-01", {"2026-08-31 23:59:59.999"}, {"2026-09-01 00:00:00.000", "2026-09-01 12:00:00.000"}},
    };
    for (const Example& ex : table) {
        const QString box = QString::fromUtf16(ex.box);
        const auto test = compile_filter(box);
        // A fatal check, because the loops below dereference the optional.
        ASSERT_TRUE(test.has_value()) << box.toStdString();
        for (const QString& cell : ex.accepts)
            EXPECT_TRUE((*test)(cell)) << "box '" << box.toStdString() << "' cell '" << cell.toStdString() << "'";
        for (const QString& cell : ex.rejects)
            EXPECT_FALSE((*test)(cell)) << "box '" << box.toStdString() << "' cell '" << cell.toStdString() << "'";
    }
}

TEST(LogFilter, BoxesOfBlanksAndAmpersandsAreInactive)
{
    // After trimming, no-break space included, no condition is left in any of these. The result is
    // then no filter at all, unlike "<", which is a filter that accepts nothing.
    for (const QString& box : {QString(), QString("   "), QString("&"), QString(" & \t& "), QString("\u00A0")})
        EXPECT_FALSE(compile_filter(box).has_value()) << box.toStdString();
}

// An underscore is allowed only singly and between digits: 1_000 reads as 1000, while 1__0 and _1
// do not read. A comma is refused both as thousands separator and as decimal sign.
TEST(LogFilter, ReadsNumbersAsFloatDoes)
{
    const struct {
        const char* text;
        double value;
    } numbers[]{{"5", 5}, {"5.", 5}, {".5", 0.5}, {"-5.25", -5.25}, {"+1e3", 1000}, {"1_000", 1000},
                {"\t2E-1\n", 0.2}, {"Infinity", INFINITY}, {"-inf", -INFINITY}};
    for (const auto& n : numbers) {
        const auto v = as_number(QString::fromUtf8(n.text));
        ASSERT_TRUE(v.has_value()) << n.text;
        // Exact equality is intended: 2E-1 has to give the same double as the literal 0.2.
        EXPECT_EQ(*v, n.value) << n.text;
    }
    // Kept out of the table because NaN never equals itself, so the comparison there could not
    // pass.
    EXPECT_TRUE(std::isnan(*as_number(u"NaN")));
    for (const char* bad : {"", "  ", "1,000", "1,5", "0x10", "5 kg", "50%", "True", "1__0", "_1", "e5", "."})
        EXPECT_FALSE(as_number(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(LogFilter, TextsCompareByCodePointNotByUtf16Unit)
{
    // U+1F600 is stored as surrogates (0xD83D ...), below U+FF21 as units but
    // above it as a code point.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString fullA = QString(QChar(0xFF21));
    EXPECT_GT(compare_code_points(emoji, fullA), 0);
    // A text that is a prefix of another sorts before it. The date examples depend on this:
    // "2026-09-01 00:00:00.000" comes after "2026-09-01" and so fails <=2026-09-01.
    EXPECT_LT(compare_code_points(u"ab", u"abc"), 0);
    EXPECT_EQ(compare_code_points(u"abc", u"abc"), 0);
    // Neither text reads as a number, so the filter falls back to text order, which has to be the
    // same code point order as the direct comparison above.
    const auto test = compile_filter(QString(">") + fullA);
    EXPECT_TRUE((*test)(emoji));
}

}  // namespace
