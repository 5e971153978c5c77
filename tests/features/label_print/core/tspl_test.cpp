// The TSPL generator: the golden streams, numbers written as stored, the
// label keys' defaults, limits and nulls, each element builder, the cleaning
// of text and data, and what fails.
#include "features/label_print/core/engine/tspl.h"

#include "core/json.h"
#include "features/label_print/core/engine/engine_errors.h"
#include "support/test_support.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::data_path;
using test::read_file;

Value json(const QString& text)
{
    return json_parse(QStringView(text));
}

QString tspl_with(const QString& keys)
{
    return generate_tspl(json(uR"({"width_mm": 50, "height_mm": 30)"_s + (keys.isEmpty() ? u""_s : u", "_s + keys) +
                              u"}"_s));
}

// The lines that differ from the minimal label's, joined by " | ".
QString changed_lines(const QString& keys)
{
    // The baseline is generated afresh, not read from the golden file. Lines are compared whole
    // and only by presence, so a line that vanished, moved or was repeated does not show in the
    // result; order needs its own check on the full stream.
    const QStringList plain = tspl_with(u""_s).split(u"\r\n"_s);
    QStringList changed;
    for (const QString& l : tspl_with(keys).split(u"\r\n"_s))
        if (!plain.contains(l))
            changed << l;
    return changed.join(u" | "_s);
}

// An element that is skipped leaves the stream as it was, so the result is then an empty string.
QString element_line(const QString& element)
{
    return changed_lines(u"\"elements\": ["_s + element + u"]"_s);
}

TEST(Tspl, GoldenStreams)
{
    // Comparing the UTF-8 bytes with the stored stream also fixes the line ends and the order of
    // the lines. The minimal stream matters most, because changed_lines() measures the other tests
    // against it and cannot see a change common to both sides.
    const Value worked = json(uR"({"width_mm": 50, "height_mm": 30, "elements": [
        {"type": "text", "x_mm": 2, "y_mm": 2, "font_size_mm": 4, "text": "Batch"},
        {"type": "barcode", "x_mm": 2, "y_mm": 10, "height_mm": 10, "data": "12345678"}]})"_s);
    EXPECT_EQ(generate_tspl(worked).toUtf8(), read_file(data_path(u"label/tspl_worked_example.tspl"_s)));
    EXPECT_EQ(tspl_with(u""_s).toUtf8(), read_file(data_path(u"label/tspl_minimal.tspl"_s)));
}

