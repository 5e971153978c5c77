// SCL identifiers, reserved words, safe and block names, type texts and
// the literals of tag and declaration starting values.
#include "logic/export/tia/scl_names.h"
#include "logic/export/tia/scl_rewrites.h"

#include "logic/export/studio5000/text_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace hmi;
using namespace hmi::logic;
using namespace hmi::logic::tia;

namespace {

// Decodes as UTF-8, so "Größe" and byte escapes such as "\xc4\xb1" arrive as the letters they
// encode, not as one character per byte.
QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(SclNames, IdentifiersReservedWordsAndBlockAddresses)
{
    // 128 characters is the longest name accepted; the 129-character one in the next list fails on
    // length alone.
    for (const QString& ok : {q("Motor_Speed"), q("_x"), q("A1"), QString(128, u'a')})
        EXPECT_TRUE(is_valid_scl_identifier(ok)) << ok.toStdString();
    // Each entry breaks one rule: empty, leading digit, trailing underscore, doubled underscore, a
    // character other than letter, digit or underscore, excess length, a letter outside ASCII.
    for (const QString& bad : {q(""), q("9abc"), q("Motor_"), q("Group__Member"), q("Speed-1"), QString(129, u'a'),
                               q("Größe")})
        EXPECT_FALSE(is_valid_scl_identifier(bad)) << bad.toStdString();
    // Matching ignores case. A block address counts as reserved when digits alone follow the
    // prefix, as in FB1, db7, Sfc12 and vat3.
    for (const char* r : {"Date", "date", "TON", "end_if", "FB1", "db7", "Sfc12", "vat3", "Q", "pt", "xor", "And",
                          "end_organization_block"})
        EXPECT_TRUE(is_scl_reserved(q(r))) << r;
    // Near misses: a prefix without digits (FB), with something between (FB_1, FBX1) or after the
    // digits (DB1X), and reserved words with one letter added (Dates, END_ORGANIZATION_BLOCKS).
    for (const char* r : {"FB", "FB_1", "DB1X", "Dates", "Timer", "FBX1", "_TON", "Yield", "XO", "Ab",
                          "END_ORGANIZATION_BLOCKS"})
        EXPECT_FALSE(is_scl_reserved(q(r))) << r;
}

TEST(SclNames, SafeNamesAndBlockNames)
{
    struct Case {
        QString name;
        QSet<QString> taken;
        // When true, a name differing from a taken one only in case counts as a clash.
        bool fold;
        QString want;
    };
    // At the length limit, so a suffix fits only if the name is cut first: 126 letters plus "_1"
    // is 128 again, whereas plain appending would give 130.
    const QString long_name = QString(126, u'a') + q("_b");  // 128 characters
    // "1st value!" shows several repairs at once: N goes before the leading digit, the space
    // becomes an underscore, and the final "!" leaves none behind, since a trailing underscore is
    // invalid. "___" has nothing left after cleaning and falls back to "Tag". Numbering skips
    // suffixes already taken, hence Tag_2.
    const std::vector<Case> cases{
        {q("Date"), {}, false, q("Date_1")},
        {q("1st value!"), {}, false, q("N1st_value")},
        {q("Group__Member"), {}, false, q("Group_Member")},
        {q("___"), {}, false, q("Tag")},
        {q(""), {}, false, q("Tag")},
        {q("FB1"), {}, false, q("FB1_1")},
        {q("Tag"), {q("Tag"), q("Tag_1")}, false, q("Tag_2")},
        {q("Tag"), {q("tag")}, false, q("Tag")},             // compared with case
        {q("MOTOR"), {q("motor")}, true, q("MOTOR_1")},      // folded
        {q("Fill Tank"), {}, false, q("Fill_Tank")},
        {long_name, {long_name}, false, QString(126, u'a') + q("_1")},
    };
    for (const Case& c : cases) {
        const QString got = make_scl_safe_name(c.name, c.taken, c.fold);
        EXPECT_EQ(got, c.want) << c.name.toStdString();
        // Checks the result against the predicates as well, so a wrong expected text in the table
        // cannot hide an unusable name.
        EXPECT_TRUE(is_valid_scl_identifier(got) && !is_scl_reserved(got)) << got.toStdString();
    }
    // The prefix is added unless already present, and that check is case-sensitive: "fb_mix" gets
    // a second one.
    EXPECT_EQ(block_name(q("FB_Mix")), q("FB_Mix"));
    EXPECT_EQ(block_name(q("Mix")), q("FB_Mix"));
    EXPECT_EQ(block_name(q("fb_mix")), q("FB_fb_mix"));
}

TEST(SclNames, TypeTexts)
{
    // Warnings pile up here across calls, so the indexes used below depend on call order.
    QStringList w;
    EXPECT_EQ(scl_type(q("lreal"), w, q("Tag 'X'")), q("LReal"));
    EXPECT_EQ(scl_type(q("Conveyor"), w, q("Routine 'R'"), {{q("Conveyor"), q("FB_Conveyor")}}), q("\"FB_Conveyor\""));
    EXPECT_TRUE(w.isEmpty());
    // The map key must match in case. "conveyor" misses it, passes through unquoted and adds the
    // first warning, w[0].
    EXPECT_EQ(scl_type(q("conveyor"), w, q("Routine 'R'"), {{q("Conveyor"), q("FB_Conveyor")}}), q("conveyor"));
    EXPECT_EQ(scl_type(q("DATE_TIME"), w, q("Tag 'Stamp'")), q("DATE_TIME"));
    // An empty type becomes DInt but still warns.
    EXPECT_EQ(scl_type(q(""), w, q("Tag 'E'")), q("DInt"));
    // ASSERT rather than EXPECT, because w[1] and w[2] are read next.
    ASSERT_EQ(w.size(), 3);
    EXPECT_EQ(w[1], q("Tag 'Stamp': type 'DATE_TIME' has no known TIA Portal SCL equivalent -- passed through as-is. "
                      "TIA Portal will report the exact rejecting line if this guess is wrong."));
    EXPECT_TRUE(w[2].startsWith(q("Tag 'E': type '' has no")));

    w.clear();
    const auto valve = std::make_shared<NamedType>(q("Valve"));
    // A named type without a map entry is quoted under its own name with no warning, whereas a
    // known one such as "ton" below becomes a bare TON.
    EXPECT_EQ(scl_type_spec(std::make_shared<ArrayType>(0, 4, valve), w, q("x")), q("Array[0..4] of \"Valve\""));
    EXPECT_EQ(scl_type_spec(valve, w, q("x"), {{q("Valve"), q("FB_Valve")}}), q("\"FB_Valve\""));
    EXPECT_EQ(scl_type_spec(std::make_shared<NamedType>(q("ton")), w, q("x")), q("TON"));
    EXPECT_EQ(scl_type_spec(std::make_shared<ArrayType>(1, 10, std::make_shared<ScalarType>(Scalar::Int)), w, q("x")),
              q("Array[1..10] of Int"));
    EXPECT_TRUE(w.isEmpty());
    // DT is written out, yet it still raises a warning.
    EXPECT_EQ(scl_type_spec(std::make_shared<ScalarType>(Scalar::Dt), w, q("x")), q("DT"));
    EXPECT_EQ(w.size(), 1);

    // Known types in any letter case, a letter outside ASCII that upper
    // cases into one ("ı" to "I"), and names near them.
    const struct {
        const char* name;
        std::optional<const char*> scl;
    } known[] = {
        {"BOOL", "Bool"},   {"udint", "UDInt"}, {"r_Trig", "R_TRIG"}, {"Tp", "TP"},
        {"\xc4\xb1nt", "Int"}, {"D\xc4\xb1nt", "DInt"}, {"INTS", std::nullopt}, {"", std::nullopt},
        {"DATE_TIME", std::nullopt}, {"STRINGS", std::nullopt}, {"B\xc3\xb6\xc3\xb6l", std::nullopt},
    };
    for (const auto& c : known) {
        const std::optional<QString> got = known_scl_type(q(c.name));
        EXPECT_EQ(got.has_value(), c.scl.has_value()) << c.name;
        // An empty optional must not be dereferenced; a mismatch in presence was already reported
        // above.
        if (got && c.scl) {
            EXPECT_EQ(*got, q(*c.scl)) << c.name;
        }
    }
}

TEST(SclNames, TagInitialValueLiterals)
{
    struct Case {
        const char* type;
        Value raw;
        // Empty when no literal is produced for the type, as for STRING and TIME.
        std::optional<QString> want;
        bool replaced = false;
    };
    // Integers truncate toward zero (7.99 to 7, -2.5 to -2) and are written without exponent. REAL
    // keeps the given text, adding ".0" to a bare "5". The flag differs by type: "abc" and "nan"
    // set it for reals but give a plain 0 for integers, while infinity and overflow set it for
    // both.
    const std::vector<Case> cases{
        {"BOOL", Value(q(" 1 ")), q("TRUE")},
        {"BOOL", Value(q("False")), q("FALSE")},
        {"BOOL", Value(q("TRUE")), q("TRUE")},
        {"BOOL", Value(q("on")), q("TRUE")},   // the soft PLC starts the tag on
        {"BOOL", Value(q("yes")), q("TRUE")},
        {"BOOL", Value(q("0.0")), q("FALSE")},
        {"BOOL", Value(), q("FALSE")},
        {"BOOL", Value(q("inf")), q("TRUE")},  // a non-zero number
        {"REAL", Value(q("")), q("0.0")},
        {"REAL", Value(q("5")), q("5.0")},
        {"REAL", Value(q("2.50")), q("2.50")},
        {"REAL", Value(q("1e30")), q("1e30")},
        {"LREAL", Value(q("-0.0")), q("-0.0")},
        {"REAL", Value(q("inf")), q("0.0"), true},  // no finite number: no text to pass through
        {"LREAL", Value(q(" nan ")), q("0.0"), true},
        {"REAL", Value(q("abc")), q("0.0"), true},
        {"REAL", Value(q("1e999")), q("0.0"), true},
        {"DINT", Value(q("7.99")), q("7")},
        {"INT", Value(q("-2.5")), q("-2")},
        {"INT", Value(q("abc")), q("0")},
        {"DINT", Value(q("1e3")), q("1000")},
        {"DINT", Value(q("1_000")), q("1000")},
        {"DINT", Value(q("1e-05")), q("0")},
        {"LINT", Value(q("1.5e16")), q("15000000000000000")},
        {"DINT", Value(q("nan")), q("0")},
        {"DINT", Value(q("inf")), q("0"), true},
        {"UDINT", Value(q("1e999")), q("0"), true},
        {"STRING", Value(q("abc")), std::nullopt},
        {"TIME", Value(q("T#5S")), std::nullopt},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a flag set by one case cannot carry into the next.
        bool replaced = false;
        EXPECT_EQ(scl_value_literal(q(c.type), c.raw, &replaced), c.want) << c.type << " " << c.raw.repr().toStdString();
        EXPECT_EQ(replaced, c.replaced) << c.type << " " << c.raw.repr().toStdString();
    }
}

TEST(SclNames, DeclarationInitialTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* kind;
        StValue value;
        std::optional<QString> want;
    };
    // Reals switch to exponent form at the extremes: 0.0001 stays plain, 0.00001 becomes 1.0E-05.
    // The mantissa keeps a decimal point and the exponent has at least two digits. TIME integers
    // are milliseconds. In strings "$" is the escape character, so both the quote and "$" itself
    // get one in front.
    const std::vector<Case> cases{
        {"BOOL", StValue::from_bool(true), q("TRUE")},
        {"BOOL", StValue::from_int(0), q("FALSE")},
        {"DINT", StValue::from_int(-7), q("-7")},
        {"REAL", StValue::from_real(4.0), q("4.0")},
        {"REAL", StValue::from_real(100.0), q("100.0")},
        {"REAL", StValue::from_real(0.0001), q("0.0001")},
        {"REAL", StValue::from_real(0.00001), q("1.0E-05")},
        {"LREAL", StValue::from_real(1.5e16), q("1.5E+16")},
        {"REAL", StValue::from_real(2e20), q("2.0E+20")},
        {"REAL", StValue::from_real(1e30), q("1.0E+30")},
        {"REAL", StValue::from_real(-0.0), q("-0.0")},
        {"REAL", StValue::from_real(-1.25e-7), q("-1.25E-07")},
        {"REAL", StValue::from_real(inf), std::nullopt},
        {"REAL", StValue::from_real(std::nan("")), std::nullopt},
        {"TIME", StValue::from_int(2000), q("T#2000MS")},
        {"STRING", StValue::from_string(q("It's $5")), q("'It$'s $$5'")},
        {"DT", StValue::from_int(0), std::nullopt},
    };
    // Comparing text rather than numbers is what tells "-0.0" from "0.0", which are equal as
    // doubles.
    for (const Case& c : cases)
        EXPECT_EQ(scl_initial_text(q(c.kind), c.value), c.want) << c.kind << " " << (c.want ? c.want->toStdString() : "none");
}
