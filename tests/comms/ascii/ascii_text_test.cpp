#include "comms/ascii/ascii_text.h"
#include "core/pycompat.h"

#include <gtest/gtest.h>

#include <vector>

namespace hmi::comms {
namespace {

// A reader's string made again line after line (plain ASCII widened as
// Latin-1, anything else decoded byte by byte) reads exactly as a fresh
// decode, whatever it held before; a copy kept of an earlier line keeps that
// line's text, while a string nothing else holds is written over.
TEST(AsciiText, ALineMadeIntoAReusedStringIsItsFreshDecode)
{
    const QByteArray cases[] = {
        "SCAN-1000000", "A", "\r\n", "A\rB\nC\r\n", QByteArray("N\0L", 3), QByteArray(1, '\0'), "\x7f",
        "\x80", " caf\xe9 ", "\xff\xfe", "\xc3\xa9", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        QByteArray(100, 'x') + "\xc0\xaf", QByteArray(300, 'y'), "SCAN-7", QByteArray(31, 'z') + '\x80',
    };
    QString reused;
    std::vector<std::pair<QString, QString>> kept;  // (copy, its text)
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray& raw = cases[i];
        const QString expected = decode_ascii_replace(raw);
        QString fresh;
        ascii::decode_ascii_replace_into(fresh, raw);
        EXPECT_EQ(fresh, expected) << raw.toHex().constData();
        ascii::decode_ascii_replace_into(reused, raw);
        EXPECT_EQ(reused, expected) << raw.toHex().constData();
        if (i % 3 == 0)
            kept.emplace_back(reused, expected);  // shared: the next line must not write over it
    }
    for (const auto& [copy, text] : kept) {
        EXPECT_EQ(copy, text);
    }
}

}  // namespace
}  // namespace hmi::comms
