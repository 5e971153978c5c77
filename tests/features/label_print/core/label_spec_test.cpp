// Label records: millimetres to dots, the placeholder filling and
// the reading rules both generators share.
#include "features/label_print/core/engine/label_spec.h"

#include "core/json.h"
#include "features/label_print/core/engine/engine_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::label {
namespace {

using namespace Qt::Literals::StringLiterals;

// Lets the cases below be written as JSON text, which makes the difference between an absent key
// and a present null easy to see.
Value json(const char* text)
{
    return json_parse(QByteArray(text));
}

TEST(MmToDots, TableOfLengthsAndResolutions)
{
    struct Row {
        Value mm;
        std::int64_t dpi;
        std::int64_t dots;
    };
    // Dots are mm * dpi / 25.4, rounded: 10 mm at 203 dpi is 79.92, so 80. Exact halves go to the
    // even neighbour: 12.7 mm is 101.5 and gives 102, while 38.1 mm is 304.5 and gives 304. A
    // resolution of 0 gives 0 dots, and true counts as 1.
    const Row rows[] = {
        {10, 203, 80},        {100, 203, 799},     {12.7, 203, 102}, {38.1, 203, 304},
        {-12.7, 203, -102},   {-10, 203, -80},     {0.33, 203, 3},   {0.06, 203, 0},
        {0, 203, 0},          {25.4, 300, 300},    {10, 300, 118},   {4, 203, 32},
        {50, 0, 0},           {Value(true), 254, 10},
    };
    for (const Row& r : rows)
        EXPECT_EQ(mm_to_dots(r.mm, r.dpi), r.dots) << r.mm << " mm at " << r.dpi;
}

TEST(MmToDots, RefusesWhatIsNoFiniteNumber)
{
    // A text is refused even when it spells a number, unlike in integer_conversion below.
    EXPECT_THROW(mm_to_dots(Value("10"), 203), InvalidValueError);
    EXPECT_THROW(mm_to_dots(Value(), 203), InvalidValueError);
    // NaN is an invalid value, while infinity counts as an overflow; callers can tell the two
    // apart by the exception type.
    EXPECT_THROW(mm_to_dots(std::nan(""), 203), InvalidValueError);
    EXPECT_THROW(mm_to_dots(std::numeric_limits<double>::infinity(), 203), OverflowError);
    // The length is finite, but its dots do not fit into 64 bits.
    EXPECT_THROW(mm_to_dots(1e300, 203), OverflowError);
    EXPECT_THROW(mm_to_dots(Value(std::numeric_limits<std::int64_t>::max()), 203), OverflowError);
    try {
        // The third argument is the field name, which the message quotes together with the refused
        // value.
        mm_to_dots(Value("x"), 203, u"width_mm");
        FAIL();
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), "'width_mm' is not a number: 'x'");
    }
}

TEST(IntegerConversion, TableOfValues)
{
    struct Row {
        Value v;
        std::int64_t expected;
    };
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Texts may have a sign and
    // white space around the digits, tabs and line ends included.
    const Row ok[] = {{7, 7}, {2.9, 2}, {-2.9, -2}, {Value(true), 1}, {Value(false), 0},
                      {" 7 ", 7}, {"-12", -12}, {"+3", 3}, {"\t42\n", 42}};
    for (const Row& r : ok)
        EXPECT_EQ(integer_conversion(r.v, u"copies"), r.expected) << r.v;
    // The text "2.5" is refused although the number 2.9 is cut to 2: a text has to spell a whole
    // number.
    for (const Value& bad : {Value(), Value("2.5"), Value("abc"), Value(""), Value(std::nan("")), Value(List())})
        EXPECT_THROW(integer_conversion(bad, u"copies"), InvalidValueError) << bad;
    // A number too large for 64 bits is reported as an overflow, also when it arrives as a text of
    // twenty digits.
    for (const Value& big : {Value(1e20), Value(-1e20), Value("99999999999999999999"),
                             Value(std::numeric_limits<double>::infinity())})
        EXPECT_THROW(integer_conversion(big, u"copies"), OverflowError) << big;
}

