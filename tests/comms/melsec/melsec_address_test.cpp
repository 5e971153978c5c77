/*
 * Checks how address text becomes a MelsecAddress and goes back to text in one normal form, how
 * array elements are stepped, and which texts are refused with which message. The octal flag for X
 * and Y has to be the same for parsing and formatting, because the address holds a plain number
 * and not its base. The series table at the end is where such a flag is kept for each series name.
 */
#include "comms/melsec/melsec_address.h"
#include "comms/melsec/melsec_series.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi::comms::melsec;

// One accepted text and what it must parse to. Bit devices still report INT and one word, and
// length is 0 except for STRING.
struct Parsed {
    const char* text;
    bool xy_octal;
    const char* device;
    // The number after its base is applied: X17 is 23 in hex but 15 in octal.
    qint64 number;
    bool is_bit;
    const char* word_type;
    int bit;  // -1: none
    int length;
    // A STRING of n characters takes n / 2 + 1 words, rounded down, which leaves room for a zero
    // byte: 20 gives 11, 255 gives 128, 1 gives 1.
    int words;
    // The normal form rather than the input: T5 becomes TS5, leading zeros go, and a STRING
    // without a length gets [32].
    const char* formatted;
};

TEST(MelsecAddress, ParsesAndFormatsBack)
{
    const Parsed cases[] = {
        {" d100:real ", false, "D", 100, false, "REAL", -1, 0, 2, "D100:REAL"},
        {"X17", false, "X", 23, true, "INT", -1, 0, 1, "X17"},
        {"X17", true, "X", 15, true, "INT", -1, 0, 1, "X17"},
        {"X1F", false, "X", 31, true, "INT", -1, 0, 1, "X1F"},
        {"ZR100", false, "ZR", 100, false, "INT", -1, 0, 1, "ZR100"},
        {"T5", false, "TS", 5, true, "INT", -1, 0, 1, "TS5"},
        {"C3", false, "CS", 3, true, "INT", -1, 0, 1, "CS3"},
        {"SD10", false, "SD", 10, false, "INT", -1, 0, 1, "SD10"},
        {"D100:STRING", false, "D", 100, false, "STRING", -1, 32, 17, "D100:STRING[32]"},
        {"D100:STRING(20)", false, "D", 100, false, "STRING", -1, 20, 11, "D100:STRING[20]"},
        {"D100:STRING20", false, "D", 100, false, "STRING", -1, 20, 11, "D100:STRING[20]"},
        {"D1:STRING[255]", false, "D", 1, false, "STRING", -1, 255, 128, "D1:STRING[255]"},
        {"D1:STRING[1]", false, "D", 1, false, "STRING", -1, 1, 1, "D1:STRING[1]"},
        {"D100.A", false, "D", 100, false, "INT", 10, 0, 1, "D100.A"},
        {"D0100", false, "D", 100, false, "INT", -1, 0, 1, "D100"},
        {"D10:LREAL", false, "D", 10, false, "LREAL", -1, 0, 4, "D10:LREAL"},
        {"W1A0", false, "W", 0x1A0, false, "INT", -1, 0, 1, "W1A0"},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.text);
        const MelsecAddress a = parse_address(QString::fromLatin1(c.text), c.xy_octal);
        EXPECT_EQ(a.device, c.device);
        EXPECT_EQ(a.number, c.number);
        EXPECT_EQ(a.is_bit, c.is_bit);
        EXPECT_EQ(a.word_type, c.word_type);
        EXPECT_EQ(a.bit.value_or(-1), c.bit);
        EXPECT_EQ(a.length, c.length);
        EXPECT_EQ(a.words(), c.words);
        EXPECT_EQ(format_address(a, c.xy_octal), c.formatted);
    }
}

TEST(MelsecAddress, RefusalsQuoteTheTextAsGiven)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Q100", "'Q100' is not a Mitsubishi device address (e.g. D100, M0, X17, D100:REAL)"},
        {"D1A", "'D1A': D device numbers are decimal"},
        {"m0.1", "'m0.1': M is a bit device -- no .bit or :TYPE suffix allowed"},
        {"M0:INT", "'M0:INT': M is a bit device -- no .bit or :TYPE suffix allowed"},
        {"D100.3:INT", "'D100.3:INT': a .bit address can't also have a :TYPE"},
        {"D100:INT[4]", "'D100:INT[4]': only STRING takes a length"},
        {"D100:STRING[0]", "'D100:STRING[0]': STRING length must be 1-255"},
        {"D100:STRING[256]", "'D100:STRING[256]': STRING length must be 1-255"},
        {"D100.1F", "'D100.1F': a word has the bits 0-F"},
    };
    // The message must quote the text unchanged, so m0.1 stays in lower case although the device
    // is named as M.
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parse_address(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted";
        } catch (const InvalidAddressError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    try {
        parse_address(QStringLiteral("X18"), true);
        ADD_FAILURE() << "accepted";
    } catch (const InvalidAddressError& e) {
        EXPECT_STREQ(e.what(), "'X18': X device numbers are octal");
    }
}

TEST(MelsecAddress, ArrayElementsStepByTheirSize)
{
    auto element = [](const char* start, int i, bool octal = false) {
        return format_address(offset_address(parse_address(QString::fromLatin1(start), octal), i), octal);
    };
    // Elements step by whole values: a DINT takes 2 words, so element 2 is at 100 + 2 * 2 = 104,
    // and a STRING[20] takes 11.
    EXPECT_EQ(element("D100:DINT", 2), "D104:DINT");
    EXPECT_EQ(element("D100:STRING[20]", 1), "D111:STRING[20]");
    EXPECT_EQ(element("M10", 2), "M12");
    EXPECT_EQ(element("X0", 8, true), "X10");
    EXPECT_EQ(element("X0", 15), "XF");
    // With a .bit suffix the word moves and the bit stays, so the elements are bit 3 of D100, D101
    // and D102.
    EXPECT_EQ(element("D100.3", 2), "D102.3");
}

TEST(MelsecSeries, OrderOctalFlagsAndFormerNames)
{
    EXPECT_EQ(mitsubishi_series_names(), QStringList({"iQ-F / FX5 (3E)", "iQ-R (3E)", "Q / L (3E)"}));
    EXPECT_TRUE(find_mitsubishi_series("iQ-F / FX5 (3E)")->xy_octal);
    EXPECT_FALSE(find_mitsubishi_series("Q / L (3E)")->xy_octal);
    // A former name is not found directly; it has to go through current_series_name first, which
    // returns current names unchanged.
    EXPECT_EQ(find_mitsubishi_series("iQ-R / iQ-F (3E)"), nullptr);
    EXPECT_EQ(current_series_name("iQ-R / iQ-F (3E)"), "iQ-R (3E)");
    EXPECT_EQ(current_series_name("Q / L (3E)"), "Q / L (3E)");
}

}  // namespace