TEST(Tspl, LabelKeys)
{
    // An empty expectation means the minimal label's lines already cover the case. Copies are cut
    // to a whole number and raised to at least 1: 2.9 prints 2, while 0 and -3 print 1. Darkness
    // is cut the same way and held within 0 to 15, so 20 gives 15 and 7.9 gives 7. A darkness or
    // speed of 0 still writes its line; null writes none. The dpi changes nothing here because
    // these sizes go out in millimetres.
    const struct {
        QString keys, changed;
    } rows[] = {
        // Millimetres as stored: the integer 50 and the floating 50.0 differ.
        {u"\"width_mm\": 50.0"_s, u"SIZE 50.0 mm,30 mm"_s},
        {u"\"height_mm\": 30.25"_s, u"SIZE 50 mm,30.25 mm"_s},
        {u"\"width_mm\": \"2 in\""_s, u"SIZE 2 in mm,30 mm"_s},
        {u"\"gap_mm\": 2.5"_s, u"GAP 2.5 mm,0 mm"_s},
        {u"\"gap_mm\": 0.00001"_s, u"GAP 1e-05 mm,0 mm"_s},
        {u"\"copies\": 0"_s, u""_s},
        {u"\"copies\": -3"_s, u""_s},
        {u"\"copies\": 2.9"_s, u"PRINT 2,1"_s},
        {u"\"darkness\": 20"_s, u"DENSITY 15"_s},
        {u"\"darkness\": -3"_s, u"DENSITY 0"_s},
        {u"\"darkness\": 0"_s, u"DENSITY 0"_s},
        {u"\"darkness\": 7.9"_s, u"DENSITY 7"_s},
        {u"\"darkness\": null"_s, u""_s},
        {u"\"speed\": 0"_s, u"SPEED 0"_s},
        {u"\"speed\": 3.5"_s, u"SPEED 3"_s},
        {u"\"speed\": null"_s, u""_s},
        {u"\"feed_offset_mm\": 0"_s, u""_s},
        {u"\"feed_offset_mm\": null"_s, u""_s},
        {u"\"feed_offset_mm\": -1.5"_s, u"OFFSET -1.5 mm"_s},
        {u"\"feed_offset_mm\": 200"_s, u"OFFSET 200 mm"_s},
        {u"\"media_mode\": \"PEEL\""_s, u""_s},
        {u"\"media_mode\": null"_s, u""_s},
        {u"\"media_mode\": \"peel\""_s, u"SET TEAR OFF | SET PEEL ON"_s},
        {u"\"media_mode\": \"cutter\""_s, u"SET TEAR OFF | SET CUTTER ON,1"_s},
        {u"\"media_mode\": \"rewind\""_s, u"SET TEAR OFF | SET REWIND ON"_s},
        {u"\"dpi\": 300"_s, u""_s},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the keys in the message tell
    // which row it was.
    for (const auto& r : rows)
        EXPECT_EQ(changed_lines(r.keys), r.changed) << r.keys.toStdString();

    // Every media set in its order; OFFSET after GAP, DENSITY and SPEED after CLS.
    EXPECT_TRUE(tspl_with(u"\"media_mode\": \"rewind\""_s)
                    .contains(u"SET TEAR OFF\r\nSET PEEL OFF\r\nSET CUTTER OFF\r\nSET REWIND ON\r\nDIRECTION 1\r\n"_s));
    // The other modes are switched off before the chosen one is switched on. Lines such as SET
    // CUTTER OFF are also in the minimal label, so the rows above cannot show them and the run of
    // lines is searched for in the full stream.
    EXPECT_TRUE(tspl_with(u"\"media_mode\": \"peel\""_s)
                    .contains(u"SET TEAR OFF\r\nSET CUTTER OFF\r\nSET PEEL ON\r\n"_s));
    EXPECT_TRUE(tspl_with(u"\"media_mode\": \"cutter\""_s)
                    .contains(u"SET TEAR OFF\r\nSET PEEL OFF\r\nSET CUTTER ON,1\r\n"_s));
    EXPECT_TRUE(tspl_with(u"\"feed_offset_mm\": 1.5, \"darkness\": 8, \"speed\": 4"_s)
                    .contains(u"GAP 2 mm,0 mm\r\nOFFSET 1.5 mm\r\nSET PEEL OFF\r\n"_s));
    // With no elements, endsWith fixes that nothing stands between SPEED and PRINT and that the
    // stream closes with a line end after PRINT.
    EXPECT_TRUE(tspl_with(u"\"darkness\": 8, \"speed\": 4"_s)
                    .endsWith(u"CLS\r\nDENSITY 8\r\nSPEED 4\r\nPRINT 1,1\r\n"_s));
}

TEST(Tspl, ElementLines)
{
    // Positions are in dots: 2 mm gives 16 and 10 mm gives 80. The text multipliers fit size / 3
    // rounded half to even and at least 1: 4.5 is 1.5 and 7.5 is 2.5, both giving 2, while 1.5 is
    // 0.5 and gives 1. Rotations are cut to whole degrees and wrapped, so -90 is 270 and 450 is
    // 90; 45 is no quarter turn and falls back to 0. The string "false" counts as true for
    // human_readable. An element without a known type is skipped before its coordinates are
    // needed, as the last row has no y_mm.
    const struct {
        QString element, line;
    } rows[] = {
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2})"_s, uR"(TEXT 16,16,"3",0,1,1,"")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "font_size_mm": 7.5, "rotation": -90})"_s,
         uR"(TEXT 16,16,"3",270,2,2,"")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "font_size_mm": 4.5, "rotation": 450})"_s,
         uR"(TEXT 16,16,"3",90,2,2,"")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "font_size_mm": 1.5, "rotation": 360})"_s,
         uR"(TEXT 16,16,"3",0,1,1,"")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "font_size_mm": 60, "rotation": 45})"_s,
         uR"(TEXT 16,16,"3",0,20,20,"")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "rotation": 90.7, "text": "say \"hi\", a\\b"})"_s,
         uR"(TEXT 16,16,"3",90,1,1,"say 'hi', a\b")"_s},
        // Line ends and ESC never reach the stream from a text.
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "text": "a\r\nb\u001b!R"})"_s, uR"(TEXT 16,16,"3",0,1,1,"ab!R")"_s},
        {uR"({"type": "text", "x_mm": 2, "y_mm": 2, "text": "é"})"_s, uR"(TEXT 16,16,"3",0,1,1,"é")"_s},
        {uR"({"type": "barcode", "x_mm": 2, "y_mm": 10, "symbology": "ean13", "data": "590123412345"})"_s,
         uR"(BARCODE 16,80,"EAN13",120,1,0,3,6,"590123412345")"_s},
        {uR"({"type": "barcode", "x_mm": 2, "y_mm": 10, "symbology": "EAN13", "human_readable": false,
              "module_mm": 0.1, "rotation": 180})"_s,
         uR"(BARCODE 16,80,"128",120,0,180,1,2,"")"_s},
        {uR"({"type": "barcode", "x_mm": 2, "y_mm": 10, "symbology": null, "human_readable": "false",
              "height_mm": 0, "data": "x\ny"})"_s,
         uR"(BARCODE 16,80,"128",0,1,0,3,6,"xy")"_s},
        {uR"({"type": "barcode", "x_mm": 2, "y_mm": 10, "human_readable": null})"_s,
         uR"(BARCODE 16,80,"128",120,0,0,3,6,"")"_s},
        {uR"({"type": "qrcode", "x_mm": 2, "y_mm": 2, "data": "Q\"R"})"_s, uR"(QRCODE 16,16,M,4,A,0,"Q'R")"_s},
        {uR"({"type": "qrcode", "x_mm": 2, "y_mm": 2, "ecc": "q", "cell_size": 0, "rotation": 90})"_s,
         uR"(QRCODE 16,16,Q,1,A,90,"")"_s},
        {uR"({"type": "qrcode", "x_mm": 2, "y_mm": 2, "ecc": "Z", "cell_size": 25})"_s,
         uR"(QRCODE 16,16,M,10,A,0,"")"_s},
        {uR"({"type": "qrcode", "x_mm": 2, "y_mm": 2, "ecc": "", "cell_size": 3.7})"_s,
         uR"(QRCODE 16,16,M,3,A,0,"")"_s},
        {uR"({"type": "box", "x_mm": 2, "y_mm": 2})"_s, u"BOX 16,16,96,96,4"_s},
        {uR"({"type": "box", "x_mm": 2, "y_mm": 2, "width_mm": 1.9, "height_mm": 0.06, "thickness_mm": 0.05})"_s,
         u"BOX 16,16,31,16,1"_s},
        {uR"({"type": "line", "x_mm": 2, "y_mm": 2})"_s, u"BAR 16,16,80,4"_s},
        {uR"({"type": "line", "x_mm": 2, "y_mm": 2, "orientation": "vertical"})"_s, u"BAR 16,16,4,80"_s},
        {uR"({"type": "line", "x_mm": 2, "y_mm": 2, "orientation": "Vertical"})"_s, u"BAR 16,16,80,4"_s},
        {uR"({"type": "Text", "x_mm": 2, "y_mm": 2})"_s, u""_s},
        {uR"({"type": "image", "x_mm": 2, "y_mm": 2})"_s, u""_s},
        {uR"({"x_mm": 2})"_s, u""_s},
    };
    // The raw element is printed on a mismatch, as several rows share the same expected line.
    for (const auto& r : rows)
        EXPECT_EQ(element_line(r.element), r.line) << r.element.toStdString();
    // At 300 dpi the same 2 mm is 24 dots; nothing else in the stream changes.
    EXPECT_EQ(changed_lines(uR"("dpi": 300, "elements": [{"type": "box", "x_mm": 2, "y_mm": 2}])"_s),
              u"BOX 24,24,142,142,6"_s);
}

