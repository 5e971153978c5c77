// The ZPL generator: the golden streams, the label keys' defaults, limits and
// nulls, each element builder, and what fails.
#include "features/label_print/core/engine/zpl.h"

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

// The stream of a 50 x 30 mm label with these further label keys.
QString zpl_with(const QString& keys)
{
    // Later keys replace the fixed size here as well, which the row with dpi 300 and width_mm 25.4
    // depends on. Empty keys must add no comma.
    return generate_zpl(json(uR"({"width_mm": 50, "height_mm": 30)"_s + (keys.isEmpty() ? u""_s : u", "_s + keys) +
                             u"}"_s));
}

// The line the element builds (the minimal label's lines around it).
QString element_line(const QString& element)
{
    // The minimal stream with one added line splits into nine pieces, counting the empty one after
    // the last line feed, and the element stands at index 5, right after ^MMT. Any other count
    // gives the marker, so a skipped element does, and so would data holding a line feed. A new
    // line in every label means adjusting both numbers.
    const QStringList lines = zpl_with(u"\"elements\": ["_s + element + u"]"_s).split(u'\n');
    return lines.size() == 9 ? lines[5] : u"<no line>"_s;
}

TEST(Zpl, GoldenStreams)
{
    const Value worked = json(uR"({"width_mm": 50, "height_mm": 30, "darkness": 8, "copies": 2, "elements": [
        {"type": "text", "x_mm": 5, "y_mm": 5, "text": "Hello"},
        {"type": "barcode", "x_mm": 5, "y_mm": 12, "data": "12345", "height_mm": 10}]})"_s);
    // The bytes are compared with the stored streams, which fixes the order of the lines and also
    // the baseline that LabelKeys subtracts from its results.
    EXPECT_EQ(generate_zpl(worked).toUtf8(), read_file(data_path(u"label/zpl_worked_example.zpl"_s)));
    EXPECT_EQ(zpl_with(u""_s).toUtf8(), read_file(data_path(u"label/zpl_minimal.zpl"_s)));
}

TEST(Zpl, LabelKeys)
{
    // Darkness is cut to a whole number, held within 0 to 30 and written with two digits: 7.9
    // gives 07 and 45 gives 30. The feed offset becomes dots and stops at 120 either way, so 1.5
    // mm gives 12 and 20 mm gives 120 instead of 160. An offset of 0 writes no line, but 0.05 mm
    // does, though it rounds to 0 dots. At 300 dpi 25.4 mm is 300 dots, and the 30 mm height is
    // 354.3, written as 354.
    const struct {
        QString keys;
        QString expected;  // the lines between ^LL240 and ^PQ (or ^PQ's own line)
    } rows[] = {
        {u"\"darkness\": 0"_s, u"~SD00"_s},
        {u"\"darkness\": 7.9"_s, u"~SD07"_s},
        {u"\"darkness\": 45"_s, u"~SD30"_s},
        {u"\"darkness\": -5"_s, u"~SD00"_s},
        {u"\"darkness\": null"_s, u""_s},
        {u"\"speed\": 0"_s, u"^PR0"_s},
        {u"\"speed\": 4.9"_s, u"^PR4"_s},
        {u"\"speed\": 20"_s, u"^PR20"_s},
        {u"\"speed\": null"_s, u""_s},
        {u"\"feed_offset_mm\": 0"_s, u""_s},
        {u"\"feed_offset_mm\": null"_s, u""_s},
        {u"\"feed_offset_mm\": 1.5"_s, u"^LT12"_s},
        {u"\"feed_offset_mm\": -1.5"_s, u"^LT-12"_s},
        {u"\"feed_offset_mm\": 20"_s, u"^LT120"_s},
        {u"\"feed_offset_mm\": -20"_s, u"^LT-120"_s},
        {u"\"feed_offset_mm\": 0.05"_s, u"^LT0"_s},
        {u"\"copies\": 0"_s, u""_s},
        {u"\"copies\": -2"_s, u""_s},
        {u"\"copies\": 2.9"_s, u"^PQ2"_s},
        {u"\"copies\": 2.0"_s, u"^PQ2"_s},
        {u"\"copies\": \" 3 \""_s, u"^PQ3"_s},
        {u"\"media_mode\": \"peel\""_s, u"^MMP"_s},
        {u"\"media_mode\": \"cutter\""_s, u"^MMC"_s},
        {u"\"media_mode\": \"rewind\""_s, u"^MMR"_s},
        {u"\"media_mode\": \"Peel\""_s, u""_s},
        {u"\"media_mode\": null"_s, u""_s},
        {u"\"dpi\": 300, \"width_mm\": 25.4"_s, u"^PW300 ^LL354"_s},
    };
    // Computed once for all rows, as the minimal stream does not depend on them.
    const QStringList plain = zpl_with(u""_s).split(u'\n');
    for (const auto& r : rows) {
        QStringList lines = zpl_with(r.keys).split(u'\n');
        // What differs from the minimal label.
        QStringList changed;
        // Only new lines are collected: copies 0 is raised to 1, giving the minimal label's own
        // ^PQ1 and so an empty result. Position is not seen here and is checked after the loop.
        for (const QString& l : lines)
            if (!plain.contains(l))
                changed << l;
        EXPECT_EQ(changed.join(u' '), r.expected) << r.keys.toStdString();
    }
    // The darkness line stands first, outside the format; ^PR and ^LT after ^MM.
    EXPECT_TRUE(zpl_with(u"\"darkness\": 3"_s).startsWith(u"~SD03\n^XA\n"_s));
    // Both keys are given together so that their order relative to each other is fixed too, not
    // just their place between ^MMT and ^PQ1.
    EXPECT_TRUE(zpl_with(u"\"speed\": 4, \"feed_offset_mm\": 1.5"_s).contains(u"^MMT\n^PR4\n^LT12\n^PQ1\n"_s));
}