TEST(LabelRecord, RotationTruthAndNullAgainstAbsent)
{
    const auto rot = [](const char* el) { return LabelRecord(json(el), u"element").rotation(); };
    EXPECT_EQ(rot("{}"), 0);
    // Angles are brought into one turn: -90 becomes 270, 450 becomes 90 and 360 becomes 0.
    EXPECT_EQ(rot(R"({"rotation": -90})"), 270);
    EXPECT_EQ(rot(R"({"rotation": 450})"), 90);
    EXPECT_EQ(rot(R"({"rotation": 360})"), 0);
    // 45 is no quarter turn and falls back to 0 without an error. 90.9 passes, because its
    // fraction is cut off before that check.
    EXPECT_EQ(rot(R"({"rotation": 45})"), 0);
    EXPECT_EQ(rot(R"({"rotation": 90.9})"), 90);
    EXPECT_EQ(rot(R"({"rotation": "180"})"), 180);
    EXPECT_THROW(rot(R"({"rotation": null})"), InvalidValueError);

    // Truth follows the value's content, not its wording: the text "false" is true because it is
    // not empty, while null, 0 and an empty list are false.
    const LabelRecord r(json(R"({"a": null, "b": "false", "c": 0, "d": [], "e": "x", "f": 1})"), u"element");
    EXPECT_FALSE(r.truth(u"a", true));
    EXPECT_TRUE(r.truth(u"b", false));
    EXPECT_FALSE(r.truth(u"c", true));
    EXPECT_FALSE(r.truth(u"d", true));
    EXPECT_TRUE(r.truth(u"absent", true));
    // Absent takes the default; a present null does not.
    EXPECT_EQ(r.integer(u"absent", 4), 4);
    EXPECT_THROW(r.integer(u"a", 4), InvalidValueError);
    // The optional form turns a present null into no value, where integer throws on the same key.
    EXPECT_EQ(r.optional_integer(u"a"), std::nullopt);
    EXPECT_EQ(r.optional_integer(u"f"), 1);
    EXPECT_EQ(r.choice(u"absent", u"tear"), u"tear"_s);
    // A present value that is no text gives nothing at all, not the default, so the caller can
    // tell it from an absent key.
    EXPECT_EQ(r.choice(u"a", u"tear"), std::nullopt);
    EXPECT_EQ(r.choice(u"f", u"tear"), std::nullopt);
    EXPECT_EQ(r.text(u"e", u""), u"x"_s);
    // Numbers are not turned into text here: the 1 under "f" throws.
    EXPECT_THROW(r.text(u"f", u""), InvalidValueError);
    EXPECT_THROW(r.text(u"a", u""), InvalidValueError);
    EXPECT_THROW(r.dots(u"a", 4, 203), InvalidValueError);
    try {
        // The exception carries the bare field name in key(), so it can be used without taking the
        // message apart.
        r.required(u"x_mm");
        FAIL();
    } catch (const NotFoundError& e) {
        EXPECT_EQ(e.key(), u"x_mm"_s);
    }
}

TEST(LabelRecord, QrEccAndCellSize)
{
    const auto qr = [](const char* el) {
        const LabelRecord r(json(el), u"element");
        // Both settings go into one text such as "M/4", so each case below is a single comparison.
        return r.qr_ecc() + u'/' + QString::number(r.qr_cell_size());
    };
    EXPECT_EQ(qr("{}"), u"M/4"_s);
    // Lower case is accepted for the level. The cell size is held between 1 and 10, so 0 becomes 1
    // here and 25 becomes 10 below.
    EXPECT_EQ(qr(R"({"ecc": "q", "cell_size": 0})"), u"Q/1"_s);
    EXPECT_EQ(qr(R"({"ecc": "x", "cell_size": 25})"), u"M/10"_s);
    EXPECT_EQ(qr(R"({"ecc": "medium", "cell_size": 4.9})"), u"M/4"_s);
    EXPECT_EQ(qr(R"({"ecc": "", "cell_size": 3.7})"), u"M/3"_s);
    // An unknown level falls back to M, but a present null is an error.
    EXPECT_THROW(qr(R"({"ecc": null})"), InvalidValueError);
}