TEST(Tspl, Failures)
{
    // Null is refused for gap_mm and copies, though darkness, speed and media_mode accept it as
    // not given. The copies value 1e20 is a valid number but far beyond a 32-bit or 64-bit
    // integer. The other rows hold a missing key, a wrong type for a value, or an elements entry
    // that is no object.
    const QString bad[] = {
        uR"({"height_mm": 30})"_s,
        uR"({"width_mm": 50})"_s,
        uR"({"width_mm": null, "height_mm": 30})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "gap_mm": null})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "copies": null})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "copies": 1e20})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "speed": "fast"})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": {}})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": ["text"]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "box", "x_mm": 1}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1, "y_mm": 1, "text": 1}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1, "y_mm": 1,
             "font_size_mm": "4"}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "qrcode", "x_mm": 1, "y_mm": 1, "data": 7}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "qrcode", "x_mm": 1, "y_mm": 1,
             "ecc": null}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "line", "x_mm": 1, "y_mm": 1,
             "length_mm": "10"}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "barcode", "x_mm": 1, "y_mm": 1,
             "rotation": null}]})"_s,
    };
    // The parse runs inside the macro too, so a new row must be well-formed JSON for the exception
    // to say anything about the generator.
    for (const QString& spec : bad)
        EXPECT_THROW(generate_tspl(json(spec)), std::runtime_error) << spec.toStdString();
    // EXPECT_THROW cannot look into the exception, so the key is read in a catch block. FAIL() is
    // reached only if nothing was thrown; an exception of another type leaves the test body and
    // googletest reports it as a failure.
    try {
        generate_tspl(json(uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1}]})"_s));
        FAIL();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(e.key(), u"y_mm"_s);
    }
}

}  // namespace
}  // namespace hmi::label