TEST(Zpl, ElementLines)
{
    const struct {
        QString element, line;
    } rows[] = {
        {uR"({"type": "text", "x_mm": 5, "y_mm": 5})"_s, u"^FO40,40^A0N,32,32^FD^FS"_s},
        {uR"({"type": "text", "x_mm": 5, "y_mm": 5, "text": "a^b~c", "rotation": -90})"_s,
         u"^FO40,40^A0B,32,32^FDabc^FS"_s},
        {uR"({"type": "text", "x_mm": 0, "y_mm": 0, "rotation": 450, "font_size_mm": 2})"_s,
         u"^FO0,0^A0R,16,16^FD^FS"_s},
        {uR"({"type": "text", "x_mm": 0, "y_mm": 0, "rotation": 45, "text": "é"})"_s,
         u"^FO0,0^A0N,32,32^FDé^FS"_s},
        {uR"({"type": "text", "x_mm": 0, "y_mm": 0, "rotation": 180})"_s, u"^FO0,0^A0I,32,32^FD^FS"_s},
        {uR"({"type": "text", "x_mm": 0, "y_mm": 0, "rotation": 90.9})"_s, u"^FO0,0^A0R,32,32^FD^FS"_s},
        {uR"({"type": "barcode", "x_mm": 1, "y_mm": 2, "data": "5901234123457", "symbology": "ean13"})"_s,
         u"^FO8,16^BY3^BEN,120,Y,N^FD5901234123457^FS"_s},
        {uR"({"type": "barcode", "x_mm": 1, "y_mm": 2, "symbology": "EAN13", "human_readable": "false"})"_s,
         u"^FO8,16^BY3^BCN,120,Y,N,N^FD^FS"_s},
        {uR"({"type": "barcode", "x_mm": 1, "y_mm": 2, "symbology": null, "human_readable": null})"_s,
         u"^FO8,16^BY3^BCN,120,N,N,N^FD^FS"_s},
        {uR"({"type": "barcode", "x_mm": 1, "y_mm": 2, "module_mm": 0, "height_mm": 0, "human_readable": 0})"_s,
         u"^FO8,16^BY1^BCN,0,N,N,N^FD^FS"_s},
        {uR"({"type": "barcode", "x_mm": 1, "y_mm": 2, "human_readable": "", "rotation": 270})"_s,
         u"^FO8,16^BY3^BCB,120,N,N,N^FD^FS"_s},
        {uR"({"type": "qrcode", "x_mm": 1, "y_mm": 1, "data": "Hi^~", "rotation": 90})"_s,
         u"^FO8,8^BQN,2,4^FDMA,Hi^FS"_s},
        {uR"({"type": "qrcode", "x_mm": 1, "y_mm": 1, "ecc": "q", "cell_size": 0})"_s,
         u"^FO8,8^BQN,2,1^FDQA,^FS"_s},
        {uR"({"type": "qrcode", "x_mm": 1, "y_mm": 1, "ecc": "medium", "cell_size": 25})"_s,
         u"^FO8,8^BQN,2,10^FDMA,^FS"_s},
        {uR"({"type": "qrcode", "x_mm": 1, "y_mm": 1, "ecc": "h", "cell_size": 4.9})"_s,
         u"^FO8,8^BQN,2,4^FDHA,^FS"_s},
        {uR"({"type": "box", "x_mm": 1, "y_mm": 1})"_s, u"^FO8,8^GB80,80,4^FS"_s},
        {uR"({"type": "box", "x_mm": 1, "y_mm": 1, "width_mm": 0.1, "height_mm": 0, "thickness_mm": 0})"_s,
         u"^FO8,8^GB1,0,1^FS"_s},
        {uR"({"type": "line", "x_mm": 1, "y_mm": 1, "orientation": "vertical"})"_s, u"^FO8,8^GB4,80,4^FS"_s},
        {uR"({"type": "line", "x_mm": 1, "y_mm": 1})"_s, u"^FO8,8^GB80,4,4^FS"_s},
        {uR"({"type": "line", "x_mm": 1, "y_mm": 1, "orientation": "Vertical", "length_mm": 5})"_s,
         u"^FO8,8^GB40,4,4^FS"_s},
        {uR"({"type": "Text", "x_mm": 1, "y_mm": 1})"_s, u"<no line>"_s},
        {uR"({"type": "image"})"_s, u"<no line>"_s},
        {uR"({"type": null})"_s, u"<no line>"_s},
        {uR"({"x_mm": 1})"_s, u"<no line>"_s},
    };
    // Elements of an unknown or missing type must come back as the marker without throwing, even
    // where they have no coordinates at all.
    for (const auto& r : rows)
        EXPECT_EQ(element_line(r.element), r.line) << r.element.toStdString();
    // Line feeds in data pass unchanged; only the caret and the tilde go.
    EXPECT_TRUE(zpl_with(uR"("elements": [{"type": "text", "x_mm": 0, "y_mm": 0, "text": "a\nb"}])"_s)
                    .contains(u"^FDa\nb^FS\n"_s));
    // Skipped elements keep the others in their order.
    const QString two = zpl_with(uR"("elements": [{"type": "box", "x_mm": 0, "y_mm": 0}, {"type": "image"},
        {"type": "line", "x_mm": 0, "y_mm": 0}])"_s);
    // The neighbours ^MMT and ^PQ1 are part of the searched text, so the skipped image may leave
    // neither an empty line nor any other trace between the two shapes.
    EXPECT_TRUE(two.contains(u"^MMT\n^FO0,0^GB80,80,4^FS\n^FO0,0^GB80,4,4^FS\n^PQ1\n"_s)) << two.toStdString();
}