// The row of the worked cases: texts, an integer, a floating number, a truth
// value, a null, an empty text and a name with a full stop and a space.
Value sample_row()
{
    return json(R"({"Batch": "A-17", "Qty": 12, "Weight": 2.0, "Ok": true, "Note": null, "Empty": "",
                   "Batch No.": "L5", "Q\tty": "tab"})");
}

QString filled_text(const QString& text, const Value& row)
{
    // Wraps the text in a spec with a single element and reads it back, so the table tests the
    // whole of fill_spec and not a helper.
    const Dict spec{{"elements", List{Dict{{"type", "text"}, {"text", text}}}}};
    return fill_spec(spec, row).get(u"elements").as_list()[0].as_dict().get(u"text").as_string();
}

TEST(FillSpec, TableOfPlaceholders)
{
    // Values appear as 2.0, True and None. A name the row lacks leaves its placeholder exactly as
    // written, inner spaces included, and case matters. In {{{Qty}}} the inner pairs are used and
    // one brace stays on each side. White space around a name is dropped, but a tab inside it
    // stops the match, although the row does have a key with that tab.
    const struct {
        QString before, after;
    } rows[] = {
        {u"Batch {{Batch}}"_s, u"Batch A-17"_s},
        {u"{{ Batch }} / {{Qty}} pcs"_s, u"A-17 / 12 pcs"_s},
        {u"{{Weight}} kg"_s, u"2.0 kg"_s},
        {u"{{Ok}}"_s, u"True"_s},
        {u"{{Note}}"_s, u"None"_s},
        {u"[{{Empty}}]"_s, u"[]"_s},
        {u"{{ Batch No. }}"_s, u"L5"_s},
        {u"{{ Missing  }}"_s, u"{{ Missing  }}"_s},
        {u"{{batch}}"_s, u"{{batch}}"_s},
        {u"{{{Qty}}}"_s, u"{12}"_s},
        {u"{{Program:Tag}}"_s, u"{{Program:Tag}}"_s},
        {u"{{}}"_s, u"{{}}"_s},
        {u"{{\t}}"_s, u"{{\t}}"_s},
        {u"{{Q\tty}}"_s, u"{{Q\tty}}"_s},
        {u"{{\n Qty \t}}"_s, u"12"_s},
        {u"no placeholder"_s, u"no placeholder"_s},
    };
    const Value row = sample_row();
    for (const auto& r : rows)
        EXPECT_EQ(filled_text(r.before, row), r.after) << r.before.toStdString();

    // Names of any script, and a field named by one space.
    EXPECT_EQ(filled_text(u"{{ Menge_ü }}"_s, Dict{{"Menge_ü", 3}}), u"3"_s);
    // Three spaces between the braces still find a field named by one space.
    EXPECT_EQ(filled_text(u"{{   }}"_s, Dict{{" ", "space"}}), u"space"_s);
    // Spaces inside a name count: two of them are not folded into one.
    EXPECT_EQ(filled_text(u"{{a  b}}"_s, Dict{{"a  b", "two"}}), u"two"_s);
}

TEST(FillSpec, ValuesAreInsertedLiterally)
{
    // Batch holds what looks like a placeholder, and the row could fill it. It must stay, because
    // inserted text is not searched again. Path holds \1 and $1, which a replacement by pattern
    // could take for group references.
    const Dict row{{"Batch", "{{Qty}}"}, {"Qty", 12}, {"Path", R"(C:\1\$1 \\)"}};
    EXPECT_EQ(filled_text(u"Batch {{Batch}}"_s, row), u"Batch {{Qty}}"_s);
    EXPECT_EQ(filled_text(u"[{{Path}}]"_s, row), uR"([C:\1\$1 \\])"_s);
}