TEST(Zpl, Failures)
{
    // A width given as the text "50" fails here, while the copies " 3 " in LabelKeys pass, so text
    // is not accepted alike for each key. Null is refused for copies, dpi and elements, unlike
    // darkness and speed, where it means not given. Wrong types inside an element fail the whole
    // label; only an unsupported type is skipped.
    const QString bad[] = {
        uR"({"height_mm": 30})"_s,
        uR"({"width_mm": 50})"_s,
        uR"({"width_mm": "50", "height_mm": 30})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "copies": null})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "copies": "two"})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "copies": 1e20})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "dpi": null})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "darkness": "dark"})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": null})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": 5})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [5]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "y_mm": 1}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1, "y_mm": 1, "text": 5}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1, "y_mm": 1,
             "font_size_mm": null}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "barcode", "x_mm": 1, "y_mm": 1, "data": null}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "qrcode", "x_mm": 1, "y_mm": 1, "ecc": 1}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "qrcode", "x_mm": 1, "y_mm": 1,
             "cell_size": "big"}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "box", "x_mm": 1, "y_mm": 1,
             "width_mm": null}]})"_s,
        uR"({"width_mm": 50, "height_mm": 30, "elements": [{"type": "text", "x_mm": 1, "y_mm": 1,
             "rotation": "left"}]})"_s,
    };
    // All rows are held to the common base class only; the checks below name the exact types for a
    // missing key and for a wrong top-level value.
    for (const QString& spec : bad)
        EXPECT_THROW(generate_zpl(json(spec)), std::runtime_error) << spec.toStdString();
    // The catch block is there to read the missing key's name from the exception. Without a throw
    // FAIL() ends the test.
    try {
        generate_zpl(json(uR"({"height_mm": 30})"_s));
        FAIL();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(e.key(), u"width_mm"_s);
    }
    // The spec itself must be an object. A list is refused as an invalid value and not reported as
    // a missing width_mm.
    EXPECT_THROW(generate_zpl(Value(List())), InvalidValueError);
}

}  // namespace
}  // namespace hmi::label