TEST(FillSpec, LeavesTheTemplateAndOtherKeysAlone)
{
    // Filling goes by key and not by element type: text and data inside elements are filled, even
    // the text of a box, while copies at the top and symbology are left alone.
    const Value spec = json(R"({"dpi": 203, "copies": "{{Qty}}", "elements": [
        {"type": "text", "text": "{{Batch}}", "x_mm": 1},
        {"type": "barcode", "data": 42, "symbology": "{{Batch}}"},
        {"type": "box", "text": "{{Batch}}"},
        {"type": "qrcode", "data": "{{Qty}}"}], "width_mm": 50})");
    const QByteArray before = json_dump_compact(spec);
    const Dict first = fill_spec(spec, sample_row());
    // Had the first fill written into the shared template, this one would find no placeholders and
    // would still show A-17.
    const Dict second = fill_spec(spec, Dict{{"Batch", "B-2"}, {"Qty", 7}});

    EXPECT_EQ(json_dump_compact(spec), before);  // the template keeps its placeholders
    EXPECT_EQ(first.keys(), (QStringList{u"dpi"_s, u"copies"_s, u"elements"_s, u"width_mm"_s}));
    EXPECT_EQ(first.get(u"copies"), Value("{{Qty}}"));
    const List els = first.get(u"elements").as_list();
    EXPECT_EQ(els[0].as_dict().get(u"text"), Value("A-17"));
    EXPECT_EQ(els[0].as_dict().keys(), (QStringList{u"type"_s, u"text"_s, u"x_mm"_s}));
    EXPECT_TRUE(els[1].as_dict().get(u"data").is_int());  // 42 stays a number
    EXPECT_EQ(els[1].as_dict().get(u"symbology"), Value("{{Batch}}"));
    EXPECT_EQ(els[2].as_dict().get(u"text"), Value("A-17"));
    // A filled placeholder is a text even when the row held a number: Qty 12 becomes "12".
    EXPECT_EQ(els[3].as_dict().get(u"data"), Value("12"));
    const List again = second.get(u"elements").as_list();
    EXPECT_EQ(again[0].as_dict().get(u"text"), Value("B-2"));
    EXPECT_EQ(again[3].as_dict().get(u"data"), Value("7"));
    // The result and the template share no element map.
    EXPECT_FALSE(els[0].same_object(spec.as_dict().get(u"elements").as_list()[0]));
}

TEST(FillSpec, WithoutElementsGivesAnEmptyListLast)
{
    const Value spec = json(R"({"width_mm": 50, "height_mm": 30})");
    const Dict filled = fill_spec(spec, Dict());
    // The missing key is added after the existing ones, so their order is unchanged.
    EXPECT_EQ(filled.keys(), (QStringList{u"width_mm"_s, u"height_mm"_s, u"elements"_s}));
    EXPECT_TRUE(filled.get(u"elements").is_list());
    EXPECT_TRUE(filled.get(u"elements").as_list().empty());
    EXPECT_FALSE(spec.as_dict().contains(u"elements"));
}

TEST(FillSpec, Failures)
{
    EXPECT_THROW(fill_spec(Value(), Dict()), InvalidValueError);
    // A present null is an error, unlike an absent elements key, which gives an empty list.
    EXPECT_THROW(fill_spec(json(R"({"elements": null})"), Dict()), InvalidValueError);
    EXPECT_THROW(fill_spec(json(R"({"elements": 5})"), Dict()), InvalidValueError);
    EXPECT_THROW(fill_spec(json(R"({"elements": [3]})"), Dict()), InvalidValueError);
    // A row that is no map fails only once a placeholder needs it.
    EXPECT_NO_THROW(fill_spec(json(R"({"elements": [{"text": "plain"}, {"data": 3}]})"), Value()));
    // The same null row as above, but now a name has to be looked up in it.
    EXPECT_THROW(fill_spec(json(R"({"elements": [{"text": "{{Qty}}"}]})"), Value()), InvalidValueError);
}

}  // namespace
}  // namespace hmi::label
